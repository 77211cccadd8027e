// Profiles end to end: a State resolved against fixture storages renders its camera, film and print
// profiles through the chain on the CPU, and the effect-state writer writes the resolved references.

#include "chain_fixture.h"
#include "mask_state.h"
#include "profiles/storage_fixture.h"
#include "table_fixture.h"

#include <vantelor/processing/base.h>
#include <vantelor/processing/kernels/profile_kernels.h>
#include <vantelor/processing/profile_cache.h>
#include <vantelor/profiles/multilut_list.h>
#include <vantelor/states/state_file.h>

#include <nlohmann/json.hpp>

#include <sstream>

namespace {

using namespace vantelor;
using test::Rgb;
using test::table_png;

// Fixture for three profiles whose effects do not commute: halving and then inverting 0.8 gives
// 0.6, inverting and then halving it gives 0.1, so the pixel values alone show in which order the
// stages ran. SetUp puts the files where a lookup by id finds them; the tests start from chosen()
// and leave it to the called code to resolve the ids.
class ProfileChain : public ChainTest {
protected:
    void SetUp() override
    {
        ChainTest::SetUp();
        // Camera: halves; film stock: inverts; print paper: squares.
        storages.add_camera("cam",
                            test::profile_packet({table_png(4,
                                                            [](Rgb c) {
                                                                return Rgb{0.5f * c[0], 0.5f * c[1], 0.5f * c[2]};
                                                            })},
                                                 true)
                                .c_str());
        const auto inverted = table_png(4, [](Rgb c) { return Rgb{1 - c[0], 1 - c[1], 1 - c[2]}; });
        // Tables 0 and 1 are alike, so the iso mix between them cannot change a colour. The plain
        // third table only matters with compression on, which chosen() turns off for the film.
        storages.add_film("stock", test::profile_packet({inverted, inverted, table_png(4)}, false).c_str());
        const auto squared = table_png(4, [](Rgb c) { return Rgb{c[0] * c[0], c[1] * c[1], c[2] * c[2]}; });
        storages.write("/LUTs/print/paper.xmp", test::profile_packet({squared, squared, table_png(4)}, false));
        // The file alone is not enough for the paper: its id leads to the path through this
        // record, so the record and the file must name the same path.
        ProfileRecord paper;
        paper.id = "paper";
        paper.caption = "Paper";
        paper.local_path = "/LUTs/print/paper.xmp";
        multilut_list().add(paper);
    }

    void TearDown() override
    {
        // The list and both caches are reached through free functions and outlive the fixture. The
        // list is filled anew because SetUp added a record to it, and the caches are emptied
        // before ChainTest::TearDown because their profiles live on this test's queue.
        multilut_list().fill();
        camera_profile_cache().clear();
        film_profile_cache().clear();
        ChainTest::TearDown();
    }

    /// Camera input with the three profiles chosen by id only, as the tools leave them.
    static State chosen()
    {
        State s = test::state_without_tools();
        s.input.present = true;
        s.input.camera.present = true;
        s.input.space.type = ColorSpace::camera_type;
        s.input.space_active = false;
        s.output.space_active = false;
        s.input.camera.profile.set("cam", "");
        s.film.profile.set("stock", "");
        s.film.compression_enabled = false;
        s.print_options.enabled = true;
        s.print_options.print_media.profile.set("paper", "");
        return s;
    }

