/*
 * Manages a sample's audio buffer and the header values that depend on it: loops, pitch, OPL patch
 * and format conversion. The data pointer points past a lead-in at the start of the block, so
 * buffers are made by AllocateBuffer and given back through FreeBuffer. Length and format flags
 * determine the block size and must be set before AllocateData, and must go on describing the
 * buffer while it is held. Loop setters store the points, then refresh the padding through
 * PrepareLoops. Pitch is kept either as a C-5 rate or as transpose and finetune, and
 * ConvertForType moves between the two.
 */
#include "soundlib/model/Sample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace
{

// 0 means no limit. Relaxed access is enough, since no other data is published through this value.
std::atomic<std::size_t> g_AllocationLimit{0};

// Block size of a buffer, or 0 when it cannot be allocated (the size must stay within 32 bits).
std::size_t BlockBytes(uint32_t frames, unsigned bytesPerFrame)
{
    // Four bytes is the largest frame, 16-bit stereo.
    if (frames == 0 || frames > Sample::MaxFrames || bytesPerFrame == 0 || bytesPerFrame > 4)
    {
        return 0;
    }
    // The lead-in comes on top of the padding: taken from it, an 8-bit mono sample kept only 144 frames after its
    // end, exactly up to the end of the sustain wrap buffer, and the interpolation taps read past that.
    const uint64_t bytes = (uint64_t(frames) + Sample::PaddingFrames) * bytesPerFrame + Sample::LeadInBytes;
    if (bytes > std::numeric_limits<uint32_t>::max())
    {
        return 0;
    }
    return static_cast<std::size_t>(bytes);
}

uint32_t SaturateToU32(uint64_t value)
{
    return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

// The Amiga plays MOD samples at the PAL/NTSC ratio 8272/8363 of their nominal rate.
uint32_t AmigaRateFromNominal(uint32_t rate)
{
    // Adding about half the divisor rounds to nearest: 8363 becomes 8272, and the inverse below
    // turns 8272 back into 8363.
    return SaturateToU32((uint64_t(rate) * 8272 + 4181) / 8363);
}

uint32_t NominalRateFromAmiga(uint32_t rate)
{
    // Rates near the 32-bit maximum grow past it here, hence the saturation.
    return SaturateToU32((uint64_t(rate) * 8363 + 4136) / 8272);
}

} // namespace

Sample::Sample(const Sample &other) : SampleHeader(other), m_Data(other.CloneData()) {}

Sample &Sample::operator=(const Sample &other)
{
    if (this != &other)
    {
        // Cloned before anything is freed: if CloneData throws, this sample still has its old
        // header and data.
        void *copy = other.CloneData();
        FreeData();
        SampleHeader::operator=(other);
        m_Data = copy;
    }
    return *this;
}

// The source keeps its header, length included, but has no data afterwards.
Sample::Sample(Sample &&other) noexcept : SampleHeader(other), m_Data(std::exchange(other.m_Data, nullptr)) {}

Sample &Sample::operator=(Sample &&other) noexcept
{
    if (this != &other)
    {
        FreeData();
        SampleHeader::operator=(other);
        m_Data = std::exchange(other.m_Data, nullptr);
    }
    return *this;
}

// Copies the whole block, lead-in and padding included, so the loop padding need not be prepared
// again. Gives null for a sample without data or length, and throws std::bad_alloc when memory
// runs out.
void *Sample::CloneData() const
{
    if (m_Data == nullptr || m_Length == 0)
    {
        return nullptr;
    }
    const std::size_t bytes = BlockBytes(m_Length, GetBytesPerFrame());
    void *copy = AllocateBuffer(m_Length, GetBytesPerFrame());
    if (copy == nullptr)
    {
        throw std::bad_alloc();
    }
    // Both pointers step back by the lead-in to reach the start of their blocks.
    std::memcpy(static_cast<char *>(copy) - LeadInBytes, static_cast<const char *>(m_Data) - LeadInBytes, bytes);
    return copy;
}

void Sample::ResetToDefaults(MODTYPE type)
{
    FreeData();
    // Saved first, because the header assignment below wipes all flags.
    const uint16_t keptFlags = m_Flags & SampleFlag::KeptOnReset;
    static_cast<SampleHeader &>(*this) = SampleHeader{};
    m_Flags = keptFlags;
    if (type & MOD_TYPE_XM)
    {
        m_Flags |= SampleFlag::Panning;
    }
}

void Sample::ResetCuePoints()
{
    for (std::size_t i = 0; i < m_CuePoints.size(); i++)
    {
        // Gives 2048, 4096, 6144 and so on.
        m_CuePoints[i] = static_cast<uint32_t>(2048 * (i + 1));
    }
}

unsigned Sample::GetBytesPerFrame() const
{
    unsigned bytes = (m_Flags & SampleFlag::SixteenBit) ? 2 : 1;
    return (m_Flags & SampleFlag::Stereo) ? bytes * 2 : bytes;
}

void Sample::SetAllocationLimitForTesting(std::size_t bytes)
{
    g_AllocationLimit.store(bytes, std::memory_order_relaxed);
}

void *Sample::AllocateBuffer(uint32_t frames, unsigned bytesPerFrame)
{
    const std::size_t bytes = BlockBytes(frames, bytesPerFrame);
    const std::size_t limit = g_AllocationLimit.load(std::memory_order_relaxed);
    // The limit is compared with the full block, lead-in and padding included, and exceeding it
    // looks to callers like running out of memory.
    if (bytes == 0 || (limit != 0 && bytes > limit))
    {
        return nullptr;
    }
    // Zero-filled, so lead-in and padding have defined contents before any loop is prepared.
    char *block = static_cast<char *>(std::calloc(bytes, 1));
    return block != nullptr ? block + LeadInBytes : nullptr;
}

void Sample::FreeBuffer(void *data)
{
    if (data != nullptr)
    {
        std::free(static_cast<char *>(data) - LeadInBytes);
    }
}

// The old buffer goes first, so a failure leaves the sample without data but with its length
// unchanged. Returns 0 then.
std::size_t Sample::AllocateData()
{
    FreeData();
    m_Data = AllocateBuffer(m_Length, GetBytesPerFrame());
    return m_Data != nullptr ? GetSizeInBytes() : 0;
}

void Sample::FreeData()
{
    FreeBuffer(std::exchange(m_Data, nullptr));
}

void Sample::SetData(void *buffer)
{
    // Takes ownership of the buffer. Passing the one already held must do nothing, or it would be
    // freed while still in use.
    if (buffer != m_Data)
    {
        FreeBuffer(std::exchange(m_Data, buffer));
    }
}

// Ownership passes to the caller, who has to use FreeBuffer: the pointer is not the start of the
// allocated block.
void *Sample::ReleaseData()
{
    return std::exchange(m_Data, nullptr);
}

uint32_t Sample::ClampLoops()
{
    // Ends are clamped before the starts are compared, which also catches starts beyond the
    // sample. With length 1000, a loop 200 to 1500 becomes 200 to 1000, while 1200 to 1500 becomes
    // 1200 to 1000 and is cleared.
    m_SustainEnd = std::min(m_SustainEnd, m_Length);
    m_LoopEnd = std::min(m_LoopEnd, m_Length);
    if (m_SustainStart >= m_SustainEnd)
    {
        m_Flags &= ~(SampleFlag::SustainLoop | SampleFlag::PingPongSustain);
        m_SustainStart = m_SustainEnd = 0;
    }
    if (m_LoopStart >= m_LoopEnd)
    {
        m_Flags &= ~(SampleFlag::Loop | SampleFlag::PingPongLoop);
        m_LoopStart = m_LoopEnd = 0;
    }
    return m_Length;
}

namespace
{

// Shared by both kinds of loop. Valid points are stored even when the loop is disabled, and
// ping-pong is set only together with the loop flag. An empty range clears points and flags.
void StoreLoop(uint32_t &loopStart, uint32_t &loopEnd, uint16_t &flags, uint16_t loopFlag, uint16_t pingPongFlag,
               uint32_t start, uint32_t end, uint32_t length, bool enable, bool pingPong)
{
    loopStart = start;
    loopEnd = std::min(end, length);
    flags &= ~(loopFlag | pingPongFlag);
    if (loopStart < loopEnd)
    {
        if (enable)
        {
            flags |= loopFlag;
            if (pingPong)
            {
                flags |= pingPongFlag;
            }
        }
    }
    else
    {
        loopStart = loopEnd = 0;
    }
}

} // namespace

bool Sample::SetLoopPoints(uint32_t start, uint32_t end, bool enable, bool pingPong, const PlaybackCompatFlags &compat)
{
    StoreLoop(m_LoopStart, m_LoopEnd, m_Flags, SampleFlag::Loop, SampleFlag::PingPongLoop, start, end, m_Length, enable,
              pingPong);
    // The points are stored all the same; false only says that there was no data to prepare.
    if (!HasData())
    {
        return false;
    }
    PrepareLoops(compat);
    return true;
}

bool Sample::SetSustainLoopPoints(uint32_t start, uint32_t end, bool enable, bool pingPong,
                                  const PlaybackCompatFlags &compat)
{
    StoreLoop(m_SustainStart, m_SustainEnd, m_Flags, SampleFlag::SustainLoop, SampleFlag::PingPongSustain, start, end,
              m_Length, enable, pingPong);
    if (!HasData())
    {
        return false;
    }
    PrepareLoops(compat);
    return true;
}

void Sample::PrepareLoops(const PlaybackCompatFlags &compat)
{
    // The padding is filled from the loop points, so they must lie within the sample first.
    ClampLoops();
    if (m_Flags & SampleFlag::SixteenBit)
    {
        FillLoopPadding16(compat);
    }
    else
    {
        FillLoopPadding8(compat);
    }
}

uint32_t Sample::PitchOffsetToRate(int transpose, int finetune)
{
    // A semitone is 128 finetune steps, hence 1536 to the octave: transpose 12 with finetune 0
    // gives twice DefaultC5Rate.
    const double rate = std::round(DefaultC5Rate * std::pow(2.0, transpose / 12.0 + finetune / 1536.0));
    if (rate >= 4294967295.0)
    {
        return 0xFFFFFFFF;
    }
    if (!(rate > 0.0))
    {
        return 0;
    }
    return static_cast<uint32_t>(rate);
}

int32_t Sample::RateToPitchOffset(uint32_t rate)
{
    if (rate == 0)
    {
        return 0;
    }
    // The factor is 1536 / ln 2, so the result counts 1/128 semitones: twice DefaultC5Rate gives
    // 1536.
    const double offset = std::round(std::log(rate / double(DefaultC5Rate)) * 2215.9795828054475);
    return static_cast<int32_t>(
        std::clamp(offset, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max())));
}

