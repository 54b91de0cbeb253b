// Farandole Composer modules: sixteen channels, up to 256 patterns of any length up to 1024 rows, and up to 64
// samples announced by a bit map at the end of the patterns.

#include "common/FileCursorText.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cstring>

namespace
{

#pragma pack(push, 1)
// Loads a module made of packed little-endian records, from the file header through message, order
// table and patterns to the samples. ReadFAR walks the file mostly in sequence, so even data that
// the flags exclude must be stepped over to reach what follows. ReadPattern fills the cells of one
// pattern and leaves each effect byte to ConvertFAREffect. The packed structs are read directly
// from the file, which is why their sizes are asserted.
struct FARFileHeader
{
    uint8_t magic[4]; // "FAR" 0xFE
    char songName[40];
    uint8_t eof[3]; // 0x0D 0x0A 0x1A
    uint16_t headerLength;
    uint8_t version;
    uint8_t onOff[16];
    uint8_t editingState[9];
    uint8_t defaultSpeed;
    uint8_t chnPanning[16];
    uint8_t patternState[4];
    uint16_t messageLength;
};
static_assert(sizeof(FARFileHeader) == 98);

// Follows the optional message. A pattern size of zero means that the pattern is not stored at
// all.
struct FAROrderHeader
{
    uint8_t orders[256];
    uint8_t numPatterns;
    uint8_t ordersLength;
    uint8_t restartPos;
    uint16_t patternSize[256];
};
static_assert(sizeof(FAROrderHeader) == 771);

// Length and loop points are in bytes even for 16-bit data. The sample data follows directly after
// each header.
struct FARSampleHeader
{
    char name[32];
    uint32_t length;
    uint8_t finetune;
    uint8_t volume;
    uint32_t loopStart;
    uint32_t loopEnd;
    uint8_t type;
    uint8_t loop;
};
static_assert(sizeof(FARSampleHeader) == 48);
#pragma pack(pop)

// The high nibble selects the effect and the low nibble is its value. Nibbles without a case leave
// the cell's command as it is.
void ConvertFAREffect(PatternCell &cell, uint8_t effect)
{
    const uint8_t x = effect & 0x0F;
    const auto set = [&](EffectCommand command, uint8_t param)
    {
        cell.command = command;
        cell.param = param;
    };
    switch (effect >> 4)
    {
    case 1: set(EffectCommand::PortamentoUp, x); break;
    case 2: set(EffectCommand::PortamentoDown, x); break;
    case 3: set(EffectCommand::TonePortamento, static_cast<uint8_t>(x * 4)); break;
    // The value is turned into a tick interval: 2 gives 6 / 3 + 1 = 3. Adding one to the divisor
    // keeps it from being zero.
    case 4: set(EffectCommand::Retrigger, static_cast<uint8_t>(6 / (x + 1) + 1)); break;
    case 5: set(EffectCommand::Vibrato, x); break;
    case 6: set(EffectCommand::Vibrato, static_cast<uint8_t>(x * 8)); break;
    // Multiplying by 8 moves the value, halved, into the upward nibble: 4 gives 0x20. The downward
    // slide below keeps its value in the low nibble.
    case 7: set(EffectCommand::VolumeSlide, static_cast<uint8_t>(x * 8)); break;
    case 8: set(EffectCommand::VolumeSlide, x); break;
    case 9: set(EffectCommand::Vibrato, x); break;
    case 10:
        cell.volcmd = VolumeCommand::Volume;
        // Replaces the volume that ReadPattern has just stored: 0 gives 4 and 15 gives 64.
        cell.vol = static_cast<uint8_t>((x + 1) * 4);
        break;
    case 11: set(EffectCommand::S3MExtended, static_cast<uint8_t>(x | 0x80)); break;
    case 12: set(EffectCommand::S3MExtended, static_cast<uint8_t>((6 / (x + 1) + 1) | 0x0D)); break;
    case 15: set(EffectCommand::SetSpeed, x); break;
    default: break;
    }
}

void ReadPattern(zik::FileCursor &file, Pattern &pattern)
{
    const uint32_t rows = pattern.GetNumRows();
    const uint8_t breakByte = file.ReadUint8();
    file.Advance(1);
    // A break on the last row would change nothing, so it is left out: in 64 rows, byte 30 means
    // row 31, but byte 62 would mean row 63 and gives none. Zero means no break.
    const uint32_t breakRow = breakByte != 0 && breakByte + 2u < rows ? breakByte + 1u : 0;
    for (uint32_t row = 0; row < rows; row++)
    {
        for (CHANNELINDEX chn = 0; chn < 16; chn++)
        {
            uint8_t b[4];
            if (!file.ReadStructOrZero(b))
                file.Advance(sizeof(b));
            PatternCell &cell = pattern.GetCell(row, chn);
            // Notes 1 to 72 become 37 to 108. The instrument is stored zero-based and counts only
            // together with a note.
            if (b[0] >= 1 && b[0] <= 72)
            {
                cell.note = static_cast<uint8_t>(b[0] + 36);
                cell.instr = static_cast<uint8_t>(b[1] + 1);
            }
            if (cell.note != 0 || b[2] != 0)
            {
                cell.volcmd = VolumeCommand::Volume;
                // Volumes 1 to 16 become 0 to 60. A note always gets a volume, and a zero byte
                // beside it is treated as 1.
                cell.vol = static_cast<uint8_t>((std::clamp<uint8_t>(b[2], 1, 16) - 1) * 4);
            }
            // Has to run after the volume column is set, since one of the effects overrides it.
            ConvertFAREffect(cell, b[3]);
        }
    }
    if (breakRow != 0)
    {
        LoaderEffectPlacer brk(EffectCommand::PatternBreak, 0);
        // Placed last, because the cell loop would otherwise write its own effects over the break.
        pattern.PlaceEffect(brk.AtRow(breakRow).RetryNext());
    }
}

} // namespace