    test::UserStorages storages;
};

TEST_F(ProfileChain, ResolvedProfilesRenderInChainOrder)
{
    State s = chosen();
    // A true result would be an error. Before this call the references hold ids only; afterwards
    // is_exist tells that a file was found for each.
    ASSERT_FALSE(State::update_profiles(s, storages.user(), nullptr));
    ASSERT_TRUE(s.film.profile.is_exist);
    ASSERT_TRUE(s.print_options.print_media.profile.is_exist);
    ASSERT_TRUE(s.input.camera.profile.is_exist);
    EXPECT_TRUE(s.film.compensate_paper) << "a database paper compensates";
    // Compensation brightens a stock that prints white too dark, and this one prints white as
    // black. With it off, the expected values follow from the three tables alone.
    s.film.compensate_paper = false;

    // Camera, film stock, then print paper, as the base filter orders them: 0.8 -> 0.4 -> 0.6 -> 0.36.
    Filter chain(stream, nullptr, nullptr, no_wait, "");
    chain.add(std::make_shared<CameraProfileKernel>(stream, s, nullptr, nullptr, no_wait, ""), true, false);
    chain.add(std::make_shared<FilmProfileKernel>(stream, s, nullptr, nullptr, no_wait, ""), true, false);
    chain.add(std::make_shared<FilmPrintProfileKernel>(stream, s, nullptr, nullptr, no_wait, ""), true, false);
    // A table_png(4) table has 16 points per axis, and the film stage hands 0.6, 0.8 and 1.0 to
    // the squaring table: its points 9, 12 and 15. The squares are thus read at table points, with
    // no interpolation error from the curve.
    const std::vector<float> frame{0.8f, 0.4f, 0.0f, 1.0f};
    const auto destination = blank(1, 1);
    chain.process(texture_of(frame, 1, 1), destination, false);
    const auto out = floats_of(destination);
    EXPECT_NEAR(out[0], 0.36f, 3e-3f);
    EXPECT_NEAR(out[1], 0.64f, 3e-3f);  // 0.4 -> 0.2 -> 0.8 -> 0.64
    EXPECT_NEAR(out[2], 1.0f, 3e-3f);   // 0 -> 0 -> 1 -> 1
    EXPECT_EQ(out[3], 1.0f);

    // The base filter builds the camera stage and runs it only for the camera input.
    for (const bool camera_input : {true, false}) {
        State input_only = s;
        // The space type is all that differs between the two runs: 0.8 is halved to 0.4 for the
        // camera input and comes out as it went in for type 0.
        input_only.input.space.type = camera_input ? ColorSpace::camera_type : 0;
        input_only.input.enabled = false;  // white balance and source boost stay out
        processor::Base base(stream, input_only, nullptr, nullptr, no_wait, "");
        base.update(input_only);
        const auto result = blank(1, 1);
        // Reset after the constructor and update(), so that the count covers process() alone.
        cudacpu::reset_counters();
        base.process(texture_of(frame, 1, 1), result, false);
        EXPECT_EQ(cudacpu::launch_count("kernel_vantelor_camera_profile"), camera_input ? 1u : 0u);
        EXPECT_NEAR(floats_of(result)[0], camera_input ? 0.4f : 0.8f, 2e-3f);
    }
}

TEST_F(ProfileChain, EffectStateFileCarriesTheResolvedReferences)
{
    std::ostringstream out;
    // The State goes in unresolved, with ids only, so the paths and is_exist flags read back below
    // must come from the writer's own lookup in these storages.
    ASSERT_FALSE(states::write_state_file(chosen(), out, storages.user()));
    const auto document = nlohmann::json::parse(out.str())["state"];
    const auto& film = document["film"]["profile"];
    EXPECT_EQ(film["id"], "stock");
    EXPECT_EQ(film["is_exist"], true);
    EXPECT_EQ(film["local_path"], "/LUTs/film/stock.xmp");
    EXPECT_EQ(film["storage_dir_path"], storages.container());
    EXPECT_EQ(film["cache_dir_path"], storages.user()->film_lut_cache_folder());
    const auto& paper = document["print_options"]["print_media"]["profile"];
    EXPECT_EQ(paper["local_path"], "/LUTs/print/paper.xmp");
    EXPECT_EQ(paper["is_exist"], true);
    const auto& camera = document["input"]["camera"]["profile"];
    EXPECT_EQ(camera["local_path"], "/LUTs/camera/cam.xmp");
    EXPECT_EQ(camera["is_exist"], true);
}

}  // namespace
