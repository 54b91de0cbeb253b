#pragma once
// Binary values kept in the settings file as hexadecimal text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/Types.h"

namespace zik
{

// Two upper-case digits per byte, high nibble first, no separators.
ustring EncodeHex(std::span<const std::byte> bytes);
ustring EncodeHex(std::span<const std::uint8_t> bytes);

// Reads pairs of hexadecimal digits (either case) from the start and stops at the first pair
// holding anything else, returning what was decoded before it; a final odd digit is ignored.
std::vector<std::byte> DecodeHex(ustring_view text);

} // namespace zik
