/*
 * Implements AiffFile on libsndfile. Reading opens the path with sf_open, takes the frame count
 * from the file's own COMM chunk, and copies up to 100 cue points for readMarker to hand out one
 * by one. Writing goes to an in-memory image through the virtual input/output callbacks below:
 * setAudioFormat opens it, markers are collected and handed over with SFC_SET_CUE before any
 * samples, writeSamples converts the caller's bytes in pieces, and close finalises the image and
 * writes it to the path atomically. Once a write comes up short, failed_ makes every later write
 * and the close fail.
 */
#include "engine/AIFF/AiffFile.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

#include "platform/Foundation/PropertyList.h"

namespace AIFF {

namespace {

std::uint32_t bigEndian32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

// The frame count in the header's common chunk. libsndfile reports only the frames actually
// present, so a truncated file would otherwise pass as a shorter complete one.
bool declaredFrameCount(const char* path, std::int64_t& frames) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), std::fclose);
    if (!file) return false;
    unsigned char header[12];
    // The 12-byte header is the FORM id, its size and the form type; only the id is checked, and
    // the chunk walk starts right after it.
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header || std::memcmp(header, "FORM", 4) != 0) return false;
    for (;;) {
        unsigned char chunk[8];
        // Reaching the end of the file without finding a COMM chunk ends here with false.
        if (std::fread(chunk, 1, sizeof chunk, file.get()) != sizeof chunk) return false;
        // AIFF sizes are big-endian and exclude the 8-byte chunk header.
        const std::uint32_t size = bigEndian32(chunk + 4);
        if (std::memcmp(chunk, "COMM", 4) == 0) {
            unsigned char common[6];
            // COMM starts with a 2-byte channel count followed by the 4-byte frame count, hence
            // common + 2.
            if (size < sizeof common || std::fread(common, 1, sizeof common, file.get()) != sizeof common) return false;
            frames = bigEndian32(common + 2);
            return true;
        }
        // Chunks are padded to an even length.
        if (std::fseek(file.get(), static_cast<long>(size) + (size & 1), SEEK_CUR) != 0) return false;
    }
}

// Sample size of the libsndfile subtype: 32-bit integer and float both give 32, and any other
// encoding gives 0.
int bitsOfSubtype(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 32;
    default: return 0;
    }
}

// libsndfile's virtual input/output on a growable memory image.
sf_count_t imageLength(void* user) {
    return static_cast<sf_count_t>(static_cast<AiffFile::MemoryImage*>(user)->bytes.size());
}

// Any whence other than SEEK_CUR or SEEK_END counts from the start. A target past the end is
// accepted; reads there return 0 and writes extend the image.
sf_count_t imageSeek(sf_count_t offset, int whence, void* user) {
    auto* image = static_cast<AiffFile::MemoryImage*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = image->position;
    else if (whence == SEEK_END) base = static_cast<sf_count_t>(image->bytes.size());
    const sf_count_t target = base + offset;
    if (target < 0) return -1;
    image->position = target;
    return target;
}

// Copies at most what lies between position and the end: asking for 10 bytes at position 95 of 100
// returns 5.
sf_count_t imageRead(void* data, sf_count_t count, void* user) {
    auto* image = static_cast<AiffFile::MemoryImage*>(user);
    const auto size = static_cast<sf_count_t>(image->bytes.size());
    if (count <= 0 || image->position >= size) return 0;
    const sf_count_t n = std::min(count, size - image->position);
    std::memcpy(data, image->bytes.data() + image->position, static_cast<std::size_t>(n));
    image->position += n;
    return n;
}

sf_count_t imageWrite(const void* data, sf_count_t count, void* user) {
    auto* image = static_cast<AiffFile::MemoryImage*>(user);
    if (count <= 0) return 0;
    // A write past the end grows the vector to the write's end, and any bytes skipped over by a
    // seek come out as zeros from resize. Returning 0 on allocation failure reports a short write
    // to libsndfile.
    const auto end = static_cast<std::size_t>(image->position + count);
    try {
        if (image->bytes.size() < end) image->bytes.resize(end);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    std::memcpy(image->bytes.data() + image->position, data, static_cast<std::size_t>(count));
    image->position += count;
    return count;
}

sf_count_t imageTell(void* user) {
    return static_cast<AiffFile::MemoryImage*>(user)->position;
}

// Puts the signed 8-bit sample in the top byte of an int, the left-aligned scale sf_write_int
// takes; 0x7F becomes 0x7F000000.
int leftAligned8(const unsigned char* p) {
    return static_cast<int>(static_cast<std::uint32_t>(p[0]) << 24);
}

// A packed 24-bit sample in the machine's byte order.
int leftAligned24(const unsigned char* p) {
    // On a little-endian machine, bytes 01 02 03 give 0x030201, which the shift turns into
    // 0x03020100 with the sample's sign in the int's top bit.
    std::uint32_t v;
    if constexpr (std::endian::native == std::endian::little)
        v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
    else
        v = std::uint32_t(p[2]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[0]) << 16);
    return static_cast<int>(v << 8);
}

