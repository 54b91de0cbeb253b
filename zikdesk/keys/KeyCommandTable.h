#pragma once

// The 1040 key commands: each slot's display name and the identifier under which key files store its bindings.
//
// Hidden commands only ever carry bindings that other rules derive (or the effect letters), so they are never
// written to a key file; a stored identifier of 0 matches no file line. Dummy commands hold a modifier that other
// commands read (the chord modifier, the edit-step modifier): their bindings start nothing themselves.

#include "common/Types.h"
#include "zikdesk/keys/KeyCombo.h"
#include "zikdesk/keys/KeyCommandIds.h"

#include <array>
#include <cstdint>
#include <vector>

struct CommandStruct
{
    static constexpr std::uint32_t HiddenBit = 0x40000000;
    static constexpr std::uint32_t DummyBit = 0x80000000;
    static constexpr std::uint32_t IdMask = 0x3FFFFFFF;

    std::vector<KeyCombo> kcList;
    // The table's names live as long as the program, so that sets are quick to make and copy.
    const zik::ustring *Message = &NoName();
    std::uint32_t UID = 0;

    const zik::ustring &Name() const { return *Message; }
    static const zik::ustring &NoName()
    {
        static const zik::ustring empty;
        return empty;
    }

    std::uint32_t ID() const { return UID & IdMask; }
    bool IsHidden() const { return (UID & HiddenBit) != 0; }
    bool IsDummy() const { return (UID & DummyBit) != 0; }
};

using CommandTable = std::array<CommandStruct, kcNumCommands>;

namespace KeyCommandTable
{
inline constexpr std::uint32_t HiddenBit = CommandStruct::HiddenBit;
inline constexpr std::uint32_t DummyBit = CommandStruct::DummyBit;

// Sets every slot's name and identifier; the binding lists are left empty.
void DefineCommands(CommandTable &commands);
} // namespace KeyCommandTable
