/*
 * Adapts the litehtml engine to cairo and Pango. HtmlPage loads a master stylesheet and the
 * document, answers the engine's callbacks for fonts, text, list markers, backgrounds, borders and
 * images, and gives its caller layout, drawing, clicks, anchors and text. Fonts are heap PageFont
 * objects handed to the engine as integers and freed in delete_font. Images are requested by
 * absolute URL through requestImage_ and filled in later through setImage. resolveReference joins
 * relative references to the base URL for links, images, backgrounds and base tags.
 */
#include "WebKit/HtmlPage.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "UIKit/UIFont.h"
#include "UIKit/UIGraphics.h"

namespace kivo::web {

namespace {

// The defaults every page starts from.
constexpr const char* kPageStyles = R"(
html, body, div, p, address, blockquote, center, dl, dd, dt, fieldset, form, h1, h2, h3, h4, h5, h6,
hr, ol, ul, pre, header, footer, nav, section, article, main, aside, figure, figcaption, menu { display: block; }
head, script, style, title, meta, link, base, template, noscript { display: none; }
li { display: list-item; }
img { display: inline-block; }
br { display: block; }
body { margin: 8px; color: black; font-family: sans-serif; font-size: 16px; }
h1 { font-size: 2em; margin-top: 0.67em; margin-bottom: 0.67em; font-weight: bold; }
h2 { font-size: 1.5em; margin-top: 0.83em; margin-bottom: 0.83em; font-weight: bold; }
h3 { font-size: 1.17em; margin-top: 1em; margin-bottom: 1em; font-weight: bold; }
h4 { margin-top: 1.33em; margin-bottom: 1.33em; font-weight: bold; }
h5 { font-size: 0.83em; margin-top: 1.67em; margin-bottom: 1.67em; font-weight: bold; }
h6 { font-size: 0.67em; margin-top: 2.33em; margin-bottom: 2.33em; font-weight: bold; }
p, dl, pre { margin-top: 1em; margin-bottom: 1em; }
blockquote { margin: 1em 40px; }
ul, ol, menu { margin-top: 1em; margin-bottom: 1em; padding-left: 40px; }
ul ul, ol ol, ul ol, ol ul { margin-top: 0; margin-bottom: 0; }
ul, menu { list-style-type: disc; }
ul ul { list-style-type: circle; }
ol { list-style-type: decimal; }
dd { margin-left: 40px; }
b, strong, th { font-weight: bold; }
i, em, cite, var, dfn, address { font-style: italic; }
pre, code, tt, kbd, samp { font-family: monospace; }
pre { white-space: pre; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
a[href] { color: #0645ad; text-decoration: underline; cursor: pointer; }
hr { border-top: 1px solid #999999; margin-top: 0.5em; margin-bottom: 0.5em; }
center { text-align: center; }
table { display: table; border-spacing: 2px; }
thead { display: table-header-group; }
tbody { display: table-row-group; }
tfoot { display: table-footer-group; }
tr { display: table-row; }
td, th { display: table-cell; padding: 1px; }
th { text-align: center; }
)";

// The description is owned and freed in delete_font; decoration holds litehtml flags; ascent and
// descent are whole pixels, rounded up.
struct PageFont {
    PangoFontDescription* description = nullptr;
    unsigned decoration = 0;
    int ascent = 0;
    int descent = 0;
};

// A layout on `cr` as the views' text is drawn.
PangoLayout* makePageLayout(cairo_t* cr, const PageFont& font, const char* text) {
    // The caller owns the layout and must g_object_unref it; -1 marks NUL-terminated text.
    PangoLayout* layout = kivo::makeTextLayout(cr);
    pango_layout_set_font_description(layout, font.description);
    pango_layout_set_text(layout, text, -1);
    return layout;
}

// Strips blanks and both quote kinds from each end: ` "Open Sans" ` becomes Open Sans. A name made
// only of those characters becomes empty.
std::string trimmedName(std::string name) {
    const auto first = name.find_first_not_of(" \t\r\n'\"");
    if (first == std::string::npos) return "";
    const auto last = name.find_last_not_of(" \t\r\n'\"");
    name = name.substr(first, last - first + 1);
    return name;
}

// The first family of a CSS font list that the font map knows; generic names map to DejaVu.
std::string familyFor(const char* faceName, int size) {
    // Example: "'Helvetica Neue', Georgia, serif" tries Helvetica Neue through UIFont::make
    // (original case), and if that fails, Georgia maps to DejaVu Serif. Only the generic and
    // listed names are compared in lowercase.
    std::string list = faceName ? faceName : "";
    std::size_t start = 0;
    // `<=` lets an empty list or a trailing comma still test one empty name before falling back to
    // the system font.
    while (start <= list.size()) {
        const auto comma = list.find(',', start);
        const std::string name = trimmedName(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "monospace" || lower == "courier" || lower == "courier new" || lower == "dejavu sans mono")
            return "DejaVu Sans Mono";
        if (lower == "serif" || lower == "times" || lower == "times new roman" || lower == "georgia" || lower == "dejavu serif")
            return "DejaVu Serif";
        if (lower == "sans-serif" || lower == "dejavu sans" || lower == "arial" || lower == "helvetica")
            return UIFont::systemFont(size)->pangoFamily();
        if (auto font = UIFont::make(name, size)) return font->pangoFamily();
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return UIFont::systemFont(size)->pangoFamily();
}

// litehtml channels run 0–255 and cairo's run 0–1.
void setPageColor(cairo_t* cr, const litehtml::web_color& color) {
    cairo_set_source_rgba(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0);
}

// Only the x radii are used. Each is capped at half the width and half the height, so a 100×40 box
// with radius 30 gets corners of 20. The path runs clockwise from the top edge.
void roundedRectangle(cairo_t* cr, const litehtml::position& box, const litehtml::border_radiuses& r) {
    const double x = box.x, y = box.y, w = box.width, h = box.height;
    const double tl = std::min({double(r.top_left_x), w / 2, h / 2}), tr = std::min({double(r.top_right_x), w / 2, h / 2});
    const double br = std::min({double(r.bottom_right_x), w / 2, h / 2}), bl = std::min({double(r.bottom_left_x), w / 2, h / 2});
    cairo_new_sub_path(cr);
    cairo_move_to(cr, x + tl, y);
    cairo_line_to(cr, x + w - tr, y);
    if (tr > 0) cairo_arc(cr, x + w - tr, y + tr, tr, -M_PI / 2, 0);
    cairo_line_to(cr, x + w, y + h - br);
    if (br > 0) cairo_arc(cr, x + w - br, y + h - br, br, 0, M_PI / 2);
    cairo_line_to(cr, x + bl, y + h);
    if (bl > 0) cairo_arc(cr, x + bl, y + h - bl, bl, M_PI / 2, M_PI);
    cairo_line_to(cr, x, y + tl);
    if (tl > 0) cairo_arc(cr, x + tl, y + tl, tl, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Each run of blanks becomes one space, and leading and trailing blanks go: "  a \n b  " becomes
// "a b".
std::string collapseBlanks(const std::string& text) {
    std::string out;
    bool blank = false;
    for (const char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// Removes "." and ".." segments from an absolute path.
std::string withoutDotSegments(const std::string& path) {
    std::vector<std::string> kept;
    std::size_t start = 1;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        const std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const bool last = slash == std::string::npos;
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
            if (last) kept.emplace_back();
        } else if (segment == ".") {
            if (last) kept.emplace_back();
        } else {
            kept.push_back(segment);
        }
        if (last) break;
        start = slash + 1;
    }
    std::string out;
    for (const auto& segment : kept) out += "/" + segment;
    return out.empty() ? "/" : out;
}

}  // namespace

std::string resolveReference(const std::string& base, const std::string& href) {
    const std::string reference = trimmedName(href);
    // A reference with its own scheme stands alone.
    const auto colon = reference.find(':');
    // A colon counts as a scheme only before any '/', '?' or '#' and after a leading letter:
    // "mailto:x" stands alone, "a/b:c" does not. find_first_of returns npos when none is found,
    // which is above any colon.
    if (colon != std::string::npos && colon > 0 && reference.find_first_of("/?#") > colon &&
        std::isalpha(static_cast<unsigned char>(reference[0])))
        return reference;
    const auto schemeEnd = base.find(':');
    // A base without a scheme cannot be merged, so the trimmed reference is returned as it is.
    if (schemeEnd == std::string::npos) return reference;
    const std::string scheme = base.substr(0, schemeEnd + 1);
    std::string rest = base.substr(schemeEnd + 1);
    std::string authority;
    // The authority runs from "//" up to the next '/', '?' or '#'.
    if (rest.starts_with("//")) {
        const auto end = rest.find_first_of("/?#", 2);
        authority = rest.substr(0, end);
        rest = end == std::string::npos ? "" : rest.substr(end);
    }
    const auto queryAt = rest.find_first_of("?#");
    std::string path = rest.substr(0, queryAt);
    const std::string query = queryAt == std::string::npos ? "" : rest.substr(queryAt);
    const std::string queryOnly = query.substr(0, query.find('#'));
    if (reference.starts_with("//")) return scheme + reference;
    if (reference.empty()) return scheme + authority + path + queryOnly;
    if (reference[0] == '#') return scheme + authority + path + queryOnly + reference;
    if (reference[0] == '?') return scheme + authority + path + reference;
    const auto tailAt = reference.find_first_of("?#");
    const std::string refPath = reference.substr(0, tailAt);
    const std::string tail = tailAt == std::string::npos ? "" : reference.substr(tailAt);
    std::string merged;
    if (refPath.starts_with("/"))
        merged = refPath;
    else {
        if (path.empty()) path = "/";
        merged = path.substr(0, path.rfind('/') + 1) + refPath;
    }
    return scheme + authority + withoutDotSegments(merged) + tail;
}

// The master stylesheet is loaded before the document is created, so it applies to it; the page
// itself is the engine's container.
HtmlPage::HtmlPage(const std::string& html, std::string baseURL, ImageRequest requestImage)
    : baseURL_(std::move(baseURL)), requestImage_(std::move(requestImage)), context_(std::make_shared<litehtml::context>()) {
    context_->load_master_stylesheet(kPageStyles);
    document_ = litehtml::document::createFromUTF8(html.c_str(), this, context_.get());
}

// The document is released before any member is destroyed, context_ included.
HtmlPage::~HtmlPage() { document_.reset(); }

// Sizes are clamped to at least 1. The engine re-renders only when the width differs from the last
// layout; a height change alone only updates what get_client_rect and get_media_features report.
// The result is the document height, 0 without a document.
int HtmlPage::layout(int width, int height) {
    viewportWidth_ = std::max(1, width);
    viewportHeight_ = std::max(1, height);
    if (!document_) return 0;
    if (laidOutWidth_ != viewportWidth_) {
        document_->media_changed();
        document_->render(viewportWidth_);
        laidOutWidth_ = viewportWidth_;
        ++layouts_;
    }
    return document_->height();
}

int HtmlPage::height() const { return document_ ? document_->height() : 0; }

void HtmlPage::draw(cairo_t* cr, int scroll, int width, int height) {
    layout(width, height);
    if (!document_) return;
    const litehtml::position clip(0, 0, width, height);
    cairo_save(cr);
    // Shifting the origin by -scroll puts page row `scroll` at the top; the clip is the viewport
    // rectangle.
    document_->draw(reinterpret_cast<litehtml::uint_ptr>(cr), 0, -scroll, &clip);
    cairo_restore(cr);
}

// Simulates a hover, press and release at one point; on_anchor_click fills clicked_ during these
// calls. Resetting clicked_ before and after keeps a link from leaking into a later click. The
// redraw rectangles are discarded.
std::optional<HtmlPage::Link> HtmlPage::click(int x, int y) {
    if (!document_) return std::nullopt;
    clicked_.reset();
    litehtml::position::vector redraw;
    document_->on_mouse_over(x, y, x, y, redraw);
    document_->on_lbutton_down(x, y, x, y, redraw);
    document_->on_lbutton_up(x, y, x, y, redraw);
    auto link = std::move(clicked_);
    clicked_.reset();
    return link;
}

// Accepts only a non-null image for a URL that was requested and not yet filled. It returns true
// only for a URL loaded for sizing, whose size feeds layout.
bool HtmlPage::setImage(const std::string& url, std::shared_ptr<CGImage> image) {
    auto found = images_.find(url);
    if (!image || found == images_.end() || found->second) return false;
    found->second = std::move(image);
    return sizingImages_.contains(url);
}

std::optional<int> HtmlPage::anchorTop(const std::string& name) const {
    if (!document_ || !document_->root() || name.empty()) return std::nullopt;
    // Depth first in document order, with a stack of its own.
    std::vector<litehtml::element::ptr> pending{document_->root()};
    while (!pending.empty()) {
        const auto element = pending.back();
        pending.pop_back();
        const char* id = element->get_attr("id");
        const char* anchor = element->get_attr("name");
        const char* tag = element->get_tagName();
        if ((id && name == id) || (anchor && name == anchor && tag && std::string_view(tag) == "a"))
            return element->get_placement().y;
        // Children are pushed in reverse so they are popped in document order, and the first match
        // wins. An id matches on any element, a name only on an `a` element; the result is the
        // element's placement y.
        for (auto i = element->get_children_count(); i-- > 0;) pending.push_back(element->get_child(static_cast<int>(i)));
    }
    return std::nullopt;
}

// The root counts as level 1; an explicit stack avoids recursion on deep documents.
int HtmlPage::depth() const {
    if (!document_ || !document_->root()) return 0;
    int deepest = 0;
    std::vector<std::pair<litehtml::element::ptr, int>> pending{{document_->root(), 1}};
    while (!pending.empty()) {
        const auto [element, level] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, level);
        for (auto i = element->get_children_count(); i-- > 0;) pending.emplace_back(element->get_child(static_cast<int>(i)), level + 1);
    }
    return deepest;
}

// Uses the body's text when a body exists, otherwise the whole tree's, with blanks collapsed.
std::string HtmlPage::text() const {
    if (!document_ || !document_->root()) return "";
    auto body = document_->root()->select_one("body");
    litehtml::tstring text;
    (body ? body : document_->root())->get_text(text);
    return collapseBlanks(text);
}

// A non-empty element base is first resolved against the page base, then src against that. A null
// src acts as empty and resolves to the base without its fragment.
std::string HtmlPage::absolute(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl) const {
    const std::string base = baseurl && *baseurl ? resolveReference(baseURL_, baseurl) : baseURL_;
    return resolveReference(base, src ? src : "");
}

// The size is clamped to 1–1000 pixels and the weight to 100–1000. Metrics come from a scratch
// layout of "x", whose ink height becomes x_height, or half the ascent when it is empty.
// draw_spaces is set whenever any decoration is present. The engine holds the handle until
// delete_font.
litehtml::uint_ptr HtmlPage::create_font(const litehtml::tchar_t* faceName, int size, int weight, litehtml::font_style italic,
                                         unsigned int decoration, litehtml::font_metrics* fm) {
    auto* font = new PageFont();
    const int pixels = std::clamp(size, 1, 1000);
    font->description = pango_font_description_from_string(familyFor(faceName, pixels).c_str());
    pango_font_description_set_absolute_size(font->description, pixels * PANGO_SCALE);
    pango_font_description_set_weight(font->description, static_cast<PangoWeight>(std::clamp(weight, 100, 1000)));
    pango_font_description_set_style(font->description, italic == litehtml::fontStyleItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    font->decoration = decoration;
    PangoLayout* layout = makePageLayout(kivo::scratchCairo(), *font, "x");
    PangoFontMetrics* metrics = pango_context_get_metrics(pango_layout_get_context(layout), font->description, nullptr);
    font->ascent = static_cast<int>(std::ceil(pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE)));
    font->descent = static_cast<int>(std::ceil(pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE)));
    pango_font_metrics_unref(metrics);
    PangoRectangle ink;
    pango_layout_get_pixel_extents(layout, &ink, nullptr);
    g_object_unref(layout);
    if (fm) {
        fm->ascent = font->ascent;
        fm->descent = font->descent;
        fm->height = font->ascent + font->descent;
        fm->x_height = ink.height > 0 ? ink.height : font->ascent / 2;
        // Set whenever any decoration is present.
        fm->draw_spaces = decoration != litehtml::font_decoration_none;
    }
    return reinterpret_cast<litehtml::uint_ptr>(font);
}

void HtmlPage::delete_font(litehtml::uint_ptr hFont) {
    auto* font = reinterpret_cast<PageFont*>(hFont);
    if (!font) return;
    pango_font_description_free(font->description);
    delete font;
}

// The logical width is rounded up to whole pixels; a null font or text measures 0.
int HtmlPage::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) {
    auto* font = reinterpret_cast<PageFont*>(hFont);
    if (!font || !text) return 0;
    PangoLayout* layout = makePageLayout(kivo::scratchCairo(), *font, text);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return static_cast<int>(std::ceil(logical.width / double(PANGO_SCALE)));
}

// The baseline sits one descent above the bottom of `pos`, and the layout moves up by its own
// baseline so its glyphs sit on it. Rules span the logical width with thickness (ascent + descent)
// / 16, at least 1: 16 + 4 gives 1.25. Underline sits 1.5 thicknesses below the baseline,
// line-through 30% of the ascent above it, overline at the ascent.
void HtmlPage::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                         litehtml::web_color color, const litehtml::position& pos) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    auto* font = reinterpret_cast<PageFont*>(hFont);
    if (!cr || !font || !text) return;
    PangoLayout* layout = makePageLayout(cr, *font, text);
    const double baseline = pos.bottom() - font->descent;
    cairo_save(cr);
    setPageColor(cr, color);
    cairo_move_to(cr, pos.x, baseline - pango_layout_get_baseline(layout) / double(PANGO_SCALE));
    pango_cairo_show_layout(cr, layout);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double width = logical.width / double(PANGO_SCALE);
    g_object_unref(layout);
    const double thickness = std::max(1.0, (font->ascent + font->descent) / 16.0);
    cairo_set_line_width(cr, thickness);
    auto rule = [&](double y) {
        cairo_move_to(cr, pos.x, y);
        cairo_line_to(cr, pos.x + width, y);
        cairo_stroke(cr);
    };
    if (font->decoration & litehtml::font_decoration_underline) rule(baseline + thickness * 1.5);
    if (font->decoration & litehtml::font_decoration_linethrough) rule(baseline - font->ascent * 0.3);
    if (font->decoration & litehtml::font_decoration_overline) rule(baseline - font->ascent);
    cairo_restore(cr);
}

// 96 pixels per 72 points: 12 pt gives 16 px.
int HtmlPage::pt_to_px(int pt) const { return static_cast<int>(std::lround(pt * 96.0 / 72.0)); }

int HtmlPage::get_default_font_size() const { return 16; }

const litehtml::tchar_t* HtmlPage::get_default_font_name() const { return "sans-serif"; }

// Circle strokes a 1-pixel ring inside the box (radius at least 0.5), disc fills a circle of half
// the width, and square fills the box. Every other type draws the index as a decimal number
// followed by "." with its right edge on the box's right edge. An index of 0 or less, or a missing
// font, draws nothing.
void HtmlPage::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    if (!cr) return;
    const auto& p = marker.pos;
    cairo_save(cr);
    setPageColor(cr, marker.color);
    switch (marker.marker_type) {
        case litehtml::list_style_type_circle:
            cairo_set_line_width(cr, 1.0);
            cairo_arc(cr, p.x + p.width / 2.0, p.y + p.height / 2.0, std::max(0.5, p.width / 2.0 - 0.5), 0, 2 * M_PI);
            cairo_stroke(cr);
            break;
        case litehtml::list_style_type_disc:
            cairo_arc(cr, p.x + p.width / 2.0, p.y + p.height / 2.0, p.width / 2.0, 0, 2 * M_PI);
            cairo_fill(cr);
            break;
        case litehtml::list_style_type_square:
            cairo_rectangle(cr, p.x, p.y, p.width, p.height);
            cairo_fill(cr);
            break;
        case litehtml::list_style_type_none: break;
        default:
            // Numbered kinds: the number, ending just before the item.
            if (marker.index > 0 && marker.font) {
                const std::string number = std::to_string(marker.index) + ".";
                const int width = text_width(number.c_str(), marker.font);
                litehtml::position at = p;
                at.x = p.x + p.width - width;
                at.width = width;
                draw_text(hdc, number.c_str(), marker.font, marker.color, at);
            }
            break;
    }
    cairo_restore(cr);
}

