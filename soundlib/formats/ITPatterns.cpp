/*
 * Converts pattern cells to and from the packed IT byte stream. Reading makes two passes over the
 * same bytes: ScanITPatternChannels finds how many channels carry data, then UnpackITPattern fills
 * a pattern that already has its size. Both keep one mask per channel, because a group without a
 * mask byte reuses the channel's previous mask. PackITPattern builds a record row by row through
 * PackCell, whose ChannelMemory mirrors what the unpacker remembers. The note and volume
 * conversions of the two directions have to be changed together.
 */
#include "soundlib/formats/ITPatterns.h"

#include "common/FileCursor.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/S3MITEffects.h"

#include <algorithm>
#include <array>

namespace
{

// A low bit says that the field's bytes follow; the same bit shifted left by 4 says that the
// channel's last value is taken. PackCell sets at most one of the two per field.
constexpr uint8_t kMaskNote = 0x01, kMaskInstr = 0x02, kMaskVol = 0x04, kMaskEffect = 0x08;
constexpr uint8_t kMaskLastNote = 0x10, kMaskLastInstr = 0x20, kMaskLastVol = 0x40, kMaskLastEffect = 0x80;
constexpr std::size_t kMaxPackedLength = 0xFFFF;

// Both ends are inclusive and the cell receives v - first, so byte 90 becomes VolSlideUp 5. Bytes
// 125 to 127, 213 to 222 and 233 upwards belong to no command.
struct VolumeRange
{
    uint8_t first, last;
    VolumeCommand command;
};

// Byte ranges of the volume column; vibrato depth is handled apart because of the old vibrato-speed meaning.
constexpr VolumeRange kVolumeRanges[] = {
    {0, 64, VolumeCommand::Volume},
    {65, 74, VolumeCommand::FineVolUp},
    {75, 84, VolumeCommand::FineVolDown},
    {85, 94, VolumeCommand::VolSlideUp},
    {95, 104, VolumeCommand::VolSlideDown},
    {105, 114, VolumeCommand::PortaDown},
    {115, 124, VolumeCommand::PortaUp},
    {128, 192, VolumeCommand::Panning},
    {193, 202, VolumeCommand::TonePortamento},
    {223, 232, VolumeCommand::Offset},
};

// Stored notes count from 0 and cell notes from 1, so 60 becomes 61. Outside native songs, 121 to
// 252 after that step mean a fade, while a stored 253 becomes None because that number is the
// cell's own fade value. 254 and 255 pass unchanged.
uint8_t ITNoteToCell(uint8_t value, bool native)
{
    uint8_t note = value < 128 ? uint8_t(value + 1) : value;
    if (!native)
    {
        if (note >= 121 && note <= 252)
            note = Notes::Fade;
        else if (note == Notes::Fade)
            note = Notes::None;
    }
    return note;
}

} // namespace

void ITVolumeByteToCell(uint8_t v, PatternCell &cell, uint32_t lastSavedWith)
{
    if (v >= 203 && v <= 212)
    {
        const uint8_t value = uint8_t(v - 203);
        // Depth 0 stays VibratoDepth for every version, and a version of 0 does not count as old.
        // Byte 207 gives VibratoSpeed 4 with version 0x01170254 and VibratoDepth 4 with
        // 0x01170255.
        const bool oldSpeed = value != 0 && lastSavedWith >= 1 && lastSavedWith <= 0x01170254;
        cell.volcmd = oldSpeed ? VolumeCommand::VibratoSpeed : VolumeCommand::VibratoDepth;
        cell.vol = value;
        return;
    }
    for (const VolumeRange &range : kVolumeRanges)
    {
        if (v >= range.first && v <= range.last)
        {
            cell.volcmd = range.command;
            cell.vol = uint8_t(v - range.first);
            return;
        }
    }
}

