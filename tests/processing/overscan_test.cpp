// The overscan stage: its geometry, its gate picture and mask, the overlay kernels, and the mask handed
// to the stages that keep their effects inside the gate.

#include "chain_fixture.h"
#include "gate_fixture.h"
#include "mask_state.h"

#include <vantelor/gpu/resample.h>
#include <vantelor/gpu/texture_holder.h>
#include <vantelor/processing/film.h>
#include <vantelor/processing/gates_cache.h>
#include <vantelor/processing/kernels/film_damage.h>
#include <vantelor/processing/kernels/overscan.h>
#include <vantelor/processing/kernels/overscan_assembly.h>
#include <vantelor/processing/viewport.h>
#include <vantelor/resources/gate_repository.h>

#include <cmath>
#include <cstring>

namespace {

using vantelor::OverscanKernel;
using vantelor::State;
using vantelor::test::SmallGate;

const char* const super_8 = "film_gates_super_8mm_133";

class Overscan : public ChainTest {
protected:
    /// The gate frames drawn are the same on every run of the test.
    void SetUp() override
    {
        ChainTest::SetUp();
        vantelor::reseed_gate_engine(7);
    }

    using Extent = std::pair<std::size_t, std::size_t>;

    /// The overscan stage run once over a constant frame; the destination read back.
    std::vector<float> run_stage(OverscanKernel& stage, std::size_t w, std::size_t h)
    {
        const auto source = texture_of(constant(w, h, {0.5f, 0.4f, 0.3f, 1.0f}), w, h);
        const auto destination = blank(w, h);
        cudacpu::reset_counters();
        stage.process(source, destination);
        return floats_of(destination);
    }

    static State gate_on(const char* id = super_8)
    {
        State state = vantelor::test::state_without_tools();
        state.overscan.present = state.overscan.enabled = true;
        state.overscan.id = id;
        return state;
    }

    static std::vector<std::string> launched()
    {
        std::vector<std::string> names;
        for (const auto& launch : cudacpu::launch_log())
            names.push_back(launch.kernel);
        return names;
    }

    static int count(const std::vector<std::string>& names, const std::string& name)
    {
        return static_cast<int>(std::count(names.begin(), names.end(), name));
    }

