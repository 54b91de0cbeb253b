/*
 * Answers every layout query from two constant tables, one indexed by scan code and one pairing
 * punctuation keys with their unshifted characters. Letters and digits need no character table,
 * because their virtual keys equal the ASCII codes of the capitals and digits. A 0 in the scan
 * code table marks a code without a key.
 */
#include "zikdesk/keys/UsKeyboardLayout.h"

#include "zikdesk/keys/VirtualKeys.h"

#include <array>

namespace
{
namespace VK = VirtualKeys;

// Virtual keys by scan code (PC set 1) on a US keyboard; the numeric pad as with Num Lock off.
constexpr std::array<std::uint8_t, 89> UsScanCodes{
    0,          VK::Escape,  '1',          '2',           '3',          '4',          '5',
    '6',        '7',         '8',          '9',           '0',          VK::OemMinus, VK::OemPlus,
    VK::Back,   VK::Tab,     'Q',          'W',           'E',          'R',          'T',
    'Y',        'U',         'I',          'O',           'P',          VK::Oem4,     VK::Oem6,
    VK::Return, VK::Control, 'A',          'S',           'D',          'F',          'G',
    'H',        'J',         'K',          'L',           VK::Oem1,     VK::Oem7,     VK::Oem3,
    VK::Shift,  VK::Oem5,    'Z',          'X',           'C',          'V',          'B',
    'N',        'M',         VK::OemComma, VK::OemPeriod, VK::Oem2,     VK::Shift,    VK::Multiply,
    VK::Menu,   VK::Space,   VK::Capital,  VK::F1,        VK::F1 + 1,   VK::F1 + 2,   VK::F1 + 3,
    VK::F1 + 4, VK::F1 + 5,  VK::F1 + 6,   VK::F1 + 7,    VK::F1 + 8,   VK::F1 + 9,   VK::NumLock,
    VK::Scroll, VK::Home,    VK::Up,       VK::Prior,     VK::Subtract, VK::Left,     VK::Clear,
    VK::Right,  VK::Add,     VK::End,      VK::Down,      VK::Next,     VK::Insert,   VK::Delete,
    0,          0,           VK::Oem102,   VK::F1 + 10,   VK::F1 + 11,
};

// The characters of the punctuation keys of a US keyboard, unshifted.
constexpr std::array<std::pair<std::uint8_t, char16_t>, 12> UsPunctuation{{
    {VK::Oem1, u';'},
    {VK::OemPlus, u'='},
    {VK::OemComma, u','},
    {VK::OemMinus, u'-'},
    {VK::OemPeriod, u'.'},
    {VK::Oem2, u'/'},
    {VK::Oem3, u'`'},
    {VK::Oem4, u'['},
    {VK::Oem5, u'\\'},
    {VK::Oem6, u']'},
    {VK::Oem7, u'\''},
    {VK::Space, u' '},
}};
} // namespace

std::uint8_t UsKeyboardLayout::UsVirtualKey(std::uint16_t scanCode)
{
    // The table ends at scan code 88 (F12); 89 and above give 0 like the empty entries.
    return scanCode < UsScanCodes.size() ? UsScanCodes[scanCode] : 0;
}

std::optional<std::uint8_t> UsKeyboardLayout::ScanCodeToVirtualKey(std::uint16_t scanCode) const
{
    // Turns the table's 0 into an empty result: scan code 84 gives none, while 16 gives 'Q'.
    if (const std::uint8_t vk = UsVirtualKey(scanCode))
        return vk;
    return std::nullopt;
}

std::uint16_t UsKeyboardLayout::VirtualKeyToScanCode(std::uint8_t virtualKey) const
{
    // The lowest scan code wins where a key appears twice: Shift is at 42 and 54, so 42 is
    // returned. Home gives 71, the code it shares with the numeric pad; KeyTranslator::Translate
    // adds the extended flag that tells the two apart.
    for (std::uint16_t scan = 1; scan < UsScanCodes.size(); ++scan)
    {
        if (UsScanCodes[scan] == virtualKey)
            return scan;
    }
    return 0;
}

std::optional<char16_t> UsKeyboardLayout::CharOfVirtualKey(std::uint8_t virtualKey) const
{
    // Letters come back in lower case, as typed without Shift: 'Q' is 81, and 81 - 65 + 97 = 113,
    // which is 'q'.
    if ((virtualKey >= 'A' && virtualKey <= 'Z'))
        return char16_t(virtualKey - 'A' + 'a');
    if (virtualKey >= '0' && virtualKey <= '9')
        return char16_t(virtualKey);
    for (const auto &[vk, c] : UsPunctuation)
    {
        if (vk == virtualKey)
            return c;
    }
    return std::nullopt;
}

std::optional<std::uint8_t> UsKeyboardLayout::CharToVirtualKey(char16_t c) const
{
    if (c >= u'a' && c <= u'z')
        return std::uint8_t(c - u'a' + 'A');
    // Capitals share the key of their small letters, so 'q' and 'Q' both give 81.
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return std::uint8_t(c);
    // Only unshifted punctuation is listed: ';' finds Oem1, but ':' finds nothing and gives an
    // empty result.
    for (const auto &[vk, ch] : UsPunctuation)
    {
        if (ch == c)
            return vk;
    }
    return std::nullopt;
}