// The cursor comes by value, so the caller's position is not moved. Repeat bits alone do not raise
// the count.
void ScanITPatternChannels(zik::FileCursor packed, uint16_t &channels)
{
    std::array<uint8_t, 128> masks{};
    while (packed.HasBytes(1))
    {
        const uint8_t c = packed.ReadUint8();
        if (c == 0)
            continue;
        // Channel numbers start at 1 in the low seven bits: 0x83 is index 2. Byte 0x80 would give
        // -1 and is clamped to 0. The highest index is 126, inside the 128-entry arrays.
        const uint16_t channel = uint16_t(std::max((c & 0x7F) - 1, 0));
        if (c & 0x80)
            masks[channel] = packed.ReadUint8();
        const uint8_t mask = masks[channel];
        if ((mask & 0x0F) && channel >= channels && channel < kMaxITPatternChannels)
            channels = uint16_t(channel + 1);
        // These sizes must match what UnpackITPattern reads, or the scan loses step with the
        // groups: mask 0x0B skips 1 + 1 + 2 = 4 bytes.
        std::size_t skip = 0;
        skip += (mask & kMaskNote) ? 1 : 0;
        skip += (mask & kMaskInstr) ? 1 : 0;
        skip += (mask & kMaskVol) ? 1 : 0;
        skip += (mask & kMaskEffect) ? 2 : 0;
        packed.Advance(skip);
    }
}

// Rows that the data does not reach keep the cells they had, and data behind the last row stays
// unread.
void UnpackITPattern(zik::FileCursor packed, Pattern &pattern, bool native, uint32_t lastSavedWith)
{
    const uint32_t rows = pattern.GetNumRows();
    const uint16_t numChannels = pattern.GetNumChannels();
    std::array<uint8_t, 128> masks{};
    std::array<PatternCell, 128> last{};
    uint32_t row = 0;
    while (row < rows && packed.HasBytes(1))
    {
        const uint8_t c = packed.ReadUint8();
        if (c == 0)
        {
            row++;
            continue;
        }
        const uint16_t channel = uint16_t(std::max((c & 0x7F) - 1, 0));
        if (c & 0x80)
            masks[channel] = packed.ReadUint8();
        const uint8_t mask = masks[channel];
        // Cells of channels the pattern lacks go to a scratch cell, since their bytes must still
        // be consumed to find the next group.
        PatternCell dropped;
        PatternCell &cell = channel < numChannels ? pattern.GetCell(row, channel) : dropped;
        PatternCell &previous = last[channel];

        // The memory holds converted values, so a repeat needs none of the conversions below.
        if (mask & kMaskLastNote)
            cell.note = previous.note;
        if (mask & kMaskLastInstr)
            cell.instr = previous.instr;
        if (mask & kMaskLastVol)
        {
            cell.volcmd = previous.volcmd;
            cell.vol = previous.vol;
        }
        if (mask & kMaskLastEffect)
        {
            cell.command = previous.command;
            cell.param = previous.param;
        }
        if (mask & kMaskNote)
            previous.note = cell.note = ITNoteToCell(packed.ReadUint8(), native);
        if (mask & kMaskInstr)
            previous.instr = cell.instr = packed.ReadUint8();
        if (mask & kMaskVol)
        {
            ITVolumeByteToCell(packed.ReadUint8(), cell, lastSavedWith);
            // A byte without a command left the cell alone, so the memory then takes whatever the
            // cell already held.
            previous.volcmd = cell.volcmd;
            previous.vol = cell.vol;
        }
        if (mask & kMaskEffect)
        {
            cell.command = static_cast<EffectCommand>(packed.ReadUint8());
            cell.param = packed.ReadUint8();
            // Converts before remembering; keeping the raw pair would let a later repeat bit put
            // an unconverted effect into a cell.
            ImportS3MEffect(cell, true);
            previous.command = cell.command;
            previous.param = cell.param;
        }
    }
}

