// The kernel chain: which texture each stage reads and writes, the scratch textures and the final copy.

#include "chain_fixture.h"

namespace {

using vantelor::Filter;

// Builds a filter over a 6 x 4 source and an equally large destination, runs it, and judges the
// chain by two records. The stage log tells which texture each stage read and wrote, and the
// launch and allocation counters show copies and scratch textures, which the log does not list.
// Both records accumulate across runs, so a test that runs a filter again clears whichever one it
// is about to read.
class FilterTest : public ChainTest {
protected:
    void SetUp() override
    {
        ChainTest::SetUp();
        source = texture_of(ramp(6 * 4), 6, 4);
        destination = blank(6, 4);
        // Comes after the two textures are made, so that the counts hold only what the filter
        // itself does.
        cudacpu::reset_counters();
    }

    // Takes the members as they stand at the call: a test that replaces `source` or `destination`
    // must do so first.
    std::shared_ptr<Filter> filter_of(int stages, bool enabled = true)
    {
        auto filter = std::make_shared<Filter>(stream, source, destination, no_wait, "");
        filter->name = "Test";
        for (int i = 0; i < stages; ++i)
            filter->add(stage("s" + std::to_string(i)), enabled, false);
        return filter;
    }

    // A logged stage launches the pass kernel once itself, so what exceeds the log is the filter's
    // own copying: three stages and four launches give 1. The subtraction is unsigned, and
    // clearing the log without the counters would make earlier stage launches look like copies.
    std::uint64_t copies() const { return cudacpu::launch_count("kernel_vantelor_pass") - log->size(); }

