// DSIK modules: a RIFF file of form "DSMF" (or the bare form without the RIFF wrapper) holding a song header,
// one "INST" chunk per sample and one "PATT" chunk per 64-row pattern, in any order after the song.

#include "common/FileCursorText.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{

#pragma pack(push, 1)
// Recognises the module, checks its song header and fills the song from the chunks that follow.
// ReadDSM first accepts either form of file start and rejects impossible counts before it changes
// the song; it then sets channels, orders and volumes, and walks the remaining chunks. Pattern
// chunks go through ReadPattern, which needs the channel count set earlier, and sample chunks
// through ConvertToSample before their data is decoded. Patterns and samples are numbered in the
// order in which their chunks come.
struct DSMChunkHeader
{
    char id[4];
    uint32_t length;
};
static_assert(sizeof(DSMChunkHeader) == 8);

// Read as raw bytes, so the order and sizes of the fields are the file's layout. The panning and
// order arrays set the limits of 16 channels and 128 orders that ReadDSM checks.
struct DSMSongHeader
{
    char songName[28];
    char reserved[6];
    uint16_t restartPos;
    uint16_t numOrders;
    uint16_t numSamples;
    uint16_t numPatterns;
    uint16_t numChannels;
    uint8_t globalVolume;
    uint8_t masterVolume;
    uint8_t speed;
    uint8_t bpm;
    uint8_t panPos[16];
    uint8_t orders[128];
};
static_assert(sizeof(DSMSongHeader) == 192);

// The packing matters here: the 13-byte file name puts flags at an odd offset, where normal
// alignment would insert a byte and shift all that follows.
struct DSMSampleHeader
{
    enum Flags : uint16_t
    {
        Loop = 0x01,
        Signed = 0x02,
        SixteenBit = 0x04,
        Delta = 0x40,
    };
    char fileName[13];
    uint16_t flags;
    uint8_t volume;
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopEnd;
    uint32_t dataPtr;
    uint32_t sampleRate;
    char sampleName[28];

    void ConvertToSample(Sample &sample) const
    {
        // The reset comes first, because it would wipe out the values set below.
        sample.ResetToDefaults(MOD_TYPE_NONE);
        const std::string file = zik::DecodeFixedText(zik::FixedTextMode::Terminated, fileName, sizeof(fileName));
        std::memset(sample.m_FileName, 0, sizeof(sample.m_FileName));
        std::memcpy(sample.m_FileName, file.data(), std::min(file.size(), sizeof(sample.m_FileName)));
        sample.m_C5Rate = sampleRate;
        if (flags & Loop)
            sample.m_Flags |= SampleFlag::Loop;
        else
            sample.m_Flags &= ~SampleFlag::Loop;
        sample.m_Length = length;
        sample.m_LoopStart = loopStart;
        sample.m_LoopEnd = loopEnd;
        // Scales 0..64 to 0..256, so 32 becomes 128; larger values count as 64.
        sample.m_Volume = static_cast<uint16_t>(std::min<uint8_t>(volume, 64) * 4);
    }
};
static_assert(sizeof(DSMSampleHeader) == 64);
#pragma pack(pop)

void ReadPattern(zik::FileCursor &file, Pattern &pattern, CHANNELINDEX channels)
{
    file.Advance(2);
    uint32_t row = 0;
    // Data that ends early leaves the remaining rows empty, and data after row 64 is ignored.
    while (file.HasBytes(1) && row < 64)
    {
        const uint8_t flag = file.ReadUint8();
        if (flag == 0)
        {
            row++;
            continue;
        }
        // The low nibble is the channel and the high bits say which fields follow. An event for a
        // channel the song lacks goes to the scratch cell, so its bytes are still consumed and the
        // next event is read from the right place.
        const CHANNELINDEX channel = flag & 0x0F;
        PatternCell scratch;
        PatternCell &cell = channel < channels ? pattern.GetCell(row, channel) : scratch;
        if (flag & 0x80)
        {
            const uint8_t note = file.ReadUint8();
            // Notes move up an octave: 1 becomes 13 and 108 becomes 120. A 0 leaves the cell
            // without a note.
            if (note >= 1 && note <= 108)
                cell.note = static_cast<uint8_t>(note + 12);
            else if (note > 108)
                cell.note = note;
        }
        if (flag & 0x40)
            cell.instr = file.ReadUint8();
        if (flag & 0x20)
        {
            cell.volcmd = VolumeCommand::Volume;
            cell.vol = std::min<uint8_t>(file.ReadUint8(), 64);
        }
        if (flag & 0x10)
        {
            uint8_t command = 0, param = 0;
            // Takes the command and its parameter together or not at all, so half an effect at the
            // end of the data is dropped.
            if (file.HasBytes(2))
            {
                command = file.ReadUint8();
                param = file.ReadUint8();
            }
            else
                file.Advance(2);
            // Brings the command into MOD and XM numbering for ImportMODEffect: 0x11 and 0x12
            // become the portamentos 1 and 2, and 0x20 to 0x2F the sample offset 9. The rest is
            // marked 0xFF and ignored.
            if (command <= 0x10)
                ; // MOD effects, and 0x10 is XM's global volume
            else if (command == 0x11 || command == 0x12)
                command -= 0x10;
            else if (command == 0x13)
            {
                command = 0x21; // XM's extra fine portamento group, here always the same
                param = 0x91;
            }
            else if (command >= 0x20 && command <= 0x2F)
                command = 0x09;
            else
                command = 0xFF;
            if (command == 0xFF)
                cell.command = EffectCommand::None;
            else
            {
                // For a moment the field holds a MOD effect number and not a real EffectCommand.
                // ImportMODEffect translates it in place, so the parameter must be set before the
                // call.
                cell.command = static_cast<EffectCommand>(command);
                cell.param = param;
                cell.ImportMODEffect();
            }
        }
    }
}

} // namespace

