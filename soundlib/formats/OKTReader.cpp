// Oktalyzer modules ("OKTASONG"): an Amiga tracker of four voices, each of which may be split into two channels,
// stored as big-endian chunks; one chunk per pattern ("PBOD") and one per non-empty sample ("SBOD").

#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ChunkList.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

// Bodies beyond these limits are passed over while the walk goes on. An order is a single byte, so
// it could not name a pattern past the 256th.
constexpr std::size_t kMaxBodies = 256, kMaxSampleBodies = 3999;

uint16_t BE16(const uint8_t *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint32_t BE32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Reads the "SAMP" chunk; the samples stored in 7 bits are marked in sevenBit.
void ReadSampleHeaders(zik::FileCursor chunk, CSoundFile &song, std::vector<bool> &sevenBit)
{
    // A header takes 32 bytes and an incomplete one at the end is not counted. Samples are
    // numbered from 1, hence the limit of one less than kMaxSamples.
    song.m_NumSamples = static_cast<SAMPLEINDEX>(std::min<std::size_t>(chunk.GetLength() / 32, kMaxSamples - 1));
    sevenBit.assign(kMaxSamples, false);
    for (SAMPLEINDEX smp = 1; smp <= song.m_NumSamples; smp++)
    {
        uint8_t h[32];
        chunk.ReadStructOrZero(h);
        Sample &sample = song.m_Samples[smp];
        sample.ResetToDefaults(MOD_TYPE_OKT);
        song.SetSampleName(smp, zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull,
                                                     reinterpret_cast<const char *>(h), 20));
        sample.m_C5Rate = 8287;
        sample.m_GlobalVolume = 64;
        // Scales 0 to 64 up to 0 to 256: 32 becomes 128, and anything above 64 counts as 64.
        sample.m_Volume = static_cast<uint16_t>(4 * std::min<uint16_t>(BE16(h + 28), 64));
        sample.m_Length = BE32(h + 20) & ~1u;
        // Both loop fields count in units of two bytes: a start of 100 and a length of 50 give a
        // loop from 200 to 300. A length of one unit or none means no loop, and a loop that runs
        // past the sample is dropped whole.
        const uint32_t loopStart = 2 * uint32_t(BE16(h + 24)), loopLength = 2 * uint32_t(BE16(h + 26));
        // Oktalyzer's loops play while the key is held: a sustain loop.
        if (loopLength > 2 && loopStart + loopLength <= sample.m_Length)
        {
            sample.m_SustainStart = loopStart;
            sample.m_SustainEnd = loopStart + loopLength;
            sample.m_Flags |= SampleFlag::SustainLoop;
        }
        const uint16_t mode = BE16(h + 30);
        sevenBit[smp] = mode == 0 || mode == 2;
    }
}

