/*
 * Turns raw MOD header data into song objects: a four-byte tag into a channel count and format
 * traits, a 30-byte header into a sample, an order list plus the file size into a pattern count,
 * and a Startrekker record into a waveform with envelopes. The functions keep no state of their
 * own; results travel through the references the caller passes in. The pattern count takes the
 * channel number and the summed sample lengths, so both must be known before it is asked for.
 */
#include "soundlib/model/Instrument.h"
#include "soundlib/model/Sample.h"
#include "soundlib/formats/MODReader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
bool IsDigit(uint8_t c, char first = '0', char last = '9')
{
    return c >= first && c <= last;
}

bool TagIs(const std::array<uint8_t, 4> &tag, const char *text)
{
    return std::memcmp(tag.data(), text, 4) == 0;
}

uint16_t BE16(const uint8_t *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
} // namespace

// The info is reset first, so a false return leaves the defaults with 0 channels and nothing from
// an earlier call. Two-digit tags need a first digit of 1 to 9: "12CH" gives 1 * 10 + 2 = 12
// channels, while "08CH" is refused.
bool IdentifyMODTag(const std::array<uint8_t, 4> &tag, MODTagInfo &info)
{
    info = MODTagInfo{};
    const auto is = [&tag](const char *text) { return TagIs(tag, text); };
    if (is("M.K.") || is("M!K!") || is("PATT") || is("NSMS") || is("LARD"))
    {
        info.trackerName = u"Generic ProTracker or compatible";
        info.channels = 4;
    }
    else if (is("M&K!") || is("FEST") || is("N.T."))
    {
        info.trackerName = u"NoiseTracker";
        info.channels = 4;
        info.isNoiseTracker = true;
    }
    else if (is("OKTA") || is("OCTA"))
    {
        info.trackerName = u"Oktalyzer";
        info.channels = 8;
    }
    else if (is("CD81") || is("CD61"))
    {
        info.trackerName = u"Octalyser (Atari)";
        info.channels = tag[2] - '0';
    }
    else if ((tag[0] == 'M' || tag[0] == '8') && tag[1] == 0 && tag[2] == 0 && tag[3] == 0)
    {
        info.trackerName = u"Inconexia demo (delta samples)";
        info.channels = tag[0] == '8' ? 8 : 4;
        // One letter and three zero bytes are weak evidence of a MOD, so far fewer suspicious
        // header fields are tolerated here than the default of 40.
        info.invalidByteThreshold = 1;
        info.deltaSamples = true;
    }
    else if (std::memcmp(tag.data(), "FA0", 3) == 0 && IsDigit(tag[3], '4', '8'))
    {
        info.trackerName = u"Digital Tracker";
        info.channels = tag[3] - '0';
    }
    else if ((std::memcmp(tag.data(), "FLT", 3) == 0 || std::memcmp(tag.data(), "EXO", 3) == 0) &&
             IsDigit(tag[3], '4', '9'))
    {
        info.trackerName = u"Startrekker";
        info.channels = tag[3] - '0';
        info.isStartrekker = true;
        info.setVBlank = true;
    }
    else if (IsDigit(tag[0], '1', '9') && std::memcmp(tag.data() + 1, "CHN", 3) == 0)
    {
        info.trackerName = u"Generic MOD-compatible Tracker";
        info.channels = tag[0] - '0';
        info.isGenericMultiChannel = true;
    }
    else if (IsDigit(tag[0], '1', '9') && IsDigit(tag[1]) && tag[2] == 'C' && (tag[3] == 'H' || tag[3] == 'N'))
    {
        info.trackerName = u"Generic MOD-compatible Tracker";
        info.channels = static_cast<uint16_t>((tag[0] - '0') * 10 + tag[1] - '0');
        info.isGenericMultiChannel = true;
    }
    else if (std::memcmp(tag.data(), "TDZ", 3) == 0 && IsDigit(tag[3], '4', '9'))
    {
        info.trackerName = u"TakeTracker";
        info.channels = tag[3] - '0';
    }
    else
    {
        return false;
    }
    return true;
}

