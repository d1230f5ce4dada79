// The process's audio session: category and activation. Nothing here routes audio, so both
// calls succeed, unless a test asks the next call to fail.
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "Foundation/Error.h"

class AVAudioSession {
public:
    enum class Category { Playback };
    enum class Mode { Default };
    using CategoryOptions = uint64_t;
    using SetActiveOptions = uint64_t;

    static AVAudioSession& sharedInstance();

    // [any thread]
    std::expected<void, Error> setCategory(Category category, Mode mode, CategoryOptions options);
    std::expected<void, Error> setActive(bool active, SetActiveOptions options);
    bool isActive() const;

    // [any thread] The next setCategory or setActive fails with `error`.
    void failNextCall(Error error);

private:
    AVAudioSession() = default;
    std::expected<void, Error> takeFailure();

    mutable std::mutex mutex_;
    std::optional<Error> nextFailure_;
    bool active_ = false;
};