// Must run after the note was filled in, because effect 27 wipes the whole cell to leave just the
// note-off. Unknown effect numbers clear the command.
void ConvertEffect(PatternCell &cell, uint8_t effect, uint8_t x)
{
    using E = EffectCommand;
    const auto set = [&](E command, unsigned param)
    {
        cell.command = command;
        cell.param = static_cast<uint8_t>(param);
    };
    // Held to one hex digit so that adding it to 0x10 or 0x50 cannot change the upper digit; a
    // parameter of 20 gives 0x1F.
    const unsigned slide = std::min<unsigned>(x, 15);
    switch (effect)
    {
    case 1: set(E::PortamentoUp, x & 0x0F); break;
    case 2: set(E::PortamentoDown, x & 0x0F); break;
    case 12: x ? set(E::Arpeggio, x) : set(E::None, 0); break;
    case 13: x ? set(E::NoteSlideDown, 0x10 + slide) : set(E::None, 0); break;
    case 15: set(E::ModExtended, x ? 1 : 0); break; // the Amiga filter
    case 17: x ? set(E::NoteSlideUp, 0x50 + slide) : set(E::None, 0); break;
    case 21: x ? set(E::NoteSlideDown, 0x50 + slide) : set(E::None, 0); break;
    case 25: set(E::PositionJump, x); break;
    case 27: // release: a note-off alone in the cell
        cell = PatternCell{};
        cell.note = Notes::KeyOff;
        break;
    case 28: set(E::SetSpeed, x); break;
    case 30: x ? set(E::NoteSlideUp, 0x10 + slide) : set(E::None, 0); break;
    // Up to 0x40 the parameter is a volume, and above that each range is a different slide: 0x45
    // gives 0x05, 0x53 gives 0x30, 0x62 gives 0xF2 and 0x72 gives 0x2F. The limit of 14 makes 0x6F
    // give 0xFE and 0x7F give 0xEF, so that neither becomes 0xFF.
    case 31:
        if (x <= 0x40)
        {
            cell.volcmd = VolumeCommand::Volume;
            cell.vol = x;
            set(E::None, 0);
        }
        else if (x <= 0x4F)
            set(E::VolumeSlide, x & 0x0F);
        else if (x <= 0x5F)
            set(E::VolumeSlide, (x & 0x0F) << 4);
        else if (x <= 0x6F)
            set(E::VolumeSlide, 0xF0 + std::min(x & 0x0F, 14));
        else if (x <= 0x7F)
            set(E::VolumeSlide, (std::min(x & 0x0F, 14) << 4) + 0x0F);
        else
            set(E::None, 0);
        break;
    default: set(E::None, 0); break;
    }
}

// Needs the final channel count, which sets how many four-byte cells make up a row. Cells past the
// end of the data read as zeros, which give no note and no effect.
void ReadPattern(zik::FileCursor body, PATTERNINDEX index, CSoundFile &song)
{
    if (!body.HasBytes(2))
    {
        song.m_Patterns.CreateAt(index, 64);
        return;
    }
    const uint32_t rows = std::clamp<uint32_t>(body.ReadUint16BE(), 1, 1024);
    if (!song.m_Patterns.CreateAt(index, rows))
        return;
    Pattern &pattern = song.m_Patterns[index];
    for (uint32_t row = 0; row < rows; row++)
    {
        for (CHANNELINDEX chn = 0; chn < song.GetNumChannels(); chn++)
        {
            uint8_t b[4];
            body.ReadStructOrZero(b);
            PatternCell &cell = pattern.GetCell(row, chn);
            // Notes 1 to 36 become 49 to 84. The instrument byte counts from 0 but samples from 1,
            // and it is taken only together with a note.
            if (b[0] >= 1 && b[0] <= 36)
            {
                cell.note = static_cast<uint8_t>(b[0] + 48);
                cell.instr = static_cast<uint8_t>(b[1] + 1);
            }
            ConvertEffect(cell, b[2], b[3]);
        }
    }
}

} // namespace