bool CSoundFile::ReadDSM(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    char start[12];
    if (!file.ReadStruct(start))
        return false;
    // In the RIFF form the 12 bytes just read end where the first chunk begins, so nothing is left
    // to do. The bare form has 4 more bytes to skip.
    if (std::memcmp(start, "RIFF", 4) == 0 && std::memcmp(start + 8, "DSMF", 4) == 0)
        ;
    else if (std::memcmp(start, "DSMF", 4) == 0)
        file.Advance(4);
    else
        return false;
    DSMChunkHeader chunk;
    if (!file.ReadStruct(chunk) || std::memcmp(chunk.id, "SONG", 4) != 0)
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;

    // A short song header keeps the bytes that are there; the rest reads as zeros.
    DSMSongHeader h;
    std::memset(&h, 0, sizeof(h));
    zik::FileCursor songChunk = file.ReadChunk(chunk.length);
    songChunk.ReadBytes(&h, sizeof(h));
    // The counts are checked while the song is still untouched, so a refused file leaves it as it
    // was.
    if (h.numOrders > 128 || h.numChannels > 16 || h.numPatterns > 256 || h.restartPos > 128)
        return false;

    InitializeForType(MOD_TYPE_DSM);
    m_FormatDetails.formatName = u"DSIK Format";
    m_FormatDetails.type = u"dsm";
    m_FormatDetails.charset = zik::Charset::CP437;
    m_SongName = zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, h.songName, sizeof(h.songName));
    // At least one channel, which also keeps the division for the preamp below valid.
    m_NumChannels = std::max<CHANNELINDEX>(h.numChannels, 1);
    m_DefaultSpeed = h.speed;
    // The tempo is stored in ten-thousandths, so 125 becomes 1250000.
    m_DefaultTempo = uint32_t(h.bpm) * 10000;
    m_DefaultGlobalVolume = std::min<uint32_t>(h.globalVolume, 64) * 4;
    if (m_DefaultGlobalVolume == 0)
        m_DefaultGlobalVolume = 256;
    // The value 0x80 asks for a level based on the channel count: 4 channels give 256 / 4 = 64,
    // and a single one is held at 128. Otherwise the low seven bits are the level, so 0xB0 gives
    // 48.
    m_SamplePreAmp = h.masterVolume == 0x80 ? std::min<uint32_t>(256 / m_NumChannels, 128) : (h.masterVolume & 0x7Fu);
    for (CHANNELINDEX chn = 0; chn < 16; chn++)
    {
        m_ChannelSettings[chn].Reset();
        // Positions 0..128 are doubled to 0..256; a larger value leaves the panning that Reset
        // gave the channel.
        if (h.panPos[chn] <= 128)
            m_ChannelSettings[chn].panning = static_cast<uint16_t>(h.panPos[chn] * 2);
    }
    SetOrdersFromBytesMapped(m_Sequences(), h.orders, std::min<std::size_t>(h.numOrders, 128), 0xFF, 0xFE);
    if (h.restartPos < h.numOrders)
        m_Sequences().SetRestartPos(h.restartPos);

    PATTERNINDEX nextPattern = 0;
    m_NumSamples = 0;
    // The chunks that are present decide how many patterns and samples there are, not the counts
    // in the header. Each body is cut out by its length first, so a chunk of another kind is
    // passed over.
    while (file.ReadStruct(chunk))
    {
        zik::FileCursor body = file.ReadChunk(chunk.length);
        if (std::memcmp(chunk.id, "PATT", 4) == 0 && HasFlag(flags, LoadFlags::Patterns))
        {
            // After a failure the number is not used up, and the next pattern chunk tries it
            // again.
            if (!m_Patterns.CreateAt(nextPattern, 64))
                continue;
            ReadPattern(body, m_Patterns[nextPattern], m_NumChannels);
            nextPattern++;
        }
        else if (std::memcmp(chunk.id, "INST", 4) == 0 && m_NumSamples < kMaxSamples - 1)
        {
            // Samples are numbered from 1. The header and name are kept even when the flags leave
            // out the sample data.
            const SAMPLEINDEX smp = ++m_NumSamples;
            DSMSampleHeader sh;
            if (!body.ReadStructOrZero(sh))
                body.Advance(sizeof(sh));
            Sample &sample = m_Samples[smp];
            sh.ConvertToSample(sample);
            SetSampleName(smp, zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, sh.sampleName,
                                                    sizeof(sh.sampleName)));
            if (!HasFlag(flags, LoadFlags::Samples))
                continue;
            // Delta is tested first and wins over Signed when both bits are set; with neither, the
            // data is unsigned. Flags 0x44 mean 16-bit delta data.
            const uint8_t encoding = (sh.flags & DSMSampleHeader::Delta)    ? SampleCodec::DeltaPCM
                                     : (sh.flags & DSMSampleHeader::Signed) ? SampleCodec::SignedPCM
                                                                            : SampleCodec::UnsignedPCM;
            SampleCodec((sh.flags & DSMSampleHeader::SixteenBit) ? 16 : 8, SampleCodec::Mono,
                        SampleCodec::LittleEndian, encoding)
                .ReadSample(sample, body);
        }
    }
    return true;
}