void HtmlPage::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool redraw_on_ready) {
    const std::string url = absolute(src, baseurl);
    if (url.empty()) return;
    // An image element without a declared width and height takes its size from the image; a
    // background or a sized image is only drawn.
    if (!redraw_on_ready) sizingImages_.insert(url);
    // Each URL is requested once; a later load of the same URL can still mark it for sizing.
    if (images_.contains(url)) return;
    images_[url] = nullptr;
    if (requestImage_) requestImage_(url);
}

void HtmlPage::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) {
    const auto found = images_.find(absolute(src, baseurl));
    // Unknown or not yet arrived images report 0×0.
    if (found == images_.end() || !found->second) {
        sz.width = sz.height = 0;
        return;
    }
    sz.width = found->second->width();
    sz.height = found->second->height();
}

// The drawing is clipped to the rounded border box intersected with the clip box. A colour is
// painted unless fully transparent, then the image is drawn scaled to image_size.
void HtmlPage::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    if (!cr) return;
    cairo_save(cr);
    roundedRectangle(cr, bg.border_box, bg.border_radius);
    cairo_clip(cr);
    cairo_rectangle(cr, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height);
    cairo_clip(cr);
    if (bg.color.alpha > 0) {
        setPageColor(cr, bg.color);
        cairo_paint(cr);
    }
    const auto found = bg.image.empty() ? images_.end() : images_.find(absolute(bg.image.c_str(), bg.baseurl.c_str()));
    if (found != images_.end() && found->second && bg.image_size.width > 0 && bg.image_size.height > 0) {
        const CGImage& image = *found->second;
        const double sx = double(bg.image_size.width) / image.width();
        const double sy = double(bg.image_size.height) / image.height();
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image.surface());
        // User space to image pixels: move to the image's origin, then undo its scale.
        cairo_matrix_t shift, scale, matrix;
        // Example: a 50×50 image drawn at 100×100 at (10, 20) has sx = 2, so user (10, 20) maps to
        // pixel (0, 0) and (110, 120) to (50, 50).
        cairo_matrix_init_translate(&shift, -bg.position_x, -bg.position_y);
        cairo_matrix_init_scale(&scale, 1 / sx, 1 / sy);
        cairo_matrix_multiply(&matrix, &shift, &scale);
        cairo_pattern_set_matrix(pattern, &matrix);
        const auto& box = bg.clip_box;
        double x = box.x, y = box.y, w = box.width, h = box.height;
        // No-repeat fills just the image's rectangle; repeat-x spans the clip box's width on the
        // image's row, repeat-y its height in the image's column; full repeat tiles the whole clip
        // box.
        switch (bg.repeat) {
            case litehtml::background_repeat_no_repeat:
                x = bg.position_x, y = bg.position_y, w = bg.image_size.width, h = bg.image_size.height;
                break;
            case litehtml::background_repeat_repeat_x: y = bg.position_y, h = bg.image_size.height; break;
            case litehtml::background_repeat_repeat_y: x = bg.position_x, w = bg.image_size.width; break;
            default: break;
        }
        cairo_pattern_set_extend(pattern, bg.repeat == litehtml::background_repeat_no_repeat ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_REPEAT);
        cairo_set_source(cr, pattern);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
        cairo_pattern_destroy(pattern);
    }
    cairo_restore(cr);
}

