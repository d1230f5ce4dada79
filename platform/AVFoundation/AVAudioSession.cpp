/*
 * Keeps a process-wide audio session that only records whether it is active. setCategory and
 * setActive succeed unless failNextCall has armed an error, which the next of them takes and
 * returns. One mutex guards the armed error and the active flag.
 */
#include "AVFoundation/AVAudioSession.h"

AVAudioSession& AVAudioSession::sharedInstance() {
    static AVAudioSession session;
    return session;
}

// The caller must hold mutex_. Clearing the error here means an armed failure applies to one call
// only.
std::expected<void, Error> AVAudioSession::takeFailure() {
    if (!nextFailure_) return {};
    Error error = std::move(*nextFailure_);
    nextFailure_.reset();
    return std::unexpected(std::move(error));
}

std::expected<void, Error> AVAudioSession::setCategory(Category, Mode, CategoryOptions) {
    std::lock_guard lock(mutex_);
    return takeFailure();
}

std::expected<void, Error> AVAudioSession::setActive(bool active, SetActiveOptions) {
    std::lock_guard lock(mutex_);
    if (auto failed = takeFailure(); !failed) return failed;
    active_ = active;
    return {};
}

bool AVAudioSession::isActive() const {
    std::lock_guard lock(mutex_);
    return active_;
}

void AVAudioSession::failNextCall(Error error) {
    std::lock_guard lock(mutex_);
    nextFailure_ = std::move(error);
}
