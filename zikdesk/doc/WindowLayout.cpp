/*
 * Turns a window layout into bytes and back, and such bytes into hexadecimal text and back. Encode
 * writes the frames first and the plug-in records after them, while Decode accepts the records in
 * any order. Decode reads through a bounds-checked cursor and gives each frame's pane data a
 * second one, confined to the length the record declares. A record cut short ends decoding but
 * keeps the records before it. Encode and Decode pass coordinates through unchanged, so callers
 * convert them with ToStored and FromStored.
 */
#include "zikdesk/doc/WindowLayout.h"

#include <algorithm>
#include <climits>

namespace WindowLayout
{

namespace
{

std::int32_t Saturate(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// Collects 7-bit groups lowest first, then writes them in reverse, with the top bit set on every
// byte but the last. 300 splits into 44 and 2 and is written as 0x82 0x2C. Zero still takes one
// byte, and five groups are enough for 32 bits.
void PutVarInt(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    std::uint8_t groups[5];
    int count = 0;
    do
    {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1)
        out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
    out.push_back(groups[0]);
}

void PutInt32(std::vector<std::uint8_t> &out, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

// Reads within its bytes only; every failed read leaves the reader where it was.
class Reader
{
public:
    explicit Reader(std::span<const std::uint8_t> data) : m_Data(data) {}

    bool AtEnd() const { return m_Pos >= m_Data.size(); }
    std::size_t Remaining() const { return m_Data.size() - m_Pos; }

    bool ReadByte(std::uint8_t &value)
    {
        if (AtEnd())
            return false;
        value = m_Data[m_Pos++];
        return true;
    }

    bool PeekByte(std::uint8_t &value) const
    {
        if (AtEnd())
            return false;
        value = m_Data[m_Pos];
        return true;
    }

    bool ReadInt32(std::int32_t &value)
    {
        if (Remaining() < 4)
            return false;
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; i++)
            bits |= static_cast<std::uint32_t>(m_Data[m_Pos + i]) << (8 * i);
        m_Pos += 4;
        value = static_cast<std::int32_t>(bits);
        return true;
    }

    // False for a number the data ends inside, and for one that needs more bits than the limit allows.
    bool ReadVarInt(std::uint32_t &value, std::uint32_t limit = UINT32_MAX)
    {
        std::uint64_t result = 0;
        std::size_t pos = m_Pos;
        while (pos < m_Data.size())
        {
            const std::uint8_t byte = m_Data[pos++];
            result = (result << 7) | (byte & 0x7F);
            // Checking after every group also keeps the 64-bit sum from overflowing, since no more
            // than 32 bits are ever carried into the next shift. Leading 0x80 bytes add nothing
            // and are accepted.
            if (result > limit)
                return false;
            if (!(byte & 0x80))
            {
                m_Pos = pos;
                value = static_cast<std::uint32_t>(result);
                return true;
            }
        }
        return false;
    }

    bool Skip(std::size_t count)
    {
        if (Remaining() < count)
            return false;
        m_Pos += count;
        return true;
    }

    // Unlike the reads above, this does not check the length: the caller must have compared count
    // with Remaining() first, as Decode does.
    std::span<const std::uint8_t> Take(std::size_t count)
    {
        const auto part = m_Data.subspan(m_Pos, count);
        m_Pos += count;
        return part;
    }

private:
    std::span<const std::uint8_t> m_Data;
    std::size_t m_Pos = 0;
};

bool PageHasItem(std::uint32_t page)
{
    return page == PagePatterns || page == PageSamples || page == PageInstruments;
}

// Failure here never costs the frame itself: an unreadable pane leaves page and item empty, and an
// item that is missing or above 0xFFFF leaves only item empty.
void DecodePane(std::span<const std::uint8_t> data, FrameRecord &frame)
{
    Reader pane(data);
    std::uint32_t version = 0, page = 0;
    if (!pane.ReadVarInt(version) || version != 0 || !pane.ReadVarInt(page))
        return;
    frame.page = page;
    std::uint32_t item = 0;
    if (PageHasItem(page) && pane.ReadVarInt(item, 0xFFFF))
        frame.item = static_cast<std::uint16_t>(item);
}

} // namespace

// The product is formed in 64 bits, where it cannot overflow. 960 of 1920 gives 2^29, one half; a
// value twice the size would give 2^31 and is clamped to INT32_MAX.
std::int32_t ToStored(std::int32_t value, std::int32_t size)
{
    if (size <= 0)
        return 0;
    return Saturate((std::int64_t(value) * (std::int64_t(1) << 30) + size / 2) / size);
}

// Adding 2^29, half the divisor, does the rounding: a stored 2^29 with a size of 1280 comes back
// as 640.
std::int32_t FromStored(std::int32_t stored, std::int32_t size)
{
    return Saturate((std::int64_t(stored) * size + (std::int64_t(1) << 29)) / (std::int64_t(1) << 30));
}

std::vector<std::uint8_t> Encode(const Layout &layout)
{
    std::vector<std::uint8_t> out;
    for (const FrameRecord &frame : layout.frames)
    {
        out.push_back(0);
        out.push_back(frame.state);
        PutInt32(out, frame.left);
        PutInt32(out, frame.top);
        PutInt32(out, frame.width);
        PutInt32(out, frame.height);
        // Built in a buffer of its own because its length is written before it and is known only
        // once the varints are. Without a page it stays empty and the length is 0.
        std::vector<std::uint8_t> pane;
        if (frame.page)
        {
            PutVarInt(pane, 0);
            PutVarInt(pane, *frame.page);
            if (frame.item && PageHasItem(*frame.page))
                PutVarInt(pane, *frame.item);
        }
        PutVarInt(out, static_cast<std::uint32_t>(pane.size()));
        out.insert(out.end(), pane.begin(), pane.end());
    }
    for (const PluginRecord &plugin : layout.plugins)
    {
        out.push_back(1);
        out.push_back(0);
        PutVarInt(out, plugin.slot);
        PutInt32(out, plugin.x);
        PutInt32(out, plugin.y);
    }
    return out;
}

Layout Decode(std::span<const std::uint8_t> data)
{
    Layout layout;
    Reader reader(data);
    std::uint8_t tag = 0;
    while (reader.ReadByte(tag))
    {
        if (tag == 0)
        {
            FrameRecord frame;
            std::uint32_t paneLength = 0;
            // The length is compared with what remains before Take runs, so a false length ends
            // decoding instead of reaching past the data.
            if (!reader.ReadByte(frame.state) || !reader.ReadInt32(frame.left) || !reader.ReadInt32(frame.top) ||
                !reader.ReadInt32(frame.width) || !reader.ReadInt32(frame.height) || !reader.ReadVarInt(paneLength) ||
                paneLength > reader.Remaining())
                break;
            DecodePane(reader.Take(paneLength), frame);
            // Frames beyond the limit are still read in full, so that the records after them are
            // found.
            if (layout.frames.size() < kMaxFrames)
                layout.frames.push_back(frame);
            continue;
        }
        // Anything but an editor record is stepped over one byte at a time, looking for a record we know.
        std::uint8_t subTag = 0;
        // The second byte is only peeked at, because it may itself be the tag of a record: in 1,
        // 1, 0 the first 1 is passed over and the second starts a plug-in record.
        if (tag == 1 && reader.PeekByte(subTag) && subTag == 0)
        {
            reader.Skip(1);
            PluginRecord plugin;
            if (!reader.ReadVarInt(plugin.slot) || !reader.ReadInt32(plugin.x) || !reader.ReadInt32(plugin.y))
                break;
            // A slot of 250 or more, or a position with either coordinate unset, drops this record
            // only; its bytes are already consumed, so reading goes on at the next tag.
            if (plugin.slot < kMaxPluginSlots && plugin.x != kUnsetPosition && plugin.y != kUnsetPosition)
                layout.plugins.push_back(plugin);
        }
    }
    return layout;
}

std::string ToHex(std::span<const std::uint8_t> data)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(data.size() * 2);
    for (const std::uint8_t byte : data)
    {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::vector<std::uint8_t> FromHex(std::string_view text)
{
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::vector<std::uint8_t> data;
    data.reserve(text.size() / 2);
    // Works on whole pairs, so a single digit left at the end is ignored: "4F7" gives the one byte
    // 0x4F.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    {
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            break;
        data.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return data;
}

} // namespace WindowLayout
