#pragma once

// Name and number helpers shared by the tuning and tuning collection readers and writers.

#include "common/Charset.h"
#include "common/Types.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace TuningText
{

// The longest name the stored forms take back.
inline constexpr std::size_t kMaxStoredNameBytes = 255;

// At most maxBytes of UTF-8 text, never ending inside a code point.
std::string CutUTF8(std::string_view text, std::size_t maxBytes);

// A stored name: at most 255 bytes (a UTF-8 name cut there loses only whole code points), cut at its first zero
// byte, decoded as UTF-8 or in the given charset.
zik::ustring DecodeName(std::string bytes, bool utf8, zik::Charset charset);

// Names of the keyed forms: a size-coded 1/2/4/8 length, then the bytes. The reader returns at most 256 bytes
// (never more than the entry holds), one more than DecodeName keeps, so that a cut can be seen.
bool WriteName(std::ostream &stream, const std::string &utf8);
std::string ReadNameBytes(std::istream &stream, std::size_t entrySize);

inline bool PutFloat(std::ostream &stream, float value)
{
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const char bytes[4] = {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
                           static_cast<char>((bits >> 16) & 0xFF), static_cast<char>((bits >> 24) & 0xFF)};
    return static_cast<bool>(stream.write(bytes, 4));
}

inline bool GetFloat(std::istream &stream, float &value)
{
    unsigned char bytes[4];
    if (!stream.read(reinterpret_cast<char *>(bytes), 4))
        return false;
    value = std::bit_cast<float>(std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) |
                                 (std::uint32_t(bytes[2]) << 16) | (std::uint32_t(bytes[3]) << 24));
    return true;
}

} // namespace TuningText
