/*
 * Checks the byte payload of UserEvent, SystemExclusiveEvent and the meta events, along with their
 * hex, text and dump forms. Dumps go to the main queue, which drainMainQueue() empties and returns
 * as text; each dump test drains it first to drop earlier output. The stored length field and the
 * held bytes are separate. setData with bytes alone replaces the bytes and keeps the length, while
 * the two-argument form appends bytes and sets the length to the new total. Typed meta getters
 * read only the held bytes, and when too few are held they print an error line and return 0.
 */
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "MIDISequences/MetaEvents.h"
#include "MIDISequences/SystemExclusiveEvent.h"
#include "support/TestHelpers.h"

using kivo::test::drainMainQueue;
using Bytes = std::vector<std::uint8_t>;

TEST(UserEvent, LengthAndDataAreIndependentFields) {
    UserEvent e;
    EXPECT_EQ(e.getLength(), 0);
    EXPECT_EQ(e.toHex(), "");
    EXPECT_EQ(e.toText(), "");

    // Whatever the first argument (99 here, 0 below), the length ends equal to the byte count,
    // first 2 and then 3.
    e.setData(99, {0x41, 0x42});
    EXPECT_EQ(e.data(), (Bytes{0x41, 0x42}));
    EXPECT_EQ(e.length(), 2u);
    e.setData(0, {0x43});
    EXPECT_EQ(e.data(), (Bytes{0x41, 0x42, 0x43}));
    EXPECT_EQ(e.length(), 3u);

    // Setting the data leaves the length; getLength() counts the bytes.
    UserEvent f;
    f.setData(Bytes{1, 2, 3, 4, 5});
    EXPECT_EQ(f.length(), 0u);
    EXPECT_EQ(f.getLength(), 5);
    // setLength changes length() only; getLength() still counts the five data bytes.
    f.setLength(7);
    EXPECT_EQ(f.getLength(), 5);

    // What the getters hand out is a copy.
    auto copy = f.getData();
    copy[0] = 99;
    auto data = f.data();
    data.push_back(6);
    EXPECT_EQ(f.data(), (Bytes{1, 2, 3, 4, 5}));
}

TEST(UserEvent, HexAndTextForms) {
    UserEvent e;
    e.setData(Bytes{0xF0, 0x05, 0x7F});
    // Each byte is padded to two characters and followed by a space, so 0x05 is written as " 5".
    EXPECT_EQ(e.toHex(), "F0  5 7F ");
    e.setData(Bytes{0x48, 0x69});
    EXPECT_EQ(e.toText(), "Hi");
    // One character per byte: Latin-1 above 0x7F, U+0000 for 0.
    e.setData(Bytes{0x00, 0xE9, 0xFF});
    EXPECT_EQ(e.toText(), std::string("\0", 1) + "\u00E9\u00FF");
    // The single-byte overload prefixes 0x and uses the same padding.
    EXPECT_EQ(e.toHex(std::uint8_t{0}), "0x 0") << "the one-byte form stays reachable";
}

TEST(UserEvent, DumpsOfUserAndSystemExclusiveEvents) {
    drainMainQueue();
    UserEvent user;
    user.setData(Bytes{0x48, 0x69});
    user.dumpout();
    // The user dump prints the channel and the length field, then the data as decimals, as hex and
    // as text.
    EXPECT_TRUE(drainMainQueue().ends_with("\t\tchannel: 0.\n\t\tlength: 0.\n\t\tdata: [72, 105].\n"
                                           "\t\thexadecimal: 48 69 .\n\t\tverbose: Hi.\n"));
    UserEvent empty;
    empty.dumpout();
    EXPECT_TRUE(drainMainQueue().ends_with("\t\tlength: 0.\n\t\tdata: [].\n\t\thexadecimal: .\n\t\tverbose: .\n"));

    SystemExclusiveEvent sysex;
    EXPECT_EQ(std::make_tuple(sysex.start(), sysex.stop(), sysex.type()),
              std::make_tuple(std::uint8_t{0xF0}, std::uint8_t{0xF7}, std::uint8_t{0xF0}));
    sysex.dumpout();
    // The system exclusive dump starts at type, whose 240 is the 0xF0 checked above, and has no
    // verbose line.
    EXPECT_EQ(drainMainQueue(), "\t\ttype: 240.\n\t\tlength: 0.\n\t\tdata: [].\n\t\thexadecimal: .\n");
    sysex.setData(Bytes{0xF0, 0x43, 0x10, 0xF7});
    EXPECT_EQ(sysex.toHex(), "F0 43 10 F7 ");
}

