#include "soundlib/formats/MO3Unpack.h"

#include "common/FileCursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

zik::FileCursor CursorOver(const Bytes &bytes)
{
    return zik::FileCursor(bytes.data(), bytes.data() + bytes.size());
}

// Control bits go into a byte reserved in the stream at the moment the first of its eight bits is written, which
// is where the unpacker fetches it.
class ControlBitWriter
{
public:
    void Bit(unsigned b)
    {
        if (m_BitsLeft == 0)
        {
            m_ControlPos = m_Out.size();
            m_Out.push_back(0);
            m_BitsLeft = 8;
        }
        m_BitsLeft--;
        if (b)
            m_Out[m_ControlPos] |= static_cast<uint8_t>(1u << m_BitsLeft);
    }
    void Byte(uint8_t b) { m_Out.push_back(b); }
    const Bytes &Data() const { return m_Out; }

private:
    Bytes m_Out;
    std::size_t m_ControlPos = 0;
    int m_BitsLeft = 0;
};

class MO3StreamWriter : public ControlBitWriter
{
public:
    explicit MO3StreamWriter(uint8_t first) { Byte(first); }
    void Literal(uint8_t b)
    {
        Bit(0);
        Byte(b);
    }
    // offset 0 reuses the previous offset; lengthCode is L before the extra that far offsets add.
    void Reference(int offset, unsigned lengthCode)
    {
        Bit(1);
        if (offset == 0)
        {
            Gamma(2);
        }
        else
        {
            const unsigned n = unsigned(-offset - 1);
            Gamma(n / 256 + 3);
            Byte(static_cast<uint8_t>(n % 256));
        }
        if (lengthCode <= 3)
        {
            Bit(lengthCode >> 1);
            Bit(lengthCode & 1);
        }
        else
        {
            Bit(0);
            Bit(0);
            Gamma(lengthCode - 2);
        }
    }

private:
    void Gamma(unsigned v)
    {
        for (int i = std::bit_width(v) - 2; i >= 0; i--)
        {
            Bit((v >> i) & 1);
            Bit(i > 0);
        }
    }
};

// The result and the bytes produced (all of dst, which is exactly `size` long).
std::pair<bool, Bytes> Unpack(const Bytes &source, uint32_t size)
{
    Bytes dst(size, 0xEE);
    zik::FileCursor file = CursorOver(source);
    const bool ok = UnpackMO3Data(file, dst.data(), size);
    return {ok, dst};
}

TEST(MO3Unpack, FirstByteAndLiterals)
{
    const struct
    {
        Bytes source;
        uint32_t size;
        bool ok;
        Bytes start; // expected first bytes of the output
    } cases[] = {
        {{0x41, 0x00}, 1, true, {0x41}},
        {{0x41, 0x00}, 2, false, {0x41}}, // control bit 0 asks for a literal that is not there
        {{0x41, 0x00}, 0, false, {}},
        {{}, 1, true, {0x00}},
        {{0x41, 0x00, 0x42}, 2, true, {0x41, 0x42}},
    };
    for (const auto &c : cases)
    {
        const auto [ok, out] = Unpack(c.source, c.size);
        EXPECT_EQ(ok, c.ok) << c.size;
        EXPECT_TRUE(std::equal(c.start.begin(), c.start.end(), out.begin())) << c.size;
    }
}

