// Whole-panel draws into an image surface: every drag on the panel redraws all of it.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstdlib>

#include "UIKit/UIGraphics.h"
#include "interface/KivoZellChorusViewBase.h"

namespace {

void BM_PanelDraw(benchmark::State& state, int width, int height) {
    ::setenv("KIVO_RESOURCES", KIVO_RESOURCES_DIR, 0);
    // Depth and both split values are set before drawing, so the panel draws those controls at
    // nonzero positions.
    KivoZellChorusViewBase kit;
    kit.valueDepth = 0.4;
    kit.valueSplitLP = 0.2;
    kit.valueSplitHP = 0.7;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    {
        CGContext context(surface);
        kivo::CurrentContextScope scope(context);
        for (auto _ : state) {
            kit.drawMain(CGRect::make(0, 0, width, height));
            // The flush makes cairo finish each frame's pending drawing inside the timed loop.
            cairo_surface_flush(surface);
        }
    }
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_PanelDraw, 1024x400, 1024, 400)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PanelDraw, 2048x800, 2048, 800)->Unit(benchmark::kMillisecond);

}  // namespace
