/*
 * Moves raw bytes, variable-length numbers and 64-bit positions through standard streams, with the
 * stream's own state as the record of failure. The encoder builds its bytes in a local buffer and
 * sends them through PutBytes. Positions cross between unsigned 64-bit numbers and the signed
 * streamoff, so the absolute setters check the range first. Because failbit sticks, a caller has
 * to clear it before a later seek or transfer can work.
 */
#include "common/BinaryIO.h"

#include <limits>

namespace zik::BinaryIO
{

namespace
{

constexpr auto MaxStreamOff = static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max());

// A rejected position leaves the same trace as a failed seek, so callers need only one check.
template <typename Stream>
bool Fail(Stream &stream)
{
    stream.setstate(std::ios::failbit);
    return false;
}

} // namespace

bool PutBytes(std::ostream &stream, const void *data, std::size_t n)
{
    // An n of 0 writes nothing and just reports the current state.
    const auto *bytes = static_cast<const char *>(data);
    constexpr auto maxWrite = static_cast<std::size_t>(std::numeric_limits<std::streamsize>::max());
    while (n > 0 && stream.good())
    {
        const std::size_t piece = n < maxWrite ? n : maxWrite;
        stream.write(bytes, static_cast<std::streamsize>(piece));
        bytes += piece;
        n -= piece;
    }
    return stream.good();
}

std::size_t ReadRaw(std::istream &stream, void *dst, std::size_t n)
{
    constexpr auto maxRead = static_cast<std::size_t>(std::numeric_limits<std::streamsize>::max());
    auto *bytes = static_cast<char *>(dst);
    std::size_t total = 0;
    while (n > 0 && stream.good())
    {
        const std::size_t piece = n < maxRead ? n : maxRead;
        stream.read(bytes + total, static_cast<std::streamsize>(piece));
        const auto got = static_cast<std::size_t>(stream.gcount());
        total += got;
        n -= got;
        // A short read means the stream has ended or failed; the bytes that did arrive still
        // count.
        if (got < piece)
            break;
    }
    return total;
}

bool WriteVarIntCounted(std::ostream &stream, std::uint32_t value, std::size_t &count)
{
    unsigned char bytes[5];
    std::size_t n = 1;
    // The n < 5 test also stops before a shift by 35, which is undefined for 32 bits. For 300, 300
    // >> 7 is 2 and 300 >> 14 is 0, so n is 2 and the bytes are 0x82 0x2C.
    while (n < 5 && (value >> (7 * n)) != 0)
        n++;
    for (std::size_t i = 0; i < n; i++)
    {
        const unsigned group = (value >> (7 * (n - 1 - i))) & 0x7Fu;
        bytes[i] = static_cast<unsigned char>(group | (i + 1 < n ? 0x80u : 0u));
    }
    count = n;
    return PutBytes(stream, bytes, n);
}

std::uint64_t ReadPos(std::istream &stream)
{
    return static_cast<std::uint64_t>(static_cast<std::streamoff>(stream.tellg()));
}

std::uint64_t WritePos(std::ostream &stream)
{
    return static_cast<std::uint64_t>(static_cast<std::streamoff>(stream.tellp()));
}

bool SetReadPos(std::istream &stream, std::uint64_t pos)
{
    // This also turns away the all-ones value that ReadPos returns after a failed tell.
    if (pos > MaxStreamOff)
        return Fail(stream);
    stream.seekg(static_cast<std::streamoff>(pos), std::ios::beg);
    return stream.good();
}

bool SetReadPosToStart(std::istream &stream)
{
    stream.seekg(0, std::ios::beg);
    return stream.good();
}

bool SetReadPosToEnd(std::istream &stream)
{
    stream.seekg(0, std::ios::end);
    return stream.good();
}

bool MoveReadPos(std::istream &stream, std::int64_t offset)
{
    stream.seekg(static_cast<std::streamoff>(offset), std::ios::cur);
    return stream.good();
}

bool SetWritePos(std::ostream &stream, std::uint64_t pos)
{
    if (pos > MaxStreamOff)
        return Fail(stream);
    stream.seekp(static_cast<std::streamoff>(pos), std::ios::beg);
    return stream.good();
}

bool SetWritePosToEnd(std::ostream &stream)
{
    stream.seekp(0, std::ios::end);
    return stream.good();
}

bool IsSeekable(std::istream &stream)
{
    stream.clear();
    const std::streampos oldPos = stream.tellg();
    if (stream.fail() || oldPos == std::streampos(-1))
    {
        stream.clear();
        return false;
    }
    stream.seekg(0, std::ios::beg);
    stream.seekg(0, std::ios::end);
    const std::streampos endPos = stream.tellg();
    if (!stream.fail() && endPos != std::streampos(-1))
    {
        stream.seekg(oldPos);
        stream.clear();
        return true;
    }
    // seekg does nothing while failbit is set, so the flags are cleared before the old position is
    // restored.
    stream.clear();
    stream.seekg(oldPos);
    stream.clear();
    return false;
}

} // namespace zik::BinaryIO
