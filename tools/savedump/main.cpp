// savedump read FILE         print a binary or XML slot file, one field per line
// savedump write-bin OUT     read that form on standard input and write a binary slot file
// savedump write-xml OUT     the same, as an XML slot file
//
// The form:
//   saveString "text"        (or saveString null; escapes \\ \" \n \r \t \uXXXX)
//   lastWriteTime N
//   cam x y z
//   sun h r
//   corners N                then N lines: corner x y count
//   voxels N                 then N lines: voxel t h
//   bigJpg LEN BASE64        (or bigJpg null)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/files.h"
#include "engine/serial/base64.h"
#include "persistence/save_formats.h"

using Kestrow::SaveData;

namespace {

// Returns 2 so that main can pass it straight on as the exit status; a script can then tell a
// wrong call from status 1, which main gives for files or input that fail.
int Usage() {
    std::fprintf(stderr, "usage: savedump read FILE | write-bin OUT | write-xml OUT\n");
    return 2;
}

// Binary mode keeps the platform from translating line ends, which would shift the bytes of a
// binary slot. An empty file counts as read and leaves out empty; false means the file could not
// be opened or read.
bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

// Length of the valid UTF-8 sequence at i, or 0.
size_t Utf8Length(const std::string& s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) return 1;
    // The lead byte's high bits give the length and its low bits start the code point: E2 82 AC
    // has 1110 on top, so n is 3 and cp starts at 2, then grows to 0x82 and 0x20AC.
    if ((c >> 5) == 6) n = 2, cp = c & 0x1F;
    else if ((c >> 4) == 14) n = 3, cp = c & 0x0F;
    else if ((c >> 3) == 30) n = 4, cp = c & 0x07;
    else return 0;
    // A sequence cut off by the end of the text is invalid; this also keeps the loop below from
    // reading past it.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; k++) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes to 0,
    // below 0x80, so this overlong form is refused, as are surrogates and values past 0x10FFFF.
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Turns text into the quoted form that Unquote reads back. The result stays on one line, because
// line breaks are escaped, and it is valid UTF-8 even when the input is not.
std::string Quote(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '\\':
            out += "\\\\";
            i++;
            continue;
        case '"':
            out += "\\\"";
            i++;
            continue;
        case '\n':
            out += "\\n";
            i++;
            continue;
        case '\r':
            out += "\\r";
            i++;
            continue;
        case '\t':
            out += "\\t";
            i++;
            continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
            i++;
            continue;
        }
        size_t n = Utf8Length(s, i);
        // Advances by one byte only, so valid text right after a bad byte is still found. The
        // replacement is one way: Unquote turns it into the character U+FFFD, not into the byte
        // that stood here.
        if (n == 0) {
            out += "\\uFFFD";  // a byte that is not UTF-8
            i++;
            continue;
        }
        out.append(s, i, n);
        i += n;
    }
    return out + "\"";
}

// Writes the fields under the keys Parse accepts, so the output can be fed to either write
// command. Each count comes before its lines because Parse refuses a corner or voxel that has no
// count yet.
void Print(const SaveData& d) {
    std::string out;
    out += "saveString " + (d.saveString ? Quote(*d.saveString) : std::string("null")) + "\n";
    out += "lastWriteTime " + std::to_string(d.lastWriteTime) + "\n";
    out += "cam " + std::to_string(d.cam.x) + " " + std::to_string(d.cam.y) + " " + std::to_string(d.cam.z) + "\n";
    out += "sun " + std::to_string(d.sun.h) + " " + std::to_string(d.sun.r) + "\n";
    out += "corners " + std::to_string(d.corners.size()) + "\n";
    for (const SaveData::C& c : d.corners)
        out += "corner " + std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.count) + "\n";
    out += "voxels " + std::to_string(d.voxels.size()) + "\n";
    for (const SaveData::V& v : d.voxels) out += "voxel " + std::to_string(v.t) + " " + std::to_string(v.h) + "\n";
    if (d.bigJpg) out += "bigJpg " + std::to_string(d.bigJpg->size()) + " " + engine::base64::Encode(*d.bigJpg) + "\n";
    else out += "bigJpg null\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
}

// The inverse of the decoding in Utf8Length: 0xE9 becomes C3 A9. It does not check cp; Unquote has
// already refused lone surrogates, and a joined pair cannot exceed 0x10FFFF.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads exactly four hex digits of either case, starting at index at. On false, out may hold a
// partial value and must not be used.
bool Hex4(const std::string& s, size_t at, uint32_t& out) {
    if (at + 4 > s.size()) return false;
    out = 0;
    for (size_t k = 0; k < 4; k++) {
        char c = s[at + k];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return false;
        out = out * 16 + static_cast<uint32_t>(d);
    }
    return true;
}

