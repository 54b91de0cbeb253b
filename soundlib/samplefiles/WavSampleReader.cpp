// WAV files as samples: PCM of any width, float, A-law, mu-law and IMA ADPCM, mono or stereo, with their sampler
// metadata. MPEG Layer 3 data inside a WAV file goes to the compressed-format decoders.

#include "soundlib/Sndfile.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/samplefiles/SampleFileCommon.h"
#include "soundlib/samplefiles/WavFileParser.h"

#include <algorithm>

namespace
{

// Given the sub-format for extensible files, so an extensible PCM file passes as PCM.
bool IsSupportedFormat(uint16_t format)
{
    switch (format)
    {
    case WavFormat::PCM:
    case WavFormat::IEEEFloat:
    case WavFormat::ALaw:
    case WavFormat::MuLaw:
    case WavFormat::IMAADPCM:
    case WavFormat::MPEGLayer3:
        return true;
    default:
        return false;
    }
}

// Picks the decoder for uncompressed, A-law and mu-law data; ReadWAVSample handles IMA ADPCM and
// MPEG data before coming here. The two special float cases must be tested first, since their tag
// says PCM and they would otherwise be read as integers.
SampleCodec CodecFor(const WavFileParser &wav, bool mayNormalize)
{
    const uint16_t channels = wav.GetNumChannels();
    const uint8_t layout = channels == 2 ? SampleCodec::StereoInterleaved : SampleCodec::Mono;
    const uint16_t bits = wav.GetBitsPerSample();
    const bool plainPCMTag = wav.GetFormatTag() == WavFormat::PCM;
    if (plainPCMTag && wav.MayBeScaledFloat() && bits == 32 && wav.GetBlockAlign() == channels * 4)
        return SampleCodec(32, layout, SampleCodec::LittleEndian, SampleCodec::FloatPCM15);
    // A PCM tag with 24 bits in 4-byte samples is read as 32-bit float: stereo with block size 8
    // matches, while block size 6 is ordinary packed 24-bit PCM.
    if (plainPCMTag && bits == 24 && wav.GetBlockAlign() == channels * 4)
        return SampleCodec(32, layout, SampleCodec::LittleEndian, SampleCodec::FloatPCM23);
    const uint16_t format = wav.GetSampleFormat();
    // The width passed is 16 whatever the file's bits field says.
    if (format == WavFormat::ALaw || format == WavFormat::MuLaw)
        return SampleCodec(16, layout, SampleCodec::LittleEndian,
                           format == WavFormat::ALaw ? SampleCodec::ALaw : SampleCodec::MuLaw);
    const uint8_t width = SampleFiles::SampleWidthFromBits(bits);
    // WAV stores samples of up to 8 bits unsigned and wider ones signed.
    uint8_t encoding = width <= 8 ? SampleCodec::UnsignedPCM : SampleCodec::SignedPCM;
    if (format == WavFormat::IEEEFloat)
        encoding = SampleCodec::FloatPCM;
    // Only widths from 24 bits up can be normalized; narrower samples keep their level even when
    // the caller allows it.
    if (mayNormalize && width >= 24)
        encoding = encoding == SampleCodec::FloatPCM ? SampleCodec::FloatPCMNormalize : SampleCodec::IntPCMNormalize;
    return SampleCodec(width, layout, SampleCodec::LittleEndian, encoding);
}

bool DecodeIMA(Sample &sample, const WavFileParser &wav)
{
    const uint16_t channels = wav.GetNumChannels();
    // "fact" may claim any length: never more than the data chunk's blocks can decode.
    const uint64_t decodable = IMAADPCMFramesInData(wav.GetBlockAlign(), channels, wav.GetSampleData().GetLength());
    // A mono block of 256 bytes holds 505 frames, so a "fact" claiming a million for that one
    // block is cut to 505. Length and flags have to be set before AllocateData, which takes no
    // arguments and works from the sample.
    sample.m_Length = static_cast<uint32_t>(std::min<uint64_t>({sample.m_Length, Sample::MaxFrames, decodable}));
    sample.m_Flags |= SampleFlag::SixteenBit;
    if (channels == 2)
        sample.m_Flags |= SampleFlag::Stereo;
    if (sample.AllocateData() == 0)
        return false;
    zik::FileCursor data = wav.GetSampleData();
    data.SeekToStart();
    DecodeIMAADPCM(wav.GetBlockAlign(), channels, data, sample.GetSample16(), sample.m_Length);
    return true;
}

} // namespace

bool CSoundFile::ReadWAVSample(SAMPLEINDEX slot, zik::FileCursor &file, bool mayNormalize, zik::FileCursor *wsmpChunk)
{
    if (slot == 0 || slot >= kMaxSamples)
        return false;
    const WavFileParser wav(file);
    const uint16_t format = wav.GetSampleFormat();
    const uint16_t bits = wav.GetBitsPerSample();
    // The checks come before BeginSampleImport, so a refused file leaves the slot as it was. Zero
    // bits per sample is accepted for MPEG data alone, which has no fixed sample width.
    if (!wav.IsValid() || wav.GetNumChannels() < 1 || wav.GetNumChannels() > 2 || !IsSupportedFormat(format) ||
        bits > 64 || (bits == 0 && format != WavFormat::MPEGLayer3))
        return false;

    SampleFiles::BeginSampleImport(*this, slot);
    Sample &sample = m_Samples[slot];
    // Set ahead of ApplySampleSettings, which clips the loops to this length.
    sample.m_Length = wav.GetSampleLength();
    sample.m_C5Rate = wav.GetSampleRate();
    char name[32] = {};
    wav.ApplySampleSettings(sample, zik::Charset::Locale, name);
    SetSampleName(slot, name);

    if (format == WavFormat::IMAADPCM)
    {
        if (!DecodeIMA(sample, wav))
            return false;
    }
    else if (format == WavFormat::MPEGLayer3)
    {
        zik::FileCursor data = wav.GetSampleData().GetChunkAt(0, wav.GetSampleData().GetLength());
        if (!ReadMP3Sample(slot, data, false, true))
        {
            // The first decoder may have moved the cursor, so the second attempt starts again from
            // the beginning.
            data.SeekToStart();
            if (!ReadMediaFoundationSample(slot, data, true))
                return false;
        }
    }
    else
    {
        zik::FileCursor data = wav.GetSampleData();
        data.SeekToStart();
        CodecFor(wav, mayNormalize).ReadSample(sample, data);
    }

    // Handed out only on success; on failure the caller's cursor is left unchanged.
    if (wsmpChunk != nullptr)
        *wsmpChunk = wav.GetWsmpChunk();
    SampleFiles::FinishSampleImport(*this, slot);
    return true;
}
