#pragma once

// The user's keyboard layouts through libxkbcommon: which virtual key each physical key gives, and which key types
// a character. The layouts are those of the system's keyboard configuration ("XKB_DEFAULT_LAYOUT", else
// "/etc/default/keyboard", else US), in their list order.

#include "zikdesk/keys/KeyEnvironment.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class XkbKeyboardLayouts final : public IKeyboardLayouts
{
public:
    // Null when the layouts cannot be compiled (no keyboard data installed).
    static std::unique_ptr<XkbKeyboardLayouts> Create(const std::string &layouts, const std::string &variants = {});
    static std::unique_ptr<XkbKeyboardLayouts> FromSystem();

    std::optional<std::uint8_t> ScanCodeToVirtualKey(std::uint16_t scanCode) const override;
    std::uint16_t VirtualKeyToScanCode(std::uint8_t virtualKey) const override;
    std::optional<std::uint8_t> CharToVirtualKey(char16_t c) const override;

    std::size_t NumLayouts() const { return m_Layouts.size(); }

private:
    static constexpr std::size_t NumScanCodes = 89;
    struct Layout
    {
        // 0 where the layout has no key.
        std::array<std::uint8_t, NumScanCodes> virtualKeys{};
        // The unshifted and shifted characters of each key; 0 for none.
        std::array<std::array<char32_t, 2>, NumScanCodes> chars{};
    };
    std::vector<Layout> m_Layouts;
};
