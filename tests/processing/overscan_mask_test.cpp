// The gate mask's publish-and-notify component.

#include "chain_fixture.h"

#include <vantelor/processing/overscan_mask.h>

namespace {

using vantelor::OverscanMask;

class OverscanMaskTest : public ChainTest {};

TEST_F(OverscanMaskTest, ListenersHandTheNewestMaskInRegistrationOrder)
{
    OverscanMask publisher;
    EXPECT_EQ(publisher.get_mask(), nullptr);

    std::vector<std::string> calls;
    std::shared_ptr<vantelor::TextureHolder> consumer_mask;
    // Listeners take no argument, so this one pulls the mask from the publisher and keeps its own
    // reference to it.
    publisher.add_listener([&] {
        calls.push_back("first");
        consumer_mask = publisher.get_mask();
    });
    publisher.add_listener([&] { calls.push_back("second"); });

    // Stores before calling the listeners: in the reverse order the first one would fetch the
    // previous mask.
    auto notify = [&](const std::shared_ptr<vantelor::TextureHolder>& mask) {
        publisher.set_mask(mask);
        for (const auto& listener : publisher.get_listeners())
            listener();
    };
    // Weak, so that the test itself does not keep the mask alive.
    std::weak_ptr<vantelor::TextureHolder> old_mask;
    {
        auto first = blank(1, 1);
        old_mask = first;
        publisher.set_mask(first);
        EXPECT_TRUE(calls.empty());  // storing notifies nobody
        notify(first);
    }
    // The local owner is gone; the publisher and consumer_mask still hold the mask.
    EXPECT_FALSE(old_mask.expired());
    const auto second = blank(2, 2);
    notify(second);
    EXPECT_EQ(consumer_mask, second);
    EXPECT_TRUE(old_mask.expired());  // nobody holds the previous mask any more
    // Two notify rounds of two listeners give four entries.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "first", "second"}));
}

}  // namespace