// Each visible side is filled as a solid strip of its width along that edge, whatever its style,
// and the strips overlap at the corners. The radii are not used.
void HtmlPage::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& draw_pos, bool) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    if (!cr) return;
    auto visible = [](const litehtml::border& b) {
        return b.width > 0 && b.style != litehtml::border_style_none && b.style != litehtml::border_style_hidden;
    };
    const double x = draw_pos.x, y = draw_pos.y, w = draw_pos.width, h = draw_pos.height;
    cairo_save(cr);
    auto strip = [&](const litehtml::border& b, double sx, double sy, double sw, double sh) {
        if (!visible(b)) return;
        setPageColor(cr, b.color);
        cairo_rectangle(cr, sx, sy, sw, sh);
        cairo_fill(cr);
    };
    strip(borders.top, x, y, w, borders.top.width);
    strip(borders.bottom, x, y + h - borders.bottom.width, w, borders.bottom.width);
    strip(borders.left, x, y, borders.left.width, h);
    strip(borders.right, x + w - borders.right.width, y, borders.right.width, h);
    cairo_restore(cr);
}

void HtmlPage::set_caption(const litehtml::tchar_t* caption) { title_ = caption ? caption : ""; }

// A base tag is resolved against the current base; an empty one is ignored.
void HtmlPage::set_base_url(const litehtml::tchar_t* base_url) {
    if (base_url && *base_url) baseURL_ = resolveReference(baseURL_, base_url);
}