// When the read comes up short the header is all zeros: length 0, volume 0, no loop, and a count
// of 0 suspicious fields. A low count therefore does not prove that the header was present.
unsigned ReadMODSampleHeader(zik::FileCursor &file, Sample &sample, std::array<char, 22> &name, bool fourChannels)
{
    std::array<uint8_t, 30> h{};
    file.ReadStructOrZero(h);
    std::memcpy(name.data(), h.data(), name.size());
    for (char &c : name)
    {
        if (c >= 1 && c <= 31)
        {
            c = ' ';
        }
    }

    const uint16_t lengthWords = BE16(&h[22]), loopStartWords = BE16(&h[26]), loopLengthWords = BE16(&h[28]);
    const uint8_t finetune = h[24], volume = h[25];

    sample.ResetToDefaults(MOD_TYPE_MOD);
    uint32_t length = lengthWords * 2u;
    // The low nibble is a signed value from -8 to 7. Shifting it into the high nibble lets the
    // int8_t cast supply the sign: 0x7 becomes 112 and 0x8 becomes -128.
    sample.m_Finetune = static_cast<int8_t>((finetune & 0x0F) << 4);
    // The file's 0..64 becomes 0..256, and larger values are capped at full volume.
    sample.m_Volume = static_cast<uint16_t>(std::min<uint8_t>(volume, 64) * 4);
    uint32_t loopStart = loopStartWords * 2u;
    const uint32_t loopLength = loopLengthWords * 2u;
    // Some trackers stored the loop start in bytes: take it so when only that reading fits the sample.
    if (loopLengthWords > 1 && loopStart + loopLength > length && loopStartWords + loopLength <= length)
    {
        // With a length of 2000 bytes, a stored start of 1200 and a loop of 800 bytes, the word
        // reading ends at 2400 + 800 = 3200, past the sample, while the byte reading ends at
        // exactly 2000 and is taken.
        loopStart = loopStartWords;
    }
    // A sample of a single word counts as empty. The loop start above was judged against the
    // length before this change.
    if (length == 2)
    {
        length = 0;
    }
    sample.m_Length = length;
    if (length > 0)
    {
        uint32_t loopEnd = loopStart + loopLength;
        if (loopStart >= length)
        {
            loopStart = length - 1;
        }
        // The first test must stay first: it keeps the unsigned subtraction in the last one from
        // wrapping. Loops shorter than 4 bytes are dropped, including the usual "no loop" entry
        // with start 0 and a length of one word.
        if (loopStart > loopEnd || loopEnd < 4 || loopEnd - loopStart < 4)
        {
            loopStart = loopEnd = 0;
        }
        // ProTracker's idle loop over the first word(s) of a one-shot sample is no loop.
        if (fourChannels && loopStart == 0 && loopEnd <= 8 && length > loopEnd)
        {
            loopStart = loopEnd = 0;
        }
        sample.m_LoopStart = loopStart;
        sample.m_LoopEnd = loopEnd;
        if (loopEnd > loopStart)
        {
            sample.m_Flags |= SampleFlag::Loop;
        }
    }

    unsigned suspicious = 0;
    if (uint32_t(lengthWords) * 2 < loopStartWords)
    {
        suspicious++;
    }
    if (finetune > 15)
    {
        suspicious++;
    }
    if (volume > 64)
    {
        suspicious++;
    }
    return suspicious;
}

