#pragma once

// One sample slot of a song: the header of a digitised sound (or of an OPL FM patch) and the buffer that holds
// its frames. The buffer carries padding around the data so that the interpolating mixer can read past both
// ends and across loop points without bounds checks (see AllocateBuffer and PrepareLoops).

#include "soundlib/model/ModType.h"
#include "soundlib/model/PlaybackCompatFlags.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Sample flag bits. Bits 0x80, 0x100, 0x400, 0x800, 0x1000 and 0x8000 belong to the editors and the engine; the
// sample model only keeps them across a reset.
namespace SampleFlag
{
inline constexpr uint16_t SixteenBit = 0x1;
inline constexpr uint16_t Loop = 0x2;
inline constexpr uint16_t PingPongLoop = 0x4;
inline constexpr uint16_t SustainLoop = 0x8;
inline constexpr uint16_t PingPongSustain = 0x10;
inline constexpr uint16_t Panning = 0x20;    // the sample's own panning is used
inline constexpr uint16_t Stereo = 0x40;     // two interleaved channels
inline constexpr uint16_t OPL = 0x200;       // the data is a 4-frame dummy, the patch sits in the cue-point area
inline constexpr uint16_t Muted = 0x400;     // set by the editors: the sample's voices skip the instrument plug-in
inline constexpr uint16_t Modified = 0x2000; // changed since it was loaded from its external file
inline constexpr uint16_t External = 0x4000; // kept in an external file
inline constexpr uint16_t KeptOnReset = 0x9DC1;
} // namespace SampleFlag

// An OPL FM patch: 12 register bytes, modulator and carrier alternating; bytes 8 and 9 select the waveforms.
using OPLPatch = std::array<uint8_t, 12>;

// Everything of a sample but its data; copied as a whole when a sample is copied.
struct SampleHeader
{
    uint32_t m_Length = 0; // frames; a frame holds one value per channel
    uint32_t m_LoopStart = 0;
    uint32_t m_LoopEnd = 0; // frame after the last looped frame
    uint32_t m_SustainStart = 0;
    uint32_t m_SustainEnd = 0;
    uint32_t m_C5Rate = 8363;     // Hz at which note C-5 plays
    uint16_t m_Panning = 128;     // 0..256, used when SampleFlag::Panning is set
    uint16_t m_Volume = 256;      // 0..256 (the trackers' 0..64 times 4)
    uint16_t m_GlobalVolume = 64; // 0..64
    uint16_t m_Flags = 0;         // SampleFlag bits
    int8_t m_Transpose = 0;       // relative tone in semitones
    int8_t m_Finetune = 0;        // 1/128 semitone
    uint8_t m_VibratoType = 0;
    uint8_t m_VibratoSweep = 0;
    uint8_t m_VibratoDepth = 0;
    uint8_t m_VibratoRate = 0;
    // The note the recording was made at, as sample files (WAV "smpl", FLAC, SFZ, sound banks) store it:
    // 0 = none, else MIDI note + 1. Playback ignores it; importers and exporters carry it.
    uint8_t m_RootNote = 0;
    char m_FileName[22] = {}; // the file-name field of formats that store one; not NUL-terminated when full
    // Frame positions. For an OPL sample bytes 0..11 hold its patch instead.
    std::array<uint32_t, 9> m_CuePoints{2048, 4096, 6144, 8192, 10240, 12288, 14336, 16384, 18432};
};

class Sample : public SampleHeader
{
public:
    static constexpr uint32_t MaxFrames = 0x10000000;
    static constexpr uint32_t DefaultC5Rate = 8363;
    static constexpr std::size_t LeadInBytes = 64;               // before the data pointer; holds at least 16 frames
    static constexpr uint32_t PaddingFrames = 208;               // frames allocated after the length
    static constexpr uint32_t EndPaddingFrames = 16;             // copies of the first / last frame on each side
    static constexpr uint32_t WrapFrames = 64;                   // each loop wrap buffer
    static constexpr uint32_t WrapLoopOffset = EndPaddingFrames; // frames after the length
    static constexpr uint32_t WrapSustainOffset = EndPaddingFrames + WrapFrames;

    // The member defaults are the reset state of ResetToDefaults(MOD_TYPE_NONE); a song makes 4000 of these.
    Sample() = default;
    ~Sample() { FreeData(); }
    // Copies own their data: a copy of a sample with data gets its own buffer (std::bad_alloc when there is no
    // memory for it).
    Sample(const Sample &other);
    Sample &operator=(const Sample &other);
    Sample(Sample &&other) noexcept;
    Sample &operator=(Sample &&other) noexcept;

