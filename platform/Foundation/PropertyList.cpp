/*
 * Converts PropertyListValue trees to and from property-list bytes through libplist, and reads and
 * writes files. Writing runs toPlist and then plist_to_xml, refusing text that XML cannot carry.
 * Reading screens the bytes first so libplist never receives input it would expand without bound
 * or stop on: BinaryShape for binary data, and a NUL scan and container count for XML. fromPlist
 * then converts the node tree back. PlistPtr owns each node until it is released into its parent.
 * The file helpers share openRegularFile and replaceFileThrough, which fills a temporary file and
 * renames it over the target.
 */
#include "Foundation/PropertyList.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>

#include "Foundation/Describe.h"

using Value = PropertyListValue;

namespace {

// Seconds between 1970-01-01 and 2001-01-01.
constexpr double kReferenceDateOffset = 978307200.0;

Error readError(const std::string& text) { return Error(NSCocoaErrorDomain, NSPropertyListReadCorruptError, text); }
Error writeError(const std::string& text) { return Error(NSCocoaErrorDomain, NSPropertyListWriteInvalidError, text); }

// plist_free on a root frees its whole tree, so only unattached nodes need their own PlistPtr.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// ---- writing ----

// Well-formed UTF-8 without the control characters that XML 1.0 cannot carry.
bool isXmlText(const std::string& text) {
    // Bytes are read as unsigned so lead bytes of 0x80 and above compare as intended.
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            // Tab, newline and carriage return are the only controls below 0x20 that XML 1.0
            // allows.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t cp = 0;
        // C0 and C1 are left out as lead bytes because they only begin overlong two-byte forms, so
        // length 2 needs no overlong test below.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused, never read past.
        if (i + length > n) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // E0 80 80 decodes to 0, below 0x800, so it is refused as an overlong three-byte form.
        const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
        // Above 0x10FFFF is reachable through F4 90 or higher. Surrogates, U+FFFE and U+FFFF are
        // code points XML does not allow.
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) return false;
        i += length;
    }
    return true;
}

