// Render-time types of the audio-unit interface: status codes, buffer lists, time stamps,
// render events and the host blocks. Plain records with fixed layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

using OSStatus = int32_t;
using AUAudioFrameCount = uint32_t;
using AUAudioChannelCount = uint32_t;
using AUEventSampleTime = int64_t;
using AUParameterAddress = uint64_t;
using AUValue = float;
using NSInteger = int64_t;
using NSUInteger = uint64_t;

constexpr OSStatus noErr = 0;
constexpr OSStatus kAudio_ParamError = -50;
constexpr OSStatus kAudio_MemFullError = -108;
constexpr OSStatus kAudioUnitErr_InvalidParameter = -10878;
constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;
constexpr OSStatus kAudioUnitErr_NoConnection = -10876;
constexpr OSStatus kAudioUnitErr_FailedInitialization = -10875;
constexpr OSStatus kAudioUnitErr_TooManyFramesToProcess = -10874;
constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10868;
constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
constexpr OSStatus kAudioUnitErr_InvalidScope = -10866;
constexpr OSStatus kAudioUnitErr_InvalidFilePath = -66742;
// Unlike the codes above these are positive, so a check for a negative status does not catch them.
constexpr OSStatus kAudioFileInvalidFileError = 0x6474613F;            // 'dta?' malformed data
constexpr OSStatus kAudioFileUnsupportedDataFormatError = 0x666D743F;  // 'fmt?'
constexpr OSStatus kAudioFileUnspecifiedError = 0x7768743F;            // 'wht?' write failed

// mDataByteSize counts bytes, not frames: 512 frames of interleaved stereo float give
// mNumberChannels 2 and mDataByteSize 512 × 2 × 4 = 4096.
struct AudioBuffer {
    uint32_t mNumberChannels;
    uint32_t mDataByteSize;
    void* mData;
};

// Variable-length: mNumberBuffers entries follow in mBuffers (allocate with AudioBufferListSize).
struct AudioBufferList {
    // mBuffers is declared with one element; further entries are reached by indexing past it, into
    // memory sized with AudioBufferListSize.
    uint32_t mNumberBuffers;
    AudioBuffer mBuffers[1];
};

constexpr std::size_t AudioBufferListSize(uint32_t buffers) {
    // For 2 buffers on a 64-bit target, the offset is 8 and each AudioBuffer 16 bytes, so 8 + 32 =
    // 40. Zero counts as one, so the declared element always fits.
    return offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * (buffers > 0 ? buffers : 1);
}

// mFlags says which fields hold values through the Valid bits below; a default stamp sets none,
// with a rate scalar of 1.
struct AudioTimeStamp {
    double mSampleTime = 0.0;
    uint64_t mHostTime = 0;
    double mRateScalar = 1.0;
    uint64_t mWordClockTime = 0;
    uint32_t mFlags = 0;
    uint32_t mReserved = 0;
};

constexpr uint32_t kAudioTimeStampSampleTimeValid = 1u << 0;
constexpr uint32_t kAudioTimeStampHostTimeValid = 1u << 1;

using AudioUnitRenderActionFlags = uint32_t;
// Each action flag is a single distinct bit, so several can be combined in the one word behind
// actionFlags.
constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PreRender = 1u << 2;
constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PostRender = 1u << 3;
constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_OutputIsSilence = 1u << 4;

// Sample time meaning "as soon as possible" in scheduled events.
constexpr AUEventSampleTime AUEventSampleTimeImmediate = static_cast<AUEventSampleTime>(0xffffffff00000000ULL);

// The values are not contiguous; 4 to 7 are unused.
enum AURenderEventType : uint8_t {
    AURenderEventParameter = 1,
    AURenderEventParameterRamp = 2,
    AURenderEventMIDIList = 3,
    AURenderEventMIDI = 8,
    AURenderEventMIDISysEx = 9,
    AURenderEventMIDIEventList = 10,
};

union AURenderEvent;

