/*
 * Turns the parts of a key combination into display text and keeps no state between calls. ToText
 * puts the prefixes of ModifierText before either a controller number from Decimal or a key name
 * from KeyName, then shortens the result when a modifier is held alone. KeyName tries the ranges
 * it can compute first, then the table in NamedKey, and ends in a hexadecimal form, so every code
 * yields some text. EventText and ContextName name the two remaining parts of a combination
 * independently.
 */
#include "zikdesk/keys/KeyCombo.h"

#include "zikdesk/keys/VirtualKeys.h"

#include <array>
#include <string_view>

namespace
{
// Our own names of the keys, as a US keyboard labels them. The modifier keys are named so that a bare modifier
// reads as "Ctrl" rather than "Ctrl+CTRL".
std::u16string_view NamedKey(std::uint8_t vk)
{
    namespace VK = VirtualKeys;
    // The upper-case spellings of the modifier keys are matched letter for letter by the table in
    // ToText. Respelling one here alone would bring back texts such as "Ctrl+CTRL".
    switch (vk)
    {
    case VK::Back:
        return u"Backspace";
    case VK::Tab:
        return u"Tab";
    case VK::Clear:
        return u"Num 5";
    case VK::Return:
        return u"Enter";
    case VK::Shift:
        return u"SHIFT";
    case VK::Control:
        return u"CTRL";
    case VK::Menu:
        return u"ALT";
    case VK::Pause:
        return u"Pause";
    case VK::Capital:
        return u"Caps Lock";
    case VK::Escape:
        return u"Esc";
    case VK::Space:
        return u"Space";
    case VK::Prior:
        return u"Page Up";
    case VK::Next:
        return u"Page Down";
    case VK::End:
        return u"End";
    case VK::Home:
        return u"Home";
    case VK::Left:
        return u"Left";
    case VK::Up:
        return u"Up";
    case VK::Right:
        return u"Right";
    case VK::Down:
        return u"Down";
    case VK::Snapshot:
        return u"Prnt Scrn";
    case VK::Insert:
        return u"Insert";
    case VK::Delete:
        return u"Delete";
    case VK::LWin:
        return u"Left Windows";
    case VK::RWin:
        return u"Right Windows";
    case VK::Apps:
        return u"Application";
    case VK::Multiply:
        return u"Num *";
    case VK::Add:
        return u"Num +";
    case VK::Separator:
        return u"Num Enter";
    case VK::Subtract:
        return u"Num -";
    case VK::Decimal:
        return u"Num Del";
    case VK::Divide:
        return u"Num /";
    case VK::NumLock:
        return u"Num Lock";
    case VK::Scroll:
        return u"Scroll Lock";
    // The left-hand codes share the text of the general ones, so both are shortened by the same
    // table entry in ToText.
    case VK::LShift:
        return u"SHIFT";
    case VK::RShift:
        return u"Right Shift";
    case VK::LControl:
        return u"CTRL";
    case VK::RControl:
        return u"Right Ctrl";
    case VK::LMenu:
        return u"ALT";
    case VK::RMenu:
        return u"Right Alt";
    case VK::Oem1:
        return u";";
    case VK::OemPlus:
        return u"=";
    case VK::OemComma:
        return u",";
    case VK::OemMinus:
        return u"-";
    case VK::OemPeriod:
        return u".";
    case VK::Oem2:
        return u"/";
    case VK::Oem3:
        return u"`";
    case VK::Oem4:
        return u"[";
    case VK::Oem5:
        return u"\\";
    case VK::Oem6:
        return u"]";
    case VK::Oem7:
        return u"'";
    case VK::Oem8:
        return u"OEM 8";
    case VK::Oem102:
        return u"\\ (102)";
    default:
        // An empty view means "no name here" and sends KeyName on to its hexadecimal form.
        return {};
    }
}

zik::ustring KeyName(std::uint8_t vk)
{
    // Virtual-key codes of digits and letters equal their ASCII capitals. Lower-case letters must
    // stay out of this test, because their codes belong to other keys: 'a' is 0x61, which is
    // numpad 1.
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return zik::ustring(1, char16_t(vk));
    // Numpad 5 reads "Num 5" here, and NamedKey gives the Clear key the same text, so a key's text
    // does not identify its code.
    if (vk >= VirtualKeys::Numpad0 && vk <= VirtualKeys::Numpad0 + 9)
        return u"Num " + zik::ustring(1, char16_t(u'0' + vk - VirtualKeys::Numpad0));
    if (vk >= VirtualKeys::F1 && vk <= VirtualKeys::F24)
    {
        // The number counts from 1. F12 gives n = 12 and the digits 1 and 2; F5 skips the tens
        // digit, so no "F05" appears.
        const int n = vk - VirtualKeys::F1 + 1;
        zik::ustring text = u"F";
        if (n >= 10)
            text += char16_t(u'0' + n / 10);
        text += char16_t(u'0' + n % 10);
        return text;
    }
    if (const auto named = NamedKey(vk); !named.empty())
        return zik::ustring(named);
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    // One digit for each half of the byte, so there are always two: 0x07 becomes "Key 0x07". The
    // left operand has to be a string object, since a bare literal plus a character would be
    // pointer arithmetic.
    return zik::ustring(u"Key 0x") + hex[vk >> 4] + hex[vk & 0x0F];
}

zik::ustring Decimal(unsigned value)
{
    // Digits come out lowest first and are therefore put in front: 127 grows as "7", "27", "127".
    // The loop body runs before its test so that 0 gives "0" and not an empty text.
    zik::ustring digits;
    do
    {
        digits.insert(digits.begin(), char16_t(u'0' + value % 10));
        value /= 10;
    } while (value);
    return digits;
}
} // namespace