// Three maxima are taken: over the whole list for patterns below 128, over the played orders only,
// and over the whole list with every value allowed. The file size then helps to decide which of
// them to believe.
uint16_t GetMODPatternCount(Sequence &order, zik::FileCursor &file, uint16_t numOrders, std::size_t totalSampleLength,
                            uint16_t &channels, bool checkForWOW)
{
    uint16_t numPatterns = 0, officialPatterns = 0, extendedPatterns = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(order.size(), 128); i++)
    {
        const uint16_t pattern = order[i];
        if (pattern < 128)
        {
            numPatterns = std::max<uint16_t>(numPatterns, pattern + 1);
            if (i < numOrders)
            {
                officialPatterns = std::max<uint16_t>(officialPatterns, pattern + 1);
            }
        }
        extendedPatterns = std::max<uint16_t>(extendedPatterns, pattern + 1);
    }
    // Cutting the list has to wait until the scan above is done, since entries past numOrders can
    // still show that more patterns are stored. The list is never lengthened here.
    order.resize(std::min<std::size_t>(order.size(), numOrders), 0);

    const std::size_t patternStart = file.Tell(), fileLength = file.GetLength();
    // A pattern of 8 channels takes 64 rows * 8 channels * 4 bytes = 2048 bytes. Only an exact
    // match with the file length changes the channel count.
    if (checkForWOW && patternStart + totalSampleLength + numPatterns * std::size_t(2048) == fileLength)
    {
        // Mod's Grave stores 8 channels under the "M.K." tag.
        channels = 8;
    }
    else if (numPatterns != officialPatterns && channels == 4 && !checkForWOW)
    {
        // Orders beyond the official ones may point at garbage: look at the first such pattern.
        unsigned invalid = 0;
        zik::FileCursor pattern = file.GetChunkAt(patternStart + officialPatterns * std::size_t(1024), 1024);
        for (unsigned cell = 0; cell < 256; cell++)
        {
            std::array<uint8_t, 4> bytes{};
            pattern.ReadStructOrZero(bytes);
            // The high nibble of a cell's first byte holds the upper part of the sample number,
            // where 31 samples need only the bit 0x10. Any of the three bits above it means a
            // number over 31.
            if (bytes[0] & 0xE0)
            {
                invalid++;
            }
        }
        // More than a quarter of the 256 cells must look wrong before the extra patterns are given
        // up. Cells past the end of the file read as zeros and count as valid.
        if (invalid > 64)
        {
            numPatterns = officialPatterns;
        }
        file.Seek(patternStart);
    }

    // This uses the channel count as it may have been changed above. On an exact size match even
    // 254 and 255 are real pattern numbers, so the function returns before they could be turned
    // into markers.
    if (extendedPatterns > numPatterns &&
        patternStart + totalSampleLength + extendedPatterns * std::size_t(channels) * 256 == fileLength)
    {
        return extendedPatterns;
    }
    if (extendedPatterns >= 255)
    {
        for (PATTERNINDEX &pattern : order)
        {
            if (pattern == 254)
            {
                pattern = kOrderSkip;
            }
            else if (pattern == 255)
            {
                pattern = kOrderStop;
            }
        }
    }
    return numPatterns;
}

namespace
{
struct AMPhase
{
    uint16_t level; // target, 0..256
    uint16_t speed;
    bool isSustain, isRelease;
};

// The waveform value of frame i of a 32-frame AM waveform.
int8_t AMWaveform(uint16_t waveform, uint32_t i, uint32_t &randomState)
{
    switch (waveform)
    {
    case 0:
        return static_cast<int8_t>(std::lround(127.0 * std::sin(2.0 * M_PI * (2 * i) / 64.0)));
    case 1:
        return static_cast<int8_t>((int(i) - 16) * 8);
    case 2:
        return i < 16 ? int8_t(-128) : int8_t(127);
    default:
        // The caller's random state moves on with each noise frame, so several noise instruments
        // converted with the same state get different data. Bits 16 to 23 of the state become the
        // sample value.
        randomState = randomState * 214013u + 2531011u;
        return static_cast<int8_t>((randomState >> 16) & 0xFF);
    }
}
} // namespace

