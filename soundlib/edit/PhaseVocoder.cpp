// The phase-vocoder pitch shifter: analysis, bin shift, synthesis, overlap-add; streaming through the plain
// transform, and whole channels on worker threads through FFTW.

#include "soundlib/edit/PhaseVocoder.h"

#include "platform/SignalStack.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
constexpr double kPi = std::numbers::pi;
} // namespace

// Forgets all signal history. A rover of 0 tells Process to move it to its starting place, since
// during streaming it never falls below the latency, which is at least half a frame.
void PhaseVocoder::Clear()
{
    m_InFIFO.fill(0);
    m_OutFIFO.fill(0);
    m_Workspace.fill(0);
    m_LastPhase.fill(0);
    m_PhaseSum.fill(0);
    m_OutputAccumulator.fill(0);
    m_AnalysisFrequency.fill(0);
    m_AnalysisMagnitude.fill(0);
    m_SynthesisFrequency.fill(0);
    m_SynthesisMagnitude.fill(0);
    m_Rover = 0;
}

// Streams count samples through the shifter and may be called with blocks of any size, as all
// state lives in the members. Each sample comes back n samples after it went in. A frame is worked
// on whenever step new samples have arrived, and its result is handed out while the next step
// samples are collected.
void PhaseVocoder::Process(float factor, long count, long frameSize, long oversampling, float sampleRate,
                           const float *input, float *output)
{
    const long n = std::clamp<long>(frameSize, 2, MaxFrameSize);
    const long osamp = std::max<long>(oversampling, 2);
    // The saved phases and overlap sums only make sense for one frame size and one oversampling,
    // so a change of either starts from silence.
    if (n != m_FrameSize || osamp != m_Oversampling)
    {
        Clear();
        m_FrameSize = n;
        m_Oversampling = osamp;
    }
    // With n 1024 and osamp 4, step is 256, latency 768 and half 512. A frame then shares 768
    // samples with the one before it.
    const long step = n / osamp, latency = n - step, half = n / 2;
    const double binWidth = double(sampleRate) / n;
    // The phase that a tone exactly on bin 1 gains in one step; bin k gains k times as much. For
    // four-fold oversampling it is a quarter turn.
    const double expected = 2.0 * kPi * double(step) / double(n);
    if (m_Rover == 0)
    {
        m_Rover = latency;
    }
    for (long j = 0; j < count; j++)
    {
        // The input is read before the output at the same index is written, so both may be the
        // same buffer, as in ShiftChannelReference.
        m_InFIFO[m_Rover] = input[j];
        output[j] = m_OutFIFO[m_Rover - latency];
        m_Rover++;
        if (m_Rover < n)
        {
            continue;
        }
        m_Rover = latency;

        for (long k = 0; k < n; k++)
        {
            const double window = 0.5 - 0.5 * std::cos(2.0 * kPi * double(k) / double(n));
            m_Workspace[2 * k] = float(m_InFIFO[k] * window);
            m_Workspace[2 * k + 1] = 0.0f;
        }
        Fft(m_Workspace.data(), n, -1);

        for (long k = 0; k <= half; k++)
        {
            const double re = m_Workspace[2 * k], im = m_Workspace[2 * k + 1];
            const double magnitude = 2.0 * std::sqrt(re * re + im * im);
            const double phase = std::atan2(im, re);
            // The unwrapped difference to the previous frame. The raw phase is stored before d is
            // changed, because the next frame has to compare against the measured value.
            double d = phase - m_LastPhase[k];
            m_LastPhase[k] = float(phase);
            d -= double(k) * expected;
            // Brings d into -pi .. pi by taking off an even number of half turns. For d = 3.5 pi,
            // q is 3 and becomes 4, which leaves -0.5 pi; for -3.5 pi, q becomes -4 and leaves 0.5
            // pi.
            long q = long(d / kPi);
            if (q >= 0)
            {
                q += q & 1;
            }
            else
            {
                q -= q & 1;
            }
            d -= kPi * double(q);
            // Turns the remaining phase into a distance from the bin's centre, in bins. With osamp
            // 4 a rest of half pi means one whole bin, so up to two bins either way can be told
            // apart.
            d = double(osamp) * d / (2.0 * kPi);
            m_AnalysisFrequency[k] = float((double(k) + d) * binWidth);
            m_AnalysisMagnitude[k] = float(magnitude);
        }

        std::fill_n(m_SynthesisMagnitude.begin(), n, 0.0f);
        std::fill_n(m_SynthesisFrequency.begin(), n, 0.0f);
        for (long k = 0; k <= half; k++)
        {
            // The index is truncated, so bins can merge or stay empty. With factor 0.5, bins 4 and
            // 5 both go to 2: their magnitudes add up and the frequency of bin 5, the later one,
            // stays. With factor 1.5, bins 3 and 4 go to 4 and 6 and leave 5 silent. What would
            // land above half is dropped.
            const long index = long(double(k) * factor);
            if (index <= half)
            {
                m_SynthesisMagnitude[index] += m_AnalysisMagnitude[k];
                m_SynthesisFrequency[index] = m_AnalysisFrequency[k] * factor;
            }
        }

        for (long k = 0; k <= half; k++)
        {
            // The analysis in reverse: the distance from the bin's centre becomes a phase advance
            // per step, and the sum over all frames so far becomes the bin's phase. This running
            // sum keeps the overlapping frames of a steady tone in line with each other.
            double d = (m_SynthesisFrequency[k] - double(k) * binWidth) / binWidth;
            d = 2.0 * kPi * d / double(osamp) + double(k) * expected;
            m_PhaseSum[k] = float(m_PhaseSum[k] + d);
            m_Workspace[2 * k] = float(m_SynthesisMagnitude[k] * std::cos(double(m_PhaseSum[k])));
            m_Workspace[2 * k + 1] = float(m_SynthesisMagnitude[k] * std::sin(double(m_PhaseSum[k])));
        }
        // The bins above half stay zero, so the spectrum is one-sided and the output below takes
        // only the real part of the transform.
        std::fill(m_Workspace.begin() + n + 2, m_Workspace.begin() + 2 * n, 0.0f);
        Fft(m_Workspace.data(), n, 1);

        for (long k = 0; k < n; k++)
        {
            // The window is applied a second time, which fades out the jumps that the changed
            // phases cause at the frame's edges. The divisor makes up for the unscaled transform
            // and the number of overlapping frames.
            const double window = 0.5 - 0.5 * std::cos(2.0 * kPi * double(k) / double(n));
            m_OutputAccumulator[k] =
                float(m_OutputAccumulator[k] + 2.0 * window * m_Workspace[2 * k] / (double(half) * double(osamp)));
        }
        // The first step positions are complete, as the next frame starts right after them. The
        // rest moves down by step, and the copy also draws in zeros from beyond n, which the next
        // frame adds its tail to.
        std::copy_n(m_OutputAccumulator.begin(), step, m_OutFIFO.begin());
        std::copy(m_OutputAccumulator.begin() + step, m_OutputAccumulator.begin() + step + n,
                  m_OutputAccumulator.begin());
        // Keeps the newest latency samples at the front, which is where the rover, already reset,
        // goes on writing.
        std::copy(m_InFIFO.begin() + step, m_InFIFO.begin() + step + latency, m_InFIFO.begin());
    }
}

