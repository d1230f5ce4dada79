/*
 * Exposes AIFF loading and writing as plain functions over module-level state. findMarkers and
 * loadAiffFile open a file and leave its declared frame count and first two markers in sampleLen,
 * marker1 and marker2. loadAiffFile also fills the left and right float arrays, which the getters
 * hand out until cleanAiffFile or the next load frees them. convertToMonoFiles splits a stereo
 * file into two headerless raw sample files, and convert2Aiff writes an AIFF file from interleaved
 * samples, with optional loop markers set through setMarkers.
 */
#include "engine/AIFF/AiffHelpers.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/AIFF/AiffFile.h"
#include "platform/Foundation/PropertyList.h"

namespace AIFF {

// Sample positions of the first two markers of the last file opened, or the loop points last
// passed to setMarkers.
int marker1 = 0;
int marker2 = 0;
// The declared frame count of the last file opened, clamped to INT32_MAX.
int sampleLen = 0;
// Owned by the module: loadAiffFile allocates these and cleanAiffFile frees them; right stays null
// for mono files.
float* left = nullptr;
float* right = nullptr;
// The number of frames held in left and right, stored as a float.
float len = 0.0f;
int mono = 0;

namespace {

// Values a file may hand over in one piece; larger counts are refused as an allocation failure.
constexpr std::int64_t kMaxSampleValues = std::int64_t(1) << 31;

// Deleting a handle closes it; a file being written is dropped unless close() succeeded first.
struct FileCloser {
    void operator()(AiffFile* file) const { delete file; }
};
using FileHandle = std::unique_ptr<AiffFile, FileCloser>;

int frameCountAsInt(std::int64_t frames) {
    // Frame counts above INT32_MAX are reported as INT32_MAX through the int API.
    return frames > INT32_MAX ? INT32_MAX : static_cast<int>(frames);
}

// Opens a file for reading and reads its format, with the error lines of every reader.
FileHandle openWithFormat(const char* filename, AiffFormat& format) {
    FileHandle file(AiffFile::openForReading(filename));
    if (!file) {
        std::printf("ERROR: File '%s' could not be opened.\n", filename ? filename : "(null)");
        return nullptr;
    }
    if (!file->getAudioFormat(format)) {
        std::printf("ERROR: The audio format could not be read.\n");
        return nullptr;
    }
    return file;
}

void readTwoMarkers(AiffFile& file, bool warn) {
    int id = 0;
    std::uint32_t position = 0;
    std::string name;
    int count = 0;
    while (file.readMarker(id, position, name)) {
        // Marker positions are clamped to int in the same way as frame counts.
        const int value = position > INT32_MAX ? INT32_MAX : static_cast<int>(position);
        // The first marker in file order goes to marker1 and the next one to marker2; reading
        // stops after the second.
        if (count == 0) marker1 = value;
        else marker2 = value;
        if (++count == 2) {
            if (warn) std::printf("WARNING: Unsupported additional markers in audio file. Ignoring.\n");
            break;
        }
    }
}

// Resets the markers and frame count, opens the file and reads its frame count and markers.
FileHandle openWithMarkers(const char* filename, AiffFormat& format, bool warn) {
    // These are reset before opening, so a failed open leaves zeros rather than the previous
    // file's values.
    marker1 = 0;
    marker2 = 0;
    sampleLen = 0;
    FileHandle file = openWithFormat(filename, format);
    if (!file) return nullptr;
    sampleLen = frameCountAsInt(format.frames);
    readTwoMarkers(*file, warn);
    return file;
}

// Allocates and reads every sample value of the file; null after printing the failure.
template <typename T>
std::unique_ptr<T[]> readAll(AiffFile& file, const AiffFormat& format, const char* allocationLine) {
    // Values across all channels: 48000 stereo frames make 96000.
    const std::int64_t values = format.frames * format.channels;
    if (values > kMaxSampleValues) {
        std::printf("%s", allocationLine);
        return nullptr;
    }
    // A file shorter than its header says cannot be read completely; found before allocating.
    if (file.availableFrames() < format.frames) {
        std::printf("ERROR: The file could not be read completely.\n");
        return nullptr;
    }
    // A nothrow new turns an allocation failure into the printed line instead of an exception.
    std::unique_ptr<T[]> samples(new (std::nothrow) T[static_cast<std::size_t>(values)]);
    if (!samples) {
        std::printf("%s", allocationLine);
        return nullptr;
    }
    std::int64_t read = 0;
    // T picks the reader: short gets libsndfile's 16-bit values, float its scaled floats.
    if constexpr (std::is_same_v<T, short>) read = file.readSamples(samples.get(), values);
    else read = file.readSamplesFloat(samples.get(), values);
    if (read != values) {
        std::printf("ERROR: The file could not be read completely.\n");
        return nullptr;
    }
    return samples;
}

// Splits interleaved values into the module's arrays, each value divided by `divisor`.
template <typename T>
bool fillChannels(const T* samples, std::int64_t frames, int channels, float divisor) {
    // left receives channel 0 of each frame, which for a mono file is every value.
    left = new (std::nothrow) float[static_cast<std::size_t>(frames)];
    if (!left) {
        std::printf("ERROR: Could not allocate left buffer.\n");
        return false;
    }
    if (channels == 2) {
        right = new (std::nothrow) float[static_cast<std::size_t>(frames)];
        if (!right) {
            std::printf("ERROR: Could not allocate right buffer.\n");
            delete[] left;
            left = nullptr;
            return false;
        }
    }
    for (std::int64_t i = 0; i < frames; ++i) {
        // With a divisor of 32767, 16384 becomes about 0.5 and -32768 comes out slightly below -1.
        left[i] = static_cast<float>(samples[i * channels]) / divisor;
        if (channels == 2) right[i] = static_cast<float>(samples[i * 2 + 1]) / divisor;
    }
    len = static_cast<float>(frames);
    return true;
}

short toShort(float value) {
    // NaN fails scaled == scaled and becomes 0. Out-of-range values clamp, and the cast truncates
    // toward zero, so 0.5 gives 16383.
    const float scaled = value * 32767.0f;
    if (!(scaled == scaled)) return 0;
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32768.0f) return -32768;
    return static_cast<short>(scaled);
}

// Writes every second value from `first` on, converted to the raw sample type Out.
template <typename Out, typename In, typename Convert>
bool writeChannel(const std::string& path, const In* samples, std::int64_t frames, int first, Convert convert) {
    // An allocation failure returns false, which the caller reports as a file that could not be
    // opened.
    std::vector<Out> values;
    try {
        values.resize(static_cast<std::size_t>(frames));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // samples is stereo interleaved: first 0 takes the left values, 1 the right values.
    for (std::int64_t i = 0; i < frames; ++i) values[i] = convert(samples[i * 2 + first]);
    // The file holds raw native-order values with no header.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(values.data()),
                                              values.size() * sizeof(Out));
    return kivo::writeFileAtomically(path, bytes).has_value();
}

// "<folder><name><suffix>" in a 1024-byte limit; false when it does not fit.
bool channelPath(std::string& path, const char* folder, const char* name, const char* suffix) {
    char buffer[1024];
    // A null folder or name counts as empty: folder "out/", name "kick" and suffix " (L).pcm" give
    // "out/kick (L).pcm".
    const int n = std::snprintf(buffer, sizeof buffer, "%s%s%s", folder ? folder : "", name ? name : "", suffix);
    // A negative result means snprintf failed, and one of 1024 or more means the path was cut
    // short.
    if (n < 0 || n >= static_cast<int>(sizeof buffer)) return false;
    path = buffer;
    return true;
}

template <typename In, typename ToShort, typename ToFloat>
int writeChannels(const In* samples, std::int64_t frames, const char* folder, const char* name, int bits,
                  ToShort toShortSample, ToFloat toFloatSample) {
    static const char* const suffixes[2] = {" (L).pcm", " (R).pcm"};
    static const char* const errors[2] = {"ERROR: The file for left channel could not be opened.\n",
                                          "ERROR: The file for right channel could not be opened.\n"};
    // Left is written before right, so when the right file fails, the left file stays written.
    for (int channel = 0; channel < 2; ++channel) {
        std::string path;
        bool written = channelPath(path, folder, name, suffixes[channel]);
        if (written) {
            // bits 16 writes shorts; any other value writes floats.
            written = bits == 16 ? writeChannel<short>(path, samples, frames, channel, toShortSample)
                                 : writeChannel<float>(path, samples, frames, channel, toFloatSample);
        }
        if (!written) {
            std::printf("%s", errors[channel]);
            return -1;
        }
    }
    return 0;
}

}  // namespace

