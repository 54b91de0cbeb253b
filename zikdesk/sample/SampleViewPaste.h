#pragma once

// What the sample view puts on the clipboard and how it combines clipboard audio with the current sample. Qt-free,
// so that the fuzz target drives it with arbitrary bytes. Decoding and combining happen in detached buffers; the
// view swaps the result in under the audio mutex, so a paste never stalls playback for the decoding.

#include "soundlib/model/ModType.h"
#include "soundlib/model/Sample.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CSoundFile;
using SAMPLEINDEX = std::uint16_t;

namespace SampleViewPaste
{
// A complete RIFF WAVE file of frames first..end of the slot. A whole sample carries its loops ("smpl", when it
// has any) and cue points ("cue "); a part does not. Every copy has the "xtra" properties with the name.
std::vector<std::byte> WriteWav(const CSoundFile &song, SAMPLEINDEX slot, std::uint32_t first, std::uint32_t end,
                                bool whole);

// The clipboard decoded into slot 1 of a song of its own.
class Decoded
{
public:
    // False (with nothing kept) when the bytes are no sample file the importer understands. `mayNormalize` lets
    // floating-point and 24/32-bit data be normalised, as a load from a file does.
    bool Decode(std::span<const std::byte> bytes, MODTYPE type, bool mayNormalize = false);
    const Sample &GetSample() const;
    const CSoundFile &Song() const { return *m_Song; }

private:
    std::unique_ptr<CSoundFile> m_Song;
};

// A buffer made by Mix or Insert, ready to replace the sample's data (Sample::AllocateBuffer memory).
struct Combined
{
    Combined() = default;
    Combined(const Combined &) = delete;
    Combined &operator=(const Combined &) = delete;
    ~Combined() { Sample::FreeBuffer(buffer); }
    void *Release()
    {
        void *b = buffer;
        buffer = nullptr;
        return b;
    }

    void *buffer = nullptr;
    std::uint32_t length = 0;
    unsigned channels = 1;
    bool sixteenBit = true;
    std::uint32_t selectionStart = 0, selectionEnd = 0;
    // Frames inserted at selectionStart (loop points behind them move by this much).
    std::uint32_t inserted = 0;
};

// Mixes the clipboard at `offset` frames into the sample: a 16-bit buffer of max(length, offset + clip length)
// frames and the larger channel count. Where the clipboard lands each part is scaled by its percentage; the rest of
// the sample keeps its values. False when memory or the length limit does not allow it.
bool Mix(const Sample &old, const Sample &clip, std::uint32_t offset, std::int32_t oldPercent,
         std::int32_t clipPercent, Combined &out);

// Writes the clipboard over the sample from the selection start, inserting the frames it needs beyond the
// selection (all of them without a selection, at `anchor`). The result has the larger channel count and bit depth.
bool Insert(const Sample &old, const Sample &clip, std::uint32_t selectionStart, std::uint32_t selectionEnd,
            std::uint32_t anchor, Combined &out);

} // namespace SampleViewPaste
