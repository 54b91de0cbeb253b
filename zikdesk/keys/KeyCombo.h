#pragma once

// One key combination of a key command: where it applies (the key context), which modifiers are held, which key
// (a Windows virtual-key code, the key space of the key files) or MIDI controller, and on which events.
//
// The combination compares and orders as the 32-bit value context + 256 x modifiers + 65536 x key + 16777216 x
// event, which is also how it travels with a key command to the window that runs it.

#include "common/Types.h"

#include <compare>
#include <cstdint>

// Where a combination applies. 11 and 12 have no name of their own.
enum InputTargetContext : std::uint8_t
{
    kCtxGlobal = 0,
    kCtxViewGeneral = 1,
    kCtxViewPatterns = 2,
    kCtxViewPatternsNote = 3,
    kCtxViewPatternsIns = 4,
    kCtxViewPatternsVol = 5,
    kCtxViewPatternsFX = 6,
    kCtxViewPatternsFXparam = 7,
    kCtxViewSamples = 8,
    kCtxViewInstruments = 9,
    kCtxViewComments = 10,
    kCtxViewTree = 11,
    kCtxInsNoteMap = 12,
    kCtxVSTGUI = 13,
    kCtxCtrlGeneral = 14,
    kCtxCtrlPatterns = 15,
    kCtxCtrlSamples = 16,
    kCtxCtrlInstruments = 17,
    kCtxCtrlComments = 18,
    kCtxCtrlOrderlist = 19,
    kCtxChannelSettings = 20,
    kCtxMaxInputContexts = 21,
};

// Modifier bits. MIDI marks a controller binding: its key is the controller number.
enum Modifiers : std::uint8_t
{
    ModNone = 0,
    ModShift = 0x01,
    ModCtrl = 0x02,
    ModAlt = 0x04,
    ModWin = 0x08,
    ModMidi = 0x10,
    ModRShift = 0x20,
    ModRCtrl = 0x40,
    ModRAlt = 0x80,
};

// Event bits; a binding may carry several, a key-map entry exactly one.
enum KeyEventType : std::uint8_t
{
    kKeyEventNone = 0,
    kKeyEventDown = 0x01,
    kKeyEventUp = 0x02,
    kKeyEventRepeat = 0x04,
};

struct KeyCombo
{
    std::uint8_t ctx = 0;
    std::uint8_t mods = 0;
    std::uint8_t code = 0;
    std::uint8_t event = 0;

    constexpr KeyCombo() = default;
    constexpr KeyCombo(std::uint8_t context, std::uint8_t modifiers, std::uint8_t key, std::uint8_t events)
        : ctx(context), mods(modifiers), code(key), event(events)
    {
    }

    constexpr std::uint32_t AsUint32() const
    {
        return std::uint32_t(ctx) | (std::uint32_t(mods) << 8) | (std::uint32_t(code) << 16) |
               (std::uint32_t(event) << 24);
    }
    static constexpr KeyCombo FromUint32(std::uint32_t value)
    {
        return KeyCombo(std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                        std::uint8_t(value >> 24));
    }

    constexpr bool operator==(const KeyCombo &other) const { return AsUint32() == other.AsUint32(); }
    constexpr std::strong_ordering operator<=>(const KeyCombo &other) const { return AsUint32() <=> other.AsUint32(); }

    // Modifier prefixes, then the controller number or the key's name ("Ctrl+S", "Shift", "MidiCC:7").
    zik::ustring GetKeyText() const { return ToText(code, mods); }
    static zik::ustring ToText(std::uint8_t key, std::uint8_t modifiers);
    static zik::ustring ModifierText(std::uint8_t modifiers);
    // "KeyDown|KeyHold|KeyUp" for the bits that are set.
    static zik::ustring EventText(std::uint8_t events);
    // The display name of a key context; "Unknown Context" for 11, 12 and anything above 20.
    static zik::ustring ContextName(std::uint8_t context);
};