// The common prefix of every event: next, the sample time and the type sit at the same offsets in
// each union member, as asserted below, so the header can be read before the type is known.
struct AURenderEventHeader {
    union AURenderEvent* next;
    AUEventSampleTime eventSampleTime;
    AURenderEventType eventType;
    uint8_t reserved;
};

// reserved[3] fills the bytes after the one-byte type, so the ramp duration lands at offset 20,
// the address at 24 and the value at 32.
struct AUParameterEvent {
    union AURenderEvent* next;
    AUEventSampleTime eventSampleTime;
    AURenderEventType eventType;
    uint8_t reserved[3];
    AUAudioFrameCount rampDurationSampleFrames;
    AUParameterAddress parameterAddress;
    AUValue value;
};

// The three data bytes follow cable directly at offset 21, filling the record to exactly 24 bytes
// with no tail padding.
struct AUMIDIEvent {
    union AURenderEvent* next;
    AUEventSampleTime eventSampleTime;
    AURenderEventType eventType;
    uint8_t reserved;
    uint16_t length;
    uint8_t cable;
    uint8_t data[3];
};

// Every member begins with the header's fields, so eventType can be read through head whichever
// member was written.
union AURenderEvent {
    AURenderEventHeader head;
    AUParameterEvent parameter;
    AUMIDIEvent MIDI;
};

// These asserts pin the record layouts; any change of field order, type or padding stops the build
// here instead of shifting offsets silently.
static_assert(sizeof(AUMIDIEvent) == 24);
static_assert(offsetof(AUMIDIEvent, next) == 0);
static_assert(offsetof(AUMIDIEvent, eventSampleTime) == 8);
static_assert(offsetof(AUMIDIEvent, eventType) == 16);
static_assert(offsetof(AUMIDIEvent, reserved) == 17);
static_assert(offsetof(AUMIDIEvent, length) == 18);
static_assert(offsetof(AUMIDIEvent, cable) == 20);
static_assert(offsetof(AUMIDIEvent, data) == 21);
static_assert(offsetof(AUParameterEvent, rampDurationSampleFrames) == 20);
static_assert(offsetof(AUParameterEvent, parameterAddress) == 24);
static_assert(offsetof(AUParameterEvent, value) == 32);
static_assert(offsetof(AURenderEventHeader, eventType) == 16);

// Host blocks. They are set before rendering starts and called by reference on the render
// thread, so calling them never copies or allocates.
using AURenderPullInputBlock = std::function<OSStatus(AudioUnitRenderActionFlags* actionFlags,
                                                      const AudioTimeStamp* timestamp,
                                                      AUAudioFrameCount frameCount,
                                                      NSInteger inputBusNumber,
                                                      AudioBufferList* inputData)>;

using AUMIDIOutputEventBlock = std::function<OSStatus(AUEventSampleTime eventSampleTime, uint8_t cable,
                                                      NSInteger length, const uint8_t* midiBytes)>;

using AUInternalRenderBlock = std::function<OSStatus(AudioUnitRenderActionFlags* actionFlags,
                                                     const AudioTimeStamp* timestamp,
                                                     AUAudioFrameCount frameCount,
                                                     NSInteger outputBusNumber,
                                                     AudioBufferList* outputData,
                                                     const AURenderEvent* realtimeEventListHead,
                                                     const AURenderPullInputBlock* pullInputBlock)>;

// Stored only: their presence matters, nothing calls them.
using AUHostMusicalContextBlock = std::function<bool(double* currentTempo, double* timeSignatureNumerator,
                                                     NSInteger* timeSignatureDenominator,
                                                     double* currentBeatPosition,
                                                     NSInteger* sampleOffsetToNextBeat,
                                                     double* currentMeasureDownbeatPosition)>;
using AUHostTransportStateFlags = uint64_t;
using AUHostTransportStateBlock = std::function<bool(AUHostTransportStateFlags* transportStateFlags,
                                                     double* currentSamplePosition,
                                                     double* cycleStartBeatPosition,
                                                     double* cycleEndBeatPosition)>;
using AUScheduleMIDIEventBlock = std::function<void(AUEventSampleTime eventSampleTime, uint8_t cable,
                                                    NSInteger length, const uint8_t* midiBytes)>;
