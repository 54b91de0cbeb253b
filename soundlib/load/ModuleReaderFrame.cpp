/*
 * Turns stored order bytes or words into a Sequence and writes text into fixed-size fields for the
 * module readers. The two Read functions take their data from a cursor and can fail; the SetOrders
 * functions work on bytes already in memory and cap the count instead.
 */
#include "soundlib/load/ModuleReaderFrame.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{

void AssignMapped(Sequence &order, const uint8_t *bytes, std::size_t n, uint16_t endValue, uint16_t skipValue)
{
    order.resize(n);
    for (std::size_t i = 0; i < n; i++)
    {
        // The end value is tested first, so it wins if both values are the same.
        const uint16_t value = bytes[i];
        if (value == endValue)
            order[i] = kOrderStop;
        else if (value == skipValue)
            order[i] = kOrderSkip;
        else
            order[i] = value;
    }
}

} // namespace

bool ReadOrdersU8(Sequence &order, zik::FileCursor &file, std::size_t n, uint16_t endValue, uint16_t skipValue)
{
    // Checking before the list is touched is what leaves it unchanged on failure.
    if (!file.HasBytes(n))
        return false;
    const std::size_t count = std::min<std::size_t>(n, 0xFFFF);
    order.assign(count, kOrderStop);
    for (std::size_t i = 0; i < count; i++)
    {
        const uint16_t value = file.ReadUint8();
        if (value == endValue)
            order[i] = kOrderStop;
        else if (value == skipValue)
            order[i] = kOrderSkip;
        else
            order[i] = value;
    }
    return true;
}

bool ReadOrdersU16(Sequence &order, zik::FileCursor &file, std::size_t n)
{
    // The first test keeps 2 * n from wrapping round to a small number that HasBytes would accept.
    if (n > SIZE_MAX / 2 || !file.HasBytes(2 * n))
        return false;
    const std::size_t count = std::min<std::size_t>(n, 0xFFFF);
    order.assign(count, kOrderStop);
    for (std::size_t i = 0; i < count; i++)
        order[i] = file.ReadUint16LE();
    // Entries beyond the cap are skipped so that the cursor ends behind the whole list: of 70000
    // entries 65535 are read and 8930 bytes passed over.
    file.Advance(2 * (n - count));
    return true;
}

void SetOrdersFromBytes(Sequence &order, const uint8_t *bytes, std::size_t n)
{
    n = std::min<std::size_t>(n, 128);
    // No byte is special here: 255 becomes pattern 255, not the end item.
    order.assign(bytes, bytes + n);
}

void SetOrdersFromBytesStopSkip(Sequence &order, const uint8_t *bytes, std::size_t n)
{
    AssignMapped(order, bytes, std::min<std::size_t>(n, 128), 0xFF, 0xFE);
}

void SetOrdersFromBytesMapped(Sequence &order, const uint8_t *bytes, std::size_t n, uint8_t endValue, uint8_t skipValue)
{
    AssignMapped(order, bytes, std::min<std::size_t>(n, 256), endValue, skipValue);
}

void WriteFixedText(zik::FixedTextMode mode, char *field, std::size_t n, std::string_view text)
{
    if (n == 0)
        return;
    const bool terminated = mode == zik::FixedTextMode::Terminated || mode == zik::FixedTextMode::BlankTerminated;
    const bool blank = mode == zik::FixedTextMode::Blank || mode == zik::FixedTextMode::BlankTerminated;
    const std::size_t room = terminated ? n - 1 : n;
    const std::size_t copied = std::min(text.size(), room);
    // The whole field is padded first, then overwritten. In four bytes "ABCDE" gives "ABC" and a
    // NUL when Terminated, "ABCD" when Blank; "AB" as BlankTerminated gives "AB", a space and a
    // NUL.
    std::memset(field, blank ? ' ' : '\0', n);
    if (copied != 0)
        std::memcpy(field, text.data(), copied);
    if (terminated)
        field[n - 1] = '\0';
}
