#pragma once

// Key codes of the key space that key files and key commands use: the Windows virtual-key numbering, which the
// stored files were written in. Letters and digits are their upper-case ASCII codes.

#include <cstdint>

namespace VirtualKeys
{
inline constexpr std::uint8_t Back = 0x08;
inline constexpr std::uint8_t Tab = 0x09;
inline constexpr std::uint8_t Clear = 0x0C;
inline constexpr std::uint8_t Return = 0x0D;
inline constexpr std::uint8_t Shift = 0x10;
inline constexpr std::uint8_t Control = 0x11;
inline constexpr std::uint8_t Menu = 0x12; // Alt
inline constexpr std::uint8_t Pause = 0x13;
inline constexpr std::uint8_t Capital = 0x14; // Caps Lock
inline constexpr std::uint8_t Escape = 0x1B;
inline constexpr std::uint8_t Space = 0x20;
inline constexpr std::uint8_t Prior = 0x21; // Page Up
inline constexpr std::uint8_t Next = 0x22;  // Page Down
inline constexpr std::uint8_t End = 0x23;
inline constexpr std::uint8_t Home = 0x24;
inline constexpr std::uint8_t Left = 0x25;
inline constexpr std::uint8_t Up = 0x26;
inline constexpr std::uint8_t Right = 0x27;
inline constexpr std::uint8_t Down = 0x28;
inline constexpr std::uint8_t Snapshot = 0x2C; // Print Screen
inline constexpr std::uint8_t Insert = 0x2D;
inline constexpr std::uint8_t Delete = 0x2E;
inline constexpr std::uint8_t Key0 = 0x30;
inline constexpr std::uint8_t KeyA = 0x41;
inline constexpr std::uint8_t LWin = 0x5B;
inline constexpr std::uint8_t RWin = 0x5C;
inline constexpr std::uint8_t Apps = 0x5D; // the context-menu key
inline constexpr std::uint8_t Numpad0 = 0x60;
inline constexpr std::uint8_t Multiply = 0x6A;
inline constexpr std::uint8_t Add = 0x6B;
inline constexpr std::uint8_t Separator = 0x6C;
inline constexpr std::uint8_t Subtract = 0x6D;
inline constexpr std::uint8_t Decimal = 0x6E;
inline constexpr std::uint8_t Divide = 0x6F;
inline constexpr std::uint8_t F1 = 0x70;
inline constexpr std::uint8_t F24 = 0x87;
// Assigned to nothing; the input handler uses it for keys it makes up itself.
inline constexpr std::uint8_t Unassigned = 0x88;
inline constexpr std::uint8_t NumLock = 0x90;
inline constexpr std::uint8_t Scroll = 0x91;
inline constexpr std::uint8_t LShift = 0xA0;
inline constexpr std::uint8_t RShift = 0xA1;
inline constexpr std::uint8_t LControl = 0xA2;
inline constexpr std::uint8_t RControl = 0xA3;
inline constexpr std::uint8_t LMenu = 0xA4;
inline constexpr std::uint8_t RMenu = 0xA5;
// Punctuation keys, named by what they type on a US keyboard.
inline constexpr std::uint8_t Oem1 = 0xBA;      // ;
inline constexpr std::uint8_t OemPlus = 0xBB;   // =
inline constexpr std::uint8_t OemComma = 0xBC;  // ,
inline constexpr std::uint8_t OemMinus = 0xBD;  // -
inline constexpr std::uint8_t OemPeriod = 0xBE; // .
inline constexpr std::uint8_t Oem2 = 0xBF;      // /
inline constexpr std::uint8_t Oem3 = 0xC0;      // `
inline constexpr std::uint8_t Oem4 = 0xDB;      // [
inline constexpr std::uint8_t Oem5 = 0xDC;      // backslash
inline constexpr std::uint8_t Oem6 = 0xDD;      // ]
inline constexpr std::uint8_t Oem7 = 0xDE;      // '
inline constexpr std::uint8_t Oem8 = 0xDF;
inline constexpr std::uint8_t Oem102 = 0xE2; // the extra key beside left Shift on 102-key keyboards

// Keys whose scan code carries the extended-key flag (the grey navigation block, the right-hand modifiers, ...).
constexpr bool IsExtendedKey(std::uint8_t vk)
{
    return (vk >= 33 && vk <= 40) || (vk >= 44 && vk <= 46) || (vk >= 91 && vk <= 93) || vk == 111 || vk == 144 ||
           vk == RShift || vk == RControl || vk == RMenu;
}
} // namespace VirtualKeys