    /// The width and height of the texture bound at `index` of the last launch of `kernel`; (0, 0) when
    /// it did not run.
    static Extent bound_extent(const std::string& kernel, std::size_t index)
    {
        Extent extent{0, 0};
        for (const auto& launch : cudacpu::launch_log())
            if (launch.kernel == kernel) {
                unsigned long long w = 0, h = 0;
                std::memcpy(&w, launch.params.at(index).data() + 24, sizeof w);
                std::memcpy(&h, launch.params.at(index).data() + 32, sizeof h);
                extent = {w, h};
            }
        return extent;
    }
};

TEST_F(Overscan, GeometryPlacesTheFrameInTheWindow)
{
    SmallGate centred;  // the window exactly fits a 64 x 36 frame: fit = 1
    SmallGate shifted;
    shifted.move_window(4, 2);  // window centre (0.5625, 0.5556)
    const float dx = 0.0625f, dy = 2.0f / 36.0f;
    vantelor::TextureDesc frame;
    frame.width = 64;
    frame.height = 36;
    struct Case {
        const char* what;
        const SmallGate& gate;
        std::function<void(vantelor::states::Overscan&)> change;
        float s1, inv, gx, gy;  // s1 < 0: equal to fit
    } cases[] = {
        {"a window that exactly fits", centred, [](auto&) {}, 1, 1, 0, 0},
        {"a window that fits, zoomed in full", centred, [](auto& o) { o.scale.value = 100; }, 1, 1, 0, 0},
        {"default settings", shifted, [](auto&) {}, 1, 1, dx, dy},
        {"flipped", shifted, [](auto& o) { o.flip = true; }, 1, 1, -dx, dy},
        {"zoomed to fit: no x shift", shifted, [](auto& o) { o.scale.value = 100; }, -1, 1, 0, dy},
        {"offsets", shifted,
         [](auto& o) {
             o.offset_x.value = 50;
             o.offset_y.value = -20;
         },
         1, 1, dx + 0.25f, dy - 0.1f},
        {"offsets swap on a turned film", shifted,
         [](auto& o) {
             o.offset_x.value = 50;
             o.offset_y.value = -20;
             o.film_orientation = 1;
         },
         1, 1, dx - 0.1f, dy + 0.25f},
    };
    for (const Case& c : cases) {
        vantelor::states::Overscan settings;
        c.change(settings);
        const auto g = vantelor::overscan_geometry(*c.gate.bundle, settings, frame);
        EXPECT_TRUE(std::isfinite(g.gx) && std::isfinite(g.gy)) << c.what;
        EXPECT_NEAR(g.s1, c.s1 < 0 ? g.fit : c.s1, 1e-5f) << c.what;
        EXPECT_NEAR(g.inv, c.inv, 1e-5f) << c.what;
        EXPECT_NEAR(g.gx, c.gx, 1e-5f) << c.what;
        EXPECT_NEAR(g.gy, c.gy, 1e-5f) << c.what;
    }
    EXPECT_EQ(vantelor::overscan_geometry(*centred.bundle, {}, frame).fit, 1.0f);
    EXPECT_NEAR(vantelor::overscan_geometry(*shifted.bundle, {}, frame).fit, 1.25f, 1e-5f);
}

TEST_F(Overscan, WithoutAGateTheFrameIsCopiedOnce)
{
    struct Case {
        const char* what;
        State state;
    } cases[] = {
        {"overscan off",
         [] {
             State s = gate_on();
             s.overscan.enabled = false;
             return s;
         }()},
        {"a format the repository lacks", gate_on("film_gates_unknown")},
        {"a gate shape the format lacks (nothing is drawn before the gate is known)",
         [] {
             State s = gate_on();
             s.overscan.gate_shape_id = "film_gate_unknown";
             return s;
         }()},
    };
    for (const Case& c : cases) {
        OverscanKernel stage(stream, c.state, nullptr, nullptr, no_wait, "");
        int calls = 0;
        stage.add_listener([&] { ++calls; });
        const auto out = run_stage(stage, 16, 9);
        EXPECT_EQ(launched(), std::vector<std::string>{"kernel_vantelor_pass"}) << c.what;
        expect_constant(out, {0.5f, 0.4f, 0.3f, 1.0f}, 0.0f);
        EXPECT_EQ(stage.get_mask(), nullptr) << c.what;
        EXPECT_EQ(calls, 0) << c.what;
    }
}

TEST_F(Overscan, ARunWithoutASourceOrADestinationIsRefused)
{
    struct Case {
        const char* what;
        bool source, destination;
    } cases[] = {{"no source", false, true}, {"no destination", true, false}};
    for (const bool gate : {false, true})
        for (const Case& c : cases) {
            State state = gate_on();
            state.overscan.enabled = gate;
            OverscanKernel stage(stream, state, nullptr, nullptr, no_wait, "");
            stage.set_source(c.source ? blank(16, 9) : nullptr);
            stage.set_destination(c.destination ? blank(16, 9) : nullptr);
            EXPECT_THROW(stage.process(), std::invalid_argument) << c.what << (gate ? ", gate on" : ", gate off");
        }
}

TEST_F(Overscan, AViewportWithoutSizeIsRefused)
{
    for (const auto& size :
         {std::array{0.0f, 0.5f}, std::array{0.5f, 0.0f}, std::array{-1.0f, 1.0f}, std::array{NAN, 1.0f}}) {
        OverscanKernel stage(stream, gate_on(), nullptr, nullptr, no_wait, "");
        vantelor::processor::Viewport view;
        view.size = size;
        stage.set_extra(std::make_shared<vantelor::processor::Viewport>(view));
        EXPECT_THROW(run_stage(stage, 16, 9), std::invalid_argument) << size[0] << " x " << size[1];
    }
}

TEST_F(Overscan, TheGateFramesTheImageAndItsMaskIsPublished)
{
    const std::size_t w = 96, h = 54;
    OverscanKernel stage(stream, gate_on(), nullptr, nullptr, no_wait, "");
    std::vector<std::shared_ptr<vantelor::TextureHolder>> handed;
    stage.add_listener([&] { handed.push_back(stage.get_mask()); });
    const auto out = run_stage(stage, w, h);
    const auto names = launched();
    EXPECT_EQ(count(names, "kernel_transformation"), 2);  // the mask drawn back for the earlier stages, the frame
    EXPECT_EQ(count(names, "kernel_vantelor_overscan"), 1);
    EXPECT_EQ(count(names, "kernel_vantelor_overscan_overlay"), 2);
    // Default geometry: no zoom, shifted by the window centre's offset (Super 8: 0.5395508 - 0.5).
    EXPECT_FLOAT_EQ(argument<float>("kernel_transformation", 2), 1.0f);
    EXPECT_NEAR(argument<float>("kernel_transformation", 4), -0.0395508f, 1e-6f);
    EXPECT_NEAR(argument<float>("kernel_transformation", 5), 0.0f, 1e-6f);

    ASSERT_EQ(handed.size(), 1u);
    ASSERT_EQ(handed[0], stage.get_mask());
    ASSERT_EQ(handed[0]->get_width(), w);
    ASSERT_EQ(handed[0]->get_height(), h);
    const auto mask = floats_of(handed[0]);
    // Inside the window: the picture, mask 1. At the left edge (Super 8's window starts at 19 % of the
    // gate): the black gate, mask 0.
    EXPECT_NEAR(at(mask, w, w / 2, h / 2, 0), 1.0f, 1e-3f);
    EXPECT_NEAR(at(out, w, w / 2, h / 2, 0), 0.5f, 1e-3f);
    EXPECT_NEAR(at(mask, w, 2, h / 2, 0), 0.0f, 1e-3f);
    EXPECT_LT(at(out, w, 2, h / 2, 0), 0.1f);
}

TEST_F(Overscan, AGateBuiltBeforeTheRunIsTheOneItDraws)
{
    // The chain builds the gate before its stages run; the run then draws that gate, unless it was made
    // for another frame size.
    const std::size_t w = 96, h = 54;
    struct Case {
        std::size_t prepared_width, prepared_height;
        int assembled_in_run;
    } cases[] = {{w, h, 0}, {32, 18, 1}};
    for (const Case& c : cases) {
        OverscanKernel stage(stream, gate_on(), nullptr, nullptr, no_wait, "");
        int calls = 0;
        stage.add_listener([&] { ++calls; });
        ASSERT_TRUE(stage.publish_mask(blank(c.prepared_width, c.prepared_height)->get_desc()));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(stage.get_mask()->get_width(), c.prepared_width);
        const auto out = run_stage(stage, w, h);
        EXPECT_EQ(count(launched(), "kernel_vantelor_overscan"), c.assembled_in_run) << c.prepared_width;
        EXPECT_EQ(calls, 1 + c.assembled_in_run) << c.prepared_width;
        EXPECT_EQ(stage.get_mask()->get_width(), w) << c.prepared_width;
        EXPECT_NEAR(at(out, w, w / 2, h / 2, 0), 0.5f, 1e-3f) << c.prepared_width;
        EXPECT_LT(at(out, w, 2, h / 2, 0), 0.1f) << c.prepared_width;
    }
    State off = gate_on();
    off.overscan.enabled = false;
    EXPECT_FALSE(OverscanKernel(stream, off, nullptr, nullptr, no_wait, "").publish_mask(blank(w, h)->get_desc()));
}

TEST_F(Overscan, FlipAndOrientationTurnTheGate)
{
    const std::size_t w = 96, h = 54;
    /// The share of closed mask in the left and the right third of the frame.
    const auto closed_thirds = [](const std::vector<float>& mask, std::size_t mw, std::size_t mh) {
        std::pair<float, float> closed{0, 0};
        for (std::size_t y = 0; y < mh; ++y)
            for (std::size_t x = 0; x < mw / 3; ++x) {
                closed.first += 1.0f - at(mask, mw, x, y, 0);
                closed.second += 1.0f - at(mask, mw, mw - 1 - x, y, 0);
            }
        return closed;
    };
    {
        OverscanKernel stage(stream, gate_on(), nullptr, nullptr, no_wait, "");
        run_stage(stage, w, h);
        const auto plain = closed_thirds(floats_of(stage.get_mask()), w, h);
        EXPECT_GT(plain.first, plain.second);  // Super 8's window lies right of the gate's centre

        State flipped = gate_on();
        flipped.overscan.flip = true;
        stage.set_options(flipped);
        run_stage(stage, w, h);
        EXPECT_GT(argument<float>("kernel_transformation", 4), 0.0f);
        const auto mirrored = closed_thirds(floats_of(stage.get_mask()), w, h);
        EXPECT_LT(mirrored.first, mirrored.second);
    }
    State turned = gate_on();
    turned.overscan.film_orientation = 1;
    OverscanKernel stage(stream, turned, nullptr, nullptr, no_wait, "");
    run_stage(stage, w, h);
    // Turned once as a frame; out and both masks turned back.
    EXPECT_EQ(count(launched(), "kernel_rotate90"), 4);
    EXPECT_EQ(argument<int>("kernel_rotate90", 2), 2);
    EXPECT_EQ(stage.get_mask()->get_width(), w);
    EXPECT_EQ(stage.get_mask()->get_height(), h);
    // The gate picture is made for the turned frame: 54 wide, Super 8's canvas shape.
    EXPECT_EQ(bound_extent("kernel_vantelor_overscan", 1), Extent(h, 29));
}

TEST_F(Overscan, AWholeFrameViewportChangesNothing)
{
    const std::size_t w = 64, h = 36;
    State state = gate_on();
    state.overscan.perforation_mode = 2;  // perforations are drawn anew every run; the static gate is not
    OverscanKernel stage(stream, state, nullptr, nullptr, no_wait, "");
    const auto plain = run_stage(stage, w, h);
    stage.set_extra(std::make_shared<vantelor::processor::Viewport>());
    const auto framed = run_stage(stage, w, h);
    EXPECT_EQ(count(launched(), "kernel_vantelor_viewport_overlay"), 2);
    EXPECT_EQ(plain, framed);
    EXPECT_EQ(stage.get_mask()->get_width(), w);
}

TEST_F(Overscan, OverlaysAreCentred)
{
    struct Case {
        std::size_t overlay_w, overlay_h;
        float x, y;
    } cases[] = {{200, 100, 0, 0}, {100, 100, 50, 0}, {200, 90, 0, 5}};
    for (const Case& c : cases) {
        vantelor::OverscanOverlayKernel overlay(stream, blank(200, 100), blank(200, 100),
                                                blank(c.overlay_w, c.overlay_h), {1.0f, false, false}, no_wait, "");
        overlay.process();
        EXPECT_FLOAT_EQ(overlay.get_offset().x.get(), c.x) << c.overlay_w << " x " << c.overlay_h;
        EXPECT_FLOAT_EQ(overlay.get_offset().y.get(), c.y) << c.overlay_w << " x " << c.overlay_h;
    }
}

TEST_F(Overscan, TheGatePictureComposesItsStrips)
{
    // Gate frames 64 x 36 of solid grey (opaque), perforation strips 8 x 36: left at x 0..8, right at
    // 56..64; the middle (x 16..48, y 9..27) is the open window.
    struct Case {
        const char* what;
        std::function<void(vantelor::states::Overscan&)> change;
        bool left, right;  // strips drawn
    } cases[] = {
        {"the bundle's sides", [](auto&) {}, true, false},
        {"flipped: the sides swap", [](auto& o) { o.flip = true; }, false, true},
        {"perforations off", [](auto& o) { o.perforation_mode = 2; }, false, false},
    };
    // The shared cache may hold the bundle after the test: its images must live as long.
    static const SmallGate gate(1, 1, 8, "small_gate_assembly");
    for (const Case& c : cases) {
        vantelor::states::Overscan settings;
        c.change(settings);
        const auto frame = blank(64, 36);
        const auto layer = vantelor::OverscanAssembler(frame, gate.bundle, settings).process();
        ASSERT_NE(layer, nullptr) << c.what;
        const auto picture = floats_of(layer->gate);
        const auto mask = floats_of(layer->mask);
        const float gate_grey = vantelor::test::gate_level(0) / 255.0f;
        const float strip_grey = vantelor::test::perforation_level(settings.perforation_mode == 1, 0) / 255.0f;
        EXPECT_NEAR(at(picture, 64, 2, 18, 0), c.left ? strip_grey : gate_grey, 2e-3f) << c.what;
        EXPECT_NEAR(at(picture, 64, 61, 18, 0), c.right ? strip_grey : gate_grey, 2e-3f) << c.what;
        EXPECT_NEAR(at(picture, 64, 12, 18, 0), gate_grey, 2e-3f) << c.what;
        EXPECT_NEAR(at(picture, 64, 32, 18, 3), 0.0f, 1e-6f) << c.what;  // the window is open
        EXPECT_NEAR(at(mask, 64, 32, 18, 0), 1.0f, 1e-6f) << c.what;
        EXPECT_NEAR(at(mask, 64, 32, 2, 0), 0.0f, 1e-6f) << c.what;
        EXPECT_NEAR(at(mask, 64, 2, 18, 0), 0.0f, 1e-6f) << c.what;
        vantelor::gates_cache::reset(vantelor::shared_gates_cache());
    }
}

TEST_F(Overscan, TheMaskReachesEveryGateMaskedStage)
{
    // A chain is built for every frame and runs once. Halation, bloom and their mixer run before the
    // overscan stage, grain and the colour head after it: all of them get this render's mask, from its
    // first run on, and the gate is built once a run (the picture and the mask are of one drawn frame).
    struct Consumer {
        const char* kernel;
        std::size_t index;  // of the gate mask argument
    };
    struct Case {
        const char* what;
        std::uint32_t mask;
        std::vector<Consumer> consumers;
    } cases[] = {
        {"halation, grain, colour head",
         0x200 | 0x100 | 0x80,
         {{"kernel_halation_layer", 14}, {"kernel_film_grain_resampler", 8}, {"kernel_color_head", 2}}},
        {"the halation-bloom mixer", 0x200 | 0x800, {{"kernel_halation_layer", 14}, {"kernel_glowBlender", 8}}},
        {"bloom alone", 0x800, {{"kernel_glowBlender", 8}}},
    };
    const std::size_t w = 48, h = 27;
    for (const Case& c : cases) {
        for (const bool gate : {false, true}) {
            State state = vantelor::test::state_for_mask(c.mask | 0x200000);
            state.overscan.enabled = gate;
            state.overscan.id = super_8;
            state.halation_options.enabled = state.bloom_options.enabled = state.grain_options.enabled = true;
            state.print_options.color_head.enabled = true;
            state.bloom_options.basic_size = 16.0f;
            vantelor::processor::Film film(stream, state);
            const auto source = texture_of(constant(w, h, {0.9f, 0.8f, 0.7f, 1.0f}), w, h);
            for (const int run : {1, 2}) {
                cudacpu::reset_counters();
                film.process(source, blank(w, h), false);
                const std::string what =
                    std::string(c.what) + (gate ? " with" : " without") + " the gate, run " + std::to_string(run);
                for (const Consumer& consumer : c.consumers)
                    EXPECT_EQ(bound_extent(consumer.kernel, consumer.index), gate ? Extent(w, h) : Extent(1, 1))
                        << what << ": " << consumer.kernel;
                EXPECT_EQ(count(launched(), "kernel_vantelor_overscan"), gate ? 1 : 0) << what;
            }
        }
    }
}

TEST_F(Overscan, TheMaskOfTheEarlierStagesIsTheGateOverTheUnshiftedFrame)
{
    // The stages before the overscan stage get the gate where it lies over the frame they see: the pixel
    // that the run draws at x lies at ((x / w - 0.5) inv + 0.5 - gx) w of their frame, and at y likewise
    // with h and gy. Columns are read along the middle row of a wide frame, rows along the middle column of
    // a tall one, where the gate's window ends inside the frame.
    struct Case {
        const char* what;
        std::function<void(vantelor::states::Overscan&)> change;
    } cases[] = {
        {"default settings", [](auto&) {}},
        {"flipped", [](auto& o) { o.flip = true; }},
        {"a lens offset", [](auto& o) { o.offset_x.value = -15; }},
        {"a vertical lens offset", [](auto& o) { o.offset_y.value = 20; }},
        {"zoomed in", [](auto& o) { o.lens_zoom.value = 40; }},
        {"zoomed in and scaled",
         [](auto& o) {
             o.lens_zoom.value = 70;
             o.scale.value = 30;
         }},
        {"zoomed in with a lens offset",
         [](auto& o) {
             o.lens_zoom.value = 60;
             o.offset_x.value = 12;
             o.offset_y.value = -16;
         }},
    };
    struct Axis {
        const char* name;
        std::size_t w, h;
        bool vertical;
    };
    const auto bundle = vantelor::find_gate_bundle(super_8);
    for (const Axis& axis : {Axis{"columns", 320, 180, false}, Axis{"rows", 180, 320, true}}) {
        const std::size_t w = axis.w, h = axis.h, n = axis.vertical ? h : w;
        /// The first and the last pixel along the axis, through the middle, whose mask is open.
        const auto window = [&](const std::vector<float>& mask) {
            std::pair<float, float> edges{-1.0f, -1.0f};
            for (std::size_t i = 0; i < n; ++i)
                if ((axis.vertical ? at(mask, w, w / 2, i, 0) : at(mask, w, i, h / 2, 0)) >= 0.5f) {
                    edges.second = static_cast<float>(i);
                    if (edges.first < 0.0f)
                        edges.first = static_cast<float>(i);
                }
            return edges;
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(axis.name) + ", " + c.what);
            State state = gate_on();
            c.change(state.overscan);
            OverscanKernel stage(stream, state, nullptr, nullptr, no_wait, "");
            ASSERT_TRUE(stage.publish_mask(blank(w, h)->get_desc()));
            const auto g = vantelor::overscan_geometry(*bundle, state.overscan, blank(w, h)->get_desc());
            const auto drawn = window(floats_of(stage.get_mask()));
            const auto seen = window(floats_of(stage.get_input_mask()));
            const float size = static_cast<float>(n), shift = axis.vertical ? g.gy : g.gx;
            const auto back = [&](float i) {
                return (((i + 0.5f) / size - 0.5f) * g.inv + 0.5f - shift) * size - 0.5f;
            };
            // Both ends inside the frame, so that they are the gate's and not the frame's.
            EXPECT_GT(seen.first, 0.0f);
            EXPECT_LT(seen.second, size - 1.0f);
            EXPECT_NEAR(seen.first, back(drawn.first), 1.5f);
            EXPECT_NEAR(seen.second, back(drawn.second), 1.5f);
        }
    }
}

