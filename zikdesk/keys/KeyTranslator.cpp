#include "zikdesk/keys/KeyTranslator.h"

#include "zikdesk/keys/KeyEnvironment.h"
#include "zikdesk/keys/VirtualKeys.h"

#include <QKeyEvent>

#include <map>

namespace
{
namespace VK = VirtualKeys;

// PC scan codes of keys that the native scan code tells apart.
constexpr std::uint16_t ScanLeftShift = 0x2A;
constexpr std::uint16_t ScanCtrl = 0x1D;
constexpr std::uint16_t ScanAlt = 0x38;
constexpr std::uint16_t ScanLeftWin = 0x5B;
constexpr std::uint16_t ScanRightWin = 0x5C;

struct NativeKey
{
    std::uint16_t scan = 0;
    bool extended = false;
};

// The platform's key codes are the kernel's key numbers plus 8; below 89 those equal the PC scan codes. The
// right-hand modifiers and the Windows keys live elsewhere and are extended keys of the PC set.
NativeKey NativeScanCode(std::uint32_t native)
{
    switch (native)
    {
    case 105:
        return {ScanCtrl, true}; // right Ctrl
    case 108:
        return {ScanAlt, true}; // right Alt, AltGr
    case 133:
        return {ScanLeftWin, true}; // left Windows key
    case 134:
        return {ScanRightWin, true}; // right Windows key
    case 104:
        return {0x1C, true}; // numeric-pad Enter
    case 106:
        return {0x35, true}; // numeric-pad divide
    default:
        break;
    }
    if (native > 8 && native < 8 + 89)
        return {static_cast<std::uint16_t>(native - 8), false};
    return {};
}

// The keys whose position, not their character, decides their virtual key unless they type a letter or digit:
// the note keys of the key files and the digit row (whose digits are shifted on some layouts).
bool IsPositionalKey(std::uint16_t scan)
{
    return (scan >= 2 && scan <= 13) || (scan >= 16 && scan <= 27) || (scan >= 30 && scan <= 41) ||
           (scan >= 43 && scan <= 53) || scan == 86;
}

std::uint8_t PunctuationKey(int key)
{
    switch (key)
    {
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
        return VK::Oem1;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        return VK::OemPlus;
    case Qt::Key_Comma:
    case Qt::Key_Less:
        return VK::OemComma;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return VK::OemMinus;
    case Qt::Key_Period:
    case Qt::Key_Greater:
        return VK::OemPeriod;
    case Qt::Key_Slash:
    case Qt::Key_Question:
        return VK::Oem2;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
        return VK::Oem3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
        return VK::Oem4;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
        return VK::Oem5;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
        return VK::Oem6;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
        return VK::Oem7;
    // The shifted digits of a US keyboard.
    case Qt::Key_Exclam:
        return '1';
    case Qt::Key_At:
        return '2';
    case Qt::Key_NumberSign:
        return '3';
    case Qt::Key_Dollar:
        return '4';
    case Qt::Key_Percent:
        return '5';
    case Qt::Key_AsciiCircum:
        return '6';
    case Qt::Key_Ampersand:
        return '7';
    case Qt::Key_Asterisk:
        return '8';
    case Qt::Key_ParenLeft:
        return '9';
    case Qt::Key_ParenRight:
        return '0';
    default:
        return 0;
    }
}

std::uint8_t KeypadKey(int key)
{
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<std::uint8_t>(VK::Numpad0 + (key - Qt::Key_0));
    switch (key)
    {
    case Qt::Key_Asterisk:
        return VK::Multiply;
    case Qt::Key_Plus:
        return VK::Add;
    case Qt::Key_Minus:
        return VK::Subtract;
    case Qt::Key_Period:
    case Qt::Key_Comma:
        return VK::Decimal;
    case Qt::Key_Slash:
        return VK::Divide;
    case Qt::Key_Enter:
        return VK::Return;
    default:
        return 0;
    }
}

// Keys that mean the same on every layout.
std::uint8_t FixedKey(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<std::uint8_t>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<std::uint8_t>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<std::uint8_t>(VK::F1 + (key - Qt::Key_F1));
    switch (key)
    {
    case Qt::Key_Escape:
        return VK::Escape;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK::Tab;
    case Qt::Key_Backspace:
        return VK::Back;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK::Return;
    case Qt::Key_Insert:
        return VK::Insert;
    case Qt::Key_Delete:
        return VK::Delete;
    case Qt::Key_Pause:
        return VK::Pause;
    case Qt::Key_Print:
        return VK::Snapshot;
    case Qt::Key_Clear:
        return VK::Clear;
    case Qt::Key_Home:
        return VK::Home;
    case Qt::Key_End:
        return VK::End;
    case Qt::Key_Left:
        return VK::Left;
    case Qt::Key_Up:
        return VK::Up;
    case Qt::Key_Right:
        return VK::Right;
    case Qt::Key_Down:
        return VK::Down;
    case Qt::Key_PageUp:
        return VK::Prior;
    case Qt::Key_PageDown:
        return VK::Next;
    case Qt::Key_Shift:
        return VK::Shift;
    case Qt::Key_Control:
        return VK::Control;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return VK::Menu;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
        return VK::LWin;
    case Qt::Key_Super_R:
        return VK::RWin;
    case Qt::Key_Menu:
        return VK::Apps;
    case Qt::Key_CapsLock:
        return VK::Capital;
    case Qt::Key_NumLock:
        return VK::NumLock;
    case Qt::Key_ScrollLock:
        return VK::Scroll;
    case Qt::Key_Space:
        return VK::Space;
    default:
        return 0;
    }
}
// A physical key: its native scan code, or the Qt key for events without one.
std::uint32_t KeyIdentity(const QKeyEvent &event)
{
    if (event.nativeScanCode() != 0)
        return event.nativeScanCode();
    return 0x80000000u | static_cast<std::uint32_t>(event.key() & 0x7FFFFFFF);
}

// The keys seen going down and not up yet, with the time of the press that started the hold and of the last
// repeat; and the last real release. Only the GUI thread sees key events.
struct Hold
{
    quint64 start = 0, last = 0;
};

struct HeldKeys
{
    std::map<std::uint32_t, Hold> down;
    std::uint32_t releasedKey = 0;
    quint64 releasedAt = 0;
};

HeldKeys &Held()
{
    static HeldKeys held;
    return held;
}

// Keyboards repeat far more often than this; a press after a longer pause follows a release we never saw.
constexpr quint64 MaxRepeatGapMs = 1000;

// A press that the X server made by repeating a held key, though the event does not say so.
bool IsUnmarkedRepeat(const QKeyEvent &event)
{
    const HeldKeys &held = Held();
    const std::uint32_t id = KeyIdentity(event);
    const quint64 time = event.timestamp();
    if (const auto it = held.down.find(id); it != held.down.end() && it->second.start != time)
        return time != 0 && it->second.last != 0 && time <= it->second.last + MaxRepeatGapMs;
    // The repeat's release and press carry one time stamp.
    return time != 0 && held.releasedKey == id && held.releasedAt == time;
}
} // namespace

