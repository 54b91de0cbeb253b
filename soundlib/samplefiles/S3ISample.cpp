// S3I files (one Scream Tracker 3 sample header with its PCM data or OPL patch) and SBI files (one SoundBlaster
// OPL instrument). OPL instruments only play in S3M and native songs.

#include "common/BinaryIO.h"
#include "common/Charset.h"
#include "common/Version.h"
#include "soundlib/Sndfile.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/formats/S3MXMHeaders.h"
#include "soundlib/samplefiles/SampleFileCommon.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

namespace
{

constexpr const char16_t *kOPLNotSupported = u"OPL instruments are not supported by this format.";

bool PlaysOPL(const CSoundFile &song)
{
    return (song.GetType() & (MOD_TYPE_S3M | MOD_TYPE_NATIVE)) != 0;
}

// Builds the codec from the header flags alone, so that reading and writing agree on the layout.
// ADPCM is chosen only when reading 8-bit mono data; a header marked as packed but flagged 16-bit
// or stereo is read as plain unsigned PCM, and writing is always unpacked.
SampleCodec S3ISampleCodec(const S3MSampleHeader &header, bool forWriting)
{
    const bool sixteenBit = (header.flags & S3MSampleHeader::SixteenBit) != 0;
    const bool stereo = (header.flags & S3MSampleHeader::Stereo) != 0;
    if (!forWriting && header.pack == S3MSampleHeader::PackADPCM && !sixteenBit && !stereo)
        return SampleCodec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::ADPCM4);
    return SampleCodec(sixteenBit ? 16 : 8, stereo ? SampleCodec::StereoSplit : SampleCodec::Mono,
                       SampleCodec::LittleEndian, SampleCodec::UnsignedPCM);
}

} // namespace

bool CSoundFile::ReadS3ISample(SAMPLEINDEX slot, zik::FileCursor &file)
{
    if (slot == 0 || slot >= kMaxSamples)
        return false;
    file.SeekToStart();
    S3MSampleHeader header;
    // Every check that can refuse the file runs before BeginSampleImport, so a rejected file
    // leaves the slot's old sample alone.
    if (!file.ReadStruct80(header) ||
        (header.type != S3MSampleHeader::PCM && header.type != S3MSampleHeader::OPLMelodic) ||
        (std::memcmp(header.magic, "SCRS", 4) != 0 && std::memcmp(header.magic, "SCRI", 4) != 0))
        return false;
    const uint32_t offset = header.DataOffset();
    // An offset equal to the file length still passes; the cursor then stands at the end with no
    // bytes left.
    if (offset > file.GetLength())
        return false;
    file.Seek(offset);

    SampleFiles::BeginSampleImport(*this, slot);
    Sample &sample = m_Samples[slot];
    header.ConvertToSample(sample);
    // The name stops at the first NUL, or at the end of the field when it holds none, so an
    // unterminated name is not read past its bounds.
    SetSampleName(slot, std::string(header.name, std::find(header.name, header.name + sizeof(header.name), '\0')));
    // By now the slot's old contents are gone, so an OPL file in a song that cannot play it is
    // only logged and the method still returns true.
    if (header.type == S3MSampleHeader::PCM)
        S3ISampleCodec(header, false).ReadSample(sample, file);
    else if (PlaysOPL(*this))
        CreateOPL();
    else
        LogMessage(4, kOPLNotSupported);
    // The header was converted in S3M terms, so S3M replaces the default source type.
    SampleFiles::FinishSampleImport(*this, slot, MOD_TYPE_S3M);
    return true;
}

bool CSoundFile::SaveS3ISample(SAMPLEINDEX slot, std::ostream &out) const
{
    if (slot == 0 || slot >= kMaxSamples)
        return false;
    const Sample &sample = m_Samples[slot];
    S3MSampleHeader header;
    // The text copies below rely on this zeroing: the name copy stops one byte short of its field,
    // which leaves the last byte as a NUL.
    std::memset(&header, 0, sizeof(header));
    const uint32_t frames = header.ConvertFromSample(sample);
    const std::string name = GetSampleName(slot);
    std::memcpy(header.name, name.data(), std::min(name.size(), sizeof(header.name) - 1));
    const std::string internal =
        zik::FromWide(zik::Charset::UTF8, u"Quaviro " + zik::VersionNumber::ToText(zik::VersionNumber::Current()));
    std::memcpy(header.reserved2, internal.data(), std::min(internal.size(), sizeof(header.reserved2)));
    // Without frames the header is the whole file, and no data offset is set here.
    if (frames == 0)
    {
        zik::IO::PutBytes(out, &header, sizeof(header));
        return true;
    }
    // The data follows the header directly. The offset has to be stored before the header is
    // written, as nothing goes back to patch it.
    header.SetDataOffset(sizeof(header));
    zik::IO::PutBytes(out, &header, sizeof(header));
    S3ISampleCodec(header, true).WriteSample(out, sample, frames);
    return true;
}

bool CSoundFile::ReadSBISample(SAMPLEINDEX slot, zik::FileCursor &file)
{
    if (slot == 0 || slot >= kMaxSamples)
        return false;
    file.SeekToStart();
    const std::size_t length = file.GetLength();
    // The minimum is the 4 bytes of magic, 32 of name and 12 of patch, 48 in all; lengths up to 67
    // are accepted.
    if (!file.MatchMagic("SBI\x1A") || length < 48 || length >= 68)
        return false;
    // The file is recognised, so the result is true, but unlike ReadS3ISample this test comes
    // before the slot is freed and the old sample stays.
    if (!PlaysOPL(*this))
    {
        LogMessage(4, kOPLNotSupported);
        return true;
    }
    FreeSampleLocked(slot);
    CreateOPL();
    Sample &sample = m_Samples[slot];
    sample.ResetToDefaults(MOD_TYPE_S3M);
    std::string name;
    file.ReadFixedString(name, 32);
    SetSampleName(slot, name.substr(0, kMaxSampleNameLength - 1));
    OPLPatch patch{};
    file.ReadStruct12OrZero(patch);
    sample.SetOPLPatch(true, patch);
    sample.ConvertForType(MOD_TYPE_S3M, GetType());
    return true;
}
