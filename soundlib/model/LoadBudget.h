#pragma once

// LoadBudget: the total memory that one module load may allocate for sample data and pattern cells. Without it a
// tiny file could declare thousands of long samples, or thousands of 1024-row patterns on 127 channels, and have
// the reader allocate gigabytes of silence. The load entry makes one budget per load and opens a
// LoadBudget::Scope around the readers; the sample codec (and any reader that allocates sample data itself)
// charges its allocations to the budget of the running load, and cuts a sample short when the budget runs out.
// Pattern cells have a smaller allowance of their own within the budget (a real song needs a few megabytes of
// them); a pattern that does not fit is not created. The load entry then reports the load as truncated
// (TruncatedMessage).
//
// The running budget is per thread: a load runs on one thread. A load inside a load (a module inside a module,
// an external sample) opens its own scope; its charges count against the outer budget as well.

#include <cstddef>
#include <cstdint>

class Sample;

class LoadBudget
{
public:
    // Well above any real song: four of the largest possible samples (0x10000000 stereo 16-bit frames).
    static constexpr uint64_t DefaultBytes = uint64_t(4) << 30;
    // 89 million cells: 4000 patterns of 256 rows on 87 channels.
    static constexpr uint64_t DefaultPatternBytes = uint64_t(512) << 20;
    static constexpr const char *TruncatedMessage = "Song data truncated: the file asks for more memory than one "
                                                    "load may use.";

    explicit LoadBudget(uint64_t bytes = DefaultBytes, uint64_t patternBytes = DefaultPatternBytes)
        : m_Limit(bytes), m_PatternLimit(patternBytes)
    {
    }
    LoadBudget(const LoadBudget &) = delete;
    LoadBudget &operator=(const LoadBudget &) = delete;

    // Installs a budget as the running one of this thread until the scope ends.
    class Scope
    {
    public:
        explicit Scope(LoadBudget &budget);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        LoadBudget &m_Budget;
        LoadBudget *m_Previous;      // the running budget before this scope
        LoadBudget *m_PreviousOuter; // the budget's own link before this scope
    };

    // The running budget of this thread, or null outside a load.
    static LoadBudget *Current();

    // Takes the bytes when this budget and every enclosing one still hold them; else takes nothing, notes the
    // truncation and returns false.
    bool TryCharge(uint64_t bytes);
    // Gives back bytes charged for an allocation that then failed.
    void Refund(uint64_t bytes);
    // What is left here, counting the enclosing budgets.
    uint64_t Available() const;

    // Frames of one sample allocation of (frames + Sample::PaddingFrames) x bytesPerFrame bytes that the running
    // budget grants: all of them outside a load, fewer (possibly 0) when the budget runs out, which counts as
    // a truncation. The granted bytes are charged.
    static uint32_t GrantSampleFrames(uint32_t frames, unsigned bytesPerFrame);
    // Returns the bytes of granted frames whose allocation failed.
    static void RefundSampleFrames(uint32_t frames, unsigned bytesPerFrame);
    // Gives the sample data for up to `frames` frames in its current format, as many as the running budget
    // grants; its length becomes the frames allocated. False, leaving it with no data and length 0, when nothing
    // is granted or the allocation fails (the granted bytes are then given back).
    static bool AllocateSample(Sample &sample, uint32_t frames);
    // Whether the running budget grants pattern cells of `bytes` bytes (always outside a load); granted bytes are
    // charged to the pattern allowance and the budget, a refusal counts as a truncation.
    static bool GrantPatternBytes(uint64_t bytes);
    static void RefundPatternBytes(uint64_t bytes);

    // A working buffer of the load (unpacked music data, say), held against the running budget while it lives so
    // that a small file cannot make the load allocate a large buffer on top of everything else it may hold.
    class Reservation
    {
    public:
        // Charges the bytes to the running budget (granted outside a load); a refusal counts as a truncation.
        explicit Reservation(uint64_t bytes);
        ~Reservation();
        Reservation(const Reservation &) = delete;
        Reservation &operator=(const Reservation &) = delete;
        bool Granted() const { return m_Granted; }

    private:
        LoadBudget *m_Budget;
        uint64_t m_Bytes;
        bool m_Granted;
    };

    uint64_t Used() const { return m_Used; }
    uint64_t Limit() const { return m_Limit; }
    // Whether anything of this load was cut for lack of budget, and how many times.
    bool WasTruncated() const { return m_Truncations != 0; }
    uint32_t Truncations() const { return m_Truncations; }

private:
    void NoteTruncation();

    bool TryChargePatterns(uint64_t bytes);

    uint64_t m_Limit;
    uint64_t m_Used = 0;
    uint64_t m_PatternLimit;
    uint64_t m_PatternUsed = 0;
    uint32_t m_Truncations = 0;
    LoadBudget *m_Outer = nullptr; // the budget that was running when this one's scope opened
};
