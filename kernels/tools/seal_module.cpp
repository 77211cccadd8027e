// Seals a shared object that the build has just made (a kernel module, the bundle's CPU layer library):
// appends the seal that the loaders check before they map it (vantelor/platform/elf_image.h). A file that
// already carries a matching seal is left as it is.

#include <vantelor/platform/elf_image.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    using namespace vantelor::platform;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    const ImageRead image = memory_image(bytes.data(), bytes.size());
    if (elf_image_problem(image, bytes.size(), true).empty())
        return 0;
    if (const std::string problem = elf_image_problem(image, bytes.size(), false); !problem.empty()) {
        std::fprintf(stderr, "%s: %s is no shared object: %s\n", argv[0], argv[1], problem.c_str());
        return 1;
    }
    const std::uint64_t hash = image_hash(image, bytes.size());
    std::ofstream out(argv[1], std::ios::binary | std::ios::app);
    out.write(image_seal_magic, sizeof image_seal_magic);
    out.write(reinterpret_cast<const char*>(&hash), sizeof hash);
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
