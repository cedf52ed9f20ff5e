/*
 * Converts bytes to base64 text and back, three bytes to four symbols of six bits. Decode passes
 * over the text twice: the first pass checks it and counts symbols, so the exact size is known
 * before memory is reserved, and the second shifts the symbols through a small bit accumulator.
 */
#include "engine/serial/base64.h"

namespace engine::base64 {

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

std::string Encode(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Bytes 4D 61 6E make 0x4D616E, whose six-bit parts 19, 22, 5 and 46 become "TWFu".
        uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest == 1) {
        // The missing bytes count as zero bits: 4D alone gives 19 and 16, so "TQ==".
        uint32_t v = uint32_t(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

bool Decode(std::string_view text, std::vector<uint8_t>& out, size_t maxBytes) {
    out.clear();
    size_t symbols = 0, padding = 0;
    for (char c : text) {
        if (IsSpace(c)) continue;
        if (c == '=') {
            padding++;
            continue;
        }
        if (padding > 0 || Sextet(c) < 0) return false;  // data after padding, or a stray character
        symbols++;
    }
    if (padding > 2) return false;
    // "TQ==" has 2 + 2 characters and passes; "TQ=" has 3 and is refused.
    if (padding > 0 && (symbols + padding) % 4 != 0) return false;
    // Without padding the last group holds 2 or 3 symbols (1 or 2 bytes); a lone symbol is no byte.
    if (symbols % 4 == 1) return false;
    // Six symbols are one full group and two over: 3 + (2 - 1) = 4 bytes.
    const size_t length = symbols / 4 * 3 + (symbols % 4 == 0 ? 0 : symbols % 4 - 1);
    if (length > maxBytes) return false;
    out.reserve(length);
    uint32_t acc = 0;
    int have = 0;
    for (char c : text) {
        int s = Sextet(c);
        // Only whitespace and '=' can get here, as the first pass refused the rest.
        if (s < 0) continue;
        acc = (acc << 6) | static_cast<uint32_t>(s);
        have += 6;
        if (have >= 8) {
            have -= 8;
            out.push_back(static_cast<uint8_t>(acc >> have));
            // Drops the bits just written, so the accumulator stays within 12 bits.
            acc &= (1u << have) - 1;
        }
    }
    // Bits left under the padding are ignored, as common decoders do.
    return true;
}

}  // namespace engine::base64
