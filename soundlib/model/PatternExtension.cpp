// The native files' extension data of patterns: the "zikPc" chunk with one "zikP" stream
// per pattern. The IT part of a native file cannot hold parameter-control events, time
// signatures or tempo swing; these streams carry them.

#include "common/Serializer.h"
#include "soundlib/model/ExtensionStreams.h"
#include "soundlib/model/PatternList.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <array>
#include <istream>
#include <sstream>

namespace
{
// The item id is the index as two raw bytes, low byte first: 300 (0x012C) gives 2C 01. The braces
// fix the length at two, so index 0 yields two null bytes rather than an empty string.
std::string PatternId(uint16_t index)
{
    return std::string{static_cast<char>(index & 0xFF), static_cast<char>(index >> 8)};
}

// Numbers the fields in their order in the cell, 0 to 5, so that the event coder can loop over
// them. kFieldOfBit maps mask bits to these numbers.
uint8_t CellField(const PatternCell &cell, int field)
{
    switch (field)
    {
    case 0:
        return cell.note;
    case 1:
        return cell.instr;
    case 2:
        return uint8_t(cell.volcmd);
    case 3:
        return uint8_t(cell.command);
    case 4:
        return cell.vol;
    default:
        return cell.param;
    }
}

// The inverse of CellField; both must use the same numbering, or events would be read back into
// the wrong fields.
void SetCellField(PatternCell &cell, int field, uint8_t value)
{
    switch (field)
    {
    case 0:
        cell.note = value;
        break;
    case 1:
        cell.instr = value;
        break;
    case 2:
        cell.volcmd = static_cast<VolumeCommand>(value);
        break;
    case 3:
        cell.command = static_cast<EffectCommand>(value);
        break;
    case 4:
        cell.vol = value;
        break;
    default:
        cell.param = value;
        break;
    }
}

// Mask bits in field order: note, instrument, volume command, volume-command value,
// effect command, effect parameter.
constexpr int kFieldOfBit[6] = {0, 1, 2, 4, 3, 5};

// Writes the parameter-control events as a byte stream in which each row ends with a 0. An event
// starts with its channel plus one, so it can't be taken for a row end. Bit 7 of that byte says
// that a mask follows, which leaves seven bits for the channel.
void WriteEventData(std::ostream &out, const Pattern &pattern)
{
    const uint16_t channels = pattern.GetNumChannels();
    // The last event written on each channel, starting as an empty cell. Other cells are skipped
    // and don't change it, and the reader has to keep the same state.
    std::vector<PatternCell> last(channels);
    for (uint32_t row = 0; row < pattern.GetNumRows(); row++)
    {
        for (uint16_t ch = 0; ch < channels; ch++)
        {
            const PatternCell &cell = pattern.GetCell(row, ch);
            if (!cell.IsPcNote())
                continue;
            uint8_t mask = 0;
            for (int bit = 0; bit < 6; bit++)
            {
                if (CellField(cell, kFieldOfBit[bit]) != CellField(last[ch], kFieldOfBit[bit]))
                    mask |= 1 << bit;
            }
            // A first event on channel index 2 starts with 0x83, then the mask and the changed
            // fields. An identical event later on that channel is the single byte 0x03.
            out.put(static_cast<char>((ch + 1) | (mask ? 0x80 : 0)));
            if (mask)
            {
                last[ch] = cell;
                out.put(static_cast<char>(mask));
                for (int bit = 0; bit < 6; bit++)
                {
                    if (mask & (1 << bit))
                        out.put(static_cast<char>(CellField(cell, kFieldOfBit[bit])));
                }
            }
        }
        out.put(0);
    }
}

// Decodes what WriteEventData wrote, rebuilding each event from the previous one on its channel.
// Stops at the pattern's last row or when the data ends; an event cut short is dropped, while
// those before it stay.
void ReadEventData(std::istream &in, Pattern &pattern)
{
    const uint16_t channels = pattern.GetNumChannels();
    std::array<PatternCell, 256> last{};
    uint32_t row = 0;
    int byte;
    while (row < pattern.GetNumRows() && (byte = in.get()) != std::char_traits<char>::eof())
    {
        if (byte == 0)
        {
            row++;
            continue;
        }
        // Channel bits of zero with bit 7 set (0x80) count as channel 0, which keeps the index
        // from going below zero.
        const uint16_t ch = (byte & 0x7F) ? static_cast<uint16_t>((byte & 0x7F) - 1) : 0;
        int mask = 0;
        if (byte & 0x80)
        {
            mask = in.get();
            if (mask == std::char_traits<char>::eof())
                break;
        }
        PatternCell cell = last[ch];
        for (int bit = 0; bit < 6; bit++)
        {
            if (!(mask & (1 << bit)))
                continue;
            const int value = in.get();
            if (value == std::char_traits<char>::eof())
                return;
            SetCellField(cell, kFieldOfBit[bit], static_cast<uint8_t>(value));
        }
        last[ch] = cell;
        // Mask bit 6 announces extra data, a length byte and that many bytes. WriteEventData never
        // sets it; skipping the block keeps the stream aligned on the next event.
        if (mask & 0x40)
        {
            const int length = in.get();
            if (length == std::char_traits<char>::eof())
                return;
            in.ignore(length);
        }
        // Events for channels the song doesn't have are decoded all the same, as their bytes must
        // be consumed, and then dropped.
        if (ch < channels)
            pattern.GetCell(row, ch) = cell;
    }
}
} // namespace