TEST(MetaEvent, TypedGettersWithTooFewBytesPrintTheirMessageAndGiveZero) {
    drainMainQueue();
    MetaSequenceNumberEvent number;
    MetaChannelPrefixEvent prefix;
    MetaMidiPortEvent port;
    // All three fail, and each prints one line in call order; the port getter prints the same
    // message as the prefix getter.
    EXPECT_EQ(number.getSequenceNumber(), 0);
    EXPECT_EQ(prefix.getPrefix(), 0);
    EXPECT_EQ(port.getPort(), 0);
    // The declared length does not count, only the bytes held.
    number.setData(Bytes{7});
    // The length of 2 comes from construction and stays after setData, yet one held byte is still
    // too few.
    EXPECT_EQ(number.length(), 2u);
    EXPECT_EQ(number.getSequenceNumber(), 0);
    EXPECT_EQ(drainMainQueue(),
              "Fehler: Das Sequenznummer Event ist nicht initialisiert.\n"
              "Fehler: Das Prefix Event ist nicht initialisiert.\n"
              "Fehler: Das Prefix Event ist nicht initialisiert.\n"
              "Fehler: Das Sequenznummer Event ist nicht initialisiert.\n");
    EXPECT_EQ(number.data(), Bytes{7});
}

TEST(MetaEvent, SequenceNumberIsStoredLowByteFirst) {
    MetaSequenceNumberEvent e;
    // 258 is 0x0102, stored low byte first as 0x02, 0x01.
    e.setSequenceNumber(258);
    EXPECT_EQ(e.data(), (Bytes{0x02, 0x01}));
    EXPECT_EQ(e.length(), 2u);
    EXPECT_EQ(e.getSequenceNumber(), 258);
    e.setData(Bytes{0x01, 0x02, 0x03});
    // Only the first two of three bytes are read: 1 + 2 * 256 = 513.
    EXPECT_EQ(e.getSequenceNumber(), 513);

    MetaSequenceNumberEvent at(4.0, 0);
    EXPECT_EQ(at.position(), 4.0);
    EXPECT_EQ(at.data(), (Bytes{0, 0}));

    drainMainQueue();
    MetaSequenceNumberEvent fresh;
    // A fresh event prints the error from its getter before the number line shows 0.
    fresh.dumpout();
    EXPECT_TRUE(drainMainQueue().ends_with("\t\tverbose: .\n"
                                           "Fehler: Das Sequenznummer Event ist nicht initialisiert.\n"
                                           "\t\tnumber: 0.\n"));
    e.dumpout();
    EXPECT_TRUE(drainMainQueue().ends_with("\t\tlength: 2.\n\t\tdata: [1, 2, 3].\n\t\thexadecimal:  1  2  3 .\n"
                                           "\t\tverbose: \x01\x02\x03.\n\t\tnumber: 513.\n"));
}

TEST(MetaEvent, TextEventsStoreUtf8AndGiveOneCharacterPerByte) {
    MetaTextEvent e;
    // The UTF-8 form of Grüße is 7 bytes, because ü and ß take two bytes each.
    e.setText("Grüße");
    EXPECT_EQ(e.length(), 7u);
    EXPECT_EQ(e.getLength(), 7);
    // ü and ß are two bytes each, and each byte comes back as its own Latin-1 character.
    EXPECT_EQ(e.getText(), "Gr\u00C3\u00BC\u00C3\u009Fe");
    EXPECT_EQ(e.getText(), e.toText());
    e.setText("Hello");
    EXPECT_EQ(e.data(), (Bytes{'H', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(e.getText(), "Hello");
    e.setText("");
    EXPECT_TRUE(e.data().empty());
    EXPECT_EQ(e.length(), 0u);
    EXPECT_EQ(e.getText(), "");

    // Text constructors take a position and a string and store the string's bytes as the payload.
    MetaLyricsEvent lyrics(8.0, "la");
    EXPECT_EQ(std::make_tuple(lyrics.type(), lyrics.position(), lyrics.getText()),
              std::make_tuple(std::uint8_t{0x05}, 8.0, std::string("la")));
    MetaDeviceNameEvent device(0.0, "Synth");
    EXPECT_EQ(device.type(), 0x09);
    EXPECT_EQ(device.length(), 5u);
}

TEST(MetaEvent, SmallNumberAndOpaqueEvents) {
    MetaMidiPortEvent port(1.0, 200);
    // A port of 200 fits in one byte and is read back unchanged.
    EXPECT_EQ(port.getPort(), 200);
    EXPECT_EQ(port.data(), Bytes{200});
    MetaChannelPrefixEvent prefix(0.0, 16);
    EXPECT_EQ(prefix.getPrefix(), 16);
    EXPECT_EQ(prefix.length(), 1u);

    MetaEndOfTrackEvent end(16.0);
    EXPECT_EQ(std::make_tuple(end.type(), end.length(), end.position()),
              std::make_tuple(std::uint8_t{0x2F}, 0u, 16.0));

    MetaSequencerSpecificEvent specific(0.0, 10, {0x00, 0x21, 0x09});
    MetaUnknownEvent unknown(0.0, 10, {0x00, 0x21, 0x09});
    // Both classes keep the given bytes as their payload, so each length is 3.
    for (const MetaEvent* e : {static_cast<const MetaEvent*>(&specific), static_cast<const MetaEvent*>(&unknown)}) {
        EXPECT_EQ(e->length(), 3u);
        EXPECT_EQ(e->data(), (Bytes{0x00, 0x21, 0x09}));
    }
    EXPECT_EQ(unknown.type(), 0xFF);

    // A meta event's status byte is its channel.
    MetaEvent meta;
    meta.setChannel(5);
    EXPECT_EQ(meta.getStausByte(), 5);
}