void HtmlPage::link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) {}

// The URL is resolved against baseURL_ when clicked, and the target is that of the clicked
// element, empty if it has none; click() returns the result.
void HtmlPage::on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el) {
    if (!url) return;
    const char* target = el ? el->get_attr("target") : nullptr;
    clicked_ = Link{resolveReference(baseURL_, url), target ? target : ""};
}

void HtmlPage::set_cursor(const litehtml::tchar_t*) {}

// Upper and lower case use GLib's UTF-8 conversions and keep the text when a conversion fails.
// Capitalize changes only the first byte of the whole text, and only when std::islower accepts it.
void HtmlPage::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    if (tt == litehtml::text_transform_none || text.empty()) return;
    auto change = [](gchar* (*convert)(const gchar*, gssize), const std::string& part) {
        gchar* converted = convert(part.c_str(), -1);
        std::string out = converted ? converted : part;
        g_free(converted);
        return out;
    };
    if (tt == litehtml::text_transform_uppercase)
        text = change(g_utf8_strup, text);
    else if (tt == litehtml::text_transform_lowercase)
        text = change(g_utf8_strdown, text);
    else if (tt == litehtml::text_transform_capitalize && std::islower(static_cast<unsigned char>(text[0])))
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

void HtmlPage::import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) {}

void HtmlPage::set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) {}

void HtmlPage::del_clip() {}

// The viewport is clamped to at least 1×1.
void HtmlPage::get_client_rect(litehtml::position& client) const {
    client = litehtml::position(0, 0, std::max(1, viewportWidth_), std::max(1, viewportHeight_));
}

std::shared_ptr<litehtml::element> HtmlPage::create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                            const std::shared_ptr<litehtml::document>&) {
    return nullptr;
}

// Media queries see a 96 dpi colour screen the size of the viewport.
void HtmlPage::get_media_features(litehtml::media_features& media) const {
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = std::max(1, viewportWidth_);
    media.height = media.device_height = std::max(1, viewportHeight_);
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = 96;
}

void HtmlPage::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    language = "en";
    culture = "";
}

}  // namespace kivo::web