void Sample::ShiftRateByOctaves(double octaves)
{
    const double rate = std::round(std::pow(2.0, octaves) * m_C5Rate);
    if (!(rate > 0.0))
    {
        m_C5Rate = 0; // also for a NaN shift
    }
    else
    {
        m_C5Rate = rate >= 4294967295.0 ? 0xFFFFFFFF : static_cast<uint32_t>(rate);
    }
}

void Sample::FrequencyToTranspose()
{
    const int32_t offset = std::clamp<int32_t>(RateToPitchOffset(m_C5Rate), -16384, 16383);
    // Rounds down, also below zero, so that finetune stays within 0 to 127: offset -1 gives
    // transpose -1 and finetune 127. The clamp above keeps transpose within -128 to 127.
    const int32_t transpose = offset >= 0 ? offset / 128 : -((-offset + 127) / 128);
    m_Transpose = static_cast<int8_t>(transpose);
    m_Finetune = static_cast<int8_t>(offset - 128 * transpose);
}

uint32_t Sample::PlaybackRate(MODTYPE type) const
{
    uint32_t rate = (type & MOD_TYPE_PITCH_AS_TRANSPOSE) ? PitchOffsetToRate(m_Transpose, m_Finetune) : m_C5Rate;
    if (type & MOD_TYPE_MOD)
    {
        rate = AmigaRateFromNominal(rate);
    }
    // Callers never get a rate of 0.
    return rate != 0 ? rate : DefaultC5Rate;
}

