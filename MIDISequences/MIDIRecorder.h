// A sixteen-track MIDI sequence that records messages as events at beat positions: given at the
// wall clock (Date) or at sample positions (24000 samples a beat at tempo factor 1). Note-ons
// wait in `notes` for their note-offs and are written as one note event each.
//
// reset() empties only the song tree: events already written into the platform sequence stay,
// so a later saveToFile() still writes them.
//
// [one thread at a time] No lock; log lines go through safeprint.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "MIDISequences/MIDISequence.h"

class MIDIRecorder : public MIDISequence {
public:
    // One pending or closed note.
    struct Note {
        std::uint8_t number = 0;
        std::uint8_t channel = 0;
        std::uint8_t velocity = 0;
        std::uint8_t release = 0;
        double position = 0.0;        // beats
        double duration = 0.0;        // beats; 0 while open
        std::int64_t samplePosition = 0;  // the note-on's sample position as passed
        std::int64_t sampleDuration = 0;
    };

    static std::shared_ptr<MIDIRecorder> make() { return MIDISequence::make<MIDIRecorder>(); }

    static constexpr std::uint16_t trackCount = 16;
    static constexpr double samplesPerBeat = 24000.0;

    bool isStarted() const { return isStarted_; }
    void setIsStarted(bool value) { isStarted_ = value; }
    const std::vector<MusicTrack>& tracks() const { return tracks_; }
    const std::vector<std::shared_ptr<Note>>& notes() const { return notes_; }

    // Transport. start() restarts the wall clock now; all three drop the pending notes.
    virtual void setBeatPosition(double position);
    virtual void start();
    virtual void pause();
    virtual void stop();
    // Empties the song tree only.
    virtual void reset();

    double startTime() const { return startTime_; }
    double startPosition() const { return startPosition_; }
    double beatsFactor() const { return beatsFactor_; }
    void setBeatsFactor(double value) { beatsFactor_ = value; }
    // The wall clock in beats; logs its "Info: " line.
    virtual double getCurrentPositionInBeats();

    // Notes at the wall clock. One note-off closes every pending note of its key.
    virtual void noteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity);
    virtual void noteOff(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity);
    // Records nothing.
    virtual void controller(std::uint8_t channel, std::uint8_t number, std::uint8_t value);

    double tempoFactor() const { return tempoFactor_; }
    double tempo() const { return tempo_; }
    // A non-finite start is ignored.
    virtual void setStartPosition(double sampletime);
    // Kept within 0.1 to 10.0; a non-finite value is ignored.
    virtual void setTempofactor(double value);
    // The recorder's tempo within 12 to 1200 with the factor tempo / 120. The sequence's tempo
    // event gets the caller's value, or the clamped one when the value is 0 or below.
    using MIDISequence::setTempo;
    void setTempo(double value) override;
    virtual double samplesToBeats(std::int64_t samplePosition);

    // Notes at sample positions. One note-off closes the oldest pending note of its key.
    virtual void noteOnAtSamplePosition(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                                        std::int64_t position);
    virtual void noteOffAtSamplePosition(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                                         std::int64_t position);

    // Other messages at sample positions, handed to the sequence's creation operations.
    virtual void controllerAtSamplePosition(std::uint8_t channel, std::uint8_t number, std::uint8_t value,
                                            std::int64_t position);
    virtual void aftertouchAtSamplePosition(std::uint8_t channel, std::uint8_t number, std::uint8_t value,
                                            std::int64_t position);
    virtual void pitchWheelAtSamplePosition(std::uint8_t channel, std::uint8_t number, std::uint8_t value,
                                            std::int64_t position);
    virtual void polyPressureAtSamplePosition(std::uint8_t channel, std::uint8_t number, std::uint8_t value,
                                              std::int64_t position);
    virtual void programChangeAtSamplePosition(std::uint8_t channel, std::uint8_t number, std::uint8_t value,
                                               std::int64_t position);
    // A negative length records nothing; min(length, data count, 65535) bytes are handed on.
    virtual void sysexAtSamplePosition(std::int64_t length, const std::vector<std::uint8_t>& data,
                                       std::int64_t position);
    virtual void metaAtSamplePosition(std::int64_t length, const std::vector<std::uint8_t>& data,
                                      std::int64_t position, std::uint8_t type);

    // Render-event input: one event classified by its status byte, or a list first to last.
    virtual void addAUMIDIEvent(const AUMIDIEventEx& event);
    virtual void addAUMIDIEvents(const std::vector<std::shared_ptr<AUMIDIEventEx>>& events);

protected:
    MIDIRecorder() = default;
    void didConstruct() override;

private:
    friend class MIDISequence;

    // The gate of every recording entry: false (with its warning) while not started.
    bool accepting();
    // Beats of a sample position with the present start and factor; nothing when the start
    // is out of range or the arithmetic leaves the signed 64-bit range.
    std::optional<double> beatsAt(std::int64_t position);
    void write(const Note& note);

    std::vector<MusicTrack> tracks_;
    std::vector<std::shared_ptr<Note>> notes_;
    bool isStarted_ = false;
    double startTime_ = 0.0;
    double startPosition_ = 0.0;
    double beatsFactor_ = 2.0;
    double tempoFactor_ = 1.0;
    double tempo_ = 120.0;
};
