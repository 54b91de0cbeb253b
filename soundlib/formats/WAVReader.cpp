// A RIFF WAVE file opened as a song: each channel of the file becomes a mono sample, and one row of triggers
// followed by empty patterns plays them all together for the file's length.

#include "common/FileCursorText.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/WAVModuleTiming.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/LoadBudget.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/samplefiles/WavFileParser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// One stored value as a 16-bit sample value.
int16_t ConvertValue(const uint8_t *p, unsigned bytes, bool isFloat)
{
    if (isFloat)
    {
        uint32_t bits;
        std::memcpy(&bits, p, 4); // little-endian host
        float v;
        std::memcpy(&v, &bits, 4);
        // Not-a-number would pass through the clamp, and casting it to an integer is undefined, so
        // it becomes silence.
        if (std::isnan(v))
            v = 0;
        // 0.5 gives 16384. 1.0 gives 32768, one more than 16 bits can hold, which the second clamp
        // brings down to 32767.
        const double scaled = std::floor(std::clamp(double(v), -1.0, 1.0) * 32768.0 + 0.5);
        return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
    }
    switch (bytes)
    {
    case 1:
        return static_cast<int16_t>(p[0] - 128);
    case 2:
        return static_cast<int16_t>(p[0] | (p[1] << 8));
    // Only the top two bytes are kept: 0x123456, stored as 56 34 12, gives 0x1234.
    case 3:
        return static_cast<int16_t>(p[1] | (p[2] << 8));
    default:
        return static_cast<int16_t>(p[2] | (p[3] << 8));
    }
}

} // namespace

// Adds orders until the speed falls below 32, rounding up so that the rows cover all ticks. Ten
// seconds make 501 ticks: one order at speed 8 lasts 512. Sixty seconds make 3001: the first try
// gives 48, so a second order is added and the speed drops to 24, which lasts 3072. The search
// stops at 65535 orders, where the speed may stay higher. A sample rate of 0 counts as 1, which
// avoids a division by zero.
WavModuleTiming ComputeWavModuleTiming(uint32_t frames, uint32_t sampleRate)
{
    // In 64 bits: files of more than half an hour at 44.1 kHz overflow 32.
    const uint64_t ticks = uint64_t(frames) * 50 / std::max<uint32_t>(sampleRate, 1) + 1;
    uint64_t speed = (ticks + 63) / 63;
    uint32_t orders = 1;
    while (speed >= 32 && orders < 65535)
    {
        orders++;
        speed = (ticks + 64ull * orders - 1) / (64ull * orders);
    }
    return {static_cast<uint32_t>(std::min<uint64_t>(speed, 0xFFFFFFFF)), orders};
}

