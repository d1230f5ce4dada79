/*
 * Checks the MIDI value records (time signature, key signature, SMTP offset, tempo, pitch bend),
 * the tempo converter, and the meta events that keep those records as byte payloads. Fresh records
 * are checked for their defaults. The converter is checked both ways between beats per minute, a
 * 32-bit number and four bytes, including its bad inputs. The meta events are checked for
 * encoding, decoding and text, and for what they log on the main queue when their data is shorter
 * than their declared length.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "MIDISequences/ConvertTempo.h"
#include "MIDISequences/MetaValueEvents.h"
#include "support/TestHelpers.h"

using kivo::test::drainMainQueue;
using Bytes = std::vector<std::uint8_t>;

TEST(ValueRecords, NewRecordsHoldTheirDefaults) {
    TimeSignature time;
    EXPECT_EQ(std::make_tuple(time.numerator(), time.denumerator(), time._8th(), time._32nd()),
              std::make_tuple(4, 4, 24, 8));
    KeySignature key;
    EXPECT_EQ(std::make_tuple(key.sf(), key.mi()), std::make_tuple(0, 0));
    // The key's sf field reads back 255 unchanged after being set to 255.
    key.setSf(255);
    EXPECT_EQ(key.sf(), 255);
    SMTPOffset offset;
    EXPECT_EQ(offset.hours() + offset.minutes() + offset.seconds() + offset.frames() + offset.fract(), 0);
    Tempo tempo;
    // The default tempo number is the unsigned 0u, so the tuple compares against an unsigned
    // value.
    EXPECT_EQ(std::make_tuple(tempo.b1(), tempo.b2(), tempo.b3(), tempo.value()), std::make_tuple(0, 0, 0, 0u));
    PitchBend bend;
    EXPECT_EQ(std::make_tuple(bend.msb(), bend.lsb(), bend.value()), std::make_tuple(0, 0, 0));
    EXPECT_EQ(bend.ptr(), nullptr);
}

TEST(ValueRecords, ConvertTempoBothWaysAndItsBadInputs) {
    ConvertTempo convert;
    EXPECT_EQ(convert.tempoToBytes(120.0), (Bytes{0x00, 0x07, 0xA1, 0x20}));
    EXPECT_EQ(convert.bytesToTempo({0x00, 0x07, 0xA1, 0x20}), 120.0);
    EXPECT_EQ(convert.numberToTempo(500000), 120.0);

    struct ToNumber {
        double tempo;
        std::uint32_t number;
    };
    // This is 60,000,000 / 2^32, the tempo whose number would be one past the largest uint32.
    // Tempos at or below it all saturate to 4294967295.
    const double slowest = 60'000'000.0 / 4294967296.0;
    // The number is 60,000,000 / tempo, truncated. For example, 7 gives 8571428.57, which becomes
    // 8571428. NaN, zero of either sign, negative tempos and both infinities give 0, and the
    // tiniest positives saturate.
    const ToNumber cases[] = {
        {120.0, 500000},
        {7.0, 8571428},  // truncated, not rounded
        {0.5, 120000000},
        {std::nan(""), 0},
        {0.0, 0},
        {-0.0, 0},
        {-120.0, 0},
        {std::numeric_limits<double>::infinity(), 0},
        {-std::numeric_limits<double>::infinity(), 0},
        {slowest, 4294967295u},
        {slowest / 2, 4294967295u},
        {std::numeric_limits<double>::denorm_min(), 4294967295u},
        {std::nextafter(slowest, 1.0), 4294967295u},
    };
    for (const auto& c : cases) EXPECT_EQ(convert.tempoToNumber(c.tempo), c.number) << c.tempo;
    // Truncation makes the way back land just above the start: 60,000,000 / 8571428 is slightly
    // more than 7.
    EXPECT_GT(convert.numberToTempo(8571428), 7.0);
    // A zero number converts to 0.0 rather than to a division by zero.
    EXPECT_EQ(convert.numberToTempo(0), 0.0);

    // Only the first four bytes are read, big-endian: 1,2,3,4 gives 0x01020304 = 16909060, and the
    // fifth byte is ignored.
    EXPECT_EQ(convert.bytesToNumber({1, 2, 3, 4, 255}), 16909060u);
    // Fewer than four bytes give 0, not a partial number.
    EXPECT_EQ(convert.bytesToNumber({1, 2, 3}), 0u);
    EXPECT_EQ(convert.bytesToNumber({}), 0u);
    EXPECT_EQ(convert.bytesToTempo({0x07, 0xA1, 0x20}), 0.0);
    EXPECT_EQ(convert.numberToBytes(0), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(convert.numberToBytes(4294967295u), (Bytes{255, 255, 255, 255}));
}

TEST(ValueRecords, PitchBendRoundTripsEveryValue) {
    PitchBend bend;
    // The counter is 32-bit so that v <= 0xFFFF can end the loop. A 16-bit counter would wrap to 0
    // and never stop.
    for (std::uint32_t v = 0; v <= 0xFFFF; ++v) {
        bend.setIntValue(static_cast<std::uint16_t>(v));
        // msb is the low half, on every host.
        ASSERT_EQ(bend.msb(), v & 0xFF);
        // lsb holds the high byte, the mirror of msb.
        ASSERT_EQ(bend.lsb(), v >> 8);
        ASSERT_EQ(bend.getIntValue(), v);
        ASSERT_EQ(bend.value(), v);
    }
    EXPECT_EQ(bend.ptr(), nullptr);
    bend.setMsb(0x12);
    bend.setLsb(0x34);
    // msb 0x12 goes to the low byte and lsb 0x34 to the high byte, giving 0x3412.
    EXPECT_EQ(bend.getIntValue(), 0x3412);
}

TEST(ValueRecords, StructuredMetaEventsEncodeDecodeAndText) {
    // The queue is emptied first so the final check sees only this test's messages.
    drainMainQueue();
    MetaSetTempoEvent tempo;
    tempo.setTempo(1, 2, 3);
    // A second setTempo replaces the three bytes rather than appending them.
    tempo.setTempo(7, 161, 32);
    EXPECT_EQ(tempo.data(), (Bytes{7, 161, 32}));
    EXPECT_EQ(tempo.length(), 3u);
    const auto t = tempo.getTempo();
    // The decoded record carries the three bytes, but its value() stays 0.
    EXPECT_EQ(std::make_tuple(t->b1(), t->b2(), t->b3(), t->value()), std::make_tuple(7, 161, 32, 0u));
    EXPECT_EQ(tempo.getTempoV(), "7, 161, 32");
    // A decoded record is the caller's own.
    t->setB1(99);
    // Changing the returned record leaves the event's own bytes untouched.
    EXPECT_EQ(tempo.getTempo()->b1(), 7);

    // The denominator is passed as a power of two: 3 stands for 2^3 = 8, as the decoded signature
    // below shows.
    MetaTimeSignatureEvent time(2.0, 6, 3, 36, 8);
    EXPECT_EQ(time.position(), 2.0);
    EXPECT_EQ(time.data(), (Bytes{6, 3, 36, 8}));
    const auto s = time.getSignature();
    EXPECT_EQ(std::make_tuple(s->numerator(), s->denumerator(), s->_8th(), s->_32nd()), std::make_tuple(6, 8, 36, 8));
    EXPECT_EQ(time.getSignatureV(), "6/8, 36, 8");

    struct TimeText {
        Bytes payload;
        std::string text;
    };
    // The text shows 2^byte for exponents 0 to 7 (0 gives 1, 7 gives 128), and 0 for exponent 8
    // and above.
    const TimeText timeTexts[] = {
        {{4, 2, 24, 8}, "4/4, 24, 8"},
        {{4, 0, 24, 8}, "4/1, 24, 8"},
        {{4, 7, 24, 8}, "4/128, 24, 8"},
        {{4, 8, 24, 8}, "4/0, 24, 8"},
        {{4, 255, 24, 8}, "4/0, 24, 8"},
        {{3, 2, 24, 8, 9, 9}, "3/4, 24, 8"},  // bytes beyond four are ignored
    };
    for (const auto& c : timeTexts) {
        time.setData(c.payload);
        EXPECT_EQ(time.getSignatureV(), c.text);
    }
    time.setData(Bytes{4, 8, 24, 8});
    // The decoded record agrees with the text: exponent 8 yields a denominator of 0.
    EXPECT_EQ(time.getSignature()->denumerator(), 0);

    MetaKeySignatureEvent key(0.0, 255, 1);
    // The text lists mi first and sf second, so sf = 255 and mi = 1 print as "1, 255".
    EXPECT_EQ(key.getSignatureV(), "1, 255");
    key.setSignature(2, 0);
    // setSignature takes sf then mi, so (2, 0) prints "0, 2".
    EXPECT_EQ(key.getSignatureV(), "0, 2");
    EXPECT_EQ(key.getSignature()->sf(), 2);

    MetaSMTPOffsetEvent offset(0.0, 1, 2, 3, 4, 5);
    // The text joins the five fields with colons in constructor order.
    EXPECT_EQ(offset.getOffsetV(), "1:2:3:4:5");
    EXPECT_EQ(offset.getOffset()->frames(), 4);
    offset.setOffset(0, 0, 0, 0, 0);
    EXPECT_EQ(offset.getOffsetV(), "0:0:0:0:0");
    // None of the calls above logged anything.
    EXPECT_EQ(drainMainQueue(), "");
}

// Default-constructed events report their declared payload lengths but hold no data.
TEST(ValueRecords, StructuredMetaEventsWithTooFewBytes) {
    drainMainQueue();
    MetaSetTempoEvent tempo;
    MetaSMTPOffsetEvent offset;
    MetaTimeSignatureEvent time;
    MetaKeySignatureEvent key;
    EXPECT_EQ(std::make_tuple(tempo.length(), offset.length(), time.length(), key.length()),
              std::make_tuple(3u, 5u, 4u, 2u));

    const auto t = tempo.getTempo();
    // Decoding too few bytes gives a zeroed record, and its text is empty.
    EXPECT_EQ(t->b1() + t->b2() + t->b3(), 0);
    EXPECT_EQ(tempo.getTempoV(), "");
    EXPECT_EQ(offset.getOffset()->hours(), 0);
    EXPECT_EQ(offset.getOffsetV(), "");
    const auto s = time.getSignature();
    // The time signature falls back to the record defaults 4/4, 24, 8.
    EXPECT_EQ(std::make_tuple(s->numerator(), s->denumerator(), s->_8th(), s->_32nd()), std::make_tuple(4, 4, 24, 8));
    EXPECT_EQ(time.getSignatureV(), "");
    EXPECT_EQ(key.getSignature()->mi(), 0);
    EXPECT_EQ(key.getSignatureV(), "");
    // The declared length says three, the data holds two.
    tempo.setData(Bytes{7, 161});
    EXPECT_EQ(tempo.getTempoV(), "");

    // The strings are compared verbatim. Each decode or text call on a short event logs one line.
    const std::string tempoMessage = "Fehler: Das Tempo Event ist nicht initialisiert.\n";
    const std::string offsetMessage = "Fehler: Das SMTP Event ist nicht initialisiert.\n";
    const std::string signatureMessage = "Fehler: Das Signatur Event ist nicht initialisiert.\n";
    EXPECT_EQ(drainMainQueue(), tempoMessage + tempoMessage + offsetMessage + offsetMessage + signatureMessage +
                                    signatureMessage + signatureMessage + signatureMessage + tempoMessage);
    // The short payload is stored as given, even though it cannot be decoded.
    EXPECT_EQ(tempo.data(), (Bytes{7, 161}));
}
