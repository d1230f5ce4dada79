// How a drawing maps its rectangle of design coordinates into the rectangle it is asked to fill.
#pragma once

#include <cstdint>
#include <optional>

#include "CoreGraphics/CGGeometry.h"

namespace kivo {

enum class ResizingBehavior : std::int64_t { aspectFit = 0, aspectFill = 1, stretch = 2, center = 3 };

std::optional<ResizingBehavior> resizingBehaviorFromRaw(std::int64_t raw);

struct ResizeResult {
    CGRect rect;
    // The axis scales, when the resize stores them.
    std::optional<CGSize> scale;
};

// Scales the standardised `rect` by the behaviour's factors and centres it in `target`. A zero
// target returns `rect` and stores nothing; a target equal to `rect` returns it with scale 1.
ResizeResult resize(ResizingBehavior behavior, CGRect rect, CGRect target);

}  // namespace kivo
