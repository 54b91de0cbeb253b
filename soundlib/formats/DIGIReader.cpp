// DIGI Booster modules: a MOD relative for one to eight channels, with big-endian sample tables and patterns that
// may leave out empty cells behind a row mask.

#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

#pragma pack(push, 1)
// Fixed header, read in one piece. Sample values are kept as separate tables of 31 entries, one
// per property, and not as one record per sample.
struct DIGIFileHeader
{
    char signature[20];
    char versionText[4];
    uint8_t version;
    uint8_t numChannels;
    uint8_t packEnable;
    char unknown[19];
    uint8_t lastPatIndex;
    uint8_t lastOrdIndex;
    uint8_t orders[128];
    uint8_t smpLength[31][4];
    uint8_t smpLoopStart[31][4];
    uint8_t smpLoopLength[31][4];
    uint8_t smpVolume[31];
    uint8_t smpFinetune[31];
};
static_assert(sizeof(DIGIFileHeader) == 610);
#pragma pack(pop)

uint32_t BE32(const uint8_t (&p)[4])
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Reads one four-byte cell, lets the common MOD import translate it, then corrects the effects
// that mean something else here. It serves packed and plain patterns alike, and the caller chooses
// the cell order.
void DIGICellReader(zik::FileCursor &file, PatternCell &cell)
{
    uint8_t b[4];
    if (!file.ReadStructOrZero(b))
        file.Advance(sizeof(b));
    // The bytes are joined with the first one in the low eight bits, whatever the byte order of
    // the machine.
    cell.ReadMODCell(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
    cell.ImportMODEffect();
    if (cell.command == EffectCommand::ModExtended)
    {
        if (cell.param == 0x30 || cell.param == 0x31)
        {
            // Play backwards.
            cell.command = EffectCommand::S3MExtended;
            cell.param = 0x9F;
        }
        else if (cell.param == 0x40)
        {
            // This one becomes a note-cut in the note column, replacing any note in the cell and
            // freeing the effect column.
            cell.note = Notes::NoteCut;
            cell.command = EffectCommand::None;
            cell.param = 0;
        }
        else if ((cell.param & 0xF0) == 0x80)
        {
            cell.command = EffectCommand::S3MExtended;
            // The lower nibble carries over: 0x83 becomes 0xA3, which sets the high part of the
            // sample offset.
            cell.param = static_cast<uint8_t>(0xA0 | (cell.param & 0x0F));
        }
    }
    else if (cell.command == EffectCommand::SetPanning)
    {
        cell.command = EffectCommand::None;
        cell.param = 0;
    }
}

} // namespace