// An in-place radix-2 transform of n complex values stored as pairs of real and imaginary part; n
// must be a power of two. A sign of -1 goes to the spectrum and 1 back. Nothing is scaled, so a
// round trip multiplies by n.
void PhaseVocoder::Fft(float *x, long n, long sign)
{
    for (long i = 2; i < 2 * n - 2; i += 2)
    {
        // Reverses the bits of the pair number. Indices count floats, two to a pair, so the lowest
        // bit tested is 2. For n = 8, i = 2 (pair 1) gives j = 8 (pair 4).
        long j = 0;
        for (long m = 2; m < 2 * n; m <<= 1)
        {
            if (i & m)
            {
                j++;
            }
            j <<= 1;
        }
        // Each pair of places is met twice, once from either side; swapping only for i < j keeps
        // the second meeting from undoing the first.
        if (i < j)
        {
            std::swap(x[i], x[j]);
            std::swap(x[i + 1], x[j + 1]);
        }
    }
    // The added 0.5 rounds to the nearest integer, so a quotient of logarithms that falls just
    // under it does not lose a stage. For n = 1024 there are 10.
    const long stages = long(std::log(double(n)) / std::log(2.0) + 0.5);
    long length = 2;
    for (long stage = 0; stage < stages; stage++)
    {
        // Length and h count floats: the first stage has length 4 and h 2, which combines
        // neighbouring pairs, and each later stage doubles the span.
        length <<= 1;
        const long h = length / 2;
        float ur = 1.0f, ui = 0.0f;
        const double angle = kPi / double(h / 2);
        const float wr = float(std::cos(angle)), wi = float(double(sign) * std::sin(angle));
        for (long j = 0; j < h; j += 2)
        {
            for (long i = j; i < 2 * n; i += length)
            {
                float *p = x + i, *q = x + i + h;
                // Both products are taken before q is overwritten, and q is written before p,
                // because each needs the other's old values.
                const float tr = q[0] * ur - q[1] * ui, ti = q[0] * ui + q[1] * ur;
                q[0] = p[0] - tr;
                q[1] = p[1] - ti;
                p[0] += tr;
                p[1] += ti;
            }
            // The factor for the next j comes from a complex multiplication. The old ur is still
            // needed for ui, hence the temporary.
            const float next = ur * wr - ui * wi;
            ui = ur * wi + ui * wr;
            ur = next;
        }
    }
}