// Depth is checked on entry, so a root at depth 0 allows kMaxDepth levels of nesting below it.
std::expected<PlistPtr, Error> toPlist(const Value& value, std::size_t depth) {
    if (depth > PropertyListSerialization::kMaxDepth) return std::unexpected(writeError("The property list is nested too deeply."));
    struct Visitor {
        std::size_t depth;
        std::expected<PlistPtr, Error> operator()(const std::string& s) const {
            if (!isXmlText(s)) return std::unexpected(writeError("A text holds characters that XML cannot carry."));
            return PlistPtr(plist_new_string(s.c_str()));
        }
        std::expected<PlistPtr, Error> operator()(std::int64_t i) const {
            // The cast keeps the bit pattern of the int64; fromPlist casts the unsigned value
            // back.
            return PlistPtr(plist_new_uint(static_cast<std::uint64_t>(i)));
        }
        std::expected<PlistPtr, Error> operator()(double d) const { return PlistPtr(plist_new_real(d)); }
        std::expected<PlistPtr, Error> operator()(bool b) const { return PlistPtr(plist_new_bool(b ? 1 : 0)); }
        std::expected<PlistPtr, Error> operator()(const Value::Data& d) const {
            return PlistPtr(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
        }
        std::expected<PlistPtr, Error> operator()(const Value::Date& d) const {
            // Flooring keeps the microseconds non-negative: -1.25 splits into whole -2 and usec
            // 750000.
            const double whole = std::floor(d.secondsSinceReferenceDate);
            // Written as a negation so a NaN, which fails both comparisons, is refused too.
            if (!(whole >= INT32_MIN && whole <= INT32_MAX))
                return std::unexpected(writeError("A date lies outside the range that can be written."));
            const auto usec = static_cast<std::int32_t>((d.secondsSinceReferenceDate - whole) * 1e6);
            return PlistPtr(plist_new_date(static_cast<std::int32_t>(whole), usec));
        }
        std::expected<PlistPtr, Error> operator()(const Value::Array& a) const {
            PlistPtr node(plist_new_array());
            for (const auto& item : a) {
                auto child = toPlist(item, depth + 1);
                if (!child) return std::unexpected(child.error());
                // release hands the child to the array. On an early return the partly built array
                // is freed through node.
                plist_array_append_item(node.get(), child->release());
            }
            return node;
        }
        std::expected<PlistPtr, Error> operator()(const Value::Dictionary& d) const {
            PlistPtr node(plist_new_dict());
            for (const auto& [key, item] : d) {
                if (!isXmlText(key)) return std::unexpected(writeError("A key holds characters that XML cannot carry."));
                if (key.find('\0') != std::string::npos) return std::unexpected(writeError("A key holds a NUL character."));
                auto child = toPlist(item, depth + 1);
                if (!child) return std::unexpected(child.error());
                plist_dict_set_item(node.get(), key.c_str(), child->release());
            }
            return node;
        }
    };
    // Each nested call receives depth + 1 through the visitor, so the limit holds at every level.
    return std::visit(Visitor{depth}, value.v);
}

// ---- reading ----

std::uint64_t bigEndian(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    // Reads n bytes most significant first; n is at most 8 at every call here, so the value fits.
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// libplist parses a shared reference of a binary property list anew at every use and recurses
// once per level, so the object graph is measured before it is handed over: every reference in
// range, no cycle, bounded depth and a bounded number of nodes once expanded.
class BinaryShape {
public:
    // The span is only viewed, so the bytes must outlive this object.
    explicit BinaryShape(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<std::string> check() {
        const std::size_t size = bytes_.size();
        // At least the 8-byte "bplist00" header and the 32-byte trailer.
        if (size < 8 + 32) return "The binary property list is truncated.";
        const std::uint8_t* trailer = bytes_.data() + size - 32;
        // Trailer bytes 6 and 7 hold the width of offset-table entries and of object references.
        // Three big-endian 8-byte fields follow: object count, top object index and offset-table
        // position.
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        const std::uint64_t count = bigEndian(trailer + 8, 8);
        const std::uint64_t top = bigEndian(trailer + 16, 8);
        const std::uint64_t tableOffset = bigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            return "The binary property list has an invalid trailer.";
        if (count == 0 || count > PropertyListSerialization::kMaxObjects || top >= count)
            return "The binary property list has an invalid object count.";
        // The table must start after the header and fit count entries before the trailer. Dividing
        // avoids overflowing count * offsetSize_.
        if (tableOffset < 8 || tableOffset >= size - 32 || (size - 32 - tableOffset) / offsetSize_ < count)
            return "The binary property list has an invalid offset table.";
        // Objects lie between the header and the table, so objectsEnd_ bounds every object read
        // below.
        objectsEnd_ = static_cast<std::size_t>(tableOffset);
        table_ = bytes_.data() + tableOffset;
        count_ = static_cast<std::size_t>(count);
        state_.assign(count_, 0);
        expanded_.assign(count_, 0);
        std::uint64_t total = 0;
        if (!measure(static_cast<std::size_t>(top), 0, total)) return failure_;
        return std::nullopt;
    }

private:
    bool fail(const char* text) {
        failure_ = text;
        return false;
    }

    // Fills `total` with the number of nodes the object expands to.
    bool measure(std::size_t index, std::size_t depth, std::uint64_t& total) {
        if (depth > PropertyListSerialization::kMaxDepth) return fail("The binary property list is nested too deeply.");
        // A shared object is measured once but its total is added at every reference, as
        // libplist's expansion would copy it.
        if (state_[index] == 2) {
            total = expanded_[index];
            return true;
        }
        // State 1 means the object is on the current path, so reaching it again is a cycle.
        if (state_[index] == 1) return fail("The binary property list refers to itself.");
        // index is below count_ at every call, since top < count and child < count_ are checked,
        // so the entry lies inside the table.
        const std::uint64_t offset = bigEndian(table_ + index * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= objectsEnd_) return fail("The binary property list has an object out of range.");
        std::size_t pos = static_cast<std::size_t>(offset);
        // offset < objectsEnd_ makes the marker byte readable.
        const std::uint8_t marker = bytes_[pos++];
        const unsigned type = marker >> 4;
        std::uint64_t nodes = 1;
        // 0xA to 0xD are the array, set and dictionary kinds; 0x5 and 0x6 are ASCII and UTF-16
        // texts.
        const bool container = type == 0xA || type == 0xB || type == 0xC || type == 0xD;
        if (container || type == 0x5 || type == 0x6) {
            std::uint64_t entries = marker & 0x0F;
            // A low nibble of 0xF means the count follows as an integer object: marker 0x1n, then
            // 2^n bytes; 0x11 is a 2-byte count.
            if (entries == 0x0F) {
                if (pos >= objectsEnd_) return fail("The binary property list is truncated.");
                const std::uint8_t intMarker = bytes_[pos++];
                const std::size_t width = std::size_t{1} << (intMarker & 0x0F);
                if ((intMarker >> 4) != 0x1 || width > 8 || objectsEnd_ - pos < width)
                    return fail("The binary property list has an invalid size.");
                entries = bigEndian(bytes_.data() + pos, width);
                pos += width;
            }
            if (!container) return measureText(index, pos, entries, type == 0x6 ? 2 : 1, total);
            // A dictionary lists its key references, then its value references, so it has twice as
            // many references as entries.
            const std::uint64_t refs = type == 0xD ? entries * 2 : entries;
            // Every reference must fit before objectsEnd_, so the reads below stay inside the
            // bytes.
            if (entries > count_ * 2 || refs > (objectsEnd_ - pos) / refSize_)
                return fail("The binary property list has a container out of range.");
            // Marked only after the container passed its checks, so a cycle through it is seen
            // while its children are measured.
            state_[index] = 1;
            for (std::uint64_t r = 0; r < refs; ++r) {
                const std::uint64_t child = bigEndian(bytes_.data() + pos + r * refSize_, refSize_);
                if (child >= count_) return fail("The binary property list has a reference out of range.");
                std::uint64_t childNodes = 0;
                if (!measure(static_cast<std::size_t>(child), depth + 1, childNodes)) return false;
                nodes += childNodes;
                // An array referencing one 1000-node dictionary 100 times counts 1 + 100 × 1000 =
                // 100001 nodes.
                if (nodes > PropertyListSerialization::kMaxObjects)
                    return fail("The binary property list expands to too many objects.");
            }
        }
        state_[index] = 2;
        expanded_[index] = nodes;
        total = nodes;
        return true;
    }

    // libplist stops the process on a text with a NUL character in it, so such texts are refused.
    bool measureText(std::size_t index, std::size_t pos, std::uint64_t units, std::size_t unitSize,
                     std::uint64_t& total) {
        // Units are 1 byte for ASCII and 2 for UTF-16. Dividing avoids overflowing units *
        // unitSize.
        if (units > (objectsEnd_ - pos) / unitSize) return fail("The binary property list has a text out of range.");
        for (std::uint64_t u = 0; u < units; ++u) {
            const std::uint8_t* unit = bytes_.data() + pos + u * unitSize;
            // A UTF-16 unit is NUL only when both of its bytes are zero.
            if (unit[0] == 0 && (unitSize == 1 || unit[1] == 0))
                return fail("The binary property list holds a text with a NUL character.");
        }
        state_[index] = 2;
        expanded_[index] = 1;
        total = 1;
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    unsigned offsetSize_ = 0;
    unsigned refSize_ = 0;
    std::size_t objectsEnd_ = 0;
    const std::uint8_t* table_ = nullptr;
    std::size_t count_ = 0;
    // Indexed by object number; reset by each check.
    std::vector<std::uint8_t> state_;  // 0 unvisited, 1 being measured, 2 measured
    // Nodes an object expands to, meaningful once its state is 2.
    std::vector<std::uint64_t> expanded_;
    // Set by fail; check returns it only after a failed measure.
    const char* failure_ = "";
};

// An XML property list nests no deeper than it has container elements; counting every
// "<dict" and "<array" (comments included) bounds the depth libplist will build.
bool xmlContainersWithinLimit(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t containers = 0;
    // Closing tags start with "</" and so are not counted. A count that includes comments can only
    // refuse more, never fewer.
    for (std::size_t pos = text.find('<'); pos != std::string_view::npos; pos = text.find('<', pos + 1)) {
        const std::string_view rest = text.substr(pos + 1);
        if (rest.starts_with("dict") || rest.starts_with("array")) {
            if (++containers > PropertyListSerialization::kMaxContainers) return false;
        }
    }
    return true;
}

std::string takeString(char* s) {
    // Copies a string libplist allocated and frees it, treating null as empty.
    std::string text = s ? s : "";
    std::free(s);
    return text;
}

std::expected<Value, Error> fromPlist(plist_t node, std::size_t depth) {
    if (!node) return std::unexpected(readError("The property list holds an empty node."));
    if (depth > PropertyListSerialization::kMaxDepth) return std::unexpected(readError("The property list is nested too deeply."));
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            std::uint64_t length = 0;
            const char* s = plist_get_string_ptr(node, &length);
            // The length is passed so the copy does not depend on a terminator.
            return Value(s ? std::string(s, static_cast<std::size_t>(length)) : std::string());
        }
        case PLIST_UINT: {
            std::uint64_t u = 0;
            plist_get_uint_val(node, &u);
            return Value(static_cast<std::int64_t>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            std::uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            const auto* first = reinterpret_cast<const std::uint8_t*>(bytes);
            // A null buffer gives empty data however large the reported length.
            Value::Data data(first, first + (bytes ? length : 0));
            std::free(bytes);
            return Value(std::move(data));
        }
        case PLIST_DATE: {
            std::int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // Joins the seconds and microseconds that toPlist split.
            return Value(Value::Date{static_cast<double>(sec) + static_cast<double>(usec) / 1e6});
        }
        case PLIST_ARRAY: {
            Value::Array array;
            const auto count = plist_array_get_size(node);
            array.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                auto item = fromPlist(plist_array_get_item(node, i), depth + 1);
                if (!item) return item;
                array.push_back(std::move(*item));
            }
            return Value(std::move(array));
        }
        case PLIST_DICT: {
            Value::Dictionary dictionary;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            // No iterator is treated as an empty dictionary.
            if (!it) return Value(std::move(dictionary));
            std::optional<Error> failure;
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                // The key is taken before item is tested, so the key of the final call is freed
                // too.
                std::string name = takeString(key);
                if (!item) break;
                auto value = fromPlist(item, depth + 1);
                if (!value) {
                    failure = value.error();
                    break;
                }
                // Should a key repeat, the later value replaces the earlier.
                dictionary.insert_or_assign(std::move(name), std::move(*value));
            }
            // Reached on both success and failure, so the iterator is freed before either return.
            std::free(it);
            if (failure) return std::unexpected(*failure);
            return Value(std::move(dictionary));
        }
        default:
            return std::unexpected(readError("The property list holds a value of an unsupported kind."));
    }
}

// ---- description ----

std::string dateText(const Value::Date& d) {
    // Adding the offset turns reference-date seconds into Unix seconds.
    const double seconds = std::floor(d.secondsSinceReferenceDate + kReferenceDateOffset);
    // 6.7e16 seconds is about 2.12e9 years, which keeps the year within std::tm's int field. A NaN
    // fails both comparisons.
    if (!(seconds > -6.7e16 && seconds < 6.7e16)) return "(invalid date)";
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return "(invalid date)";
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return text;
}

}  // namespace

