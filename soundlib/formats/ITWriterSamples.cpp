// Sample headers and sample data of an IT or native file.

#include "common/BinaryIO.h"
#include "common/Charset.h"
#include "common/Format.h"
#include "soundlib/model/LogLevel.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/ITRecords.h"
#include "soundlib/formats/ITWriterState.h"

#include <string>

namespace
{

// Sample offsets in the file have 32 bits, so data that starts here or later cannot be pointed to.
// The shift is done on streamoff because it would not fit a 32-bit int.
constexpr std::streamoff kFourGigabytes = std::streamoff(1) << 32;

// With the default setting of 4 just native files are compressed: 4 & 4 is set, while 4 & 1 and 4
// & 2 are 0.
bool Compresses(const ITWriterState &state, const Sample &sample)
{
    const uint32_t setting =
        (sample.m_Flags & SampleFlag::Stereo) ? state.settings.compressionStereo : state.settings.compressionMono;
    const uint32_t bit = state.native ? 0x4 : (state.compatibilityExport ? 0x2 : 0x1);
    return (setting & bit) != 0;
}

// Stored in the file's own Windows form, relative to the folder of the file being written when it lies below it.
std::string ExternalPathText(const CSoundFile &song, const ITWriterState &state, SAMPLEINDEX slot)
{
    const zik::FilePath path = zik::FilePath(song.GetExternalSamplePath(slot)).ToWindowsSeparators();
    const zik::FilePath folder = state.targetFolder.ToWindowsSeparators();
    const zik::FilePath relative = folder.empty() ? path : path.MakeRelativeTo(folder, zik::PathSyntax::Windows);
    return zik::FromWide(zik::Charset::UTF8, relative.ToWide());
}

// Expects the stream at its end and a blank header already at this slot's offset. The header is
// patched in there, and the data is appended at the end.
void WriteOneSample(const CSoundFile &song, ITWriterState &state, SAMPLEINDEX slot, std::ostream &out)
{
    const Sample &sample = song.m_Samples[slot];
    const bool compress = Compresses(state, sample);
    const bool it215 = state.header.cmwt > 0x214;
    ITSampleHeader header{};
    header.ConvertToIT(sample, song.GetType(), compress, it215, state.native);
    WriteFixedText(zik::FixedTextMode::Terminated, header.name, song.GetSampleName(slot));

    const std::streamoff end = out.tellp();
    // The header is still written, with its name but with pointer and length 0, so the other
    // samples keep their numbers.
    if (end >= kFourGigabytes)
    {
        song.LogMessage(LogLevel::Information,
                        zik::FormatPlaceholders(u"Cannot save sample %1: File size exceeds 4 GB.", slot));
        header.samplepointer = 0;
        header.length = 0;
    }
    else
        header.samplepointer = static_cast<uint32_t>(end);

    out.seekp(state.sampleOffsets[slot - 1]);
    zik::IO::PutBytes(out, &header, sizeof(header));
    // The data written below, and the next sample's tellp, depend on being back at the end.
    out.seekp(0, std::ios::end);
    // Zero can only mean the case above: the file header comes first, so sample data cannot start
    // at position 0.
    if (header.samplepointer == 0)
        return;

    // An external sample stores its path in place of audio. The length before it counts UTF-8
    // bytes, not characters.
    if (header.cvt == 128)
    {
        const std::string path = ExternalPathText(song, state, slot);
        zik::IO::WriteVarInt(out, static_cast<uint32_t>(path.size()));
        zik::IO::PutBytes(out, path.data(), path.size());
        return;
    }
    // ConvertToIT may have stored fewer frames than the sample has. The codec below gets the
    // header's length, so header and data agree.
    if (header.length < sample.m_Length)
        song.LogMessage(LogLevel::Information,
                        zik::FormatPlaceholders(u"Truncating sample %1: Length exceeds exceeds 4 gigasamples.", slot));
    header.GetSampleCodec(0x214).WriteSample(out, sample, header.length);
}

} // namespace

namespace ITWriter
{

void WriteSampleData(const CSoundFile &song, ITWriterState &state, std::ostream &out)
{
    for (SAMPLEINDEX i = 0; i < state.header.smpNum; i++)
        WriteOneSample(song, state, SAMPLEINDEX(i + 1), out);
}

} // namespace ITWriter
