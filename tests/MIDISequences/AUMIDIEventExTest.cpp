/*
 * Tests a MIDI event record that pairs an AUMIDIEvent header with its own byte buffer, and a stack
 * that hands out preallocated records. ramp builds n counting bytes and header builds an
 * AUMIDIEvent on cable 2 whose inline data holds the first three bytes. The tests cover the
 * constructors, refilling with InitializeWith with and without an external byte source, how the
 * header's length and the record's data count can differ, the hex and text forms, and the stack's
 * round robin. Warnings go through the main queue and are checked by draining it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "MIDISequences/AUMIDIEventEx.h"
#include "MIDISequences/AUMIDIEventStack.h"
#include "support/TestHelpers.h"

using Bytes = std::vector<std::uint8_t>;
using kivo::test::drainMainQueue;

namespace {
// The cast wraps modulo 256, so ramp(256, 0) gives every byte value once, from 0 through 255.
Bytes ramp(std::size_t n, std::uint8_t start = 1) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(start + i);
    return b;
}

// Exactly three bytes are copied from `first3`, so callers must pass at least three. `length` is
// set on its own, which lets tests build headers that claim more bytes than their inline data
// holds.
AUMIDIEvent header(std::uint16_t length, Bytes first3, std::int64_t time = 0, AURenderEventType type = AURenderEventMIDI) {
    AUMIDIEvent ev{};
    ev.eventSampleTime = time;
    ev.eventType = type;
    ev.length = length;
    ev.cable = 2;
    std::memcpy(ev.data, first3.data(), 3);
    return ev;
}
}  // namespace

TEST(AUMIDIEventEx, InitialisersFillHeaderDataAndUserFields) {
    // Draining first keeps earlier output out of the checks that this code logs nothing.
    drainMainQueue();
    const AUMIDIEventEx plain(0);
    EXPECT_EQ(plain.event().eventType, AURenderEventMIDI);
    EXPECT_EQ(plain.length(), 3u);
    EXPECT_EQ(plain.event().length, 3);
    EXPECT_EQ(plain.array(), (Bytes{0, 0, 0}));
    EXPECT_EQ(plain.event().next, nullptr);
    EXPECT_EQ(plain.meta, 127);
    EXPECT_EQ(plain.id, 0);
    EXPECT_EQ(plain.beats, 0.0);
    EXPECT_EQ(plain.duration, 0.0);
    // The record's bytes start in the inline data field of its own event, so data() and the header
    // share storage.
    EXPECT_EQ(plain.data(), &plain.pEvent()->data[0]);
    EXPECT_EQ(drainMainQueue(), "");

    const AUMIDIEventEx five(AURenderEventMIDI, Bytes{1, 2, 3, 4, 5}, 3, 77);
    EXPECT_EQ(five.length(), 5u);
    EXPECT_EQ(five.event().length, 5);
    EXPECT_EQ(five.event().eventSampleTime, 77);
    EXPECT_EQ(five.array(), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(drainMainQueue(), "");

    // When the length argument disagrees with the bytes given, the data length wins and a warning
    // is queued on the main queue.
    const AUMIDIEventEx two(AURenderEventMIDI, Bytes{0x90, 0x3C}, 3, 0);
    EXPECT_EQ(two.length(), 2u);
    EXPECT_EQ(two.event().length, 2);
    EXPECT_EQ(drainMainQueue(), "WARNING: The length parameter 3 is not equal to the data length 2.\n");

    const AUMIDIEventEx empty(AURenderEventMIDI, Bytes{}, 0, 0);
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_TRUE(empty.array().empty());
    EXPECT_EQ(empty.toHex(), "");

    // The constructor that takes only bytes gives a system-exclusive type at sample time 0.
    const AUMIDIEventEx sysex(Bytes{0xF0, 0x7E, 0xF7});
    EXPECT_EQ(sysex.event().eventType, AURenderEventMIDISysEx);
    EXPECT_EQ(sysex.event().eventSampleTime, 0);
    EXPECT_EQ(sysex.length(), 3u);

    const Bytes raw = ramp(6);
    const AUMIDIEventEx fromRaw(AURenderEventMIDISysEx, raw.data(), 6, 12);
    EXPECT_EQ(fromRaw.array(), raw);
    EXPECT_EQ(fromRaw.event().eventSampleTime, 12);

    // From a bare record: its own three bytes are all there, whatever the length.
    AUMIDIEvent ev = header(3, {0x90, 0x40, 0x7F}, 5);
    ev.reserved = 1;
    const AUMIDIEventEx one(ev, 1);
    EXPECT_EQ(one.length(), 1u);
    EXPECT_EQ(one.array(), (Bytes{0x90}));
    EXPECT_EQ(one.event().length, 1);
    EXPECT_EQ(one.event().reserved, 1);
    EXPECT_EQ(one.event().cable, 2);
    EXPECT_EQ(0, std::memcmp(one.pEvent()->data, ev.data, 3));
    // From a bare record, only its three inline bytes can be copied; a longer length is padded
    // with zeros, while reserved and cable carry over.
    const AUMIDIEventEx longer(ev, 6);  // the record holds three bytes; the rest stay zero
    EXPECT_EQ(longer.array(), (Bytes{0x90, 0x40, 0x7F, 0, 0, 0}));

    // Copy of a record with ten bytes, next included.
    AUMIDIEventEx ten(AURenderEventMIDISysEx, ramp(10), 10, 99);
    AURenderEvent other{};
    AUMIDIEvent withNext = ten.event();
    withNext.next = &other;
    withNext.cable = 4;
    ten.setEvent(withNext);
    const AUMIDIEventEx copy(ten);
    EXPECT_EQ(copy.array(), ramp(10));
    EXPECT_EQ(copy.event().next, &other);
    EXPECT_EQ(copy.event().cable, 4);
    EXPECT_EQ(copy.event().eventSampleTime, 99);
    EXPECT_EQ(copy.event().eventType, AURenderEventMIDISysEx);
    // The copy keeps every header field, including the next pointer, but has its own buffer.
    EXPECT_NE(copy.data(), ten.data());
}

TEST(AUMIDIEventEx, RefillTakesEachEventWholeAndRefusesTooLongOnes) {
    AUMIDIEventEx record(AURenderEventMIDI, Bytes(AUMIDIEventEx::MAXBYTES, 0), AUMIDIEventEx::MAXBYTES, 0);

    // A 100-byte system-exclusive event from a host list that holds its bytes.
    Bytes sysex = ramp(100, 0x10);
    // Given a byte source, InitializeWith copies the header and then as many bytes as the header's
    // length says.
    record.InitializeWith(header(100, sysex, 1, AURenderEventMIDISysEx), sysex);
    EXPECT_EQ(record.length(), 100u);
    EXPECT_EQ(record.array(), sysex);

    const Bytes longer = ramp(200, 0x20);
    record.InitializeWith(header(200, longer, 2), longer);
    EXPECT_EQ(record.length(), 200u);
    EXPECT_EQ(record.array(), longer);

    record.InitializeWith(header(3, {0x90, 0x3C, 0x7F}, 3));
    EXPECT_EQ(record.length(), 3u);
    EXPECT_EQ(record.array(), (Bytes{0x90, 0x3C, 0x7F}));
    EXPECT_EQ(record.event().eventSampleTime, 3);
    EXPECT_EQ(record.event().cable, 2);

    // 256 bytes are accepted, 257 are not: the previous event stays.
    const Bytes full = ramp(256, 0);
    record.InitializeWith(header(256, full), full);
    EXPECT_EQ(record.array(), full);
    // 257 bytes are refused as a whole: the header is not taken either, so the sample time stays
    // at 0 from the 256-byte fill.
    record.InitializeWith(header(257, {0xF0, 0, 0}, 9), ramp(257));
    EXPECT_EQ(record.length(), 256u);
    EXPECT_EQ(record.event().length, 256);
    EXPECT_EQ(record.event().eventSampleTime, 0);
    EXPECT_EQ(record.array(), full);

    // A long event whose source holds only the record: never reads past it, never shows stale bytes.
    record.InitializeWith(header(8, {0xF0, 0x01, 0x02}));
    // With only the record as source, three bytes are copied and the rest are zeroed, not left
    // over from the earlier 256-byte fill.
    EXPECT_EQ(record.array(), (Bytes{0xF0, 0x01, 0x02, 0, 0, 0, 0, 0}));
    // Fewer bytes given than the header says: the rest reads as zero.
    record.InitializeWith(header(6, {0xF0, 0x05, 0x06}), Bytes{0xF0, 0x05, 0x06, 0x07});
    EXPECT_EQ(record.array(), (Bytes{0xF0, 0x05, 0x06, 0x07, 0, 0}));

    // A small record takes the header of a longer event but not its bytes.
    AUMIDIEventEx small(AURenderEventMIDI, Bytes{1, 2, 3, 4}, 4, 0);
    // The four-byte record takes the header's length of 10 but keeps a data count of 4, so
    // event().length and length() differ.
    small.InitializeWith(header(10, {9, 9, 9}), ramp(10));
    EXPECT_EQ(small.length(), 4u);
    EXPECT_EQ(small.event().length, 10);
}

TEST(AUMIDIEventEx, WritingTheEventLeavesTheDataCount) {
    AUMIDIEventEx record(0);
    AUMIDIEvent ev = record.event();
    ev.length = 10;
    // setEvent replaces the header only; length() keeps the data count of 3.
    record.setEvent(ev);
    EXPECT_EQ(record.event().length, 10);
    EXPECT_EQ(record.length(), 3u);
    int calls = 0;
    // The callback runs once and receives the record's own event, not a copy.
    record.with([&](const AUMIDIEvent& e) {
        ++calls;
        EXPECT_EQ(&e, record.pEvent());
    });
    EXPECT_EQ(calls, 1);
}

TEST(AUMIDIEventEx, TextForms) {
    EXPECT_EQ(AUMIDIEventEx(AURenderEventMIDI, Bytes{0x90, 0x3C, 0x7F}, 3, 0).toHex(), "903C7F");
    // Each byte becomes two uppercase hex characters, and values below 0x10 are padded with a
    // space, as in " 5".
    EXPECT_EQ(AUMIDIEventEx(AURenderEventMIDI, Bytes{0x05}, 1, 0).toHex(), " 5");
    // Each byte maps to the character with that code point, so 0xE9 becomes U+00E9 in UTF-8.
    EXPECT_EQ(AUMIDIEventEx(AURenderEventMIDI, Bytes{'H', 'i', 0xE9}, 3, 0).toText(), "Hi\u00E9");
}

TEST(AUMIDIEventStack, HandsOutItsRecordsRoundRobinWithoutAllocating) {
    AUMIDIEventStack stack;
    std::vector<AUMIDIEventEx*> handed;
    std::set<AUMIDIEventEx*> distinct;
    // Reserving beforehand keeps push_back from allocating inside the counted block.
    handed.reserve(1025);
    {
        kivo::test::AllocationCounter allocations;
        for (int i = 0; i < 1025; ++i) handed.push_back(stack.next().get());
        EXPECT_EQ(allocations.count(), 0u);
    }
    distinct.insert(handed.begin(), handed.begin() + 512);
    EXPECT_EQ(distinct.size(), 512u);
    EXPECT_NE(handed[0], handed[1]);
    // The stack cycles through 512 records: calls 513 and 1025 (indices 512 and 1024) return the
    // first record again.
    EXPECT_EQ(handed[512], handed[0]);
    EXPECT_EQ(handed[1024], handed[0]);

    for (auto* record : distinct) {
        // A record that has not been refilled holds 256 zero bytes of MIDI type at sample time 0.
        EXPECT_EQ(record->length(), 256u);
        EXPECT_EQ(record->event().eventType, AURenderEventMIDI);
        EXPECT_EQ(record->event().eventSampleTime, 0);
        EXPECT_EQ(record->array(), Bytes(256, 0));
    }
}

TEST(AUMIDIEventStack, RefillsOnTheRenderPathAllocateNothingAndStayApart) {
    AUMIDIEventStack stack;
    const Bytes sysex = ramp(40, 0x30);
    const AUMIDIEvent note = header(3, {0x90, 0x3C, 0x64}, 10);
    const AUMIDIEvent longEvent = header(40, sysex, 11, AURenderEventMIDISysEx);
    std::shared_ptr<AUMIDIEventEx> first;
    {
        kivo::test::AllocationCounter allocations;
        const auto& a = stack.next();
        a->InitializeWith(note);
        // The 511 long refills cover every other record, so this shows refills neither allocate
        // nor overwrite the first record's note.
        for (int i = 0; i < 511; ++i) stack.next()->InitializeWith(longEvent, sysex);
        EXPECT_EQ(allocations.count(), 0u);
        first = a;
    }
    EXPECT_EQ(first->array(), (Bytes{0x90, 0x3C, 0x64}));
    EXPECT_EQ(first->event().eventSampleTime, 10);
    // After 512 calls the cycle returns to the first record, which is the one still holding the
    // note.
    EXPECT_EQ(stack.next(), first);  // the 513th call
}