void Pattern::WriteExtension(std::ostream &out) const
{
    zik::Serializer ser(out);
    ser.BeginWrite("zikP", kExtensionStreamVersion);
    ser.WriteItemWith(*this, "data",
                      [](std::ostream &stream, const Pattern &pattern) { WriteEventData(stream, pattern); });
    // Signature and swing are written only when the pattern has its own.
    if (m_RowsPerBeat + m_RowsPerMeasure != 0)
    {
        ser.WriteItem(m_RowsPerBeat, "RPB.");
        ser.WriteItem(m_RowsPerMeasure, "RPM.");
    }
    if (!m_TempoSwing.empty())
    {
        ser.WriteItemWith(m_TempoSwing, "SWNG",
                          [](std::ostream &stream, const TempoSwing &swing) { swing.Write(stream); });
    }
    ser.FinishWrite();
}

// The cells must be allocated beforehand: the row count bounds the event decoding, and an empty
// pattern returns without reading anything.
void Pattern::ReadExtension(std::istream &in)
{
    if (!IsValid())
        return;
    zik::Deserializer ser(in);
    ser.BeginRead("zikP", kExtensionStreamVersion);
    if (ser.HasFailed())
        return;
    ser.ReadItem(*this, "data",
                 [](std::istream &stream, Pattern &pattern, size_t size)
                 {
                     // The entry gets a stream of its own, so the decoder meets the end of data at
                     // the end of the entry and can't run into the next item.
                     std::istringstream entry(ReadEntryBytes(stream, size));
                     ReadEventData(entry, pattern);
                 });
    uint32_t rowsPerBeat = 0, rowsPerMeasure = 0;
    ser.ReadItem(rowsPerBeat, "RPB.");
    ser.ReadItem(rowsPerMeasure, "RPM.");
    const uint32_t maxRows = GetSoundFile().GetModSpecifications().rowsMax;
    // Accepts a beat of at least one row that is no longer than the measure, with both within the
    // format's row limit. 4 and 16 pass; 4 and 2 don't, and the pattern then keeps the signature
    // it had.
    if (rowsPerBeat >= 1 && rowsPerBeat <= maxRows && rowsPerBeat <= rowsPerMeasure && rowsPerMeasure <= maxRows)
        SetSignature(rowsPerBeat, rowsPerMeasure);

    TempoSwing swing;
    ser.ReadItem(swing, "SWNG",
                 [](std::istream &stream, TempoSwing &value, size_t size)
                 {
                     std::istringstream entry(ReadEntryBytes(stream, size));
                     value.Read(entry);
                 });
    // One swing factor per row of the beat read; a beat longer than a pattern can be means nothing, and the
    // stored length alone must not decide how much is allocated.
    if (rowsPerBeat > maxRows)
        swing.clear();
    if (!swing.empty())
    {
        // Cuts surplus factors and fills missing ones with Unity. With no rows per beat read, the
        // size is 0 and the swing ends up empty.
        swing.resize(rowsPerBeat, TempoSwing::Unity);
        swing.RescaleToUnity();
    }
    // Assigned even when empty, so a swing the pattern had before is replaced.
    m_TempoSwing = swing;
    m_TempoSwing.RescaleToUnity();
}

// Empty slots are skipped, but each stream is filed under its slot index, so the gaps between
// patterns survive.
void PatternList::WriteExtension(std::ostream &out) const
{
    zik::Serializer ser(out);
    ser.BeginWrite("zikPc", kExtensionStreamVersion);
    uint16_t count = 0;
    for (uint16_t i = 0; i < m_Size; i++)
    {
        if (!m_Patterns[i].IsValid())
            continue;
        ser.WriteItemWith(m_Patterns[i], PatternId(i),
                          [](std::ostream &stream, const Pattern &pattern) { pattern.WriteExtension(stream); });
        // Ends up one past the last valid slot, not the number of streams: with patterns 0, 1 and
        // 5 it is 6. It can be stored only after the loop.
        count = static_cast<uint16_t>(i + 1);
    }
    ser.WriteItem(count, "num");
    ser.FinishWrite();
}

void PatternList::ReadExtension(std::istream &in)
{
    zik::Deserializer ser(in);
    ser.BeginRead("zikPc", kExtensionStreamVersion);
    if (ser.HasFailed())
        return;
    // Starts from the present size as the fallback. A stored count is capped at kMaxPatterns and
    // can enlarge the list but not shrink it.
    uint16_t count = Size();
    ser.ReadItem(count, "num");
    count = std::min(count, kMaxPatterns);
    // Has to come before the loop, which indexes m_Patterns directly up to count.
    if (count > Size())
        SetSize(count);
    for (uint16_t i = 0; i < count; i++)
    {
        ser.ReadItem(m_Patterns[i], PatternId(i),
                     [](std::istream &stream, Pattern &pattern, size_t size)
                     {
                         std::istringstream entry(ReadEntryBytes(stream, size));
                         // Slots without cells, including those that are still empty after the
                         // list has grown, are left untouched by this call.
                         pattern.ReadExtension(entry);
                     });
    }
}
