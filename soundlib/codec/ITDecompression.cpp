// The IT 2.14 / 2.15 sample decoder. A damaged file never fails the whole sample: a short block ends where
// its data ends, and the next block carries on at the frame where decoding stopped.

#include "soundlib/codec/ITCompression.h"

#include "soundlib/codec/BitReader.h"
#include "soundlib/codec/ITCompressionDetail.h"
#include "soundlib/model/Sample.h"

#include "common/FileCursor.h"

#include <algorithm>

namespace
{

using ITCompressionDetail::LastEscapeWidth;
using ITCompressionDetail::Traits;

// Unpacks one channel of IT-compressed sample data into every m_Stride-th slot of the output.
// Decode walks the length-prefixed blocks, DecodeBlock reads codes of varying bit width from one
// block, and ChangedWidth tells whether a code is a value or a new width. The bit reader, the
// width and the running sums start afresh in each block, while m_Decoded carries on through them.
// The channels are decoded one after the other from the same cursor, so their order must stay.
template <typename T>
class ChannelDecoder
{
    using Tr = Traits<T>;

public:
    ChannelDecoder(T *output, unsigned stride, uint32_t length, bool is215)
        : m_Output(output), m_Stride(stride), m_Length(length), m_Is215(is215)
    {
    }

    void Decode(zik::FileCursor &file)
    {
        while (m_Decoded < m_Length)
        {
            if (!file.HasBytes(2))
                return;
            const uint16_t blockBytes = file.ReadUint16LE();
            // An empty block yields no frames but has used up its two size bytes, so the loop
            // still moves towards the end of the file.
            if (blockBytes == 0)
                continue;
            // The block gets a cursor of its own, so bits it leaves unread are not taken for the
            // next block's size.
            const zik::FileCursor block = file.ReadChunk(blockBytes);
            try
            {
                DecodeBlock(block);
            }
            catch (const BitReader::eof &)
            {
                // The block's data ended early; the next block continues from here.
            }
        }
    }

private:
    void DecodeBlock(const zik::FileCursor &block)
    {
        BitReader bits(block);
        T m1 = 0, m2 = 0;
        int width = Tr::DefaultWidth;
        // 40000 frames of 8-bit data, for example, come as one block of 32768 and one of 7232.
        uint32_t framesLeft = std::min(m_Length - m_Decoded, Tr::BlockFrames);
        // At the default width a change code can ask for up to 256 or 65536 bits; such a width
        // ends the block before ReadBits or the shifts see it.
        while (framesLeft > 0 && width <= Tr::DefaultWidth)
        {
            const uint32_t code = bits.ReadBits(width);
            const int newWidth = ChangedWidth(bits, code, width);
            if (newWidth != 0)
            {
                width = newWidth;
                continue;
            }
            // Codes are differences and the sums wrap within T. With codes 1, 1, 1, m1 runs 1, 2,
            // 3 and m2, the sum of those sums, runs 1, 3, 6.
            m1 = static_cast<T>(m1 + Value(code, width));
            m2 = static_cast<T>(m2 + m1);
            m_Output[std::size_t(m_Decoded) * m_Stride] = m_Is215 ? m2 : m1;
            m_Decoded++;
            framesLeft--;
        }
    }

    // The width a change code asks for, or 0 when the code is a value.
    static int ChangedWidth(BitReader &bits, uint32_t code, int width)
    {
        const uint32_t top = 1u << (width - 1);
        int change;
        // At width 6 the escape is 32. If the bits after it read 5, the change number is 6, which
        // the skip below turns into width 7.
        if (width <= LastEscapeWidth)
        {
            if (code != top)
                return 0;
            change = static_cast<int>(bits.ReadBits(Tr::EscapeBits)) + 1;
        }
        else if (width < Tr::DefaultWidth)
        {
            // At width 7 of 8-bit data the codes 60..67 are changes numbered 1..8: 60 asks for
            // width 1, and 66, number 7, for width 8.
            if (code < top - Tr::ChangeSpan || code > top + Tr::ChangeSpan - 1)
                return 0;
            change = static_cast<int>(code - (top - Tr::ChangeSpan)) + 1;
        }
        else
        {
            // Here the bit above the value bits marks a change and the rest holds the width less
            // one, with no skipping: 0x106 gives width 7.
            if ((code & (Tr::DefaultMask + 1)) == 0)
                return 0;
            return static_cast<int>(code & Tr::DefaultMask) + 1;
        }
        // The numbering skips the current width.
        return change >= width ? change + 1 : change;
    }

    static T Value(uint32_t code, int width)
    {
        if (width == Tr::DefaultWidth)
            return static_cast<T>(code & Tr::DefaultMask);
        // Moves the code's top bit to bit 31 and back to extend the sign: at width 7, 0x7F becomes
        // -1.
        const int shift = 32 - width;
        return static_cast<T>(static_cast<int32_t>(code << shift) >> shift);
    }

    T *m_Output;
    unsigned m_Stride;
    uint32_t m_Length;
    bool m_Is215;
    // Frames written so far; it stays at or below m_Length, so the unsigned subtraction in
    // DecodeBlock cannot wrap.
    uint32_t m_Decoded = 0;
};

template <typename T>
void DecompressSample(zik::FileCursor &file, Sample &sample, bool is215)
{
    const unsigned channels = sample.ChannelCount();
    T *data = static_cast<T *>(sample.GetData());
    for (unsigned channel = 0; channel < channels; channel++)
        ChannelDecoder<T>(data + channel, channels, sample.m_Length, is215).Decode(file);
}

} // namespace

ITSampleDecompressor::ITSampleDecompressor(zik::FileCursor &file, Sample &sample, bool is215)
{
    if (!sample.HasData())
        return;
    if (sample.m_Flags & SampleFlag::SixteenBit)
        DecompressSample<int16_t>(file, sample, is215);
    else
        DecompressSample<int8_t>(file, sample, is215);
}
