#pragma once
// Chains on the CPU CUDA layer: a recording stage that copies and notes the textures it was given, and
// small frames.

// The chain tests load only the plug-in's kernel module, never the probe module of the CUDA layer's tests.
#ifndef VANTELOR_PROBE_MODULE
#define VANTELOR_PROBE_MODULE ""
#endif
#include "gpu/image_fixture.h"

#include <vantelor/gpu/kernel.h>
#include <vantelor/processing/filter.h>
#include <vantelor/processing/gates_cache.h>
#include <vantelor/processing/kernels/film_print.h>
#include <vantelor/processing/kernels/stream_transform.h>
#include <vantelor/processing/overlay_image_cache.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

/// One run of a recording stage: what it read and wrote, and the label of what it wrote.
struct StageRun {
    std::string stage;
    std::shared_ptr<vantelor::TextureHolder> source;
    std::string source_label;
    std::shared_ptr<vantelor::TextureHolder> destination;
    std::string destination_label;
};

/// A copy stage that notes each run in a shared log.
class RecordingStage : public vantelor::PassKernel {
public:
    RecordingStage(const void* queue, std::string stage, std::shared_ptr<std::vector<StageRun>> log)
        : PassKernel(queue, nullptr, nullptr, false, ""),
          stage_(std::move(stage)),
          log_(std::move(log))
    {}

    using PassKernel::process;
    void process(const std::shared_ptr<vantelor::TextureHolder>& source,
                 const std::shared_ptr<vantelor::TextureHolder>& destination) override
    {
        log_->push_back({stage_, source, source->get_desc().label, destination, destination->get_desc().label});
        PassKernel::process(source, destination);
    }

private:
    std::string stage_;
    std::shared_ptr<std::vector<StageRun>> log_;
};

class ChainTest : public ImageTest {
protected:
    /// The process-wide textures of this test's queue go with it: a later queue may reuse its address.
    void TearDown() override
    {
        vantelor::clear_stream_transform_luts();
        vantelor::clear_print_tables();
        vantelor::gates_cache::reset(vantelor::shared_gates_cache());
        vantelor::overlay::false_color_gradient_image::instance().clear();
        vantelor::overlay::false_color_scale_image::instance().clear();
        ImageTest::TearDown();
    }

    std::shared_ptr<RecordingStage> stage(const std::string& name)
    {
        return std::make_shared<RecordingStage>(stream, name, log);
    }

    /// Runs a stage from a texture of `frame` into a new texture of the same size and reads the result.
    std::vector<float> run(vantelor::Kernel& kernel, const std::vector<float>& frame, std::size_t width,
                           std::size_t height, Format format = Format::rgba32float)
    {
        const auto out = blank(width, height, format);
        kernel.process(texture_of(frame, width, height, format), out);
        return floats_of(out);
    }

    /// The float argument `index` of the last launch of `kernel`.
    template <typename T>
    static T argument(const std::string& kernel, std::size_t index)
    {
        T value{};
        for (const auto& launch : cudacpu::launch_log())
            if (launch.kernel == kernel) {
                EXPECT_EQ(launch.params.at(index).size(), sizeof value) << kernel << " argument " << index;
                std::memcpy(&value, launch.params.at(index).data(), sizeof value);
            }
        return value;
    }

    std::shared_ptr<std::vector<StageRun>> log = std::make_shared<std::vector<StageRun>>();
};
