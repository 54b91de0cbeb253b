// MultiTracker modules ("MTM"): up to 32 channels whose patterns are lists of shared one-channel tracks of 64
// rows, MOD effects, and unsigned sample data after a comment of 40-character lines.

#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "common/Format.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace
{

#pragma pack(push, 1)
// The header is read in one piece and fixes the size of the tables behind it. Its limits in
// IsValid protect later array accesses: the order list has 128 entries, a track 64 rows, and the
// panning table 32 channels.
struct MTMFileHeader
{
    char signature[3]; // "MTM"
    uint8_t version;
    char songName[20];
    uint16_t numTracks;
    uint8_t lastPattern;
    uint8_t lastOrder;
    uint16_t commentSize;
    uint8_t numSamples;
    uint8_t attributes;
    uint8_t beatsPerTrack; // rows per track, 0 = 64
    uint8_t numChannels;
    uint8_t panning[32];

    bool IsValid() const
    {
        return std::memcmp(signature, "MTM", 3) == 0 && version < 0x20 && lastOrder <= 127 && beatsPerTrack <= 64 &&
               numChannels >= 1 && numChannels <= 32;
    }
    // Bytes the tables after the header take, saturated to 32 bits as the format's own tools counted them.
    std::size_t TablesSize() const
    {
        // In order these are the sample headers, the order list, the tracks of 64 three-byte
        // cells, the track lists of 32 two-byte numbers per pattern, and the comment. With 2
        // samples, 10 tracks, lastPattern 3 and no comment that is 74 + 128 + 1920 + 256 = 2378
        // bytes.
        const uint64_t size = 37 * uint64_t(numSamples) + 128 + 192 * uint64_t(numTracks) +
                              64 * (uint64_t(lastPattern) + 1) + commentSize;
        return static_cast<std::size_t>(std::min<uint64_t>(size, 0xFFFFFFFF));
    }
};
static_assert(sizeof(MTMFileHeader) == 66);

struct MTMSampleHeader
{
    char name[22];
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopEnd;
    int8_t finetune;
    uint8_t volume;
    uint8_t attributes; // bit 0: 16-bit

    // Works in bytes until the end and halves length and loop together for 16-bit data. A sample
    // of two bytes or less keeps its volume but gets no length, which ReadMTM takes as the sign to
    // skip its data.
    void ConvertToSample(Sample &sample) const
    {
        sample.ResetToDefaults(MOD_TYPE_MTM);
        sample.m_Volume = static_cast<uint16_t>(std::min(4 * volume, 256));
        if (length <= 2)
            return;
        sample.m_Length = length;
        sample.m_LoopStart = loopStart;
        const uint32_t end = loopEnd; // a copy: the packed field may be misaligned
        // The stored end is lowered by one and held to the sample's length; raising it to 1 first
        // keeps an end of 0 from wrapping. A stored end of 501 in a sample of 1000 bytes gives
        // 500.
        sample.m_LoopEnd = std::min(std::max<uint32_t>(end, 1) - 1, sample.m_Length);
        // A loop of four bytes or less, or one that ends before it starts, is dropped. The test
        // comes before the halving, so the limit is in bytes for 16-bit samples too.
        if (sample.m_LoopStart + 4 >= sample.m_LoopEnd)
            sample.m_LoopStart = sample.m_LoopEnd = 0;
        else if (sample.m_LoopEnd != 0)
            sample.m_Flags |= SampleFlag::Loop;
        sample.m_Finetune = finetune;
        sample.m_C5Rate = Sample::PitchOffsetToRate(0, finetune * 16);
        if (attributes & 1)
        {
            sample.m_Flags |= SampleFlag::SixteenBit;
            sample.m_Length /= 2;
            sample.m_LoopStart /= 2;
            sample.m_LoopEnd /= 2;
        }
    }
};
static_assert(sizeof(MTMSampleHeader) == 37);
#pragma pack(pop)

// Unpacks six bits of note, six of instrument, four of command and eight of parameter. The bytes
// 0x61 0x2A 0x35 give note 24 + 37 = 61, instrument 18 and command 0x0A, whose parameter is then
// cut to 0x30.
void ConvertCell(PatternCell &cell, const uint8_t (&b)[3], const CSoundFile &song)
{
    // A note field of 0 means no note, so the cell's note is left as it was.
    if (b[0] & 0xFC)
        cell.note = static_cast<uint8_t>((b[0] >> 2) + 37);
    cell.instr = static_cast<uint8_t>(((b[0] & 3) << 4) | (b[1] >> 4));
    const uint8_t command = b[1] & 0x0F;
    uint8_t param = b[2];
    // MultiTracker ignores panning, the filter, glissando, waveform and fine-tune commands and arpeggio without
    // notes; dropping them keeps them from acting in a player that knows them.
    const uint8_t sub = param & 0xF0;
    // Returning here drops just the effect; the note and instrument are already in the cell.
    if (command == 0x08 || (command == 0x0E && (sub == 0x00 || sub == 0x30 || sub == 0x40 || sub == 0x60 ||
                                                sub == 0x70 || sub == 0xF0)) ||
        (command == 0 && param == 0))
        return;
    // A volume slide goes one way at a time: when both halves are set, the upper one wins and the
    // lower is cleared.
    if (command == 0x0A)
        param = (param & 0xF0) ? (param & 0xF0) : (param & 0x0F);
    // This is still the raw MOD number. ImportMODEffect works on the cell itself, so number and
    // parameter must be stored before it runs, and ConvertEffect needs its result.
    cell.command = static_cast<EffectCommand>(command);
    cell.param = param;
    cell.ImportMODEffect();
    cell.ConvertEffect(MOD_TYPE_MTM, MOD_TYPE_S3M, song);
}

} // namespace

