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
};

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

    void push(std::string_view name) {
        elements_.push_back({hashOf(name), kindOf(name)});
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
    // An end tag: pops up to its element when one is open.
    void close(std::string_view name) {
        const std::uint32_t hash = hashOf(name);
        const std::uint32_t kind = kindOf(name);
        for (std::size_t i = elements_.size(); i-- > 0;)
            if (elements_[i].hash == hash && elements_[i].kind == kind) return popTo(i);
    }

private:
    struct Element {
        std::uint32_t hash;
        std::uint32_t kind;
    };
    bool anyOpen(std::uint32_t kinds) const {
        for (int bit = 0; bit < 15; ++bit)
            if ((kinds & (1u << bit)) && counts_[bit] > 0) return true;
        return false;
    }
    void popTo(std::size_t index) {
        while (elements_.size() > index) {
            count(elements_.back().kind, -1);
            elements_.pop_back();
        }
    }
    void count(std::uint32_t kind, int step) {
        for (int bit = 0; bit < 15; ++bit)
            if (kind & (1u << bit)) counts_[bit] += step;
    }

    std::vector<Element> elements_;
    std::array<int, 15> counts_{};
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
    auto weigh = [&](std::size_t upTo) {
        std::uint64_t weight = 1;
        for (int i = 0; i < open.tables(); ++i) weight *= kTableWeight;
        weighted += (upTo - counted) * weight;
        counted = upTo;
        return weighted <= kMaxBytes;
    };
    while ((at = html.find('<', at)) != std::string_view::npos) {
        // Read on: nesting is the better reason.
        if (!weigh(at)) tooLarge = true;
        ++at;
        if (html.substr(at).starts_with("!--")) {
            const auto end = html.find("-->", at + 3);
            at = end == std::string_view::npos ? html.size() : end + 3;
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
        while (at < html.size() && !std::isspace(static_cast<unsigned char>(html[at])) && html[at] != '/' && html[at] != '>')
            name += lowerAscii(html[at++]);
        bool selfClosing = false;
        at = skipTag(html, at, selfClosing);
        if (endTag) {
            open.close(name);
            continue;
        }
        if (isVoidElement(name)) continue;
        if (open.inForeignContent() && selfClosing) continue;
        if (isRawTextElement(name)) {
            at = skipRawText(html, at, name);
            continue;
        }
        closeImplied(open, name);
        open.push(name);
        if (open.depth() > kMaxDepth || open.tables() > kMaxTableDepth) return kTooDeep;
    }
    if (!weigh(html.size()) || tooLarge) return kTooLarge;
    return std::nullopt;
}

}  // namespace kivo::web
