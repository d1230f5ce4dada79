/*
 * Splits a render-event list by channel in two passes. The first pass copies the MIDI views of
 * kept events into tempListME, and the second links a heap copy of each one that belongs to the
 * instance into a new list. channelHeads records the heads for instances 0 to 15, and
 * deallocateRealtimeEventListHead() and the destructor free those through releaseList().
 */
#include "MIDISequences/AUMIDIEventListSplitter.h"

#include <cstring>

#include "Common/MIDIConstants.h"

AUMIDIEventListSplitter::~AUMIDIEventListSplitter() {
    for (std::int64_t instance = 0; instance < NUMSAMPLERS; ++instance) deallocateRealtimeEventListHead(instance);
}

AURenderEvent* AUMIDIEventListSplitter::splitRealtimeEventListHead(const AURenderEvent* allEvents,
                                                                   std::int64_t instance) {
    if (instance >= NUMSAMPLERS || instance < -1) return nullptr;

    std::vector<AUMIDIEvent>().swap(tempListME);
    for (const AURenderEvent* event = allEvents; event != nullptr; event = event->head.next) {
        // Only MIDI and SysEx events are collected; their records hold the MIDI view, so the
        // status byte is read from those alone.
        const AURenderEventType type = event->head.eventType;
        if (type != AURenderEventMIDI && type != AURenderEventMIDISysEx) continue;
        const AUMIDIEvent& midi = event->MIDI;
        const std::uint8_t status = midi.data[0];
        if (status < STATUS_NOTEOFF) continue;
        if (status < STATUS_SYSEX) {
            const std::uint8_t channel = status & 0x0F;
            if (filters(channel)) continue;
            // No channel equals -1, so for instance -1 every channel message is dropped and only
            // system messages pass.
            if (channel != instance) continue;
        }
        tempListME.push_back(midi);
    }
    // Returning here leaves the slot as it was; a second pass that keeps nothing sets the slot to
    // null.
    if (tempListME.empty()) return nullptr;

    std::vector<AURenderEvent>().swap(tempListRE);
    AURenderEvent* head = nullptr;
    AURenderEvent* tail = nullptr;
    for (const AUMIDIEvent& e : tempListME) {
        // System messages, too, reach instance k only when their low nibble is k.
        if (instance != -1 && (e.data[0] & 0x0F) != instance) continue;
        AURenderEvent record;
        // Zeroing first clears the bytes of the record that the MIDI view does not cover.
        std::memset(&record, 0, sizeof record);
        record.MIDI = e;
        record.MIDI.next = nullptr;
        tempListRE.push_back(record);
        auto* node = new AURenderEvent(record);
        if (head == nullptr) head = node;
        // Nodes link through their MIDI view's next field, which releaseList() follows.
        if (tail != nullptr) tail->MIDI.next = node;
        tail = node;
    }
    if (instance != -1) channelHeads[static_cast<std::size_t>(instance)] = head;
    return head;
}

void AUMIDIEventListSplitter::deallocateRealtimeEventListHead(std::int64_t instance) {
    if (instance >= NUMSAMPLERS || instance < 0) return;
    auto& slot = channelHeads[static_cast<std::size_t>(instance)];
    releaseList(slot);
    slot = nullptr;
}

const AURenderEvent* AUMIDIEventListSplitter::channelHead(std::int64_t instance) const {
    if (instance >= NUMSAMPLERS || instance < 0) return nullptr;
    return channelHeads[static_cast<std::size_t>(instance)];
}

void AUMIDIEventListSplitter::releaseList(AURenderEvent* head) noexcept {
    while (head != nullptr) {
        AURenderEvent* next = head->MIDI.next;
        delete head;
        head = next;
    }
}
