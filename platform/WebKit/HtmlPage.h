// An HTML document laid out by litehtml and drawn with Cairo and Pango: text in the fonts the
// font map offers, lists, colours, borders, backgrounds and the PNG images it is given.
#pragma once

#include <cairo.h>
#include <litehtml.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "CoreGraphics/CGImage.h"

namespace kivo::web {

// `href` resolved against `base` (RFC 3986 reference resolution, dot segments removed).
std::string resolveReference(const std::string& base, const std::string& href);

class HtmlPage : public litehtml::document_container {
public:
    struct Link {
        std::string url;     // absolute
        std::string target;  // the anchor's target attribute
    };
    // Asked once for each image address (absolute) the document uses.
    using ImageRequest = std::function<void(const std::string& url)>;

    HtmlPage(const std::string& html, std::string baseURL, ImageRequest requestImage);
    ~HtmlPage();
    HtmlPage(const HtmlPage&) = delete;
    HtmlPage& operator=(const HtmlPage&) = delete;

    // Lays the document out for a viewport of this size (again only when it changed or the
    // layout was invalidated); the document's height.
    int layout(int width, int height);
    int height() const;
    // How often the document was laid out.
    int layouts() const { return layouts_; }
    // Draws with the document's top left corner at (0, -scroll) inside a viewport of `width` ×
    // `height` user units.
    void draw(cairo_t* cr, int scroll, int width, int height);
    // The link under (x, y) in document coordinates, if a press and release there follow one.
    std::optional<Link> click(int x, int y);
    // The top, in document coordinates, of the element a fragment names (its id, or an anchor's
    // name); nothing when none does.
    std::optional<int> anchorTop(const std::string& name) const;
    // The decoded image for an address asked for, drawn from now on. True when the layout takes
    // the image's size (an image without a declared width and height): then it is due again.
    bool setImage(const std::string& url, std::shared_ptr<CGImage> image);
    // The next layout() lays the document out again.
    void invalidateLayout() { laidOutWidth_ = -1; }

    const std::string& title() const { return title_; }
    // Levels of the parsed element tree, the root's counted (0 without a document).
    int depth() const;
    // The body's text, blanks collapsed.
    std::string text() const;

    // litehtml::document_container
    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight, litehtml::font_style italic,
                                   unsigned int decoration, litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr hFont) override;
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont, litehtml::web_color color,
                   const litehtml::position& pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override;
    const litehtml::tchar_t* get_default_font_name() const override;
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool redraw_on_ready) override;
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& draw_pos,
                      bool root) override;
    void set_caption(const litehtml::tchar_t* caption) override;
    void set_base_url(const litehtml::tchar_t* base_url) override;
    void link(const std::shared_ptr<litehtml::document>& doc, const litehtml::element::ptr& el) override;
    void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el) override;
    void set_cursor(const litehtml::tchar_t* cursor) override;
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override;
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius, bool valid_x,
                  bool valid_y) override;
    void del_clip() override;
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t* tag_name,
                                                      const litehtml::string_map& attributes,
                                                      const std::shared_ptr<litehtml::document>& doc) override;
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

private:
    std::string absolute(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl) const;

    std::string baseURL_;
    ImageRequest requestImage_;
    std::string title_;
    std::map<std::string, std::shared_ptr<CGImage>> images_;  // null while asked for
    std::set<std::string> sizingImages_;                      // those whose size the layout takes
    std::optional<Link> clicked_;
    int viewportWidth_ = 0;
    int viewportHeight_ = 0;
    int laidOutWidth_ = -1;
    int layouts_ = 0;
    std::shared_ptr<litehtml::context> context_;
    litehtml::document::ptr document_;
};

}  // namespace kivo::web
