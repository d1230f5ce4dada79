// The AIFF file operations the AIFF helpers need, on libsndfile: reading the format, markers and
// samples of an AIFF or AIFF-C file, and writing one with markers placed before its samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sndfile.h>

namespace AIFF {

struct AiffFormat {
    std::int64_t frames = 0;  // frames the header declares
    int channels = 0;
    double sampleRate = 0.0;
    int bits = 0;  // 8, 16, 24 or 32; 0 for encodings without a plain sample size
};

// An open AIFF file. Reading handles come from openForReading, writing handles from
// openForWriting; a written file only appears at its path when close() succeeds.
class AiffFile {
public:
    ~AiffFile();
    AiffFile(const AiffFile&) = delete;
    AiffFile& operator=(const AiffFile&) = delete;

    // Null when the file cannot be opened or is not an AIFF or AIFF-C file.
    static AiffFile* openForReading(const char* path);
    static AiffFile* openForWriting(const char* path);

    // Reading.
    bool getAudioFormat(AiffFormat& format) const;
    // Frames present in the file; fewer than declared when the file is truncated.
    std::int64_t availableFrames() const;
    // The next marker in file order; false when there is none left.
    bool readMarker(int& id, std::uint32_t& position, std::string& name);
    // 16-bit samples (all channels interleaved); the number of values read.
    std::int64_t readSamples(short* samples, std::int64_t count);
    // Samples as floats (integer formats scaled to -1..1); the number of values read.
    std::int64_t readSamplesFloat(float* samples, std::int64_t count);

    // Writing, in this order: format, markers (optional), samples, close.
    bool setAudioFormat(int channels, double sampleRate, int bits);
    bool startWritingMarkers();
    bool writeMarker(int id, std::int64_t position, const char* name);
    bool endWritingMarkers();
    bool startWritingSamples();
    // Native-order samples of the set bit depth: signed 8, 16 or packed 24-bit integers, or
    // 32-bit floats; `bytes` a whole number of frames.
    bool writeSamples(const void* samples, std::size_t bytes);
    bool endWritingSamples();

    // Closes the file; for a written file, puts it in place at its path. False on failure (the
    // earlier file at the path stays). Deleting a written file without close() drops it.
    bool close();

    // Memory image of a file being written (used by libsndfile's virtual input/output).
    struct MemoryImage {
        std::vector<unsigned char> bytes;
        sf_count_t position = 0;
    };

private:
    AiffFile() = default;

    SNDFILE* sndfile_ = nullptr;
    SF_INFO info_{};
    bool writing_ = false;
    std::string path_;
    std::int64_t declaredFrames_ = 0;
    std::vector<SF_CUE_POINT> cues_;
    std::size_t nextCue_ = 0;
    int bits_ = 0;
    bool markersOpen_ = false;
    bool samplesStarted_ = false;
    bool failed_ = false;
    MemoryImage image_;
};

}  // namespace AIFF
