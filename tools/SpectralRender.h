// The render tool's spectral option: kivo-render --spectral KIND IN.wav OUT.wav
#pragma once

#include <string>
#include <vector>

namespace kivo::tools {

// Runs the option on the arguments that follow "--spectral"; returns the exit status.
int runSpectral(const std::vector<std::string>& args);

}  // namespace kivo::tools
