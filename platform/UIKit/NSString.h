// Text measuring and drawing with attributes (font, foreground colour, paragraph style).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CoreGraphics/CGGeometry.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"

enum class NSTextAlignment { left = 0, center = 1, right = 2, justified = 3, natural = 4 };

class NSMutableParagraphStyle {
public:
    NSTextAlignment alignment = NSTextAlignment::natural;
};

// The attributes a text is drawn with; absent ones take the defaults (the system font at 12
// points, black, natural alignment).
struct NSAttributes {
    std::shared_ptr<UIFont> font;
    std::optional<UIColor> foregroundColor;
    std::shared_ptr<NSMutableParagraphStyle> paragraphStyle;
};

enum NSStringDrawingOptions : unsigned { usesLineFragmentOrigin = 1u << 0 };

// A UTF-8 text with the drawing operations of the platform's strings.
class NSString {
public:
    explicit NSString(std::string text) : text_(std::move(text)) {}
    const std::string& text() const { return text_; }

    // The logical size of the text laid out in `size.width` (wrapping at words, or inside
    // words that do not fit); an unbounded or non-positive width does not wrap.
    CGRect boundingRect(CGSize size, unsigned options, const NSAttributes& attributes) const;
    // Draws the lines that fit the rectangle's height, from its top, without clipping;
    // nothing without a current context.
    void draw(CGRect rect, const NSAttributes& attributes) const;

private:
    std::string text_;
};
