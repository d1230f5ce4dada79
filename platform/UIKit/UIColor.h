// A colour with red, green, blue and alpha in 64-bit floating point.
#pragma once

#include "CoreGraphics/CGColor.h"

class UIColor {
public:
    constexpr UIColor() = default;
    constexpr UIColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) : color_{red, green, blue, alpha} {}
    static constexpr UIColor white(CGFloat white, CGFloat alpha) { return {white, white, white, alpha}; }

    static constexpr UIColor black() { return {0, 0, 0, 1}; }
    static constexpr UIColor white() { return {1, 1, 1, 1}; }
    static constexpr UIColor lightGray() { return {2.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0, 1}; }
    static constexpr UIColor gray() { return {0.5, 0.5, 0.5, 1}; }
    static constexpr UIColor clear() { return {0, 0, 0, 0}; }

    // The same colour with its alpha replaced.
    constexpr UIColor withAlphaComponent(CGFloat alpha) const { return {color_.red, color_.green, color_.blue, alpha}; }

    constexpr CGColor cgColor() const { return color_; }
    constexpr CGFloat red() const { return color_.red; }
    constexpr CGFloat green() const { return color_.green; }
    constexpr CGFloat blue() const { return color_.blue; }
    constexpr CGFloat alpha() const { return color_.alpha; }

    // Make this the current context's fill, stroke or both colours.
    void setFill() const;
    void setStroke() const;
    void set() const;

    friend constexpr bool operator==(const UIColor&, const UIColor&) = default;

private:
    CGColor color_{0, 0, 0, 1};
};