// A quoted string filling the rest of the line.
bool Unquote(const std::string& s, std::string& out) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
    out.clear();
    // Runs between the outer quotes only. A bare quote in there is an error, so text after an
    // early closing quote is not silently dropped.
    for (size_t i = 1; i + 1 < s.size(); i++) {
        char c = s[i];
        if (c == '"') return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        // Steps to the character after the backslash, which must come before the closing quote.
        // The line "abc\" fails here, because its last quote belongs to the escape and nothing
        // closes the text.
        if (++i + 1 > s.size() - 1) return false;
        switch (s[i]) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            uint32_t cp;
            // The last of the four digits must also lie before the closing quote. Afterwards i
            // rests on that digit, and the loop's own increment moves past it.
            if (i + 4 >= s.size() - 1 || !Hex4(s, i + 1, cp)) return false;
            i += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                uint32_t low;
                if (i + 6 >= s.size() - 1 || s[i + 1] != '\\' || s[i + 2] != 'u' || !Hex4(s, i + 3, low) ||
                    low < 0xDC00 || low > 0xDFFF)
                    return false;
                i += 6;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                return false;
            }
            AppendUtf8(out, cp);
            break;
        }
        default: return false;
        }
    }
    return true;
}

// Takes the next word from the line and accepts it only as a whole decimal number within min and
// max, both included. The callers' narrowing casts rely on that range. On false, out may already
// be changed.
bool Number(std::istringstream& in, int64_t min, int64_t max, int64_t& out) {
    std::string word;
    if (!(in >> word)) return false;
    size_t used = 0;
    try {
        // stoll throws on a word without digits and on a value too large for its type; both become
        // a plain false. It stops quietly at the first odd character, so "12x" gives used 2
        // against a size of 3 and is refused below.
        out = std::stoll(word, &used);
    } catch (...) {
        return false;
    }
    return used == word.size() && out >= min && out <= max;
}

// Consumes a word if there is one, so call it last. Trailing blanks are allowed.
bool AtEnd(std::istringstream& in) {
    std::string rest;
    return !(in >> rest);
}

