#include "common/SerializerEncoding.h"

#include <algorithm>
#include <array>
#include <istream>
#include <ostream>

namespace zik::BinaryIO
{

namespace
{

bool WriteLowBytes(std::ostream &stream, std::uint64_t value, std::size_t count)
{
    std::array<char, 8> bytes{};
    for (std::size_t i = 0; i < count; ++i)
    {
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    stream.write(bytes.data(), static_cast<std::streamsize>(count));
    return stream.good();
}

// Reads count bytes as a little-endian number into bits (8 * shift) and up of value.
bool ReadLowBytes(std::istream &stream, std::uint64_t &value, std::size_t count, std::size_t shift = 0)
{
    std::array<unsigned char, 8> bytes{};
    if (count == 0)
    {
        return !stream.fail();
    }
    stream.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(count));
    if (stream.fail() || static_cast<std::size_t>(stream.gcount()) != count)
    {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * (i + shift));
    }
    return true;
}

bool ReadFirstByte(std::istream &stream, std::uint64_t &value)
{
    value = 0;
    return ReadLowBytes(stream, value, 1);
}

} // namespace

bool PutVarSizeLE(std::ostream &stream, std::uint64_t value)
{
    if (value < (1ull << 6))
    {
        return WriteLowBytes(stream, value << 2, 1);
    }
    if (value < (1ull << 14))
    {
        return WriteLowBytes(stream, (value << 2) | 1, 2);
    }
    if (value < (1ull << 30))
    {
        return WriteLowBytes(stream, (value << 2) | 2, 4);
    }
    if (value < (1ull << 62))
    {
        return WriteLowBytes(stream, (value << 2) | 3, 8);
    }
    return false;
}

bool GetVarSizeLE(std::istream &stream, std::uint64_t &value)
{
    static constexpr std::array<std::size_t, 4> lengths{1, 2, 4, 8};
    std::uint64_t raw = 0;
    if (!ReadFirstByte(stream, raw) || !ReadLowBytes(stream, raw, lengths[raw & 3] - 1, 1))
    {
        return false;
    }
    value = raw >> 2;
    return true;
}

bool PutVarSize4LE(std::ostream &stream, std::uint32_t value)
{
    for (std::size_t extra = 0; extra < 4; ++extra)
    {
        if (value < (1ull << (6 + 8 * extra)))
        {
            return WriteLowBytes(stream, (static_cast<std::uint64_t>(value) << 2) | extra, extra + 1);
        }
    }
    return false;
}

bool GetVarSize4LE(std::istream &stream, std::uint32_t &value)
{
    std::uint64_t raw = 0;
    if (!ReadFirstByte(stream, raw) || !ReadLowBytes(stream, raw, raw & 3, 1))
    {
        return false;
    }
    value = static_cast<std::uint32_t>(raw >> 2);
    return true;
}

bool PutVarSize2LE(std::ostream &stream, std::uint16_t value)
{
    if (value < 0x80)
    {
        return WriteLowBytes(stream, static_cast<std::uint64_t>(value) << 1, 1);
    }
    if (value < 0x8000)
    {
        return WriteLowBytes(stream, (static_cast<std::uint64_t>(value) << 1) | 1, 2);
    }
    return false;
}

bool GetVarSize2LE(std::istream &stream, std::uint16_t &value)
{
    std::uint64_t raw = 0;
    if (!ReadFirstByte(stream, raw) || !ReadLowBytes(stream, raw, raw & 1, 1))
    {
        return false;
    }
    value = static_cast<std::uint16_t>(raw >> 1);
    return true;
}

bool PutSizedString(std::ostream &stream, std::string_view text)
{
    static constexpr std::size_t maxLength = 0x0FFFFFFF;
    const std::size_t length = std::min(text.size(), maxLength);
    const std::uint64_t header = text.size() > maxLength ? 0xFFFFFFFCu : (length << 4) | 12;
    if (!WriteLowBytes(stream, header, 4))
    {
        return false;
    }
    stream.write(text.data(), static_cast<std::streamsize>(length));
    return stream.good();
}

bool GetSizedString(std::istream &stream, std::string &text)
{
    std::uint64_t header = 0;
    if (!ReadFirstByte(stream, header) || !ReadLowBytes(stream, header, (header >> 2) & 3, 1))
    {
        return false;
    }
    const std::uint64_t length = header >> 4;
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(length, MaxSizedStringRead));
    // The header is untrusted: grow the text only by what actually arrives.
    static constexpr std::size_t chunk = 65536;
    text.clear();
    while (text.size() < kept)
    {
        const std::size_t want = std::min(chunk, kept - text.size());
        const std::size_t had = text.size();
        text.resize(had + want);
        stream.read(text.data() + had, static_cast<std::streamsize>(want));
        const auto got = static_cast<std::size_t>(stream.gcount());
        if (got != want)
        {
            text.resize(had + got);
            return false;
        }
    }
    if (length > kept)
    {
        stream.ignore(static_cast<std::streamsize>(length - kept));
        return static_cast<std::uint64_t>(stream.gcount()) == length - kept && !stream.fail();
    }
    return true;
}

} // namespace zik::BinaryIO
