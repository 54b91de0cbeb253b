/*
 * Keeps an undo and a redo list of steps for each sample slot and restores the newest step of
 * either. PrepareUndo has to run before an edit, since a step holds the sample's header, name and,
 * for some kinds, the frames the edit will overwrite or remove. Restore checks the step, builds
 * the new buffer beside the song, saves the inverse step to the other list and only then changes
 * the sample. The data of both lists share one memory limit, which SaveStep enforces by dropping
 * old steps.
 */
#include "zikdesk/doc/SampleUndo.h"

#include "soundlib/Sndfile.h"
#include "soundlib/edit/SampleEdit.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/LogLevel.h"
#include "zikdesk/doc/ModDoc.h"

#include <algorithm>
#include <cstring>
#include <new>

uint32_t SampleUndoLimit(int32_t percent, uint64_t physicalMemory)
{
    // A limit of 0 turns undo off, because SaveStep then refuses every step.
    if (percent <= 0)
        return 0;
    // Dividing first keeps the product from overflowing, and the second term brings back what the
    // division cut off: 1050 bytes at 10 percent give 100 + 5 = 105, which the clamp below then
    // raises to its minimum of 1 MiB.
    const uint64_t limit = physicalMemory / 100u * uint64_t(percent) + physicalMemory % 100u * uint64_t(percent) / 100u;
    return static_cast<uint32_t>(std::clamp<uint64_t>(limit, 1u << 20, 0xFFFFFFFFu));
}

unsigned SampleUndoStep::BytesPerFrame() const
{
    return ((header.m_Flags & SampleFlag::Stereo) ? 2u : 1u) * ((header.m_Flags & SampleFlag::SixteenBit) ? 2u : 1u);
}

namespace
{

// Undoing a removal inserts frames, so the step that reverts it must be an insertion, and the
// other way round. The remaining kinds revert themselves: inverting twice gives the original, and
// an update saves the frames it is about to overwrite.
SampleUndoType InverseOf(SampleUndoType type)
{
    switch (type)
    {
    case SampleUndoType::Delete: return SampleUndoType::Insert;
    case SampleUndoType::Insert: return SampleUndoType::Delete;
    default: return type;
    }
}

// These kinds destroy frames that cannot be computed back, so the step has to store them. The
// others need only the range.
bool KeepsFrames(SampleUndoType type)
{
    return type == SampleUndoType::Update || type == SampleUndoType::Delete || type == SampleUndoType::Replace;
}

// The kinds that read or rewrite the frames of their range as the sample holds them now.
bool WorksOnExistingFrames(SampleUndoType type)
{
    return type == SampleUndoType::Update || type == SampleUndoType::Delete || type == SampleUndoType::Invert ||
           type == SampleUndoType::Reverse || type == SampleUndoType::Unsign;
}

} // namespace

uint32_t SampleUndo::Limit() const
{
    return SampleUndoLimit(m_Doc.Host().Settings().undoBufferPercent, m_Doc.Host().PhysicalMemory());
}

const std::deque<SampleUndoStep> *SampleUndo::Slot(UndoList list, SAMPLEINDEX slot) const
{
    const SlotList &slots = List(list);
    // Slots count from 1, entries of the list from 0. An empty history counts as none, so callers
    // may use back() on the result.
    if (slot == 0 || slot > slots.size() || slots[slot - 1].empty())
        return nullptr;
    return &slots[slot - 1];
}

bool SampleUndo::PrepareUndo(SAMPLEINDEX slot, SampleUndoType type, const char *description, uint32_t changeStart,
                             uint32_t changeEnd)
{
    if (!SaveStep(UndoList::Undo, slot, type, description, changeStart, changeEnd))
        return false;
    // The edit about to follow makes the redo steps describe a state that no longer exists. A
    // refused step returns above and leaves them.
    ClearBuffer(UndoList::Redo, slot);
    m_Doc.UpdateAllViews(nullptr, UpdateHint().With(UpdateHint::Undo));
    return true;
}

