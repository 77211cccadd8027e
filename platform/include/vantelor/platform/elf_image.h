#pragma once
// The checks a shared object passes before the dynamic loader maps it. The loader maps every loadable
// segment of the file and reads it in place: a part that lies past the end of a damaged or truncated file
// would fault the process when touched (SIGBUS), so the whole image is checked while it is still only bytes.
//
// A file the build sealed (the kernel module, the CPU layer library of the bundle) carries a seal after its
// ELF image: 8 bytes of `image_seal_magic` and the image hash (in the host's byte order) of every byte
// before the seal. A sealed check refuses an image without a seal, or whose hash differs; an unsealed one
// checks the structure only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vantelor::platform {

inline constexpr char image_seal_magic[8] = {'K', 'M', 'O', 'D', 'S', 'E', 'A', 'L'};
inline constexpr std::size_t image_seal_size = 16;

/// Reads `size` bytes at `offset` of an image into `to`; false when they cannot be read.
using ImageRead = std::function<bool(std::uint64_t offset, std::size_t size, void* to)>;

/// The reader of `size` bytes in memory.
ImageRead memory_image(const unsigned char* bytes, std::size_t size);

/// The reader of an open file descriptor, by offset (the descriptor's position is left alone).
ImageRead file_image(int fd);

/// The image hash of the first `size` bytes of an image: 64-bit FNV-1a over its 8-byte words (in the host's
/// byte order), then over the bytes that fill no word, one at a time. Any change of a single word changes it.
/// Sets `readable` to false, when given, if a part could not be read.
std::uint64_t image_hash(const ImageRead& read, std::uint64_t size, bool* readable = nullptr);

/// Why the `size` bytes of an image are no shared object this process can load, or an empty string when
/// they are one: a 64-bit ELF shared object of the host's byte order and machine whose headers, segments
/// and sections all lie inside the image. With `sealed`, the image must end in a seal that matches the
/// bytes before it.
std::string elf_image_problem(const ImageRead& read, std::uint64_t size, bool sealed);

/// The part of `elf_image_problem` that reads no more than the headers: the seal's place (with `sealed`)
/// and the structure of the image, not the hash of its bytes. For a file about to be copied and checked whole.
std::string elf_layout_problem(const ImageRead& read, std::uint64_t size, bool sealed);

}  // namespace vantelor::platform
