#include "soundlib/model/LoadBudget.h"

#include "soundlib/model/Sample.h"

#include <algorithm>

namespace
{
thread_local LoadBudget *g_Current = nullptr;

uint64_t SampleBytes(uint64_t frames, unsigned bytesPerFrame)
{
    return (frames + Sample::PaddingFrames) * bytesPerFrame;
}
} // namespace

LoadBudget::Scope::Scope(LoadBudget &budget) : m_Budget(budget), m_Previous(g_Current), m_PreviousOuter(budget.m_Outer)
{
    // A budget that is already in the running chain stays where it is: linking it again would make a loop.
    bool inChain = false;
    for (const LoadBudget *b = g_Current; b != nullptr; b = b->m_Outer)
        inChain = inChain || b == &budget;
    if (!inChain)
    {
        budget.m_Outer = g_Current;
        g_Current = &budget;
    }
}

LoadBudget::Scope::~Scope()
{
    g_Current = m_Previous;
    m_Budget.m_Outer = m_PreviousOuter;
}

LoadBudget *LoadBudget::Current()
{
    return g_Current;
}

uint64_t LoadBudget::Available() const
{
    uint64_t available = m_Limit - std::min(m_Used, m_Limit);
    for (const LoadBudget *outer = m_Outer; outer != nullptr; outer = outer->m_Outer)
        available = std::min(available, outer->m_Limit - std::min(outer->m_Used, outer->m_Limit));
    return available;
}

bool LoadBudget::TryCharge(uint64_t bytes)
{
    if (bytes > Available())
    {
        NoteTruncation();
        return false;
    }
    for (LoadBudget *budget = this; budget != nullptr; budget = budget->m_Outer)
        budget->m_Used += bytes;
    return true;
}

void LoadBudget::Refund(uint64_t bytes)
{
    for (LoadBudget *budget = this; budget != nullptr; budget = budget->m_Outer)
        budget->m_Used -= std::min(bytes, budget->m_Used);
}

void LoadBudget::NoteTruncation()
{
    for (LoadBudget *budget = this; budget != nullptr; budget = budget->m_Outer)
        budget->m_Truncations++;
}

uint32_t LoadBudget::GrantSampleFrames(uint32_t frames, unsigned bytesPerFrame)
{
    LoadBudget *budget = Current();
    if (budget == nullptr || frames == 0 || bytesPerFrame == 0)
        return frames;
    if (budget->TryCharge(SampleBytes(frames, bytesPerFrame)))
        return frames;
    // Cut the sample to what is left, padding included.
    const uint64_t fit = budget->Available() / bytesPerFrame;
    if (fit <= Sample::PaddingFrames)
        return 0;
    const uint32_t granted = static_cast<uint32_t>(std::min<uint64_t>(fit - Sample::PaddingFrames, frames));
    budget->TryCharge(SampleBytes(granted, bytesPerFrame));
    return granted;
}

void LoadBudget::RefundSampleFrames(uint32_t frames, unsigned bytesPerFrame)
{
    if (LoadBudget *budget = Current(); budget != nullptr && frames != 0)
        budget->Refund(SampleBytes(frames, bytesPerFrame));
}

bool LoadBudget::AllocateSample(Sample &sample, uint32_t frames)
{
    sample.FreeData();
    sample.m_Length = frames == 0 ? 0 : GrantSampleFrames(frames, sample.GetBytesPerFrame());
    if (sample.m_Length == 0)
        return false;
    if (sample.AllocateData() == 0)
    {
        RefundSampleFrames(sample.m_Length, sample.GetBytesPerFrame());
        sample.m_Length = 0;
        return false;
    }
    return true;
}

bool LoadBudget::TryChargePatterns(uint64_t bytes)
{
    for (const LoadBudget *budget = this; budget != nullptr; budget = budget->m_Outer)
    {
        if (bytes > budget->m_PatternLimit - std::min(budget->m_PatternUsed, budget->m_PatternLimit))
        {
            NoteTruncation();
            return false;
        }
    }
    if (!TryCharge(bytes))
        return false;
    for (LoadBudget *budget = this; budget != nullptr; budget = budget->m_Outer)
        budget->m_PatternUsed += bytes;
    return true;
}

bool LoadBudget::GrantPatternBytes(uint64_t bytes)
{
    LoadBudget *budget = Current();
    return budget == nullptr || bytes == 0 || budget->TryChargePatterns(bytes);
}

void LoadBudget::RefundPatternBytes(uint64_t bytes)
{
    LoadBudget *budget = Current();
    if (budget == nullptr || bytes == 0)
        return;
    budget->Refund(bytes);
    for (LoadBudget *b = budget; b != nullptr; b = b->m_Outer)
        b->m_PatternUsed -= std::min(bytes, b->m_PatternUsed);
}

LoadBudget::Reservation::Reservation(uint64_t bytes) : m_Budget(Current()), m_Bytes(bytes), m_Granted(true)
{
    if (m_Budget != nullptr && bytes != 0)
        m_Granted = m_Budget->TryCharge(bytes);
}

LoadBudget::Reservation::~Reservation()
{
    if (m_Budget != nullptr && m_Granted)
        m_Budget->Refund(m_Bytes);
}