// Shifts a whole channel with the streaming code on one thread. The output lags by n samples, so
// the first block drops n, later blocks write n places further back, and the last is followed by n
// zeros that push the tail out. With n 1024 and length 10000 the first block writes 7168 samples
// and the second 2832.
void PhaseVocoder::ShiftChannelReference(float factor, long frameSize, long oversampling, float sampleRate,
                                         const float *input, uint32_t length, float *output)
{
    constexpr uint32_t block = 8192;
    const auto vocoder = std::make_unique<PhaseVocoder>();
    const uint32_t n = uint32_t(frameSize);
    std::vector<float> work(std::size_t(n) + block, 0.0f);
    // Feeds one frame of silence first, which ShiftChannels has to reproduce in its count of
    // leading zeros.
    vocoder->Process(factor, long(n), frameSize, oversampling, sampleRate, work.data(), work.data());
    for (uint32_t w = 0; w < length; w += block)
    {
        const uint32_t frames = std::min(block, length - w);
        const bool firstBlock = w == 0, lastBlock = uint64_t(w) + block >= length;
        const uint32_t skip = firstBlock ? n : 0, back = firstBlock ? 0 : n, pad = lastBlock ? n : 0;
        std::copy_n(input + w, frames, work.data());
        std::fill_n(work.data() + frames, pad, 0.0f);
        vocoder->Process(factor, long(frames + pad), frameSize, oversampling, sampleRate, work.data(), work.data());
        std::copy_n(work.data() + skip, frames + pad - skip, output + (w - back));
    }
}

namespace
{

// Memory from fftwf_malloc has to go back through fftwf_free, not delete, which is why the buffers
// carry their own deleter.
struct FftwFree
{
    void operator()(float *p) const { fftwf_free(p); }
};
using FftwBuffer = std::unique_ptr<float[], FftwFree>;

// Returns an empty pointer instead of throwing when memory runs out, so callers have to test it.
FftwBuffer AllocateFftw(std::size_t count)
{
    return FftwBuffer(static_cast<float *>(fftwf_malloc(count * sizeof(float))));
}

// An fftwf_complex is two floats, real part first, so n + 2 floats hold the n / 2 + 1 bins of a
// real transform.
fftwf_complex *AsComplex(float *p)
{
    return reinterpret_cast<fftwf_complex *>(p);
}

// FFTW's planner (making and destroying plans) is not thread-safe; executing a plan is. FFTW_ESTIMATE picks the
// plan without timing anything, so the same size always gets the same plan and the output never varies run to run.
std::mutex &PlannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The two plans for one frame size, shared by all workers. Both stay null if the buffers could not
// be allocated, and the owner has to check them before use.
struct Plans
{
    fftwf_plan forward = nullptr, inverse = nullptr;

    explicit Plans(long n)
    {
        // Planned on buffers of the kind every worker executes on (fftwf_malloc's alignment, out of place).
        const FftwBuffer real = AllocateFftw(std::size_t(n)), spectrum = AllocateFftw(std::size_t(n) + 2);
        if (!real || !spectrum)
            return;
        const std::lock_guard lock(PlannerMutex());
        forward = fftwf_plan_dft_r2c_1d(int(n), real.get(), AsComplex(spectrum.get()), FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_c2r_1d(int(n), AsComplex(spectrum.get()), real.get(), FFTW_ESTIMATE);
    }
    ~Plans()
    {
        const std::lock_guard lock(PlannerMutex());
        if (forward != nullptr)
            fftwf_destroy_plan(forward);
        if (inverse != nullptr)
            fftwf_destroy_plan(inverse);
    }
    // A copy would destroy the same plans a second time.
    Plans(const Plans &) = delete;
    Plans &operator=(const Plans &) = delete;
};

// A few threads that run one job over a range of items at a time, the calling thread among them (worker 0). The
// workers touch only what the job gives them; Run returns once every item is done.
class Workers
{
public:
    using Job = std::function<void(unsigned worker, std::size_t item)>;

