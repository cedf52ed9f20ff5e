#pragma once
// Standard base64 (RFC 4648 alphabet, '=' padding), as XML serialisers write byte arrays.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::base64 {

std::string Encode(std::span<const uint8_t> bytes);

// Skips ASCII whitespace anywhere; the padding may be left out, as lenient readers allow, but
// padding that is there must be right. Refuses input that would decode to
// more than maxBytes before allocating anything. On failure returns false and leaves out empty.
bool Decode(std::string_view text, std::vector<uint8_t>& out, size_t maxBytes = SIZE_MAX);

}  // namespace engine::base64
