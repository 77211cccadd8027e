// Defaults of every settings record, as tables of field, default and range.

#include "defaults_table.h"

#include <vantelor/states/bloom.h>
#include <vantelor/states/blur.h>
#include <vantelor/states/color_checker.h>
#include <vantelor/states/expand.h>
#include <vantelor/states/export.h>
#include <vantelor/states/film_breath.h>
#include <vantelor/states/film_compression.h>
#include <vantelor/states/film_damage.h>
#include <vantelor/states/film_profile.h>
#include <vantelor/states/gate_weave.h>
#include <vantelor/states/grain.h>
#include <vantelor/states/halation.h>
#include <vantelor/states/input.h>
#include <vantelor/states/output.h>
#include <vantelor/states/overscan.h>
#include <vantelor/states/print.h>
#include <vantelor/states/vignette.h>

#include <gtest/gtest.h>

using namespace vantelor;
using namespace vantelor::states;
using test::expect_ranges;
using test::expect_scalars;

namespace {

// A failure is reported at a line inside this helper, so the field name in the message is the only
// clue to the row at fault. The braces at the call read value, min, max: {100, 50, 120} means 100
// within 50 to 120.
void expect_cut(const char* field, const Cut& actual, Cut expected)
{
    EXPECT_EQ(actual.value, expected.value) << field;
    EXPECT_EQ(actual.min, expected.min) << field;
    EXPECT_EQ(actual.max, expected.max) << field;
}

// Takes braces in the same order as expect_cut, here for a BoundedValue: {20, 0, 100} means 20
// within 0 to 100. The comparison is exact, without a tolerance.
void expect_bounded(const char* field, const BoundedValue& actual, BoundedValue expected)
{
    EXPECT_EQ(actual.value, expected.value) << field;
    EXPECT_EQ(actual.min, expected.min) << field;
    EXPECT_EQ(actual.max, expected.max) << field;
}

}  // namespace

TEST(Defaults, ColorSpace)
{
    // A const object without an initialiser compiles only if its class has a default constructor
    // of its own or initialises its members in place. Dropping the initialiser of a plain member
    // can therefore break the build here, before any check runs.
    const ColorSpace s;
    EXPECT_EQ(s.type, 0);
    EXPECT_FALSE(s.expandable);
    EXPECT_EQ(s.id, "rec_709_g22");
    EXPECT_EQ(s.name, "Rec.709");
    // The flag and the matrices are checked separately because they are separate members. A change
    // that sets one without the other would leave the record contradicting itself.
    EXPECT_TRUE(s.transform_func.is_identity);
    EXPECT_EQ(s.transform_func.matrix_a, math::float4x4::identity());
    EXPECT_EQ(s.transform_func.matrix_b, math::float4x4::identity());
    EXPECT_EQ(s.transform_func.params.kind, 0);
    for (float v : s.transform_func.params.values)
        EXPECT_EQ(v, 0.0f);
    for (auto w : s.transform_func.extra_params)
        EXPECT_EQ(w, 0u);
    EXPECT_TRUE(s.transform_lut.is_identity);
    // The same checks run on both directions. has_table is false, yet data must still point at
    // real storage: size 1 with 4 channels gives one entry of four floats, all zero.
    for (const auto* table : {&s.transform_lut.forward, &s.transform_lut.inverse}) {
        EXPECT_FALSE(table->has_table);
        EXPECT_EQ(table->size, 1);
        EXPECT_EQ(table->channels, 4);
        // ASSERT rather than EXPECT, because the loop below reads through this pointer and a null
        // one would crash the whole test program instead of failing this test.
        ASSERT_NE(table->data, nullptr);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(table->data[i], 0.0f);
    }
}