    std::shared_ptr<vantelor::TextureHolder> source;
    std::shared_ptr<vantelor::TextureHolder> destination;
};

TEST_F(FilterTest, StagesAlternateThroughPingAndPong)
{
    // Which items run, and where each run writes: "ping", "pong" or "destination".
    struct Case {
        std::vector<bool> enabled;
        std::vector<std::string> targets;
        std::uint64_t copies;
    };
    // With {true, false, true}, s0 reads the source and writes ping, then s2 reads ping and writes
    // the destination; pong is not touched. With all items off, one copy stands in for the chain.
    const Case cases[] = {
        {{true, true, true}, {"ping", "pong", "destination"}, 0},
        // The last stage that runs writes the destination, wherever it stands in the list.
        {{true, false, true}, {"ping", "destination"}, 0},
        {{true, true, false}, {"ping", "destination"}, 0},
        {{true, true, false, false}, {"ping", "destination"}, 0},
        {{false, false, false}, {}, 1},
        {{true}, {"destination"}, 0},
        {{false, true}, {"destination"}, 0},
    };
    for (const Case& c : cases) {
        log->clear();
        cudacpu::reset_counters();
        const auto filter = filter_of(static_cast<int>(c.enabled.size()));
        for (std::size_t i = 0; i < c.enabled.size(); ++i)
            filter->set_enabled(static_cast<int>(i), c.enabled[i]);
        filter->process();
        // Must be fatal, because the loop below indexes `targets` by log position.
        ASSERT_EQ(log->size(), c.targets.size());
        // Follows the chain: the first run has to read the source, and every later one the texture
        // written just before it.
        auto previous = source;
        for (std::size_t i = 0; i < log->size(); ++i) {
            const StageRun& run = (*log)[i];
            EXPECT_EQ(run.source, previous) << i;
            // Scratch textures belong to the filter, so they are recognised by label. An unknown
            // label is passed through and appears in the failure message.
            const std::string where = run.destination == destination                         ? "destination"
                                      : run.destination_label == "Filter[Test] ping texture" ? "ping"
                                      : run.destination_label == "Filter[Test] pong texture" ? "pong"
                                                                                             : run.destination_label;
            EXPECT_EQ(where, c.targets[i]) << i;
            previous = run.destination;
        }
        EXPECT_EQ(copies(), c.copies);
        // The stages leave the values unchanged, so the ramp arrives whether stages or the single
        // copy delivered it.
        EXPECT_EQ(floats_of(destination), ramp(6 * 4));
    }
}

TEST_F(FilterTest, EmptyListCopiesAndMissingSourceRunsNothing)
{
    filter_of(0)->process();
    EXPECT_EQ(cudacpu::launch_count("kernel_vantelor_pass"), 1u);
    EXPECT_EQ(floats_of(destination), ramp(6 * 4));

    cudacpu::reset_counters();
    // With one texture at both ends and no items, there is nothing to move, so not even the copy
    // is launched.
    Filter same(stream, source, source, no_wait, "");
    same.process();
    auto without_source = filter_of(2);
    without_source->set_source(nullptr);
    without_source->process();
    // No reset lies between the two filters, so this zero covers both.
    EXPECT_EQ(cudacpu::counters().launches, 0u);
    EXPECT_EQ(cudacpu::call_count("cudaMallocArray"), 0u);
}

TEST_F(FilterTest, EmplaceRunsEveryStageInTheDestination)
{
    const auto filter = filter_of(3);
    // In place, s0 goes from source to destination, and s1 and s2 read and write the destination,
    // which is why no scratch is allocated.
    filter->process(source, destination, true);
    ASSERT_EQ(log->size(), 3u);
    EXPECT_EQ((*log)[0].source, source);
    for (const StageRun& run : *log)
        EXPECT_EQ(run.destination, destination);
    EXPECT_EQ((*log)[2].source, destination);
    EXPECT_EQ(copies(), 0u);
    EXPECT_EQ(cudacpu::call_count("cudaMallocArray"), 0u);

    // All disabled: one copy, and still no scratch texture.
    log->clear();
    cudacpu::reset_counters();
    for (int i = 0; i < 3; ++i)
        filter->set_enabled(i, false);
    filter->process(true);
    EXPECT_TRUE(log->empty());
    EXPECT_EQ(copies(), 1u);
    EXPECT_EQ(cudacpu::call_count("cudaMallocArray"), 0u);
}

TEST_F(FilterTest, DisabledNonEmplaceStillMakesOnlyThePing)
{
    const auto filter = filter_of(3, false);
    filter->process();
    // The first scratch texture is allocated even though no stage writes it; the second is made
    // only when a stage needs it.
    EXPECT_EQ(cudacpu::call_count("cudaMallocArray"), 1u);
    EXPECT_EQ(copies(), 1u);
}

TEST_F(FilterTest, ScratchFollowsASmallerSource)
{
    // Replaced before `filter_of`, which hands these members to the filter.
    source = texture_of(ramp(3 * 2), 3, 2, Format::rgba16float);
    destination = blank(6, 4);
    const auto filter = filter_of(2);
    filter->process();
    ASSERT_EQ(log->size(), 2u);
    // Even the last stage stays at the source's 3 x 2 size and format instead of writing the 6 x 4
    // destination, so a final copy has to fill it.
    for (const StageRun& run : *log) {
        EXPECT_EQ(run.destination->get_width(), 3u);
        EXPECT_EQ(run.destination->get_height(), 2u);
        EXPECT_EQ(run.destination->get_pixel_format(), Format::rgba16float);
        EXPECT_EQ(run.destination->get_desc().mem_flags, 8);
    }
    EXPECT_EQ(copies(), 1u);
    EXPECT_NEAR(floats_of(destination)[0], 0.0f, 1e-6f);
}

TEST_F(FilterTest, KeptScratchTexturesAreReused)
{
    const auto filter = filter_of(4);
    filter->keep_textures = true;
    // Three stages remain, using ping, pong and the destination: two allocations.
    filter->set_enabled(3, false);
    filter->process();
    EXPECT_EQ(cudacpu::call_count("cudaMallocArray"), 2u);
    filter->process();
    // The counter was not reset, so an unchanged total means that the second run allocated
    // nothing.
    EXPECT_EQ(cudacpu::call_count("cudaMallocArray"), 2u);
}

TEST_F(FilterTest, SwitchingFindsOnlyItsOwnKernels)
{
    const auto filter = filter_of(2);
    EXPECT_FALSE(filter->set_enabled(stage("stranger"), false));
    EXPECT_FALSE(filter->set_enabled(std::shared_ptr<vantelor::Kernel>{}, false));
    // Two items have indices 0 and 1, so this is one past the end.
    EXPECT_FALSE(filter->set_enabled(2, false));
    EXPECT_FALSE(filter->set_enabled(-1, false));
    // The refused calls must have left both stages enabled.
    filter->process();
    EXPECT_EQ(log->size(), 2u);

    auto known = stage("known");
    filter->add(known, true, false);
    EXPECT_TRUE(filter->set_enabled(known, false));
    log->clear();
    filter->process();
    EXPECT_EQ(log->size(), 2u);
}

TEST_F(FilterTest, SubFiltersRunInPlaceInsideTheirTarget)
{
    auto outer = std::make_shared<Filter>(stream, source, destination, no_wait, "");
    outer->name = "Outer";
    // Has no textures of its own; the outer filter supplies them when it runs.
    auto inner = std::make_shared<Filter>(stream, nullptr, nullptr, no_wait, "");
    inner->add(stage("a"), true, false);
    inner->add(stage("b"), true, false);
    outer->add(inner, true, true);
    outer->add(stage("c"), true, false);
    outer->process();
    ASSERT_EQ(log->size(), 3u);
    EXPECT_EQ((*log)[0].source, source);
    EXPECT_EQ((*log)[0].destination_label, "Filter[Outer] ping texture");
    // Stage a goes from source to ping and b works within ping, so the inner filter counts as one
    // step and c can still write the destination.
    EXPECT_EQ((*log)[1].destination, (*log)[0].destination);
    EXPECT_EQ((*log)[2].destination, destination);
}

TEST_F(FilterTest, SubFiltersThatRunNothingArePassedOver)
{
    // Nothing of the inner filter runs (every item off, or none at all): the outer stage writes the
    // destination itself and no copy follows; once an inner stage runs, the inner filter takes the last turn.
    for (const bool inner_items : {false, true}) {
        log->clear();
        cudacpu::reset_counters();
        auto outer = std::make_shared<Filter>(stream, source, destination, no_wait, "");
        auto inner = std::make_shared<Filter>(stream, nullptr, nullptr, no_wait, "");
        auto inner_stage = stage("b");
        if (inner_items)
            inner->add(inner_stage, false, false);
        outer->add(stage("a"), true, false);
        outer->add(inner, true, true);
        EXPECT_FALSE(inner->runs_stages());
        outer->process();
        ASSERT_EQ(log->size(), 1u) << inner_items;
        EXPECT_EQ((*log)[0].source, source);
        EXPECT_EQ((*log)[0].destination, destination);
        EXPECT_EQ(copies(), 0u);
        EXPECT_EQ(floats_of(destination), ramp(6 * 4));
        if (inner_items) {
            // The outer filter must notice the change on its next run: a no longer writes last,
            // and b does.
            inner->set_enabled(inner_stage, true);
            log->clear();
            outer->process();
            ASSERT_EQ(log->size(), 2u);
            EXPECT_EQ((*log)[1].destination, destination);
        }
    }
}

TEST_F(FilterTest, TheLastStageNeverWritesTheTextureItReads)
{
    // Source and destination one texture and one stage that runs: a stage may read its neighbours, so it
    // writes a scratch texture and a copy brings its result back.
    const auto filter = filter_of(2);
    filter->set_enabled(0, false);
    // The textures passed here take the place of those the filter was built with.
    filter->process(source, source, false);
    ASSERT_EQ(log->size(), 1u);
    EXPECT_EQ((*log)[0].source, source);
    EXPECT_EQ((*log)[0].destination_label, "Filter[Test] ping texture");
    EXPECT_EQ(copies(), 1u);
    EXPECT_EQ(floats_of(source), ramp(6 * 4));
}

TEST_F(FilterTest, FailuresStopTheChainAndNameMissingDestinations)
{
    const auto filter = filter_of(3);
    cudacpu::fail_call("cudaMallocArray", 2, cudaErrorMemoryAllocation);  // the pong texture
    EXPECT_ANY_THROW(filter->process());
    // Pong is requested only after s0 has written ping, so exactly one run is logged before the
    // allocation fails.
    EXPECT_EQ(log->size(), 1u);

    filter->set_destination(nullptr);
    EXPECT_EQ(thrown_text<std::logic_error>([&] { filter->process(); }),
              "Filter[Test] has no destination to process into");
}

TEST_F(FilterTest, UnnamedFiltersShowTheirTypeName)
{
    Filter filter(stream, source, destination, no_wait, "");
    // Compared with `typeid` rather than a literal, because the text of a type name depends on the
    // compiler.
    EXPECT_EQ(filter.get_name(), typeid(Filter).name());
}

}  // namespace