int findMarkers(const char* filename) {
    AiffFormat format;
    // Only the markers and frame count are wanted; the file closes when the handle goes out of
    // scope.
    return openWithMarkers(filename, format, true) ? 0 : -1;
}

int getMarker1() { return marker1; }
int getMarker2() { return marker2; }
int getSampleLen() { return sampleLen; }

int loadAiffFile(const char* filename) {
    // The module owns the arrays, so a new load releases the previous ones.
    cleanAiffFile();
    // sampleLen is cleared again so that after a failed open getSampleLen reports 0.
    sampleLen = 0;
    AiffFormat format;
    FileHandle file = openWithFormat(filename, format);
    if (!file) return -1;
    sampleLen = frameCountAsInt(format.frames);

    // Only 16-bit mono or stereo and 32-bit stereo files are loaded; any other format loads no
    // arrays but still returns the frame count.
    if ((format.channels == 2 || format.channels == 1) && format.bits == 16) {
        auto samples = readAll<short>(*file, format, "ERROR: Could not allocate sample buffer.\n");
        // 16-bit values are scaled by 1/32767, while the floats from libsndfile below pass through
        // unchanged.
        if (!samples || !fillChannels(samples.get(), format.frames, format.channels, 32767.0f)) return -1;
    } else if (format.channels == 2 && format.bits == 32) {
        auto samples = readAll<float>(*file, format, "ERROR: TCould not allocate sample buffer.\n");
        if (!samples || !fillChannels(samples.get(), format.frames, 2, 1.0f)) return -1;
    }
    return sampleLen;
}