// The record as a whole starts disabled while its camera part starts enabled, so the nested flags
// do not follow the outer one.
TEST(Defaults, Input)
{
    const Input r;
    // Each row turns both sides into doubles, so true is compared as 1 and false as 0. A row
    // therefore checks the value but not the member's type: a bool changed to an int of 1 would
    // still pass.
    expect_scalars({
        {"present", r.present, true},
        {"enabled", r.enabled, false},
        {"precision_half", r.precision_half, true},
        {"space_active", r.space_active, true},
        {"camera.present", r.camera.present, true},
        {"camera.enabled", r.camera.enabled, true},
        {"camera.exposure.enabled", r.camera.exposure.enabled, true},
        {"camera.exposure.compensation", r.camera.exposure.compensation, 0},
        {"camera.exposure.min", r.camera.exposure.min, -3},
        {"camera.exposure.max", r.camera.exposure.max, 3},
        {"camera.exposure.delim", r.camera.exposure.delim, 4},
        {"ca_reduction.present", r.ca_reduction.present, true},
        {"ca_reduction.enabled", r.ca_reduction.enabled, false},
        {"ca_reduction.basic_size", r.ca_reduction.basic_size, 720},
        {"developer.present", r.developer.present, true},
        {"developer.enabled", r.developer.enabled, false},
    });
    // The inner braces read value, min, max, out_min, out_max. For wb.temperature that is 0 within
    // -100 to 100, with an output range of -0.8 to 0.8. Both ranges are centred on zero, whereas
    // ca_reduction.details runs from 0 to 6.
    expect_ranges({
        {"wb.temperature", r.wb.temperature, {0, -100, 100, -0.8f, 0.8f}},
        {"wb.tint", r.wb.tint, {0, -100, 100, -0.8f, 0.8f}},
        {"ca_reduction.amount", r.ca_reduction.amount, {50, 0, 100, 0, 1}},
        {"ca_reduction.details", r.ca_reduction.details, {50, 0, 100, 0, 6}},
        {"developer.contrast", r.developer.contrast, {0, -100, 100, -1, 1}},
        {"developer.midtone_point", r.developer.midtone_point, {0, -50, 50, -0.5f, 0.5f}},
        {"developer.color_contrast", r.developer.color_contrast, {100, 0, 100, 0, 1}},
        {"developer.color_boost", r.developer.color_boost, {0, -100, 100, -1, 1}},
    });
    EXPECT_EQ(r.space.id, "rec_709_g22");
    EXPECT_EQ(r.default_space.id, "rec_709_g22");
    // The default hash has all 64 bits set and is not zero, so a test against 0 would not
    // recognise a fresh record.
    EXPECT_EQ(r.camera.profile.id_hash, ~0ull);
}

// Three records share one table, so every label starts with its record's name. Without the prefix
// a failing "enabled" row could belong to any of them.
TEST(Defaults, FilmLook)
{
    const FilmProfile film;
    const FilmCompression compression;
    const Expand expand;
    // film.compression_enabled and compression.enabled are different members with opposite
    // defaults, true and false. The clipping values need the f suffix: a float 0.001 widened to
    // double differs from the double 0.001, so a plain literal would fail the exact comparison.
    expect_scalars({
        {"film.present", film.present, true},
        {"film.enabled", film.enabled, true},
        {"film.compensate_paper", film.compensate_paper, false},
        {"film.iso_index", film.iso_index, 0},
        {"film.compression_enabled", film.compression_enabled, true},
        {"compression.present", compression.present, true},
        {"compression.enabled", compression.enabled, false},
        {"expand.present", expand.present, true},
        {"expand.enabled", expand.enabled, true},
        {"expand.auto_enabled", expand.auto_enabled, false},
        {"expand.value.mode", expand.value.mode, 0},
        {"expand.value.impact", expand.value.impact, 1},
        {"expand.clipping.low", expand.clipping.low, 0.001f},
        {"expand.clipping.high", expand.clipping.high, 0.001f},
    });
    // compression.range stops at 0.9 on the output side, unlike the other rows here, which end at
    // 1.
    expect_ranges({
        {"film.profile_impact", film.profile_impact, {100, 0, 100, 0, 1}},
        {"film.compression_impact", film.compression_impact, {100, 0, 100, 0, 1}},
        {"compression.impact", compression.impact, {60, 0, 100, 0, 1}},
        {"compression.range", compression.range, {30, 0, 100, 0, 0.9f}},
        {"compression.color_density", compression.color_density, {50, 0, 100, 0, 1}},
    });
    // White points start at 100 but may go up to 120, so the default is not the upper limit. The
    // limits of blacks and whites meet at 30: blacks may rise to it and whites may fall to it.
    expect_cut("compression.white_point", compression.white_point, {100, 50, 120});
    expect_cut("expand.blacks", expand.blacks, {0, -20, 30});
    expect_cut("expand.whites", expand.whites, {100, 30, 120});
}