void Sample::SetOPLPatch(bool enable, OPLPatch patch)
{
    if (enable)
    {
        // A patch edit of an OPL sample keeps its buffer: a voice playing the sample may hold it.
        const bool keep = IsOPL() && HasData() && m_Length == 4;
        // Cleared before AllocateData, which sizes the buffer by these flags: four frames of one
        // byte.
        m_Flags &= ~(SampleFlag::SixteenBit | SampleFlag::Stereo);
        m_Flags |= SampleFlag::OPL;
        if (!keep)
        {
            m_Length = 4;
            AllocateData();
        }
        // The patch bytes are kept in the memory of the cue points, so an OPL sample has no usable
        // cue points.
        std::memcpy(m_CuePoints.data(), patch.data(), patch.size());
    }
    else
    {
        // The cue points hold patch bytes at this stage. Tested before the flag goes, so that a
        // sample that was never OPL keeps its own cue points.
        if (IsOPL())
        {
            ResetCuePoints();
        }
        m_Flags &= ~SampleFlag::OPL;
    }
}

// The bytes mean something only while the sample is OPL; otherwise they are plain cue points.
OPLPatch Sample::GetOPLPatch() const
{
    OPLPatch patch;
    std::memcpy(patch.data(), m_CuePoints.data(), patch.size());
    return patch;
}