    // The calling thread counts as one, so wanted - 1 threads are started. Count may come out
    // lower than wanted, and whatever is sized per worker has to go by Count.
    explicit Workers(unsigned wanted)
    {
        try
        {
            for (unsigned i = 1; i < wanted; i++)
                m_Threads.emplace_back([this, i] { Loop(i); });
        }
        catch (const std::system_error &)
        {
            // No more threads: those there are share the work.
        }
    }
    ~Workers()
    {
        {
            const std::lock_guard lock(m_Mutex);
            m_Quit = true;
        }
        m_Wake.notify_all();
        // Clearing the vector joins the threads, which the flag and the notification above have
        // released from their wait.
        m_Threads.clear();
    }
    Workers(const Workers &) = delete;
    Workers &operator=(const Workers &) = delete;

    unsigned Count() const { return unsigned(m_Threads.size()) + 1; }

    // Hands job to all threads, takes part itself and waits for the rest. The helpers hold only a
    // pointer to job, which stays valid because Run does not return before they are finished. One
    // Run at a time, and job must not throw: an exception leaving a helper thread ends the
    // program.
    void Run(std::size_t items, const Job &job)
    {
        {
            const std::lock_guard lock(m_Mutex);
            m_Job = &job;
            m_Items = items;
            m_Next.store(0, std::memory_order_relaxed);
            // Counts every helper, including one that wakes too late to find an item. Run waits
            // for that one too, so no helper can still be on this job when the next Run changes
            // the fields.
            m_Busy = m_Threads.size();
            m_Generation++;
        }
        m_Wake.notify_all();
        Work(0, job, items);
        std::unique_lock lock(m_Mutex);
        m_Done.wait(lock, [this] { return m_Busy == 0; });
        m_Job = nullptr;
    }

private:
    void Work(unsigned worker, const Job &job, std::size_t items)
    {
        // Each fetch_add hands out an index once, so fast workers simply take more items. The
        // order is open; results must not depend on which worker gets what.
        for (std::size_t item; (item = m_Next.fetch_add(1, std::memory_order_relaxed)) < items;)
            job(worker, item);
    }

    void Loop(unsigned worker)
    {
        zik::EnsureAlternateSignalStack();
        uint64_t seen = 0;
        for (;;)
        {
            const Job *job = nullptr;
            std::size_t items = 0;
            {
                std::unique_lock lock(m_Mutex);
                // Comparing generations instead of relying on the notification means that a helper
                // which was not waiting yet still finds the new job, and that none takes the same
                // job twice.
                m_Wake.wait(lock, [&] { return m_Quit || m_Generation != seen; });
                if (m_Quit)
                    return;
                seen = m_Generation;
                job = m_Job;
                items = m_Items;
            }
            Work(worker, *job, items);
            // The count drops under the mutex, so the results written by this helper are visible
            // to the calling thread once it sees zero.
            const std::lock_guard lock(m_Mutex);
            if (--m_Busy == 0)
                m_Done.notify_one();
        }
    }