// The print and its print_media part start enabled, while color_head and toning start disabled. A
// fresh record is therefore not neutral throughout, and zero-filling one would not reproduce it.
TEST(Defaults, Print)
{
    const Print r;
    // color_head.preserve_density is a plain switch, although the similarly named
    // preserve_exposure is a ranged value and sits in the next table. The numbers 4 and 200 are
    // stored defaults and must not be taken for zero-based indices that start at 0.
    expect_scalars({
        {"present", r.present, true},
        {"enabled", r.enabled, true},
        {"cineon_print_space", r.cineon_print_space, false},
        {"print_media.present", r.print_media.present, true},
        {"print_media.enabled", r.print_media.enabled, true},
        {"print_media.compression_enabled", r.print_media.compression_enabled, false},
        {"print_density", r.print_density, 4},
        {"exposure", r.exposure, 0},
        {"print_film_emulation", r.print_film_emulation, false},
        {"print_model", r.print_model, 200},
        {"color_head.present", r.color_head.present, true},
        {"color_head.enabled", r.color_head.enabled, false},
        {"color_head.blending.mode", r.color_head.blending.mode, 0},
        {"color_head.preserve_density", r.color_head.preserve_density, false},
        {"color_head.colors_gang", r.color_head.colors_gang, false},
        {"toning.enabled", r.toning.enabled, false},
    });
    // Most rows start at the centre of a range that is symmetric about zero. saturation,
    // preserve_exposure and blending.opacity start at their maximum of 100 instead.
    // toning.midtones has a narrower output range, 0.65 each way, than the 0.8 of shadows and
    // highlights.
    expect_ranges({
        {"tonal_contrast", r.tonal_contrast, {0, -50, 50, -0.5f, 0.5f}},
        {"color_density", r.color_density, {0, -100, 100, -1, 1}},
        {"saturation", r.saturation, {100, 0, 100, 0, 1}},
        {"color_head.yellow", r.color_head.yellow, {0, -50, 50, -1, 1}},
        {"color_head.magenta", r.color_head.magenta, {0, -50, 50, -1, 1}},
        {"color_head.cyan", r.color_head.cyan, {0, -50, 50, -1, 1}},
        {"color_head.preserve_exposure", r.color_head.preserve_exposure, {100, 0, 100, 0, 1}},
        {"color_head.blending.opacity", r.color_head.blending.opacity, {100, 0, 100, 0, 1}},
        {"toning.shadows", r.toning.shadows, {0, -100, 100, -0.8f, 0.8f}},
        {"toning.midtones", r.toning.midtones, {0, -100, 100, -0.65f, 0.65f}},
        {"toning.highlights", r.toning.highlights, {0, -100, 100, -0.8f, 0.8f}},
    });
}

// basic_size is 1080 here and in Bloom but 720 in the ca_reduction part of Input, so the sizes
// cannot be shared through one constant.
TEST(Defaults, Halation)
{
    const Halation r;
    expect_scalars({
        {"present", r.present, true},
        {"enabled", r.enabled, false},
        {"basic_size", r.basic_size, 1080},
        {"mask_view.mode", r.mask_view.mode, false},
        {"mask_view.level", r.mask_view.level, 1},
    });
    // The two exposure ends have offset output ranges: low covers 0 to 0.95 and high covers 0.05
    // to 1. power starts its output range below zero, at -0.5, so its minimum input does not stand
    // for a zero output.
    expect_ranges({
        {"exposure.threshold", r.exposure.threshold, {80, 0, 100, 0, 1}},
        {"exposure.low", r.exposure.low, {0, 0, 100, 0, 0.95f}},
        {"exposure.high", r.exposure.high, {80, 0, 100, 0.05f, 1}},
        {"local_diffusion", r.local_diffusion, {15, 0, 100, 0, 16}},
        {"hue", r.hue, {50, 0, 100, 0, 1}},
        {"power", r.power, {40, 0, 100, -0.5f, 2}},
        {"smoothness", r.smoothness, {0, 0, 100, 0, 1}},
        {"blue_compensation", r.blue_compensation, {0, 0, 100, 0, 1}},
        {"global_diffusion", r.global_diffusion, {15, 0, 100, 0, 1.5f}},
        {"opacity", r.opacity, {80, 0, 100, 0, 1}},
    });
}

