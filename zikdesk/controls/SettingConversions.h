#pragma once

// Stored forms of window placements and the small setting helpers of the main frame.

#include "common/Types.h"
#include "zikdesk/settings/Setting.h"
#include "zikdesk/settings/SettingConverters.h"

#include <array>
#include <cstdint>
#include <string>

// The window placement record as the settings file keeps it: 44 bytes, stored as binary tagged
// "WINDOWPLACEMENT".
struct WindowPlacement
{
    static constexpr std::size_t Size = 44;
    std::array<std::uint8_t, Size> bytes{};
    bool operator==(const WindowPlacement &) const = default;
};

template <>
struct SettingConverter<WindowPlacement>
{
    static SettingValue To(const WindowPlacement &v);
    // A shorter record (or one of another kind) reads as all zero; a longer one gives its first 44 bytes.
    static WindowPlacement From(const SettingValue &v);
};

// Flags settings: keeps only the bits of the mask.
void AndAssign(Setting<std::uint32_t> &setting, std::uint32_t mask);

// A text in the locale's code page as wide text; null gives an empty text.
zik::ustring LocaleToWide(const char *text);
