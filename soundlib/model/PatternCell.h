#pragma once

// One cell of a pattern: six bytes, stored contiguously in this order and copied raw.

#include "soundlib/model/EffectCommand.h"
#include "soundlib/model/ModType.h"

#include <cstdint>
#include <optional>
#include <type_traits>

class CSoundFile;

struct PatternCell
{
    uint8_t note = 0;  // 0 none, 1..120 notes, 251..255 special events (see Notes)
    uint8_t instr = 0; // instrument or sample; plug-in slot in a parameter-control event
    VolumeCommand volcmd = VolumeCommand::None;
    EffectCommand command = EffectCommand::None;
    uint8_t vol = 0;   // volume-command value
    uint8_t param = 0; // effect parameter

    void Clear() { *this = PatternCell{}; }
    bool IsEmpty() const
    {
        return note == 0 && instr == 0 && volcmd == VolumeCommand::None && command == EffectCommand::None && vol == 0 &&
               param == 0;
    }
    bool IsNote() const { return note >= Notes::Min && note <= Notes::Max; }
    bool IsSpecialNote() const { return note >= Notes::PCSmooth; }
    bool IsPcNote() const { return note == Notes::PC || note == Notes::PCSmooth; }

    // Parameter-control events keep the plug-in parameter index in the volume column and
    // the value 0..999 in the effect column, high byte first.
    uint16_t GetValueVolCol() const { return static_cast<uint16_t>((uint8_t(volcmd) << 8) | vol); }
    uint16_t GetValueEffectCol() const { return static_cast<uint16_t>((uint8_t(command) << 8) | param); }
    void SetValueVolCol(uint16_t value)
    {
        volcmd = static_cast<VolumeCommand>(value >> 8);
        vol = static_cast<uint8_t>(value & 0xFF);
    }
    void SetValueEffectCol(uint16_t value)
    {
        command = static_cast<EffectCommand>(value >> 8);
        param = static_cast<uint8_t>(value & 0xFF);
    }

    bool operator==(const PatternCell &) const = default;

    struct VolumeColumn
    {
        VolumeCommand volcmd;
        uint8_t vol;
    };
    // The volume-column command that does what the effect does; with force, close
    // approximations are accepted too. Nothing when the effect has no such form.
    static std::optional<VolumeColumn> ConvertToVolumeCommand(EffectCommand command, uint8_t param, bool force);

    // Rewrites the cell from the command set of one module type into another's. Commands, volume
    // commands and notes the target cannot store are dropped. The song is asked for the instruments
    // and samples behind a volume-column offset.
    void ConvertEffect(MODTYPE fromType, MODTYPE toType, const CSoundFile &song);
    // Turns a MOD/XM extended command (Exy) into its S3M/IT form.
    void ConvertExxToSxx();
    // Whether the effect acts on the song as a whole rather than on its channel.
    bool AffectsWholeRow() const;

    // Joins two effects into the one command that does both, where such a command exists: the first
    // pair then holds it and the second pair's command is None.
    static bool MergeIntoCombinedEffect(EffectCommand &c1, uint8_t &p1, EffectCommand &c2, uint8_t &p2);
    // Fits two effects into one cell. On success (c1, p1) holds a VolumeCommand and its value for the
    // volume column and (c2, p2) the effect, and true is returned. When neither fits the volume column,
    // the more important effect ends up in (c2, p2), (c1, p1) becomes 0, 0 and false is returned.
    static bool MergeEffectPair(uint8_t &c1, uint8_t &p1, uint8_t &c2, uint8_t &p2);
    // The same, writing the result into this cell's volume and effect columns.
    bool SetEffectPair(EffectCommand c1, uint8_t p1, EffectCommand c2, uint8_t p2);

    // The four bytes of an Amiga MOD cell, as one little-endian number: note from the period, instrument,
    // and the raw effect number and parameter. The volume column stays as it was.
    void ReadMODCell(uint32_t bytes);
    // Turns the raw MOD/XM effect number in the cell into the song's command.
    void ImportMODEffect();
    // The same for an Imago Orpheus effect number and parameter held in the cell; a plain volume effect moves to
    // an empty volume column.
    void ImportIMFEffect();
    // A MED command (held in command) and its parameter, with the command-page byte in vol; may cut the note. The
    // song's tempo modes decide what a tempo command means.
    void ImportMEDEffect(bool eightChannel, bool bpmMode, uint32_t rowsPerBeat, bool hexVolumes);
    // A Digitrakker effect number (0..21, held in command) and its parameter, both changed in place.
    static void ImportMDLEffect(EffectCommand &command, uint8_t &param);
    // Which of two effects that cannot share a cell is the more important: the one cell merging keeps.
    static bool TakesPriorityOver(EffectCommand a, EffectCommand b);
};

static_assert(sizeof(PatternCell) == 6);
static_assert(std::is_trivially_copyable_v<PatternCell>);
