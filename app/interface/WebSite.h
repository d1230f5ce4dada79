// The maker's web site. Placeholders on a reserved domain until the product has its own site.
#pragma once

namespace kivo::app {

inline constexpr const char* kSiteRoot = "https://velmaro.example/";
inline constexpr const char* kHelpPage = "https://velmaro.example/kivo-zell-chorus/";

}  // namespace kivo::app