// Walks the chunks once, applying the small ones at once and merely collecting pattern and sample
// bodies. Those are converted after the walk, so that the channel count and sample headers they
// depend on may come later in the file.
bool CSoundFile::ReadOKT(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    if (!file.MatchMagic("OKTASONG"))
        return false;
    // The file says nothing but its signature up front: the song is set up before the chunks are walked.
    InitializeForType(MOD_TYPE_OKT);
    m_FormatDetails.formatName = u"Oktalyzer";
    m_FormatDetails.type = u"okt";
    m_FormatDetails.charset = zik::Charset::ISO8859_1;

    std::vector<zik::FileCursor> patternBodies, sampleBodies;
    std::vector<bool> sevenBit(kMaxSamples, false);
    uint32_t numOrders = 0;
    bool hasOrderCount = false;
    while (file.HasBytes(8))
    {
        const uint32_t id = file.ReadUint32BE(), length = file.ReadUint32BE();
        zik::FileCursor body = file.ReadChunk(length);
        if (body.GetLength() == 0)
            break;
        switch (id)
        {
        case MagicBE("CMOD"):
            // Only the first CMOD with room for its four 16-bit fields counts; this break leaves
            // the switch, not the walk.
            if (m_NumChannels != 0 || body.GetLength() < 8)
                break;
            for (unsigned voice = 0; voice < 4; voice++)
            {
                const uint16_t split = body.ReadUint16BE();
                const uint16_t panning = (voice == 0 || voice == 3) ? 64 : 192;
                // A split voice becomes two neighbouring channels with the same panning. Fields of
                // 1, 0, 0, 1 give six channels panned 64, 64, 192, 192, 64, 64; four split voices
                // give the maximum of eight.
                for (unsigned n = split ? 2 : 1; n > 0; n--)
                {
                    m_ChannelSettings[m_NumChannels].Reset();
                    m_ChannelSettings[m_NumChannels++].panning = panning;
                }
            }
            if (flags == LoadFlags::ProbeOnly)
                return true;
            break;
        case MagicBE("SAMP"):
            if (m_NumSamples == 0)
                ReadSampleHeaders(body, *this, sevenBit);
            break;
        case MagicBE("SPEE"):
            if (body.GetLength() >= 2)
                m_DefaultSpeed = std::clamp<uint16_t>(body.ReadUint16BE(), 1, 255);
            break;
        case MagicBE("PLEN"):
            if (body.GetLength() >= 2)
            {
                numOrders = body.ReadUint16BE();
                hasOrderCount = true;
            }
            break;
        case MagicBE("PATT"): ReadOrdersU8(m_Sequences(), body, body.GetLength(), 0xFF, 0xFE); break;
        case MagicBE("PBOD"):
            if (patternBodies.size() < kMaxBodies)
                patternBodies.push_back(body);
            break;
        case MagicBE("SBOD"):
            if (sampleBodies.size() < kMaxSampleBodies)
                sampleBodies.push_back(body);
            break;
        default: break;
        }
    }
    if (m_NumChannels == 0)
        return false;

    // Tempo is kept in ten-thousandths, so this is 125.
    m_DefaultTempo = 1250000;
    m_DefaultGlobalVolume = 256;
    m_SamplePreAmp = 48;
    m_PluginPreAmp = 48;
    m_MinPeriod = 452;
    m_MaxPeriod = 3424;
    // Waits for the end of the walk because PLEN and PATT may come in either order. Three orders
    // with a count of 5 get two kOrderStop entries behind them, a longer list is cut, and without
    // a PLEN chunk the list ends up empty.
    m_Sequences().resize(hasOrderCount ? std::min<uint32_t>(numOrders, 0xFFFF) : 0, kOrderStop);

    if (HasFlag(flags, LoadFlags::Patterns))
    {
        m_Patterns.SetSize(static_cast<PATTERNINDEX>(patternBodies.size()));
        for (std::size_t i = 0; i < patternBodies.size(); i++)
            ReadPattern(patternBodies[i], static_cast<PATTERNINDEX>(i), *this);
    }

    if (HasFlag(flags, LoadFlags::Samples))
    {
        std::size_t next = 0;
        for (SAMPLEINDEX smp = 1; smp <= m_NumSamples && next < sampleBodies.size(); smp++)
        {
            Sample &sample = m_Samples[smp];
            // Only samples with a length take a body: lengths of 100, 0 and 50 give the first body
            // to sample 1 and the second to sample 3.
            if (sample.m_Length == 0)
                continue;
            zik::FileCursor &body = sampleBodies[next++];
            // The shorter of the declared length and the body wins, so that the decoder is not
            // asked for data that is not there.
            sample.m_Length = static_cast<uint32_t>(std::min<std::size_t>(sample.m_Length, body.GetLength()));
            SampleCodec(8, SampleCodec::Mono, SampleCodec::BigEndian,
                        sevenBit[smp] ? SampleCodec::PCM7Bit : SampleCodec::SignedPCM)
                .ReadSample(sample, body);
        }
    }
    return true;
}
