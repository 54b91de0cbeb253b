#pragma once

// The user's choices for the player DSP, as the application keeps them in its settings section "Effects". A plain
// record for now: the settings object fills it and hands it to the song when the audio settings are applied.

#include <array>
#include <cstddef>
#include <cstdint>

// One equaliser setting: a name and, for each of the six bands, a gain index (0..32, 16 is unity) and a centre
// frequency in Hz. Stored by the settings as a 60-byte record (12-byte name, then the twelve 32-bit values).
struct EQPreset
{
    static constexpr size_t kBands = 6;

    std::array<char, 12> name{};
    std::array<uint32_t, kBands> gains{};
    std::array<uint32_t, kBands> freqs{};

    // "Flat" and the three further presets the user slots start from.
    static EQPreset Flat();
    static EQPreset User1();
    static EQPreset User2();
    static EQPreset User3();
};

// "ProLogicDepth", "ProLogicDelay"
struct SurroundSettings
{
    uint32_t depth = 12;   // 1..16
    uint32_t delayMs = 20; // 0 counts as 20
};

// "XBassDepth", "XBassRange"
struct BassExpansionSettings
{
    uint32_t depth = 6; // used as 2..8
    uint32_t range = 14;
};

// "ReverbDepth", "ReverbType"
struct ReverbSettings
{
    uint32_t depth = 8; // 1..16
    uint32_t type = 0;  // preset index; out of range selects preset 0
};

// "BitCrushBits"
struct BitCrushSettings
{
    uint32_t bits = 8; // 1..28; other values leave the signal alone
};

struct DSPSettings
{
    SurroundSettings surround;
    BassExpansionSettings bass;
    ReverbSettings reverb;
    BitCrushSettings bitCrush;
    EQPreset eq = EQPreset::Flat(); // "EQ_Settings"
    std::array<EQPreset, 4> eqUserPresets = {EQPreset::Flat(), EQPreset::User1(), EQPreset::User2(),
                                             EQPreset::User3()}; // "EQ_User1".."EQ_User4"
};
