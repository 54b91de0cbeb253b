#pragma once

// WavChunkWriter: the one RIFF WAVE writer. It writes to an output stream, into a fixed memory block (the sample
// editor's clipboard), or nowhere: a dry run in which positions still advance, so that Finalize gives the size
// the file would have. Chunks are opened with StartChunk and closed by the next StartChunk or by Finalize, which
// writes the RIFF header last.
//
//   WavChunkWriter writer(&stream);
//   writer.Seek(12); // room for the RIFF header
//   writer.WriteFmtChunk(44100, 16, 2, WavFormat::PCM);
//   writer.StartChunk(MagicLE("data")); ... writer.Write(frames, size);
//   writer.Finalize();

#include "soundlib/model/MetadataTags.h"
#include "soundlib/model/ModType.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>

class Sample;

class WavChunkWriter
{
public:
    explicit WavChunkWriter(std::ostream *stream);
    explicit WavChunkWriter(std::span<std::byte> block);
    WavChunkWriter();
    // Finalizes unless the stream has failed (a failed file is the caller's to discard).
    ~WavChunkWriter();
    WavChunkWriter(const WavChunkWriter &) = delete;
    WavChunkWriter &operator=(const WavChunkWriter &) = delete;

    void Seek(uint32_t position);
    uint32_t Tell() const { return m_Position; }
    // Writes at the position; into a memory block only when the whole write fits. The position advances anyway.
    void Write(const void *data, std::size_t count);
    // Closes the open chunk, opens one with this id (stored little-endian, MagicLE) and moves past its header.
    void StartChunk(uint32_t id);
    void FinishChunk();
    // Closes the open chunk, writes the RIFF header and detaches the output; returns the file size.
    uint32_t Finalize();

    // "fmt ": plain for 1 or 2 channels, extensible with a channel mask for more.
    void WriteFmtChunk(uint32_t sampleRate, uint16_t bits, uint16_t channels, uint16_t format);
    // "smpl", only when the sample has a loop, a sustain loop or a root note.
    void WriteLoopInformation(const Sample &sample);
    // "cue " with all nine cue points.
    void WriteCueInformation(const Sample &sample);
    // "xtra": panning, volumes and auto-vibrato; with a name, also the sample name and its file name.
    void WriteExtraInformation(const Sample &sample, MODTYPE type, const char *sampleName = nullptr);
    // "CSET" (UTF-8), then "LIST" "INFO" with a sub-chunk per non-empty tag; the list stays open.
    void WriteMetatags(const MetadataTags &tags);

private:
    template <typename T>
    void WriteValue(T value)
    {
        Write(&value, sizeof(value));
    }

    std::ostream *m_Stream = nullptr;
    std::span<std::byte> m_Block;
    uint32_t m_Position = 0;
    uint32_t m_HighWater = 0;
    uint32_t m_ChunkStart = 0; // 0: no chunk is open (the RIFF header sits at 0)
    uint32_t m_ChunkId = 0;
    bool m_Finalized = false;
};
