// Peak memory of one render of the film chain with the overscan stage: this build's chain (input with
// purple defringe, halation) plus the film gate, on a frame of the given size, in float or half storage
// ("Quality"), with the gate on or off, and with film damage ("damage": its three kinds at four times their
// amounts, as the render benchmark draws them). Prints the process's peak resident size (getrusage), which
// holds the libraries, the frame and everything the chain allocated; run once per case, each in its own
// process.
//
// Usage: vantelor_overscan_memory WIDTH HEIGHT float|half on|off [damage] [FORMAT_ID]

#include "bench_queue.h"
#include "mask_state.h"

#include <vantelor/gpu/texture_holder.h>
#include <vantelor/processing/film.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: vantelor_overscan_memory WIDTH HEIGHT float|half on|off [damage] [FORMAT_ID]\n");
        return 2;
    }
    const std::size_t width = std::strtoul(argv[1], nullptr, 10), height = std::strtoul(argv[2], nullptr, 10);
    const bool half = std::string(argv[3]) == "half";
    const bool gate = std::string(argv[4]) == "on";
    int next = 5;
    const bool damage = argc > next && std::string(argv[next]) == "damage";
    next += damage ? 1 : 0;
    vantelor::State state = vantelor::test::state_for_mask(vantelor::test::build_mask | 0x200000);
    state.halation_options.enabled = true;
    state.input.ca_reduction.enabled = true;
    state.overscan.enabled = gate;
    if (argc > next)
        state.overscan.id = argv[next];
    state.film_damage.present = state.film_damage.enabled = damage;
    state.film_damage.amount_jitter = false;
    for (auto patch : state.film_damage.damage_types()) {
        patch.amount.value *= 4.0f;
        state.film_damage.set_patch(patch);
    }

    vantelor::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.pixel_format =
        half ? vantelor::TextureDesc::PixelFormat::rgba16float : vantelor::TextureDesc::PixelFormat::rgba32float;
    std::vector<float> frame(width * height * 4);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = i % 4 == 3 ? 1.0f : static_cast<float>((i / 4) % 997) / 600.0f;  // lights above 1 too
    const auto source = vantelor::TextureHolder::Make(bench_queue(), desc, frame.data(), false);
    const auto destination = vantelor::TextureHolder::Make(bench_queue(), desc, nullptr, false);
    frame = {};
    vantelor::processor::Film(bench_queue(), state).process(source, destination, false);
    std::vector<float> result(width * height * 4);
    if (const vantelor::Error error = destination->get_bytes(result.data(), result.size() * sizeof(float))) {
        std::fprintf(stderr, "read-back failed: %s\n", error.message().c_str());
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%zux%zu %s gate %s%s: peak %.1f MB\n", width, height, half ? "half" : "float", gate ? "on" : "off",
                damage ? ", damage on" : "", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
