/*
 * Records incoming MIDI events into an AUMIDIMonitor that keeps what it gathers, and writes a take
 * as a standard MIDI file. start() empties the monitor and stores the start sample time. record()
 * skips events while stopped and note events of key 0, rebases each copy onto that start and hands
 * it to addMonitoring(). save() refuses a take after an allocation failure; otherwise it sorts,
 * rescales times from samplerate() to 48000 and feeds them to a new MIDIRecorder whose status it
 * keeps. Each field is a relaxed atomic, so a reader sees each value alone, not a consistent set.
 */
#include "MIDISequences/AUMIDIRecorder.h"

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "Common/Logging.h"
#include "Common/MIDIConstants.h"
#include "Foundation/Describe.h"
#include "Foundation/URL.h"

using kivo::describe;

namespace {

// The record with all its fields.
std::string headerText(const AUMIDIEvent& e) {
    // Builds only the debug line that record() logs. Each byte is cast to unsigned so that
    // describe() receives it as a number, and the next pointer prints as a fixed word instead of
    // an address.
    return "AUMIDIEvent(next: " + std::string(e.next ? "Optional(...)" : "nil") +
           ", eventSampleTime: " + describe(e.eventSampleTime) +
           ", eventType: " + describe(static_cast<unsigned>(e.eventType)) +
           ", reserved: " + describe(static_cast<unsigned>(e.reserved)) + ", length: " + describe(e.length) +
           ", cable: " + describe(static_cast<unsigned>(e.cable)) + ", data: (" +
           describe(static_cast<unsigned>(e.data[0])) + ", " + describe(static_cast<unsigned>(e.data[1])) + ", " +
           describe(static_cast<unsigned>(e.data[2])) + "))";
}

// The recorder's file runs at 24000 samples a beat, that is at 48000 samples a second.
constexpr double kFileRate = 48000.0;

}  // namespace

// recorder_ is built in the initializer list, so the recorder() call in the body already finds a
// sequence to set to 120 beats a minute.
AUMIDIRecorder::AUMIDIRecorder() : recorder_(MIDIRecorder::make()) {
    // With automatic clearing off, every recorded event stays in the monitor until start() or
    // reset() empties it.
    setAutoClear(false);
    reset();
    recorder()->setTempo(120.0);
}

void AUMIDIRecorder::reset() {
    // The base monitor is reset first; then this class zeroes its own start and position and
    // leaves recording stopped.
    AUMIDIMonitor::reset();
    startTime_.store(0, std::memory_order_relaxed);
    eventPosition_.store(0, std::memory_order_relaxed);
    isStarted_.store(false, std::memory_order_relaxed);
}

void AUMIDIRecorder::setSamplerate(float rate) {
    // NaN, infinity, zero and negative rates leave the previous rate, first 48000, in place. This
    // is also why saveTake can divide by samplerate() without checking.
    if (std::isfinite(rate) && rate > 0.0f) samplerate_.store(rate, std::memory_order_relaxed);
}

void AUMIDIRecorder::start(std::int64_t time) {
    // The list is emptied before the start time is stored, so a take never mixes events from an
    // earlier start.
    clearMonitoring();
    startTime_.store(time, std::memory_order_relaxed);
    isStarted_.store(true, std::memory_order_relaxed);
}

void AUMIDIRecorder::stop() {
    // Only the timing is cleared: the kept events stay, so save() can still write them after
    // stop().
    startTime_.store(0, std::memory_order_relaxed);
    eventPosition_.store(0, std::memory_order_relaxed);
    isStarted_.store(false, std::memory_order_relaxed);
}

void AUMIDIRecorder::pause() {}

bool AUMIDIRecorder::filterGhostNotes(const AUMIDIEventEx& event) {
    const AUMIDIEvent& header = *event.pEvent();
    // Only the high nibble is compared, so every channel counts: a 0x93 with key 0 gives kind 0x90
    // and is filtered at any velocity.
    const std::uint8_t kind = header.data[0] & 0xF0;
    return (kind == STATUS_NOTEON || kind == STATUS_NOTEOFF) && header.data[1] == 0;
}

