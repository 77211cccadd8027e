// Random time curves against a replayed engine, and what modulate_state writes into the State.

#include "states/damage_fixture.h"

#include <vantelor/processing/random_engine.h>
#include <vantelor/processing/random_time_curves.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <latch>
#include <random>
#include <thread>
#include <vector>

namespace {

using vantelor::RandomTimeCurve;
using vantelor::RandomTimeCurves;
using vantelor::State;

// The tests reseed the shared engine with this value and Replay starts its private engine from it,
// so both give the same draws in the same order. A test must therefore reseed before the first
// step it compares, and every draw in between has to be matched in the replay.
constexpr std::uint32_t seed = 20261212;

/// The draws the shared engine makes after reseeding with `seed`, replayed by a private engine.
class Replay {
public:
    Replay() : engine_(seed) {}
    // Keeps the top 24 bits of an output, which a float holds exactly, and scales them to [0, 1)
    // before mapping to the range. With a = -1 and b = 1, top bits of 0x800000 give 0.5 and so 0.
    float uniform(float a, float b) { return static_cast<float>(engine_() >> 8) * 0x1p-24f * (b - a) + a; }

private:
    std::mt19937 engine_;
};

/// The key points of one non-jittered cycle: `start` at 0, draws at every further multiple of the period.
std::vector<float> cycle_keys(Replay& replay, float min, float max, float start, int period, int length)
{
    // One period more than the cycle's steps, so that the last segment has an end point to
    // interpolate towards. Period 3 and length 24 give 72 steps and n = 75, with the last key at
    // index 72.
    const int n = period * length + period;
    std::vector<float> keys(static_cast<std::size_t>(n), 0.0f);
    // Since n is a multiple of the period, n - 1 is a key index only when the period is 1. There
    // the last key is the start value and takes no draw, so a cycle draws length - 1 values; a
    // longer period draws length values. The order of the draws must match the curve's own.
    for (int i = 0; i < n; i += period)
        keys[i] = (i == 0 || i == n - 1) ? start : replay.uniform(min, max);
    return keys;
}

float interpolated(const std::vector<float>& keys, int period, int step)
{
    // Integer division rounds down to the key point at or before the step. With period 3, step 7
    // gives a = 6 and w = 1/3, a third of the way from keys[6] to keys[9]. Steps must stay below
    // period * length, or a + period runs past the keys.
    const int a = step / period * period;
    const float w = static_cast<float>(step - a) / static_cast<float>(period);
    return keys[a] + (keys[a + period] - keys[a]) * w;
}

TEST(RandomTimeCurve, CyclesInterpolateKeyPointsAndRestartAtTheStart)
{
    struct Case {
        int period, length;
    };
    // The cases cover a usual curve, period 1 where every step is a key point, and a period longer
    // than the cycle has segments.
    for (const Case c : {Case{3, 24}, Case{1, 24}, Case{5, 2}}) {
        vantelor::reseed_random_engine(seed);
        Replay replay;
        RandomTimeCurve curve(-1.0f, 1.0f, 0.25f, c.period, c.length, false);
        // The second cycle matches only if the curve took exactly as many draws in the first as
        // cycle_keys did, and went back to the start value instead of going on from the last key.
        for (int cycle = 0; cycle < 2; ++cycle) {
            const auto keys = cycle_keys(replay, -1.0f, 1.0f, 0.25f, c.period, c.length);
            for (int step = 0; step < c.period * c.length; ++step)
                ASSERT_FLOAT_EQ(curve.next(), interpolated(keys, c.period, step))
                    << "period " << c.period << " cycle " << cycle << " step " << step;
        }
    }
}

TEST(RandomTimeCurve, PeriodsAndLengthsBelowOneCountAsOne)
{
    // Each curve walks as its reference does, instead of reading past its key points.
    struct Case {
        int period, length;  // as made
        bool update;         // then updated to:
        int new_period, new_length;
        int reference_period, reference_length;
    };
    // Only the value below one is raised; the other one is kept. So {0, 5} walks as 1 by 5, and an
    // update from 4 by 7 to {3, 0} walks as 3 by 1.
    const Case cases[] = {
        {0, 5, false, 0, 0, 1, 5}, {3, 0, false, 0, 0, 3, 1}, {-4, -1, false, 0, 0, 1, 1},
        {4, 7, true, -2, 4, 1, 4}, {4, 7, true, 3, 0, 3, 1},
    };
    for (const Case& c : cases) {
        vantelor::reseed_random_engine(seed);
        RandomTimeCurve reference(-1.0f, 1.0f, 0.5f, c.reference_period, c.reference_length, false);
        std::vector<float> expected;
        for (int i = 0; i < 12; ++i)
            expected.push_back(reference.next());

        RandomTimeCurve curve(-1.0f, 1.0f, 0.5f, c.period, c.length, false);
        if (c.update)
            curve.update(-1.0f, 1.0f, c.new_period, c.new_length);
        // Reseeding after the constructor and the update means the curve can match only if its key
        // points are drawn in next(), not earlier. Drawing them sooner would use engine outputs
        // from before this reseed.
        vantelor::reseed_random_engine(seed);
        for (int i = 0; i < 12; ++i)
            ASSERT_EQ(curve.next(), expected[i]) << c.period << "x" << c.length << " step " << i;
    }
}

TEST(RandomTimeCurve, UpdateKeepsThePositionUnlessSomethingChanged)
{
    vantelor::reseed_random_engine(seed);
    Replay replay;
    const auto keys = cycle_keys(replay, -2.0f, 2.0f, 0.0f, 4, 3);
    RandomTimeCurve curve(-2.0f, 2.0f, 0.0f, 4, 3, false);
    EXPECT_FLOAT_EQ(curve.next(), interpolated(keys, 4, 0));
    EXPECT_FLOAT_EQ(curve.next(), interpolated(keys, 4, 1));
    // Nothing differs from the current settings, so the curve goes on with step 2 and makes no new
    // draws.
    curve.update(-2.0f, 2.0f, 4, 3, false);
    EXPECT_FLOAT_EQ(curve.next(), interpolated(keys, 4, 2));

    // Only the mode changes: the next step starts a new cycle at the start value, drawing every index.
    curve.update(-2.0f, 2.0f, 4, 3, true);
    EXPECT_EQ(curve.get_min(), -2.0f);
    EXPECT_EQ(curve.get_max(), 2.0f);
    // Had the curve merely gone on, it would return this value next. It must differ from 0, or the
    // check below could not tell a restart from a continued cycle.
    EXPECT_NE(interpolated(keys, 4, 3), 0.0f);
    EXPECT_EQ(curve.next(), 0.0f);
}

TEST(RandomTimeCurve, JitteredValuesStayBetweenTheirKeyPoints)
{
    vantelor::reseed_random_engine(seed);
    for (const int period : {2, 5, 17}) {
        RandomTimeCurve curve(-0.5f, 1.3f, 1.0f, period, 24, true);
        // Four whole cycles, so the walk also passes the restarts. The start value 1.0 lies within
        // the bounds, and a blend of two points in the range cannot leave it, so the limits hold
        // without a tolerance.
        for (int step = 0; step < 4 * period * 24; ++step) {
            const float v = curve.next();
            ASSERT_GE(v, -0.5f) << period << " " << step;
            ASSERT_LE(v, 1.3f) << period << " " << step;
        }
    }
}

TEST(RandomTimeCurve, CurvesOfManyThreadsDrawSafely)
{
    // The engine is shared by every instance. Guarded, the draws of curves on four threads are the engine's
    // sequence shared out, each draw once; a draw racing another repeats or loses outputs. The thread
    // sanitizer also sees the state modulations of four threads at once.
    constexpr int threads_n = 4, length = 64, cycles = 400;
    vantelor::reseed_random_engine(seed);
    // Sized before the threads start and never resized, so each thread appends only to its own
    // inner vector and needs no lock for it.
    std::vector<std::vector<float>> drawn(threads_n);
    std::latch start(threads_n);
    std::vector<std::thread> threads;
    for (int t = 0; t < threads_n; ++t)
        threads.emplace_back([&drawn, &start, t] {
            // All four threads wait here until the last has arrived, so that their draws overlap
            // instead of running one thread after another.
            start.arrive_and_wait();
            // Period 1, no jitter: each step is the next key point; a cycle starts at -1 and draws the rest.
            RandomTimeCurve curve(0.0f, 1.0f, -1.0f, 1, length, false);
            // A whole number of cycles, so no key point is drawn and left unread. The start value
            // -1 lies outside [0, 1), which lets the test below drop the undrawn points without
            // losing a draw.
            for (int i = 0; i < length * cycles; ++i)
                if (const float v = curve.next(); v != -1.0f)
                    drawn[t].push_back(v);
        });
    // The joins must come before the second batch, whose modulations also use the shared engine
    // and would otherwise take outputs out of the sequence counted below.
    for (auto& t : threads)
        t.join();
    threads.clear();
    for (int t = 0; t < threads_n; ++t)
        threads.emplace_back([] {
            // Each thread has its own curves and state, which leaves the engine as what they
            // share.
            RandomTimeCurves curves;
            State state;
            state.film_breath.enabled = true;
            state.gate_weave.enabled = true;
            for (int i = 0; i < 200; ++i)
                curves.modulate_state(state);
        });
    for (auto& t : threads)
        t.join();
    std::vector<float> all;
    for (const auto& d : drawn)
        all.insert(all.end(), d.begin(), d.end());
    // Period 1 draws 63 values in a cycle of 64 steps, so 4 threads with 400 cycles each give
    // 100800.
    ASSERT_EQ(all.size(), std::size_t(threads_n) * cycles * (length - 1));
    Replay replay;
    std::vector<float> expected(all.size());
    for (float& v : expected)
        v = replay.uniform(0.0f, 1.0f);
    // Which thread got which draw depends on scheduling, so both sides are sorted and compared as
    // sets that keep duplicates. A repeated or lost output still shows.
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

class Modulation : public ::testing::Test {
protected:
    // GoogleTest constructs the fixture, and with it `curves`, before it calls SetUp, so the
    // reseed governs the draws made from the first modulate_state on.
    void SetUp() override { vantelor::reseed_random_engine(seed); }
    RandomTimeCurves curves;
    State state;
    const State defaults;
};

TEST_F(Modulation, BreathWithoutPrintReplacesExposureAndContrast)
{
    state.print_options.enabled = false;
    state.film_breath.enabled = true;
    for (int i = 0; i < 30; ++i) {
        // Set far outside the bounds before every call, so adding the breath to the old value, or
        // leaving it alone, would fail the checks.
        state.print_options.exposure = 50.0f;
        state.print_options.tonal_contrast.value = 50.0f;
        curves.modulate_state(state);
        // Breath amplitude 1, exposure bounds +-0.2, contrast bounds +-4.
        EXPECT_LE(std::fabs(state.print_options.exposure), 0.2f);
        EXPECT_LE(std::fabs(state.print_options.tonal_contrast.value), 4.0f);
    }
}

TEST_F(Modulation, BreathWithPrintAddsToTheUsersValues)
{
    state.film_breath.enabled = true;
    state.print_options.exposure = 1.0f;
    curves.modulate_state(state);
    EXPECT_EQ(state.print_options.exposure, 1.0f);  // every curve starts at 0
    // The state is modulated in place, so this call starts from what the first one left. That is
    // still 1.0, as the first added 0, and the 0.2 bound holds around it.
    curves.modulate_state(state);
    EXPECT_NE(state.print_options.exposure, 1.0f);
    EXPECT_NEAR(state.print_options.exposure, 1.0f, 0.2f);
}

TEST_F(Modulation, NeitherPrintNorBreathRestoresTheDefaultsAndKeepsPresence)
{
    state.print_options.enabled = false;
    state.print_options.exposure = 3.0f;
    state.print_options.tonal_contrast.value = 7.0f;
    state.print_options.color_head.present = false;
    state.print_options.color_head.yellow.value = 9.0f;
    curves.modulate_state(state);
    EXPECT_EQ(state.print_options.exposure, defaults.print_options.exposure);
    EXPECT_EQ(state.print_options.tonal_contrast.value, defaults.print_options.tonal_contrast.value);
    EXPECT_EQ(state.print_options.color_head.yellow.value, defaults.print_options.color_head.yellow.value);
    // The colour values go back to the defaults, but the presence flag stays as the state had it.
    EXPECT_FALSE(state.print_options.color_head.present);
}

TEST_F(Modulation, ColourHeadEnabledAddsBreathToItsColours)
{
    state.film_breath.enabled = true;
    state.print_options.color_head.enabled = true;
    state.print_options.color_head.cyan.value = 10.0f;
    curves.modulate_state(state);
    // The first call adds the curves' start value of 0, so it takes a second one to move the
    // colour.
    curves.modulate_state(state);
    EXPECT_NEAR(state.print_options.color_head.cyan.value, 10.0f, 5.0f);
    EXPECT_NE(state.print_options.color_head.cyan.value, 10.0f);
}

TEST_F(Modulation, DisabledGateWeaveIsStillAndUnzoomed)
{
    state.gate_weave.enabled = false;
    // Auto zoom is on to show that it has no effect while the weave is off: the scale is 1, not a
    // zoom, and the old offsets are overwritten.
    state.gate_weave.auto_zoom = true;
    state.gate_weave.translate_x = 0.3f;
    state.gate_weave.angle = 0.1f;
    state.gate_weave.scale = 0.5f;
    for (int i = 0; i < 3; ++i) {
        curves.modulate_state(state);
        EXPECT_EQ(state.gate_weave.translate_x, 0.0f);
        EXPECT_EQ(state.gate_weave.translate_y, 0.0f);
        EXPECT_EQ(state.gate_weave.angle, 0.0f);
        EXPECT_EQ(state.gate_weave.scale, 1.0f);
    }
}

TEST_F(Modulation, AutoZoomCoversTheLargestWeave)
{
    auto& weave = state.gate_weave;
    weave.enabled = true;
    weave.impact = {50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    weave.translate_curve_x.impact = {100.0f, 0.0f, 100.0f, 0.0f, 0.04f};
    weave.translate_curve_y.impact = {100.0f, 0.0f, 100.0f, 0.0f, 0.01f};
    weave.rotate.impact = {100.0f, 0.0f, 100.0f, 0.0f, 0.02f};
    weave.auto_zoom = true;
    curves.modulate_state(state);
    // Checked on the first call, when the curves are still at their start: the zoom comes from the
    // largest possible weave, not from the current offset.
    EXPECT_FLOAT_EQ(weave.scale, 1.0f / 1.1f);
    for (int i = 0; i < 10; ++i) {
        curves.modulate_state(state);
        // Each bound is the overall 50 % times the curve's own amplitude: 0.5 * 0.04 = 0.02
        // across, 0.5 * 0.01 = 0.005 down and 0.5 * 0.02 = 0.01 for the angle.
        EXPECT_LE(std::fabs(weave.translate_x), 0.02f);
        EXPECT_LE(std::fabs(weave.translate_y), 0.005f);
        EXPECT_LE(std::fabs(weave.angle), 0.01f);
    }
    weave.auto_zoom = false;
    curves.modulate_state(state);
    EXPECT_EQ(weave.scale, 1.0f);
}

/// The amount scales of a film-damage record, in list order.
std::vector<float> amount_scales(const vantelor::states::FilmDamage& damage)
{
    std::vector<float> scales;
    for (const auto& patch : damage.damage_types())
        scales.push_back(patch.amount_scale);
    return scales;
}

TEST_F(Modulation, FrozenDamageKeepsItsStrengthsAndCurves)
{
    using vantelor::test::patch;
    // Reseeds and builds its own curves and state, so both runs begin with the same draws. It
    // returns the strengths of the steps that were not frozen: three with the freeze, four
    // without.
    auto run = [](bool freeze_second) {
        vantelor::reseed_random_engine(seed);
        RandomTimeCurves curves;
        State state;
        state.film_damage = vantelor::test::damage_with({patch("a", 4), patch("b", 4), patch("c", 4)});
        state.film_damage.enabled = true;
        state.film_damage.period = 3;
        std::vector<std::vector<float>> seen;
        for (int i = 0; i < 4; ++i) {
            // Freezing the second call, not the first, ensures that there are earlier strengths to
            // compare with.
            state.film_damage.freeze = freeze_second && i == 1;
            curves.modulate_state(state);
            if (!(freeze_second && i == 1))
                seen.push_back(amount_scales(state.film_damage));
            else
                EXPECT_EQ(amount_scales(state.film_damage), seen.back());
        }
        return seen;
    };
    const auto frozen = run(true);
    const auto running = run(false);
    // The frozen step advanced nothing: the steps after it are the steps the running record took.
    ASSERT_EQ(frozen.size(), 3u);
    EXPECT_EQ(frozen[0], running[0]);
    // Call 2 of the frozen run against call 1 of the running one, as the frozen call in between
    // took no step.
    EXPECT_EQ(frozen[1], running[1]);
    EXPECT_EQ(frozen[2], running[2]);
}

TEST_F(Modulation, DamageKindsTakeTheirOwnCurveOrShareTheOnlyOne)
{
    using vantelor::test::patch;
    const auto three = vantelor::test::damage_with({patch("a", 4), patch("b", 4), patch("c", 4)});
    auto prepared = [&](const vantelor::states::FilmDamage& damage) {
        State s;
        s.film_damage = damage;
        s.film_damage.enabled = true;
        s.film_damage.period = 3;
        // Without period jitter the points between two keys lie on a straight line, which the
        // equal differences checked further down depend on.
        s.film_damage.period_jitter = false;
        s.output.opacity = {100.0f, 0.0f, 100.0f, 0.0f, 0.5f};  // damage amplitude 0.5: no clamping
        return s;
    };

    // A curve per kind: each starts its cycle at 1 on the first call, then goes its own way.
    state = prepared(three);
    curves.modulate_state(state);
    EXPECT_EQ(amount_scales(state.film_damage), (std::vector<float>{0.5f, 0.5f, 0.5f}));
    curves.modulate_state(state);
    auto scales = amount_scales(state.film_damage);
    EXPECT_NE(scales[0], scales[1]);
    EXPECT_NE(scales[1], scales[2]);

    // The list was empty at the first call: one curve, stepped once per kind, gives three successive
    // points of one segment.
    RandomTimeCurves shared;
    State empty = prepared(vantelor::test::damage_with({}));
    // Fixes the number of curves at one but steps it for no kind, so the next call still begins at
    // the start value.
    shared.modulate_state(empty);
    state = prepared(three);
    shared.modulate_state(state);
    scales = amount_scales(state.film_damage);
    EXPECT_EQ(scales[0], 0.5f);
    EXPECT_NE(scales[1], 0.5f);
    // With period 3 the kinds take steps 0, 1 and 2, all before the next key point, so their
    // values are evenly spaced. A fourth kind would already begin the next segment.
    EXPECT_NEAR(scales[1] - scales[0], scales[2] - scales[1], 1e-6f);

    // Without amount jitter, or with a period below 2, every kind keeps full strength.
    for (const auto& [jitter, period] : {std::pair{false, 3}, std::pair{true, 1}}) {
        state = prepared(three);
        state.film_damage.amount_jitter = jitter;
        state.film_damage.period = period;
        // These are the curves already stepped above, so full strength here also shows that
        // neither their position nor the 0.5 amplitude counts in these modes.
        curves.modulate_state(state);
        EXPECT_EQ(amount_scales(state.film_damage), (std::vector<float>{1.0f, 1.0f, 1.0f}));
    }
}

}  // namespace
