/*
 * Builds indented XML text element by element, and reads XML back through pugixml into checked
 * values. On the writing side the stack of open names sets both the indentation and the name of
 * the next closing tag, so each Open needs its Close. On the reading side Load parses, Root picks
 * and verifies the root element, and Text, Trim and the Parse functions turn an element's
 * characters into values. A Parse function that returns false leaves its output untouched.
 */
#include "engine/serial/xml_text.h"

#include <limits>

namespace engine::xml {

namespace {
void Escape(std::string& out, std::string_view s, bool attribute) {
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : s) {
        // Unsigned, so that UTF-8 bytes from 0x80 up fail the control test below and are copied as
        // they are; a negative char would pass it and index outside hex.
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            if (attribute) out += "&quot;";
            else out += ch;
            break;
        case '\n':
        case '\t':
            // Parsers turn a raw newline or tab inside an attribute into a space, so there it goes
            // out as a reference: a newline (0x0A) becomes &#x0A;. In element text it survives as
            // it is.
            if (attribute) {
                out += "&#x";
                out += hex[c >> 4];
                out += hex[c & 15];
                out += ';';
            } else {
                out += ch;
            }
            break;
        default:
            // Carriage return lands here: written raw, a parser would read it as a newline. 0x0D
            // has a zero high digit, which is left out, giving &#xD;, while 0x7F gives &#x7F;.
            if (c < 0x20 || c == 0x7F) {
                out += "&#x";
                if (c >> 4) out += hex[c >> 4];
                out += hex[c & 15];
                out += ';';
            } else {
                out += ch;
            }
        }
    }
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
}  // namespace

void Writer::Declaration() { text += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"; }

void Writer::OpenDocument(std::string_view rootName) {
    static constexpr std::pair<std::string_view, std::string_view> namespaces[] = {
        {"xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"},
        {"xmlns:xsd", "http://www.w3.org/2001/XMLSchema"},
    };
    Declaration();
    Open(rootName, namespaces);
}

// Two spaces for each element still open, so the root starts at column 0.
void Writer::Indent() { text.append(open.size() * 2, ' '); }

void Writer::Open(std::string_view name, std::span<const std::pair<std::string_view, std::string_view>> attributes) {
    Indent();
    text += '<';
    text += name;
    for (const auto& [k, v] : attributes) {
        text += ' ';
        text += k;
        text += "=\"";
        Escape(text, v, true);
        text += '"';
    }
    text += ">\n";
    // Pushed only after the tag is written: the tag sits at its parent's depth and the children
    // one level deeper.
    open.emplace_back(name);
}

void Writer::Close() {
    // A Close with nothing open writes nothing.
    if (open.empty()) return;
    std::string name = std::move(open.back());
    // Popped before Indent so that the closing tag lines up with its opening tag.
    open.pop_back();
    Indent();
    text += "</";
    text += name;
    text += ">\n";
}

void Writer::Leaf(std::string_view name, std::string_view value) {
    if (value.empty()) {
        Empty(name);
        return;
    }
    Indent();
    text += '<';
    text += name;
    text += '>';
    Escape(text, value, false);
    text += "</";
    text += name;
    text += ">\n";
}

void Writer::Empty(std::string_view name) {
    Indent();
    text += '<';
    text += name;
    text += " />\n";
}

bool Load(std::span<const uint8_t> bytes, pugi::xml_document& doc, std::string& error) {
    unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single;
    // load_buffer parses a copy of its own, so bytes need not outlive doc.
    pugi::xml_parse_result r = doc.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_auto);
    if (!r) {
        error = std::string("XML error: ") + r.description() + " at byte " + std::to_string(r.offset);
        return false;
    }
    if (!doc.document_element()) {
        error = "XML has no root element";
        return false;
    }
    return true;
}

pugi::xml_node LoadDocument(std::span<const uint8_t> bytes, pugi::xml_document& doc, std::string_view rootName,
                            std::string& error) {
    if (!Load(bytes, doc, error)) return pugi::xml_node();
    return Root(doc, rootName, error);
}

// Linear scan over the first 16 distinct names; the 17th and later go to the set. The views are
// stored, not the characters, so the names must outlive this object.
bool detail::SeenNames::Add(std::string_view name) {
    for (size_t i = 0; i < count; i++) {
        if (few[i] == name) return false;
    }
    if (count < few.size()) {
        few[count++] = name;
        return true;
    }
    return more.insert(name).second;
}

std::string BadValue(const pugi::xml_node& node) {
    // The string that Text returns lives to the end of this expression, long enough for the view
    // from Trim to be copied.
    return "bad value '" + std::string(Trim(Text(node))) + "' in <" + node.name() + ">";
}

pugi::xml_node Root(const pugi::xml_document& doc, std::string_view name, std::string& error) {
    pugi::xml_node root;
    // Goes on after the first element is found, since only that reveals a second one. Comments and
    // other non-element nodes are skipped.
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        if (root) {
            error = std::string("a second root element <") + n.name() + "> follows <" + root.name() + ">";
            return {};
        }
        root = n;
    }
    if (!root) {
        error = "XML has no root element";
        return {};
    }
    const std::string_view rootName = root.name();
    if (rootName.find(':') != std::string_view::npos) {
        error = "the root element <" + std::string(rootName) + "> is in a namespace";
        return {};
    }
    // An empty xmlns="" means no namespace and passes. The xmlns:xsi and xmlns:xsd attributes that
    // OpenDocument writes have other names and do not match.
    if (const pugi::xml_attribute ns = root.attribute("xmlns"); ns && *ns.value() != '\0') {
        error = "the root element <" + std::string(rootName) + "> is in the namespace " + ns.value();
        return {};
    }
    if (rootName != name) {
        error = "root element is <" + std::string(rootName) + ">, not <" + std::string(name) + ">";
        return {};
    }
    return root;
}

std::string Text(const pugi::xml_node& node) {
    std::string s;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        // Child elements are skipped along with the text inside them.
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) s += c.value();
    }
    return s;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

bool ParseInt(std::string_view text, int64_t min, int64_t max, int64_t& out) {
    std::string_view s = Trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Catches blank text as well as a lone sign.
    if (s.empty()) return false;
    // Accumulate as a negative number so that the smallest int64 fits.
    int64_t v = 0;
    const int64_t lowest = std::numeric_limits<int64_t>::min();
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        int d = c - '0';
        // The division rounds toward zero, which makes this the exact bound for v * 10 - d. With v
        // at -922337203685477580, a digit 8 still fits and gives the lowest int64, while 9 is
        // refused.
        if (v < (lowest + d) / 10) return false;
        v = v * 10 - d;
    }
    if (!negative) {
        // The lowest int64 has no positive counterpart, so 9223372036854775808 is refused without
        // a minus sign and negating v cannot overflow.
        if (v == lowest) return false;
        v = -v;
    }
    if (v < min || v > max) return false;
    out = v;
    return true;
}

bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t& out) {
    const std::string_view s = Trim(text);
    if (s.empty()) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so v cannot wrap. With max 255, "256" stops at v = 25, d = 6,
        // because (255 - 6) / 10 is 24; "255" passes, as 250 / 10 is 25.
        if (v > (max - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

bool ParseBool(std::string_view text, bool& out) {
    std::string_view s = Trim(text);
    // Case matters: "True" is refused.
    if (s == "true" || s == "1") {
        out = true;
        return true;
    }
    if (s == "false" || s == "0") {
        out = false;
        return true;
    }
    return false;
}

}  // namespace engine::xml