namespace
{

// Undoes ITNoteToCell: 61 is written as 60. Outside native songs a fade goes out as 246, which
// lies in the range read back as a fade.
uint8_t CellToITNote(uint8_t note, bool native)
{
    if (note >= Notes::Min && note <= Notes::Max)
        return uint8_t(note - 1);
    if (note == Notes::Fade && !native)
        return 246;
    return note;
}

uint8_t CellToITVolumeByte(const PatternCell &cell, bool compatibilityExport)
{
    // The ten-step ranges take 0 to 9. Without the clamp a VolSlideUp of 12 would give 85 + 12 =
    // 97, which reads back as VolSlideDown 2.
    const uint8_t p = std::min<uint8_t>(cell.vol, 9);
    switch (cell.volcmd)
    {
    case VolumeCommand::Volume:
        return std::min<uint8_t>(cell.vol, 64);
    case VolumeCommand::Panning:
        return uint8_t(128 + std::min<uint8_t>(cell.vol, 64));
    case VolumeCommand::VolSlideUp:
        return uint8_t(85 + p);
    case VolumeCommand::VolSlideDown:
        return uint8_t(95 + p);
    case VolumeCommand::FineVolUp:
        return uint8_t(65 + p);
    case VolumeCommand::FineVolDown:
        return uint8_t(75 + p);
    case VolumeCommand::VibratoDepth:
        return uint8_t(203 + p);
    case VolumeCommand::TonePortamento:
        return uint8_t(193 + p);
    case VolumeCommand::PortaUp:
        return uint8_t(115 + p);
    case VolumeCommand::PortaDown:
        return uint8_t(105 + p);
    case VolumeCommand::Offset:
        return compatibilityExport ? 0xFF : uint8_t(223 + p);
    default:
        // 0xFF tells PackCell to write no volume byte; it is no command for the reader either.
        return 0xFF;
    }
}

// What the previous cell of a channel put into the file, for the repeat bits.
struct ChannelMemory
{
    // No real mask has both the store and the repeat bit of a field, so 0xFF matches none and the
    // channel's first group includes its mask byte.
    uint8_t mask = 0xFF;
    uint8_t note = 0, instr = 0, vol = 0, command = 0, param = 0;
    // Zero is a real value, such as volume 0. Without these flags it would match the fresh memory
    // and be written as a repeat of something never stored.
    bool noteValid = false, instrValid = false, volValid = false, effectValid = false;
};

// Appends one cell's bytes to the row.
void PackCell(const CSoundFile &song, PatternCell cell, uint16_t channel, const ITPatternPacking &options,
              ChannelMemory &memory, std::vector<uint8_t> &out)
{
    if (cell.IsPcNote())
        return;
    uint8_t mask = 0;
    const uint8_t note = CellToITNote(cell.note, options.native);
    if (cell.note != 0)
        mask |= kMaskNote;
    if (cell.instr != 0)
        mask |= kMaskInstr;

    uint8_t vol = 0xFF;
    // The volume column has no byte for vibrato speed. With a free effect column the speed moves
    // there as the high nibble, so 5 becomes Vibrato 0x50. Otherwise byte 203, depth 0, is written
    // and the speed value is dropped.
    if (cell.volcmd == VolumeCommand::VibratoSpeed)
    {
        if (cell.command != EffectCommand::None)
            vol = 203;
        else
        {
            cell.command = EffectCommand::Vibrato;
            cell.param = uint8_t(std::min<uint8_t>(cell.vol, 15) << 4);
        }
    }
    else
        vol = CellToITVolumeByte(cell, options.compatibilityExport);
    if (vol != 0xFF)
        mask |= kMaskVol;

    uint8_t command = static_cast<uint8_t>(cell.command), param = cell.param;
    if (command != 0)
    {
        // The conversion can end with command 0, so the mask bit is decided after it.
        song.ExportS3MEffect(command, param, true, options.compatibilityExport);
        if (command != 0)
            mask |= kMaskEffect;
    }

    // Compares the bytes as they would be written. Note 61 in three successive rows stores 60 once
    // and then sets kMaskLastNote twice.
    if ((mask & kMaskNote) && memory.noteValid && memory.note == note)
        mask = uint8_t((mask & ~kMaskNote) | kMaskLastNote);
    else if (mask & kMaskNote)
        memory.note = note, memory.noteValid = true;
    if ((mask & kMaskInstr) && memory.instrValid && memory.instr == cell.instr)
        mask = uint8_t((mask & ~kMaskInstr) | kMaskLastInstr);
    else if (mask & kMaskInstr)
        memory.instr = cell.instr, memory.instrValid = true;
    if ((mask & kMaskVol) && memory.volValid && memory.vol == vol)
        mask = uint8_t((mask & ~kMaskVol) | kMaskLastVol);
    else if (mask & kMaskVol)
        memory.vol = vol, memory.volValid = true;
    if ((mask & kMaskEffect) && memory.effectValid && memory.command == command && memory.param == param)
        mask = uint8_t((mask & ~kMaskEffect) | kMaskLastEffect);
    else if (mask & kMaskEffect)
        memory.command = command, memory.param = param, memory.effectValid = true;

    // An empty cell costs no bytes and leaves the channel's memory and last mask as they were.
    if (mask == 0)
        return;
    if (mask == memory.mask)
        out.push_back(uint8_t(channel + 1));
    else
    {
        // channel + 1 is at most 127, which keeps the top bit free to announce the mask byte.
        out.push_back(uint8_t((channel + 1) | 0x80));
        out.push_back(mask);
        memory.mask = mask;
    }
    if (mask & kMaskNote)
        out.push_back(note);
    if (mask & kMaskInstr)
        out.push_back(cell.instr);
    if (mask & kMaskVol)
        out.push_back(vol);
    if (mask & kMaskEffect)
    {
        out.push_back(command);
        out.push_back(param);
    }
}

// Low byte first. Both positions must already exist in the vector.
void Put16(std::vector<uint8_t> &out, std::size_t at, uint32_t value)
{
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}

} // namespace