// Bloom has a member that is itself called bloom, hence labels such as bloom.thresholds.min. Two
// separate members are named edge_radius: the one in edges_mask starts at 5 and the one in
// bloom.inverse_mask at 32.
TEST(Defaults, Bloom)
{
    const Bloom r;
    // The thresholds keep their value and limits as plain scalars, 80 within 0 to 100, so they are
    // listed here and not among the ranges.
    expect_scalars({
        {"present", r.present, true},
        {"enabled", r.enabled, false},
        {"basic_size", r.basic_size, 1080},
        {"mask_view.mode", r.mask_view.mode, false},
        {"mask_view.level", r.mask_view.level, 1},
        {"edges_mask.edge_radius", r.edges_mask.edge_radius, 5},
        {"edges_mask.edge_width", r.edges_mask.edge_width, 4},
        {"edges_mask.edge_strength", r.edges_mask.edge_strength, 2},
        {"bloom.thresholds.upper_value", r.bloom.thresholds.upper_value, 80},
        {"bloom.thresholds.min", r.bloom.thresholds.min, 0},
        {"bloom.thresholds.max", r.bloom.thresholds.max, 100},
        {"bloom.inverse_mask.edge_radius", r.bloom.inverse_mask.edge_radius, 32},
    });
    // brightness_amplify has an output range that ends at 1.1, slightly above the 1 of the other
    // rows, so its result must not be assumed to stay within 0 to 1.
    expect_ranges({
        {"lights_mask_level", r.lights_mask_level, {100, 0, 100, 0, 1}},
        {"edges_mask.details_radius", r.edges_mask.details_radius, {50, 0, 100, 0, 1}},
        {"bloom.diffusion_amount", r.bloom.diffusion_amount, {70, 0, 100, 0, 1}},
        {"bloom.brightness_amplify", r.bloom.brightness_amplify, {50, 0, 100, 0, 1.1f}},
        {"falloff", r.falloff, {30, 0, 100, 0, 1}},
        {"saturation", r.saturation, {100, 0, 100, 0, 1}},
        {"impact", r.impact, {60, 0, 100, 0, 1}},
    });
}

// position.coord is an array; the labels x and y stand for its elements 0 and 1, so swapping the
// indices would go unnoticed while both defaults are 0.
TEST(Defaults, Vignette)
{
    const Vignette r;
    expect_scalars({
        {"present", r.present, true},
        {"enabled", r.enabled, false},
        {"mask_view.mode", r.mask_view.mode, false},
        {"mask_view.level", r.mask_view.level, 1},
        {"position.coord.x", r.position.coord[0], 0},
        {"position.coord.y", r.position.coord[1], 0},
        {"position.in_progress", r.position.in_progress, false},
    });
    // exposure and ratio accept negative input but have an output range of 0 to 1. Other signed
    // values, such as developer.contrast with -1 to 1, keep the sign in their output range. The
    // exposure default of -0.25 also lies off the centre of -2 to 2.
    expect_ranges({
        {"gradient[0]", r.gradient[0], {50, 0, 100, 0, 1}},
        {"gradient[1]", r.gradient[1], {100, 0, 100, 0, 1}},
        {"exposure", r.exposure, {-0.25f, -2, 2, 0, 1}},
        {"ratio", r.ratio, {0, -100, 100, 0, 1}},
        {"opacity", r.opacity, {100, 0, 100, 0, 1}},
    });
}

// Grain is enabled from the start, unlike Halation, Bloom and Vignette.
TEST(Defaults, Grain)
{
    const Grain r;
    expect_scalars({
        {"present", r.present, true},
        {"enabled", r.enabled, true},
        {"canvas_size.width", r.canvas_size.width, 5200},
        {"canvas_size.height", r.canvas_size.height, 3100},
        {"cluster_size", r.cluster_size, 1.6f},
        {"rotation", r.rotation, 1},
        {"is_colored", r.is_colored, true},
        {"is_clustered", r.is_clustered, true},
        {"resolution_type", r.resolution_type, 0},
        {"type", r.type, 0},
    });
    // resolution_factor has its limits reversed: min is 100 and max is 0. Code that clamps with
    // std::clamp needs low not above high, so it cannot pass these two straight through. scale
    // starts at 1, which is its minimum, not at 0.
    expect_ranges({
        {"scale", r.scale, {1, 1, 48, 1, 2.5f}},
        {"resolution_factor", r.resolution_factor, {75, 100, 0, 0.1f, 16}},
    });
    // These five hold only a value and its limits, so they go through expect_bounded and cannot be
    // rows of the table above.
    expect_bounded("amount", r.amount, {20, 0, 100});
    expect_bounded("shadows", r.shadows, {50, 0, 100});
    expect_bounded("midtones", r.midtones, {75, 0, 100});
    expect_bounded("highlights", r.highlights, {50, 0, 100});
    expect_bounded("color", r.color, {50, 0, 100});
}

