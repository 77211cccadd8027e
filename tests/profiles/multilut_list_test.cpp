// The print-transform list: the built-ins, where database profiles go, refills, and a refill racing
// readers from other instances.

#include <vantelor/platform/string_hash.h>
#include <vantelor/profiles/multilut_list.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vantelor;

namespace {

// Every field that is set follows from the id: "a" gives the caption "Paper a" and the path
// "/LUTs/print/a.xmp", which the tests below expect as the entry's name and path.
ProfileRecord print_record(const std::string& id)
{
    ProfileRecord record;
    record.id = id;
    record.caption = "Paper " + id;
    record.local_path = "/LUTs/print/" + id + ".xmp";
    return record;
}

// Reduces a list to its names in list order, so that one comparison checks content, order and
// length together.
std::vector<std::string> names(const MultilutList& list)
{
    std::vector<std::string> result;
    for (const auto& entry : list.entries())
        result.push_back(entry.name);
    return result;
}

}  // namespace

TEST(MultilutList, FreshListHoldsTheBuiltInsWithTheirSwitches)
{
    const MultilutList list;
    const auto entries = list.entries();
    // Fatal on a mismatch, because the loop below indexes entries 0 to 2 and a shorter list would
    // be read past its end.
    ASSERT_EQ(names(list), (std::vector<std::string>{"Linear", "Cineon Film Log", "Kodak Endura Glossy Paper"}));
    struct Switches {
        const char* id;
        bool compensate_paper, normalize, cineon_print_space;
    };
    const Switches expected[] = {{"linear", false, true, false},
                                 {"cineon:film-log", true, false, true},
                                 {"kodak:endura-glossy:paper", false, false, false}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(entries[i].id, expected[i].id);
        EXPECT_EQ(entries[i].hash, string_hash(expected[i].id));
        EXPECT_TRUE(entries[i].built_in);
        EXPECT_TRUE(entries[i].in_storage);
        EXPECT_FALSE(entries[i].iso_adjustable);
        EXPECT_TRUE(entries[i].path.empty());
        EXPECT_EQ(entries[i].compensate_paper, expected[i].compensate_paper);
        EXPECT_EQ(entries[i].normalize, expected[i].normalize);
        EXPECT_EQ(entries[i].cineon_print_space, expected[i].cineon_print_space);
    }
}

TEST(MultilutList, DatabaseProfilesGoBeforeThePaperInTheOrderAdded)
{
    MultilutList list;
    // The second round starts from a list that already holds "a" and "b". If fill() kept them,
    // both papers would appear twice in the names below.
    for (int refill = 0; refill < 2; ++refill) {
        list.fill();
        list.add(print_record("a"));
        list.add(print_record("b"));
    }
    EXPECT_EQ(names(list), (std::vector<std::string>{"Linear", "Cineon Film Log", "Paper a", "Paper b",
                                                     "Kodak Endura Glossy Paper"}))
        << "a refill starts from the built-ins: nothing is duplicated";
    // Index 2 is the first added profile: "Linear" and "Cineon Film Log" stay ahead of it.
    const auto added = list.entries()[2];
    EXPECT_EQ(added.id, "a");
    EXPECT_EQ(added.hash, string_hash("a"));
    EXPECT_EQ(added.path, "/LUTs/print/a.xmp");
    EXPECT_FALSE(added.built_in);
    EXPECT_TRUE(added.compensate_paper);
    EXPECT_FALSE(added.normalize);
    EXPECT_TRUE(added.iso_adjustable);
    EXPECT_FALSE(added.cineon_print_space);
    EXPECT_TRUE(added.in_storage);
}

TEST(MultilutList, ReadersCopyWhileAnotherInstanceRefills)
{
    MultilutList list;
    std::atomic<bool> done{false};
    std::thread refill([&] {
        // Within each round the list drops to the 3 built-ins and grows back to 8 entries, so
        // readers can meet every size between.
        for (int i = 0; i < 300; ++i) {
            list.fill();
            for (int p = 0; p < 5; ++p)
                list.add(print_record("p" + std::to_string(p)));
        }
        done = true;
    });
    // Every copy is a list some moment of the refill held: the built-ins in place, at most five profiles.
    while (!done) {
        // Taken once per pass, so the size, front and back checks all look at the same copy.
        // Separate calls could each see a different moment of the refill.
        const auto entries = list.entries();
        ASSERT_GE(entries.size(), 3u);
        // 3 built-ins plus the 5 profiles of one round; a larger copy would mix two rounds.
        ASSERT_LE(entries.size(), 8u);
        EXPECT_EQ(entries.front().id, "linear");
        EXPECT_EQ(entries.back().id, "kodak:endura-glossy:paper");
    }
    // The writer has to be finished before the exact count is checked, since during a round any
    // size from 3 to 8 is valid.
    refill.join();
    EXPECT_EQ(list.entries().size(), 8u);
}