bool CSoundFile::ReadFAR(zik::FileCursor &file, LoadFlags flags)
{
    FARFileHeader h;
    file.SeekToStart();
    // The header length covers everything before the patterns, so it cannot be smaller than the
    // fixed part and must lie within the file.
    if (!file.ReadStruct(h) || std::memcmp(h.magic, "FAR\xFE", 4) != 0 || std::memcmp(h.eof, "\x0D\x0A\x1A", 3) != 0 ||
        h.headerLength < sizeof(FARFileHeader) || !file.HasBytes(h.headerLength - sizeof(FARFileHeader)))
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;

    InitializeForType(MOD_TYPE_FAR);
    m_SamplePreAmp = 32;
    m_NumChannels = 16;
    m_DefaultSpeed = h.defaultSpeed;
    m_DefaultTempo = 800000;
    m_DefaultGlobalVolume = 256;
    m_FormatDetails.formatName = u"Farandole Composer";
    m_FormatDetails.type = u"far";
    m_FormatDetails.charset = zik::Charset::CP437;
    m_SongName = zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, h.songName, sizeof(h.songName));
    for (CHANNELINDEX chn = 0; chn < 16; chn++)
    {
        ChannelSettings &settings = m_ChannelSettings[chn];
        settings.Reset();
        settings.flags = h.onOff[chn] == 0 ? ChannelSettings::FlagMute : 0;
        // The centre of one of sixteen steps: 0 gives 8, 7 gives 120 and 15 gives 248.
        settings.panning = static_cast<uint16_t>((h.chnPanning[chn] & 0x0F) * 16 + 8);
    }
    if (h.messageLength != 0)
        m_SongMessage.SetFromFixedWidthLinesInFile(file, h.messageLength, 132, 0);

    FAROrderHeader orderHeader;
    if (!file.ReadStruct(orderHeader))
        return false;
    SetOrdersFromBytesMapped(m_Sequences(), orderHeader.orders, orderHeader.ordersLength, 0xFF, 0xFE);
    m_Sequences().SetRestartPos(orderHeader.restartPos);

    // Patterns start where the header length says, wherever the message and order table ended.
    file.Seek(h.headerLength);
    for (PATTERNINDEX pat = 0; pat < 256; pat++)
    {
        const uint16_t size = orderHeader.patternSize[pat];
        if (size == 0)
            continue;
        // Taken out of the file before the flags are tested, so that skipped patterns still move
        // the cursor on towards the sample map.
        zik::FileCursor data = file.ReadChunk(size);
        // Rows from the bytes the file really holds: a cut file that still lists 256 patterns of 1023 rows would
        // otherwise cost 25 MB of empty cells.
        const auto available = static_cast<uint32_t>(data.GetLength());
        // Two leading bytes, then 16 channels of 4 bytes per row: 4098 bytes make 64 rows. Fewer
        // than two bytes give no rows, which avoids an unsigned wrap.
        const uint32_t rows = available >= 2 ? (available - 2u) / 64u : 0;
        if (!HasFlag(flags, LoadFlags::Patterns) || !m_Patterns.CreateAt(pat, rows))
            continue;
        ReadPattern(data, m_Patterns[pat]);
    }

    if (!HasFlag(flags, LoadFlags::Samples))
        return true;
    uint8_t sampleMap[8];
    if (!file.ReadStructOrZero(sampleMap))
        file.Advance(sizeof(sampleMap));
    for (SAMPLEINDEX b = 0; b < 64; b++)
    {
        // Bit b % 8 of byte b / 8 stands for sample b + 1, so bit 2 of byte 1 is sample 11. Absent
        // samples have no header in the file and their slots are passed over.
        if (!(sampleMap[b / 8] & (1 << (b % 8))))
            continue;
        FARSampleHeader sh;
        // A cut header ends the list, and the samples read so far are kept.
        if (!file.ReadStruct(sh))
            break;
        const SAMPLEINDEX smp = b + 1;
        m_NumSamples = smp;
        SetSampleName(smp, zik::DecodeFixedText(zik::FixedTextMode::Terminated, sh.name, sizeof(sh.name)));
        Sample &sample = m_Samples[smp];
        sample.ResetToDefaults(MOD_TYPE_FAR);
        sample.m_Length = sh.length;
        sample.m_LoopStart = sh.loopStart;
        sample.m_LoopEnd = sh.loopEnd;
        sample.m_C5Rate = 16726;
        sample.m_Volume = static_cast<uint16_t>(sh.volume * 16);
        // Bytes become frames for 16-bit data, before the loop is checked and the data decoded.
        if (sh.type & 1)
        {
            sample.m_Length /= 2;
            sample.m_LoopStart /= 2;
            sample.m_LoopEnd /= 2;
        }
        if ((sh.loop & 8) && sample.m_LoopEnd > sample.m_LoopStart)
            sample.m_Flags |= SampleFlag::Loop;
        // Reads from the file cursor itself, because the next sample's header comes right after
        // this data.
        SampleCodec((sh.type & 1) ? 16 : 8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::SignedPCM)
            .ReadSample(sample, file);
    }
    return true;
}
