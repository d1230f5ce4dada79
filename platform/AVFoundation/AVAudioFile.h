// An audio file opened for reading through libsndfile. The whole file is decoded once into
// memory as deinterleaved float; players share that memory.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include "AVFoundation/AVAudioFormat.h"
#include "Foundation/Error.h"
#include "Foundation/URL.h"

class AVAudioFile {
public:
    // Longest file that is decoded into memory.
    static constexpr double kMaximumSeconds = 600.0;

    // [any thread but the render thread] Fails with a text that says why: not readable as audio,
    // empty, truncated or damaged, longer than ten minutes, or without channels.
    static std::expected<std::shared_ptr<AVAudioFile>, Error> forReading(const URL& url);

    const URL& url() const { return url_; }
    // Standard float at the file's rate and channel count.
    const std::shared_ptr<AVAudioFormat>& processingFormat() const { return processingFormat_; }
    // Frames of the file.
    int64_t length() const { return length_; }
    // Channel c's samples, length() of them.
    const std::vector<const float*>& channelData() const { return channelPointers_; }

private:
    explicit AVAudioFile(const URL& url) : url_(url) {}

    URL url_;
    std::shared_ptr<AVAudioFormat> processingFormat_;
    int64_t length_ = 0;
    std::vector<std::vector<float>> channels_;
    std::vector<const float*> channelPointers_;
};
