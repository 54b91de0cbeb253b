/*
 * Recognises and loads 15-sample Soundtracker modules. ReadSTK checks the header and the first
 * pattern before it touches the song, then reads the sample headers, which give a first guess at
 * the version. The tempo byte and a scan of all the patterns refine that guess, and it has to be
 * final before the patterns are converted, because the same effect number is translated
 * differently from version to version. The sample data comes last and is found by a computed
 * offset, not by where the pattern reader stopped.
 */
#include "soundlib/formats/STKReader.h"
#include "common/Format.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/MODEffects.h"
#include "soundlib/formats/MODReader.h"

#include <algorithm>
#include <array>
#include <cstring>

// The tagless 15-sample modules of Ultimate SoundTracker and its early successors. Nothing marks them, so the
// reader comes last and believes a file only after a series of plausibility checks; then it guesses the tracker
// version, since effect meanings and the tempo byte changed from one to the next.

namespace
{
// 20 bytes of title, 15 x 30 of sample headers (up to 470), the order count, the tempo byte and
// 128 orders.
constexpr std::size_t kSTKHeaderSize = 600;
constexpr SAMPLEINDEX kSTKSamples = 15;

// Listed in the order in which evidence raises the guess. The code compares these values with <
// and takes their maximum, so they must not be rearranged.
enum STKVersion : int
{
    UST1_00 = 0,
    UST1_80,
    ST2_00,
    ST_III,
    ST_IX,
    MST1_00,
    ST2_00_Exo,
};

const char16_t *STKVersionName(int version)
{
    switch (version)
    {
    case UST1_00:
        return u"Ultimate Soundtracker 1.0-1.21";
    case UST1_80:
        return u"Ultimate Soundtracker 1.8-2.0";
    case ST2_00:
        return u"SoundTracker 2.0 / D.O.C. SoundTracker II";
    case ST_III:
        return u"Defjam Soundtracker III / Alpha Flight SoundTracker IV / D.O.C. SoundTracker IV / VI";
    case ST_IX:
        return u"D.O.C. SoundTracker IX";
    case MST1_00:
        return u"Master Soundtracker 1.0";
    case ST2_00_Exo:
        return u"SoundTracker 2.0 / 2.1 / 2.2";
    default:
        return u"";
    }
}

// Zero bytes are padding and don't count, while bytes from 0x80 up do.
bool IsControlCharacter(uint8_t c)
{
    return c != 0 && (c < 0x20 || c >= 0x80);
}

unsigned CountControlCharacters(const uint8_t *text, std::size_t n)
{
    return static_cast<unsigned>(std::count_if(text, text + n, IsControlCharacter));
}

uint16_t BE16(const uint8_t *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

bool PatternUsed(const Sequence &order, uint16_t pattern)
{
    return std::find(order.begin(), order.end(), pattern) != order.end();
}
} // namespace

// Rejects a header as soon as one field is out of range, and in the end also one that is empty
// throughout. It needs no song, so a failure changes nothing.
bool ValidateSTKHeader(const std::array<uint8_t, 600> &header)
{
    unsigned controlChars = CountControlCharacters(header.data(), 20);
    if (controlChars > 5)
    {
        return false;
    }
    uint32_t totalLength = 0;
    uint8_t allVolumes = 0;
    for (std::size_t smp = 0; smp < kSTKSamples; smp++)
    {
        const uint8_t *h = &header[20 + 30 * smp];
        // Added to the title's count, so the limit of 48 covers all the names checked so far
        // together.
        controlChars += CountControlCharacters(h, 22);
        const uint16_t words = BE16(h + 22);
        // Byte 24, where later MOD files keep the finetune, must be zero. Lengths are in 16-bit
        // words, so 0x8000 is 64 KiB.
        if (controlChars > 48 || h[25] > 64 || h[24] != 0 || words > 0x8000)
        {
            return false;
        }
        totalLength += words;
        // Stays zero only when every sample has volume 0, and such a file is refused below.
        allVolumes |= h[25];
    }
    if (totalLength == 0 || allVolumes == 0)
    {
        return false;
    }
    const uint8_t numOrders = header[470], tempo = header[471];
    // Looks at all 128 entries, including those past the order count, as random data is likely to
    // show up there.
    const uint8_t maxOrder = *std::max_element(header.begin() + 472, header.begin() + 600);
    if (numOrders > 128 || tempo > 220 || maxOrder > 63)
    {
        return false;
    }
    return numOrders != 0 || tempo != 0 || maxOrder != 0;
}

bool ReadSTKPattern(zik::FileCursor &file, std::array<uint8_t, 1024> &pattern)
{
    // A short read gives an empty pattern, so a caller that ignores the result never sees the
    // previous pattern's data.
    if (!file.ReadStruct(pattern))
    {
        pattern.fill(0);
        return false;
    }
    return true;
}

namespace
{
// Evidence from the pattern data for the tracker version; false when the data looks like no STK at all.
bool ScanSTKVersion(zik::FileCursor file, uint16_t numPatterns, const Sequence &order, bool diskNames, int &version)
{
    // The version to fall back to when an effect looks like the oldest trackers' arpeggio. The
    // cursor is this function's own copy, so the caller's position is unaffected.
    const int oldVersion = diskNames ? UST1_80 : UST1_00;
    unsigned invalidCells = 0;
    std::array<uint8_t, 1024> data{};
    for (uint16_t pat = 0; pat < numPatterns; pat++)
    {
        ReadSTKPattern(file, data);
        const bool used = PatternUsed(order, pat);
        unsigned emptyRun = 0, breaks = 0;
        for (unsigned cell = 0; cell < 256; cell++)
        {
            const uint8_t *c = &data[cell * 4];
            const unsigned row = cell / 4;
            // With 15 samples the sample number fits in four bits, so this upper half should be
            // zero. Patterns missing from the order list may hold leftovers and aren't counted;
            // the limit of 512 is for the whole file.
            if (used && (c[0] & 0xF0))
            {
                if (++invalidCells > 512)
                {
                    return false;
                }
            }
            const uint8_t effect = c[2] & 0x0F, p = c[3];
            // Nonzero after a D effect, counting the all-zero cells behind it. It starts at 1, so
            // exceeding 32 takes 32 such cells, or eight rows of four channels: the pattern seems
            // to end at the D, which is then a pattern break. The test precedes the effect checks
            // so that the D cell itself isn't counted.
            if (emptyRun != 0)
            {
                if (c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 0)
                {
                    if (++emptyRun > 32)
                    {
                        version = ST2_00_Exo;
                    }
                }
                else
                {
                    emptyRun = 0;
                }
            }
            if ((effect == 1 || effect == 2) && p > 0x1F && version == UST1_80)
            {
                version = oldVersion;
            }
            else if (effect == 1 && (p == 1 || p == 2))
            {
                version = std::max<int>(version, ST2_00);
            }
            else if (effect == 1 && (p == 0x37 || p == 0x47) && version <= ST2_00)
            {
                version = oldVersion;
            }
            else if (effect == 0xB)
            {
                version = ST2_00_Exo;
            }
            else if (effect >= 0xC && effect <= 0xE)
            {
                version = std::max<int>(version, ST2_00);
                if (effect == 0xD)
                {
                    emptyRun = 1;
                    // A D with parameter 0 in the first row isn't counted as a break.
                    if (p != 0 || row != 0)
                    {
                        breaks++;
                    }
                }
            }
            else if (effect == 0xF)
            {
                version = std::max<int>(version, ST_III);
            }
        }
        // Judged per pattern: one or two D effects look like breaks, while a larger number is more
        // likely to be volume slides.
        if (breaks == 1 || breaks == 2)
        {
            version = ST2_00_Exo;
        }
    }
    return true;
}

// The old trackers' effects: arpeggio, slides and the auto volume slide that E and later A started.
void ConvertSTKCell(PatternCell &cell, uint8_t &autoSlide, int version)
{
    // The raw effect number, still untranslated. The code below first rewrites it to the number
    // later MOD files use, then translates it.
    uint8_t effect = static_cast<uint8_t>(cell.command);
    if (cell.param == 0 || effect == 0xE)
    {
        autoSlide = 0;
    }
    if (effect == 0 && cell.param == 0)
    {
        autoSlide = 0;
        return;
    }
    // The running slide goes to the volume column, which leaves the effect column to the cell's
    // own command. An E effect sets autoSlide only further down, so its own cell slides through
    // effect A and the volume column takes over from the channel's next cell.
    if (autoSlide != 0)
    {
        // The high digit wins: 0x30 slides up by 3, 0x04 slides down by 4.
        if (autoSlide & 0xF0)
        {
            cell.volcmd = VolumeCommand::VolSlideUp;
            cell.vol = autoSlide >> 4;
        }
        else
        {
            cell.volcmd = VolumeCommand::VolSlideDown;
            cell.vol = autoSlide & 0x0F;
        }
    }
    // Only the last version has D as a pattern break; for the others it is a volume slide like A.
    if (effect == 0xD)
    {
        if (version == ST2_00_Exo)
        {
            cell.param = 0;
        }
        else
        {
            effect = 0xA;
        }
    }
    else if (effect == 0xC)
    {
        cell.param &= 0x7F;
    }
    else if (effect == 0xE && (cell.param > 1 || version < ST_IX))
    {
        effect = 0xA;
        autoSlide = cell.param;
    }
    else if (effect == 0xF)
    {
        cell.param &= 0x0F;
    }
    cell.command = static_cast<EffectCommand>(effect);

    // From ST2_00 on the effect numbers mean what they do in MOD files, so the common import
    // handles them; the switch below is for the two Ultimate Soundtracker versions.
    if (version >= ST2_00)
    {
        cell.ImportMODEffect();
        return;
    }
    switch (effect)
    {
    case 0x0:
        cell.command = cell.param >= 3 ? EffectCommand::Arpeggio : EffectCommand::None;
        break;
    case 0x1:
        cell.command = EffectCommand::Arpeggio;
        break;
    case 0x2:
        // Both directions share one effect: 0x05 slides up by 5 and 0x50 slides down by 5.
        if (cell.param & 0x0F)
        {
            cell.command = EffectCommand::PortamentoUp;
            cell.param &= 0x0F;
        }
        else if (cell.param >> 4)
        {
            cell.command = EffectCommand::PortamentoDown;
            cell.param >>= 4;
        }
        break;
    default:
        cell.command = EffectCommand::None;
        break;
    }
}

// What the sample headers tell about the tracker that wrote the file.
struct STKSampleSummary
{
    int version = UST1_00;
    // Holds until a sample has a name of another form. Empty names don't count against it, so it
    // is also true for a file without any names.
    bool diskNames = true;
    std::size_t totalSampleLength = 0;
};

// The fifteen sample headers; their loop starts are in bytes.
STKSampleSummary ReadSTKSampleHeaders(CSoundFile &song, zik::FileCursor &file,
                                      const std::array<uint8_t, kSTKHeaderSize> &header)
{
    STKSampleSummary summary;
    zik::FileCursor headers = file.GetChunkAt(20, 30 * kSTKSamples);
    for (SAMPLEINDEX smp = 1; smp <= kSTKSamples; smp++)
    {
        const uint8_t *h = &header[20 + 30 * (smp - 1)];
        Sample &sample = song.m_Samples[smp];
        std::array<char, 22> name{};
        ReadMODSampleHeader(headers, sample, name, true);
        song.SetSampleName(smp,
                           std::string_view(name.data(), std::find(name.begin(), name.end(), '\0') - name.begin()));
        summary.totalSampleLength += sample.m_Length;
        // Disk names look like "st-01:name": the samples came from a Soundtracker sample disk.
        const bool isDiskName =
            (h[0] == 's' || h[0] == 'S') && (h[1] == 't' || h[1] == 'T') && h[2] == '-' && h[5] == ':';
        if (h[0] != 0 && !isDiskName)
            summary.diskNames = false;
        const uint16_t lengthWords = BE16(h + 22), loopStart = BE16(h + 26), loopWords = BE16(h + 28);
        // A loop length of 0 or 1 word means no loop.
        if (loopWords > 1)
        {
            // These trackers store the loop start in bytes.
            sample.m_LoopStart = loopStart;
            // Start in bytes, length in words: 1000 and 50 give a loop over 1000..1100.
            sample.m_LoopEnd = loopStart + loopWords * 2u;
            sample.m_Flags |= SampleFlag::Loop;
            sample.ClampLoops();
        }
        // Samples longer than 9998 bytes or loop starts above 9999 speak for a later tracker.
        if (lengthWords > 4999 || loopStart > 9999)
            summary.version = std::max<int>(summary.version, MST1_00);
    }
    return summary;
}

void ReadSTKPatterns(CSoundFile &song, zik::FileCursor &file, uint16_t numPatterns, int version)
{
    song.m_Patterns.SetSize(numPatterns);
    std::array<uint8_t, 1024> data{};
    for (uint16_t pat = 0; pat < numPatterns; pat++)
    {
        ReadSTKPattern(file, data);
        if (!song.m_Patterns.CreateAt(pat, 64))
            break;
        Pattern &pattern = song.m_Patterns[pat];
        // One entry per channel, cleared for each pattern, so a slide doesn't carry over into the
        // next one.
        std::array<uint8_t, 4> autoSlide{};
        for (unsigned i = 0; i < 256; i++)
        {
            const uint8_t *c = &data[i * 4];
            PatternCell &cell = pattern.GetCell(i / 4, static_cast<uint16_t>(i % 4));
            cell.ReadMODCell(c[0] | (c[1] << 8) | (c[2] << 16) | (uint32_t(c[3]) << 24));
            ConvertSTKCell(cell, autoSlide[i % 4], version);
        }
    }
}

void ReadSTKSampleData(CSoundFile &song, zik::FileCursor &file, uint16_t numPatterns)
{
    // An absolute offset, so it doesn't matter if the pattern loop ended early.
    file.Seek(kSTKHeaderSize + std::size_t(numPatterns) * 1024);
    const SampleCodec codec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::SignedPCM);
    for (SAMPLEINDEX smp = 1; smp <= kSTKSamples; smp++)
    {
        Sample &sample = song.m_Samples[smp];
        // These trackers never play the part before the loop.
        const uint32_t skip = std::min(sample.m_LoopStart, sample.m_Length);
        // One frame is one byte here. Length 4000 with a loop over 1000..3000 skips 1000 bytes and
        // leaves length 3000 with a loop over 0..2000. The cursor must pass the skipped bytes, as
        // the next sample follows directly.
        file.Advance(skip);
        sample.m_Length -= skip;
        sample.m_LoopEnd -= std::min(skip, sample.m_LoopEnd);
        sample.m_LoopStart = 0;
        if (sample.m_Length != 0)
            codec.ReadSample(sample, file);
    }
}
} // namespace

