#pragma once

// The song's MIDI macros: nine global macros, the 16 parametered macros SF0..SFF that Z00..Z7F drive and the 128
// fixed macros Z80..ZFF. The record has the layout of IT's MIDI configuration block (153 fields of 32 characters),
// so that format copies it whole. Besides the record: the generators of the predefined macro kinds, the
// classification of existing text back into those kinds, display texts, the sanitiser and the old-syntax upgrade.
// Evaluating a macro into MIDI bytes is the engine's (CSoundFile::SendMacro).

#include "common/Types.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class IMixPlugin;

// Kinds of parametered macros; the numbers are the macro dialogs' list item data.
enum class ParameteredMacroType : uint32_t
{
    Unused = 0,
    FilterCutoff,
    FilterResonance,
    FilterMode,
    PluginDryWet,
    PluginParameter, // sub-value: parameter 0..383
    MidiCC,          // sub-value: controller 0..127
    ChannelAftertouch,
    PolyAftertouch,
    PitchBend,
    ProgramChange,
    Custom,
};

// Layouts of the 128 fixed macros.
enum class FixedMacroType : uint32_t
{
    Unused = 0,
    ResonanceZ80ToZ8F,
    Resonance,
    Cutoff,
    FilterMode,
    ResonanceAndFilterMode,
    ChannelAftertouch,
    PolyAftertouch,
    PitchBend,
    ProgramChange,
    Custom,
};

// Indices of the global macros.
enum class GlobalMacro : uint32_t
{
    Start = 0,
    Stop,
    Tick,
    NoteOn,
    NoteOff,
    Volume,
    Panning,
    BankSelect,
    ProgramChange,
};

struct MacroConfiguration
{
    static constexpr size_t kFieldSize = 32;
    static constexpr size_t kNumGlobal = 9, kNumSFx = 16, kNumZxx = 128;
    // One macro: at most 31 characters and a terminating zero.
    using Macro = std::array<char, kFieldSize>;

    std::array<Macro, kNumGlobal> global;
    std::array<Macro, kNumSFx> SFx;
    std::array<Macro, kNumZxx> Zxx;

    MacroConfiguration() { RestoreDefaults(); }
    bool operator==(const MacroConfiguration &) const = default;

    // The whole record as IT stores it (153 x 32 bytes).
    char *Bytes() { return global[0].data(); }
    const char *Bytes() const { return global[0].data(); }
    static constexpr size_t kByteSize = (kNumGlobal + kNumSFx + kNumZxx) * kFieldSize;

    Macro &Global(GlobalMacro which) { return global[static_cast<size_t>(which)]; }
    const Macro &Global(GlobalMacro which) const { return global[static_cast<size_t>(which)]; }

    // The text of a field up to its first zero (at most 32 characters for an unterminated field).
    static std::string_view Text(const Macro &field);
    // Writes text into a field, truncated to 31 characters and zero-padded.
    static void SetText(Macro &field, std::string_view text);

    void RestoreDefaults();
    // Zeroes the parametered and fixed macros; the global ones stay.
    void ClearSFxAndZxx();
    // Forces the last byte of every field to zero and zeroes everything behind the first zero.
    void TerminateStrings();
    // The letters of the old macro syntax: a-f become A-F, K/k become c, X/x/Y/y become z.
    void UpgradeMacros();

    // Kind 11 (custom) and above leave the field as it is.
    static void CreateSFxMacro(Macro &field, ParameteredMacroType kind, uint32_t value = 0);
    void CreateSFxMacro(uint32_t index, ParameteredMacroType kind, uint32_t value = 0);
    static std::string MakeSFxMacroString(ParameteredMacroType kind, uint32_t value = 0);
    // Kinds outside Unused..ProgramChange leave the fields as they are.
    static void CreateZxxMacros(std::array<Macro, kNumZxx> &fields, FixedMacroType kind);

    ParameteredMacroType ClassifySFxMacro(uint32_t index) const;
    FixedMacroType ClassifyZxxMacros() const;
    static zik::ustring GetSFxTypeName(ParameteredMacroType kind);
    static zik::ustring GetZxxTypeName(FixedMacroType kind);
    // The plug-in parameter (0..383) or controller number a parametered macro addresses.
    int32_t MacroToPluginParameter(uint32_t index) const;
    int32_t MacroToMidiCC(uint32_t index) const;
    // Display text; plugin is the plug-in the macro will address, or null.
    zik::ustring DescribeSFxMacro(uint32_t index, IMixPlugin *plugin) const;

    // Whether the parametered and fixed macros are of the default kinds (the global macros are not compared).
    bool IsDefault() const;

    // The text with everything but "0123456789ABCDEFabchmnopsuvxyz" removed (spaces too).
    static std::string GetSafeMacro(const Macro &field);
};

static_assert(sizeof(MacroConfiguration) == MacroConfiguration::kByteSize);
