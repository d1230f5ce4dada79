// Generates the panel's knob face strips: 99 frames side by side, each a dark round face in the
// frame's top square with a light pointer turned by the frame's value.
//
//   kivo-knobstrip DIR     writes DIR/knob1.png (frames of 108 px) and DIR/knob2.png (120 px),
//                          making DIR first where it is missing
//
// The output depends only on the code: fixed antialiasing, no randomness, no time stamps.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>

#include "ToolArgs.h"

namespace {

constexpr int kFrames = 99;

void drawFace(cairo_t* cr, double x0, double size, int frame) {
    const double c = size / 2, r = size / 2 - 1;
    const double cx = x0 + c, cy = c;
    // Body: a dark disc, lighter towards the upper left, with a thin bright rim.
    cairo_pattern_t* body = cairo_pattern_create_radial(cx - r * 0.3, cy - r * 0.35, r * 0.1, cx, cy, r);
    cairo_pattern_add_color_stop_rgb(body, 0, 0.36, 0.36, 0.37);
    cairo_pattern_add_color_stop_rgb(body, 1, 0.09, 0.09, 0.10);
    cairo_arc(cr, cx, cy, r, 0, 2 * std::numbers::pi);
    cairo_set_source(cr, body);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(body);
    cairo_set_source_rgb(cr, 0.55, 0.55, 0.56);
    cairo_set_line_width(cr, size / 60);
    cairo_stroke(cr);
    // Inner cap.
    cairo_arc(cr, cx, cy, r * 0.62, 0, 2 * std::numbers::pi);
    cairo_set_source_rgb(cr, 0.16, 0.16, 0.17);
    cairo_fill(cr);
    // Pointer: from straight up, clockwise, -135 degrees at frame 0 to +135 at the last frame.
    const double angle = (-135.0 + 270.0 * frame / (kFrames - 1)) * std::numbers::pi / 180;
    const double dx = std::sin(angle), dy = -std::cos(angle);
    cairo_move_to(cr, cx + dx * r * 0.25, cy + dy * r * 0.25);
    cairo_line_to(cr, cx + dx * r * 0.86, cy + dy * r * 0.86);
    cairo_set_source_rgb(cr, 0.95, 0.95, 0.93);
    cairo_set_line_width(cr, size / 11);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
}

bool writeStrip(const std::string& path, int frameWidth) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, frameWidth * kFrames, frameWidth);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    for (int k = 0; k < kFrames; ++k) drawFace(cr, static_cast<double>(k) * frameWidth, frameWidth, k);
    cairo_destroy(cr);
    const std::string temporary = path + ".tmp";
    const bool ok = cairo_surface_write_to_png(surface, temporary.c_str()) == CAIRO_STATUS_SUCCESS &&
                    std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(temporary.c_str());
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    kivo::startProgram();
    const kivo::tools::Usage usage("kivo-knobstrip", "kivo-knobstrip DIR     (writes DIR/knob1.png and DIR/knob2.png)");
    if (kivo::tools::Usage::asked(argc, argv)) return usage.help();
    if (argc < 2) return usage.error("needs DIR");
    if (kivo::tools::Usage::isOption(argv[1])) return usage.unknownOption(argv[1]);
    if (argc > 2) return usage.unexpected(argv[2]);
    const std::string dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "kivo-knobstrip: cannot make %s: %s\n", dir.c_str(), error.message().c_str());
        return 1;
    }
    for (const auto& [name, width] : {std::pair{"knob1.png", 108}, std::pair{"knob2.png", 120}}) {
        if (!writeStrip(dir + "/" + name, width)) {
            std::fprintf(stderr, "kivo-knobstrip: cannot write %s/%s\n", dir.c_str(), name);
            return 1;
        }
    }
    return 0;
}
