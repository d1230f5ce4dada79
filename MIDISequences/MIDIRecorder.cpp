/*
 * Records incoming MIDI into the sequence it extends. Two input paths exist: noteOn and noteOff
 * stamp notes with the wall clock, while the AtSamplePosition methods, fed by addAUMIDIEvent,
 * convert sample positions to beats through beatsAt. Note-ons wait in notes_ until a matching
 * note-off gives them a length, and only then does write store them. Other messages are stored at
 * once. Every input is dropped with a warning unless start has run and neither pause nor stop has
 * followed.
 */
#include "MIDISequences/MIDIRecorder.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Common/Logging.h"
#include "Foundation/Date.h"
#include "Foundation/Describe.h"
#include "MIDISequences/MIDIStatus.h"

using kivo::describe;

namespace {

constexpr const char* kStopped = "Warnung: Der MIDI Recorder wurde angehalten, empfängt aber Ereignisse.";
constexpr const char* kZeroLength = "Warnung: MIDI Note mit der Länge 0 oder negativ wurde entfernt.";

constexpr std::uint8_t raw(MIDIStatus status) { return static_cast<std::uint8_t>(status); }

// Seconds since 1970 as a double; getCurrentPositionInBeats subtracts startTime_ from it.
double now() { return Date().timeIntervalSince1970(); }

}  // namespace

void MIDIRecorder::didConstruct() {
    // Tracks must exist before any create call stores an event.
    setMaxTracks(trackCount);
    create(trackCount);
}

bool MIDIRecorder::accepting() {
    // Each input checks this first; while stopped, every incoming message prints the warning and
    // is discarded.
    if (isStarted_) return true;
    safeprint(kStopped);
    return false;
}

// The value is stored as given, with no conversion from beats.
void MIDIRecorder::setBeatPosition(double position) { setStartPosition(position); }

void MIDIRecorder::setStartPosition(double sampletime) {
    if (std::isfinite(sampletime)) startPosition_ = sampletime;
}

void MIDIRecorder::start() {
    startTime_ = now();
    isStarted_ = true;
    // Clearing here discards notes still open from before a pause, so they are never written.
    notes_.clear();
}

void MIDIRecorder::pause() {
    isStarted_ = false;
    notes_.clear();
}

void MIDIRecorder::stop() {
    isStarted_ = false;
    startTime_ = 0.0;
    // Unlike pause, stop also resets the clock and the start offset.
    startPosition_ = 0.0;
    notes_.clear();
}

void MIDIRecorder::reset() {
    // Only the recorded tree is cleared; pending notes and the started flag stay as they are.
    if (const auto tree = sequenceNode()) tree->clear();
}

double MIDIRecorder::getCurrentPositionInBeats() {
    // The position is (elapsed seconds + startPosition_) * beatsFactor_. It prints a line on every
    // call, so each wall-clock note prints once.
    const double beats = ((now() - startTime_) + startPosition_) * beatsFactor_;
    safeprint("Info: Momentane Position ist: " + describe(beats));
    return beats;
}

void MIDIRecorder::setTempofactor(double value) {
    if (!std::isfinite(value)) return;
    // Values outside 0.1 to 10 are clamped to the nearest bound.
    tempoFactor_ = std::clamp(value, 0.1, 10.0);
}

void MIDIRecorder::setTempo(double value) {
    if (!std::isfinite(value)) return;
    // The factor is the clamped tempo over 120: 90 gives 0.75, and 3000 gives 1200 and so 10. A
    // positive value reaches the file unclamped; -5 stores 12 and gives the file 12.
    tempo_ = std::clamp(value, 12.0, 1200.0);
    setTempofactor(tempo_ / 120.0);
    // A file cannot hold a tempo of 0 or below.
    MIDISequence::setTempo(value > 0.0 ? value : tempo_);
}

double MIDIRecorder::samplesToBeats(std::int64_t samplePosition) {
    // Dividing by tempoFactor_ makes a factor of 2 yield half as many beats for the same samples.
    return (static_cast<double>(samplePosition) / samplesPerBeat) * (1.0 / tempoFactor_);
}

std::optional<double> MIDIRecorder::beatsAt(std::int64_t position) {
    // 2^63 as a double: a start at or beyond it has no 64-bit whole part.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(startPosition_) || startPosition_ >= limit || startPosition_ < -limit) return std::nullopt;
    // The cast truncates toward zero, so a start of 100.7 subtracts 100 samples.
    const auto offset = static_cast<std::int64_t>(startPosition_);
    std::int64_t relative = 0;
    // A position before the start gives negative beats; only a subtraction that overflows yields
    // an empty result.
    if (__builtin_sub_overflow(position, offset, &relative)) return std::nullopt;
    return samplesToBeats(relative);
}