TEST(MO3Unpack, BackReferences)
{
    {
        // Offset -1 with L = 3 repeats the last byte 3 + 1 times, and the cursor stops after the stream.
        MO3StreamWriter w('A');
        w.Reference(-1, 3);
        Bytes source = w.Data();
        source.push_back(0x99);
        Bytes dst(5);
        zik::FileCursor file = CursorOver(source);
        EXPECT_TRUE(UnpackMO3Data(file, dst.data(), 5));
        EXPECT_EQ(dst, Bytes(5, 'A'));
        EXPECT_EQ(file.Tell(), source.size() - 1);
        EXPECT_FALSE(Unpack(w.Data(), 6).first);
        // Longer than what is left to produce: stop rather than write past the end.
        const auto [ok, out] = Unpack(w.Data(), 3);
        EXPECT_FALSE(ok);
        EXPECT_EQ(out, (Bytes{'A', 0xEE, 0xEE}));
    }
    {
        // An overlapping copy repeats the pattern; a reused offset adds no extra; long lengths are gamma-coded.
        MO3StreamWriter w('A');
        w.Literal('B');
        w.Reference(-2, 4); // 5 bytes
        w.Literal('C');
        w.Reference(0, 2); // previous offset -2, 2 bytes
        const Bytes expected = {'A', 'B', 'A', 'B', 'A', 'B', 'A', 'C', 'A', 'C'};
        const auto [ok, out] = Unpack(w.Data(), uint32_t(expected.size()));
        EXPECT_TRUE(ok);
        EXPECT_EQ(out, expected);
    }
    {
        // The previous offset starts at 0: reusing it before one was set ends the data.
        MO3StreamWriter w('A');
        w.Reference(0, 1);
        w.Literal('B');
        const auto [ok, out] = Unpack(w.Data(), 3);
        EXPECT_FALSE(ok);
        EXPECT_EQ(out[1], 0xEE);
    }
    {
        // An offset before the start of the output ends the data.
        MO3StreamWriter w('A');
        w.Literal('B');
        w.Reference(-3, 1);
        EXPECT_FALSE(Unpack(w.Data(), 4).first);
    }
}

