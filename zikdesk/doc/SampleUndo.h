#pragma once

// The sample histories of one document: one undo list and one redo list per sample slot (1..3999). An editor
// calls PrepareUndo with the kind of change it is about to make; the kind decides what the step keeps (the
// frames of the range, every frame, or nothing when the change can be computed back) and how it is undone.
// The frames all steps keep are bounded together by the undo memory limit (the "UndoBufferSize" percentage of
// the physical memory, read at each use); a limit of 0 switches sample undo off.
//
// Every successful prepare and restore sends the undo hint; a restore also marks the document modified.
//
//   doc.GetSampleUndo().PrepareUndo(slot, SampleUndoType::Update, "Amplify", first, end);
//   doc.GetSampleUndo().Undo(slot);

#include "soundlib/model/Sample.h"
#include "zikdesk/doc/PatternUndo.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

using SAMPLEINDEX = uint16_t;

enum class SampleUndoType : uint32_t
{
    None = 0,    // header and name only
    Update = 1,  // the frames of the range change in place
    Delete = 2,  // the frames of the range are about to be removed
    Invert = 3,  // the range is inverted (undone by inverting again)
    Reverse = 4, // likewise reversed
    Unsign = 5,  // likewise its sign bits flipped
    Insert = 6,  // frames are about to be inserted where the range is
    Replace = 7, // the whole data is replaced
};

// The sample data limit in bytes: percent of the physical memory, at least 1 MiB unless the percent is 0 or
// less, at most 4294967295.
uint32_t SampleUndoLimit(int32_t percent, uint64_t physicalMemory);

struct SampleUndoStep
{
    struct FreeBuffer
    {
        void operator()(void *data) const { Sample::FreeBuffer(data); }
    };
    SampleHeader header;
    std::array<char, 32> name{};
    std::unique_ptr<void, FreeBuffer> data; // frames changeStart..changeEnd, from Sample::AllocateBuffer
    const char *description = "";
    uint32_t changeStart = 0, changeEnd = 0;
    SampleUndoType changeType = SampleUndoType::None;

    unsigned BytesPerFrame() const;
    uint64_t DataBytes() const { return data ? uint64_t(BytesPerFrame()) * (changeEnd - changeStart) : 0; }
};

class SampleUndo
{
public:
    static constexpr std::size_t kMaxSteps = 100000;
    static constexpr SAMPLEINDEX kMaxSlot = 3999;

    explicit SampleUndo(CModDoc &document) : m_Doc(document) {}
    SampleUndo(const SampleUndo &) = delete;
    SampleUndo &operator=(const SampleUndo &) = delete;

    // Saves the slot's state before the change; empties the slot's redo list. False for slots outside
    // 1..3999, with the limit at 0, for a range that starts past the sample or past its end, a range that ends
    // past the sample for the kinds that work on existing frames, and when memory runs out.
    bool PrepareUndo(SAMPLEINDEX slot, SampleUndoType type, const char *description, uint32_t changeStart = 0,
                     uint32_t changeEnd = 0);
    bool Undo(SAMPLEINDEX slot) { return Restore(UndoList::Undo, UndoList::Redo, slot); }
    bool Redo(SAMPLEINDEX slot) { return Restore(UndoList::Redo, UndoList::Undo, slot); }
    // False when there is no step or it cannot be brought back into the sample as it is now; then the sample,
    // both lists and the step stay as they were.
    bool Restore(UndoList from, UndoList to, SAMPLEINDEX slot);

    bool CanUndo(SAMPLEINDEX slot) const { return Slot(UndoList::Undo, slot) != nullptr; }
    bool CanRedo(SAMPLEINDEX slot) const { return Slot(UndoList::Redo, slot) != nullptr; }
    std::string NewestUndoText(SAMPLEINDEX slot) const;
    std::string NewestRedoText(SAMPLEINDEX slot) const;

    void ClearBuffer(UndoList list, SAMPLEINDEX slot);
    // Both lists of one slot; of every slot.
    void ClearUndo(SAMPLEINDEX slot);
    void ClearUndo();
    void DeleteStep(UndoList list, SAMPLEINDEX slot, std::size_t step);
    void RemoveLastUndoStep(SAMPLEINDEX slot);

    // Drops the oldest data-holding steps of every slot in turn until the kept data fits the limit.
    void RestrictBufferSize();
    uint64_t GetBufferCapacity(UndoList list) const;
    // Entry i of the table is the new slot of old slot i (0 = dropped; index 0 itself unused).
    void RearrangeSamples(UndoList list, const std::vector<SAMPLEINDEX> &newIndex);
    // The limit now, from the document's settings.
    uint32_t Limit() const;

    // Steps of one slot, oldest first; null when there are none.
    const std::deque<SampleUndoStep> *Slot(UndoList list, SAMPLEINDEX slot) const;

private:
    using SlotList = std::vector<std::deque<SampleUndoStep>>;
    SlotList &List(UndoList list) { return list == UndoList::Undo ? m_Undo : m_Redo; }
    const SlotList &List(UndoList list) const { return list == UndoList::Undo ? m_Undo : m_Redo; }
    bool SaveStep(UndoList list, SAMPLEINDEX slot, SampleUndoType type, const char *description,
                  uint32_t changeStart, uint32_t changeEnd);
    bool CanApply(const SampleUndoStep &step, const Sample &sample) const;
    // The sample's data as the step gives them back, from Sample::AllocateBuffer; `swap` tells whether the step
    // replaces the buffer at all (a null result then means no memory, unless NeedsBuffer says none is needed).
    void *BuildRestored(const SampleUndoStep &step, const Sample &sample, bool &swap) const;
    static bool NeedsBuffer(const SampleUndoStep &step);
    void Apply(SampleUndoStep &step, SAMPLEINDEX slot, bool swap, void *restored);
    bool TrimList(UndoList list, uint64_t &capacity);

    CModDoc &m_Doc;
    SlotList m_Undo, m_Redo;
};