void AUMIDIRecorder::record(const AUMIDIEventEx& event) {
    // Events that arrive while stopped are dropped, not queued for later.
    if (!isStarted_.load(std::memory_order_relaxed)) return;
    if (filterGhostNotes(event)) return;
    const AUMIDIEvent& header = *event.pEvent();
    AUMIDIEventEx copy(header.eventType, event.array(), static_cast<std::uint32_t>(header.length),
                       header.eventSampleTime);
    // An event due at once belongs where the take has got to: the last recorded position.
    std::int64_t relative = eventPosition_.load(std::memory_order_relaxed);
    // Example: start 1000 and stamp 1500 give a relative time of 500. A difference that overflows
    // int64 drops the event and leaves the last position as it was.
    if (header.eventSampleTime != AUEventSampleTimeImmediate &&
        __builtin_sub_overflow(header.eventSampleTime, startTime_.load(std::memory_order_relaxed), &relative))
        return;  // no 64-bit sample time can hold it
    // The stored position is what the next immediate-time event will take as its time.
    eventPosition_.store(relative, std::memory_order_relaxed);
    copy.pEvent()->eventSampleTime = relative;
    debugprint("AUMIDIRecorder::record() : Recorded MIDI event: " + headerText(*copy.pEvent()));
    addMonitoring(copy);
}

std::int64_t AUMIDIRecorder::getCount() const {
    return getSize();
}

void AUMIDIRecorder::save(const URL& url) {
    // A take that lost events to a lack of memory is not written: the file there stays.
    if (allocationFailed()) {
        lastSaveStatus_.store(kAudio_MemFullError, std::memory_order_relaxed);
        try {
            debugprint("AUMIDIRecorder::save() : ERROR: Memory ran out while recording; nothing was saved.");
        } catch (const std::bad_alloc&) {
        }
        return;
    }
    try {
        saveTake(url);
    } catch (const std::bad_alloc&) {
        lastSaveStatus_.store(kAudio_MemFullError, std::memory_order_relaxed);
    }
}

void AUMIDIRecorder::saveTake(const URL& url) {
    sort();
    EventList events = getEvents();
    // getEvents() can fail to allocate without throwing; this turns that failure into the
    // bad_alloc that save() reports as kAudio_MemFullError.
    if (allocationFailed()) throw std::bad_alloc();
    // With nothing to write, recorder_ keeps the previous save's sequence and no file is touched.
    if (events.empty()) {
        lastSaveStatus_.store(kAudio_ParamError, std::memory_order_relaxed);
        debugprint("AUMIDIRecorder::save() : ERROR: The recorder list is empty.");
        return;
    }
    // Example: at 44100 the scale is about 1.0884, so a stamp of 44100 becomes 48000. At 48000 the
    // scale is exactly 1.
    const double scale = kFileRate / static_cast<double>(samplerate());
    // Copies at the file's rate, those stamped before the start at time 0; the kept events keep
    // their own times.
    EventList scaled;
    scaled.reserve(events.size());
    for (const auto& event : events) {
        const std::int64_t stamp = event->pEvent()->eventSampleTime;
        const double time = std::max(0.0, std::round(static_cast<double>(stamp) * scale));
        // A time of 2^63 or more cannot be cast to int64; such an event is left out of the file
        // rather than wrapped.
        if (!(time < 0x1p63)) continue;
        // When scaling does not change the time (always at 48000), the monitor's own event is
        // shared instead of copied.
        if (static_cast<std::int64_t>(time) == stamp) {
            scaled.push_back(event);
            continue;
        }
        // The copy keeps the monitor's event at its original time, so saving twice gives the same
        // file.
        auto copy = std::make_shared<AUMIDIEventEx>(*event);
        copy->pEvent()->eventSampleTime = static_cast<std::int64_t>(time);
        scaled.push_back(std::move(copy));
    }
    events = std::move(scaled);
    // A new recorder on each save means no events from a previous take remain in it. recorder()
    // returns this one even when saveToFile fails.
    auto fresh = MIDIRecorder::make();
    recorder_.store(fresh);
    fresh->setTempo(120.0);
    fresh->start();
    fresh->addAUMIDIEvents(events);
    fresh->stop();
    fresh->saveToFile(url);
    lastSaveStatus_.store(fresh->lastSaveStatus(), std::memory_order_relaxed);
}
