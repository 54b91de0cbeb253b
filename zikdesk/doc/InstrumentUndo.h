#pragma once

// The instrument histories of one document: an undo and a redo list per instrument slot (1..255). A step keeps
// the whole instrument, or only one of its envelopes when the envelope editor changes just that.
//
//   doc.GetInstrumentUndo().PrepareUndo(slot, "Move Envelope Point", EnvelopeKind::Volume);
//   doc.GetInstrumentUndo().Undo(slot);

#include "soundlib/model/Instrument.h"
#include "zikdesk/doc/PatternUndo.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

using INSTRUMENTINDEX = uint16_t;
using SAMPLEINDEX = uint16_t;
inline constexpr INSTRUMENTINDEX kInstrumentIndexInvalid = 0xFFFF;

enum class EnvelopeKind : uint8_t
{
    Volume = 0,
    Panning = 1,
    Pitch = 2, // the filter envelope is the same envelope
    WholeInstrument = 3,
};

struct InstrumentUndoStep
{
    Instrument instr; // the whole instrument, or a default one holding the edited envelope
    const char *description = "";
    EnvelopeKind editedEnvelope = EnvelopeKind::WholeInstrument;

    bool IsWholeInstrument() const { return static_cast<uint8_t>(editedEnvelope) >= 3; }
};

class InstrumentUndo
{
public:
    static constexpr std::size_t kMaxSteps = 100000;
    static constexpr INSTRUMENTINDEX kMaxSlot = 255;

    explicit InstrumentUndo(CModDoc &document) : m_Doc(document) {}
    InstrumentUndo(const InstrumentUndo &) = delete;
    InstrumentUndo &operator=(const InstrumentUndo &) = delete;

    // False for slots outside 1..255 or an empty slot; empties the slot's redo list.
    bool PrepareUndo(INSTRUMENTINDEX slot, const char *description,
                     EnvelopeKind envelope = EnvelopeKind::WholeInstrument);
    bool Undo(INSTRUMENTINDEX slot) { return Restore(UndoList::Undo, UndoList::Redo, slot); }
    bool Redo(INSTRUMENTINDEX slot) { return Restore(UndoList::Redo, UndoList::Undo, slot); }
    bool Restore(UndoList from, UndoList to, INSTRUMENTINDEX slot);

    bool CanUndo(INSTRUMENTINDEX slot) const { return Slot(UndoList::Undo, slot) != nullptr; }
    bool CanRedo(INSTRUMENTINDEX slot) const { return Slot(UndoList::Redo, slot) != nullptr; }
    std::string NewestUndoText(INSTRUMENTINDEX slot) const;
    std::string NewestRedoText(INSTRUMENTINDEX slot) const;

    void DeleteStep(UndoList list, INSTRUMENTINDEX slot, std::size_t step);
    void ClearUndo(INSTRUMENTINDEX slot);
    void ClearUndo();
    // Entry i of the table is the new slot of old slot i (0 = dropped).
    void RearrangeInstruments(UndoList list, const std::vector<INSTRUMENTINDEX> &newIndex);
    // The whole-instrument steps of the slot follow a renumbering of the samples (entry s = new number of s).
    void RearrangeSamples(UndoList list, INSTRUMENTINDEX slot, const std::vector<SAMPLEINDEX> &newIndex);
    // The tuning is about to be destroyed: every step that would give it back to an instrument gives none.
    void ForgetTuning(const Tuning *tuning);

    const std::deque<InstrumentUndoStep> *Slot(UndoList list, INSTRUMENTINDEX slot) const;

private:
    using SlotList = std::vector<std::deque<InstrumentUndoStep>>;
    SlotList &List(UndoList list) { return list == UndoList::Undo ? m_Undo : m_Redo; }
    const SlotList &List(UndoList list) const { return list == UndoList::Undo ? m_Undo : m_Redo; }
    bool SaveStep(UndoList list, INSTRUMENTINDEX slot, const char *description, EnvelopeKind envelope);

    CModDoc &m_Doc;
    SlotList m_Undo, m_Redo;
};
