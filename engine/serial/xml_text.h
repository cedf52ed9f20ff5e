#pragma once
// Small helpers for XML files in the shape plain object serialisers write: one element per field,
// decimal numbers, "true"/"false", two-space indentation.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include <pugixml.hpp>

namespace engine::xml {

// Writes an indented document element by element. Text is escaped so that a parser gives back
// exactly the same characters (carriage returns and other control characters included).
class Writer {
public:
    // The XML declaration line with encoding "utf-8".
    void Declaration();
    // The declaration and the root element, carrying the namespace declarations a standard
    // object serialiser writes there; Close() ends it.
    void OpenDocument(std::string_view rootName);
    // Opens an element; attributes are (name, value) pairs written in order.
    void Open(std::string_view name, std::span<const std::pair<std::string_view, std::string_view>> attributes = {});
    void Close();
    // <name>text</name>, or <name /> for empty text.
    void Leaf(std::string_view name, std::string_view text);
    void Empty(std::string_view name);

    const std::string& Text() const { return text; }
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(text.begin(), text.end()); }

private:
    void Indent();
    std::string text;
    std::vector<std::string> open;
};

// Parses bytes (any byte-order mark, CRLF or LF). Whitespace-only text is kept only where it is an
// element's sole content, so indentation never turns into text.
bool Load(std::span<const uint8_t> bytes, pugi::xml_document& doc, std::string& error);

// The document's one root element, which must be named `name` and stand in no namespace. A second
// root element, a prefix or a default namespace declaration makes it some other document: an
// empty node then, with the reason in error.
pugi::xml_node Root(const pugi::xml_document& doc, std::string_view name, std::string& error);

// Load and Root in one: the root element of a document of that name, or an empty node with the
// reason in error.
pugi::xml_node LoadDocument(std::span<const uint8_t> bytes, pugi::xml_document& doc, std::string_view rootName,
                            std::string& error);

namespace detail {
// The element names already met among one element's children: a few inline, the rest in a set, so
// that neither a usual record allocates nor a hostile one with thousands of names takes long.
class SeenNames {
public:
    // True the first time a name is offered.
    bool Add(std::string_view name);

private:
    std::array<std::string_view, 16> few;
    size_t count = 0;
    std::unordered_set<std::string_view> more;
};
}  // namespace detail

// Calls read(name, element) for the first element of each name among node's children, in
// document order, as a standard object serialiser reads fields: a field given twice keeps its
// first value. A read may return bool: the walk stops at the first false and returns false.
template <class Read>
bool ReadFirstOfEach(const pugi::xml_node& node, Read read) {
    detail::SeenNames seen;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const std::string_view name = c.name();
        if (!seen.Add(name)) continue;
        if constexpr (std::is_void_v<decltype(read(name, c))>) {
            read(name, c);
        } else if (!read(name, c)) {
            return false;
        }
    }
    return true;
}

// "bad value 'TEXT' in <NAME>": how a field whose text does not parse is reported.
std::string BadValue(const pugi::xml_node& node);

// The character data of an element (text and CDATA children joined).
std::string Text(const pugi::xml_node& node);

// XML whitespace trimmed from both ends.
std::string_view Trim(std::string_view s);

// Decimal integer with optional sign and surrounding whitespace, inside [min, max].
bool ParseInt(std::string_view text, int64_t min, int64_t max, int64_t& out);
// Decimal digits only (no sign) with surrounding whitespace, at most max: how unsigned fields are
// read.
bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t& out);
// "true", "false", "1" or "0", with surrounding whitespace.
bool ParseBool(std::string_view text, bool& out);

}  // namespace engine::xml