// Both records start with present false as well as enabled false. Most other records here start
// with present true, so a fresh one of these differs from them in both flags.
TEST(Defaults, FilmBreathAndGateWeave)
{
    const FilmBreath breath;
    const GateWeave weave;
    // weave.scale starts at 1 while the shifts and the angle start at 0; a zero-filled record
    // would give a scale of 0 instead.
    expect_scalars({
        {"breath.present", breath.present, false},
        {"breath.enabled", breath.enabled, false},
        {"breath.period", breath.period, 3},
        {"breath.length", breath.length, 24},
        {"weave.present", weave.present, false},
        {"weave.enabled", weave.enabled, false},
        {"weave.auto_zoom", weave.auto_zoom, true},
        {"weave.period", weave.period, 3},
        {"weave.length", weave.length, 24},
        {"weave.scale", weave.scale, 1},
        {"weave.translate_x", weave.translate_x, 0},
        {"weave.translate_y", weave.translate_y, 0},
        {"weave.angle", weave.angle, 0},
    });
    // Several labels leave out the impact member that is actually compared, as in breath.exposure.
    // The weave output ranges are very small, up to 0.0025 for the shifts and 0.01 for the
    // rotation, so rounding these literals would change the defaults noticeably.
    expect_ranges({
        {"breath.exposure", breath.exposure.impact, {10, 0, 100, 0, 0.2f}},
        {"breath.contrast", breath.contrast.impact, {10, 0, 100, 0, 4}},
        {"breath.color", breath.color.impact, {10, 0, 100, 0, 5}},
        {"breath.impact", breath.impact, {100, 0, 100, 0, 1}},
        {"weave.translate_curve_x", weave.translate_curve_x.impact, {10, 0, 100, 0, 0.0025f}},
        {"weave.translate_curve_y", weave.translate_curve_y.impact, {10, 0, 100, 0, 0.0025f}},
        {"weave.rotate", weave.rotate.impact, {5, 0, 100, 0, 0.01f}},
        {"weave.impact", weave.impact, {100, 0, 100, 0, 1}},
    });
}

TEST(Defaults, FilmDamage)
{
    const FilmDamage r;
    expect_scalars({
        {"present", r.present, true},
        {"enabled", r.enabled, false},
        {"period", r.period, 1},
        {"length", r.length, 120},
        {"period_jitter", r.period_jitter, true},
        {"amount_jitter", r.amount_jitter, true},
        {"freeze", r.freeze, false},
    });
    // total_amount starts at 0, the centre of -50 to 50, and its output range of 0.5 to 1.5 is
    // centred on 1, not on 0.
    expect_ranges({
        {"opacity", r.opacity, {100, 0, 100, 0, 1}},
        {"chromaticity", r.chromaticity, {100, 0, 100, 0, 1}},
        {"total_amount", r.total_amount, {0, -50, 50, 0.5f, 1.5f}},
    });
    // One entry per damage kind of the patch repository, in its order.
    const auto list = r.damage_types();
    // The loop below indexes three entries, so a wrong length must stop the test here. The list
    // was fetched once, so the length and the entries come from the same copy.
    ASSERT_EQ(list.size(), 3u);
    // Order matters as well as content: entry i must match row i. Reordering the repository's
    // kinds would fail this test even with the same three entries.
    const std::pair<const char*, const char*> kinds[] = {
        {"dust", "Dust"}, {"hairs", "Hairs"}, {"scratches", "Scratches"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].id, kinds[i].first);
        EXPECT_EQ(list[i].name, kinds[i].second);
        EXPECT_EQ(list[i].reference_width, 3840u) << "unpersisted members keep their defaults";
    }
}