// Truncates len back to an int frame count.
int getAiffFileSize() { return static_cast<int>(len); }
float* getAiffFileLeft() { return left; }
float* getAiffFileRight() { return right; }

void cleanAiffFile() {
    // delete[] on a null pointer does nothing, so this may also be called before any load.
    delete[] left;
    delete[] right;
    left = nullptr;
    right = nullptr;
    len = 0.0f;
    mono = 0;
}

int convertToMonoFiles(const char* filename, const char* folder, const char* name, int bits) {
    AiffFormat format;
    // Markers are read with warnings off and end up in marker1 and marker2 as a side effect.
    FileHandle file = openWithMarkers(filename, format, false);
    if (!file) return -1;
    if (format.channels != 2) {
        std::printf("ERROR: The channel count of the file is not supported.\n");
        return -1;
    }
    // For 16-bit input, bits 16 copies the values unchanged, and any other bits writes floats
    // scaled by 1/32767.
    if (format.bits == 16) {
        auto samples = readAll<short>(*file, format, "ERROR: Could not allocate sample buffer.\n");
        if (!samples) return -1;
        return writeChannels(samples.get(), format.frames, folder, name, bits, [](short v) { return v; },
                             [](short v) { return static_cast<float>(v) / 32767.0f; });
    }
    if (format.bits == 32) {
        auto samples = readAll<float>(*file, format, "ERROR: TCould not allocate sample buffer.\n");
        if (!samples) return -1;
        // bits 32 keeps the floats; anything else writes 16-bit integers.
        return writeChannels(samples.get(), format.frames, folder, name, bits == 32 ? 32 : 16, toShort,
                             [](float v) { return v; });
    }
    // Files of any other source depth write nothing and return 0.
    return 0;
}

int convert2Aiff(const char* filename, void* samples, int count, int channels, int bits, int loopStart, int loopEnd,
                 float sampleRate) {
    // count is the number of values over all channels and must make whole frames: 96000 stereo
    // values are 48000 frames.
    if (channels < 1 || count < 0 || count % channels != 0 || (count > 0 && !samples)) return -1;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return -1;
    // Nothing appears at filename until close() succeeds; every early return drops the image.
    FileHandle file(AiffFile::openForWriting(filename));
    if (!file) return -1;
    if (!file->setAudioFormat(channels, static_cast<double>(sampleRate), bits)) return -1;
    // libsndfile takes markers only before the samples.
    if (loopStart != -1 && loopEnd > loopStart && setMarkers(file.get(), loopStart, loopEnd) != 0)
        std::printf("ERROR: Could not set loop markers!.");
    if (file->startWritingSamples()) {
        // Each value takes bits / 8 bytes, so 96000 16-bit values are 192000 bytes.
        const std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(bits / 8);
        if (!file->writeSamples(samples, bytes) || !file->endWritingSamples()) return -1;
    }
    // close() finalises the header and writes the file atomically.
    return file->close() ? 0 : -1;
}

int convert2Aiff2(const char*, void*, int) { return 0; }

int setMarkers(AiffFile* handle, int begin, int end) {
    if (!handle || !handle->startWritingMarkers()) return -1;
    // The module markers take the requested loop points even when writing them fails below.
    marker1 = begin;
    marker2 = end;
    // Ids 1 and 2 mark the loop, and positions must not be negative, so a negative begin fails. A
    // failed marker leaves the block open, and startWritingSamples later drops it.
    if (!handle->writeMarker(1, begin, "loop begin") || !handle->writeMarker(2, end, "loop end")) return -1;
    return handle->endWritingMarkers() ? 0 : -1;
}

}  // namespace AIFF
