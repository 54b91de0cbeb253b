#pragma once

// Number and text encodings of the keyed stream format. Each encoding keeps its length in the low bits of the
// first byte, so a reader knows how many bytes follow before it has seen them.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace zik::BinaryIO
{

// 1, 2, 4 or 8 bytes; the two low bits of the first byte give the length (0: 1, 1: 2, 2: 4, 3: 8).
// Values of 2^62 or more cannot be stored: nothing is written and the result is false.
bool PutVarSizeLE(std::ostream &stream, std::uint64_t value);
bool GetVarSizeLE(std::istream &stream, std::uint64_t &value);

// 1 to 4 bytes; the two low bits of the first byte count the bytes that follow. Values below 2^30.
bool PutVarSize4LE(std::ostream &stream, std::uint32_t value);
bool GetVarSize4LE(std::istream &stream, std::uint32_t &value);

// 1 or 2 bytes; the low bit of the first byte says whether a second one follows. Values below 32768.
bool PutVarSize2LE(std::ostream &stream, std::uint16_t value);
bool GetVarSize2LE(std::istream &stream, std::uint16_t &value);

// Text with a length header whose bits 2-3 count the further header bytes; the length is the header >> 4.
// The writer always uses the 4-byte header and stores at most 0x0FFFFFFF bytes.
inline constexpr std::size_t MaxSizedStringRead = 1000000;
bool PutSizedString(std::ostream &stream, std::string_view text);
// Keeps at most MaxSizedStringRead bytes of the text and skips the rest of a longer one.
bool GetSizedString(std::istream &stream, std::string &text);

} // namespace zik::BinaryIO
