// The patterns of an XM file: a 9-byte header and the packed cells of each pattern slot.

#include "common/BinaryIO.h"
#include "common/Format.h"
#include "soundlib/model/LogLevel.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/formats/MODEffects.h"
#include "soundlib/formats/XMFileHeader.h"
#include "soundlib/formats/XMWriterState.h"

#include <algorithm>
#include <string>

namespace
{

// Turns the song's patterns into XM pattern records on the output stream. For each slot
// WritePatterns has PackPattern encode the cells row by row into a byte vector, and only then
// writes the header, which needs the finished size. A packed size of 0 stands for 64 empty rows,
// so missing slots and empty 64-row patterns carry no cell data. PackPattern reports emptiness
// through allEmpty, and both functions compare against this row count, so they must agree on it.
constexpr uint32_t kDefaultRows = 64;
// The packed size is a 16-bit field in the pattern header.
constexpr std::size_t kMaxPackedSize = 0xFFFF;

// Notes 13 to 108 become 1 to 96, so 61 is stored as 49. Notes outside that range and below
// PCSmooth become 0, which PutCell takes as no note.
uint8_t NoteByte(uint8_t note)
{
    if (note >= Notes::PCSmooth)
        return XMNotes::KeyOff; // FT2 knows no other note events
    if (note >= 13 && note <= 108)
        return static_cast<uint8_t>(note - 12);
    return 0;
}

uint8_t VolumeByte(VolumeCommand command, uint8_t value, bool compatibilityExport)
{
    // The slide, vibrato and portamento commands share their byte with the command in the high
    // nibble, leaving four bits for the value: a VolSlideUp of 5 gives 0x75.
    const uint8_t low = value & 0x0F;
    // FT2 reads these with a value of 0 differently from this program, so the compatibility export drops them.
    const bool zeroIsNothing = compatibilityExport && value == 0;
    switch (command)
    {
    case VolumeCommand::Volume:
        return static_cast<uint8_t>(0x10 + std::min<uint8_t>(value, 64));
    case VolumeCommand::Panning:
        // Panning is cut to 16 steps: 32 gives 0xC8, while 64 would give 0xD0, already a pan
        // slide, and is held at 0xCF.
        return static_cast<uint8_t>(std::min(0xC0 + value / 4, 0xCF));
    case VolumeCommand::VolSlideUp:
        return zeroIsNothing ? 0 : static_cast<uint8_t>(0x70 + low);
    case VolumeCommand::VolSlideDown:
        return zeroIsNothing ? 0 : static_cast<uint8_t>(0x60 + low);
    case VolumeCommand::FineVolUp:
        return zeroIsNothing ? 0 : static_cast<uint8_t>(0x90 + low);
    case VolumeCommand::FineVolDown:
        return zeroIsNothing ? 0 : static_cast<uint8_t>(0x80 + low);
    case VolumeCommand::VibratoSpeed:
        return zeroIsNothing ? 0 : static_cast<uint8_t>(0xA0 + low);
    case VolumeCommand::VibratoDepth:
        return static_cast<uint8_t>(0xB0 + low);
    case VolumeCommand::PanSlideLeft:
        return static_cast<uint8_t>(0xD0 + low);
    case VolumeCommand::PanSlideRight:
        return zeroIsNothing ? 0 : static_cast<uint8_t>(0xE0 + low);
    case VolumeCommand::TonePortamento:
        return static_cast<uint8_t>(0xF0 + low);
    default:
        return 0;
    }
}

// The parameter is not looked at: a cell holding nothing but a leftover parameter still counts as
// empty.
bool IsEmptyCell(const PatternCell &cell)
{
    return cell.note == 0 && cell.instr == 0 && cell.volcmd == VolumeCommand::None &&
           cell.command == EffectCommand::None;
}

void PutCell(uint8_t note, uint8_t instr, uint8_t vol, uint8_t effect, uint8_t param, std::vector<uint8_t> &out)
{
    // VolumeByte's results start at 0x10; its 0 means there is no volume command.
    const bool hasVolume = vol >= 0x10;
    // With all five fields present the flag byte is left out. The reader tells the two forms apart
    // by the top bit of the first byte, which a note byte never has set.
    if (note != 0 && instr != 0 && hasVolume && effect != 0 && param != 0)
    {
        out.insert(out.end(), {note, instr, vol, effect, param});
        return;
    }
    namespace F = XMCellFlags;
    const uint8_t what = static_cast<uint8_t>(F::Packed | (note != 0 ? F::Note : 0) | (instr != 0 ? F::Instrument : 0) |
                                              (hasVolume ? F::Volume : 0) | (effect != 0 ? F::Effect : 0) |
                                              (param != 0 ? F::Parameter : 0));
    // The fields follow in the fixed order of the flags. Note 49 with instrument 1 alone takes
    // three bytes: flags, 49, 1; an empty cell is the flag byte alone.
    out.push_back(what);
    if (what & F::Note)
        out.push_back(note);
    if (what & F::Instrument)
        out.push_back(instr);
    if (what & F::Volume)
        out.push_back(vol);
    if (what & F::Effect)
        out.push_back(effect);
    if (what & F::Parameter)
        out.push_back(param);
}

void PutPatternHeader(std::ostream &out, uint32_t rows, uint16_t packedSize)
{
    XMPatternHeader header{};
    header.headerLength = XMPatternHeader::kSize;
    header.rows = static_cast<uint16_t>(std::min<uint32_t>(rows, 0xFFFF));
    header.packedSize = packedSize;
    zik::IO::PutBytes(out, &header, sizeof(header));
}

} // namespace

