// A font by name and point size, drawn with Pango at 72 dpi, so one point is one user unit.
#pragma once

#include <memory>
#include <string>

#include "CoreGraphics/CGGeometry.h"

class UIFont {
public:
    // "HelveticaNeue" and "HelveticaNeue-Medium" are DejaVu Sans, "HelveticaNeue-CondensedBlack"
    // DejaVu Sans Condensed Bold; other names give null (callers fall back to the system font).
    static std::shared_ptr<UIFont> make(const std::string& name, CGFloat size);
    static std::shared_ptr<UIFont> systemFont(CGFloat size);

    const std::string& fontName() const { return name_; }
    CGFloat pointSize() const { return size_; }
    // The Pango font description ("DejaVu Sans Condensed Bold").
    const std::string& pangoFamily() const { return pango_; }

    UIFont(std::string name, std::string pango, CGFloat size) : name_(std::move(name)), pango_(std::move(pango)), size_(size) {}

private:
    std::string name_;
    std::string pango_;
    CGFloat size_;
};
