// Checks of a kernel module image before it is mapped: its ELF structure and the build's seal.

#include <cudacpu/module_image.h>

#include <elf.h>

#include <cstring>

namespace cudacpu {

namespace {

#if defined(__x86_64__)
// Judges a module image by its bytes alone and answers an empty string when it passes, or a short
// reason when it does not. For a sealed image the trailer is checked first and then cut off, so
// the ELF checks see only what the hash covers. Those checks go from the file header to the
// segments and then the sections, and a table's place is tested with inside before read copies
// entries out of it. Nothing is kept between calls.
constexpr std::uint16_t host_machine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t host_machine = EM_AARCH64;
#else
#error "the kernel module check knows no ELF machine for this processor"
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char host_data = ELFDATA2LSB;
#else
constexpr unsigned char host_data = ELFDATA2MSB;
#endif

/// True when [offset, offset + length) lies inside `size` bytes, without overflow.
bool inside(std::uint64_t offset, std::uint64_t length, std::size_t size)
{
    // The subtraction runs only once offset <= size holds, so it cannot wrap. A plain sum could:
    // offset 16 and length 2^64 - 8 add up to 8.
    return offset <= size && length <= size - offset;
}

// Copies the value out because the offset need not be aligned for T. It checks no bounds, so
// callers do that first.
template <typename T>
T read(const unsigned char* bytes, std::uint64_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

std::string structure_problem(const unsigned char* bytes, std::size_t size)
{
    if (size < sizeof(Elf64_Ehdr) || std::memcmp(bytes, ELFMAG, SELFMAG) != 0)
        return "not an ELF image";
    const auto header = read<Elf64_Ehdr>(bytes, 0);
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != host_data ||
        header.e_ident[EI_VERSION] != EV_CURRENT || header.e_type != ET_DYN || header.e_machine != host_machine)
        return "not a shared object for this processor";

    // The entry size must match because the loop below steps by sizeof(Elf64_Phdr). PN_XNUM says
    // the real count is stored elsewhere, and such images are refused.
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum == PN_XNUM ||
        !inside(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr), size))
        return "program headers outside the image";
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        const auto segment = read<Elf64_Phdr>(bytes, header.e_phoff + i * sizeof(Elf64_Phdr));
        if (!inside(segment.p_offset, segment.p_filesz, size))
            return "segment " + std::to_string(i) + " ends past the image";
        if (segment.p_type == PT_LOAD && segment.p_filesz > segment.p_memsz)
            return "segment " + std::to_string(i) + " holds more file bytes than memory";
    }

    // An image without a section table is accepted, its segments having passed.
    if (header.e_shoff == 0)
        return {};
    if (header.e_shentsize != sizeof(Elf64_Shdr) || !inside(header.e_shoff, sizeof(Elf64_Shdr), size))
        return "section headers outside the image";
    // With more sections than the header's field holds, the first section header's size gives the count.
    const std::uint64_t sections = header.e_shnum ? header.e_shnum : read<Elf64_Shdr>(bytes, header.e_shoff).sh_size;
    // The division comes first because sh_size is a full 64-bit number: 2^58 sections of 64 bytes
    // would wrap to 0 and pass inside.
    if (sections > size / sizeof(Elf64_Shdr) || !inside(header.e_shoff, sections * sizeof(Elf64_Shdr), size))
        return "section headers outside the image";
    for (std::uint64_t i = 0; i < sections; ++i) {
        const auto section = read<Elf64_Shdr>(bytes, header.e_shoff + i * sizeof(Elf64_Shdr));
        // SHT_NOBITS sections take no bytes in the file, so their size may exceed it.
        if (section.sh_type != SHT_NOBITS && !inside(section.sh_offset, section.sh_size, size))
            return "section " + std::to_string(i) + " ends past the image";
    }
    return {};
}

}  // namespace

// The seal must be written with these same steps and constants, or no sealed image matches.
std::uint64_t module_hash(const unsigned char* bytes, std::size_t size)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

std::string module_image_problem(const unsigned char* bytes, std::size_t size, bool sealed)
{
    if (sealed) {
        if (size < module_seal_size ||
            std::memcmp(bytes + size - module_seal_size, module_seal_magic, sizeof module_seal_magic) != 0)
            return "no seal at the end (cut short, or not made by the build)";
        // From here size leaves the seal out, so bytes + size is where the magic starts and the
        // stored hash follows it, read in the host's byte order.
        size -= module_seal_size;
        if (read<std::uint64_t>(bytes, size + sizeof module_seal_magic) != module_hash(bytes, size))
            return "the bytes do not match the seal (damaged)";
    }
    return structure_problem(bytes, size);
}

}  // namespace cudacpu
