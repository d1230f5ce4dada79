#include "WebKit/PageBounds.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <vector>

namespace kivo::web {

namespace {

using namespace std::string_view_literals;

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements without content: never open.
bool isVoidElement(std::string_view name) {
    return isOneOf(name, {"area"sv, "base"sv, "basefont"sv, "bgsound"sv, "br"sv, "col"sv, "embed"sv, "frame"sv, "hr"sv,
                          "img"sv, "input"sv, "keygen"sv, "link"sv, "meta"sv, "param"sv, "source"sv, "track"sv, "wbr"sv});
}

// Elements whose content is text up to their end tag.
bool isRawTextElement(std::string_view name) {
    return isOneOf(name, {"script"sv, "style"sv, "textarea"sv, "title"sv, "xmp"sv, "iframe"sv, "noembed"sv,
                          "noframes"sv, "plaintext"sv});
}

// Starting one of these closes an open p.
bool closesParagraph(std::string_view name) {
    return isOneOf(name, {"address"sv, "article"sv, "aside"sv, "blockquote"sv, "center"sv, "details"sv, "dialog"sv,
                          "dir"sv, "div"sv, "dl"sv, "dd"sv, "dt"sv, "fieldset"sv, "figcaption"sv, "figure"sv,
                          "footer"sv, "form"sv, "h1"sv, "h2"sv, "h3"sv, "h4"sv, "h5"sv, "h6"sv, "header"sv,
                          "hgroup"sv, "hr"sv, "li"sv, "listing"sv, "main"sv, "menu"sv, "nav"sv, "ol"sv, "p"sv,
                          "pre"sv, "section"sv, "summary"sv, "table"sv, "ul"sv});
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Kinds of element the implicit end tags look for or stop at.
enum ElementKind : std::uint32_t {
    kParagraph = 1u << 0,
    kListItem = 1u << 1,
    kDefinition = 1u << 2,   // dd, dt
    kCell = 1u << 3,         // td, th
    kRow = 1u << 4,
    kRowGroup = 1u << 5,     // tbody, thead, tfoot
    kOption = 1u << 6,
    kOptionGroup = 1u << 7,
    kTable = 1u << 8,
    kList = 1u << 9,         // ul, ol, menu
    kDefinitionList = 1u << 10,
    kSelect = 1u << 11,      // select, datalist
    kScopeEdge = 1u << 12,   // caption, button, object, marquee, applet, template, html
    kBody = 1u << 13,
    kForeign = 1u << 14,     // svg, math
    kFormatting = 1u << 15,  // a, b, i, font, ...: reopened after an implicit close
};
constexpr int kKinds = 16;

// Formatting elements closed by another element's end stay active: HTML reopens them around the
// next text or inline element, so the tree can grow deeper than the tags suggest.
bool isFormattingElement(std::string_view name) {
    return isOneOf(name, {"a"sv, "b"sv, "big"sv, "code"sv, "em"sv, "font"sv, "i"sv, "nobr"sv, "s"sv, "small"sv,
                          "strike"sv, "strong"sv, "tt"sv, "u"sv});
}

// Elements before whose start HTML does not reopen active formatting elements.
bool isStructural(std::string_view name) {
    return closesParagraph(name) ||
           isOneOf(name, {"html"sv, "head"sv, "body"sv, "caption"sv, "colgroup"sv, "tbody"sv, "thead"sv, "tfoot"sv,
                          "tr"sv, "td"sv, "th"sv, "frameset"sv, "select"sv, "option"sv, "optgroup"sv});
}

std::uint32_t kindOf(std::string_view name) {
    if (name == "p") return kParagraph;
    if (name == "li") return kListItem;
    if (name == "dd" || name == "dt") return kDefinition;
    if (name == "td" || name == "th") return kCell;
    if (name == "tr") return kRow;
    if (name == "tbody" || name == "thead" || name == "tfoot") return kRowGroup;
    if (name == "option") return kOption;
    if (name == "optgroup") return kOptionGroup;
    if (name == "table") return kTable;
    if (name == "ul" || name == "ol" || name == "menu") return kList;
    if (name == "dl") return kDefinitionList;
    if (name == "select" || name == "datalist") return kSelect;
    if (name == "body") return kBody;
    if (name == "svg" || name == "math") return kForeign;
    if (isOneOf(name, {"caption"sv, "button"sv, "object"sv, "marquee"sv, "applet"sv, "template"sv, "html"sv})) return kScopeEdge;
    if (isFormattingElement(name)) return kFormatting;
    return 0;
}

std::uint32_t hashOf(std::string_view name) {
    std::uint32_t hash = 2166136261u;
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// The open elements (name hash and kind), with the count of each kind open.
class OpenElements {
public:
    int depth() const { return static_cast<int>(elements_.size()); }
    int tables() const { return counts_[8]; }
    bool inForeignContent() const { return counts_[14] > 0; }
    // Formatting elements closed implicitly and not yet reopened.
    int active() const { return static_cast<int>(active_.size()); }

    // `tag` is the whole start tag: formatting elements with equal tags are alike.
    void push(std::string_view name, std::string_view tag) {
        elements_.push_back({hashOf(name), kindOf(name), hashOf(tag)});
        count(elements_.back().kind, +1);
    }
    // Pops up to and including the innermost element of a `kinds` kind found before one of a
    // `stops` kind.
    void closeInnermost(std::uint32_t kinds, std::uint32_t stops) {
        if (!anyOpen(kinds)) return;
        for (std::size_t i = elements_.size(); i-- > 0;) {
            if (elements_[i].kind & kinds) return popTo(i);
            if (elements_[i].kind & stops) return;
        }
    }
    // An end tag: pops up to its element when one is open; else it ends an active formatting
    // element.
    void close(std::string_view name) {
        const std::uint32_t hash = hashOf(name);
        const std::uint32_t kind = kindOf(name);
        for (std::size_t i = elements_.size(); i-- > 0;)
            if (elements_[i].hash == hash && elements_[i].kind == kind) return popTo(i);
        if (kind == kFormatting && !active_.empty()) active_.erase(active_.begin());
    }
    // Reopens the active formatting elements; their count.
    int reopen() {
        const int reopened = active();
        for (const Element& element : active_) {
            elements_.push_back(element);
            count(kFormatting, +1);
        }
        active_.clear();
        return reopened;
    }

private:
    struct Element {
        std::uint32_t hash;
        std::uint32_t kind;
        std::uint32_t tag;
    };
    bool anyOpen(std::uint32_t kinds) const {
        for (int bit = 0; bit < kKinds; ++bit)
            if ((kinds & (1u << bit)) && counts_[bit] > 0) return true;
        return false;
    }
    // Formatting elements above `index` stay active, unless a cell or another scope ends.
    void popTo(std::size_t index) {
        bool scopeEnds = false;
        for (std::size_t i = index; i < elements_.size(); ++i)
            if (elements_[i].kind & (kCell | kScopeEdge)) scopeEnds = true;
        for (std::size_t i = index + 1; i < elements_.size() && !scopeEnds; ++i)
            if (elements_[i].kind & kFormatting) makeActive(elements_[i]);
        while (elements_.size() > index) {
            count(elements_.back().kind, -1);
            elements_.pop_back();
        }
    }
    // HTML keeps at most three alike formatting elements active.
    void makeActive(const Element& element) {
        const auto alike = std::count_if(active_.begin(), active_.end(), [&](const Element& e) { return e.tag == element.tag; });
        if (alike >= 3)
            active_.erase(std::find_if(active_.begin(), active_.end(), [&](const Element& e) { return e.tag == element.tag; }));
        active_.push_back(element);
    }
    void count(std::uint32_t kind, int step) {
        for (int bit = 0; bit < kKinds; ++bit)
            if (kind & (1u << bit)) counts_[bit] += step;
    }

    std::vector<Element> elements_;
    std::array<int, kKinds> counts_{};
    std::vector<Element> active_;
};

// Applies the implicit end tags of HTML's tree building that keep flat pages flat.
void closeImplied(OpenElements& open, std::string_view name) {
    if (closesParagraph(name)) open.closeInnermost(kParagraph, kTable | kCell | kScopeEdge);
    const std::uint32_t kind = kindOf(name);
    if (kind == kListItem)
        open.closeInnermost(kListItem, kList | kTable | kCell | kBody);
    else if (kind == kDefinition)
        open.closeInnermost(kDefinition, kDefinitionList | kTable | kCell | kBody);
    else if (kind == kCell)
        open.closeInnermost(kCell, kRow | kTable);
    else if (kind == kRow)
        open.closeInnermost(kRow, kRowGroup | kTable);
    else if (kind == kRowGroup)
        open.closeInnermost(kRowGroup, kTable);
    else if (kind == kOption)
        open.closeInnermost(kOption, kSelect | kBody);
    else if (kind == kOptionGroup)
        open.closeInnermost(kOption | kOptionGroup, kSelect | kBody);
}

// The position after the tag's closing '>' (quoted attribute values may hold '>'); `selfClosing`
// tells whether it ended in "/>".
std::size_t skipTag(std::string_view html, std::size_t at, bool& selfClosing) {
    char quote = 0;
    for (; at < html.size(); ++at) {
        const char c = html[at];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            selfClosing = at > 0 && html[at - 1] == '/';
            return at + 1;
        }
    }
    return html.size();
}

// The position after the end tag of raw text element `name` (or the end of the page).
std::size_t skipRawText(std::string_view html, std::size_t at, std::string_view name) {
    while ((at = html.find("</", at)) != std::string_view::npos) {
        std::size_t i = 0;
        while (i < name.size() && at + 2 + i < html.size() && lowerAscii(html[at + 2 + i]) == name[i]) ++i;
        if (i == name.size()) return at;
        at += 2;
    }
    return html.size();
}

}  // namespace

std::optional<std::string> PageBounds::check(std::string_view html) {
    if (html.size() > kMaxBytes) return kTooLarge;
    OpenElements open;
    std::string name;
    std::size_t at = 0;
    // Bytes weighted by the tables around them, counted up to `counted`.
    std::uint64_t weighted = 0;
    std::size_t counted = 0;
    bool tooLarge = false;
    auto add = [&](std::uint64_t bytes) {
        std::uint64_t weight = 1;
        for (int i = 0; i < open.tables(); ++i) weight *= kTableWeight;
        weighted += bytes * weight;
        return weighted <= kMaxBytes;
    };
    auto weigh = [&](std::size_t upTo) {
        const std::size_t bytes = upTo - counted;
        counted = upTo;
        return add(bytes);
    };
    // Reopened formatting elements count as the tags they repeat.
    auto reopen = [&] {
        if (!add(static_cast<std::uint64_t>(open.reopen()) * 7)) tooLarge = true;
        return open.depth() <= kMaxDepth;
    };
    std::size_t textFrom = 0;
    while ((at = html.find('<', at)) != std::string_view::npos) {
        // Read on: nesting is the better reason.
        if (!weigh(at)) tooLarge = true;
        // Text reopens the active formatting elements.
        if (open.active() > 0 && textFrom < at &&
            html.substr(textFrom, at - textFrom).find_first_not_of(" \t\r\n\f") != std::string_view::npos && !reopen())
            return kTooDeep;
        ++at;
        if (html.substr(at).starts_with("!--")) {
            const auto end = html.find("-->", at + 3);
            at = end == std::string_view::npos ? html.size() : end + 3;
            textFrom = at;
            continue;
        }
        const bool endTag = at < html.size() && html[at] == '/';
        if (endTag) ++at;
        if (at >= html.size() || !isAsciiLetter(html[at])) {
            // "<!DOCTYPE ...>", "<?...>", "</>": no element; a lone '<' is text.
            if (endTag || (at < html.size() && (html[at] == '!' || html[at] == '?'))) {
                bool ignored = false;
                at = skipTag(html, at, ignored);
            }
            continue;
        }
        name.clear();
        const std::size_t tagStart = at;
        while (at < html.size() && !std::isspace(static_cast<unsigned char>(html[at])) && html[at] != '/' && html[at] != '>')
            name += lowerAscii(html[at++]);
        bool selfClosing = false;
        at = skipTag(html, at, selfClosing);
        textFrom = at;
        if (endTag) {
            open.close(name);
            continue;
        }
        if (!isStructural(name) && !reopen()) return kTooDeep;
        if (isVoidElement(name)) continue;
        if (open.inForeignContent() && selfClosing) continue;
        if (isRawTextElement(name)) {
            at = skipRawText(html, at, name);
            textFrom = at;
            continue;
        }
        closeImplied(open, name);
        // A link or nobr ends an open one.
        if (name == "a" || name == "nobr") open.close(name);
        open.push(name, html.substr(tagStart, at - tagStart));
        if (open.depth() > kMaxDepth || open.tables() > kMaxTableDepth) return kTooDeep;
    }
    if (!weigh(html.size()) || tooLarge) return kTooLarge;
    return std::nullopt;
}

}  // namespace kivo::web
