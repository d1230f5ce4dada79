// An error value: a domain, a code and the texts a user is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Domain of errors whose code is an OSStatus.
inline constexpr const char* NSOSStatusErrorDomain = "NSOSStatusErrorDomain";
// Domain of errors whose code is an errno value.
inline constexpr const char* NSPOSIXErrorDomain = "NSPOSIXErrorDomain";
// Domain of the Foundation layer's own errors (property lists).
inline constexpr const char* NSCocoaErrorDomain = "NSCocoaErrorDomain";

class Error {
public:
    // An empty description stands for none: localizedDescription() then derives one.
    Error(std::string domain, int64_t code, std::string description = {}, std::string failureReason = {});

    // An error of NSOSStatusErrorDomain with the status as its code.
    static Error osStatus(int32_t status, std::string description = {}, std::string failureReason = {});
    // An error of NSPOSIXErrorDomain with the errno value as its code and the system's text for it.
    static Error posix(int code);

    const std::string& domain() const { return domain_; }
    int64_t code() const { return code_; }

    // The given description, else "The operation couldn’t be completed. (<domain> error <code>.)",
    // where NSOSStatusErrorDomain reads as "OSStatus".
    std::string localizedDescription() const;
    std::optional<std::string> localizedFailureReason() const;
    // "Error Domain=<domain> Code=<code> \"<localized description>\"".
    std::string debugDescription() const;

private:
    std::string domain_;
    int64_t code_;
    std::string description_;
    std::string failureReason_;
};
