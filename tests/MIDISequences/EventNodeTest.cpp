/*
 * Checks the state each event class starts with and the byte arithmetic shared by every event. A
 * table of factories, one per class, builds a fresh object per row. Each object's status mask,
 * channel, status byte, empty uid, position and links, type and declared length, and debug
 * description are compared against that row. Later tests cover the wrapping status-byte sum,
 * blank-padded hex text, dumps that are only queued until the main queue is drained, argument
 * constructors and pitch-bend records that events can share.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "MIDISequences/ChannelEvents.h"
#include "MIDISequences/MetaEvents.h"
#include "MIDISequences/MetaValueEvents.h"
#include "MIDISequences/SystemExclusiveEvent.h"
#include "support/TestHelpers.h"

using kivo::test::drainMainQueue;

namespace {

// One row of expected defaults; name must be the exact class name, because it both labels failures
// and is built into the pattern the debug description has to match.
struct NewEvent {
    const char* name;
    std::function<std::shared_ptr<EventNode>()> make;
    std::uint8_t mask;
    std::uint8_t channel;
    std::uint8_t statusByte;
    // Meta events: type and declared length; the system-exclusive event: type only.
    std::optional<std::uint8_t> type;
    // Has a value exactly when the built object casts to UserEvent, which the loop asserts; the
    // UserEvent row itself carries a length of 0 but no type.
    std::optional<std::uint32_t> length;
};

// Returns a factory rather than an object, so each row's event is default-constructed only inside
// the loop and every row gets its own instance.
template <typename T>
std::function<std::shared_ptr<EventNode>()> make() {
    return [] { return std::make_shared<T>(); };
}

// MetaEvent is tried before SystemExclusiveEvent; any other class yields nullopt, which is what
// the rows with an empty type column expect.
std::optional<std::uint8_t> typeOf(const EventNode& e) {
    if (auto* meta = dynamic_cast<const MetaEvent*>(&e)) return meta->type();
    if (auto* sysex = dynamic_cast<const SystemExclusiveEvent*>(&e)) return sysex->type();
    return std::nullopt;
}

}  // namespace

TEST(EventNode, EveryClassStartsWithItsMaskChannelTypeAndLength) {
    const std::vector<NewEvent> cases = {
        {"UnknownEvent", make<UnknownEvent>(), 0, 0, 0, {}, {}},
        {"TempoEvent", make<TempoEvent>(), 0, 0xFF, 0xFF, {}, {}},
        {"MidiNoteEvent", make<MidiNoteEvent>(), 0x90, 0, 0x90, {}, {}},
        {"MidiPolyPressureEvent", make<MidiPolyPressureEvent>(), 0xA0, 0, 0xA0, {}, {}},
        {"MidiControllerEvent", make<MidiControllerEvent>(), 0xB0, 0, 0xB0, {}, {}},
        {"MidiProgramChangeEvent", make<MidiProgramChangeEvent>(), 0xC0, 0, 0xC0, {}, {}},
        {"MidiChannelPressureEvent", make<MidiChannelPressureEvent>(), 0xD0, 0, 0xD0, {}, {}},
        {"MidiPitchBendEvent", make<MidiPitchBendEvent>(), 0xE0, 0, 0xE0, {}, {}},
        {"SystemTimeCodeEvent", make<SystemTimeCodeEvent>(), 0xF1, 0, 0xF1, {}, {}},
        {"SystemSongPositionPointerEvent", make<SystemSongPositionPointerEvent>(), 0xF2, 0, 0xF2, {}, {}},
        {"SystemSongSelectEvent", make<SystemSongSelectEvent>(), 0xF3, 0, 0xF3, {}, {}},
        {"SystemTuneRequestEvent", make<SystemTuneRequestEvent>(), 0xF6, 0, 0xF6, {}, {}},
        {"SystemClockEvent", make<SystemClockEvent>(), 0xF8, 0, 0xF8, {}, {}},
        {"SystemStartEvent", make<SystemStartEvent>(), 0xFA, 0, 0xFA, {}, {}},
        {"SystemContinueEvent", make<SystemContinueEvent>(), 0xFB, 0, 0xFB, {}, {}},
        {"SystemStopEvent", make<SystemStopEvent>(), 0xFC, 0, 0xFC, {}, {}},
        {"SystemActiveSensingEvent", make<SystemActiveSensingEvent>(), 0xFE, 0, 0xFE, {}, {}},
        {"SystemResetEvent", make<SystemResetEvent>(), 0xFF, 0, 0xFF, {}, {}},
        {"AExtendedNoteOnEvent", make<AExtendedNoteOnEvent>(), 0, 0, 0, {}, {}},
        {"AParameterEvent", make<AParameterEvent>(), 0, 0, 0, {}, {}},
        {"AAUPresetEvent", make<AAUPresetEvent>(), 0, 0, 0, {}, {}},
        {"UserEvent", make<UserEvent>(), 0xFF, 0, 0xFF, {}, 0u},
        {"SystemExclusiveEvent", make<SystemExclusiveEvent>(), 0xF0, 0, 0xF0, 0xF0, 0u},
        {"MetaEvent", make<MetaEvent>(), 0, 0, 0, 0x7F, 0u},
        {"MetaSequenceNumberEvent", make<MetaSequenceNumberEvent>(), 0, 0, 0, 0x00, 2u},
        {"MetaTextEvent", make<MetaTextEvent>(), 0, 0, 0, 0x01, 0u},
        {"MetaCopyrightEvent", make<MetaCopyrightEvent>(), 0, 0, 0, 0x02, 0u},
        {"MetaTrackNameEvent", make<MetaTrackNameEvent>(), 0, 0, 0, 0x03, 0u},
        {"MetaInstrumentNameEvent", make<MetaInstrumentNameEvent>(), 0, 0, 0, 0x04, 0u},
        {"MetaLyricsEvent", make<MetaLyricsEvent>(), 0, 0, 0, 0x05, 0u},
        {"MetaMarkerEvent", make<MetaMarkerEvent>(), 0, 0, 0, 0x06, 0u},
        {"MetaCuePointEvent", make<MetaCuePointEvent>(), 0, 0, 0, 0x07, 0u},
        {"MetaProgramNameEvent", make<MetaProgramNameEvent>(), 0, 0, 0, 0x08, 0u},
        {"MetaDeviceNameEvent", make<MetaDeviceNameEvent>(), 0, 0, 0, 0x09, 0u},
        {"MetaChannelPrefixEvent", make<MetaChannelPrefixEvent>(), 0, 0, 0, 0x20, 1u},
        {"MetaMidiPortEvent", make<MetaMidiPortEvent>(), 0, 0, 0, 0x21, 1u},
        {"MetaEndOfTrackEvent", make<MetaEndOfTrackEvent>(), 0, 0, 0, 0x2F, 0u},
        {"MetaSequencerSpecificEvent", make<MetaSequencerSpecificEvent>(), 0, 0, 0, 0x7F, 0u},
        {"MetaUnknownEvent", make<MetaUnknownEvent>(), 0, 0, 0, 0xFF, 0u},
        {"MetaSetTempoEvent", make<MetaSetTempoEvent>(), 0, 0, 0, 0x51, 3u},
        {"MetaSMTPOffsetEvent", make<MetaSMTPOffsetEvent>(), 0, 0, 0, 0x54, 5u},
        {"MetaTimeSignatureEvent", make<MetaTimeSignatureEvent>(), 0, 0, 0, 0x58, 4u},
        {"MetaKeySignatureEvent", make<MetaKeySignatureEvent>(), 0, 0, 0, 0x59, 2u},
    };
    // Guards the table's size, so a dropped or duplicated row fails here instead of silently
    // checking fewer classes.
    ASSERT_EQ(cases.size(), 43u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto e = c.make();
        EXPECT_EQ(e->statusMask(), c.mask);
        EXPECT_EQ(e->channel(), c.channel);
        EXPECT_EQ(e->getStausByte(), c.statusByte);
        // Every freshly built event, whatever its class, starts with uid -1, position 0 and no
        // track or pattern.
        EXPECT_EQ(e->uid(), -1);
        EXPECT_EQ(e->position(), 0.0);
        EXPECT_EQ(e->track(), nullptr);
        EXPECT_EQ(e->pattern(), nullptr);
        EXPECT_EQ(typeOf(*e), c.type);
        const auto* user = dynamic_cast<const UserEvent*>(e.get());
        // An ASSERT rather than an EXPECT, so a row whose length column disagrees stops before
        // *c.length is dereferenced below.
        ASSERT_EQ(user != nullptr, c.length.has_value());
        if (user) {
            EXPECT_EQ(user->length(), *c.length);
            EXPECT_TRUE(user->data().empty());
        }
        // The description names the most derived class and the object.
        EXPECT_TRUE(std::regex_match(e->debugDescription(), std::regex(std::string("<") + c.name + ": 0x[0-9a-f]+>")))
            << e->debugDescription();
    }
}

TEST(EventNode, StatusByteIsMaskPlusChannelAndWraps) {
    struct Case {
        std::uint8_t mask, channel, status;
    };
    // The status byte is mask plus channel modulo 256: 0xF8 + 8 = 0x100 becomes 0x00, and 0x80 +
    // 0xFF = 0x17F becomes 0x7F.
    for (const auto& c : {Case{0x90, 9, 0x99}, Case{0xF8, 0, 0xF8}, Case{0, 0xFF, 0xFF}, Case{0xF8, 8, 0x00},
                          Case{0x80, 0xFF, 0x7F}}) {
        EventNode e;
        e.setStatusMask(c.mask);
        e.setChannel(c.channel);
        EXPECT_EQ(e.getStausByte(), c.status) << int(c.mask) << "+" << int(c.channel);
    }
    // A note event already starts with mask 0x90, so setting only the channel gives 0x90 + 9 =
    // 0x99.
    MidiNoteEvent note;
    note.setChannel(9);
    EXPECT_EQ(note.getStausByte(), 0x99);
}

// A single hex digit is padded with a blank, not a zero, and digits above 9 are uppercase: 0x05
// gives "0x 5", 0xFF gives "0xFF".
TEST(EventNode, ToHexPadsWithABlank) {
    EventNode e;
    EXPECT_EQ(e.toHex(0x05), "0x 5");
    EXPECT_EQ(e.toHex(0xFF), "0xFF");
    EXPECT_EQ(e.toHex(0x0A), "0x A");
    EXPECT_EQ(e.toHex(0x00), "0x 0");
    EXPECT_EQ(e.toHex(0x90), "0x90");
}

// dumpout prints nothing at once, since stdout stays empty; its lines are queued and come back, in
// this order, only when the main queue is drained.
TEST(EventNode, DumpOfANewEventShowsNilReferencesThroughTheMainQueue) {
    kivo::test::StdoutCapture capture;
    SystemClockEvent clock(1.0 / 3.0);
    clock.dumpout();
    EXPECT_EQ(capture.take(), "");
    // Position is printed at full double precision, so 1/3 shows all sixteen digits, and the null
    // track and pattern print as nil.
    EXPECT_EQ(drainMainQueue(),
              "\t\tpattern: nil.\n"
              "\t\ttrack: nil.\n"
              "\t\tuid: -1.\n"
              "\t\tstatus mask: 248.\n"
              "\t\tstatus byte: 248.\n"
              "\t\tposition: 0.3333333333333333.\n"
              "\t\tchannel: 0.\n");
}

TEST(EventNode, ConstructorsWithArgumentsSetPositionChannelAndFields) {
    // Arguments are position, duration, channel, number, velocity and release velocity, and the
    // status byte follows as 0x90 + 3 = 0x93.
    MidiNoteEvent note(2.5, 0.5f, 3, 60, 100, 64);
    EXPECT_EQ(note.position(), 2.5);
    EXPECT_EQ(note.duration(), 0.5f);
    EXPECT_EQ(note.channel(), 3);
    EXPECT_EQ(note.number(), 60);
    EXPECT_EQ(note.velocity(), 100);
    EXPECT_EQ(note.releaseVelocity(), 64);
    EXPECT_EQ(note.getStausByte(), 0x93);
    note.dumpout();
    const std::string dump = drainMainQueue();
    // The note's own fields are appended after the base dump's channel line, so only the tail is
    // compared.
    EXPECT_TRUE(dump.ends_with("\t\tposition: 2.5.\n\t\tchannel: 3.\n"
                               "\t\tduration: 0.5.\n\t\tnumber: 60.\n\t\tvelocity: 100.\n\t\treleaseVelocity: 64.\n"))
        << dump;

    MidiControllerEvent controller(1.0, 2, 7, 127);
    MidiPolyPressureEvent poly(1.5, 4, 61, 30);
    MidiProgramChangeEvent program(2.0, 5, 42);
    MidiChannelPressureEvent pressure(3.0, 6, 99);
    // Time code, song position, song select and stop take a position and their data bytes only,
    // leaving the channel at 0.
    SystemTimeCodeEvent timeCode(4.0, 0x35);
    SystemSongPositionPointerEvent songPosition(5.0, 0x12, 0x34);
    SystemSongSelectEvent songSelect(6.0, 3);
    SystemStopEvent stop(7.0);
    EXPECT_EQ(std::make_tuple(controller.position(), controller.channel(), controller.number(), controller.value()),
              std::make_tuple(1.0, std::uint8_t{2}, std::uint8_t{7}, std::uint8_t{127}));
    EXPECT_EQ(std::make_tuple(poly.position(), poly.channel(), poly.number(), poly.value()),
              std::make_tuple(1.5, std::uint8_t{4}, std::uint8_t{61}, std::uint8_t{30}));
    EXPECT_EQ(std::make_tuple(program.position(), program.channel(), program.value()),
              std::make_tuple(2.0, std::uint8_t{5}, std::uint8_t{42}));
    EXPECT_EQ(std::make_tuple(pressure.position(), pressure.channel(), pressure.value()),
              std::make_tuple(3.0, std::uint8_t{6}, std::uint8_t{99}));
    // System messages take no channel.
    EXPECT_EQ(std::make_tuple(timeCode.position(), timeCode.channel(), timeCode.value()),
              std::make_tuple(4.0, std::uint8_t{0}, std::uint8_t{0x35}));
    EXPECT_EQ(std::make_tuple(songPosition.position(), songPosition.msb(), songPosition.lsb()),
              std::make_tuple(5.0, std::uint8_t{0x12}, std::uint8_t{0x34}));
    EXPECT_EQ(std::make_tuple(songSelect.position(), songSelect.value()), std::make_tuple(6.0, std::uint8_t{3}));
    EXPECT_EQ(std::make_tuple(stop.position(), stop.getStausByte()), std::make_tuple(7.0, std::uint8_t{0xFC}));

    // Setters keep bytes outside the 7-bit range.
    note.setNumber(200);
    EXPECT_EQ(note.number(), 200);
}

// A tempo event starts with mask 0 and channel 255, so its status byte is 255; the dump appends
// its value after the base channel line.
TEST(EventNode, TempoEventDumpAddsItsValue) {
    TempoEvent tempo;
    tempo.setValue(96.5);
    tempo.dumpout();
    EXPECT_TRUE(drainMainQueue().ends_with("\t\tstatus byte: 255.\n\t\tposition: 0.0.\n\t\tchannel: 255.\n\t\tvalue: 96.5.\n"));
}

// Default-constructed pitch-bend events each get a distinct, non-null record, while events given
// the same record share it, so a change made through one is seen through the other and through the
// original pointer.
TEST(EventNode, PitchBendEventsShareTheRecordTheyAreGiven) {
    MidiPitchBendEvent a, b;
    EXPECT_NE(a.bend(), nullptr);
    EXPECT_NE(a.bend(), b.bend());

    auto bend = std::make_shared<PitchBend>();
    MidiPitchBendEvent c(0.0, 1, bend), d(1.0, 2, bend);
    c.bend()->setMsb(0x40);
    EXPECT_EQ(d.bend()->msb(), 0x40);
    EXPECT_EQ(bend->msb(), 0x40);
}
