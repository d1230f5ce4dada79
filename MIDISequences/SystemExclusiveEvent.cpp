/*
 * Gives a system-exclusive event its status mask and prints it. Its `type` byte starts as 0xF0 and
 * is set apart from the payload.
 */
#include "MIDISequences/SystemExclusiveEvent.h"

#include "Common/Logging.h"
#include "Common/MIDIConstants.h"
#include "Foundation/Describe.h"
#include "MIDISequences/NodeText.h"

// This runs after UserEvent's constructor, so STATUS_SYSEX replaces the STATUS_RESET mask set
// there.
SystemExclusiveEvent::SystemExclusiveEvent() { setStatusMask(STATUS_SYSEX); }

// UserEvent::dumpout is not called, so neither the base event lines nor the text form are printed.
void SystemExclusiveEvent::dumpout() {
    using kivo::eventDumpLine;
    safeprint(eventDumpLine("type", kivo::describe(type())));
    safeprint(eventDumpLine("length", kivo::describe(length())));
    safeprint(eventDumpLine("data", kivo::describe(data())));
    safeprint(eventDumpLine("hexadecimal", toHex()));
}

std::uint8_t SystemExclusiveEvent::type() const { return type_; }
void SystemExclusiveEvent::setType(std::uint8_t type) { type_ = type; }
