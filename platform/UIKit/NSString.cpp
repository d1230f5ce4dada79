/*
 * Text is laid out with Pango on a cairo context set to 72 dpi with hinting off, so font points
 * equal user-space units and measuring matches drawing. makeLayout applies font, wrap width and
 * alignment from the attributes. boundingRect measures on a scratch context, and draw lays out on
 * the current context and paints line by line. UIFont::make maps a few font names to font family
 * strings and returns null for any other name.
 */
#include "UIKit/NSString.h"

#include <pango/pangocairo.h>

#include <cmath>

#include "UIKit/UIGraphics.h"

namespace {

// The font family used for the system font and for the plain HelveticaNeue names.
const char* kSystemFamily = "DejaVu Sans";

PangoLayout* makeLayout(cairo_t* cr, const std::string& text, CGFloat width, const NSAttributes& attributes) {
    PangoLayout* layout = kivo::makeTextLayout(cr);

    // With no font given, the system font at 12 points is used. A non-finite or non-positive point
    // size also falls back to 12.
    const auto font = attributes.font ? attributes.font : UIFont::systemFont(12);
    PangoFontDescription* description = pango_font_description_from_string(font->pangoFamily().c_str());
    const double size = std::isfinite(font->pointSize()) && font->pointSize() > 0 ? font->pointSize() : 12.0;
    // Pango takes sizes in its own units, PANGO_SCALE per point.
    pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);

    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    // The width is set only when it is finite, positive and fits an int after scaling; 100 points
    // becomes 102400 Pango units. Otherwise the layout keeps Pango's unlimited width and does not
    // wrap.
    if (std::isfinite(width) && width > 0 && width * PANGO_SCALE < 1e9)
        pango_layout_set_width(layout, static_cast<int>(std::lround(width * PANGO_SCALE)));
    const auto alignment = attributes.paragraphStyle ? attributes.paragraphStyle->alignment : NSTextAlignment::natural;
    switch (alignment) {
        case NSTextAlignment::center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
        case NSTextAlignment::right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
        // Justified text only turns justification on, and keeps the layout's default alignment.
        // Natural and left both align left.
        case NSTextAlignment::justified: pango_layout_set_justify(layout, TRUE); break;
        default: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    }
    // The byte length is passed explicitly, so the text needs no terminating NUL.
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    return layout;
}

}  // namespace

// The caller owns the returned layout and releases it with g_object_unref.
PangoLayout* kivo::makeTextLayout(cairo_t* cr) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoContext* pango = pango_layout_get_context(layout);
    pango_cairo_context_set_resolution(pango, 72.0);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(pango, options);
    cairo_font_options_destroy(options);
    // The layout must be told its context changed, or it would keep metrics from before the new
    // resolution and font options.
    pango_layout_context_changed(layout);
    return layout;
}

std::shared_ptr<UIFont> UIFont::make(const std::string& name, CGFloat size) {
    // Only these three names are recognised; every other name gives null.
    if (name == "HelveticaNeue" || name == "HelveticaNeue-Medium")
        return std::make_shared<UIFont>(name, kSystemFamily, size);
    if (name == "HelveticaNeue-CondensedBlack")
        return std::make_shared<UIFont>(name, "DejaVu Sans Condensed Bold", size);
    return nullptr;
}

std::shared_ptr<UIFont> UIFont::systemFont(CGFloat size) { return std::make_shared<UIFont>(".SFUI-Regular", kSystemFamily, size); }

// The options are not used. The rectangle always starts at 0,0 and has the logical extents
// converted from Pango units.
CGRect NSString::boundingRect(CGSize size, unsigned, const NSAttributes& attributes) const {
    PangoLayout* layout = makeLayout(kivo::scratchCairo(), text_, size.width, attributes);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return CGRect::make(0, 0, static_cast<double>(logical.width) / PANGO_SCALE,
                        static_cast<double>(logical.height) / PANGO_SCALE);
}

void NSString::draw(CGRect rect, const NSAttributes& attributes) const {
    CGContext* context = UIGraphicsGetCurrentContext();
    if (!context) return;
    // Standardising turns a rectangle with negative width or height into the same area with
    // positive sizes.
    const CGRect r = rect.standardized();
    const UIColor color = attributes.foregroundColor.value_or(UIColor::black());
    context->drawWithEffects([&](cairo_t* cr) {
        PangoLayout* layout = makeLayout(cr, text_, r.size.width, attributes);
        cairo_save(cr);
        cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha());
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        // A do-while loop because the iterator already stands on the first line. Drawing stops at
        // the first line whose bottom passes the height. With height 30 and 15-point lines, two
        // lines draw, and the third, ending at 45, stops the loop; the 1e-6 allows for rounding.
        do {
            PangoRectangle line;
            pango_layout_iter_get_line_extents(iter, nullptr, &line);
            const double bottom = static_cast<double>(line.y + line.height) / PANGO_SCALE;
            if (bottom > r.size.height + 1e-6) break;
            const double baseline = static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
            // line.x carries the alignment offset. The pen moves to the baseline because a layout
            // line is drawn from its baseline.
            cairo_move_to(cr, r.origin.x + static_cast<double>(line.x) / PANGO_SCALE, r.origin.y + baseline);
            pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(iter));
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
        cairo_restore(cr);
        g_object_unref(layout);
    });
}
