// Patterns of an XM file: a small header each, then the cells packed row by row.

#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/XMReaderState.h"

#include <algorithm>

namespace
{

void ConvertVolumeByte(PatternCell &cell, uint8_t v)
{
    static constexpr VolumeCommand kByHighNibble[16] = {
        VolumeCommand::None,           VolumeCommand::None,         VolumeCommand::None,
        VolumeCommand::None,           VolumeCommand::None,         VolumeCommand::None,
        VolumeCommand::VolSlideDown,   VolumeCommand::VolSlideUp,   VolumeCommand::FineVolDown,
        VolumeCommand::FineVolUp,      VolumeCommand::VibratoSpeed, VolumeCommand::VibratoDepth,
        VolumeCommand::Panning,        VolumeCommand::PanSlideLeft, VolumeCommand::PanSlideRight,
        VolumeCommand::TonePortamento,
    };
    cell.volcmd = VolumeCommand::None;
    cell.vol = 0;
    if (v >= 0x10 && v <= 0x50)
    {
        cell.volcmd = VolumeCommand::Volume;
        cell.vol = static_cast<uint8_t>(v - 0x10);
    }
    else if (v >= 0x60)
    {
        cell.volcmd = kByHighNibble[v >> 4];
        cell.vol = static_cast<uint8_t>(v & 0x0F);
        if (cell.volcmd == VolumeCommand::Panning)
            cell.vol = static_cast<uint8_t>(cell.vol * 4);
    }
}

// One packed cell; bytes past the end of the data read as 0.
void ReadCell(zik::FileCursor &data, PatternCell &cell)
{
    uint8_t what = data.ReadUint8();
    uint8_t note = 0;
    if (what & XMCellFlags::Packed)
    {
        if (what & XMCellFlags::Note)
            note = data.ReadUint8();
    }
    else
    {
        note = what;
        what = XMCellFlags::Instrument | XMCellFlags::Volume | XMCellFlags::Effect | XMCellFlags::Parameter;
    }
    const uint8_t instrument = (what & XMCellFlags::Instrument) ? data.ReadUint8() : 0;
    const uint8_t volume = (what & XMCellFlags::Volume) ? data.ReadUint8() : 0;
    const uint8_t command = (what & XMCellFlags::Effect) ? data.ReadUint8() : 0;
    const uint8_t param = (what & XMCellFlags::Parameter) ? data.ReadUint8() : 0;

    if (note == XMNotes::KeyOff)
        cell.note = Notes::KeyOff;
    else if (note >= XMNotes::First && note <= XMNotes::Last)
        cell.note = static_cast<uint8_t>(note + 12);
    else
        cell.note = Notes::None;
    cell.instr = instrument == 0xFF ? 0 : instrument;
    ConvertVolumeByte(cell, volume);
    cell.command = EffectCommand::None;
    cell.param = param;
    if (command != 0 || param != 0)
    {
        cell.command = static_cast<EffectCommand>(command);
        cell.ImportMODEffect();
    }
}

void UnpackPattern(zik::FileCursor &data, Pattern &pattern, CHANNELINDEX channels)
{
    // Past the end of the data every cell reads as empty, which the new pattern's cells already are.
    for (uint32_t row = 0; row < pattern.GetNumRows() && data.HasBytes(1); row++)
    {
        PatternCell *cells = pattern.GetRow(row);
        for (CHANNELINDEX channel = 0; channel < channels; channel++)
            ReadCell(data, cells[channel]);
    }
}

} // namespace

namespace XMReader
{

void ReadPatterns(CSoundFile &song, XMReaderState &state)
{
    zik::FileCursor &file = state.file;
    const bool oneByteRows = state.header.version == XMFileHeader::kOneByteRowsVersion;
    // The song holds no more patterns than this; a hostile count must not make us allocate for more.
    const PATTERNINDEX count = std::min<PATTERNINDEX>(state.header.patterns, kMaxPatterns);
    song.m_Patterns.SetSize(count);
    for (PATTERNINDEX pat = 0; pat < count; pat++)
    {
        const std::size_t start = file.Tell();
        const uint32_t headerLength = file.ReadUint32LE();
        file.Advance(1); // packing type, always 0
        uint32_t rows = oneByteRows ? file.ReadUint8() + 1u : file.ReadUint16LE();
        const uint16_t packedSize = file.ReadUint16LE();
        if (rows == 0)
            rows = 64;
        rows = std::min(rows, XMFileHeader::kMaxRows);
        file.Seek(start + headerLength);
        zik::FileCursor data = file.ReadChunk(packedSize);
        if (!song.m_Patterns.CreateAt(pat, rows) || packedSize == 0)
            continue;
        UnpackPattern(data, song.m_Patterns[pat], song.GetNumChannels());
    }
    // FastTracker 2 plays an order entry that names a pattern beyond the stored ones as an empty pattern of 64
    // rows, and so do the other players: songs count on it for their length. Only what the order list plays is
    // made, and order entries are bytes, so this stays within the format's 256 patterns.
    for (const PATTERNINDEX pat : song.m_Sequences())
    {
        if (pat >= count && !song.m_Patterns.IsValidPat(pat))
            song.m_Patterns.CreateAt(pat, 64);
    }
}

} // namespace XMReader
