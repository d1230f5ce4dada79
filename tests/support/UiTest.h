// Set-up shared by tests that draw or open the window: only the DejaVu fonts (the project's
// fontconfig file), SDL's dummy video driver unless another is asked for, and pixel reading.
#pragma once

#include <SDL.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "CoreGraphics/CGGeometry.h"

namespace kivo::test {

// Call before the first text is measured or drawn; returns true so that a test file can run
// it from a namespace-scope initialiser.
inline bool prepareUiEnvironment() {
    ::setenv("FONTCONFIG_FILE", KIVO_SOURCE_DIR "/tests/support/fonts.conf", 1);
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    return true;
}

// Each field of the rectangle equal to the expected one (to within a few units in the last place).
inline void expectSameRect(CGRect actual, CGRect expected) {
    EXPECT_DOUBLE_EQ(actual.origin.x, expected.origin.x);
    EXPECT_DOUBLE_EQ(actual.origin.y, expected.origin.y);
    EXPECT_DOUBLE_EQ(actual.size.width, expected.size.width);
    EXPECT_DOUBLE_EQ(actual.size.height, expected.size.height);
}

// Un-premultiplied RGBA of pixel (x, y) of an ARGB32 image surface.
inline std::array<int, 4> pixelAt(cairo_surface_t* surface, int x, int y) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const std::uint32_t p = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
    const int a = static_cast<int>(p >> 24);
    auto un = [a](std::uint32_t c) { return a == 0 ? 0 : static_cast<int>((c * 255 + a / 2) / a); };
    return {un((p >> 16) & 0xFF), un((p >> 8) & 0xFF), un(p & 0xFF), a};
}

// Queues a left-button mouse event for the SDL window; `which` is the mouse's id.
inline bool pushMouse(Uint32 type, int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.which = which;
        e.motion.state = SDL_BUTTON_LMASK;
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.which = which;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
    }
    return SDL_PushEvent(&e) == 1;
}

// Queues a key press, and typed text, for the SDL window.
inline bool pushKey(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    return SDL_PushEvent(&e) == 1;
}

inline bool pushText(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    return SDL_PushEvent(&e) == 1;
}

}  // namespace kivo::test