TEST_F(Overscan, TheGlowOfALightBesideTheGatesEdgeIsWhole)
{
    // Halation, bloom and their mixer run before the overscan stage shifts and zooms the frame: the mask
    // they get must lie where the gate will be over their unshifted frame. A light just inside the left
    // edge of the picture window then glows on both sides; a mask in the coordinates of the shifted frame
    // cut the glow off in a strip as wide as the shift.
    struct Case {
        const char* what;
        std::uint32_t mask;
        const char* gate;
        float offset_x;  // lens offset setting
    } cases[] = {
        {"halation, Super 8", 0x200, super_8, 0.0f},
        {"the mixer, Super 8", 0x200 | 0x800, super_8, 0.0f},
        {"bloom, Super 8", 0x800, super_8, 0.0f},
        {"halation, Super 35 with a lens offset", 0x200, "film_gates_academy_super_35mm_137", 12.0f},
    };
    const std::size_t w = 640, h = 360, y = h / 2;
    for (const Case& c : cases) {
        State state = vantelor::test::state_for_mask(c.mask | 0x200000);
        state.overscan.enabled = true;
        state.overscan.id = c.gate;
        state.overscan.offset_x.value = c.offset_x;
        state.halation_options.enabled = state.bloom_options.enabled = true;
        state.halation_options.basic_size = static_cast<float>(h);  // the glow as wide as on a full-HD frame

        // The picture window's left edge in the rendered frame, and where the frame's pixels land there.
        OverscanKernel gate(stream, state, nullptr, nullptr, no_wait, "");
        ASSERT_TRUE(gate.publish_mask(blank(w, h)->get_desc())) << c.what;
        const auto mask = floats_of(gate.get_mask());
        std::size_t edge = 0;
        while (edge < w && at(mask, w, edge, y, 0) < 0.5f)
            ++edge;
        const auto bundle = vantelor::find_gate_bundle(c.gate);
        const auto g = vantelor::overscan_geometry(*bundle, state.overscan, blank(w, h)->get_desc());
        ASSERT_GT(g.gx * static_cast<float>(w), 20.0f) << c.what;
        const std::size_t light = edge + 12;  // where it is seen
        const auto at_source = static_cast<std::size_t>(std::lround(static_cast<float>(light) - g.gx * w));
        ASSERT_TRUE(at_source >= 2 && at_source + 2 < w) << c.what;

        const Pixel dark{0.05f, 0.05f, 0.05f, 1.0f};
        auto frame = constant(w, h, dark);
        for (std::size_t dy = 0; dy < 5; ++dy)
            for (std::size_t dx = 0; dx < 5; ++dx)
                for (std::size_t ch = 0; ch < 3; ++ch)
                    frame[((y - 2 + dy) * w + at_source - 2 + dx) * 4 + ch] = 6.0f;
        const auto out = blank(w, h);
        vantelor::processor::Film(stream, state).process(texture_of(frame, w, h), out, false);
        const auto result = floats_of(out);
        ASSERT_GT(at(result, w, light, y, 0), 1.0f) << c.what << ": the light is where it was expected";
        const float left = at(result, w, light - 6, y, 0) - dark[0];
        const float right = at(result, w, light + 6, y, 0) - dark[0];
        EXPECT_GT(right, 0.005f) << c.what;
        EXPECT_GT(left, 0.5f * right) << c.what << ": the glow towards the gate's edge";
    }
}