bool SampleUndo::SaveStep(UndoList list, SAMPLEINDEX slot, SampleUndoType type, const char *description,
                          uint32_t changeStart, uint32_t changeEnd)
{
    if (slot == 0 || slot > kMaxSlot || Limit() == 0 || static_cast<uint32_t>(type) > 7)
        return false;
    const CSoundFile &song = m_Doc.GetSoundFile();
    const Sample &sample = song.m_Samples[slot];
    if (type == SampleUndoType::None)
        changeStart = changeEnd = 0;
    else if (type == SampleUndoType::Replace)
        changeStart = 0, changeEnd = sample.m_Length;
    if (changeStart > sample.m_Length || changeStart > changeEnd)
        return false;
    // Copying or rewriting frames past the end would read past the data.
    if (WorksOnExistingFrames(type) && changeEnd > sample.m_Length)
        return false;

    SlotList &slots = List(list);
    try
    {
        if (slots.size() < slot)
            slots.resize(slot);
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
    std::deque<SampleUndoStep> &steps = slots[slot - 1];
    while (steps.size() >= kMaxSteps)
        steps.pop_front();

    SampleUndoStep step;
    step.header = sample;
    step.name = song.m_SampleNames[slot];
    step.description = description ? description : "";
    step.changeStart = changeStart;
    step.changeEnd = changeEnd;
    step.changeType = type;

    // This runs before the new step joins its list, so the step being saved is neither counted nor
    // dropped.
    RestrictBufferSize();
    // An empty range or a sample without data leaves step.data null. An Update or Delete step then
    // restores only header and name.
    if (KeepsFrames(type) && sample.HasData() && changeEnd > changeStart)
    {
        const unsigned bytesPerFrame = step.BytesPerFrame();
        step.data.reset(Sample::AllocateBuffer(changeEnd - changeStart, bytesPerFrame));
        if (!step.data)
            return false;
        std::memcpy(step.data.get(), static_cast<const char *>(sample.GetData()) + std::size_t(changeStart) * bytesPerFrame,
                    std::size_t(changeEnd - changeStart) * bytesPerFrame);
    }
    try
    {
        steps.push_back(std::move(step));
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
    return true;
}

bool SampleUndo::CanApply(const SampleUndoStep &step, const Sample &sample) const
{
    const uint32_t length = sample.m_Length;
    const uint32_t count = step.changeEnd - step.changeStart;
    // The kinds that keep the sample's buffer put the saved header over it: the header must describe no more
    // frames than the buffer holds, in the buffer's frame format. An edit made while the undo memory was off
    // (its own step refused) may have shortened the sample since the step was saved.
    const bool headerFits = step.header.m_Length == 0 ||
                            (sample.HasData() && step.header.m_Length <= length &&
                             step.BytesPerFrame() == sample.GetBytesPerFrame());
    switch (step.changeType)
    {
    case SampleUndoType::None:
        return headerFits;
    case SampleUndoType::Update:
        return headerFits && (!step.data || (sample.HasData() && length >= step.changeEnd &&
                                             step.BytesPerFrame() == sample.GetBytesPerFrame()));
    // Removing frames 20 to 30 of 100 leaves 90, and 90 + 10 must equal the saved length of 100.
    // The sum is taken in 64 bits so that it cannot wrap.
    case SampleUndoType::Delete:
        // The frames go back between those that stayed: the sample must be what the removal left.
        return step.data ? (step.changeStart <= length && uint64_t(length) + count == step.header.m_Length &&
                            (length == 0 || (sample.HasData() && step.BytesPerFrame() == sample.GetBytesPerFrame())))
                         : headerFits;
    case SampleUndoType::Invert:
    case SampleUndoType::Reverse:
    case SampleUndoType::Unsign:
        return headerFits && (count == 0 || (sample.HasData() && length >= step.changeEnd));
    case SampleUndoType::Insert:
        // Inserting 10 frames at 20 into 100 gives 110, and 110 - 10 must equal the saved 100. The
        // check against changeEnd comes first and keeps the subtraction from going below zero.
        return step.header.m_Length == 0 ||
               (sample.HasData() && length >= step.changeEnd && length - count == step.header.m_Length &&
                step.BytesPerFrame() == sample.GetBytesPerFrame());
    default:
        return true;
    }
}

bool SampleUndo::Restore(UndoList from, UndoList to, SAMPLEINDEX slot)
{
    if (slot == 0 || slot > kMaxSlot)
        return false;
    SlotList &source = List(from);
    if (slot > source.size() || source[slot - 1].empty())
        return false;
    CSoundFile &song = m_Doc.GetSoundFile();
    Sample &sample = song.m_Samples[slot];
    SampleUndoStep &newest = source[slot - 1].back();
    // Everything that can fail is checked or obtained before anything changes, so that a refusal leaves the
    // sample, both lists and the step as they were.
    if (!CanApply(newest, sample))
    {
        m_Doc.LogMessage(static_cast<int>(LogLevel::Notification),
                         u"Nothing was restored: the sample has changed since this step was saved.");
        return false;
    }
    // The restored data are built beside the song, so that the audio lock covers only the swap.
    bool swap = false;
    void *restored = BuildRestored(newest, sample, swap);
    // swap without a buffer is either a failed allocation or a result that has none by design;
    // NeedsBuffer tells them apart.
    if (swap && restored == nullptr && NeedsBuffer(newest))
    {
        m_Doc.LogMessage(static_cast<int>(LogLevel::Notification), u"Nothing was restored: there is not enough memory.");
        return false;
    }
    // The step leaves its list before SaveStep runs, because that call may trim both lists to the
    // limit and could drop it.
    SampleUndoStep step = std::move(newest);
    source[slot - 1].pop_back();

    // SaveStep copies the sample as it is now, so it must come before Apply. It is called directly
    // because PrepareUndo would clear the redo list. When it refuses, the restore still goes
    // ahead, only without a step to revert it.
    SaveStep(to, slot, InverseOf(step.changeType), step.description, step.changeStart, step.changeEnd);
    Apply(step, slot, swap, restored);
    m_Doc.UpdateAllViews(nullptr, UpdateHint().With(UpdateHint::Undo));
    m_Doc.SetModified();
    return true;
}

bool SampleUndo::NeedsBuffer(const SampleUndoStep &step)
{
    // Taking the inserted frames out of a sample that had none leaves it without data; a replacement brings
    // its own buffer.
    return !(step.changeType == SampleUndoType::Insert && step.header.m_Length == 0) &&
           step.changeType != SampleUndoType::Replace;
}

// Builds the frames as they were before the step's edit, without touching the song; Apply hands
// the buffer over. When swap stays false, the sample keeps its buffer and only header and name are
// restored.
void *SampleUndo::BuildRestored(const SampleUndoStep &step, const Sample &sample, bool &swap) const
{
    swap = false;
    const unsigned bytesPerFrame = step.BytesPerFrame();
    const std::size_t start = std::size_t(step.changeStart) * bytesPerFrame;
    const std::size_t count = std::size_t(step.changeEnd - step.changeStart) * bytesPerFrame;
    void *buffer = nullptr;
    switch (step.changeType)
    {
    case SampleUndoType::None:
        return nullptr;
    case SampleUndoType::Update:
        if (!step.data)
            return nullptr;
        swap = true;
        buffer = SampleEdit::CopyData(sample);
        if (buffer)
            std::memcpy(static_cast<char *>(buffer) + start, step.data.get(), count);
        return buffer;
    case SampleUndoType::Delete:
    {
        if (!step.data)
            return nullptr;
        swap = true;
        buffer = Sample::AllocateBuffer(step.header.m_Length, bytesPerFrame);
        if (!buffer)
            return nullptr;
        const char *current = static_cast<const char *>(sample.GetData());
        char *target = static_cast<char *>(buffer);
        // For frames 20 to 30 of 100: 20 frames come from the present sample, 10 from the step,
        // and the remaining 100 - 30 = 70 from the present sample again, starting at its frame 20.
        const std::size_t rest = std::size_t(step.header.m_Length - step.changeEnd) * bytesPerFrame;
        if (current && start)
            std::memcpy(target, current, start);
        std::memcpy(target + start, step.data.get(), count);
        if (current && rest)
            std::memcpy(target + start + count, current + start, rest);
        return buffer;
    }
    case SampleUndoType::Invert:
    case SampleUndoType::Reverse:
    case SampleUndoType::Unsign:
    {
        if (!sample.HasData())
            return nullptr;
        if (step.changeType == SampleUndoType::Reverse &&
            SampleEdit::ResolveRange(sample, step.changeStart, step.changeEnd).Count() < 2)
            return nullptr;
        swap = true;
        buffer = SampleEdit::CopyData(sample);
        if (!buffer)
            return nullptr;
        if (step.changeType == SampleUndoType::Invert)
            SampleEdit::InvertData(sample, buffer, step.changeStart, step.changeEnd);
        else if (step.changeType == SampleUndoType::Reverse)
            SampleEdit::ReverseData(sample, buffer, step.changeStart, step.changeEnd);
        else
            SampleEdit::FlipSignBitData(sample, buffer, step.changeStart, step.changeEnd);
        return buffer;
    }
    case SampleUndoType::Insert:
    {
        swap = true;
        if (step.header.m_Length == 0)
            return nullptr;
        // The frames around the inserted ones, in a buffer of the length they had.
        buffer = Sample::AllocateBuffer(step.header.m_Length, bytesPerFrame);
        if (!buffer)
            return nullptr;
        const char *current = static_cast<const char *>(sample.GetData());
        char *target = static_cast<char *>(buffer);
        const std::size_t keptBytes = std::size_t(step.header.m_Length) * bytesPerFrame;
        // With frames 20 to 30 inserted into 100: the first 20 are copied, 10 are skipped and the
        // last 80 follow.
        std::memcpy(target, current, start);
        std::memcpy(target + start, current + start + count, keptBytes - start);
        return buffer;
    }
    case SampleUndoType::Replace:
        // The step's own buffer goes in; Apply takes it over.
        swap = true;
        return nullptr;
    }
    return nullptr;
}

void SampleUndo::Apply(SampleUndoStep &step, SAMPLEINDEX slot, bool swap, void *restored)
{
    CSoundFile &song = m_Doc.GetSoundFile();
    Sample &sample = song.m_Samples[slot];
    const bool wasExternal = (sample.m_Flags & SampleFlag::External) != 0;
    // release gives up the step's ownership; the step would otherwise free the buffer that the
    // sample now uses.
    if (step.changeType == SampleUndoType::Replace)
        restored = step.data.release();

    auto restoreHeader = [&]
    {
        static_cast<SampleHeader &>(sample) = step.header;
        song.m_SampleNames[slot] = step.name;
        // Without a buffer the saved length would describe frames that do not exist.
        if (!sample.GetData())
            sample.m_Length = 0;
        if (sample.HasData())
            SampleEdit::RefreshChannelLoops(sample, song);
        if (step.changeType != SampleUndoType::None)
        {
            sample.m_Flags |= SampleFlag::Modified;
            // A sample that was not external before the restore stays so, whatever the saved flags
            // say.
            if (!wasExternal)
                sample.m_Flags &= ~SampleFlag::External;
        }
    };
    if (swap)
    {
        // The buffer swap, the header, the loop padding and the voices in one hold of the lock; the replaced
        // buffer is freed after it.
        SampleEdit::SwapData(sample, restored, restored ? step.header.m_Length : 0, step.header.m_Flags, song,
                             restoreHeader, true);
        return;
    }
    // No frames change here, but the header can bring back other loop points, so the loop padding
    // is made anew under the same lock.
    AudioCriticalSection lock;
    restoreHeader();
    if (sample.HasData())
        sample.PrepareLoops(song.m_CompatFlags);
}

std::string SampleUndo::NewestUndoText(SAMPLEINDEX slot) const
{
    const auto *steps = Slot(UndoList::Undo, slot);
    return steps ? steps->back().description : std::string();
}

std::string SampleUndo::NewestRedoText(SAMPLEINDEX slot) const
{
    const auto *steps = Slot(UndoList::Redo, slot);
    return steps ? steps->back().description : std::string();
}

void SampleUndo::ClearBuffer(UndoList list, SAMPLEINDEX slot)
{
    SlotList &slots = List(list);
    if (slot != 0 && slot <= slots.size())
        slots[slot - 1].clear();
}

void SampleUndo::ClearUndo(SAMPLEINDEX slot)
{
    ClearBuffer(UndoList::Undo, slot);
    ClearBuffer(UndoList::Redo, slot);
}

void SampleUndo::ClearUndo()
{
    m_Undo.clear();
    m_Redo.clear();
}

void SampleUndo::DeleteStep(UndoList list, SAMPLEINDEX slot, std::size_t step)
{
    SlotList &slots = List(list);
    if (slot != 0 && slot <= slots.size() && step < slots[slot - 1].size())
        slots[slot - 1].erase(slots[slot - 1].begin() + std::ptrdiff_t(step));
}

void SampleUndo::RemoveLastUndoStep(SAMPLEINDEX slot)
{
    // The check keeps size() - 1 from wrapping on an empty list. Redo steps that PrepareUndo
    // cleared do not come back.
    if (CanUndo(slot))
        DeleteStep(UndoList::Undo, slot, m_Undo[slot - 1].size() - 1);
}

uint64_t SampleUndo::GetBufferCapacity(UndoList list) const
{
    uint64_t bytes = 0;
    for (const auto &steps : List(list))
    {
        for (const SampleUndoStep &step : steps)
            bytes += step.DataBytes();
    }
    return bytes;
}

// Drops at most one step with data from each slot per call and lowers capacity by its size, which
// spreads the loss over the slots.
bool SampleUndo::TrimList(UndoList list, uint64_t &capacity)
{
    bool freed = false;
    for (auto &steps : List(list))
    {
        if (capacity <= Limit())
            break;
        const auto oldest = std::find_if(steps.begin(), steps.end(), [](const SampleUndoStep &s) { return s.data != nullptr; });
        if (oldest == steps.end())
            continue;
        capacity -= oldest->DataBytes();
        // Steps are restored newest first, so those older than the dropped one would no longer fit
        // and go with it. They hold no data, so capacity needs no further change.
        steps.erase(steps.begin(), oldest + 1);
        freed = true;
    }
    return freed;
}

void SampleUndo::RestrictBufferSize()
{
    uint64_t capacity = GetBufferCapacity(UndoList::Undo) + GetBufferCapacity(UndoList::Redo);
    while (capacity > Limit())
    {
        // The undo list gives first, each slot its oldest data in turn; a round that frees nothing means
        // nothing is left to free.
        const bool freedUndo = TrimList(UndoList::Undo, capacity);
        // The first call has lowered capacity, so redo steps are touched only if the undo round
        // did not free enough.
        const bool freedRedo = capacity > Limit() && TrimList(UndoList::Redo, capacity);
        if (!freedUndo && !freedRedo)
            break;
    }
}

// newIndex maps an old slot to its new one, both counted from 1; a target of 0 or past the song's
// sample count drops the history. With newIndex[3] = 1, the steps of slot 3 move to slot 1.
void SampleUndo::RearrangeSamples(UndoList list, const std::vector<SAMPLEINDEX> &newIndex)
{
    SlotList &slots = List(list);
    const SAMPLEINDEX samples = m_Doc.GetSoundFile().GetNumSamples();
    // A separate list is filled, so that exchanging two slots does not overwrite one history with
    // the other.
    SlotList rebuilt(samples);
    for (std::size_t old = 1; old <= slots.size(); old++)
    {
        if (old >= newIndex.size())
            continue;
        const SAMPLEINDEX target = newIndex[old];
        if (target >= 1 && target <= samples)
            rebuilt[target - 1] = std::move(slots[old - 1]);
    }
    slots = std::move(rebuilt);
}
