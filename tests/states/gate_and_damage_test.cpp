// Film-damage and overscan records: list updates, equality, and their locking copies and assignments
// (self-assignment, and crossed assignments between threads that must not deadlock).

#include "damage_fixture.h"

#include <vantelor/states/film_damage.h>
#include <vantelor/states/overscan.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

using namespace vantelor::states;
using vantelor::test::damage_with;
using vantelor::test::patch;

namespace {

// Keeps list order and repeated ids, so comparing two results checks the order and number of
// entries but not their other values.
std::vector<std::string> ids(const FilmDamage& d)
{
    std::vector<std::string> out;
    for (const auto& p : d.damage_types())
        out.push_back(p.id);
    return out;
}

/// Runs `a` and `b` together many times; returns only when both finish every round.
void run_crossed(const std::function<void()>& a, const std::function<void()>& b, int rounds = 2000)
{
    // The thread captures a, b and rounds by reference, so both joins must happen before this
    // function returns. A deadlock therefore shows as a test that never ends, not as a failed
    // expectation.
    std::thread first([&] {
        for (int i = 0; i < rounds; ++i)
            a();
    });
    std::thread second([&] {
        for (int i = 0; i < rounds; ++i)
            b();
    });
    first.join();
    second.join();
}

}  // namespace

TEST(FilmDamage, SetPatchReplacesTheFirstEntryWithTheIdOrAppends)
{
    // "dust" is listed twice on purpose of the check: only with a repeated id can replacing the
    // first match be told from replacing every match.
    FilmDamage d = damage_with({patch("dust", 1), patch("hairs", 2), patch("dust", 3)});

    d.set_patch(patch("hairs", 20));
    EXPECT_EQ(ids(d), (std::vector<std::string>{"dust", "hairs", "dust"})) << "replaced in place";
    EXPECT_EQ(d.damage_types()[1].amount.value, 20);

    d.set_patch(patch("dust", 10));
    EXPECT_EQ(d.damage_types()[0].amount.value, 10);
    EXPECT_EQ(d.damage_types()[2].amount.value, 3) << "only the first entry with the id is replaced";

    // No entry has this id, so the list grows from three to four and the new entry goes last.
    d.set_patch(patch("scratches", 4));
    EXPECT_EQ(ids(d), (std::vector<std::string>{"dust", "hairs", "dust", "scratches"}));
}

TEST(FilmDamage, CopyAndAssignmentCopyEveryValueAndTheList)
{
    // Every member set below gets a value other than its default, for example period 4 instead of
    // 1, so a member that the copy forgot would show up as its default.
    FilmDamage source;
    source.enabled = true;
    source.period = 4;
    source.length = 9;
    source.period_jitter = false;
    source.amount_jitter = false;
    source.freeze = true;
    source.opacity.value = 10;
    source.chromaticity.value = 20;
    source.total_amount.value = 30;
    source.present = false;
    source.set_patch(patch("custom", 7));

    // The first element tests the copy constructor, the second the assignment. The assignment
    // target already holds an extra "other" entry, which must vanish: the list is replaced, not
    // merged.
    for (const FilmDamage& copy : {FilmDamage(source), [&] {
                                       FilmDamage t;
                                       t.set_patch(patch("other", 1));
                                       t = source;
                                       return t;
                                   }()}) {
        EXPECT_TRUE(copy.enabled);
        EXPECT_FALSE(copy.present);
        EXPECT_EQ(copy.period, 4);
        EXPECT_EQ(copy.length, 9);
        EXPECT_FALSE(copy.period_jitter);
        EXPECT_FALSE(copy.amount_jitter);
        EXPECT_TRUE(copy.freeze);
        EXPECT_EQ(copy.opacity.value, 10);
        EXPECT_EQ(copy.chromaticity.value, 20);
        EXPECT_EQ(copy.total_amount.value, 30);
        EXPECT_EQ(ids(copy), ids(source));
    }
}

TEST(FilmDamage, SelfAssignmentKeepsTheRecord)
{
    FilmDamage d;
    d.set_patch(patch("custom", 3));
    const auto before = ids(d);
    // Assigning through a reference avoids the compiler warning that a plain d = d can raise,
    // while the object is still the same one on both sides.
    FilmDamage& same = d;
    d = same;
    EXPECT_EQ(ids(d), before);
}

TEST(FilmDamage, CrossedAssignmentsFinish)
{
    FilmDamage a;
    FilmDamage b;
    a.set_patch(patch("a", 1));
    b.set_patch(patch("b", 2));
    // The threads use the two records in opposite roles. If each assignment locked its target and
    // then its source, each thread could hold one lock and wait forever for the other. Once one
    // whole assignment is done the lists match, and later ones keep them so.
    run_crossed([&] { a = b; }, [&] { b = a; });
    EXPECT_EQ(ids(a), ids(b));
}

