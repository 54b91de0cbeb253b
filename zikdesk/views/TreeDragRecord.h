#pragma once

// What a module tree item dragged out of the tree is, as the windows under the pointer see it. The tree sends
// message 3007 (ViewMsg::DragOnCtrlWnd) to the window there: wParam TreeDragQuery asks whether the window would
// take the record at the pointer's position (non-zero: yes), wParam TreeDragDrop hands it over; lParam is the
// record's address. The record and the path it points to belong to the tree and live until the message returns.

#include "common/Types.h"

#include <cstdint>
#include <functional>

class CSoundFile;

enum class TreeDragKind : std::uint32_t
{
    None = 0,
    SoundBankInstrument = 1, // value: the bank's index in the program's bank list; word: the bank item word
    Sample = 2,              // value: the sample number in `song`
    Instrument = 3,          // value: the instrument number in `song`
    SoundFile = 4,           // a library sample or instrument file; word: its path
    MappedMidiFile = 5,      // value: the program, or 128 + the percussion key; word: the mapped path
    Pattern = 6,             // value: the pattern number
    Order = 7,               // value: the order index in the current sequence
    SongFile = 8,            // a library song; word: its path. Every window takes it: it opens as a document
    Sequence = 9,            // value: the sequence index
};

inline constexpr std::intptr_t TreeDragQuery = 0;
inline constexpr std::intptr_t TreeDragDrop = 1;

struct TreeDragRecord
{
    // The song the dragged thing belongs to, when it belongs to one.
    const CSoundFile *song = nullptr;
    TreeDragKind kind = TreeDragKind::None;
    std::uint32_t value = 0;
    // Kinds 4, 5 and 8: the address of the full path (a zik::ustring); kind 1: the bank item word (bit 31 a
    // drum region, bits 16..22 the program or region, bits 0..14 the instrument in the bank); else 0.
    std::uintptr_t word = 0;

    const zik::ustring *Path() const
    {
        const bool hasPath =
            kind == TreeDragKind::SoundFile || kind == TreeDragKind::MappedMidiFile || kind == TreeDragKind::SongFile;
        return hasPath ? reinterpret_cast<const zik::ustring *>(word) : nullptr;
    }
};

class SoundBank;

// The program's loaded sound banks by their index in its list, for records of kind 1. The program installs the
// lookup at start-up; without one (or for an index without a bank) there is no bank.
namespace TreeDragBanks
{
void SetLookup(std::function<const SoundBank *(std::uint32_t index)> lookup);
const SoundBank *Find(std::uint32_t index);
} // namespace TreeDragBanks
