// Affine transforms of the plane: x' = a x + c y + tx, y' = b x + d y + ty.
#pragma once

#include <cmath>

#include "CoreGraphics/CGGeometry.h"

struct CGAffineTransform {
    CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static constexpr CGAffineTransform identity() { return {}; }
    static constexpr CGAffineTransform translation(CGFloat x, CGFloat y) { return {1, 0, 0, 1, x, y}; }
    static constexpr CGAffineTransform scale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
    // A positive angle turns clockwise on screen, where y grows downwards.
    static CGAffineTransform rotation(CGFloat angle) {
        const CGFloat s = std::sin(angle), co = std::cos(angle);
        return {co, s, -s, co, 0, 0};
    }

    // This transform followed by `t`.
    constexpr CGAffineTransform concatenating(const CGAffineTransform& t) const {
        return {a * t.a + b * t.c, a * t.b + b * t.d, c * t.a + d * t.c,
                c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
    }
    // The transform applied after a translation, scale or rotation of the input plane.
    constexpr CGAffineTransform translatedBy(CGFloat x, CGFloat y) const { return translation(x, y).concatenating(*this); }
    constexpr CGAffineTransform scaledBy(CGFloat sx, CGFloat sy) const { return scale(sx, sy).concatenating(*this); }
    CGAffineTransform rotated(CGFloat angle) const { return rotation(angle).concatenating(*this); }

    // The inverse, or the transform itself when it cannot be inverted.
    CGAffineTransform inverted() const {
        const CGFloat det = a * d - b * c;
        if (det == 0 || !std::isfinite(det)) return *this;
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    constexpr bool isIdentity() const { return *this == CGAffineTransform{}; }
    constexpr CGPoint apply(CGPoint p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }

    friend constexpr bool operator==(const CGAffineTransform&, const CGAffineTransform&) = default;
};
