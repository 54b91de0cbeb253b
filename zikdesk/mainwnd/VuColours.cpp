/*
 * Blends the red, green and blue bytes of the colours separately, in integers, and packs them
 * again with the top byte zero.
 */
#include "zikdesk/mainwnd/VuColours.h"

namespace
{

std::int32_t Component(std::uint32_t colour, int shift)
{
    return static_cast<std::int32_t>((colour >> shift) & 0xFF);
}

std::uint32_t Make(std::int32_t r, std::int32_t g, std::int32_t b)
{
    return static_cast<std::uint32_t>(r & 0xFF) | (static_cast<std::uint32_t>(g & 0xFF) << 8) |
           (static_cast<std::uint32_t>(b & 0xFF) << 16);
}

} // namespace

std::array<std::uint32_t, 64> BuildVuColourTable(std::uint32_t lo, std::uint32_t med, std::uint32_t hi)
{
    std::array<std::uint32_t, 64> table{};
    for (int i = 0; i < 64; i++)
    {
        const int a = i % 32;
        const std::uint32_t start = a < 16 ? lo : med;
        const std::uint32_t end = a < 16 ? med : hi;
        std::int32_t rgb[3];
        for (int c = 0; c < 3; c++)
        {
            const std::int32_t s = Component(start, c * 8), e = Component(end, c * 8);
            // Signed values let a component fall as well as rise. From 0 to 160, step 8 gives 80
            // and step 15 gives 150; step 16 then starts exactly on Med, while Hi itself is never
            // reached.
            rgb[c] = s + (e - s) * (a % 16) / 16;
            if (i >= 32)
                rgb[c] = rgb[c] * 2 / 5;
        }
        table[i] = Make(rgb[0], rgb[1], rgb[2]);
    }
    return table;
}
