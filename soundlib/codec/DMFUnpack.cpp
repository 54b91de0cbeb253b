// X-Tracker's Huffman-packed samples: a code tree of up to 256 nodes carrying 7-bit delta magnitudes, then per
// output byte a sign bit and a code; the bytes are the running sum of the signed deltas.

#include "soundlib/codec/DMFUnpack.h"

#include "soundlib/codec/BitReader.h"

#include <array>

namespace
{

struct DMFHuffmanNode
{
    int16_t left = 0, right = 0;
    uint8_t value = 0;
};

// The fixed table of nodes the stream's tree is built into.
struct DMFHuffmanTree
{
    std::array<DMFHuffmanNode, 256> nodes{};
    int count = 0;

    static bool IsNode(int16_t index) { return index >= 0 && index < 256; }

    // Builds the subtree whose first node is the next one; each right child continues the same level, so the
    // recursion only goes as deep as the left branches.
    void Build(BitReader &bits)
    {
        while (count < 256)
        {
            const int k = count;
            nodes[k].value = static_cast<uint8_t>(bits.ReadBits(7));
            const bool hasLeft = bits.ReadBits(1) != 0;
            const bool hasRight = bits.ReadBits(1) != 0;
            count++;
            if (hasLeft)
            {
                nodes[k].left = static_cast<int16_t>(count);
                Build(bits);
            }
            else
                nodes[k].left = -1;
            if (!hasRight)
            {
                nodes[k].right = -1;
                return;
            }
            nodes[k].right = static_cast<int16_t>(count);
        }
    }
};

} // namespace

std::size_t DMFUnpack(zik::FileCursor &file, uint8_t *dest, std::size_t size)
{
    BitReader bits(file);
    DMFHuffmanTree tree;
    try
    {
        tree.Build(bits);
        uint8_t value = 0, sum = 0;
        for (std::size_t i = 0; i < size; i++)
        {
            const bool negative = bits.ReadBits(1) != 0;
            int16_t node = 0;
            do
            {
                const int16_t next = bits.ReadBits(1) ? tree.nodes[node].right : tree.nodes[node].left;
                if (!DMFHuffmanTree::IsNode(next))
                    break;
                node = next;
                value = tree.nodes[node].value;
            } while (tree.nodes[node].left >= 0 && tree.nodes[node].right >= 0);
            if (negative)
                value = static_cast<uint8_t>(~value);
            sum = static_cast<uint8_t>(sum + value);
            dest[i] = sum;
        }
    }
    catch (const BitReader::eof &)
    {
        // The stream ran dry before the sample was whole: the file lost some of its data, even when the chunk
        // holding the stream is complete.
        zik::FileCursor::NoteShortRead();
    }
    return bits.BytesConsumed();
}
