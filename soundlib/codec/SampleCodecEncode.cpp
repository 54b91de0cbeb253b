// Encoders of the viewed layouts: the inverse of every decoder in SampleCodecDecode.cpp, so that what we save
// loads back as it was.

#include "soundlib/codec/SampleCodecConvert.h"
#include "soundlib/codec/SampleCodecDetail.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>

namespace SampleCodecDetail
{

// Turns a sample's frames into one of the viewed layouts and sends the bytes out through a small
// buffer. EncodeViewed refuses what it cannot write, then sets up a FrameReader that yields values
// already at the decoded width and channel count. Plain forms run through ForEachValue, which
// fixes the stored order, while the ADPCM and PTM forms pull mono frames themselves. The bytes all
// pass through ByteSink, so the returned size is the growth of its count, and they reach the
// stream when the buffer fills or is flushed.
void ByteSink::Flush()
{
    if (m_Used == 0)
        return;
    if (!m_Failed)
    {
        m_Stream.write(reinterpret_cast<const char *>(m_Buffer), static_cast<std::streamsize>(m_Used));
        m_Failed = !m_Stream;
    }
    // Bytes count even when the stream refused them, so BytesPut tells how much was encoded, not
    // how much was written. Resetting m_Used after a failure too keeps Put inside its buffer.
    m_Total += m_Used;
    m_Used = 0;
}

namespace
{

// The sample's frames as values of the stored width (8 or 16 bits) and channel count: a 16-bit sample gives
// its high bytes to 8-bit data, an 8-bit one is widened, stereo is mixed down to (left + right + 1) / 2 for
// mono data and mono is doubled for stereo data.
class FrameReader
{
public:
    FrameReader(const EncodeSource &source, bool to16Bit, bool toStereo)
        : m_Source(source), m_To16Bit(to16Bit), m_ToStereo(toStereo)
    {
    }

    int Value(uint32_t frame, unsigned channel) const
    {
        int v;
        // The mix divides toward zero: 3 and 4 give 8 / 2 = 4, while -3 and -4 give -6 / 2 = -3.
        if (m_Source.stereo)
            v = m_ToStereo ? Raw(frame * 2 + channel) : (Raw(frame * 2) + Raw(frame * 2 + 1) + 1) / 2;
        else
            v = Raw(frame);
        // 0x1234 becomes 0x12; the shift keeps the sign, so -1 stays -1.
        if (m_Source.sixteenBit && !m_To16Bit)
            return v >> 8;
        // -128 becomes -32768 and 127 becomes 32512, so the high byte is again the 8-bit value.
        if (!m_Source.sixteenBit && m_To16Bit)
            return v * 256;
        return v;
    }

private:
    int Raw(std::size_t index) const
    {
        return m_Source.sixteenBit ? static_cast<const int16_t *>(m_Source.data)[index]
                                   : static_cast<const int8_t *>(m_Source.data)[index];
    }