    // Frees the data and sets every field to its default; flags keep only SampleFlag::KeptOnReset, and XM
    // samples use their panning.
    void ResetToDefaults(MODTYPE type);

    unsigned GetBytesPerFrame() const;
    unsigned ChannelCount() const { return (m_Flags & SampleFlag::Stereo) ? 2 : 1; }
    std::size_t GetSizeInBytes() const { return std::size_t(m_Length) * GetBytesPerFrame(); }
    bool HasData() const { return m_Data != nullptr && m_Length != 0; }

    void *GetData() { return m_Data; }
    const void *GetData() const { return m_Data; }
    int8_t *GetSample8() { return static_cast<int8_t *>(m_Data); }
    const int8_t *GetSample8() const { return static_cast<const int8_t *>(m_Data); }
    int16_t *GetSample16() { return static_cast<int16_t *>(m_Data); }
    const int16_t *GetSample16() const { return static_cast<const int16_t *>(m_Data); }

    // A zeroed block of (frames + 208) x bytes per frame with the data pointer 64 bytes into it. Null for 0 or
    // more than MaxFrames frames, a frame size other than 1..4 bytes (the lead-in holds 16 frames of at most 4
    // bytes) and when memory runs out. Free the result with FreeBuffer unless a sample takes it over.
    static void *AllocateBuffer(uint32_t frames, unsigned bytesPerFrame);
    static void FreeBuffer(void *data);
    // From now on AllocateBuffer fails for blocks of more than `bytes` (0: no limit), as when memory runs out; for
    // tests of what an edit does then.
    static void SetAllocationLimitForTesting(std::size_t bytes);

    // Frees the current data and allocates a zeroed buffer for the current length and format; returns its size
    // in bytes, or 0 (and no data) when it cannot be allocated. The caller makes sure no voice plays the sample.
    std::size_t AllocateData();
    void FreeData();
    // Takes over a buffer from AllocateBuffer (or null) and frees the previous one; the length is the caller's.
    void SetData(void *buffer);
    // Gives up the buffer without freeing it.
    void *ReleaseData();

    // Lowers loop ends to the length and switches off loops whose start is not before their end; returns the
    // length.
    uint32_t ClampLoops();
    // Set a loop; an impossible loop is switched off. When the sample has data the loops are clamped and the
    // padding refilled, and true is returned: the song must then hand the new bounds to its playing voices
    // (SampleEdit::RefreshChannelLoops).
    bool SetLoopPoints(uint32_t start, uint32_t end, bool enable, bool pingPong, const PlaybackCompatFlags &compat);
    bool SetSustainLoopPoints(uint32_t start, uint32_t end, bool enable, bool pingPong,
                              const PlaybackCompatFlags &compat);
    // ClampLoops, then the padding. Run after every change of data or loop points, before the sample is mixed.
    void PrepareLoops(const PlaybackCompatFlags &compat);
    // Fill the end padding and the loop wrap buffers; compatibility flag 33 decides whether a ping-pong loop
    // repeats its last frame when it turns.
    void FillLoopPadding16(const PlaybackCompatFlags &compat);
    void FillLoopPadding8(const PlaybackCompatFlags &compat);

    // Playback rate in Hz for a song of this type; never 0.
    uint32_t PlaybackRate(MODTYPE type) const;
    // round(8363 x 2^(transpose/12 + finetune/1536)), saturated to 0..0xFFFFFFFF.
    static uint32_t PitchOffsetToRate(int transpose, int finetune);
    // round(1536 x log2(rate / 8363)) in 1/128 semitone; 0 for rate 0.
    static int32_t RateToPitchOffset(uint32_t rate);
    void ShiftRateByOctaves(double octaves);
    // Transpose and finetune (0..127) from the C-5 rate, for formats that store pitch that way.
    void FrequencyToTranspose();

    // Adapts the header to another module type (rate or transpose, loops, vibrato, panning, flags).
    void ConvertForType(MODTYPE oldType, MODTYPE newType);

    // Turns the slot into an OPL sample holding the patch, or back into an ordinary one.
    void SetOPLPatch(bool enable, OPLPatch patch = {});
    OPLPatch GetOPLPatch() const;
    bool IsOPL() const { return (m_Flags & SampleFlag::OPL) != 0; }

private:
    void ResetCuePoints();
    void *CloneData() const;

    void *m_Data = nullptr; // owning; points LeadInBytes into its block
};
