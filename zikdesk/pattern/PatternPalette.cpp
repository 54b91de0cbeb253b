/*
 * Turns the 32 stored colour settings into the 256-entry table used for painting, and maps command
 * numbers to entries of it. The table is filled in order: stored colours, then the two blends,
 * then the greyed upper half computed from the finished lower one. The slot functions return an
 * index, not a colour, and need no palette.
 */
#include "zikdesk/pattern/PatternPalette.h"

namespace
{

enum Category : std::uint8_t
{
    None = 0,
    Global,
    Volume,
    Panning,
    Pitch,
};

// Indexed by Category, so the two must keep the same order.
constexpr std::uint8_t CategorySlot[] = {0, PatternColor::Global, PatternColor::Volume, PatternColor::Panning,
                                         PatternColor::Pitch};

constexpr Category EffectCategories[43] = {
    None, None,   Pitch,  Pitch, Pitch, Pitch, Volume, Volume, Volume, Panning, None, Volume, Global,  Volume, Global,
    None, Global, Global, None,  None,  None,  Volume, Volume, Global, Global,  None, Pitch,  Panning, Pitch,  Panning,
    None, None,   None,   None,  None,  Pitch, Pitch,  Pitch,  Pitch,  None,    None, None,   None,
};

constexpr Category VolumeCategories[16] = {None,  Volume,  Panning, Volume, Volume, Volume, Volume, Pitch,
                                           Pitch, Panning, Panning, Pitch,  Pitch,  Pitch,  None,   None};

int Blend(int background, int highlight)
{
    // The weight runs from 192 when both values are 0 down to 98 when both are 255, which keeps
    // the result within 0..255. Background 0 with highlight 255 gives 161, then 160.
    const int w = 192 - highlight / 8 - background / 4;
    return (highlight * w + (256 - w) * background) >> 8;
}

QRgb BlendColors(QRgb background, QRgb highlight)
{
    return qRgb(Blend(qRed(background), qRed(highlight)), Blend(qGreen(background), qGreen(highlight)),
                Blend(qBlue(background), qBlue(highlight)));
}

} // namespace

QRgb ColorFromStored(std::uint32_t stored)
{
    return qRgb(stored & 0xFF, (stored >> 8) & 0xFF, (stored >> 16) & 0xFF);
}

PatternPaletteColors BuildRowPalette(const std::array<std::uint32_t, 32> &slots)
{
    PatternPaletteColors p;
    p.fill(qRgb(0, 0, 0));
    for (int i = 0; i < 32; ++i)
        p[i] = ColorFromStored(slots[i]);
    p[PatternColor::BeatRow] = BlendColors(p[PatternColor::Background], p[PatternColor::Highlight]);
    p[PatternColor::DefaultVolume] = BlendColors(p[PatternColor::Background], p[PatternColor::Volume]);
    const QRgb blend = p[PatternColor::BlendColour];
    for (int i = 0; i < 128; ++i)
    {
        // Brightness with green counted double, then averaged with the blend colour: white gives
        // 253, which over a blend channel of 128 becomes 190.
        const int e = qGreen(p[i]) / 2 + qBlue(p[i]) / 4 + qRed(p[i]) / 4;
        p[128 + i] = qRgb((qRed(blend) + e) >> 1, (qGreen(blend) + e) >> 1, (qBlue(blend) + e) >> 1);
    }
    return p;
}

std::uint8_t EffectColorSlot(std::uint8_t command)
{
    // Numbers past the table get 0; command 2 is Pitch, so slot 14.
    return command < 43 ? CategorySlot[EffectCategories[command]] : 0;
}

std::uint8_t VolumeColorSlot(std::uint8_t volumeCommand)
{
    return volumeCommand < 16 ? CategorySlot[VolumeCategories[volumeCommand]] : 0;
}
