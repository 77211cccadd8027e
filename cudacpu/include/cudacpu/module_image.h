#pragma once
// The checks a kernel module file passes before the loader maps it. The loader maps every loadable segment
// of the file and reads it in place: a part that lies past the end of a damaged or truncated file would
// fault the process when touched (SIGBUS), so the whole image is checked while it is still only bytes.
//
// A module the build made carries a seal after its ELF image: 8 bytes of `module_seal_magic` and the
// 64-bit FNV-1a hash (in the host's byte order) of every byte before the seal. The loader refuses a module file
// without a seal, or whose hash differs; an image handed over in memory is checked for its structure only.

#include <cstddef>
#include <cstdint>
#include <string>

namespace cudacpu {

inline constexpr char module_seal_magic[8] = {'K', 'M', 'O', 'D', 'S', 'E', 'A', 'L'};
inline constexpr std::size_t module_seal_size = 16;

/// 64-bit FNV-1a of `size` bytes.
std::uint64_t module_hash(const unsigned char* bytes, std::size_t size);

/// Why `size` bytes are no module this process can load, or an empty string when they are one: a 64-bit
/// ELF shared object of the host's byte order and machine whose headers, loadable segments and sections all
/// lie inside the image. With `sealed`, the image must end in a seal that matches the bytes before it.
std::string module_image_problem(const unsigned char* bytes, std::size_t size, bool sealed);

}  // namespace cudacpu