bool CSoundFile::ReadDIGI(zik::FileCursor &file, LoadFlags flags)
{
    DIGIFileHeader h;
    file.SeekToStart();
    // The limits are needed further down: the channel count divides the pre-amp and has to fit the
    // eight bits of a row mask, and the last order index has to stay within the 128 stored orders.
    if (!file.ReadStruct(h) || std::memcmp(h.signature, "DIGI Booster module", 20) != 0 || h.numChannels < 1 ||
        h.numChannels > 8 || h.lastOrdIndex > 127)
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;

    InitializeForType(MOD_TYPE_DIGI);
    for (CHANNELINDEX chn = 0; chn < kMaxPatternChannels; chn++)
        ResetChannel(chn);
    m_NumChannels = h.numChannels;
    m_NumSamples = 31;
    // More channels get less gain each: 256 for one channel, 64 for four, 32 for eight.
    m_SamplePreAmp = 256 / m_NumChannels;
    m_FormatDetails.formatName = u"DigiBooster";
    m_FormatDetails.type = u"digi";
    char tracker[32];
    // The version byte holds one digit per nibble, so 0x17 reads as 1.7.
    std::snprintf(tracker, sizeof(tracker), "Digi Booster %u.%u", h.version >> 4u, h.version & 0x0Fu);
    m_FormatDetails.madeWithTracker = zik::ToWide(zik::Charset::ASCII, tracker);
    m_FormatDetails.charset = zik::Charset::ISO8859_1;

    m_Sequences().assign(h.orders, h.orders + h.lastOrdIndex + 1);

    for (SAMPLEINDEX smp = 1; smp <= 31; smp++)
    {
        Sample &sample = m_Samples[smp];
        sample.ResetToDefaults(MOD_TYPE_DIGI);
        const std::size_t i = smp - 1;
        sample.m_Length = BE32(h.smpLength[i]);
        sample.m_LoopStart = BE32(h.smpLoopStart[i]);
        const uint32_t loopLength = BE32(h.smpLoopLength[i]);
        sample.m_LoopEnd = sample.m_LoopStart + loopLength;
        if (loopLength != 0)
            sample.m_Flags |= SampleFlag::Loop;
        // Has to come after length, loop start and loop end are set, because it fits the loop to
        // the sample.
        sample.ClampLoops();
        sample.m_Volume = static_cast<uint16_t>(std::min<uint8_t>(h.smpVolume[i], 64) * 4);
        // The low nibble is a signed value, moved to the top of the byte: 7 gives 112, 8 gives
        // -128 and 15 gives -16.
        sample.m_Finetune = static_cast<int8_t>(h.smpFinetune[i] << 4);
    }

    file.ReadFixedString(m_SongName, 32);
    for (SAMPLEINDEX smp = 1; smp <= 31; smp++)
    {
        char name[30];
        if (!file.ReadStructOrZero(name))
            file.Advance(sizeof(name));
        SetSampleName(smp, zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, name, sizeof(name)));
    }

    const std::size_t numPatterns = std::size_t(h.lastPatIndex) + 1;
    if (HasFlag(flags, LoadFlags::Patterns))
        m_Patterns.SetSize(static_cast<PATTERNINDEX>(numPatterns));
    // Patterns are walked even when they are not wanted, because the sample data follows the last
    // one and its position is known only by passing them all.
    for (PATTERNINDEX pat = 0; pat < numPatterns; pat++)
    {
        zik::FileCursor data;
        if (h.packEnable)
        {
            uint8_t size[2];
            if (!file.ReadStructOrZero(size))
                file.Advance(sizeof(size));
            // The stored size covers the 64 mask bytes and the cells. Taking it as a chunk keeps
            // the file position right however many cells are read from it.
            data = file.ReadChunk((size[0] << 8) | size[1]);
        }
        else
            data = file.ReadChunk(std::size_t(m_NumChannels) * 64 * 4);
        if (!HasFlag(flags, LoadFlags::Patterns) || !m_Patterns.CreateAt(pat, 64))
            continue;
        Pattern &pattern = m_Patterns[pat];
        if (h.packEnable)
        {
            uint8_t masks[64];
            if (!data.ReadStructOrZero(masks))
                data.Advance(sizeof(masks));
            // Packed cells run row by row. The top bit of the mask stands for channel 0, so a mask
            // of 0xA0 means that cells for channels 0 and 2 follow; channels with a clear bit keep
            // their empty cell.
            for (uint32_t row = 0; row < 64; row++)
                for (CHANNELINDEX chn = 0; chn < m_NumChannels; chn++)
                    if (masks[row] & (0x80 >> chn))
                        DIGICellReader(data, pattern.GetCell(row, chn));
        }
        else
        {
            // Plain patterns run the other way: all 64 rows of one channel, then the next channel.
            for (CHANNELINDEX chn = 0; chn < m_NumChannels; chn++)
                for (uint32_t row = 0; row < 64; row++)
                    DIGICellReader(data, pattern.GetCell(row, chn));
        }
    }

    if (HasFlag(flags, LoadFlags::Samples))
    {
        // Sample data lies back to back in slot order right after the patterns, each sample taking
        // the length from the header.
        const SampleCodec codec(8, SampleCodec::Mono, SampleCodec::BigEndian, SampleCodec::SignedPCM);
        for (SAMPLEINDEX smp = 1; smp <= 31; smp++)
            codec.ReadSample(m_Samples[smp], file);
    }
    return true;
}