bool CSoundFile::ReadSTK(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    std::array<uint8_t, kSTKHeaderSize> header{};
    if (!file.ReadStruct(header) || !ValidateSTKHeader(header))
    {
        return false;
    }
    std::array<uint8_t, 1024> firstPattern{};
    if (!ReadSTKPattern(file, firstPattern))
    {
        return false;
    }
    file.Seek(kSTKHeaderSize);
    unsigned invalid = 0;
    for (std::size_t cell = 0; cell < 256; cell++)
    {
        invalid += (firstPattern[cell * 4] & 0xF0) != 0;
    }
    // Allows up to 16 odd cells among the 256 of the first pattern, a quick test before the song
    // is reset.
    if (invalid > 16)
    {
        return false;
    }

    InitializeForType(MOD_TYPE_MOD);
    m_CompatFlags.Reset(83);
    m_CompatFlags.Set(84);
    m_CompatFlags.Set(85);
    m_NumChannels = 4;
    m_NumSamples = kSTKSamples;

    const STKSampleSummary summary = ReadSTKSampleHeaders(*this, file, header);
    int version = summary.version;
    const bool diskNames = summary.diskNames;
    const std::size_t totalSampleLength = summary.totalSampleLength;

    Sequence &order = m_Sequences(0);
    order.assign(header.begin() + 472, header.begin() + 600);
    const uint8_t numOrders = header[470], tempoByte = header[471];
    file.Seek(kSTKHeaderSize);
    uint16_t channels = 4;
    const uint16_t numPatterns = GetMODPatternCount(order, file, numOrders, totalSampleLength, channels, false);
    if (tempoByte == 0 && numOrders == 0 && numPatterns <= 1)
    {
        return false;
    }
    // Accepts a file up to 65536 bytes short. The allowance is added on the left because
    // subtracting it from the unsigned sum could wrap.
    if ((file.GetLength() - file.Tell()) + 65536 < totalSampleLength + std::size_t(numPatterns) * 1024)
    {
        return false;
    }
    if (flags == LoadFlags::ProbeOnly)
    {
        return true;
    }

    std::string songName(reinterpret_cast<const char *>(header.data()), 20);
    songName.resize(std::find(songName.begin(), songName.end(), '\0') - songName.begin());
    // Zero stands for the usual 120, and the module of this name is played as if it held 120 too.
    const uint8_t tempo = (tempoByte == 0 || songName == "jjk55") ? 120 : tempoByte;
    m_DefaultTempo = 125 * 10000;
    if (tempo != 120)
    {
        // The byte set the CIA timer period; this is the tempo that period gives.
        m_DefaultTempo = static_cast<uint32_t>(145364549.18032786 / (240 - tempo));
        // A tempo other than 120 rules out the oldest version. The guess is only ever raised here,
        // and less far when all the names are disk names.
        version = version < ST2_00 ? std::max<int>(version, diskNames ? UST1_80 : ST2_00)
                                   : std::max<int>(version, diskNames ? ST_IX : MST1_00);
    }
    m_SongFlags |= SongFlag::ProTrackerMode;
    m_MinPeriod = 452;
    m_MaxPeriod = 3424;
    m_SamplePreAmp = 64;
    m_SongName = songName;
    SetAmigaChannelPanning(false);

    // Updates version in place, so it has to come before ReadSTKPatterns, which picks the effect
    // meanings by it.
    if (!ScanSTKVersion(file, numPatterns, order, diskNames, version))
    {
        return false;
    }

    if (HasFlag(flags, LoadFlags::Patterns))
        ReadSTKPatterns(*this, file, numPatterns, version);
    else
        file.Advance(std::size_t(numPatterns) * 1024);

    m_FormatDetails.madeWithTracker = STKVersionName(version);
    m_FormatDetails.formatName = u"Soundtracker";
    m_FormatDetails.type = u"stk";
    m_FormatDetails.charset = zik::Charset::ISO8859_1;

    if (HasFlag(flags, LoadFlags::Samples))
        ReadSTKSampleData(*this, file, numPatterns);
    return true;
}