// The steps depend on their order: pitch is converted before transpose is cleared, and the XM
// vibrato limits apply before the sweep is computed from the depth. MOD to XM and back skips both
// pitch steps, since both types store transpose and finetune.
void Sample::ConvertForType(MODTYPE oldType, MODTYPE newType)
{
    constexpr MODTYPE transposeTypes = MOD_TYPE_MOD | MOD_TYPE_XM;
    constexpr MODTYPE instrumentTypes = MOD_TYPE_IT | MOD_TYPE_NATIVE;

    // Pitch: from transpose/finetune to a C-5 rate and back.
    if ((oldType & transposeTypes) && !(newType & transposeTypes))
    {
        m_C5Rate = PitchOffsetToRate(m_Transpose, m_Finetune);
        m_Transpose = 0;
        m_Finetune = 0;
        if (oldType & MOD_TYPE_MOD)
        {
            m_C5Rate = AmigaRateFromNominal(m_C5Rate);
        }
    }
    if ((newType & transposeTypes) && !(oldType & transposeTypes))
    {
        if (newType & MOD_TYPE_MOD)
        {
            m_C5Rate = NominalRateFromAmiga(m_C5Rate);
        }
        const int32_t offset = std::clamp<int32_t>(RateToPitchOffset(m_C5Rate), -0x4000, 0x3FFF);
        // Rounds toward zero, unlike FrequencyToTranspose: offset -1 gives transpose 0 and
        // finetune -1. Both splits add up to the same pitch.
        m_Transpose = static_cast<int8_t>(offset / 128);
        m_Finetune = static_cast<int8_t>(offset - 128 * m_Transpose);
    }

    if (newType & (MOD_TYPE_MOD | MOD_TYPE_S3M))
    {
        m_Flags &= ~(SampleFlag::PingPongLoop | SampleFlag::Panning);
        m_VibratoType = m_VibratoSweep = m_VibratoDepth = m_VibratoRate = 0;
        m_Transpose = 0;
    }

    // These formats have no sustain loop: it becomes the normal loop.
    if (newType & (MOD_TYPE_MOD | MOD_TYPE_S3M | MOD_TYPE_XM))
    {
        m_GlobalVolume = 64;
        if (m_Flags & SampleFlag::SustainLoop)
        {
            // An active sustain loop replaces the normal loop, even one in use. Its flags are read
            // here and cleared only afterwards.
            m_LoopStart = m_SustainStart;
            m_LoopEnd = m_SustainEnd;
            m_Flags |= SampleFlag::Loop;
            if (m_Flags & SampleFlag::PingPongSustain)
            {
                m_Flags |= SampleFlag::PingPongLoop;
            }
            else
            {
                m_Flags &= ~SampleFlag::PingPongLoop;
            }
        }
        m_Flags &= ~(SampleFlag::SustainLoop | SampleFlag::PingPongSustain);
        m_SustainStart = m_SustainEnd = 0;
    }

    if (newType & MOD_TYPE_XM)
    {
        // Samples that already have a panning of their own keep it.
        if (!(m_Flags & SampleFlag::Panning))
        {
            m_Flags |= SampleFlag::Panning;
            m_Panning = 128;
        }
        m_VibratoDepth = std::min<uint8_t>(m_VibratoDepth, 15);
        m_VibratoRate = std::min<uint8_t>(m_VibratoRate, 63);
    }

    // XM counts the auto-vibrato sweep the other way round from IT; the same formula converts both ways.
    const bool xmToIT = (oldType & MOD_TYPE_XM) && (newType & instrumentTypes);
    const bool itToXM = (oldType & instrumentTypes) && (newType & MOD_TYPE_XM);
    if ((xmToIT || itToXM) && m_VibratoRate != 0 && m_VibratoDepth != 0)
    {
        // Zero cannot be divided by, so it becomes the largest sweep.
        if (m_VibratoSweep == 0)
        {
            m_VibratoSweep = 255;
        }
        else
        {
            // Rounded division of depth * 256 by the sweep: depth 8 and sweep 16 give 2056 / 16 =
            // 128, and 128 converts back to 2112 / 128 = 16. Small sweeps saturate at 255.
            const unsigned sweep = (m_VibratoDepth * 256u + m_VibratoSweep / 2u) / m_VibratoSweep;
            m_VibratoSweep = static_cast<uint8_t>(std::min(255u, sweep));
        }
    }

    if ((newType & MOD_TYPE_IT) && m_VibratoType == 2)
    {
        m_VibratoType = 3;
    }
    if ((newType & MOD_TYPE_XM) && m_VibratoType == 4)
    {
        m_VibratoType = 0;
    }

    if (!(newType & MOD_TYPE_NATIVE))
    {
        m_Flags &= ~SampleFlag::External;
        // S3M and native songs keep OPL samples; for other types the flag goes and the cue points
        // return to their defaults.
        if (!(newType & MOD_TYPE_S3M) && IsOPL())
        {
            SetOPLPatch(false);
        }
    }
    if ((newType & MOD_TYPE_S3M) && IsOPL())
    {
        OPLPatch patch = GetOPLPatch();
        // Keeps the two lowest bits, so a value of 5 becomes 1.
        patch[8] &= 0x03;
        patch[9] &= 0x03;
        std::memcpy(m_CuePoints.data(), patch.data(), patch.size());
    }
}
