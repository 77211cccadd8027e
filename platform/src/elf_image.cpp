// Checks of a shared object image before it is mapped: its ELF structure and the build's seal. The image is
// read in parts, never held whole: a file is checked through a small buffer.

#include "vantelor/platform/elf_image.h"

#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vantelor::platform {

namespace {

#if defined(__x86_64__)
constexpr std::uint16_t host_machine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t host_machine = EM_AARCH64;
#else
#error "the shared object check knows no ELF machine for this processor"
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char host_data = ELFDATA2LSB;
#else
constexpr unsigned char host_data = ELFDATA2MSB;
#endif

constexpr std::uint64_t fnv_offset = 0xcbf29ce484222325ull, fnv_prime = 0x100000001b3ull;

/// True when [offset, offset + length) lies inside `size` bytes, without overflow.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size)
{
    return offset <= size && length <= size - offset;
}

/// Reads a record at `offset`, which the caller has found inside the image.
template <typename T>
bool read_record(const ImageRead& read, std::uint64_t offset, T& record)
{
    return read(offset, sizeof record, &record);
}

/// The recorded hash of a sealed image of `size` bytes, or false when it carries no seal.
bool read_seal(const ImageRead& read, std::uint64_t size, std::uint64_t& recorded)
{
    char magic[sizeof image_seal_magic];
    return size >= image_seal_size && read(size - image_seal_size, sizeof magic, magic) &&
           std::memcmp(magic, image_seal_magic, sizeof magic) == 0 &&
           read_record(read, size - sizeof recorded, recorded);
}

const char* const no_seal = "no seal at the end (cut short, or not made by the build)";

std::string structure_problem(const ImageRead& read, std::uint64_t size)
{
    Elf64_Ehdr header;
    if (size < sizeof header || !read_record(read, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return "not an ELF image";
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != host_data ||
        header.e_ident[EI_VERSION] != EV_CURRENT || header.e_type != ET_DYN || header.e_machine != host_machine)
        return "not a shared object for this processor";

    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum == PN_XNUM ||
        !inside(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr), size))
        return "program headers outside the image";
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        if (!read_record(read, header.e_phoff + i * sizeof segment, segment))
            return "unreadable program header";
        if (!inside(segment.p_offset, segment.p_filesz, size))
            return "segment " + std::to_string(i) + " ends past the image";
        if (segment.p_type == PT_LOAD && segment.p_filesz > segment.p_memsz)
            return "segment " + std::to_string(i) + " holds more file bytes than memory";
    }

    if (header.e_shoff == 0)
        return {};
    Elf64_Shdr first;
    if (header.e_shentsize != sizeof(Elf64_Shdr) || !inside(header.e_shoff, sizeof first, size) ||
        !read_record(read, header.e_shoff, first))
        return "section headers outside the image";
    // With more sections than the header's field holds, the first section header's size gives the count.
    const std::uint64_t sections = header.e_shnum ? header.e_shnum : first.sh_size;
    if (sections > size / sizeof first || !inside(header.e_shoff, sections * sizeof first, size))
        return "section headers outside the image";
    for (std::uint64_t i = 0; i < sections; ++i) {
        Elf64_Shdr section;
        if (!read_record(read, header.e_shoff + i * sizeof section, section))
            return "unreadable section header";
        if (section.sh_type != SHT_NOBITS && !inside(section.sh_offset, section.sh_size, size))
            return "section " + std::to_string(i) + " ends past the image";
    }
    return {};
}

}  // namespace

ImageRead memory_image(const unsigned char* bytes, std::size_t size)
{
    return [bytes, size](std::uint64_t offset, std::size_t length, void* to) {
        if (!inside(offset, length, size))
            return false;
        std::memcpy(to, bytes + offset, length);
        return true;
    };
}

ImageRead file_image(int fd)
{
    return [fd](std::uint64_t offset, std::size_t size, void* to) {
        auto* bytes = static_cast<unsigned char*>(to);
        while (size > 0) {
            const ssize_t n = pread(fd, bytes, size, static_cast<off_t>(offset));
            if (n <= 0)
                return false;  // a file that shrank while it was read ends early
            bytes += n;
            offset += static_cast<std::uint64_t>(n);
            size -= static_cast<std::size_t>(n);
        }
        return true;
    };
}

std::uint64_t image_hash(const ImageRead& read, std::uint64_t size, bool* readable)
{
    constexpr std::size_t chunk = std::size_t{1} << 18;  // a multiple of the word
    std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, chunk)));
    std::uint64_t hash = fnv_offset;
    bool all_read = true;
    for (std::uint64_t offset = 0; all_read && offset < size; offset += buffer.size()) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
        // One pointer for the whole chunk: a module is tens of megabytes, and the sanitizers' unoptimised
        // builds would otherwise call into the vector for every word of it.
        const unsigned char* bytes = buffer.data();
        all_read = read(offset, length, buffer.data());
        const std::size_t words = length / 8;
        for (std::size_t i = 0; i < words; ++i) {
            std::uint64_t word;
            std::memcpy(&word, bytes + 8 * i, sizeof word);
            hash = (hash ^ word) * fnv_prime;
        }
        for (std::size_t i = 8 * words; i < length; ++i)
            hash = (hash ^ bytes[i]) * fnv_prime;
    }
    if (readable)
        *readable = all_read;
    return hash;
}

std::string elf_image_problem(const ImageRead& read, std::uint64_t size, bool sealed)
{
    if (sealed) {
        std::uint64_t recorded = 0;
        if (!read_seal(read, size, recorded))
            return no_seal;
        size -= image_seal_size;
        bool readable = true;
        if (image_hash(read, size, &readable) != recorded || !readable)
            return "the bytes do not match the seal (damaged)";
    }
    return structure_problem(read, size);
}

std::string elf_layout_problem(const ImageRead& read, std::uint64_t size, bool sealed)
{
    std::uint64_t recorded = 0;
    if (sealed && !read_seal(read, size, recorded))
        return no_seal;
    return structure_problem(read, sealed ? size - image_seal_size : size);
}

}  // namespace vantelor::platform
