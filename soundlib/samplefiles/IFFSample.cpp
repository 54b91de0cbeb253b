// Amiga voice files: 8SVX (8-bit) and 16SV (16-bit), one-shot part followed by the repeated part; stereo files
// hold the whole left channel, then the whole right one.

#include "soundlib/Sndfile.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/samplefiles/IFFChunks.h"
#include "soundlib/samplefiles/SampleFileCommon.h"

#include <algorithm>
#include <cstdint>
#include <string>

bool CSoundFile::ReadIFFSample(SAMPLEINDEX slot, zik::FileCursor &file)
{
    if (slot == 0 || slot >= kMaxSamples)
        return false;
    file.SeekToStart();
    if (!file.MatchMagic("FORM") || !file.Advance(4))
        return false;
    const bool sixteenBit = file.MatchMagic("16SV");
    if (!sixteenBit && !file.MatchMagic("8SVX"))
        return false;
    const ChunkList chunks = ReadIFFChunks(file, IFFZeroSize::RestOfTheFile);
    zik::FileCursor body = chunks.GetChunkBE(MagicBE("BODY"));
    zik::FileCursor vhdr = chunks.GetChunkBE(MagicBE("VHDR"));
    if (!chunks.ChunkExistsBE(MagicBE("BODY")) || !vhdr.HasBytes(20))
        return false;
    const uint32_t oneShot = vhdr.ReadUint32BE();
    const uint32_t repeat = vhdr.ReadUint32BE();
    vhdr.Advance(4); // samples per high cycle
    const uint16_t rate = vhdr.ReadUint16BE();
    vhdr.Advance(2); // octaves, compression
    const uint32_t volume = vhdr.ReadUint32BE();

    SampleFiles::BeginSampleImport(*this, slot);
    Sample &sample = m_Samples[slot];
    const uint32_t bytesPerSample = sixteenBit ? 2 : 1;
    sample.m_LoopStart = oneShot / bytesPerSample;
    sample.m_LoopEnd =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t(sample.m_LoopStart) + repeat / bytesPerSample, UINT32_MAX));
    sample.m_C5Rate = rate != 0 ? rate : 22050;
    const uint16_t level = static_cast<uint16_t>(volume >> 8);
    sample.m_Volume = (level == 0 || level > 256) ? 256 : level;
    sample.ConvertForType(MOD_TYPE_IT, GetType());

    zik::FileCursor name = chunks.GetChunkBE(MagicBE("NAME"));
    std::string text;
    name.ReadFixedString(text, name.GetLength());
    SetSampleName(slot, text.substr(0, kMaxSampleNameLength - 1));

    // A "CHAN" of 6 (left and right) stores the left channel's data, then the right channel's, each as long as
    // the header's one-shot and repeat parts say; 2 or 4 name the one side a mono file plays on.
    zik::FileCursor chan = chunks.GetChunkBE(MagicBE("CHAN"));
    const bool stereo = chan.HasBytes(4) && chan.ReadUint32BE() == 6;
    const uint32_t channels = stereo ? 2 : 1;
    if (stereo)
        sample.m_Flags |= SampleFlag::Stereo;
    sample.m_Length = static_cast<uint32_t>(body.GetLength() / (bytesPerSample * channels));
    if (uint64_t(sample.m_LoopStart) + 4 < sample.m_LoopEnd && sample.m_LoopEnd <= sample.m_Length)
        sample.m_Flags |= SampleFlag::Loop;
    // Like every other field of the format, 16SV data is big-endian.
    const SampleCodec codec(sixteenBit ? 16 : 8, stereo ? SampleCodec::StereoSplit : SampleCodec::Mono,
                            SampleCodec::BigEndian, SampleCodec::SignedPCM);
    codec.ReadSample(sample, body);
    if (sample.HasData())
        sample.PrepareLoops(m_CompatFlags);
    return true;
}
