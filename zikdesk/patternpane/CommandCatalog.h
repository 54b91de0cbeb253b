#pragma once

// The names of the effect and volume commands a song's format knows, and their parameters described in words
// ("speed=4 depth=2", "fine +3", "Jump to position 5"). The status bar, the parameter editor, the note properties
// and the find and replace dialogs all read them. One catalogue is bound to one song: what it says follows the
// song's type, letters and compatibility switches. No window is involved.

#include "common/Types.h"

#include <cstdint>

class CSoundFile;
struct PatternCell;

class CommandCatalog
{
public:
    // The effect entries: a command, and for the extended commands the sub-command in the parameter's high nibble.
    struct EffectInfo
    {
        std::uint8_t command;
        std::uint8_t paramMask;
        std::uint8_t paramValue;
        std::uint8_t paramLimit; // 0: the full byte
        std::uint32_t supportedTypes;
        const char16_t *name;
    };
    static constexpr std::uint32_t kNumEffects = 77;
    static constexpr std::uint32_t kNumVolumeCommands = 15;
    static const EffectInfo &Effect(std::uint32_t index);

    explicit CommandCatalog(const CSoundFile &song) : m_Song(song) {}

    // The first entry matching the command and parameter that the song's type supports; else the last matching
    // entry of any type; kNumEffects when none matches.
    std::uint32_t FindEffect(std::uint8_t command, std::uint8_t param) const;
    // The name, with "E1x: " letters before it when asked; false (and an empty text without an entry) when the
    // song's type does not support the command.
    bool EffectName(zik::ustring &text, std::uint8_t command, std::uint8_t param, bool withLetters) const;
    // An entry's name and the range of parameters the parameter editor offers for it; false for an entry the
    // song's type does not support.
    bool EffectEntry(std::uint32_t index, zik::ustring *text, bool withLetters, std::uint32_t &minimum,
                     std::uint32_t &maximum) const;
    // "<name>: <description>" of a parameter; `param` may be wider than a byte (offsets and jumps with their
    // extension rows). `channel` (-1 none) picks the macro the channel has active. False for an entry without
    // a name.
    bool DescribeEffect(zik::ustring &text, std::uint32_t index, std::uint32_t param, int channel = -1) const;
    // The volume column's value in words.
    bool DescribeVolume(const PatternCell &cell, zik::ustring &text) const;
    // The volume command's name, empty for a command the type does not support.
    zik::ustring VolumeName(std::uint8_t command) const;

private:
    bool Supports(const EffectInfo &info) const;
    const CSoundFile &m_Song;
};
