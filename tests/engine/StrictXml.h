// Runs a strict XML parser (xmllint) over a file.
#pragma once

#include <cstdio>
#include <string>

// Empty when the parser accepts the file, else its complaint.
inline std::string strictParse(const std::string& file) {
    const std::string command = "xmllint --noout '" + file + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "xmllint could not be started";
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = ::pclose(pipe);
    if (status != 0 && output.empty()) output = "xmllint failed with status " + std::to_string(status);
    return output;
}
