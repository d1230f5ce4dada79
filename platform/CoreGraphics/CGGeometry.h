// Points, sizes and rectangles in 64-bit floating point.
#pragma once

#include <algorithm>
#include <cmath>

using CGFloat = double;

struct CGPoint {
    CGFloat x = 0;
    CGFloat y = 0;
    friend bool operator==(const CGPoint&, const CGPoint&) = default;
};

struct CGSize {
    CGFloat width = 0;
    CGFloat height = 0;
    friend bool operator==(const CGSize&, const CGSize&) = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;

    static constexpr CGRect make(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
        return CGRect{{x, y}, {width, height}};
    }
    // The same rectangle with a non-negative width and height.
    CGRect standardized() const {
        CGRect r = *this;
        if (r.size.width < 0) {
            r.origin.x += r.size.width;
            r.size.width = -r.size.width;
        }
        if (r.size.height < 0) {
            r.origin.y += r.size.height;
            r.size.height = -r.size.height;
        }
        return r;
    }
    CGFloat minX() const { return std::min(origin.x, origin.x + size.width); }
    CGFloat minY() const { return std::min(origin.y, origin.y + size.height); }
    CGFloat width() const { return std::fabs(size.width); }
    CGFloat height() const { return std::fabs(size.height); }
    friend bool operator==(const CGRect&, const CGRect&) = default;
};

// True when the two rectangles overlap in an area; touching edges do not count.
inline bool CGRectIntersectsRect(const CGRect& a, const CGRect& b) {
    return a.minX() < b.minX() + b.width() && b.minX() < a.minX() + a.width() && a.minY() < b.minY() + b.height() &&
           b.minY() < a.minY() + a.height();
}
