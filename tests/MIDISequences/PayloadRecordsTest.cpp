/*
 * Checks the fixed-capacity payload records, the owners that expose them as platform MIDI records,
 * and the byte-walking `iterate` helper. The three records (meta, raw data, user data) share one
 * typed suite. That suite covers zero construction, copies that keep `ptr` aimed at the record's
 * own buffer, and how put and take handle payloads below, at and above the 1024-byte capacity.
 * Further tests copy exact-size heap images in with `copyPlatformEvent` and compare the owners'
 * views byte by byte against the platform layout. A meta view is also passed through a real
 * `MusicTrack` and read back.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "MIDISequences/MIDIPayloadRecords.h"
#include "MIDISequences/MyMIDIMetaEvent.h"
#include "MIDISequences/MyMIDIPacket.h"
#include "MIDISequences/MyMetaEvent.h"
#include "support/MusicSequenceHelpers.h"

using Bytes = std::vector<std::uint8_t>;

namespace {

// Copies `count` raw bytes of the object starting at offset `from`, padding included, so tests can
// compare layouts directly. `from + count` must stay within `sizeof(T)`, or the copy reads past
// the object.
template <class T>
Bytes bytesOf(const T& value, std::size_t from, std::size_t count) {
    Bytes out(count);
    std::memcpy(out.data(), reinterpret_cast<const std::uint8_t*>(&value) + from, count);
    return out;
}

// Byte `i` is `i * 7 + 1` cut to 8 bits; for example, `i = 37` gives 260, stored as 4. Because 7
// is odd, the first 256 bytes are all distinct, so a shifted or truncated copy shows up as a
// mismatch.
Bytes counting(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return out;
}

// The fixture is empty; it only lets each `TYPED_TEST` below run once per record type in
// `Records`.
template <class Record>
class PayloadRecord : public ::testing::Test {};

using Records = ::testing::Types<MIDIMetaEventEx, MIDIRawDataEx, MusicEventUserDataEx>;
TYPED_TEST_SUITE(PayloadRecord, Records);

// The length field has a different name in each record; these overloads let the typed tests read
// it without knowing which type they run on.
std::uint32_t lengthOf(const MIDIMetaEventEx& r) { return r.dataLength; }
std::uint32_t lengthOf(const MIDIRawDataEx& r) { return r.length; }
std::uint32_t lengthOf(const MusicEventUserDataEx& r) { return r.length; }

}  // namespace

TYPED_TEST(PayloadRecord, NewRecordIsZeroAndPointsAtItsOwnData) {
    auto record = std::make_unique<TypeParam>();
    // The first 1032 bytes, covering the head and the whole data buffer, must all be zero on a
    // fresh record.
    EXPECT_EQ(bytesOf(*record, 0, 1032), Bytes(1032, 0));
    EXPECT_EQ(record->ptr, &record->data);
}

TYPED_TEST(PayloadRecord, CopyAndAssignmentTakeEverythingButPtr) {
    TypeParam source;
    putPayload(source, counting(300));
    // The last buffer byte lies far beyond the stated length of 300, so the byte comparisons show
    // that a copy takes the whole buffer, not just the valid part.
    source.data.bytes[1023] = 0xEE;
    TypeParam copy(source);
    EXPECT_EQ(copy.ptr, &copy.data);
    EXPECT_EQ(bytesOf(copy, 0, 1032), bytesOf(source, 0, 1032));

    TypeParam target;
    target = source;
    EXPECT_EQ(target.ptr, &target.data);
    EXPECT_EQ(bytesOf(target, 0, 1032), bytesOf(source, 0, 1032));
    // Self-assignment must still leave `ptr` aimed at the record's own `data`.
    target = target;
    EXPECT_EQ(target.ptr, &target.data);
}

TYPED_TEST(PayloadRecord, PutKeepsTheCapacityAndTakeGivesTheValidBytes) {
    TypeParam record;
    putPayload(record, counting(1024));
    EXPECT_EQ(lengthOf(record), 1024u);
    EXPECT_EQ(takePayload(record), counting(1024));

    // An empty put sets the length to 0 but does not clear the buffer, as the next check shows.
    putPayload(record, Bytes{});
    EXPECT_EQ(lengthOf(record), 0u);
    EXPECT_TRUE(takePayload(record).empty());
    EXPECT_EQ(Bytes(record.data.bytes.begin(), record.data.bytes.end()), counting(1024));  // left as it was

    // 1500 bytes exceed the 1024-byte capacity, so the length is clamped to 1024 and only the
    // first 1024 bytes are kept.
    putPayload(record, counting(1500));
    EXPECT_EQ(lengthOf(record), 1024u);
    EXPECT_EQ(takePayload(record), counting(1024));
    // The whole stated payload lies before ptr.
    const std::size_t payloadStart = offsetof(TypeParam, data);
    // The stated payload, which is at most 1024 bytes, must end at or before the offset of `ptr`,
    // so a full payload never overlaps the pointer.
    EXPECT_LE(payloadStart + lengthOf(record), offsetof(TypeParam, ptr));
}

TEST(PayloadRecord, CopyInReadsNoFurtherThanThePlatformRecord) {
    // An 11-byte meta event on the heap: 8 head bytes and 3 payload bytes, nothing more.
    auto meta = std::make_unique<std::uint8_t[]>(11);
    // The head is the type byte, three zero bytes, and a little-endian length of 3 at bytes 4 to
    // 7.
    const std::uint8_t metaBytes[11] = {0x7F, 0, 0, 0, 3, 0, 0, 0, 0xA1, 0xA2, 0xA3};
    std::memcpy(meta.get(), metaBytes, 11);
    MIDIMetaEventEx metaRecord;
    copyPlatformEvent(metaRecord, reinterpret_cast<const MIDIMetaEvent*>(meta.get()));
    EXPECT_EQ(metaRecord.metaEventType, 0x7F);
    EXPECT_EQ(metaRecord.dataLength, 3u);
    EXPECT_EQ(takePayload(metaRecord), (Bytes{0xA1, 0xA2, 0xA3}));
    // Only the stated 3 bytes are copied, so the other 1021 buffer bytes keep their zero start
    // value.
    EXPECT_EQ(Bytes(metaRecord.data.bytes.begin() + 3, metaRecord.data.bytes.end()), Bytes(1021, 0));

    // An 11-byte raw-data event: 4 head bytes and 7 payload bytes.
    auto raw = std::make_unique<std::uint8_t[]>(11);
    // Raw data keeps its little-endian length (7) in bytes 0 to 3, followed directly by the
    // payload.
    const std::uint8_t rawBytes[11] = {7, 0, 0, 0, 0xF0, 1, 2, 3, 4, 5, 0xF7};
    std::memcpy(raw.get(), rawBytes, 11);
    MIDIRawDataEx rawRecord;
    copyPlatformEvent(rawRecord, reinterpret_cast<const MIDIRawData*>(raw.get()));
    EXPECT_EQ(takePayload(rawRecord), (Bytes{0xF0, 1, 2, 3, 4, 5, 0xF7}));

    // A user event longer than the capacity keeps its own length and holds 1024 bytes.
    Bytes user(4 + 2000);
    // The length field is copied through unchanged (2000), but the payload copy stops at the
    // 1024-byte capacity, and take returns only those 1024 bytes.
    const std::uint32_t userLength = 2000;
    std::memcpy(user.data(), &userLength, 4);
    const Bytes userPayload = counting(2000);
    std::memcpy(user.data() + 4, userPayload.data(), 2000);
    auto userRecord = std::make_unique<MusicEventUserDataEx>();
    copyPlatformEvent(*userRecord, reinterpret_cast<const MusicEventUserData*>(user.data()));
    EXPECT_EQ(userRecord->length, 2000u);
    EXPECT_EQ(takePayload(*userRecord), counting(1024));

    MIDIMetaEventEx untouched;
    // A null source is accepted and leaves the record as constructed.
    copyPlatformEvent(untouched, nullptr);
    EXPECT_EQ(untouched.dataLength, 0u);
}

TEST(PayloadRecord, UserDataOfLengthThreeReadsAsAPlatformUserEvent) {
    MusicEventUserDataEx record;
    record.length = 3;
    record.data.bytes[0] = 1;
    record.data.bytes[1] = 2;
    record.data.bytes[2] = 3;
    // The record's first 7 bytes match a platform user event: the length 3 in little-endian order,
    // then the payload.
    EXPECT_EQ(bytesOf(record, 0, 7), (Bytes{3, 0, 0, 0, 1, 2, 3}));
    // `data` is a value, so this copy has its own buffer and writing to it leaves the record
    // unchanged.
    auto copy = record.data;
    copy.bytes[0] = 9;
    EXPECT_EQ(record.data.bytes[0], 1);
}

TEST(PayloadOwner, MetaEventViewHoldsHeadAndPayloadInPlace) {
    struct Case {
        std::size_t given;
        std::uint32_t kept;
    };
    // Each case pairs a given payload size with the length expected to be kept; anything above
    // 1024 is clamped, so 1025 and 5000 both keep 1024.
    for (const auto& c : std::vector<Case>{{0, 0}, {3, 3}, {1024, 1024}, {1025, 1024}, {5000, 1024}}) {
        SCOPED_TRACE(c.given);
        const Bytes data = counting(c.given);
        auto owner = MyMIDIMetaEvent::make(data);
        const auto* view = reinterpret_cast<const std::uint8_t*>(owner->MIDIMetaEventPtr());
        // The payload sits 8 bytes into the view, directly after the meta head.
        EXPECT_EQ(owner->dataPtr(), view + 8);
        Bytes head(view, view + 8);
        Bytes expectedHead{0, 0, 0, 0, 0, 0, 0, 0};
        // The expected head has a zero type and the kept length in bytes 4 to 7.
        std::memcpy(expectedHead.data() + 4, &c.kept, 4);
        EXPECT_EQ(head, expectedHead);
        EXPECT_EQ(Bytes(view + 8, view + 8 + c.kept), Bytes(data.begin(), data.begin() + c.kept));
        // The view must be zero from the end of the kept payload up to byte 1032.
        EXPECT_EQ(Bytes(view + 8 + c.kept, view + 1032), Bytes(1024 - c.kept, 0));
    }

    auto owner = MyMIDIMetaEvent::make(Bytes{1, 2, 3});
    auto* const view = owner->MIDIMetaEventPtr();
    auto* const data = owner->dataPtr();
    // `ext()` and the view share storage, so setting the type through `ext()` shows up at byte 0
    // of the view.
    owner->ext().metaEventType = 0x51;
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(view)[0], 0x51);

    // `extCopy` returns a separate record, so writing to it must not reach the owner's payload,
    // and its `ptr` points at its own `data`.
    auto detached = owner->extCopy();
    detached.data.bytes[0] = 0x99;
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(detached.ptr, &detached.data);

    MIDIMetaEventEx replacement;
    putPayload(replacement, Bytes{7, 8});
    replacement.metaEventType = 0x2F;
    // `setExt` overwrites the record in place, so the view and data pointers taken earlier stay
    // valid and see the new type and payload.
    owner->setExt(replacement);
    EXPECT_EQ(owner->MIDIMetaEventPtr(), view);
    EXPECT_EQ(owner->dataPtr(), data);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(view)[0], 0x2F);
    EXPECT_EQ(data[0], 7);
    EXPECT_EQ(owner->ext().ptr, &owner->ext().data);

    // With no payload argument, the owner starts with a length of 0.
    auto empty = MyMIDIMetaEvent::make();
    EXPECT_EQ(empty->ext().dataLength, 0u);
}

TEST(PayloadOwner, RawAndUserDataPutLengthAtZeroAndPayloadAtFour) {
    const Bytes two{0xAB, 0xCD};
    auto raw = MyMIDIRawData::make(two);
    auto user = MyMusicEventUserData::make(two);
    const auto* rawView = reinterpret_cast<const std::uint8_t*>(raw->MIDIRawDataPtr());
    const auto* userView = reinterpret_cast<const std::uint8_t*>(user->MusicEventUserDataPtr());
    // Both owners use the same layout: a 4-byte little-endian length, then the payload at byte 4.
    for (const auto& [view, data] : {std::pair{rawView, raw->dataPtr()}, std::pair{userView, user->dataPtr()}}) {
        EXPECT_EQ(Bytes(view, view + 6), (Bytes{2, 0, 0, 0, 0xAB, 0xCD}));
        EXPECT_EQ(data, view + 4);
    }
    EXPECT_EQ(MyMIDIRawData::make()->ext().length, 0u);
    // 1025 bytes exceed the capacity, so the user-data owner clamps the length to 1024, just as
    // the meta owner does.
    EXPECT_EQ(MyMusicEventUserData::make(counting(1025))->ext().length, 1024u);
}

TEST(PayloadOwner, MetaViewIsAcceptedByTheMusicTrack) {
    kivo::test::OwnedSequence sequence;
    MusicTrack track = sequence.newTrack();
    auto owner = MyMIDIMetaEvent::make(Bytes{'a', 'b', 'c'});
    owner->ext().metaEventType = 0x01;
    // The view is passed straight to the platform's `MusicTrackNewMetaEvent`, which must accept
    // it.
    ASSERT_EQ(MusicTrackNewMetaEvent(track, 2.0, owner->MIDIMetaEventPtr()), noErr);
    const auto events = kivo::test::trackEvents(track);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, kMusicEventType_Meta);
    EXPECT_EQ(events[0].time, 2.0);
    // The track stores exactly 11 bytes: the type, three zero bytes, a length of 3, then the text.
    EXPECT_EQ(events[0].data, (Bytes{0x01, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'}));

    // Read back into a record of our own.
    MIDIMetaEventEx readBack;
    // The platform's copy is fed back through `copyPlatformEvent`, so the round trip must give
    // back the original type and payload.
    copyPlatformEvent(readBack, reinterpret_cast<const MIDIMetaEvent*>(events[0].data.data()));
    EXPECT_EQ(readBack.metaEventType, 0x01);
    EXPECT_EQ(takePayload(readBack), (Bytes{'a', 'b', 'c'}));
}

TEST(MIDIPacketOwner, KeepsUpToFourBytesBehindAPacketHead) {
    struct Case {
        Bytes given;
        std::uint16_t length;
        std::array<std::uint8_t, 4> data;
    };
    // Each case gives the input bytes, the expected length field and the four expected data bytes;
    // five inputs are cut to four, and shorter inputs are padded with zeros.
    for (const auto& c : std::vector<Case>{{{}, 0, {0, 0, 0, 0}},
                                           {{0x90, 0x3C, 0x64}, 3, {0x90, 0x3C, 0x64, 0}},
                                           {{1, 2, 3, 4}, 4, {1, 2, 3, 4}},
                                           {{1, 2, 3, 4, 5}, 4, {1, 2, 3, 4}}}) {
        SCOPED_TRACE(c.given.size());
        auto packet = MyMIDIPacket::make(c.given);
        const auto* view = packet->MIDIPacketPtr();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(view);
        // The packet's data starts at byte 10, directly after the 8-byte time stamp and the 2-byte
        // length.
        EXPECT_EQ(packet->dataPtr(), bytes + 10);
        // Both values start non-zero, so a read that copied nothing would fail the checks below;
        // `memcpy` reads the fields without relying on their alignment.
        MIDITimeStamp stamp = 1;
        std::uint16_t length = 99;
        std::memcpy(&stamp, bytes + offsetof(MIDIPacket, timeStamp), 8);
        std::memcpy(&length, bytes + offsetof(MIDIPacket, length), 2);
        EXPECT_EQ(stamp, 0u);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(Bytes(bytes + 10, bytes + 14), Bytes(c.data.begin(), c.data.end()));
    }

    auto packet = MyMIDIPacket::make(Bytes{0x90, 0x3C, 0x64});
    auto* const view = packet->MIDIPacketPtr();
    // Changing the copy must not change the packet's own data.
    auto copy = packet->extCopy();
    copy.data[0] = 0x80;
    EXPECT_EQ(packet->dataPtr()[0], 0x90);
    // `setExt` writes into the existing packet, so the view keeps its address; the first
    // constructor argument lands in `timeStamp`.
    packet->setExt(MIDIPacketEx(5, 2, {0xB0, 7, 0, 0}));
    EXPECT_EQ(packet->MIDIPacketPtr(), view);
    EXPECT_EQ(packet->dataPtr()[0], 0xB0);
    EXPECT_EQ(packet->ext().timeStamp, 5u);
}

TEST(MyMetaEvent, AllocatesExactlyTheRecordAndFreesIt) {
    struct Case {
        std::uint8_t type;
        Bytes payload;
        Bytes expected;
    };
    // Each expected image is the 8-byte head, then the payload, then zero bytes; the test reads
    // exactly that many bytes from the record.
    for (const auto& c : std::vector<Case>{
             {0x2F, {}, {0x2F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
             {0x01, {0x41, 0x42, 0x43}, {0x01, 0, 0, 0, 3, 0, 0, 0, 0x41, 0x42, 0x43, 0, 0, 0, 0}}}) {
        auto event = MyMetaEvent::make(c.type, c.payload);
        // Each pass must call the callback exactly once, with the same bytes and a pointer aligned
        // for `MIDIMetaEvent`.
        for (int round = 0; round < 2; ++round) {
            int calls = 0;
            event->withMIDIMetaEventPtr([&](const MIDIMetaEvent* record) {
                ++calls;
                // Reading one byte past the allocation would trip the address sanitizer.
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(record);
                EXPECT_EQ(Bytes(bytes, bytes + c.expected.size()), c.expected);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record) % alignof(MIDIMetaEvent), 0u);
            });
            EXPECT_EQ(calls, 1);
        }
    }
    test_MyMetaEvent();  // leaves nothing behind for the leak checker
}

TEST(Iterate, WalksByteSequencesInOrder) {
    Bytes seen;
    auto collect = [&](std::uint8_t b) { seen.push_back(b); };
    // `iterate` accepts `std::array`, plain arrays, spans and a record's `data`, and visits each
    // byte in order.
    iterate(std::array<std::uint8_t, 4>{5, 6, 7, 8}, collect);
    EXPECT_EQ(seen, (Bytes{5, 6, 7, 8}));

    seen.clear();
    const std::uint8_t plain[3] = {1, 2, 3};
    iterate(plain, collect);
    iterate(std::span<const std::uint8_t>(plain), collect);
    EXPECT_EQ(seen, (Bytes{1, 2, 3, 1, 2, 3}));

    seen.clear();
    auto record = std::make_unique<MusicEventUserDataEx>();
    iterate(record->data, collect);
    // A fresh user-data record gives 1024 zero bytes, which is its whole buffer, not just its
    // stated length of 0.
    EXPECT_EQ(seen, Bytes(1024, 0));

    // The walk runs over a copy: changing the value meanwhile is not seen.
    seen.clear();
    Bytes value{1, 2, 3};
    iterate(value, [&](std::uint8_t b) {
        seen.push_back(b);
        value[2] = 9;
    });
    EXPECT_EQ(seen, (Bytes{1, 2, 3}));

    seen.clear();
    // A single byte is not treated as a sequence, and an empty vector visits nothing, so neither
    // call adds any byte.
    iterate(std::uint8_t{42}, collect);
    iterate(Bytes{}, collect);
    EXPECT_TRUE(seen.empty());
}
