#pragma once

// Qt key events in the key space of the key bindings: a Windows virtual key, a PC scan code with its extended-key
// flag, and whether the key went down, repeats while held, or went up.
//
// Letters, digits, function and navigation keys come from the Qt key; the left and right modifier keys and the
// note keys (the punctuation among them) come from the native scan code, which is where they physically are; the
// rest of the punctuation is read as a US keyboard has it. The X server repeats a held key as a release and a
// press that both say "auto-repeat": the pair is one KeyHold. Where the auto-repeat mark is lost on the way (an
// input method passes the keys on, or the press arrives after Qt looked for it), the keys seen held decide: a
// press of a key that is down already, or one with the time stamp of the release just before it, is a KeyHold too.

#include "zikdesk/keys/KeyCombo.h"

#include <cstdint>
#include <optional>

class QKeyEvent;
class IKeyboardLayouts;

struct TranslatedKey
{
    std::uint8_t virtualKey = 0;
    std::uint16_t scanCode = 0;
    bool extended = false;
    KeyEventType event = kKeyEventDown;

    // The key data of a Windows key message that the input handler reads: the scan code in bits 16-23, the
    // extended flag in bit 24, bit 30 set for a repeat or a release, bit 31 for a release.
    std::uint32_t KeyData() const;
};

namespace KeyTranslator
{
// None for the release half of an auto-repeat pair, and for keys that have no virtual key.
std::optional<TranslatedKey> Translate(const QKeyEvent &event, const IKeyboardLayouts &layouts);
// The event kind of a key message's data.
KeyEventType EventOfKeyData(std::uint32_t keyData);
// Keeps track of the keys held down. Called once for every key event, at its first delivery and before it is
// translated (the main window's keyboard hook does).
void NoteKeyEvent(const QKeyEvent &event);
// The window lost the keyboard: releases it would have seen go elsewhere.
void ForgetHeldKeys();
} // namespace KeyTranslator
