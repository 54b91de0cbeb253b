#pragma once

// WavFileParser: the chunks of a RIFF WAVE file (or of a "LIST"-wrapped wave inside a DLS bank) and what they say
// about the sample: format, length, and the sampler metadata (loops, root note, cue points, extra settings, names)
// that ApplySampleSettings puts into a sample. The WAV sample reader, the WAV module loader, the FLAC reader
// (for the RIFF chunks a FLAC file may carry) and the sound banks read through it.
//
//   WavFileParser wav(file);
//   if(wav.IsValid() && wav.GetNumChannels() <= 2) ... wav.GetSampleData() ...

#include "common/Charset.h"
#include "common/FileCursor.h"
#include "soundlib/load/ChunkList.h"

#include <cstdint>

class Sample;

namespace WavFormat
{
inline constexpr uint16_t PCM = 0x0001;
inline constexpr uint16_t IEEEFloat = 0x0003;
inline constexpr uint16_t ALaw = 0x0006;
inline constexpr uint16_t MuLaw = 0x0007;
inline constexpr uint16_t IMAADPCM = 0x0011;
inline constexpr uint16_t MPEGLayer3 = 0x0055;
inline constexpr uint16_t Extensible = 0xFFFE;
} // namespace WavFormat

// The 16 bytes every "fmt " chunk starts with.
struct WavFormatChunk
{
    uint16_t format = 0;
    uint16_t numChannels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

class WavFileParser
{
public:
    explicit WavFileParser(const zik::FileCursor &file);

    // The file had a RIFF (or LIST) WAVE header, a usable format chunk and a data chunk.
    bool IsValid() const { return m_SampleData.IsValid(); }

    // Locates "smpl", "inst", "cue ", "xtra" and the INFO list among the chunks.
    void FindMetadataChunks(const ChunkList &chunks);
    // The code page of the file's texts: "CSET" when present, else Windows-1252 for files of our own older
    // versions (which wrote that without saying so), else ISO-8859-1.
    uint16_t GetFileCodePage(const ChunkList &chunks) const;
    // Name, loops, root note, cue points and extra settings; the name goes into `name` in nameCharset (and, for a
    // wave of a bank, into the file name too).
    void ApplySampleSettings(Sample &sample, zik::Charset nameCharset, char (&name)[32]) const;

    const WavFormatChunk &GetFormatChunk() const { return m_Format; }
    uint16_t GetFormatTag() const { return m_Format.format; }
    // The sub-format for extensible files, else the format tag.
    uint16_t GetSampleFormat() const
    {
        return m_Format.format == WavFormat::Extensible ? m_SubFormat : m_Format.format;
    }
    uint16_t GetNumChannels() const { return m_Format.numChannels; }
    uint16_t GetBitsPerSample() const { return m_Format.bitsPerSample; }
    uint32_t GetSampleRate() const { return m_Format.sampleRate; }
    uint16_t GetBlockAlign() const { return m_Format.blockAlign; }
    uint32_t GetSampleLength() const { return m_SampleLength; }
    bool MayBeScaledFloat() const { return m_MayBeScaledFloat; }
    bool IsDLS() const { return m_IsDLS; }
    uint16_t GetCodePage() const { return m_CodePage; }
    const zik::FileCursor &GetSampleData() const { return m_SampleData; }
    const zik::FileCursor &GetWsmpChunk() const { return m_WsmpChunk; }
    const ChunkList &GetInfoChunks() const { return m_InfoChunks; }

private:
    bool ReadFormat(const ChunkList &chunks);
    void ComputeLength(const ChunkList &chunks);
    bool WrittenByZumbrel() const;
    void ApplyLoops(Sample &sample) const;
    void ApplyCuePoints(Sample &sample) const;
    void ApplyExtraSettings(Sample &sample, char (&name)[32]) const;

    zik::FileCursor m_File;
    zik::FileCursor m_SampleData;
    zik::FileCursor m_SmplChunk, m_InstChunk, m_XtraChunk, m_WsmpChunk, m_CueChunk;
    ChunkList m_InfoChunks;
    uint32_t m_SampleLength = 0;
    WavFormatChunk m_Format;
    uint16_t m_SubFormat = 0;
    uint16_t m_CodePage = 28591;
    bool m_IsDLS = false;
    bool m_MayBeScaledFloat = false;
};

// Decodes Microsoft IMA ADPCM blocks into `length` frames of 16-bit values (interleaved for stereo). False when
// there is nowhere to decode to or the block size cannot hold the channels' block headers.
bool DecodeIMAADPCM(uint16_t blockAlign, uint16_t channels, zik::FileCursor &data, int16_t *out, uint32_t length);

// The frames that IMA ADPCM blocks of this size hold in dataBytes bytes.
uint64_t IMAADPCMFramesInData(uint16_t blockAlign, uint16_t channels, uint64_t dataBytes);