    std::mutex m_Mutex;
    std::condition_variable m_Wake, m_Done;
    const Job *m_Job = nullptr;
    std::size_t m_Items = 0, m_Busy = 0;
    std::atomic<std::size_t> m_Next{0};
    uint64_t m_Generation = 0;
    bool m_Quit = false;
    // Declared last, so the threads start after and are joined before the mutex, conditions and
    // counters they use come and go.
    std::vector<std::jthread> m_Threads;
};

// What one channel carries from stretch to stretch, and its stretch's frames between the steps.
struct ChannelState
{
    std::vector<float> input;               // the stretch's input, its frames overlapping
    // This array and the next four hold frame after frame: bin k of frame f is at f * bins + k.
    // Items of one step therefore write separate elements.
    std::vector<double> phase;              // analysis phase of each frame's bins
    std::vector<float> magnitude;           // analysis magnitude of each frame's bins
    std::vector<float> synthMagnitude;      // synthesis magnitude of each frame's bins
    std::vector<double> advance;            // synthesis phase advance of each frame's bins
    std::vector<float> synthPhase;          // accumulated synthesis phase of each frame's bins
    std::vector<float> frames;              // each frame resynthesised, before its window
    std::vector<float> lastPhase, phaseSum; // carried over: the last frame's analysis phase and the phase sums
    std::vector<float> accumulator;         // overlap-add sums from the stretch's first position on
};

struct Scratch
{
    // One per worker. Nothing in it is kept from one item to the next, so each item has to fill or
    // clear what it reads.
    FftwBuffer real, spectrum;
    std::vector<float> analysisFrequency, synthFrequency, synthMagnitude;
    std::vector<float> complex; // the plain transform's interleaved workspace
};

} // namespace

// The frames are those of the streaming shifter fed as ShiftChannelReference feeds it: latency + N zeros, the
// channel, N zeros; frame f covers stream positions f * step .. f * step + N - 1 and the channel's sample i comes
// back at stream position latency + N + i. Each stretch of frames goes through five steps, each spread over the
// workers by frame, bin or position so that every value is computed by the same operations in the same order as
// in the streaming shifter: the result does not depend on the number of threads.
PhaseVocoder::Outcome PhaseVocoder::ShiftChannels(float factor, long frameSize, long oversampling, float sampleRate,
                                                  unsigned channels, uint32_t length, const ChannelIo &io,
                                                  unsigned threads, Transform transform)
{
    // Nothing to shift; io is not called at all.
    if (channels == 0 || length == 0)
        return Outcome::Done;
    const long n = std::clamp<long>(frameSize, 2, MaxFrameSize);
    // At least one sample of step, or no frame would ever move on.
    const long osamp = std::clamp<long>(oversampling, 2, n);
    const long step = n / osamp, latency = n - step, half = n / 2, bins = half + 1;
    const double binWidth = double(sampleRate) / n;
    const double expected = 2.0 * kPi * double(step) / double(n);
    const double overlapScale = double(half) * double(osamp);
    // The stream position of the channel's first sample. With n 1024 and osamp 4 it is 768 + 1024
    // = 1792. The last frame needed is the one that starts at or just before the last sample: for
    // length 10000 that is 11791 / 256 = 46, so 47 frames.
    const uint64_t lead = uint64_t(latency + n);
    const uint64_t totalFrames = (lead + length - 1) / uint64_t(step) + 1;
    // About a million samples of frames per stretch (no more than there are): a bounded amount of memory, and
    // progress often enough.
    const std::size_t chunk = std::size_t(
        std::min<uint64_t>(totalFrames, std::max<std::size_t>(16, (std::size_t(1) << 20) / std::size_t(n))));
    // The positions that a full stretch of frames reaches: count * step finished ones and latency
    // more that wait for the next stretch.
    const std::size_t chunkPositions = chunk * std::size_t(step) + std::size_t(latency);
    // Sizes of the work items for the steps split by bin and by position. They affect how the work
    // is spread, not the values.
    constexpr std::size_t binBlock = 64, positionBlock = 4096;

    // hardware_concurrency may return 0 when it does not know, hence the lower limit of 1.
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    threads = std::min(threads, 64u);

    const Plans plans(n);
    if (plans.forward == nullptr || plans.inverse == nullptr)
        return Outcome::OutOfMemory;
    std::vector<double> window;
    std::vector<ChannelState> state;
    std::vector<Scratch> scratch;
    std::unique_ptr<Workers> workers;
    try
    {
        window.resize(std::size_t(n));
        for (long k = 0; k < n; k++)
            window[std::size_t(k)] = 0.5 - 0.5 * std::cos(2.0 * kPi * double(k) / double(n));
        // All arrays are sized once for a full stretch and used again by each one. The carried
        // phases and sums start at zero, as they do after Clear.
        state.resize(channels);
        for (ChannelState &c : state)
        {
            c.input.resize((chunk - 1) * std::size_t(step) + std::size_t(n));
            c.phase.resize(chunk * std::size_t(bins));
            c.magnitude.resize(chunk * std::size_t(bins));
            c.synthMagnitude.resize(chunk * std::size_t(bins));
            c.advance.resize(chunk * std::size_t(bins));
            c.synthPhase.resize(chunk * std::size_t(bins));
            c.frames.resize(chunk * std::size_t(n));
            c.lastPhase.assign(std::size_t(bins), 0.0f);
            c.phaseSum.assign(std::size_t(bins), 0.0f);
            c.accumulator.assign(chunkPositions, 0.0f);
        }
        workers = std::make_unique<Workers>(threads);
        // Sized after the threads exist, because fewer may have started than were asked for; the
        // worker number passed to a job indexes this vector.
        scratch.resize(workers->Count());
        for (Scratch &s : scratch)
        {
            s.real = AllocateFftw(std::size_t(n));
            s.spectrum = AllocateFftw(std::size_t(n) + 2);
            if (!s.real || !s.spectrum)
                return Outcome::OutOfMemory;
            s.analysisFrequency.resize(std::size_t(bins));
            s.synthFrequency.resize(std::size_t(bins));
            s.synthMagnitude.resize(std::size_t(bins));
            if (transform == Transform::Plain)
                s.complex.resize(2 * std::size_t(n));
        }
    }
    catch (const std::bad_alloc &)
    {
        return Outcome::OutOfMemory;
    }

    for (uint64_t f0 = 0; f0 < totalFrames; f0 += chunk)
    {
        const std::size_t count = std::size_t(std::min<uint64_t>(chunk, totalFrames - f0));
        const uint64_t first = f0 * uint64_t(step);
        // The stretch's input: stream positions first .. first + inputLength - 1, zeros outside the channel.
        const std::size_t inputLength = (count - 1) * std::size_t(step) + std::size_t(n);
        // The part of the stretch that lies inside the channel. It may be empty, and then read is
        // not called. In the first stretch of the example above, the channel's sample 0 goes to
        // input[1792].
        const uint64_t dataFrom = std::max(first, lead), dataTo = std::min(first + inputLength, lead + length);
        for (unsigned channel = 0; channel < channels; channel++)
        {
            float *input = state[channel].input.data();
            std::fill_n(input, inputLength, 0.0f);
            // read, write and progress are called from the calling thread only, between the
            // parallel steps. Later stretches read nothing before the positions already written,
            // so both may work on the same storage.
            if (dataFrom < dataTo)
                io.read(channel, uint32_t(dataFrom - lead), uint32_t(dataTo - dataFrom), input + (dataFrom - first));
        }

        // Analysis: each frame windowed, transformed, and its bins' magnitudes and phases taken.
        workers->Run(channels * count,
                     [&](unsigned worker, std::size_t item)
                     {
                         // Items run through all frames of channel 0, then those of channel 1, and
                         // so on: the quotient is the channel, the remainder the frame.
                         ChannelState &c = state[item / count];
                         const std::size_t f = item % count;
                         float *real = scratch[worker].real.get(), *spectrum = scratch[worker].spectrum.get();
                         const float *x = c.input.data() + f * std::size_t(step);
                         for (long k = 0; k < n; k++)
                             real[k] = float(x[k] * window[std::size_t(k)]);
                         if (transform == Transform::Fftw)
                         {
                             // Runs the shared plan on this worker's own buffers. FFTW's real
                             // transform delivers just the bins 0 to half, with the same sign
                             // convention as Fft with -1.
                             fftwf_execute_dft_r2c(plans.forward, real, AsComplex(spectrum));
                         }
                         else
                         {
                             float *complex = scratch[worker].complex.data();
                             for (long k = 0; k < n; k++)
                             {
                                 complex[2 * k] = real[k];
                                 complex[2 * k + 1] = 0.0f;
                             }
                             Fft(complex, n, -1);
                             std::copy_n(complex, n + 2, spectrum);
                         }
                         double *phase = c.phase.data() + f * std::size_t(bins);
                         float *magnitude = c.magnitude.data() + f * std::size_t(bins);
                         for (long k = 0; k <= half; k++)
                         {
                             const double re = spectrum[2 * k], im = spectrum[2 * k + 1];
                             magnitude[k] = float(2.0 * std::sqrt(re * re + im * im));
                             phase[k] = std::atan2(im, re);
                         }
                     });

        // True frequencies from the phase change since the frame before, the bins moved to the scaled ones, and
        // the synthesis phase advance of each.
        workers->Run(channels * count,
                     [&](unsigned worker, std::size_t item)
                     {
                         ChannelState &c = state[item / count];
                         const std::size_t f = item % count;
                         Scratch &s = scratch[worker];
                         const double *phase = c.phase.data() + f * std::size_t(bins);
                         const float *magnitude = c.magnitude.data() + f * std::size_t(bins);
                         for (long k = 0; k <= half; k++)
                         {
                             // The previous frame's phase sits bins elements earlier, and the step
                             // before this one has finished them all. It is rounded to float
                             // because the streaming shifter keeps its last phase as float; the
                             // full double would give slightly different results.
                             const float last = f == 0 ? c.lastPhase[std::size_t(k)] : float(phase[k - bins]);
                             double d = phase[k] - last;
                             d -= double(k) * expected;
                             long q = long(d / kPi);
                             if (q >= 0)
                                 q += q & 1;
                             else
                                 q -= q & 1;
                             d -= kPi * double(q);
                             d = double(osamp) * d / (2.0 * kPi);
                             s.analysisFrequency[std::size_t(k)] = float((double(k) + d) * binWidth);
                         }
                         // The scratch still holds the bins of whatever frame this worker handled
                         // before, and not every target bin is hit.
                         std::fill(s.synthMagnitude.begin(), s.synthMagnitude.end(), 0.0f);
                         std::fill(s.synthFrequency.begin(), s.synthFrequency.end(), 0.0f);
                         for (long k = 0; k <= half; k++)
                         {
                             const long index = long(double(k) * factor);
                             if (index <= half)
                             {
                                 s.synthMagnitude[std::size_t(index)] += magnitude[k];
                                 s.synthFrequency[std::size_t(index)] = s.analysisFrequency[std::size_t(k)] * factor;
                             }
                         }
                         // Only the advance is stored here. Adding it up needs the sum of the
                         // frame before, which may be on another worker, so that waits for the
                         // next step.
                         double *advance = c.advance.data() + f * std::size_t(bins);
                         float *synthMagnitude = c.synthMagnitude.data() + f * std::size_t(bins);
                         for (long k = 0; k <= half; k++)
                         {
                             double d = (s.synthFrequency[std::size_t(k)] - double(k) * binWidth) / binWidth;
                             advance[k] = 2.0 * kPi * d / double(osamp) + double(k) * expected;
                             synthMagnitude[k] = s.synthMagnitude[std::size_t(k)];
                         }
                     });

        // The phase sums, frame after frame: in order within each bin, the bins side by side.
        const std::size_t binBlocks = (std::size_t(bins) + binBlock - 1) / binBlock;
        workers->Run(channels * binBlocks,
                     [&](unsigned, std::size_t item)
                     {
                         ChannelState &c = state[item / binBlocks];
                         const std::size_t from = item % binBlocks * binBlock,
                                           to = std::min(from + binBlock, std::size_t(bins));
                         for (std::size_t k = from; k < to; k++)
                         {
                             float sum = c.phaseSum[k];
                             for (std::size_t f = 0; f < count; f++)
                             {
                                 // Rounded to float after each addition, as m_PhaseSum is. Summing
                                 // in double would drift away from the streaming result.
                                 sum = float(sum + c.advance[f * std::size_t(bins) + k]);
                                 c.synthPhase[f * std::size_t(bins) + k] = sum;
                             }
                             c.phaseSum[k] = sum;
                             // Replaces the phase that frame 0 of this stretch was compared with,
                             // which is possible only now that the frequency step is done. Frame 0
                             // of the next stretch uses it.
                             c.lastPhase[k] = float(c.phase[(count - 1) * std::size_t(bins) + k]);
                         }
                     });

        // Synthesis: the positive-frequency spectrum back to a real frame. The real-input inverse adds each inner
        // bin's mirror image, so those bins go in at half their value to give the real part of the one-sided sum.
        workers->Run(channels * count,
                     [&](unsigned worker, std::size_t item)
                     {
                         ChannelState &c = state[item / count];
                         const std::size_t f = item % count;
                         float *real = scratch[worker].real.get(), *spectrum = scratch[worker].spectrum.get();
                         const float *magnitude = c.synthMagnitude.data() + f * std::size_t(bins);
                         const float *phase = c.synthPhase.data() + f * std::size_t(bins);
                         if (transform == Transform::Fftw)
                         {
                             for (long k = 0; k <= half; k++)
                             {
                                 const float re = float(magnitude[k] * std::cos(double(phase[k])));
                                 const float im = float(magnitude[k] * std::sin(double(phase[k])));
                                 // Bins 0 and half have no mirror image, so they keep their full
                                 // value. Their imaginary part adds nothing to the real output and
                                 // is set to zero.
                                 const bool edge = k == 0 || k == half;
                                 spectrum[2 * k] = edge ? re : 0.5f * re;
                                 spectrum[2 * k + 1] = edge ? 0.0f : 0.5f * im;
                             }
                             // This transform may overwrite its input, which does no harm as the
                             // spectrum is scratch and is filled anew for each frame.
                             fftwf_execute_dft_c2r(plans.inverse, AsComplex(spectrum), real);
                         }
                         else
                         {
                             float *complex = scratch[worker].complex.data();
                             for (long k = 0; k <= half; k++)
                             {
                                 complex[2 * k] = float(magnitude[k] * std::cos(double(phase[k])));
                                 complex[2 * k + 1] = float(magnitude[k] * std::sin(double(phase[k])));
                             }
                             std::fill(complex + n + 2, complex + 2 * n, 0.0f);
                             Fft(complex, n, 1);
                             for (long k = 0; k < n; k++)
                                 real[k] = complex[2 * k];
                         }
                         std::copy_n(real, n, c.frames.data() + f * std::size_t(n));
                     });

        // Overlap-add: each position sums the frames over it in frame order.
        const std::size_t positions = count * std::size_t(step) + std::size_t(latency);
        const std::size_t positionBlocks = (positions + positionBlock - 1) / positionBlock;
        workers->Run(channels * positionBlocks,
                     [&](unsigned, std::size_t item)
                     {
                         ChannelState &c = state[item / positionBlocks];
                         const std::size_t from = item % positionBlocks * positionBlock,
                                           to = std::min(from + positionBlock, positions);
                         for (std::size_t t = from; t < to; t++)
                         {
                             // The frames over position t start no later than t and no earlier
                             // than t - n + 1. With n 1024 and step 256, position 2000 is covered
                             // by frames 4 to 7, as frame 3 ends at 1791. The test against n
                             // avoids an unsigned wrap near the start.
                             const std::size_t lowest =
                                 t + 1 > std::size_t(n)
                                     ? (t + 1 - std::size_t(n) + std::size_t(step) - 1) / std::size_t(step)
                                     : 0;
                             const std::size_t highest = std::min(count - 1, t / std::size_t(step));
                             // The first latency positions begin with what the previous stretch
                             // left there, the others with zero. Together with the rising f this
                             // adds the frames in stream order, which matters because float sums
                             // depend on it.
                             float sum = c.accumulator[t];
                             for (std::size_t f = lowest; f <= highest; f++)
                             {
                                 const std::size_t k = t - f * std::size_t(step);
                                 sum = float(sum + 2.0 * window[k] * c.frames[f * std::size_t(n) + k] / overlapScale);
                             }
                             c.accumulator[t] = sum;
                         }
                     });

        // Positions first .. first + count * step - 1 are complete; what the next frames still add to moves down.
        const std::size_t done = count * std::size_t(step);
        // Only positions inside the channel are written; those before lead are the shifter's
        // delay. For length 10000 one stretch finishes 12032 positions and writes 1792 to 11791.
        const uint64_t outFrom = std::max(first, lead), outTo = std::min(first + done, lead + length);
        for (unsigned channel = 0; channel < channels; channel++)
        {
            std::vector<float> &accumulator = state[channel].accumulator;
            if (outFrom < outTo)
                io.write(channel, uint32_t(outFrom - lead), uint32_t(outTo - outFrom),
                         accumulator.data() + (outFrom - first));
            // Runs after the write, since it overwrites finished positions. The unfinished sums
            // become the start of the next stretch, and everything behind them is cleared for its
            // new frames.
            std::copy(accumulator.begin() + std::ptrdiff_t(done),
                      accumulator.begin() + std::ptrdiff_t(done + std::size_t(latency)), accumulator.begin());
            std::fill(accumulator.begin() + latency, accumulator.end(), 0.0f);
        }
        // progress is optional. A false return ends the work with Stopped, even at the last call
        // with 1.0, and what was written until then stays written.
        if (io.progress && !io.progress(double(f0 + count) / double(totalFrames)))
            return Outcome::Stopped;
    }
    return Outcome::Done;
}
