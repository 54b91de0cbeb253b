#pragma once

// What the key bindings ask of the rest of the program: three options of the settings, the installed keyboard
// layouts, and a place for the messages of loading and saving. The key command set stays free of windows this way
// (its file reader is fuzzed without a display); the input handler connects the real settings and message boxes,
// tests connect their own.

#include "common/Types.h"

#include <cstdint>
#include <functional>
#include <optional>

struct KeyOptions
{
    // [Misc] "AllowMultipleCommandsPerKey": one key may start several commands.
    bool allowMultipleCommandsPerKey = false;
    // [Misc] "DistinguishModifiers": the right-hand modifier keys are modifiers of their own.
    bool distinguishModifiers = false;
    // [Misc] "FlushFileBuffersOnSave"
    bool flushFileBuffersOnSave = true;
};

// The keyboard layouts the user has installed, asked in their list order.
class IKeyboardLayouts
{
public:
    virtual ~IKeyboardLayouts() = default;
    // The virtual key that the first layout mapping this scan code gives it; none when no layout maps it.
    virtual std::optional<std::uint8_t> ScanCodeToVirtualKey(std::uint16_t scanCode) const = 0;
    // The scan code of the first layout that has this virtual key; 0 when none has.
    virtual std::uint16_t VirtualKeyToScanCode(std::uint8_t virtualKey) const = 0;
    // The virtual key that types this character (shift state aside) in the first layout that types it at all.
    virtual std::optional<std::uint8_t> CharToVirtualKey(char16_t c) const = 0;
};

namespace KeyEnvironment
{
KeyOptions Options();
// Replaces where the options come from (null restores the defaults).
void SetOptionsSource(std::function<KeyOptions()> source);

// A US layout until something else is set.
const IKeyboardLayouts &Layouts();
// The layouts must outlive their use; null restores the US layout.
void SetLayouts(const IKeyboardLayouts *layouts);

enum class MessageKind
{
    Warning,
    Error,
};
// Shows a message of the key bindings; nothing is shown until a sink is set.
void Report(MessageKind kind, const zik::ustring &text);
void SetMessageSink(std::function<void(MessageKind, const zik::ustring &)> sink);
} // namespace KeyEnvironment
