// Basic aliases shared by every layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zik
{

// Wide text is UTF-16 throughout the program.
using ustring = std::u16string;
using ustring_view = std::u16string_view;

using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;

} // namespace zik
