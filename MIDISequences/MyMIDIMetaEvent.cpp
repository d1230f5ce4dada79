/*
 * Factories for the three payload owners. Each builds the object inside a shared_ptr, which is the
 * only way to obtain one because the constructors require the private Key tag. The span overload
 * passes the bytes to the payload-copying constructor; the other leaves the record at its
 * defaults.
 */
#include "MIDISequences/MyMIDIMetaEvent.h"

std::shared_ptr<MyMIDIMetaEvent> MyMIDIMetaEvent::make(std::span<const std::uint8_t> data) {
    return std::make_shared<MyMIDIMetaEvent>(Key{}, data);
}
std::shared_ptr<MyMIDIMetaEvent> MyMIDIMetaEvent::make() { return std::make_shared<MyMIDIMetaEvent>(Key{}); }

std::shared_ptr<MyMusicEventUserData> MyMusicEventUserData::make(std::span<const std::uint8_t> data) {
    return std::make_shared<MyMusicEventUserData>(Key{}, data);
}
std::shared_ptr<MyMusicEventUserData> MyMusicEventUserData::make() {
    return std::make_shared<MyMusicEventUserData>(Key{});
}

std::shared_ptr<MyMIDIRawData> MyMIDIRawData::make(std::span<const std::uint8_t> data) {
    return std::make_shared<MyMIDIRawData>(Key{}, data);
}
std::shared_ptr<MyMIDIRawData> MyMIDIRawData::make() { return std::make_shared<MyMIDIRawData>(Key{}); }