void KeyTranslator::NoteKeyEvent(const QKeyEvent &event)
{
    HeldKeys &held = Held();
    const std::uint32_t id = KeyIdentity(event);
    if (event.type() == QEvent::KeyPress)
    {
        if (event.isAutoRepeat() || IsUnmarkedRepeat(event))
        {
            if (const auto it = held.down.find(id); it != held.down.end())
                it->second.last = event.timestamp();
        }
        else
        {
            held.down[id] = Hold{event.timestamp(), event.timestamp()};
        }
    }
    else if (event.type() == QEvent::KeyRelease && !event.isAutoRepeat())
    {
        held.down.erase(id);
        held.releasedKey = id;
        held.releasedAt = event.timestamp();
    }
}

void KeyTranslator::ForgetHeldKeys()
{
    Held() = HeldKeys{};
}

std::uint32_t TranslatedKey::KeyData() const
{
    std::uint32_t data = 1 | (std::uint32_t(scanCode & 0xFF) << 16);
    if (extended)
        data |= 1u << 24;
    if (event != kKeyEventDown)
        data |= 1u << 30;
    if (event == kKeyEventUp)
        data |= 1u << 31;
    return data;
}

KeyEventType KeyTranslator::EventOfKeyData(std::uint32_t keyData)
{
    const bool released = (keyData >> 31) & 1;
    const bool wasDown = (keyData >> 30) & 1;
    if (!released && !wasDown)
        return kKeyEventDown;
    if (released && wasDown)
        return kKeyEventUp;
    return kKeyEventRepeat;
}

std::optional<TranslatedKey> KeyTranslator::Translate(const QKeyEvent &event, const IKeyboardLayouts &layouts)
{
    TranslatedKey result;
    if (event.type() == QEvent::KeyRelease)
    {
        if (event.isAutoRepeat())
            return std::nullopt;
        result.event = kKeyEventUp;
    }
    else
    {
        result.event = (event.isAutoRepeat() || IsUnmarkedRepeat(event)) ? kKeyEventRepeat : kKeyEventDown;
    }

    const int key = event.key();
    const NativeKey native = NativeScanCode(event.nativeScanCode());
    std::uint8_t vk = 0;
    if (event.modifiers() & Qt::KeypadModifier)
        vk = KeypadKey(key);
    if (!vk)
        vk = FixedKey(key);
    // The usual X keyboard maps give the left Alt key "Alt_L, Meta_L": pressed after Shift it reads Meta. The key,
    // not its symbol, is the modifier, or Shift+Alt+P would arrive as Shift+Win+P.
    if (key == Qt::Key_Meta && native.scan == ScanAlt)
        vk = VK::Menu;
    // The numeric pad's "/" has the scan code of the main keyboard's "/" with the extended flag: it is the pad's
    // own key, never the note key that sits on the main one.
    const bool positional = !native.extended && IsPositionalKey(native.scan);
    if (vk && !(key >= Qt::Key_A && key <= Qt::Key_Z) && !(key >= Qt::Key_0 && key <= Qt::Key_9) && positional)
        vk = 0;
    if (!vk && positional)
    {
        if (const auto mapped = layouts.ScanCodeToVirtualKey(native.scan))
            vk = *mapped;
    }
    if (!vk)
        vk = PunctuationKey(key);
    if (!vk)
        return std::nullopt;
    result.virtualKey = vk;

    // The scan code: the native one where there is one, else that of the key's usual place.
    if (native.scan)
    {
        result.scanCode = native.scan;
        result.extended = native.extended;
    }
    else
    {
        result.scanCode = layouts.VirtualKeyToScanCode(vk);
        if (key == Qt::Key_AltGr)
            result.scanCode = ScanAlt;
    }
    if (key == Qt::Key_AltGr)
        result.extended = true;
    // The grey navigation keys are extended keys; their numeric-pad twins are not.
    if (!(event.modifiers() & Qt::KeypadModifier) && vk >= VK::Prior && vk <= VK::Delete && vk != VK::Snapshot)
        result.extended = true;
    if (key == Qt::Key_Shift && native.scan == 0)
        result.scanCode = ScanLeftShift;
    return result;
}