TEST_F(Overscan, DamageVignetteAndDefocusUnderTheGate)
{
    // The gate with the looks drawn around it: film damage stays off the gate, the vignette is centred on
    // the shifted picture window, and the defocus blurs the gate's edge by its radius for this frame.
    const std::size_t w = 640, h = 360, y = h / 2;
    State state = vantelor::test::state_for_mask(0x200000 | 0x100000 | 0x1000);
    state.overscan.enabled = true;
    state.overscan.id = super_8;
    state.overscan.perforation_mode = 2;  // drawn anew each run otherwise
    state.overscan.gate_defocus.value = 100;
    state.vignette_options.enabled = true;
    state.vignette_options.exposure.value = -2.0f;
    state.film_damage.amount_jitter = false;
    for (auto patch : state.film_damage.damage_types()) {
        patch.amount.value *= 8.0f;
        state.film_damage.set_patch(patch);
    }
    const auto render = [&](const State& s, float level, bool damage) {
        State look = s;
        look.film_damage.enabled = damage;
        vantelor::reseed_patch_engines(3);
        const auto out = blank(w, h);
        vantelor::processor::Film(stream, look)
            .process(texture_of(constant(w, h, {level, level, level, 1.0f}), w, h), out, false);
        return floats_of(out);
    };

    // Where the gate is closed and open over the rendered frame.
    OverscanKernel gate(stream, state, nullptr, nullptr, no_wait, "");
    ASSERT_TRUE(gate.publish_mask(blank(w, h)->get_desc()));
    const auto mask = floats_of(gate.get_mask());
    std::size_t left = 0, right = w - 1;
    while (left < w && at(mask, w, left, y, 0) < 0.5f)
        ++left;
    while (right > left && at(mask, w, right, y, 0) < 0.5f)
        --right;
    ASSERT_LT(left + 100, right);

    const auto grey = render(state, 0.5f, false);
    const auto damaged = render(state, 0.5f, true);
    std::size_t behind = 0, marked = 0;
    for (std::size_t i = 0; i < mask.size(); i += 4) {
        if (mask[i] == 0.0f) {
            ++behind;
            ASSERT_NEAR(damaged[i], grey[i], 1e-6f) << "damage behind the gate at texel " << i / 4;
        } else if (mask[i] == 1.0f) {
            marked += std::fabs(damaged[i] - grey[i]) > 0.01f;
        }
    }
    EXPECT_GT(behind, mask.size() / 40);
    EXPECT_GT(marked, 0u) << "damage inside the window";

    // The vignette darkens away from its centre: the brightest pixel of the row is the window's centre.
    std::size_t brightest = left + 8;
    for (std::size_t x = left + 8; x + 8 < right; ++x)
        if (at(grey, w, x, y, 0) > at(grey, w, brightest, y, 0))
            brightest = x;
    EXPECT_NEAR(static_cast<float>(brightest), 0.5f * static_cast<float>(left + right), 3.0f);

    // The gate over a white frame less the gate over a black one is the frame's share, 1 - the gate's
    // alpha (times the vignette): the defocused share is the sharp one blurred by the defocus radius, 25 at
    // full setting for the catalogue's 3840 wide gates, scaled to the smaller side of the gate picture (as
    // wide as the frame at scale 0, of the canvas's shape). Of three radii around it, it fits best.
    const auto share = [&](const State& s) {
        const auto white = render(s, 1.0f, false), black = render(s, 0.0f, false);
        std::vector<float> d(white.size());
        for (std::size_t i = 0; i < d.size(); ++i)
            d[i] = i % 4 == 3 ? 1.0f : white[i] - black[i];
        return d;
    };
    State sharp = state;
    sharp.overscan.gate_defocus.value = 0;
    const auto blurred = share(state);
    const auto unblurred = share(sharp);
    const auto bundle = vantelor::find_gate_bundle(super_8);
    const float canvas_w = bundle->geometry.canvas.x.get(), canvas_h = bundle->geometry.canvas.y.get();
    const float gate_h = std::floor(static_cast<float>(w) / canvas_w * canvas_h);
    const float radius = 25.0f * std::fmin(static_cast<float>(w), gate_h) / 3840.0f;
    /// The largest difference across the window's left edge from the sharp share blurred by `r`.
    const auto misfit = [&](float r) {
        const auto reference = texture_of(unblurred, w, h);
        vantelor::FastBlur(stream, reference, reference, r, 1, no_wait, "").process();
        const auto expected = floats_of(reference);
        float largest = 0.0f;
        for (std::size_t x = left - 20; x < left + 20; ++x)
            largest = std::fmax(largest, std::fabs(at(blurred, w, x, y, 0) - at(expected, w, x, y, 0)));
        return largest;
    };
    const float fit = misfit(radius);
    EXPECT_LT(fit, misfit(0.75f * radius));
    EXPECT_LT(fit, misfit(1.33f * radius));
}

}  // namespace