// Far offsets earn longer copies: one more byte beyond -1280, another beyond -32000.
TEST(MO3Unpack, FarOffsetsAddToTheLength)
{
    constexpr uint32_t Prefix = 33000;
    MO3StreamWriter prefix(0);
    for (uint32_t i = 1; i < Prefix; i++)
        prefix.Literal(static_cast<uint8_t>(i * 7));
    const struct
    {
        int offset;
        uint32_t extra;
    } cases[] = {{-1280, 1}, {-1281, 2}, {-32000, 2}, {-32001, 3}};
    for (const auto &c : cases)
    {
        MO3StreamWriter w = prefix;
        w.Reference(c.offset, 1);
        const uint32_t copied = 1 + c.extra;
        const auto [ok, out] = Unpack(w.Data(), Prefix + copied);
        EXPECT_TRUE(ok) << c.offset;
        for (uint32_t i = 0; i < copied; i++)
            EXPECT_EQ(out[Prefix + i], static_cast<uint8_t>((Prefix + c.offset + i) * 7)) << c.offset;
        EXPECT_FALSE(Unpack(w.Data(), Prefix + copied + 1).first) << c.offset;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Delta codes

// Writes the codes that decode to the given deltas, keeping the width as the decoder does.
Bytes EncodeDeltas(const std::vector<int> &deltas, bool sixteenBit)
{
    ControlBitWriter w;
    unsigned width = sixteenBit ? 8 : 4;
    for (const int d : deltas)
    {
        const unsigned u = d >= 0 ? 2u * unsigned(d) + 1 : 2u * unsigned(-1 - d);
        const bool pairs = sixteenBit && width < 5;
        unsigned prefix = std::max(1, int(std::bit_width(u)) - int(width));
        if (pairs)
            prefix = (prefix + 1) & ~1u;
        const unsigned total = prefix + width;
        for (unsigned i = 0; i < prefix; i++)
        {
            w.Bit((u >> (total - 1 - i)) & 1);
            if (!pairs || (i & 1))
                w.Bit(i + 1 < prefix);
        }
        for (unsigned i = prefix; i < total; i++)
            w.Bit((u >> (total - 1 - i)) & 1);
        const unsigned k = u < 4 ? 1 : unsigned(std::bit_width(u)) - 1;
        width = (width + k) / 2;
    }
    return w.Data();
}

template <typename T>
std::vector<T> DecodeDelta(const Bytes &source, uint32_t frames, unsigned channels, bool prediction)
{
    std::vector<T> out(std::size_t(frames) * channels);
    zik::FileCursor file = CursorOver(source);
    if (prediction)
        UnpackMO3DeltaPredictionSample(file, out.data(), frames, channels);
    else
        UnpackMO3DeltaSample(file, out.data(), frames, channels);
    return out;
}

TEST(MO3Delta, ExhaustedSourceGivesMinusOneDeltas)
{
    EXPECT_EQ(DecodeDelta<int8_t>({}, 4, 1, false), (std::vector<int8_t>{-1, -2, -3, -4}));
    EXPECT_EQ(DecodeDelta<int16_t>({}, 3, 1, false), (std::vector<int16_t>{-1, -2, -3}));
    // Channels one after the other, the running value carried from one to the next.
    EXPECT_EQ(DecodeDelta<int8_t>({}, 2, 2, false), (std::vector<int8_t>{-1, -3, -2, -4}));
    // 0x14: prefix 0, stop, 4 bits 0101 -> +2 (width becomes 3); the rest decodes as -1 each.
    EXPECT_EQ(DecodeDelta<int8_t>({0x14, 0x00}, 5, 1, false), (std::vector<int8_t>{2, 1, 0, -1, -2}));
}

TEST(MO3Delta, RandomDeltasRoundTripAndWrap)
{
    std::mt19937 rng(5);
    for (const bool sixteenBit : {false, true})
    {
        const int limit = sixteenBit ? 32767 : 127;
        std::vector<int> deltas;
        for (int i = 0; i < 3000; i++)
        {
            // Mostly small steps (narrow codes, 16-bit prefix pairs), now and then a jump to the extremes.
            const int range = (i % 50 == 0) ? limit : 6;
            deltas.push_back(std::uniform_int_distribution<int>(-range - 1, range)(rng));
        }
        deltas[10] = limit;
        deltas[11] = -limit - 1;
        const Bytes source = EncodeDeltas(deltas, sixteenBit);
        int value = 0;
        std::vector<int> expected;
        for (const int d : deltas)
        {
            value = sixteenBit ? int16_t(uint16_t(value + d)) : int8_t(uint8_t(value + d));
            expected.push_back(value);
        }
        // Stereo: the first half of the codes fills the left channel.
        const uint32_t frames = uint32_t(deltas.size() / 2);
        std::vector<int> decoded;
        if (sixteenBit)
        {
            const auto out = DecodeDelta<int16_t>(source, frames, 2, false);
            for (unsigned c = 0; c < 2; c++)
                for (uint32_t i = 0; i < frames; i++)
                    decoded.push_back(out[i * 2 + c]);
        }
        else
        {
            const auto out = DecodeDelta<int8_t>(source, frames, 2, false);
            for (unsigned c = 0; c < 2; c++)
                for (uint32_t i = 0; i < frames; i++)
                    decoded.push_back(out[i * 2 + c]);
        }
        EXPECT_EQ(decoded, expected) << sixteenBit;
    }
}

// A step followed by zero deltas keeps extrapolating the slope until the prediction is held at the range; the
// sample itself wraps.
TEST(MO3Delta, PredictionExtrapolatesAndClamps)
{
    std::vector<int> deltas8 = {10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(DecodeDelta<int8_t>(EncodeDeltas(deltas8, false), 11, 1, true),
              (std::vector<int8_t>{10, 25, 40, 55, 70, 85, 100, 115, 127, 127, -128}));
    // d >> 1 rounds towards minus infinity: -3 gives -2.
    EXPECT_EQ(DecodeDelta<int8_t>(EncodeDeltas({-3, 0}, false), 2, 1, true), (std::vector<int8_t>{-3, -8}));
    EXPECT_EQ(DecodeDelta<int16_t>(EncodeDeltas({30000, 0, 0}, true), 3, 1, true),
              (std::vector<int16_t>{30000, 32767, 32767}));
    EXPECT_EQ(DecodeDelta<int16_t>(EncodeDeltas({-30000, 0}, true), 2, 1, true),
              (std::vector<int16_t>{-30000, -32768}));
}

} // namespace
