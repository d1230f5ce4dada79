/*
 * Opens a file URL with libsndfile, checks that it holds some audio of at most kMaximumSeconds,
 * decodes every frame as interleaved float in one read, then splits it into one vector per
 * channel. Failures come back as an Error carrying kAudioFileInvalidFileError and a text naming
 * the reason.
 */
#include "AVFoundation/AVAudioFile.h"

#include <sndfile.h>

#include <string>

#include "AudioToolbox/AudioToolbox.h"

namespace {

std::unexpected<Error> failure(const std::string& text) {
    return std::unexpected(Error::osStatus(kAudioFileInvalidFileError, text));
}

}  // namespace

std::expected<std::shared_ptr<AVAudioFile>, Error> AVAudioFile::forReading(const URL& url) {
    if (!url.isFileURL()) return failure("The URL is not a file URL.");
    SF_INFO info{};
    SNDFILE* handle = sf_open(url.path().c_str(), SFM_READ, &info);
    if (!handle) return failure(std::string("The file could not be read as audio: ") + sf_strerror(nullptr));
    // Closes the handle on every return after a successful open, the successful one included,
    // since the samples are copied out before returning.
    struct Closer {
        SNDFILE* handle;
        ~Closer() { sf_close(handle); }
    } closer{handle};

    if (info.channels <= 0 || info.samplerate <= 0) return failure("The file has no audio channels.");
    if (info.frames <= 0) return failure("The file holds no audio frames.");
    // Compared in double so the product cannot overflow; at 48000 Hz the limit is 28,800,000
    // frames.
    if (static_cast<double>(info.frames) > kMaximumSeconds * info.samplerate)
        return failure("The file is longer than ten minutes.");

    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t read = sf_readf_float(handle, interleaved.data(), info.frames);
    // A short read fails the whole open rather than leaving zeros at the end; a negative count is
    // shown as 0.
    if (read != info.frames)
        return failure("The file is truncated or damaged: " + std::to_string(read < 0 ? 0 : read) + " of " +
                       std::to_string(info.frames) + " frames could be read.");

    std::shared_ptr<AVAudioFile> file(new AVAudioFile(url));
    const auto channels = static_cast<std::size_t>(info.channels);
    file->length_ = info.frames;
    file->processingFormat_ = AVAudioFormat::standardFormat(info.samplerate, static_cast<AUAudioChannelCount>(channels));
    file->channels_.assign(channels, std::vector<float>(static_cast<std::size_t>(info.frames)));
    // Frame i of channel c sits at i * channels + c; in a stereo file frame 3 of channel 1 is at
    // index 7.
    for (std::size_t i = 0; i < static_cast<std::size_t>(info.frames); ++i)
        for (std::size_t c = 0; c < channels; ++c) file->channels_[c][i] = interleaved[i * channels + c];
    // Taken only after every channel vector has its final size, so these pointers stay valid for
    // the file's lifetime.
    for (const auto& channel : file->channels_) file->channelPointers_.push_back(channel.data());
    return file;
}