    const EncodeSource &m_Source;
    bool m_To16Bit;
    bool m_ToStereo;
};

// Calls emit(channel, value) in stored order. With rightMinusLeft the right channel gives its difference to
// the left one (the MT2 split form).
template <typename Emit>
void ForEachValue(const FrameReader &reader, uint8_t layout, uint32_t count, bool rightMinusLeft, Emit &&emit)
{
    switch (layout)
    {
    case SampleCodec::Mono:
        for (uint32_t f = 0; f < count; f++)
            emit(0u, reader.Value(f, 0));
        break;
    case SampleCodec::StereoInterleaved:
        for (uint32_t f = 0; f < count; f++)
        {
            emit(0u, reader.Value(f, 0));
            emit(1u, reader.Value(f, 1));
        }
        break;
    // Split stereo: the whole left block goes out before the first right value, so the frames are
    // walked twice.
    default:
        for (uint32_t f = 0; f < count; f++)
            emit(0u, reader.Value(f, 0));
        for (uint32_t f = 0; f < count; f++)
            emit(1u, rightMinusLeft ? reader.Value(f, 1) - reader.Value(f, 0) : reader.Value(f, 1));
        break;
    }
}

// Sends the low `bytes` bytes and drops everything above them, so callers may pass sign-extended
// or overflowing values. For three bytes the shifts are 16, 8, 0 in big-endian order and 0, 8, 16
// in little-endian.
void PutValue(ByteSink &sink, uint64_t bits, unsigned bytes, bool bigEndian)
{
    for (unsigned i = 0; i < bytes; i++)
    {
        const unsigned shift = 8 * (bigEndian ? bytes - 1 - i : i);
        sink.Put(static_cast<uint8_t>(bits >> shift));
    }
}

// Signed integer of the stored width from a value of the decoded width (8 bits for 8-bit data, else 16).
uint64_t WidenSigned(int v, unsigned bitDepth)
{
    // The sign must fill all 64 bits before the shift. At 24 bits 0x1234 becomes 0x123400: the
    // value takes the top bytes and zeros fill the rest.
    const uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(v));
    return bitDepth <= 16 ? bits : bits << (bitDepth - 16);
}

// The 16 most frequent steps of the data as the delta table, then for each frame the step that comes nearest;
// data with at most 16 distinct steps is stored exactly.
void EncodeADPCM(const FrameReader &reader, uint32_t count, ByteSink &sink)
{
    std::array<uint32_t, 256> histogram{};
    uint8_t previous = 0;
    for (uint32_t f = 0; f < count; f++)
    {
        const uint8_t v = static_cast<uint8_t>(reader.Value(f, 0));
        // Steps wrap modulo 256, so going from 100 to -100 counts as a step of 56.
        histogram[static_cast<uint8_t>(v - previous)]++;
        previous = v;
    }
    std::array<uint8_t, 256> steps;
    std::iota(steps.begin(), steps.end(), uint8_t(0));
    // The stable sort leaves equally frequent steps in ascending order, so the table depends on
    // the data alone.
    std::stable_sort(steps.begin(), steps.end(), [&](uint8_t a, uint8_t b) { return histogram[a] > histogram[b]; });
    std::array<uint8_t, 16> table;
    std::copy_n(steps.begin(), 16, table.begin());
    for (uint8_t step : table)
        sink.Put(step);

    uint8_t acc = 0;
    // Picks a table index and moves acc to the value that index decodes to, so it must be called
    // once per frame, in order. Measuring from acc and not from the true previous frame keeps
    // errors from adding up: with acc 10, target 13 and steps 2 and 5, it takes 2, and the next
    // frame is measured from 12.
    auto nearest = [&](uint8_t target)
    {
        unsigned best = 0;
        int bestError = 256;
        for (unsigned k = 0; k < 16; k++)
        {
            // The distance wraps like the decoder's sum, so it is at most 128 and the first entry
            // always beats the initial 256.
            const int error = std::abs(static_cast<int8_t>(static_cast<uint8_t>(target - acc - table[k])));
            if (error < bestError)
            {
                bestError = error;
                best = k;
            }
        }
        acc = static_cast<uint8_t>(acc + table[best]);
        return static_cast<uint8_t>(best);
    };
    for (uint32_t f = 0; f < count; f += 2)
    {
        const uint8_t low = nearest(static_cast<uint8_t>(reader.Value(f, 0)));
        // An odd count leaves the last high nibble 0, which stands for no frame and must not move
        // acc.
        const uint8_t high = f + 1 < count ? nearest(static_cast<uint8_t>(reader.Value(f + 1, 0))) : 0;
        sink.Put(static_cast<uint8_t>(low | (high << 4)));
    }
}

void EncodePTMDelta16(const FrameReader &reader, uint32_t count, ByteSink &sink)
{
    // One running byte links low and high halves alike: 0x1234 at the start stores 0x34, then 0x12
    // - 0x34 = 0xDE, and the next low byte is taken against 0x12.
    uint8_t previous = 0;
    for (uint32_t f = 0; f < count; f++)
    {
        const uint16_t v = static_cast<uint16_t>(reader.Value(f, 0));
        const uint8_t low = static_cast<uint8_t>(v), high = static_cast<uint8_t>(v >> 8);
        sink.Put(static_cast<uint8_t>(low - previous));
        sink.Put(static_cast<uint8_t>(high - low));
        previous = high;
    }
}

} // namespace