bool CSoundFile::ReadWAV(zik::FileCursor &file, LoadFlags flags)
{
    WavFileParser wav(file);
    const uint16_t format = wav.GetSampleFormat();
    const uint16_t channels = wav.GetNumChannels(), bits = wav.GetBitsPerSample();
    if (!wav.IsValid() || channels < 1 || channels > 127 || bits < 1 || bits > 32 ||
        (format != WavFormat::PCM && format != WavFormat::IEEEFloat))
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;

    InitializeForType(MOD_TYPE_NATIVE);
    m_ContainerType = 7;
    // A mono file still gets two channels, and both trigger sample 1, one panned hard left and the
    // other hard right. With two or more channels, the second trigger loop below overwrites these
    // with one sample per channel.
    m_NumChannels = std::max<CHANNELINDEX>(channels, 2);
    m_Patterns.SetSize(2);
    if (!m_Patterns.CreateAt(0, 64) || !m_Patterns.CreateAt(1, 64))
        return false;
    m_FormatDetails.formatName = u"RIFF WAVE";
    m_FormatDetails.type = u"wav";
    m_FormatDetails.charset = zik::Charset::Windows1252;

    const uint32_t frames = wav.GetSampleLength(), rate = wav.GetSampleRate();
    const WavModuleTiming timing = ComputeWavModuleTiming(frames, rate);
    Sequence &order = m_Sequences();
    order.Initialize();
    // The added entries point to pattern 1, the empty one. Playing pattern 0 again would start the
    // samples anew.
    order.resize(timing.orders, 1);

    m_NumSamples = channels;
    // This is 125 BPM in ten-thousandths. ComputeWavModuleTiming counts 50 ticks a second, so its
    // result holds only at this tempo.
    m_DefaultTempo = 1250000;
    m_SongFlags = SongFlag::LinearSlides;
    m_NumInstruments = 0;
    m_DefaultSpeed = timing.speed;
    for (CHANNELINDEX chn = 0; chn < m_NumChannels; chn++)
    {
        m_ChannelSettings[chn].Reset();
        m_ChannelSettings[chn].panning = (chn & 1) ? 256 : 0;
    }

    Pattern &triggers = m_Patterns[0];
    for (CHANNELINDEX chn = 0; chn < 2; chn++)
    {
        triggers.GetCell(0, chn).note = 61;
        triggers.GetCell(0, chn).instr = 1;
    }
    for (CHANNELINDEX chn = 0; chn < channels; chn++)
    {
        triggers.GetCell(0, chn).note = 61;
        triggers.GetCell(0, chn).instr = static_cast<uint8_t>(chn + 1);
    }

    const bool isFloat = format == WavFormat::IEEEFloat;
    // Values take whole bytes: 12 bits are stored in two and 20 bits in three. Float counts as
    // four bytes whatever bit count the file states, as ConvertValue reads four.
    const unsigned bytes = isFloat ? 4 : (bits <= 8 ? 1 : (bits <= 16 ? 2 : (bits <= 24 ? 3 : 4)));
    const std::size_t stride = std::size_t(channels) * bytes;
    const zik::FileCursor &data = wav.GetSampleData();
    const auto view = data.RemainingDataView();
    for (SAMPLEINDEX i = 0; i < channels; i++)
    {
        const SAMPLEINDEX slot = static_cast<SAMPLEINDEX>(i + 1);
        Sample &sample = m_Samples[slot];
        sample.ResetToDefaults(MOD_TYPE_NATIVE);
        sample.m_Flags = SampleFlag::Panning;
        sample.m_Length = frames;
        sample.m_C5Rate = rate;
        char name[32] = {};
        wav.ApplySampleSettings(sample, zik::Charset::Locale, name);
        SetSampleName(slot, zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, name, sizeof(name)));
        if (channels > 1)
        {
            static constexpr uint16_t kPans[4] = {0, 256, 64, 192};
            // The first four go left, right, half left and half right, later ones to the centre.
            // In a file of three channels the third is centred as well.
            sample.m_Panning = i < 4 ? kPans[i] : 128;
            if (i == 2 && channels == 3)
                sample.m_Panning = 128;
            if (i == 2 || i == 3)
            {
                triggers.GetCell(0, i).command = EffectCommand::S3MExtended;
                triggers.GetCell(0, i).param = 0x91; // surround
            }
        }
        if (bits > 8 || isFloat)
            sample.m_Flags |= SampleFlag::SixteenBit;
        // If the data ends before this channel's first value, the sample keeps its settings but
        // gets no data. Past this test the subtraction below can't wrap.
        if (std::size_t(i) * bytes >= view.size())
            continue;
        if (!LoadBudget::AllocateSample(sample, sample.m_Length))
            continue;
        const std::size_t available = (view.size() - std::size_t(i) * bytes) / stride;
        const uint32_t count = static_cast<uint32_t>(std::min<std::size_t>(sample.m_Length, available));
        const uint8_t *p = reinterpret_cast<const uint8_t *>(view.data()) + std::size_t(i) * bytes;
        if (sample.m_Flags & SampleFlag::SixteenBit)
        {
            int16_t *out = sample.GetSample16();
            // The channels are interleaved: in 16-bit stereo the stride is 4, so the second
            // channel is read at bytes 2, 6, 10 and so on.
            for (uint32_t f = 0; f < count; f++, p += stride)
                out[f] = ConvertValue(p, bytes, isFloat);
        }
        else
        {
            int8_t *out = sample.GetSample8();
            // 8-bit WAVE data is unsigned: 0, 128 and 255 become -128, 0 and 127.
            for (uint32_t f = 0; f < count; f++, p += stride)
                out[f] = static_cast<int8_t>(p[0] - 128);
        }
        // The loops have to lie within the sample before the padding is filled, since the padding
        // depends on where they end.
        sample.ClampLoops();
        if (sample.m_Flags & SampleFlag::SixteenBit)
            sample.FillLoopPadding16(m_CompatFlags);
        else
            sample.FillLoopPadding8(m_CompatFlags);
    }
    return true;
}