// ---- PropertyListValue ----

std::optional<double> Value::number() const {
    if (auto i = get<std::int64_t>()) return static_cast<double>(*i);
    if (auto d = get<double>()) return *d;
    return std::nullopt;
}

std::string Value::description() const {
    struct Visitor {
        int indent;
        std::string pad(int level) const { return std::string(static_cast<std::size_t>(level) * 4, ' '); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const {
            std::string text = kivo::describe(d);
            // A text such as "3.0" is shown as "3"; a bare ".0" is left alone.
            if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
            return text;
        }
        std::string operator()(bool b) const { return b ? "1" : "0"; }
        std::string operator()(const Data& d) const {
            std::string out = "{length = " + std::to_string(d.size()) + ", bytes = 0x";
            char hex[3];
            for (auto byte : d) {
                std::snprintf(hex, sizeof hex, "%02x", byte);
                out += hex;
            }
            return out + "}";
        }
        std::string operator()(const Date& d) const { return dateText(d); }
        std::string operator()(const Array& a) const {
            std::string out = "(\n";
            for (std::size_t i = 0; i < a.size(); ++i) {
                // Each level indents four more spaces; nested visitors carry the deeper level.
                out += pad(indent + 1) + std::visit(Visitor{indent + 1}, a[i].v);
                out += i + 1 < a.size() ? ",\n" : "\n";
            }
            return out + pad(indent) + ")";
        }
        std::string operator()(const Dictionary& d) const {
            std::string out = "{\n";
            for (const auto& [key, item] : d)
                out += pad(indent + 1) + key + " = " + std::visit(Visitor{indent + 1}, item.v) + ";\n";
            return out + pad(indent) + "}";
        }
    };
    return std::visit(Visitor{0}, v);
}

// ---- PropertyListSerialization ----

std::expected<Value::Data, Error> PropertyListSerialization::dataWithPropertyList(const Value& plist,
                                                                                  PropertyListFormat format) {
    // Binary and other formats are refused before any conversion.
    if (format != PropertyListFormat::xml)
        return std::unexpected(writeError("Only the XML property-list format is written."));
    auto root = toPlist(plist, 0);
    if (!root) return std::unexpected(root.error());
    char* xml = nullptr;
    std::uint32_t length = 0;
    // On failure xml stays null, which the next line reports.
    plist_to_xml(root->get(), &xml, &length);
    if (!xml) return std::unexpected(writeError("The property list could not be serialized."));
    Value::Data data(reinterpret_cast<const std::uint8_t*>(xml), reinterpret_cast<const std::uint8_t*>(xml) + length);
    // The XML buffer is copied out before libplist's buffer is released.
    plist_to_xml_free(xml);
    return data;
}

std::expected<Value, Error> PropertyListSerialization::propertyListWithData(std::span<const std::uint8_t> data,
                                                                            PropertyListFormat* format) {
    // A UTF-8 byte-order mark in front of an XML text is no part of it.
    if (data.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) data = data.subspan(3);
    if (data.empty()) return std::unexpected(readError("The data is empty."));
    if (data.size() > kMaxLength) return std::unexpected(readError("The data is too large to be a property list."));
    // Only the "bplist00" header selects the binary path; everything else is treated as XML.
    const bool binary = data.size() >= 8 && std::memcmp(data.data(), "bplist00", 8) == 0;
    // The format attempted, also when the parse fails.
    if (format) *format = binary ? PropertyListFormat::binary : PropertyListFormat::xml;
    if (binary) {
        if (auto failure = BinaryShape(data).check()) return std::unexpected(readError(*failure));
    } else if (std::memchr(data.data(), 0, data.size())) {
        return std::unexpected(readError("The data holds a NUL character."));
    } else if (!xmlContainersWithinLimit(data)) {
        return std::unexpected(readError("The property list holds too many containers."));
    }
    plist_t node = nullptr;
    const auto* bytes = reinterpret_cast<const char*>(data.data());
    const auto length = static_cast<std::uint32_t>(data.size());
    if (binary)
        plist_from_bin(bytes, length, &node);
    else
        plist_from_xml(bytes, length, &node);
    PlistPtr root(node);
    // A failed parse leaves node null.
    if (!root) return std::unexpected(readError("The data is not a property list."));
    return fromPlist(root.get(), 0);
}

// ---- files ----

namespace kivo {

namespace {
// The message is the C library's text for the errno.
Error posixError(int code) { return Error(NSPOSIXErrorDomain, code, std::strerror(code)); }
}  // namespace

namespace {

// Opens a regular file for reading without blocking on a FIFO; its size in `size`.
std::expected<int, Error> openRegularFile(const std::string& path, std::size_t maxLength, std::uint64_t& size) {
    // O_NONBLOCK keeps opening a FIFO from waiting for a writer; the mode check below then refuses
    // it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(posixError(errno));
    struct stat st {};
    int failure = 0;
    if (::fstat(fd, &st) != 0)
        failure = errno;
    else if (S_ISDIR(st.st_mode))
        failure = EISDIR;
    else if (!S_ISREG(st.st_mode))
        failure = EINVAL;
    else if (static_cast<std::uint64_t>(st.st_size) > maxLength)
        failure = EFBIG;
    // The descriptor is closed on every failure, so only a successful call passes one to the
    // caller.
    if (failure) {
        ::close(fd);
        return std::unexpected(posixError(failure));
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

// Writes through a temporary file in the target's folder: `fill` writes the content to the
// descriptor and gives 0 or an errno; then the file is flushed and renamed over `path`. On
// failure the previous file is untouched and the temporary file is removed.
std::expected<void, Error> replaceFileThrough(const std::string& path, const std::function<int(int)>& fill) {
    const std::filesystem::path target(path);
    // A path ending in "/" has no file name and is reported as a directory.
    if (target.filename().empty()) return std::unexpected(posixError(EISDIR));
    // "." + name + ".XXXXXX": kAtomicWriteNameOverhead bytes longer than the name.
    std::string tempPath = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkstemp replaces the XXXXXX in place, so tempPath names the created file afterwards.
    const int fd = ::mkstemp(tempPath.data());
    if (fd < 0) return std::unexpected(posixError(errno));
    int failure = fill(fd);
    // mkstemp creates the file for the owner only; 0644 also lets others read it.
    if (!failure && ::fchmod(fd, 0644) != 0) failure = errno;
    // Flushing before the rename means the name never points at contents not yet on disk.
    if (!failure && ::fsync(fd) != 0) failure = errno;
    // The file is closed even after a failure; a close error counts only when nothing failed
    // before.
    if (::close(fd) != 0 && !failure) failure = errno;
    // The temporary file sits in the target's folder, so the rename stays on one file system and
    // replaces the target in one step.
    if (!failure && ::rename(tempPath.c_str(), path.c_str()) != 0) failure = errno;
    if (failure) {
        ::unlink(tempPath.c_str());
        return std::unexpected(posixError(failure));
    }
    return {};
}

// Writes all bytes; 0 or an errno.
int writeAllBytes(int fd, const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t written = 0; written < size;) {
        // Loops because write may store fewer bytes than asked.
        const auto n = ::write(fd, bytes + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        // A zero return becomes EIO, so the loop cannot spin without progress.
        if (n <= 0) return n < 0 ? errno : EIO;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, Error> readFileContents(const std::string& path, std::size_t maxLength) {
    std::uint64_t size = 0;
    const auto fd = openRegularFile(path, maxLength, size);
    if (!fd) return std::unexpected(fd.error());
    // Overwritten on every path below; the initial error is only a placeholder.
    std::expected<std::vector<std::uint8_t>, Error> result = std::unexpected(posixError(EINVAL));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const auto n = ::read(*fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = std::unexpected(posixError(errno));
            ok = false;
            break;
        }
        // Reading stops early and the result is trimmed, without an error.
        if (n == 0) break;  // the file shrank meanwhile
        done += static_cast<std::size_t>(n);
    }
    if (ok) {
        // Keeps only the bytes actually read.
        bytes.resize(done);
        result = std::move(bytes);
    }
    ::close(*fd);
    return result;
}

std::expected<void, Error> writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
    return replaceFileThrough(path, [bytes](int fd) { return writeAllBytes(fd, bytes.data(), bytes.size()); });
}

std::expected<void, Error> copyFileAtomically(const std::string& source, const std::string& path, std::size_t maxLength) {
    std::uint64_t size = 0;
    const auto in = openRegularFile(source, maxLength, size);
    if (!in) return std::unexpected(in.error());
    // The lambda reads through the descriptor captured by reference; it runs inside
    // replaceFileThrough, before in is closed.
    auto copied = replaceFileThrough(path, [&](int out) {
        // Copies in 64 KiB chunks instead of holding the whole file.
        std::vector<std::uint8_t> buffer(std::size_t(1) << 16);
        std::uint64_t total = 0;
        while (true) {
            const auto n = ::read(*in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) return 0;
            total += static_cast<std::uint64_t>(n);
            // The size checked at open can change, so the running total is checked as well.
            if (total > maxLength) return EFBIG;  // the file grew meanwhile
            if (const int failure = writeAllBytes(out, buffer.data(), static_cast<std::size_t>(n))) return failure;
        }
    });
    ::close(*in);
    return copied;
}

}  // namespace kivo