// The fields follow SF_VIRTUAL_IO's order: length, seek, read, write, tell.
SF_VIRTUAL_IO memoryIO{imageLength, imageSeek, imageRead, imageWrite, imageTell};

}  // namespace

AiffFile::~AiffFile() {
    // Only close() copies a written image to its path, so destroying an open writing handle drops
    // the image.
    if (sndfile_) sf_close(sndfile_);
}

AiffFile* AiffFile::openForReading(const char* path) {
    if (!path) return nullptr;
    SF_INFO info{};
    SNDFILE* sndfile = sf_open(path, SFM_READ, &info);
    if (!sndfile) return nullptr;
    std::int64_t declared = 0;
    // Both opens must succeed, because the header's declared frame count is needed alongside
    // libsndfile's count.
    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_AIFF || !declaredFrameCount(path, declared)) {
        sf_close(sndfile);
        return nullptr;
    }
    auto* file = new AiffFile;
    file->sndfile_ = sndfile;
    file->info_ = info;
    file->declaredFrames_ = declared;
    file->path_ = path;
    // SF_CUES holds a fixed array of cue points and is allocated on the heap; when the command
    // does not return SF_TRUE, cues_ stays empty.
    if (auto cues = std::make_unique<SF_CUES>(); sf_command(sndfile, SFC_GET_CUE, cues.get(), sizeof(SF_CUES)) == SF_TRUE) {
        // 100 is the capacity of the cue_points array in SF_CUES, so a larger reported count
        // cannot read past it.
        const auto count = std::min<std::uint32_t>(cues->cue_count, 100);
        file->cues_.assign(cues->cue_points, cues->cue_points + count);
    }
    return file;
}

AiffFile* AiffFile::openForWriting(const char* path) {
    if (!path || !*path) return nullptr;
    auto* file = new AiffFile;
    file->writing_ = true;
    file->path_ = path;
    return file;
}

bool AiffFile::getAudioFormat(AiffFormat& format) const {
    // Only reading handles answer. frames is the header's declared count, which can exceed
    // availableFrames().
    if (writing_ || !sndfile_ || info_.channels < 1) return false;
    format.frames = declaredFrames_;
    format.channels = info_.channels;
    format.sampleRate = info_.samplerate;
    format.bits = bitsOfSubtype(info_.format);
    return true;
}

std::int64_t AiffFile::availableFrames() const { return writing_ ? 0 : info_.frames; }

bool AiffFile::readMarker(int& id, std::uint32_t& position, std::string& name) {
    // nextCue_ only moves forward, so each marker is returned once per handle.
    if (writing_ || nextCue_ >= cues_.size()) return false;
    const SF_CUE_POINT& cue = cues_[nextCue_++];
    id = cue.indx;
    position = cue.sample_offset;
    // The name field need not be null-terminated, so strnlen bounds it by the field size.
    name.assign(cue.name, strnlen(cue.name, sizeof cue.name));
    return true;
}

std::int64_t AiffFile::readSamples(short* samples, std::int64_t count) {
    if (writing_ || !sndfile_ || count < 0) return -1;
    // count is in values across all channels, not frames; a result below count means the data
    // ended or the read failed.
    return sf_read_short(sndfile_, samples, count);
}

std::int64_t AiffFile::readSamplesFloat(float* samples, std::int64_t count) {
    if (writing_ || !sndfile_ || count < 0) return -1;
    return sf_read_float(sndfile_, samples, count);
}

bool AiffFile::setAudioFormat(int channels, double sampleRate, int bits) {
    // A non-null sndfile_ means a format was already set, so a format can be set only once; the
    // negated range test also rejects NaN.
    if (!writing_ || sndfile_ || channels < 1 || channels > 1024 || !(sampleRate >= 1.0 && sampleRate <= INT_MAX)) return false;
    int subtype = 0;
    switch (bits) {
    case 8: subtype = SF_FORMAT_PCM_S8; break;
    case 16: subtype = SF_FORMAT_PCM_16; break;
    case 24: subtype = SF_FORMAT_PCM_24; break;
    // 32 bits selects float samples, not 32-bit integers.
    case 32: subtype = SF_FORMAT_FLOAT; break;
    default: return false;
    }
    SF_INFO info{};
    info.channels = channels;
    // The rate is rounded to the nearest integer: 44099.6 becomes 44100.
    info.samplerate = static_cast<int>(sampleRate + 0.5);
    info.format = SF_FORMAT_AIFF | subtype;
    if (!sf_format_check(&info)) return false;
    // From here libsndfile writes the header and all later data into image_ through memoryIO.
    sndfile_ = sf_open_virtual(&memoryIO, SFM_WRITE, &info, &image_);
    if (!sndfile_) return false;
    info_ = info;
    bits_ = bits;
    return true;
}