TEST(Defaults, Overscan)
{
    const Overscan r;
    expect_scalars({
        {"present", r.present, true},
        {"enabled", r.enabled, false},
        {"exposure", r.exposure, 0},
        {"static_gate", r.static_gate, true},
        {"perforation_mode", r.perforation_mode, 0},
        {"film_orientation", r.film_orientation, 0},
        {"flip", r.flip, false},
    });
    // lens_zoom has a reversed output range, from 1 down to 0.5, and its default of 100 sits at
    // the 0.5 end. Code that takes out_min for the smaller bound would be wrong for it. scale
    // starts its output range at 1.
    expect_ranges({
        {"scale", r.scale, {0, 0, 100, 1, 2}},
        {"gate_defocus", r.gate_defocus, {0, 0, 100, 0, 25}},
        {"lens_zoom", r.lens_zoom, {100, 0, 100, 1, 0.5f}},
        {"offset_x", r.offset_x, {0, -100, 100, -0.5f, 0.5f}},
        {"offset_y", r.offset_y, {0, -100, 100, -0.5f, 0.5f}},
    });
    // Both defaults are stored as text ids, so renaming either gate item would also require
    // changing the default here and in the self-assignment test of Overscan.
    EXPECT_EQ(r.id, "film_gates_academy_super_35mm_137");
    EXPECT_EQ(r.gate_shape_id, "film_gate_neat_normal");
}

TEST(Defaults, OutputAndExport)
{
    const Output out;
    const Export exp;
    // enabled in Export is a group of switches, one per effect, not a single flag. camera_profile,
    // film_compression and developer start on and the other nine start off. The two clipping
    // levels are written with enough digits to give the exact float, since no tolerance is
    // applied.
    expect_scalars({
        {"output.present", out.present, true},
        {"output.space_active", out.space_active, true},
        {"false_colors.present", out.false_colors.present, true},
        {"false_colors.enabled", out.false_colors.enabled, false},
        {"false_colors.scale_enabled", out.false_colors.scale_enabled, true},
        {"clipping_colors.present", out.clipping_colors.present, true},
        {"clipping_colors.enabled", out.clipping_colors.enabled, false},
        {"clipping_colors.low_level", out.clipping_colors.low_level, 0.019607844f},
        {"clipping_colors.high_level", out.clipping_colors.high_level, 0.98039216f},
        {"options.resolution", exp.options.resolution, 1},
        {"enabled.grain", exp.enabled.grain, false},
        {"enabled.bloom", exp.enabled.bloom, false},
        {"enabled.halation", exp.enabled.halation, false},
        {"enabled.vignette", exp.enabled.vignette, false},
        {"enabled.film_damage", exp.enabled.film_damage, false},
        {"enabled.auto_expand", exp.enabled.auto_expand, false},
        {"enabled.film_breath", exp.enabled.film_breath, false},
        {"enabled.gate_weave", exp.enabled.gate_weave, false},
        {"enabled.overscan", exp.enabled.overscan, false},
        {"enabled.camera_profile", exp.enabled.camera_profile, true},
        {"enabled.film_compression", exp.enabled.film_compression, true},
        {"enabled.developer", exp.enabled.developer, true},
    });
    // The outer braces are the list, the next pair its single row and the innermost pair the
    // expected range.
    expect_ranges({{"output.opacity", out.opacity, {100, 0, 100, 0, 1}}});
}

// Neither record starts present or enabled, yet blur.gang starts true, so enabling the blur does
// not by itself clear that switch.
TEST(Defaults, BlurAndColorChecker)
{
    const Blur blur;
    const ColorChecker checker;
    expect_scalars({
        {"blur.present", blur.present, false},
        {"blur.enabled", blur.enabled, false},
        {"blur.legacy", blur.legacy, false},
        {"blur.gang", blur.gang, true},
        {"checker.present", checker.present, false},
        {"checker.enabled", checker.enabled, false},
        {"checker.chart", checker.chart, 0},
    });
    // The limit on the input side is 120 here, not 100, so these radii must not be treated as
    // percentages. All three start at the same value of 4.
    expect_ranges({
        {"blur.red_radius", blur.red_radius, {4, 0, 120, 0, 1}},
        {"blur.green_radius", blur.green_radius, {4, 0, 120, 0, 1}},
        {"blur.blue_radius", blur.blue_radius, {4, 0, 120, 0, 1}},
    });
}
