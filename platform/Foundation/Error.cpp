/*
 * Holds an error's domain, code and optional texts. When no description was given, it builds a
 * generic one from the domain and the code.
 */
#include "Foundation/Error.h"

#include <cstring>
#include <utility>

Error::Error(std::string domain, int64_t code, std::string description, std::string failureReason)
    : domain_(std::move(domain)), code_(code), description_(std::move(description)),
      failureReason_(std::move(failureReason)) {}

Error Error::osStatus(int32_t status, std::string description, std::string failureReason) {
    return Error(NSOSStatusErrorDomain, status, std::move(description), std::move(failureReason));
}

// The system's text for the code is taken from strerror when the error is built.
Error Error::posix(int code) { return Error(NSPOSIXErrorDomain, code, std::strerror(code)); }

std::string Error::localizedDescription() const {
    if (!description_.empty()) return description_;
    // For example, osStatus(-50) with no text reads "The operation couldn’t be completed.
    // (OSStatus error -50.)".
    const std::string domain = domain_ == NSOSStatusErrorDomain ? std::string("OSStatus") : domain_;
    return "The operation couldn’t be completed. (" + domain + " error " + std::to_string(code_) + ".)";
}

std::optional<std::string> Error::localizedFailureReason() const {
    // An empty reason is reported as none.
    if (failureReason_.empty()) return std::nullopt;
    return failureReason_;
}

std::string Error::debugDescription() const {
    return "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" + localizedDescription() + "\"";
}
