// Seals a kernel module file that the build has just linked: appends the seal that the CPU layer's loader
// checks (cudacpu/module_image.h). A module that already carries a matching seal is left as it is.

#include <cudacpu/module_image.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MODULE\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    const cudacpu::ImageRead image = cudacpu::memory_image(bytes.data(), bytes.size());
    if (cudacpu::module_image_problem(image, bytes.size(), true).empty())
        return 0;
    if (const std::string problem = cudacpu::module_image_problem(image, bytes.size(), false); !problem.empty()) {
        std::fprintf(stderr, "%s: %s is no kernel module: %s\n", argv[0], argv[1], problem.c_str());
        return 1;
    }
    const std::uint64_t hash = cudacpu::module_hash(image, bytes.size());
    std::ofstream out(argv[1], std::ios::binary | std::ios::app);
    out.write(cudacpu::module_seal_magic, sizeof cudacpu::module_seal_magic);
    out.write(reinterpret_cast<const char*>(&hash), sizeof hash);
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