void MIDIRecorder::write(const Note& note) {
    createNoteEvent(note.position, note.channel, note.number, note.velocity, note.release,
                    static_cast<float>(note.duration));
}

// ---- notes at the wall clock

void MIDIRecorder::noteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity) {
    if (!accepting()) return;
    const double p = getCurrentPositionInBeats();
    if (channel > 15) return;  // the sequence has tracks for channels 0 to 15 only
    auto pending = std::make_shared<Note>();
    pending->channel = channel;
    pending->number = note;
    pending->velocity = velocity;
    pending->position = p;
    // A pending note has duration 0, and that zero marks it as still open for the note-off search.
    notes_.push_back(std::move(pending));
}

void MIDIRecorder::noteOff(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity) {
    if (!accepting()) return;
    const double p = getCurrentPositionInBeats();
    bool found = false;
    // Every open note with this channel and number is closed, not just the first. The index
    // advances only when nothing was erased: two note-ons of 60 and one note-off write two notes
    // with the same end.
    for (std::size_t i = 0; i < notes_.size();) {
        Note& n = *notes_[i];
        if (n.channel != channel || n.number != note || n.duration != 0.0) {
            ++i;
            continue;
        }
        found = true;
        n.release = velocity;
        n.duration = p - n.position;
        // A file cannot hold a note without length.
        if (n.duration > 0.0)
            write(n);
        else
            safeprint(kZeroLength);
        notes_.erase(notes_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // No open note matched, which also happens for an off that arrives after a pause or start.
    if (!found) safeprint("Warnung: Eine OFF Note konnte nicht zugeordnet werden.");
}

// Wall-clock controllers are accepted but not recorded.
void MIDIRecorder::controller(std::uint8_t, std::uint8_t, std::uint8_t) {}

// ---- notes at sample positions

void MIDIRecorder::noteOnAtSamplePosition(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                                          std::int64_t position) {
    if (!accepting()) return;
    if (channel > 15) return;
    const auto beats = beatsAt(position);
    if (!beats) return;
    auto pending = std::make_shared<Note>();
    pending->channel = channel;
    pending->number = note;
    pending->velocity = velocity;
    pending->position = *beats;
    // The sample position is kept so the note-off can measure the length in samples as well as in
    // beats.
    pending->samplePosition = position;
    notes_.push_back(std::move(pending));
}

void MIDIRecorder::noteOffAtSamplePosition(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                                           std::int64_t position) {
    if (!accepting()) return;
    // Unlike noteOff, this path closes only the first open match and returns.
    for (std::size_t i = 0; i < notes_.size(); ++i) {
        Note& n = *notes_[i];
        if (n.channel != channel || n.number != note || n.duration != 0.0) continue;
        const auto erase = [&] { notes_.erase(notes_.begin() + static_cast<std::ptrdiff_t>(i)); };
        const auto end = beatsAt(position);
        std::int64_t length = 0;
        if (!end || __builtin_sub_overflow(position, n.samplePosition, &length)) {
            erase();  // beyond the 64-bit sample range: nothing can be written
            return;
        }
        n.sampleDuration = length;
        // A note-off at or before its note-on gives a length of 0 or less; the note is dropped.
        if (length <= 0) {
            safeprint(kZeroLength);
            erase();
            return;
        }
        n.release = velocity;
        const double start = n.position;
        n.duration = *end - start;
        if (n.duration <= 0.0) {
            // The start or the factor changed between note-on and note-off.
            safeprint("ERROR: Die Dauer der Note ist " + describe(n.duration) + ", von " + describe(start) + " bis " +
                      describe(*end) + ".");
        } else {
            write(n);
        }
        // The note leaves notes_ whether or not it was written.
        erase();
        return;
    }
    // Reached only when no open note matched channel and number.
    safeprint("Warnung: Eine OFF Note " + describe(note) + " auf Kanal " + describe(channel) +
              " konnte nicht zugeordnet werden, an position " + describe(position) + ".");
}

// ---- other messages

void MIDIRecorder::controllerAtSamplePosition(std::uint8_t channel, std::uint8_t number, std::uint8_t value,
                                              std::int64_t position) {
    if (!accepting()) return;
    // These messages are stored at once at their beat position and skipped when beatsAt gives no
    // value.
    if (const auto beats = beatsAt(position)) createControllerEvent(*beats, channel, number, value);
}

// The third byte is not used for aftertouch or program change.
void MIDIRecorder::aftertouchAtSamplePosition(std::uint8_t channel, std::uint8_t number, std::uint8_t,
                                              std::int64_t position) {
    if (!accepting()) return;
    if (const auto beats = beatsAt(position)) createAfterTouchEvent(*beats, channel, number);
}

void MIDIRecorder::pitchWheelAtSamplePosition(std::uint8_t channel, std::uint8_t number, std::uint8_t value,
                                              std::int64_t position) {
    if (!accepting()) return;
    if (const auto beats = beatsAt(position)) createPitchWheelEvent(*beats, channel, number, value);
}

void MIDIRecorder::polyPressureAtSamplePosition(std::uint8_t channel, std::uint8_t number, std::uint8_t value,
                                                std::int64_t position) {
    if (!accepting()) return;
    if (const auto beats = beatsAt(position)) createPolyphonicPressureEvent(*beats, channel, number, value);
}

void MIDIRecorder::programChangeAtSamplePosition(std::uint8_t channel, std::uint8_t number, std::uint8_t,
                                                 std::int64_t position) {
    if (!accepting()) return;
    if (const auto beats = beatsAt(position)) createProgramChangeEvent(*beats, channel, number);
}

void MIDIRecorder::sysexAtSamplePosition(std::int64_t length, const std::vector<std::uint8_t>& data,
                                         std::int64_t position) {
    if (!accepting()) return;
    if (length < 0) return;
    // The count is the smallest of the given length, the data size and 65535, so it fits in 16
    // bits: a length of 70000 with 80000 bytes gives 65535.
    const auto count = std::min<std::int64_t>({length, static_cast<std::int64_t>(data.size()), 65535});
    if (const auto beats = beatsAt(position))
        createSysExEvent(*beats, static_cast<std::uint16_t>(count), data);
}

void MIDIRecorder::metaAtSamplePosition(std::int64_t length, const std::vector<std::uint8_t>& data,
                                        std::int64_t position, std::uint8_t type) {
    if (!accepting()) return;
    // The length is passed on as given, and the meta type comes from the caller.
    if (const auto beats = beatsAt(position)) createMetaEvent(*beats, length, data, type);
}

// ---- render-event input

void MIDIRecorder::addAUMIDIEvent(const AUMIDIEventEx& event) {
    const AUMIDIEvent& header = *event.pEvent();
    const std::int64_t t = header.eventSampleTime;
    const std::uint8_t s = header.data[0];
    const std::uint8_t d1 = header.data[1];
    const std::uint8_t d2 = header.data[2];
    const std::uint32_t n = event.length();

    // SysEx, EOX and _0xFD are checked before any channel decoding. _0xFD routes to the meta path
    // with event.meta as its type.
    if (s == raw(MIDIStatus::SysEx)) {
        sysexAtSamplePosition(n, event.array(), t);
        return;
    }
    if (s == raw(MIDIStatus::EOX)) return;
    if (s == raw(MIDIStatus::_0xFD)) {
        metaAtSamplePosition(n, event.array(), t, event.meta);
        return;
    }
    if (s < 0x80) return;  // no running status
    // A channel message needs at least one data byte, so lengths of 0 and 1 are dropped.
    if (n <= 1) return;

    // The low nibble is the channel and the high nibble the kind: a status of 0x93 gives channel 3
    // and kind 0x90.
    const std::uint8_t channel = s & 0x0F;
    switch (static_cast<std::uint8_t>(s & 0xF0)) {
    case raw(MIDIStatus::NoteOff):
        noteOffAtSamplePosition(channel, d1, d2, t);
        break;
    case raw(MIDIStatus::NoteOn):
        // A note-on with velocity 0 ends the note, with a release velocity of 0x40.
        if (d2 == 0)
            noteOffAtSamplePosition(channel, d1, 0x40, t);
        else
            noteOnAtSamplePosition(channel, d1, d2, t);
        break;
    case raw(MIDIStatus::PolyPressure):
        polyPressureAtSamplePosition(channel, d1, d2, t);
        break;
    case raw(MIDIStatus::ControlChange):
        controllerAtSamplePosition(channel, d1, d2, t);
        break;
    case raw(MIDIStatus::ProgramChange):
        programChangeAtSamplePosition(channel, d1, d2, t);
        break;
    case raw(MIDIStatus::ChannelPressure):
        aftertouchAtSamplePosition(channel, d1, d2, t);
        break;
    case raw(MIDIStatus::PitchBend):
        pitchWheelAtSamplePosition(channel, d1, d2, t);
        break;
    default:
        // Any other kind prints its high nibble as a number, for example 240 for a status of 0xF0.
        safeprint(describe(static_cast<int>(s & 0xF0)));
        break;
    }
}

void MIDIRecorder::addAUMIDIEvents(const std::vector<std::shared_ptr<AUMIDIEventEx>>& events) {
    // Null entries are skipped; the rest are handled in list order.
    for (const auto& event : events)
        if (event) addAUMIDIEvent(*event);
}
