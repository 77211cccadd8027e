#pragma once
// The checks a kernel module file passes before the loader maps it. The loader maps every loadable segment
// of the file and reads it in place: a part that lies past the end of a damaged or truncated file would
// fault the process when touched (SIGBUS), so the whole image is checked while it is still only bytes.
//
// A module the build made carries a seal after its ELF image: 8 bytes of `module_seal_magic` and the
// module hash (in the host's byte order) of every byte before the seal. The loader refuses a module file
// without a seal, or whose hash differs; an image handed over in memory is checked for its structure only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace cudacpu {

inline constexpr char module_seal_magic[8] = {'K', 'M', 'O', 'D', 'S', 'E', 'A', 'L'};
inline constexpr std::size_t module_seal_size = 16;

/// Reads `size` bytes at `offset` of an image into `to`; false when they cannot be read.
using ImageRead = std::function<bool(std::uint64_t offset, std::size_t size, void* to)>;

/// The reader of `size` bytes in memory.
ImageRead memory_image(const unsigned char* bytes, std::size_t size);

/// The module hash of the first `size` bytes of an image: 64-bit FNV-1a over its 8-byte words (in the host's
/// byte order), then over the bytes that fill no word, one at a time. Any change of a single word changes it.
/// Sets `readable` to false, when given, if a part could not be read.
std::uint64_t module_hash(const ImageRead& read, std::uint64_t size, bool* readable = nullptr);

/// Why the `size` bytes of an image are no module this process can load, or an empty string when they are
/// one: a 64-bit ELF shared object of the host's byte order and machine whose headers, loadable segments and
/// sections all lie inside the image. With `sealed`, the image must end in a seal that matches the bytes
/// before it.
std::string module_image_problem(const ImageRead& read, std::uint64_t size, bool sealed);

}  // namespace cudacpu
