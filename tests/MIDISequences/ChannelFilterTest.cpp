/*
 * Tests ChannelFilter, whose channel list decides which channel numbers pass: filters(c) is true
 * for a blocked channel, and a fresh filter passes 0 to 15 in ascending order. Each case drives
 * mute, unmute, solo, muteAll, unmuteAll, reset or setChannels on a filter from create(), then
 * checks both the list's order and that filters() agrees with the list for all 256 byte values. A
 * subclass with its own reset shows that create() runs the subclass reset exactly once, while
 * plain construction runs only the base's reset.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "MIDISequences/ChannelFilter.h"

using Channels = std::vector<std::uint8_t>;

namespace {
// The list a fresh or reset filter is expected to hold: 0 to 15, ascending.
Channels allChannels() {
    Channels c;
    for (std::uint8_t i = 0; i < 16; ++i) c.push_back(i);
    return c;
}

// The full list with one channel taken out, keeping the ascending order of the rest.
Channels allBut(std::uint8_t muted) {
    Channels c;
    for (std::uint8_t i = 0; i < 16; ++i)
        if (i != muted) c.push_back(i);
    return c;
}

// filters() must agree with the set for every channel number.
void expectFiltersMatch(const ChannelFilter& f, const std::string& name) {
    // Goes past 15 on purpose, so numbers 16 to 255, which can never be in the list, must always
    // be reported as filtered.
    for (int c = 0; c < 256; ++c) {
        bool in = false;
        for (std::uint8_t p : f.channels()) in = in || p == c;
        // filters() returning true means the channel is blocked, so it must be the negation of
        // list membership.
        EXPECT_EQ(f.filters(static_cast<std::uint8_t>(c)), !in) << name << " channel " << c;
    }
}

// A filter whose own reset lets only channel 7 pass.
class SevenOnly : public ChannelFilter {
public:
    // Counts its calls so the test can tell whether create() reached this override or only the
    // base's reset.
    void reset() override {
        ++resets;
        solo(7);
    }
    int resets = 0;
};
}  // namespace

// Both ends of the passing range and the first values past it are checked alongside the full
// sweep.
TEST(ChannelFilter, NewFilterPassesChannelsZeroToFifteenOnly) {
    const auto f = ChannelFilter::create();
    EXPECT_EQ(f->channels(), allChannels());
    expectFiltersMatch(*f, "new");
    EXPECT_FALSE(f->filters(0));
    EXPECT_FALSE(f->filters(15));
    EXPECT_TRUE(f->filters(16));
    EXPECT_TRUE(f->filters(255));
}

// Each case names its steps, the operations to apply, and the exact list they must leave, order
// included.
TEST(ChannelFilter, OperationsChangeTheSetAsExpected) {
    struct Case {
        const char* name;
        std::function<void(ChannelFilter&)> ops;
        Channels expected;
    };
    // Numbers above 15 are expected to change nothing, whether the list is full or already reduced
    // by a solo.
    const std::vector<Case> cases = {
        {"mute twice", [](ChannelFilter& f) { f.mute(3); f.mute(3); }, allBut(3)},
        {"mute then unmute appends at the end", [](ChannelFilter& f) { f.mute(3); f.mute(3); f.unmute(3); },
         [] { auto c = allBut(3); c.push_back(3); return c; }()},
        {"solo after mute", [](ChannelFilter& f) { f.mute(9); f.solo(9); }, {9}},
        {"solo twice keeps the last", [](ChannelFilter& f) { f.solo(4); f.solo(11); }, {11}},
        {"unmute while passing adds no duplicate", [](ChannelFilter& f) { f.unmute(5); }, allChannels()},
        {"unmute then mute filters", [](ChannelFilter& f) { f.unmute(5); f.mute(5); }, allBut(5)},
        {"muteAll", [](ChannelFilter& f) { f.muteAll(); }, {}},
        {"muteAll then unmute", [](ChannelFilter& f) { f.muteAll(); f.unmute(2); }, {2}},
        {"muteAll then unmute in order", [](ChannelFilter& f) { f.muteAll(); f.unmute(9); f.unmute(1); f.unmute(9); },
         {9, 1}},
        {"mute on an empty set", [](ChannelFilter& f) { f.muteAll(); f.mute(0); }, {}},
        {"solo undone by reset", [](ChannelFilter& f) { f.solo(4); f.reset(); }, allChannels()},
        {"solo undone by unmuteAll", [](ChannelFilter& f) { f.solo(4); f.unmuteAll(); }, allChannels()},
        {"reset restores ascending order", [](ChannelFilter& f) { f.mute(0); f.unmute(0); f.reset(); }, allChannels()},
        {"numbers above 15 on a full set",
         [](ChannelFilter& f) { f.solo(16); f.mute(16); f.mute(255); f.unmute(200); }, allChannels()},
        {"numbers above 15 on a reduced set",
         [](ChannelFilter& f) { f.solo(6); f.unmute(16); f.solo(255); f.mute(17); }, {6}},
    };
    // A fresh filter per case keeps one case's mutes from leaking into the next.
    for (const Case& c : cases) {
        auto f = ChannelFilter::create();
        c.ops(*f);
        EXPECT_EQ(f->channels(), c.expected) << c.name;
        expectFiltersMatch(*f, c.name);
    }
}

// The reset counter stays at 1 after unmuteAll, which shows that unmuteAll restores all channels
// without calling the overridden reset.
TEST(ChannelFilter, CreateRunsTheSubclassResetLastAndUnmuteAllBypassesIt) {
    const auto f = ChannelFilter::create<SevenOnly>();
    EXPECT_EQ(f->channels(), Channels{7});
    EXPECT_EQ(f->resets, 1);

    f->unmuteAll();
    EXPECT_EQ(f->channels(), allChannels());
    EXPECT_EQ(f->resets, 1);

    // Plain construction runs only the base's own reset.
    const SevenOnly plain;
    EXPECT_EQ(plain.channels(), allChannels());
    EXPECT_EQ(plain.resets, 0);
}

TEST(ChannelFilter, WrittenChannelsKeepEachOfZeroToFifteenOnce) {
    const auto f = ChannelFilter::create();
    // Duplicates and values above 15 are dropped, and the first occurrence fixes each channel's
    // place.
    f->setChannels({3, 3, 20, 5});
    EXPECT_EQ(f->channels(), (Channels{3, 5}));
    expectFiltersMatch(*f, "written");
    // A repeat kept in the set would let channel 3 through after one mute.
    f->mute(3);
    EXPECT_TRUE(f->filters(3));
    EXPECT_EQ(f->channels(), Channels{5});

    // Here 0 appears twice and 255 and 16 are out of range, leaving 15, 0, 7 in first-seen order.
    f->setChannels({15, 0, 255, 16, 0, 7});
    EXPECT_EQ(f->channels(), (Channels{15, 0, 7}));
    f->setChannels({});
    EXPECT_EQ(f->channels(), Channels{});
    expectFiltersMatch(*f, "written empty");
}
