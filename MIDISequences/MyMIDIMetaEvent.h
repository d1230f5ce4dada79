// Owners of one fixed-capacity payload record each, at one address for their whole life: the
// platform view of the record and the pointer to its first payload byte never change. Made in a
// shared_ptr and never copied or moved, since a copy would point into the first object.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "AudioToolbox/MusicSequence.h"
#include "MIDISequences/MIDIPayloadRecords.h"

namespace kivo {

template <class Record, class View>
class PayloadOwner {
public:
    PayloadOwner(const PayloadOwner&) = delete;
    PayloadOwner& operator=(const PayloadOwner&) = delete;

    // In place: changes show through the view and dataPtr at once.
    Record& ext() { return ext_; }
    // A detached copy.
    Record extCopy() const { return ext_; }
    // Replaces the whole record in the object's own storage; the pointers stay as they were. A
    // caller keeps the length field within 1024: the platform reads that many payload bytes.
    void setExt(const Record& record) { ext_ = record; }
    std::uint8_t* dataPtr() const { return dataPtr_; }

protected:
    PayloadOwner() = default;
    explicit PayloadOwner(std::span<const std::uint8_t> data) { putPayload(ext_, data); }
    View* view() const { return view_; }

private:
    Record ext_;
    View* const view_ = reinterpret_cast<View*>(&ext_);
    std::uint8_t* const dataPtr_ = ext_.data.bytes.data();
};

}  // namespace kivo

// Its view goes to MusicTrackNewMetaEvent; callers write metaEventType through ext() first.
class MyMIDIMetaEvent final : public kivo::PayloadOwner<MIDIMetaEventEx, MIDIMetaEvent> {
    struct Key {};

public:
    // The first at most 1024 bytes; the rest is dropped without a word.
    static std::shared_ptr<MyMIDIMetaEvent> make(std::span<const std::uint8_t> data);
    static std::shared_ptr<MyMIDIMetaEvent> make();
    MIDIMetaEvent* MIDIMetaEventPtr() const { return view(); }

    explicit MyMIDIMetaEvent(Key) {}
    MyMIDIMetaEvent(Key, std::span<const std::uint8_t> data) : PayloadOwner(data) {}
};

class MyMusicEventUserData final : public kivo::PayloadOwner<MusicEventUserDataEx, MusicEventUserData> {
    struct Key {};

public:
    static std::shared_ptr<MyMusicEventUserData> make(std::span<const std::uint8_t> data);
    static std::shared_ptr<MyMusicEventUserData> make();
    MusicEventUserData* MusicEventUserDataPtr() const { return view(); }

    explicit MyMusicEventUserData(Key) {}
    MyMusicEventUserData(Key, std::span<const std::uint8_t> data) : PayloadOwner(data) {}
};

class MyMIDIRawData final : public kivo::PayloadOwner<MIDIRawDataEx, MIDIRawData> {
    struct Key {};

public:
    static std::shared_ptr<MyMIDIRawData> make(std::span<const std::uint8_t> data);
    static std::shared_ptr<MyMIDIRawData> make();
    MIDIRawData* MIDIRawDataPtr() const { return view(); }

    explicit MyMIDIRawData(Key) {}
    MyMIDIRawData(Key, std::span<const std::uint8_t> data) : PayloadOwner(data) {}
};