// The order of the tests is the order of the text, whatever the bit values: Win (0x08) follows the
// right-hand modifiers. The MIDI prefix comes last and ends in a colon, so that the controller
// number follows it directly.
zik::ustring KeyCombo::ModifierText(std::uint8_t modifiers)
{
    zik::ustring text;
    if (modifiers & ModShift)
        text += u"Shift+";
    if (modifiers & ModCtrl)
        text += u"Ctrl+";
    if (modifiers & ModAlt)
        text += u"Alt+";
    if (modifiers & ModRShift)
        text += u"RShift+";
    if (modifiers & ModRCtrl)
        text += u"RCtrl+";
    if (modifiers & ModRAlt)
        text += u"RAlt+";
    if (modifiers & ModWin)
        text += u"Win+";
    if (modifiers & ModMidi)
        text += u"MidiCC:";
    return text;
}

zik::ustring KeyCombo::ToText(std::uint8_t key, std::uint8_t modifiers)
{
    zik::ustring text = ModifierText(modifiers);
    // The MIDI bit changes what the key byte means: 65 is controller "65" with it and the letter
    // "A" without it.
    if (modifiers & ModMidi)
        text += Decimal(key);
    else
        text += KeyName(key);

    // Each left side is one prefix of ModifierText joined to one upper-case name of NamedKey. A
    // change to either spelling has to be made here too.
    static constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 6> bareModifiers{{
        {u"Ctrl+CTRL", u"Ctrl"},
        {u"Alt+ALT", u"Alt"},
        {u"Shift+SHIFT", u"Shift"},
        {u"RCtrl+CTRL", u"RCtrl"},
        {u"RAlt+ALT", u"RAlt"},
        {u"RShift+SHIFT", u"RShift"},
    }};
    // The whole text must match, so just a single modifier is shortened. Ctrl pressed while Shift
    // is also held stays "Shift+Ctrl+CTRL".
    for (const auto &[full, shortened] : bareModifiers)
    {
        if (text == full)
            return zik::ustring(shortened);
    }
    return text;
}

// Names follow the order press, hold, release rather than the bit order. Bits 0x05 give
// "KeyDown|KeyHold", and no bits give an empty text.
zik::ustring KeyCombo::EventText(std::uint8_t events)
{
    zik::ustring text;
    const auto add = [&text](std::u16string_view name)
    {
        if (!text.empty())
            text += u'|';
        text += name;
    };
    if (events & kKeyEventDown)
        add(u"KeyDown");
    if (events & kKeyEventRepeat)
        add(u"KeyHold");
    if (events & kKeyEventUp)
        add(u"KeyUp");
    return text;
}

zik::ustring KeyCombo::ContextName(std::uint8_t context)
{
    // Several contexts differ in nothing but the [top] or [bottom] ending, so the ending is needed
    // to tell them apart.
    switch (context)
    {
    case kCtxGlobal:
        return u"Global Context";
    case kCtxViewGeneral:
        return u"General Context [bottom]";
    case kCtxViewPatterns:
        return u"Pattern Context [bottom]";
    case kCtxViewPatternsNote:
        return u"Pattern Context [bottom] - Note Col";
    case kCtxViewPatternsIns:
        return u"Pattern Context [bottom] - Ins Col";
    case kCtxViewPatternsVol:
        return u"Pattern Context [bottom] - Vol Col";
    case kCtxViewPatternsFX:
        return u"Pattern Context [bottom] - FX Col";
    case kCtxViewPatternsFXparam:
        return u"Pattern Context [bottom] - Param Col";
    case kCtxViewSamples:
        return u"Sample Context [bottom]";
    case kCtxViewInstruments:
        return u"Instrument Context [bottom]";
    case kCtxViewComments:
        return u"Comments Context [bottom]";
    case kCtxVSTGUI:
        return u"Plugin GUI Context";
    case kCtxCtrlGeneral:
        return u"General Context [top]";
    case kCtxCtrlPatterns:
        return u"Pattern Context [top]";
    case kCtxCtrlSamples:
        return u"Sample Context [top]";
    case kCtxCtrlInstruments:
        return u"Instrument Context [top]";
    case kCtxCtrlComments:
        return u"Comments Context [top]";
    case kCtxCtrlOrderlist:
        return u"Orderlist";
    case kCtxChannelSettings:
        return u"Quick Channel Settings Context";
    // The parameter is a plain byte rather than the enum, so values outside the enum can arrive
    // and end here.
    default:
        return u"Unknown Context";
    }
}