namespace XMWriter
{

std::vector<uint8_t> PackPattern(const CSoundFile &song, const Pattern &pattern, const XMWriterState &state,
                                 bool &allEmpty)
{
    std::vector<uint8_t> out;
    // Starts true and can only fall to false, so a pattern with no rows is also reported empty.
    allEmpty = true;
    const uint32_t rows = pattern.GetNumRows();
    for (uint32_t row = 0; row < rows; row++)
    {
        for (CHANNELINDEX chn = 0; chn < state.songChannels; chn++)
        {
            const PatternCell &cell = pattern.GetCell(row, chn);
            // Copies, since ExportMODEffect converts both in place and the song must stay
            // unchanged.
            uint8_t effect = static_cast<uint8_t>(cell.command), param = cell.param;
            song.ExportMODEffect(effect, param, true, state.compatibilityExport);
            allEmpty = allEmpty && IsEmptyCell(cell);
            // allEmpty already includes this cell here, so the break below can only land in a cell
            // without a command of its own. allEmpty stays true despite the added break.
            const bool lastCell = row + 1 == rows && chn + 1 == state.songChannels;
            // An empty pattern of another length than the default would be read back as the default one.
            if (allEmpty && lastCell && rows != kDefaultRows)
            {
                effect = ModRawEffect::PatternBreak;
                param = 0;
            }
            PutCell(NoteByte(cell.note), cell.instr, VolumeByte(cell.volcmd, cell.vol, state.compatibilityExport),
                    effect, param, out);
        }
        // One flag byte with no fields is an empty cell for the padding channel; without it each
        // later row would be read shifted by a channel.
        if (state.fileChannels > state.songChannels)
            out.push_back(XMCellFlags::Packed);
    }
    return out;
}

void WritePatterns(const CSoundFile &song, const XMWriterState &state, std::ostream &out)
{
    for (PATTERNINDEX pat = 0; pat < state.patterns; pat++)
    {
        if (!song.m_Patterns.IsValidPat(pat))
        {
            // A missing slot still gets a record, because patterns are numbered by their position
            // in the file and the order list refers to those numbers.
            PutPatternHeader(out, kDefaultRows, 0);
            continue;
        }
        const Pattern &pattern = song.m_Patterns[pat];
        bool allEmpty = true;
        std::vector<uint8_t> packed = PackPattern(song, pattern, state, allEmpty);
        // With 8 channels this saves 512 flag bytes. Other lengths keep their data, including the
        // pattern break PackPattern put in.
        if (allEmpty && pattern.GetNumRows() == kDefaultRows)
            packed.clear();
        if (packed.size() > kMaxPackedSize)
        {
            song.LogMessage(LogLevel::Information,
                            zik::FormatPlaceholders(u"%1 (%2 %3)",
                                                    u"Warning: File format limit was reached. Some pattern data may "
                                                    u"not get written to file.",
                                                    u"pattern", pat));
            // Must come before the header is written, so that the 16-bit size matches the bytes
            // that follow; the row count stays the full one.
            packed.resize(kMaxPackedSize);
        }
        PutPatternHeader(out, pattern.GetNumRows(), static_cast<uint16_t>(packed.size()));
        zik::IO::PutBytes(out, packed.data(), packed.size());
    }
}

} // namespace XMWriter
