#pragma once

// The 256 colours the pattern view paints with, and the colour categories of effect and volume commands.
//
// Entries 0..31 are the colour slots of the settings; 33 a softer highlight for beat rows and 34 the colour of
// default volumes, both blends with the background; 128 + i a greyed copy of entry i for rows of neighbour patterns
// and rows outside a locked range.

#include <QRgb>

#include <array>
#include <cstdint>

namespace PatternColor
{
enum Slot : std::uint8_t
{
    Background = 0,
    Text = 1,
    ActiveRowBackground = 2,
    ActiveRowText = 3,
    SelectionBackground = 4,
    SelectionText = 5,
    PlayCursorBackground = 7,
    PlayCursorText = 8,
    Highlight = 9,
    Note = 10,
    Instrument = 11,
    Volume = 12,
    Panning = 13,
    Pitch = 14,
    Global = 15,
    VuLow = 17,
    VuMiddle = 18,
    VuHigh = 19,
    SeparatorShadow = 20,
    SeparatorFace = 21,
    SeparatorHighlight = 22,
    BlendColour = 23,
    InvalidNote = 24,
    BeatRow = 33,
    DefaultVolume = 34,
    Greyed = 128,
};
} // namespace PatternColor

using PatternPaletteColors = std::array<QRgb, 256>;

// From the 32 colour slots as stored (0x00BBGGRR).
PatternPaletteColors BuildRowPalette(const std::array<std::uint32_t, 32> &slots);
QRgb ColorFromStored(std::uint32_t stored);

// The colour slot of an effect command's or a volume command's category; 0 keeps the row's text colour.
std::uint8_t EffectColorSlot(std::uint8_t command);
std::uint8_t VolumeColorSlot(std::uint8_t volumeCommand);