void ConvertAMSynthInstrument(const AMInstrumentRecord &record, Sample &sample, Instrument &instrument,
                              uint32_t &randomState)
{
    const uint16_t waveform = record.Field(26);
    const uint32_t frames = waveform == 3 ? 1024 : 32;
    // These flags must be cleared before the data is allocated, as the loop below writes one
    // signed byte per frame.
    sample.m_Flags &= ~(SampleFlag::SixteenBit | SampleFlag::Stereo | SampleFlag::PingPongLoop);
    sample.m_Length = frames;
    if (sample.AllocateData() == 0)
    {
        // Without memory the sample is left empty and the instrument's envelopes stay untouched.
        sample.m_Length = 0;
        return;
    }
    sample.m_LoopStart = 0;
    sample.m_LoopEnd = frames;
    sample.m_Flags |= SampleFlag::Loop;
    sample.m_Volume = 256;
    sample.m_VibratoType = 0; // sine
    sample.m_VibratoDepth = static_cast<uint8_t>(std::min(record.Field(30) * 2, 255));
    sample.m_VibratoRate = static_cast<uint8_t>(record.Field(32) & 0xFF);
    sample.m_Transpose = static_cast<int8_t>(-12 * static_cast<int8_t>(record.Field(34) & 0xFF));
    int8_t *data = sample.GetSample8();
    for (uint32_t i = 0; i < frames; i++)
    {
        data[i] = AMWaveform(waveform, i, randomState);
    }

    // The volume envelope follows the AM unit's phases; a phase of speed 0 holds its level for good.
    const auto level = [&record](std::size_t offset) { return std::min<uint16_t>(record.Field(offset), 256); };
    Envelope &env = instrument.m_VolumeEnvelope;
    env.clear();
    env.m_Flags = EnvelopeFlag::On;
    uint32_t tick = 0;
    uint16_t previous = level(6);
    env.push_back({0, static_cast<uint8_t>(previous / 4)});
    const AMPhase phases[] = {
        {level(8), record.Field(10), false, false},  // attack 1
        {level(12), record.Field(14), false, false}, // attack 2
        {level(16), record.Field(18), false, false}, // decay to the sustain level
        {level(16), record.Field(20), true, false},  // sustain
        {0, record.Field(24), false, true},          // release
    };
    for (const AMPhase &phase : phases)
    {
        const uint32_t speed = std::min<uint32_t>(phase.speed, 256);
        uint32_t duration = 0;
        if (phase.isSustain)
        {
            // For the sustain phase the field is a duration in ticks, cut to 256, not a speed.
            // With 0 no point is added and the release starts at once.
            duration = speed;
        }
        else if (speed == 0)
        {
            env.m_Flags |= EnvelopeFlag::Loop;
            // Looping on the last point added freezes the envelope there; the remaining phases are
            // not added.
            env.m_LoopStart = env.m_LoopEnd = static_cast<uint8_t>(env.size() - 1);
            break;
        }
        else
        {
            const uint32_t distance = std::abs(int(phase.level) - int(previous));
            // The time depends on the share of the range still ahead that the phase covers. From
            // 64 to 128 at speed 2 the range is 256 - 64 = 192, giving 64 * 256 / (192 * 2) = 42
            // ticks. A release measures against the full 256: from 128 at speed 8 it takes 128 *
            // 256 / (256 * 8) = 16 ticks.
            uint32_t range = phase.isRelease ? 256 : phase.level > previous ? 256 - previous : previous;
            // Staying at level 0 gives a range of 0, which would divide by zero below.
            range = std::max<uint32_t>(range, 1);
            duration = std::max<uint32_t>(1, distance * 256 / (range * speed));
        }
        if (duration != 0)
        {
            tick = std::min<uint32_t>(tick + duration, 0xFFFF);
            env.push_back({static_cast<uint16_t>(tick), static_cast<uint8_t>(phase.level / 4)});
        }
        previous = phase.level;
    }

    const auto drop = static_cast<int16_t>(record.Field(28));
    if (drop != 0)
    {
        Envelope &pitch = instrument.m_PitchEnvelope;
        pitch.clear();
        pitch.m_Flags = EnvelopeFlag::On;
        pitch.push_back({0, 32});
        // A larger drop reaches the end of the pitch range sooner: 16 takes 1024 / 16 = 64 ticks
        // from the middle value 32 down to 0, and -16 takes as long up to 64.
        pitch.push_back({static_cast<uint16_t>(1024 / std::abs(int(drop))), static_cast<uint8_t>(drop > 0 ? 0 : 64)});
    }
}