TEST(FilmDamage, ListCopiesAreSafeWhileTheRecordChanges)
{
    FilmDamage d;
    // The first round sees the three default entries and appends "grows" with amount 3. Later
    // rounds find four entries and replace it in place with amount 4, so the list stops growing
    // while the other thread keeps reading it.
    run_crossed([&] { d.set_patch(patch("grows", static_cast<float>(d.damage_types().size()))); },
                [&] { (void)d.damage_types().size(); });
    EXPECT_FALSE(d.damage_types().empty());
}

TEST(Overscan, CopyAndAssignmentCopyEveryValue)
{
    // As in the FilmDamage copy test, each member gets a value that differs from its default.
    Overscan source;
    source.present = false;
    source.enabled = true;
    source.id = "film_gates_other";
    source.gate_shape_id = "film_gate_neat_sharp";
    source.scale.value = 1;
    source.gate_defocus.value = 2;
    source.lens_zoom.value = 3;
    source.offset_x.value = 4;
    source.offset_y.value = 5;
    source.exposure = 6;
    source.static_gate = false;
    source.perforation_mode = 2;
    source.film_orientation = 1;
    source.flip = true;

    Overscan assigned;
    assigned = source;
    for (const Overscan& copy : {Overscan(source), assigned}) {
        EXPECT_TRUE(copy == source);
        // Equality ignores present and enabled, as the last test shows, so the comparison above
        // cannot prove that they were copied.
        EXPECT_FALSE(copy.present);
        EXPECT_TRUE(copy.enabled);
    }
}

TEST(Overscan, SelfAndCrossedAssignmentsFinish)
{
    Overscan a;
    Overscan b;
    // The records must differ at first, or the final equality would hold even if no assignment had
    // any effect.
    b.id = "b";
    Overscan& same = a;
    a = same;
    EXPECT_EQ(a.id, "film_gates_academy_super_35mm_137");
    run_crossed([&] { a = b; }, [&] { b = a; });
    EXPECT_TRUE(a == b);
}

TEST(Overscan, EqualityComparesWhatIsDrawn)
{
    struct Case {
        const char* what;
        std::function<void(Overscan&)> change;
        bool equal;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The pairs of close numbers bracket the tolerances: exposure may differ by 0.0005 but not by
    // 0.002, and scale by 0.000005 but not by 0.00002. With a NaN every ordered comparison is
    // false, so a test of the form "difference above tolerance" would wrongly report equality.
    const Case cases[] = {
        {"enabled only", [](Overscan& o) { o.enabled = true; }, true},
        {"present only", [](Overscan& o) { o.present = false; }, true},
        {"ranges only",
         [](Overscan& o) {
             o.scale.max = 50;
             o.lens_zoom.out_min = 0;
         },
         true},
        {"exposure 0.0005", [](Overscan& o) { o.exposure = 0.0005f; }, true},
        {"exposure 0.002", [](Overscan& o) { o.exposure = 0.002f; }, false},
        {"scale 0.000005", [](Overscan& o) { o.scale.value = 0.000005f; }, true},
        {"scale 0.00002", [](Overscan& o) { o.scale.value = 0.00002f; }, false},
        {"gate_defocus", [](Overscan& o) { o.gate_defocus.value = 1; }, false},
        {"lens_zoom", [](Overscan& o) { o.lens_zoom.value = 99; }, false},
        {"offset_x", [](Overscan& o) { o.offset_x.value = 1; }, false},
        {"offset_y", [](Overscan& o) { o.offset_y.value = 1; }, false},
        {"id", [](Overscan& o) { o.id = "x"; }, false},
        {"gate_shape_id", [](Overscan& o) { o.gate_shape_id = "x"; }, false},
        {"static_gate", [](Overscan& o) { o.static_gate = false; }, false},
        {"perforation_mode", [](Overscan& o) { o.perforation_mode = 1; }, false},
        {"film_orientation", [](Overscan& o) { o.film_orientation = 1; }, false},
        {"flip", [](Overscan& o) { o.flip = true; }, false},
        {"NaN exposure", [=](Overscan& o) { o.exposure = nan; }, false},
    };
    for (const auto& c : cases) {
        // Fresh records for each case keep one change from leaking into the next. Both operand
        // orders are checked because equality must be symmetric.
        const Overscan base;
        Overscan changed;
        c.change(changed);
        EXPECT_EQ(base == changed, c.equal) << c.what;
        EXPECT_EQ(changed == base, c.equal) << c.what;
    }
}