std::size_t EncodeViewed(const SampleCodec &codec, const EncodeSource &source, ByteSink &sink)
{
    if (!CanEncodeViewed(codec) || source.data == nullptr || source.frames == 0)
        return 0;
    // The sink may already hold bytes from earlier calls, so only the difference is returned.
    const std::size_t before = sink.BytesPut();
    const bool to16 = DecodesTo16Bit(codec);
    const FrameReader reader(source, to16, !codec.IsMono());
    const uint32_t count = source.frames;
    const unsigned depth = codec.m_BitDepth;
    const unsigned bytes = depth / 8;
    const bool big = codec.m_Endianness == SampleCodec::BigEndian;
    const uint8_t layout = codec.m_Channels;
    const bool split = layout == SampleCodec::StereoSplit;

    switch (codec.m_Encoding)
    {
    case SampleCodec::SignedPCM:
    case SampleCodec::IntPCMNormalize:
        ForEachValue(reader, layout, count, false,
                     [&](unsigned, int v) { PutValue(sink, WidenSigned(v, depth), bytes, big); });
        break;
    case SampleCodec::UnsignedPCM:
        // Flipping the top bit moves the zero point: in 8 bits -128 is stored as 0x00, 0 as 0x80
        // and 127 as 0xFF. This mask fits only 8 and 16 bits, the depths CanDecodeViewed admits
        // here.
        ForEachValue(reader, layout, count, false,
                     [&](unsigned, int v) { PutValue(sink, uint64_t(v ^ (to16 ? 0x8000 : 0x80)), bytes, big); });
        break;
    case SampleCodec::DeltaPCM:
    case SampleCodec::MT2Delta:
    {
        // Each channel has its own predecessor, so interleaved channels don't mix and a split
        // right block starts again from 0. Differences wrap at the stored width: 127 to -128 in 8
        // bits is -255, stored as 0x01.
        int previous[2] = {0, 0};
        const bool mt2 = codec.m_Encoding == SampleCodec::MT2Delta && split;
        ForEachValue(reader, layout, count, mt2,
                     [&](unsigned c, int v)
                     {
                         PutValue(sink, static_cast<uint64_t>(v - previous[c]), bytes, big);
                         previous[c] = v;
                     });
        break;
    }
    case SampleCodec::FloatPCM:
    case SampleCodec::FloatPCMNormalize:
        ForEachValue(reader, layout, count, false,
                     [&](unsigned, int v)
                     {
                         // Full scale is 1.0, so -32768 gives -1.0 and 16384 gives 0.5. Both float
                         // widths hold every 16-bit value exactly.
                         if (depth == 64)
                             PutValue(sink, std::bit_cast<uint64_t>(v / 32768.0), 8, big);
                         else
                             PutValue(sink, std::bit_cast<uint32_t>(static_cast<float>(v) / 32768.0f), 4, big);
                     });
        break;
    case SampleCodec::FloatPCM15:
    case SampleCodec::FloatPCM23:
    {
        // These floats keep integer scale: 16384 is stored as 16384.0 with a factor of 1 and as
        // 4194304.0 with 256.
        const float scale = codec.m_Encoding == SampleCodec::FloatPCM15 ? 1.0f : 256.0f;
        ForEachValue(reader, layout, count, false,
                     [&](unsigned, int v)
                     { PutValue(sink, std::bit_cast<uint32_t>(static_cast<float>(v) * scale), 4, big); });
        break;
    }
    case SampleCodec::PCM7Bit:
        // Halving drops the lowest bit, rounding toward zero: 127 gives 63, -3 gives -1 and -128
        // gives -64.
        ForEachValue(reader, layout, count, false,
                     [&](unsigned, int v) { sink.Put(static_cast<uint8_t>(std::clamp(v / 2, -64, 63))); });
        break;
    case SampleCodec::MuLaw:
        ForEachValue(reader, layout, count, false,
                     [&](unsigned, int v) { sink.Put(EncodeMuLaw(static_cast<int16_t>(v))); });
        break;
    case SampleCodec::ALaw:
        ForEachValue(reader, layout, count, false,
                     [&](unsigned, int v) { sink.Put(EncodeALaw(static_cast<int16_t>(v))); });
        break;
    case SampleCodec::PTMDelta16:
        EncodePTMDelta16(reader, count, sink);
        break;
    case SampleCodec::ADPCM4:
        EncodeADPCM(reader, count, sink);
        break;
    default:
        break;
    }
    return sink.BytesPut() - before;
}

} // namespace SampleCodecDetail
