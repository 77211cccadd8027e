// Lists the GPU functions of a kernel module, one name a line, sorted: a fatbin's entry functions (every
// SASS image and the PTX must hold the same set, else the differences are printed and the exit status is 1)
// or the kernel table of a CPU module. The module check compares the list with the names the host code uses.
// With --images, lists a fatbin's images instead: sm_XY for SASS, compute_XY for PTX, one a line, sorted.
// With --bounds, lists a CPU module's functions with their thread bounds (the most threads a block of each
// may have), "NAME THREADS" a line, sorted.

#include <cudacpu/module_abi.h>

#include <dlfcn.h>
#include <elf.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Names = std::set<std::string>;
using Bounds = std::map<std::string, unsigned>;

template <typename T>
bool read_at(const std::vector<unsigned char>& bytes, std::size_t offset, T& value)
{
    if (offset > bytes.size() || sizeof(T) > bytes.size() - offset)
        return false;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return true;
}

/// Entry functions of a cubin: global function symbols marked as kernels (st_other 0x10).
bool cubin_functions(const std::vector<unsigned char>& elf, Names& names)
{
    Elf64_Ehdr header;
    if (!read_at(elf, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        return false;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (!read_at(elf, header.e_shoff + i * sizeof(Elf64_Shdr), sections[i]))
            return false;
    for (const Elf64_Shdr& table : sections) {
        if (table.sh_type != SHT_SYMTAB || table.sh_link >= sections.size())
            continue;
        const Elf64_Shdr& strings = sections[table.sh_link];
        for (std::size_t at = table.sh_offset; at + sizeof(Elf64_Sym) <= table.sh_offset + table.sh_size;
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            if (!read_at(elf, at, symbol))
                return false;
            if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || ELF64_ST_BIND(symbol.st_info) != STB_GLOBAL ||
                (symbol.st_other & 0x10) == 0 || symbol.st_name >= strings.sh_size)
                continue;
            const char* name = reinterpret_cast<const char*>(elf.data() + strings.sh_offset + symbol.st_name);
            names.insert(std::string(name, strnlen(name, strings.sh_size - symbol.st_name)));
        }
    }
    return true;
}

/// Entry functions of PTX text: the names after ".entry".
Names ptx_functions(const std::string& ptx)
{
    Names names;
    for (std::size_t at = ptx.find(".entry "); at != std::string::npos; at = ptx.find(".entry ", at + 1)) {
        std::size_t begin = at + 7;
        while (begin < ptx.size() && ptx[begin] == ' ')
            ++begin;
        std::size_t end = begin;
        while (end < ptx.size() &&
               (std::isalnum(static_cast<unsigned char>(ptx[end])) || ptx[end] == '_' || ptx[end] == '$'))
            ++end;
        names.insert(ptx.substr(begin, end - begin));
    }
    return names;
}

/// Reads every image of a fatbin into `images` (label -> functions). False on a malformed or compressed one.
bool fatbin_functions(const std::vector<unsigned char>& bytes, std::map<std::string, Names>& images, std::string& error)
{
    std::uint16_t header_size = 0;
    std::uint64_t fat_size = 0;
    read_at(bytes, 6, header_size);
    read_at(bytes, 8, fat_size);
    const std::size_t end = std::size_t{header_size} + fat_size;
    if (end > bytes.size()) {
        error = "truncated fatbin";
        return false;
    }
    for (std::size_t at = header_size; at < end;) {
        std::uint16_t kind = 0;
        std::uint32_t entry_header = 0, arch = 0;
        std::uint64_t payload = 0, flags = 0;
        if (!read_at(bytes, at, kind) || !read_at(bytes, at + 4, entry_header) || !read_at(bytes, at + 8, payload) ||
            !read_at(bytes, at + 0x1c, arch) || !read_at(bytes, at + 0x28, flags) || entry_header == 0 ||
            at + entry_header + payload > end) {
            error = "malformed fatbin entry";
            return false;
        }
        if (flags & 0x2000) {
            error = "compressed fatbin entry (build the module without compression)";
            return false;
        }
        const std::vector<unsigned char> image(bytes.begin() + at + entry_header,
                                               bytes.begin() + at + entry_header + payload);
        if (kind == 2) {
            if (!cubin_functions(image, images["sm_" + std::to_string(arch)])) {
                error = "malformed cubin for sm_" + std::to_string(arch);
                return false;
            }
        } else if (kind == 1) {
            images["compute_" + std::to_string(arch)] = ptx_functions(std::string(image.begin(), image.end()));
        }
        at += entry_header + payload;
    }
    if (images.empty()) {
        error = "fatbin without images";
        return false;
    }
    return true;
}

/// The kernel table of a CPU module.
bool cpu_module_functions(const char* path, Bounds& bounds, std::string& error)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        error = dlerror();
        return false;
    }
    const auto table_function =
        reinterpret_cast<cudacpu::KernelTableFunction>(dlsym(library, cudacpu::kernel_table_symbol));
    const cudacpu::KernelTable* table = table_function ? table_function() : nullptr;
    if (!table) {
        error = "no kernel table";
        return false;
    }
    for (unsigned i = 0; i < table->count; ++i)
        bounds[table->entries[i].name] = table->entries[i].max_threads;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 3 ? argv[1] : "";
    if (argc < 2 || argc > 3 || (argc == 3 && mode != "--images" && mode != "--bounds")) {
        std::fprintf(stderr, "usage: %s [--images | --bounds] MODULE\n", argv[0]);
        return 2;
    }
    const char* path = argv[argc - 1];
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.eof() && !file) {
        std::fprintf(stderr, "%s: cannot read\n", path);
        return 2;
    }
    std::uint32_t magic = 0;
    read_at(bytes, 0, magic);
    Bounds bounds;
    std::string error;
    if (magic == 0xBA55ED50u) {
        std::map<std::string, Names> images;
        if (mode == "--bounds") {
            std::fprintf(stderr, "%s: a fatbin holds no thread bounds (list the CPU module's)\n", path);
            return 2;
        }
        if (!fatbin_functions(bytes, images, error)) {
            std::fprintf(stderr, "%s: %s\n", path, error.c_str());
            return 2;
        }
        if (mode == "--images") {
            for (const auto& image : images)
                std::printf("%s\n", image.first.c_str());
            return 0;
        }
        Names names;
        for (const auto& [label, functions] : images)
            names.insert(functions.begin(), functions.end());
        int status = 0;
        for (const auto& [label, functions] : images)
            for (const std::string& name : names)
                if (!functions.count(name)) {
                    std::fprintf(stderr, "%s: %s lacks %s\n", path, label.c_str(), name.c_str());
                    status = 1;
                }
        if (status)
            return status;
        for (const std::string& name : names)
            bounds.emplace(name, 0);
    } else if (mode == "--images") {
        std::fprintf(stderr, "%s: not a fatbin\n", path);
        return 2;
    } else if (!cpu_module_functions(path, bounds, error)) {
        std::fprintf(stderr, "%s: %s\n", path, error.c_str());
        return 2;
    }
    for (const auto& [name, threads] : bounds) {
        if (mode == "--bounds")
            std::printf("%s %u\n", name.c_str(), threads);
        else
            std::printf("%s\n", name.c_str());
    }
    return 0;
}