bool AiffFile::startWritingMarkers() {
    // libsndfile takes markers only before the first sample.
    if (!writing_ || !sndfile_ || samplesStarted_ || markersOpen_) return false;
    // cues_ collects this block's markers; each new block starts again from empty.
    markersOpen_ = true;
    cues_.clear();
    return true;
}

bool AiffFile::writeMarker(int id, std::int64_t position, const char* name) {
    // Allows at most 100 markers, the SF_CUES capacity. Positions are sample frames and must fit
    // in 32 bits.
    if (!markersOpen_ || position < 0 || position > UINT32_MAX || cues_.size() >= 100) return false;
    SF_CUE_POINT cue{};
    cue.indx = id;
    cue.position = static_cast<std::uint32_t>(position);
    cue.fcc_chunk = 0x61746164;  // "data"
    cue.sample_offset = static_cast<std::uint32_t>(position);
    // snprintf cuts a long name to the field and always terminates it; a null name becomes an
    // empty one.
    std::snprintf(cue.name, sizeof cue.name, "%s", name ? name : "");
    cues_.push_back(cue);
    return true;
}

bool AiffFile::endWritingMarkers() {
    if (!markersOpen_) return false;
    // The flag is cleared before the command, so a failed SFC_SET_CUE still ends the block.
    markersOpen_ = false;
    auto cues = std::make_unique<SF_CUES>();
    cues->cue_count = static_cast<std::uint32_t>(cues_.size());
    std::copy(cues_.begin(), cues_.end(), cues->cue_points);
    return sf_command(sndfile_, SFC_SET_CUE, cues.get(), sizeof(SF_CUES)) == SF_TRUE;
}

bool AiffFile::startWritingSamples() {
    if (!writing_ || !sndfile_ || samplesStarted_) return false;
    // An unfinished marker block is dropped.
    markersOpen_ = false;
    // From here startWritingMarkers refuses, which keeps markers ahead of the samples.
    samplesStarted_ = true;
    return true;
}

bool AiffFile::writeSamples(const void* samples, std::size_t bytes) {
    if (!samplesStarted_ || failed_) return false;
    // For 24-bit stereo, width is 3 and frameBytes is 6, so bytes must be a multiple of 6.
    const std::size_t width = static_cast<std::size_t>(bits_ / 8);
    const std::size_t frameBytes = width * static_cast<std::size_t>(info_.channels);
    if (bytes % frameBytes != 0 || (bytes && !samples)) return false;
    const auto* raw = static_cast<const unsigned char*>(samples);
    // Converted in pieces of whole frames: the caller's bytes need not be aligned.
    const std::size_t piece = 4096 / static_cast<std::size_t>(info_.channels) * static_cast<std::size_t>(info_.channels);
    // done counts sample values, not bytes; the loop stops after the first short write.
    for (std::size_t done = 0; done < bytes / width && !failed_; done += piece) {
        const std::size_t count = std::min(piece, bytes / width - done);
        const unsigned char* from = raw + done * width;
        sf_count_t written = 0;
        if (bits_ == 16) {
            short values[4096];
            std::memcpy(values, from, count * width);
            written = sf_write_short(sndfile_, values, static_cast<sf_count_t>(count));
        } else if (bits_ == 32) {
            float values[4096];
            std::memcpy(values, from, count * width);
            written = sf_write_float(sndfile_, values, static_cast<sf_count_t>(count));
        } else {
            // 8 and 24-bit samples go through libsndfile's int interface, left-aligned.
            int values[4096];
            // 8-bit samples lie one byte apart, 24-bit samples three bytes apart.
            for (std::size_t i = 0; i < count; ++i) values[i] = bits_ == 8 ? leftAligned8(from + i) : leftAligned24(from + i * 3);
            written = sf_write_int(sndfile_, values, static_cast<sf_count_t>(count));
        }
        // failed_ stays set, so every later writeSamples, endWritingSamples and close on this
        // handle reports failure.
        if (written != static_cast<sf_count_t>(count)) failed_ = true;
    }
    return !failed_;
}

bool AiffFile::endWritingSamples() {
    if (!samplesStarted_) return false;
    // It may be called more than once; each call only flushes and reports whether any write
    // failed.
    if (sndfile_) sf_write_sync(sndfile_);
    return !failed_;
}

bool AiffFile::close() {
    // Clearing sndfile_ first means neither a second close() nor the destructor closes the handle
    // again.
    SNDFILE* sndfile = sndfile_;
    sndfile_ = nullptr;
    // A reading handle with nothing open counts as closed successfully.
    if (!writing_) return !sndfile || sf_close(sndfile) == 0;
    // sf_close completes the image in memory. Only after that, and only if no write failed, is the
    // image written to the path.
    if (!sndfile || sf_close(sndfile) != 0 || failed_) return false;
    const std::span<const std::uint8_t> bytes(image_.bytes.data(), image_.bytes.size());
    return kivo::writeFileAtomically(path_, bytes).has_value();
}

}  // namespace AIFF
