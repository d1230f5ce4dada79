// Shared by the MIDI sequence tests: log-line builders, an output capture and a listener that
// records every call it receives. One definition, in tests/support.
#pragma once

#include "support/SequenceListener.h"