std::vector<uint8_t> PackITPattern(const CSoundFile &song, const Pattern &pattern, const ITPatternPacking &options,
                                   bool &truncated)
{
    truncated = false;
    std::vector<uint8_t> out(8, 0);
    const uint32_t rows = std::min(pattern.GetNumRows(), options.maxRows);
    // This count is not lowered on truncation; the rows left out just have no data in the record.
    Put16(out, 2, std::min<uint32_t>(rows, 0xFFFF));
    const uint16_t channels = std::min({options.channels, pattern.GetNumChannels(), kMaxITPatternChannels});
    std::array<ChannelMemory, kMaxITPatternChannels> memory{};
    std::vector<uint8_t> rowBytes;
    // A full group takes 2 + 1 + 1 + 1 + 2 = 7 bytes, so 127 channels and the end byte need 890.
    rowBytes.reserve(890);
    for (uint32_t row = 0; row < rows; row++)
    {
        rowBytes.clear();
        for (uint16_t channel = 0; channel < channels; channel++)
            PackCell(song, pattern.GetCell(row, channel), channel, options, memory[channel], rowBytes);
        rowBytes.push_back(0);
        // Tested before appending, so a row goes in whole or not at all and the length fits its 16
        // bits. After 65000 bytes a row of 536 is one byte too many.
        if (out.size() - 8 + rowBytes.size() > kMaxPackedLength)
        {
            truncated = true;
            break;
        }
        out.insert(out.end(), rowBytes.begin(), rowBytes.end());
    }
    Put16(out, 0, uint32_t(out.size() - 8));
    return out;
}

// DecodePatterns rebuilds an absent pattern with 64 rows, so a pattern of another length has to be
// stored even if empty. Leftover vol or param values without a command do not count as content.
bool IsEmptyDefaultITPattern(const Pattern &pattern)
{
    if (pattern.GetNumRows() != 64)
        return false;
    return std::all_of(pattern.Cells().begin(), pattern.Cells().end(),
                       [](const PatternCell &cell)
                       {
                           return cell.note == 0 && cell.instr == 0 && cell.volcmd == VolumeCommand::None &&
                                  cell.command == EffectCommand::None;
                       });
}
