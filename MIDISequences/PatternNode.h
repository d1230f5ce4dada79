// An ordered list of events with the properties of a pattern (channel, length, offset, flags,
// descriptive texts) and the handle of the music track it was last written to. Base of TrackNode.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "AudioToolbox/MusicTypes.h"
#include "MIDISequences/EventNode.h"

class SequenceNode;
class TrackNode;
class MidiNoteEvent;
class MidiControllerEvent;

class PatternNode : public std::enable_shared_from_this<PatternNode> {
public:
    using EventList = std::vector<std::shared_ptr<EventNode>>;

    // Takes patternCount as its id, then raises it.
    PatternNode();
    virtual ~PatternNode() = default;
    PatternNode(const PatternNode&) = delete;
    PatternNode& operator=(const PatternNode&) = delete;

    // Class-wide count of pattern nodes made, tracks included; starts at 1 and wraps.
    static std::uint16_t patternCount();
    static void setPatternCount(std::uint16_t count);

    virtual std::uint16_t id() const;
    virtual void setId(std::uint16_t id);
    virtual std::shared_ptr<SequenceNode> sequence() const;
    virtual void setSequence(const std::shared_ptr<SequenceNode>& sequence);
    virtual std::shared_ptr<TrackNode> track() const;
    virtual void setTrack(const std::shared_ptr<TrackNode>& track);
    virtual std::uint8_t channel() const;
    virtual void setChannel(std::uint8_t channel);
    virtual const EventList& events() const;
    // Replaces the whole list; assigns no identifiers.
    virtual void setEvents(const EventList& events);
    virtual double offset() const;
    virtual void setOffset(double offset);
    virtual std::uint8_t bars() const;
    virtual void setBars(std::uint8_t bars);
    virtual std::uint8_t beats() const;
    virtual void setBeats(std::uint8_t beats);
    virtual bool loop() const;
    virtual void setLoop(bool loop);
    virtual bool mute() const;
    virtual void setMute(bool mute);
    virtual bool solo() const;
    virtual void setSolo(bool solo);
    virtual const std::string& text() const;
    virtual void setText(const std::string& text);
    virtual const std::string& copyright() const;
    virtual void setCopyright(const std::string& copyright);
    virtual const std::string& name() const;
    virtual void setName(const std::string& name);
    virtual const std::string& deviceName() const;
    virtual void setDeviceName(const std::string& name);
    virtual const std::string& instrumentName() const;
    virtual void setInstrumentName(const std::string& name);
    virtual const std::string& programName() const;
    virtual void setProgramName(const std::string& name);
    virtual const std::string& lyrics() const;
    virtual void setLyrics(const std::string& lyrics);
    virtual const std::string& marker() const;
    virtual void setMarker(const std::string& marker);
    virtual const std::string& cue() const;
    virtual void setCue(const std::string& cue);
    // Kept for its owner; never used here.
    virtual MusicTrack link() const;
    virtual void setLink(MusicTrack link);

    // The first event with the uid, or a new blank event that is placed nowhere.
    virtual std::shared_ptr<EventNode> getEvent(std::int64_t uid) const;
    // Gives the event the next identifier and this pattern as its pattern, and appends it.
    virtual std::int64_t addEvent(const std::shared_ptr<EventNode>& event);
    virtual bool removeEventByUid(std::int64_t uid);
    // Removes the first entry that is this very object.
    virtual bool removeEvent(const std::shared_ptr<EventNode>& event);
    // An index outside the list changes nothing.
    virtual void removeEventAtIndex(std::int64_t index);
    virtual std::int64_t getEventCount() const;
    virtual bool isEmpty() const;
    // The events that pass the type test, in list order. The window is taken but selects nothing:
    // events are chosen by class alone.
    virtual EventList getElementsOfClass(const std::function<bool(const EventNode&)>& isInstance, double begin = 0.0,
                                         double end = 999999.0) const;
    // The events that are a T or derive from it.
    template <class T>
    EventList getElementsOfClass(double begin = 0.0, double end = 999999.0) const {
        return getElementsOfClass(
            [](const EventNode& event) {
                if constexpr (std::is_base_of_v<T, EventNode>) {
                    return true;  // every event is one
                } else {
                    return dynamic_cast<const T*>(&event) != nullptr;
                }
            },
            begin, end);
    }
    virtual std::vector<std::shared_ptr<MidiNoteEvent>> getNotes(double begin = 0.0, double end = 999999.0) const;
    // Notes numbered low..high, both included; empty when low > high.
    virtual std::vector<std::shared_ptr<MidiNoteEvent>> getNotesInRange(std::uint8_t high, std::uint8_t low,
                                                                        double begin = 0.0,
                                                                        double end = 999999.0) const;
    virtual std::vector<std::shared_ptr<MidiControllerEvent>> getControllers(std::uint8_t number, double begin = 0.0,
                                                                            double end = 999999.0) const;
    // A copy of the list (the events themselves are shared).
    virtual EventList eventChildren() const;
    virtual std::shared_ptr<EventNode> eventChildWithUID(std::int64_t uid) const;
    // Null for an index outside the list.
    virtual std::shared_ptr<EventNode> eventChildAtIndex(std::int64_t index) const;
    virtual void clearEvents();
    // Own lines straight to standard output; the events' lines through safeprint.
    virtual void dumpout();

    // "<ClassName: 0x…>".
    std::string debugDescription() const;

protected:
    // The list itself, for the operations that change it.
    EventList& eventList() { return events_; }
    // Writes the heading and the dump of each event.
    void dumpEvents();

private:
    static std::atomic<std::uint16_t> patternCount_;

    std::uint16_t id_ = 0;
    std::weak_ptr<SequenceNode> sequence_;
    std::weak_ptr<TrackNode> track_;
    std::uint8_t channel_ = 0;
    EventList events_;
    double offset_ = 0.0;
    std::uint8_t bars_ = 1;
    std::uint8_t beats_ = 4;
    bool loop_ = false;
    bool mute_ = false;
    bool solo_ = false;
    std::string text_ = "Pattern Beschreibung";
    std::string copyright_ = "Alle Rechte vorbehalten.";
    std::string name_ = "Pattern Name";
    std::string deviceName_ = "Geraete Name";
    std::string instrumentName_ = "Instrument Name";
    std::string programName_ = "Programm Name";
    std::string lyrics_ = "Songtext";
    std::string marker_ = "Marker";
    std::string cue_ = "Abspielmarke";
    MusicTrack link_ = nullptr;
};