bool CSoundFile::ReadMTM(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    MTMFileHeader h;
    // Everything that can reject the file is tested before the song is touched, so a refusal
    // leaves it as it was. The size test also covers the tables as a whole, ahead of their being
    // read.
    if (!file.ReadStruct(h) || !h.IsValid() || !file.HasBytes(h.TablesSize()))
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;

    InitializeForType(MOD_TYPE_MTM);
    m_SongName = zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, h.songName, sizeof(h.songName));
    m_NumSamples = h.numSamples;
    m_NumChannels = h.numChannels;
    m_FormatDetails.formatName = u"MultiTracker";
    m_FormatDetails.type = u"mtm";
    m_FormatDetails.madeWithTracker = zik::FormatPlaceholders(
        u"MultiTracker %1.%2", {zik::ToWide(zik::Charset::ASCII, std::to_string(h.version >> 4)),
                                zik::ToWide(zik::Charset::ASCII, std::to_string(h.version & 0x0F))});
    m_FormatDetails.charset = zik::Charset::CP437;

    // Keeps the byte counts of samples too short to play, whose m_Length stays 0. The sample count
    // is a single byte, so slots 1 to 255 fit.
    std::array<uint32_t, 256> storedLengths{};
    for (SAMPLEINDEX smp = 1; smp <= m_NumSamples; smp++)
    {
        MTMSampleHeader sh;
        file.ReadStructOrZero(sh);
        storedLengths[smp] = sh.length <= 2 ? sh.length : 0;
        sh.ConvertToSample(m_Samples[smp]);
        SetSampleName(smp, zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, sh.name, sizeof(sh.name)));
    }
    for (CHANNELINDEX chn = 0; chn < m_NumChannels; chn++)
    {
        m_ChannelSettings[chn].Reset();
        // The low four bits give 16 positions, each placed in the middle of its step: 0 becomes 8,
        // 8 becomes 136 and 15 becomes 248.
        m_ChannelSettings[chn].panning = static_cast<uint16_t>((h.panning[chn] & 0x0F) * 16 + 8);
    }

    uint8_t orders[128];
    // The list takes 128 bytes in the file however many orders are used; just the first lastOrder
    // + 1 of them go into the sequence.
    file.ReadStructOrZero(orders);
    SetOrdersFromBytesMapped(m_Sequences(), orders, h.lastOrder + 1u, 0xFF, 0xFE);

    const uint32_t rows = h.beatsPerTrack ? h.beatsPerTrack : 64;
    // Tracks and track lists are taken off the file even when patterns are not wanted, because the
    // comment and sample data come after them. A track fills 192 bytes even if fewer rows are
    // played.
    const zik::FileCursor tracks = file.ReadChunk(192 * std::size_t(h.numTracks));
    const std::size_t patterns = h.lastPattern + 1u;
    zik::FileCursor table = file.ReadChunk(64 * patterns);
    if (HasFlag(flags, LoadFlags::Patterns))
    {
        m_Patterns.SetSize(static_cast<PATTERNINDEX>(patterns));
        for (PATTERNINDEX pat = 0; pat < patterns; pat++)
        {
            if (!m_Patterns.CreateAt(pat, rows))
                break;
            // A pattern lists 32 tracks whatever the channel count, so the surplus numbers are
            // read and ignored; stopping at m_NumChannels would misplace the next pattern's list.
            for (CHANNELINDEX chn = 0; chn < 32; chn++)
            {
                if (!table.HasBytes(2))
                    break;
                const uint16_t track = table.ReadUint16LE();
                // Track numbers start at 1, and 0 leaves the channel empty.
                if (track == 0 || track > h.numTracks || chn >= m_NumChannels)
                    continue;
                // A copy of the cursor is moved, so patterns can share a track in any order. Track
                // 3 starts at byte 384.
                zik::FileCursor cells = tracks;
                cells.Seek((track - 1u) * std::size_t(192));
                for (uint32_t row = 0; row < rows; row++)
                {
                    uint8_t b[3];
                    cells.ReadStructOrZero(b);
                    ConvertCell(m_Patterns[pat].GetCell(row, chn), b, *this);
                }
            }
        }
    }

    // The comment is read before the samples since it lies in front of them. A line is 39
    // characters plus 1, which makes the 40 bytes stored.
    if (h.commentSize != 0)
        m_SongMessage.SetFromFixedWidthLinesInFile(file, h.commentSize, 39, 1);

    if (HasFlag(flags, LoadFlags::Samples))
    {
        for (SAMPLEINDEX smp = 1; smp <= m_NumSamples; smp++)
        {
            Sample &sample = m_Samples[smp];
            // A sample of one or two bytes is too short to play, but its bytes are there and the next sample's
            // data starts after them.
            if (sample.m_Length == 0)
            {
                file.Advance(storedLengths[smp]);
                continue;
            }
            SampleCodec((sample.m_Flags & SampleFlag::SixteenBit) ? 16 : 8, SampleCodec::Mono,
                        SampleCodec::LittleEndian, SampleCodec::UnsignedPCM)
                .ReadSample(sample, file);
        }
    }
    m_MinPeriod = 64;
    m_MaxPeriod = 32767;
    return true;
}
