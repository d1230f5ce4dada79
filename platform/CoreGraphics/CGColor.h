// A colour as red, green, blue and alpha components, nominally 0 to 1 (not clamped).
#pragma once

#include "CoreGraphics/CGGeometry.h"

struct CGColor {
    CGFloat red = 0, green = 0, blue = 0, alpha = 1;
    friend constexpr bool operator==(const CGColor&, const CGColor&) = default;
};
