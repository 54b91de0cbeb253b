#include "zikdesk/pattern/BuiltinPatternImages.h"

#include "common/Resources.h"

#include <array>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

// The built-in glyph image and the channel meter image, drawn here from a 5 x 7 pixel alphabet of our own and
// stored as 4-bit bitmaps (40-byte header, 16 colours, bottom-up rows) under their resource numbers. Only the glyph
// places are fixed (they are the font records' coordinates); the small font draws every glyph 4 pixels wide.

namespace
{

struct Glyph
{
    char c;
    const char *rows[7];
    // The column the 4-pixel font leaves out: the fourth, unless the glyph's upright stroke is there.
    int narrowDrop = 3;
};

// '#' is ink.
constexpr Glyph Alphabet[] = {
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}, 4},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}, 4},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
    {'b', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "####."}},
    {'c', {".....", ".....", ".###.", "#....", "#....", "#...#", ".###."}},
    {'d', {"....#", "....#", ".##.#", "#..##", "#...#", "#...#", ".####"}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}},
    {'f', {"..##.", ".#..#", ".#...", "###..", ".#...", ".#...", ".#..."}},
    {'g', {".....", ".####", "#...#", "#...#", ".####", "....#", ".###."}},
    {'h', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#"}},
    {'l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {'p', {".....", "####.", "#...#", "#...#", "####.", "#....", "#...."}},
    {'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}},
    {'s', {".....", ".....", ".####", "#....", ".###.", "....#", "####."}},
    {'u', {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"}},
    {'v', {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'#', {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."}, 4},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
    {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
    {'\\', {".....", "#....", ".#...", "..#..", "...#.", "....#", "....."}},
    {':', {".....", "..#..", "..#..", ".....", "..#..", "..#..", "....."}},
    {'^', {"..#..", ".#.#.", "#...#", ".....", ".....", ".....", "....."}},
    {'=', {".....", ".....", "#####", ".....", "#####", ".....", "....."}},
    {'~', {".....", ".....", ".#...", "#.#.#", "...#.", ".....", "....."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
};

const Glyph *Find(char c)
{
    for (const Glyph &g : Alphabet)
        if (g.c == c)
            return &g;
    return nullptr;
}

class Canvas4
{
public:
    Canvas4(int w, int h, std::uint8_t fill) : m_W(w), m_H(h), m_Pixels(std::size_t(w) * h, fill) {}

    void Set(int x, int y, std::uint8_t v)
    {
        if (x >= 0 && y >= 0 && x < m_W && y < m_H)
            m_Pixels[std::size_t(y) * m_W + x] = v;
    }
    void Fill(int x, int y, int w, int h, std::uint8_t v)
    {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                Set(i, j, v);
    }
    // A glyph with its top-left at (x, y); narrow drops one of the five columns.
    void Char(int x, int y, char c, bool narrow)
    {
        const Glyph *g = Find(c);
        if (!g)
            return;
        for (int row = 0; row < 7; ++row)
        {
            int col = 0;
            for (int k = 0; k < 5; ++k)
            {
                if (narrow && k == g->narrowDrop)
                    continue;
                if (g->rows[row][k] == '#')
                    Set(x + col, y + row, 0);
                ++col;
            }
        }
    }
    // Bottom-up rows of 4-bit pixels behind a header and a 16-colour palette.
    std::vector<std::byte> Bitmap(const std::array<std::uint32_t, 16> &palette) const
    {
        const std::size_t rowBytes = ((std::size_t(m_W) * 4 + 31) / 32) * 4;
        std::vector<std::byte> out(40 + 64 + rowBytes * m_H);
        auto put32 = [&](std::size_t at, std::uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                out[at + i] = std::byte((v >> (8 * i)) & 0xFF);
        };
        put32(0, 40);
        put32(4, static_cast<std::uint32_t>(m_W));
        put32(8, static_cast<std::uint32_t>(m_H));
        put32(12, 1 | (4u << 16));
        put32(20, static_cast<std::uint32_t>(rowBytes * m_H));
        put32(32, 16);
        for (int i = 0; i < 16; ++i)
            put32(40 + 4 * i, palette[i]);
        for (int y = 0; y < m_H; ++y)
        {
            std::byte *row = out.data() + 104 + std::size_t(m_H - 1 - y) * rowBytes;
            for (int x = 0; x < m_W; ++x)
            {
                const std::uint8_t v = m_Pixels[std::size_t(y) * m_W + x];
                row[x / 2] |= std::byte((x & 1) ? v : (v << 4));
            }
        }
        return out;
    }

private:
    int m_W, m_H;
    std::vector<std::uint8_t> m_Pixels;
};

// Where one font's glyph columns are and how its glyphs sit in them.
struct Layout
{
    int origin;     // x of the font's blank cell and note column
    int cellWidth;  // channel column width with the separator
    int rowHeight;  // height of the blank cell
    int top;        // glyph top inside a row
    bool narrow;    // 4-pixel glyphs
    int glyphWidth; // 5 or 4
    int noteChars[3];
    int elements[5];
    int digitX, twoDigitX, volX, amX, nzX;
};

constexpr int Pitch = 13;

void DrawFont(Canvas4 &c, const Layout &f)
{
    const int gw = f.glyphWidth;
    auto centred = [&](int x, int width) { return x + (width - gw + 1) / 2; };
    // Blank cell: dots where values go, then the separator.
    int x = f.origin;
    const int noteAt[3] = {x, x + f.noteChars[0], x + f.noteChars[0] + f.noteChars[1]};
    for (int k = 0; k < 3; ++k)
        c.Char(centred(noteAt[k], f.noteChars[k]), f.top, '.', f.narrow);
    x += f.elements[0];
    // Instrument, volume, effect and parameter dots sit where their digits and letters are drawn.
    const int instrDigits[2] = {x + (f.narrow ? 4 : 5), x + (f.narrow ? 9 : 13)};
    for (int d : instrDigits)
        c.Char(d, f.top, '.', f.narrow);
    x += f.elements[1];
    const int volLetter = f.narrow ? 6 : 8, volFirst = f.narrow ? 5 : 8;
    c.Char(x + volLetter + (f.narrow ? 1 : 2), f.top, '.', f.narrow);
    c.Char(x + volLetter + volFirst + (f.narrow ? 0 : 1), f.top, '.', f.narrow);
    x += f.elements[2];
    c.Char(x + (f.narrow ? 1 : 2), f.top, '.', f.narrow);
    x += f.elements[3];
    const int paramFirst = f.narrow ? 6 : 8;
    c.Char(x + (f.narrow ? 1 : 2), f.top, '.', f.narrow);
    c.Char(x + paramFirst + (f.narrow ? 0 : 1), f.top, '.', f.narrow);
    const int sep = f.origin + f.cellWidth - 4;
    for (int y = 0; y < f.rowHeight; ++y)
    {
        c.Set(sep, y, 14), c.Set(sep + 1, y, 12), c.Set(sep + 2, y, 12), c.Set(sep + 3, y, 4);
    }

    // Note column: two-character names over the first two character places, specials over the whole note.
    static const char *const notes[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#",  "G-", "G#",
                                        "A-", "A#", "B-", "^^", "==", "PC", "PCs", "~~"};
    for (int i = 0; i < 17; ++i)
    {
        const std::string_view name = notes[i];
        for (std::size_t k = 0; k < name.size(); ++k)
            c.Char(centred(noteAt[k], f.noteChars[k]), (i + 1) * Pitch + f.top, name[k], f.narrow);
    }
    // Digits sit one pixel right of their column so that the last-digit shift still shows them whole.
    const char *const digits = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i)
        c.Char(f.digitX + (f.narrow ? 1 : 2), Pitch * (i + 1) + f.top, digits[i], f.narrow);
    for (int i = 0; i < 20; ++i)
    {
        const int y = Pitch * (i + 1) + f.top;
        c.Char(f.twoDigitX + (f.narrow ? 1 : 0), y, i < 10 ? '1' : '2', f.narrow);
        c.Char(f.twoDigitX + (f.narrow ? 6 : 6), y, char('0' + i % 10), f.narrow);
    }
    const char *const volLetters = " vpcdabuhlrgfe:o";
    for (int i = 1; i < 16; ++i)
        c.Char(f.volX + 1, Pitch * (i + 1) + f.top, volLetters[i], f.narrow);
    const char *const am = "ABCDEFGHIJKLM#b-+d", *const nz = "NOPQRSTUVWXYZ?\\:";
    for (int i = 0; am[i]; ++i)
        c.Char(f.amX + 1, 2 * Pitch + Pitch * i + f.top, am[i], f.narrow);
    for (int i = 0; nz[i]; ++i)
        c.Char(f.nzX + 1, 2 * Pitch + Pitch * i + f.top, nz[i], f.narrow);
}

std::vector<std::byte> MakeFontBitmap()
{
    Canvas4 canvas(176, 274, 15);
    DrawFont(canvas, Layout{0, 92, 13, 3, false, 5, {7, 5, 8}, {20, 20, 24, 9, 15}, 20, 30, 42, 64, 78});
    DrawFont(canvas, Layout{92, 70, 11, 1, true, 4, {5, 5, 6}, {16, 14, 18, 7, 11}, 108, 120, 132, 142, 150});
    std::array<std::uint32_t, 16> palette{};
    for (int i = 0; i < 16; ++i)
        palette[i] = 0x111111u * std::uint32_t(i);
    return canvas.Bitmap(palette);
}

// Nine strips of 10 pixels, level 0 at the top and 8 at the bottom; three sizes side by side, each a left and a
// right bar. Lit segments use values 1 (low), 2 (middle) and 3 (high), unlit ones 4, the gaps 0.
std::vector<std::byte> MakeMeterBitmap()
{
    Canvas4 canvas(144, 90, 0);
    const int barStarts[6] = {0, 32, 64, 88, 112, 128};
    const int barWidths[6] = {32, 32, 24, 24, 16, 16};
    for (int level = 0; level <= 8; ++level)
        for (int b = 0; b < 6; ++b)
        {
            const int segment = barWidths[b] / 8;
            for (int s = 0; s < 8; ++s)
            {
                // Left bars grow from their right end towards the left, right bars from their left end.
                const int index = (b % 2 == 0) ? 7 - s : s;
                const std::uint8_t value = index < level ? (index >= 7 ? 3 : index >= 5 ? 2 : 1) : 4;
                canvas.Fill(barStarts[b] + s * segment, level * 10 + 1, segment - 1, 8, value);
            }
        }
    std::array<std::uint32_t, 16> palette{};
    palette[0] = 0x000000;
    palette[1] = 0x00C800;
    palette[2] = 0x00C8FF;
    palette[3] = 0x0000E1;
    palette[4] = 0x303030;
    return canvas.Bitmap(palette);
}

} // namespace

void RegisterBuiltinPatternImages()
{
    static std::once_flag once;
    std::call_once(
        once,
        []
        {
            static const std::vector<std::byte> font = MakeFontBitmap();
            static const std::vector<std::byte> meters = MakeMeterBitmap();
            zik::RegisterModuleResource(zik::ResourceName(std::uint16_t(BuiltinFontResourceId)), "BITMAP", font);
            zik::RegisterModuleResource(zik::ResourceName(std::uint16_t(ChannelMeterResourceId)), "BITMAP", meters);
        });
}
