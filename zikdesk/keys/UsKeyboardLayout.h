#pragma once

// The US keyboard layout: what the key files' scan codes mean when the system has no keymap to ask (no display).

#include "zikdesk/keys/KeyEnvironment.h"

class UsKeyboardLayout final : public IKeyboardLayouts
{
public:
    std::optional<std::uint8_t> ScanCodeToVirtualKey(std::uint16_t scanCode) const override;
    std::uint16_t VirtualKeyToScanCode(std::uint8_t virtualKey) const override;
    std::optional<char16_t> CharOfVirtualKey(std::uint8_t virtualKey) const;
    std::optional<std::uint8_t> CharToVirtualKey(char16_t c) const override;

    // The virtual key at this scan code of a US keyboard, 0 for none (scan codes of the main block and numeric pad).
    static std::uint8_t UsVirtualKey(std::uint16_t scanCode);
};
