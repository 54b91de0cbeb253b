// ITS files: one IT sample header and its data (or OPL patch, or the path of an external file), and the single
// sample that the sample import takes out of an ITI instrument.

#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "common/FileStreams.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/ITRecords.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/samplefiles/SampleFileCommon.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr uint16_t kITSTrackerVersion = 0x0214;

void ReadOPLPatch(CSoundFile &song, Sample &sample, zik::FileCursor &file)
{
    OPLPatch patch{};
    file.ReadStruct12OrZero(patch);
    sample.SetOPLPatch(true, patch);
    song.CreateOPL();
    if (!(song.GetType() & (MOD_TYPE_S3M | MOD_TYPE_NATIVE)))
        song.LogMessage(4, u"OPL instruments are not supported by this format.");
}

// Stored paths were written on Windows or here: "\" and "/" both separate, and only a leading "/" makes a path
// absolute. Relative paths count from the folder of the file that names them.
zik::FilePath ResolveStoredPath(const std::string &stored, const zik::FileCursor &file)
{
    zik::ustring path = zik::ToWide(zik::Charset::UTF8, stored);
    std::replace(path.begin(), path.end(), u'\\', u'/');
    if (!path.empty() && path[0] == u'/')
        return zik::FilePath(path).Normalize();
    const zik::FileSource *source = file.GetSourceFile();
    if (source == nullptr || source->GetPath().empty())
        return {};
    return (source->GetPath().FolderPart() + zik::FilePath(path)).Normalize();
}

void ReadExternalSample(CSoundFile &song, SAMPLEINDEX slot, zik::FileCursor &file)
{
    uint32_t length = 0;
    file.ReadVarInt(length);
    std::string stored;
    file.ReadFixedString(stored, length);
    if (stored.empty())
    {
        song.m_Samples[slot].m_Flags &= ~SampleFlag::External;
        return;
    }
    const zik::FilePath path = ResolveStoredPath(stored, file);
    // A relative path in a file of unknown location would be read against whatever the current folder is.
    if (path.empty() || !song.ReloadExternalSample(slot, path))
        song.LogMessage(2, u"Unable to load sample: " +
                               (path.empty() ? zik::ToWide(zik::Charset::UTF8, stored) : path.ToWide()));
}

} // namespace

bool CSoundFile::ReadITSSample(SAMPLEINDEX slot, zik::FileCursor &file, bool rewind)
{
    if (slot == 0 || slot >= kMaxSamples)
        return false;
    if (rewind)
        file.SeekToStart();
    ITSampleHeader header;
    if (!file.ReadStruct80(header) || std::memcmp(header.id, "IMPS", 4) != 0)
        return false;

    SampleFiles::BeginSampleImport(*this, slot);
    Sample &sample = m_Samples[slot];
    const uint32_t dataOffset = header.ConvertToSong(sample);
    if (dataOffset <= file.GetLength())
        file.Seek(dataOffset);
    SetSampleName(slot, zik::DecodeFixedText(zik::FixedTextMode::BlankTerminated, header.name, sizeof(header.name)));

    if (sample.IsOPL())
        ReadOPLPatch(*this, sample, file);
    else if (sample.m_Flags & SampleFlag::External)
        ReadExternalSample(*this, slot, file);
    else
        header.GetSampleCodec(kITSTrackerVersion).ReadSample(sample, file);

    SampleFiles::FinishSampleImport(*this, slot);
    return true;
}

bool CSoundFile::ReadITISample(SAMPLEINDEX slot, zik::FileCursor &file)
{
    file.SeekToStart();
    char header[554] = {};
    file.PeekBytes(header, sizeof(header));
    if (std::memcmp(header, "IMPI", 4) != 0)
        return false;
    const uint16_t version = static_cast<uint16_t>(uint8_t(header[28]) | (uint8_t(header[29]) << 8));
    const uint8_t headerSamples = static_cast<uint8_t>(header[30]);
    Instrument instrument;
    ReadITInstrument(file, instrument, version);
    const uint16_t highest = *std::max_element(instrument.m_SampleMap.begin(), instrument.m_SampleMap.end());
    if (highest == 0 && headerSamples == 0)
        return false;
    const std::size_t wanted = std::max<uint16_t>(instrument.m_SampleMap[59], 1);
    const std::size_t skip = (wanted - 1) * 80;
    if (file.HasBytes(skip))
        file.Advance(skip);
    return ReadITSSample(slot, file, false);
}