// Fills d line by line and stops at the first error, with the reason in error; d may then be half
// filled. Fields may come in any order, a repeated one replaces the earlier value, and one that is
// absent leaves d as the caller passed it.
bool Parse(std::istream& input, SaveData& d, std::string& error) {
    constexpr int64_t i32min = std::numeric_limits<int32_t>::min(), i32max = std::numeric_limits<int32_t>::max();
    // -1 means that no count line has been seen, which differs from a valid count of 0.
    int64_t cornersExpected = -1, voxelsExpected = -1;
    std::string line;
    int lineNo = 0;
    while (std::getline(input, line)) {
        // Counts blank lines too, so the number in an error matches what an editor shows.
        lineNo++;
        // getline leaves the carriage return of CRLF input in place; it would otherwise end up
        // after the closing quote of saveString and make Unquote fail.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        std::istringstream in(line);
        std::string key;
        in >> key;
        // Returns false so that each branch can report and leave Parse in one statement.
        auto bad = [&](const char* what) {
            error = "line " + std::to_string(lineNo) + ": " + what;
            return false;
        };
        int64_t a, b, c;
        if (key == "saveString") {
            // The text is cut from the raw line because the stream would split it at blanks. The
            // key is the first word, so find hits it even when the text itself contains
            // saveString.
            std::string rest = line.substr(line.find("saveString") + 10);
            size_t first = rest.find_first_not_of(" \t");
            rest = first == std::string::npos ? "" : rest.substr(first);
            if (rest == "null") {
                d.saveString.reset();
            } else {
                std::string text;
                if (!Unquote(rest, text)) return bad("saveString needs null or a quoted text");
                d.saveString = text;
            }
        } else if (key == "lastWriteTime") {
            if (!Number(in, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), a) || !AtEnd(in))
                return bad("lastWriteTime needs one number");
            d.lastWriteTime = a;
        } else if (key == "cam") {
            if (!Number(in, 0, 255, a) || !Number(in, 0, 255, b) || !Number(in, 0, 255, c) || !AtEnd(in))
                return bad("cam needs three numbers 0 to 255");
            d.cam = {uint8_t(a), uint8_t(b), uint8_t(c)};
        } else if (key == "sun") {
            if (!Number(in, 0, 255, a) || !Number(in, 0, 255, b) || !AtEnd(in))
                return bad("sun needs two numbers 0 to 255");
            d.sun = {uint8_t(a), uint8_t(b)};
        } else if (key == "corners") {
            if (!Number(in, 0, i32max, cornersExpected) || !AtEnd(in)) return bad("corners needs a count");
            // A second count line starts the list again, so the lines that follow are measured
            // against the new count alone.
            d.corners.clear();
        } else if (key == "corner") {
            if (cornersExpected < 0) return bad("corner before corners");
            if (!Number(in, i32min, i32max, a) || !Number(in, i32min, i32max, b) || !Number(in, i32min, i32max, c) ||
                !AtEnd(in))
                return bad("corner needs x y count");
            // Surplus lines are caught here, where the line number is known; missing ones show
            // only after the last line, in the checks below the loop.
            if (static_cast<int64_t>(d.corners.size()) >= cornersExpected) return bad("more corner lines than counted");
            d.corners.push_back({int32_t(a), int32_t(b), int32_t(c)});
        } else if (key == "voxels") {
            if (!Number(in, 0, i32max, voxelsExpected) || !AtEnd(in)) return bad("voxels needs a count");
            d.voxels.clear();
        } else if (key == "voxel") {
            if (voxelsExpected < 0) return bad("voxel before voxels");
            if (!Number(in, 0, 255, a) || !Number(in, 0, 255, b) || !AtEnd(in))
                return bad("voxel needs t h (0 to 255)");
            if (static_cast<int64_t>(d.voxels.size()) >= voxelsExpected) return bad("more voxel lines than counted");
            d.voxels.push_back({uint8_t(a), uint8_t(b)});
        } else if (key == "bigJpg") {
            std::string word;
            in >> word;
            // AtEnd runs only after the word null, so for a length the base64 word is still in the
            // stream. "null x" falls through and fails as a number.
            if (word == "null" && AtEnd(in)) {
                d.bigJpg.reset();
                continue;
            }
            int64_t length;
            std::istringstream count(word);
            if (!Number(count, 0, static_cast<int64_t>(Kestrow::maxThumbnailBytes), length))
                return bad("bigJpg needs null or LEN BASE64");
            std::string text;
            in >> text;
            if (!AtEnd(in)) return bad("bigJpg needs null or LEN BASE64");
            std::vector<uint8_t> bytes;
            if (!engine::base64::Decode(text, bytes, Kestrow::maxThumbnailBytes)) return bad("bigJpg is not base64");
            // The stated length is compared with the decoded bytes, not with the base64 text,
            // which catches a picture cut short in copying.
            if (static_cast<int64_t>(bytes.size()) != length) return bad("bigJpg length does not match its bytes");
            d.bigJpg = std::move(bytes);
        } else {
            return bad(("unknown field " + key).c_str());
        }
    }
    if (cornersExpected >= 0 && static_cast<int64_t>(d.corners.size()) != cornersExpected) {
        error = "corners counted " + std::to_string(cornersExpected) + " but " + std::to_string(d.corners.size()) +
                " given";
        return false;
    }
    if (voxelsExpected >= 0 && static_cast<int64_t>(d.voxels.size()) != voxelsExpected) {
        error =
            "voxels counted " + std::to_string(voxelsExpected) + " but " + std::to_string(d.voxels.size()) + " given";
        return false;
    }
    return true;
}

// A file name recognised as either format decides first; the content is asked only for other
// names. There a leading zero byte means binary, and an empty file goes to the XML decoder.
bool LooksBinary(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (Kestrow::SaveFiles::IsBinary(path)) return true;
    if (Kestrow::SaveFiles::IsXml(path)) return false;
    return !bytes.empty() && bytes[0] == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Usage();
    const std::string command = argv[1];
    const std::string path = argv[2];

    if (command == "read") {
        std::vector<uint8_t> bytes;
        if (!ReadFile(path, bytes)) {
            std::fprintf(stderr, "savedump: cannot read %s\n", path.c_str());
            return 1;
        }
        SaveData data;
        std::string error;
        bool ok = LooksBinary(path, bytes) ? Kestrow::DecodeSaveBinary(bytes, data, error)
                                           : Kestrow::DecodeSaveXml(bytes, data, error);
        if (!ok) {
            std::fprintf(stderr, "savedump: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        Print(data);
        return 0;
    }

    if (command == "write-bin" || command == "write-xml") {
        SaveData data;
        std::string error;
        // Parse checks the form and ValidateSaveData the filled data, in that order, and the first
        // to fail supplies the message. Both run before anything is written, so bad input leaves
        // the output path untouched.
        if (!Parse(std::cin, data, error) || !Kestrow::ValidateSaveData(data, error)) {
            std::fprintf(stderr, "savedump: %s\n", error.c_str());
            return 1;
        }
        std::vector<uint8_t> bytes =
            command == "write-bin" ? Kestrow::EncodeSaveBinary(data) : Kestrow::EncodeSaveXml(data);
        // As the game writes: a failed write leaves an older file at the path whole.
        std::string why;
        if (!engine::files::WriteFile(path, bytes, &why)) {
            std::fprintf(stderr, "savedump: %s\n", why.c_str());
            return 1;
        }
        return 0;
    }
    return Usage();
}
