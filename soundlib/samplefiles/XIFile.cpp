// XI files: one FastTracker 2 instrument (its XM instrument record after a signature and a name), the headers
// of its samples (numbered 0.. within the file), their delta-coded data and the instrument extension block.

#include "common/BinaryIO.h"
#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "common/Version.h"
#include "soundlib/Sndfile.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/formats/InstrumentExtensions.h"
#include "soundlib/formats/S3MXMHeaders.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/samplefiles/SampleFileCommon.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <vector>

namespace
{

// Loads XI files into an instrument slot or a single sample slot, and writes an instrument back
// out. Both loaders go through ReadXIHeader, then read sample headers, then sample data, and share
// FillSample for the settings and XISampleCodec for the data format. The instrument loader turns
// the file's note map into song slots and ends with the extension block, while the sample loader
// picks one sample and seeks to its data. The writer keeps the same order: header, all sample
// headers, all data, extensions.
constexpr char kSignature[] = "Extended Instrument: ";
constexpr uint16_t kVersion = 0x0102;
constexpr uint8_t kADPCMMarker = 0xAD;

bool ReadXIHeader(zik::FileCursor &file, XIInstrumentHeader &header)
{
    file.SeekToStart();
    // 21 is the length of kSignature without its terminating zero, so the comparison stops before
    // the name that follows.
    return file.ReadStructSized<298>(header) && std::memcmp(header.signature, kSignature, 21) == 0 &&
           header.version == kVersion && header.eof == 0x1A;
}

SampleCodec XISampleCodec(const XMSampleHeader &header)
{
    const bool sixteenBit = (header.type & XMSampleHeader::SixteenBit) != 0;
    const bool stereo = (header.type & XMSampleHeader::Stereo) != 0;
    // The marker counts only for 8-bit mono data. With the 16-bit or stereo flag set, the byte is
    // ignored and the data is read as delta PCM.
    if (header.reserved == kADPCMMarker && !sixteenBit && !stereo)
        return SampleCodec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::ADPCM4);
    return SampleCodec(sixteenBit ? 16 : 8, stereo ? SampleCodec::StereoSplit : SampleCodec::Mono,
                       SampleCodec::LittleEndian, SampleCodec::DeltaPCM);
}

// Header, auto-vibrato of the instrument and names of one file sample; the caller converts it to the song.
void FillSample(CSoundFile &song, SAMPLEINDEX slot, const XMSampleHeader &header, const XIInstrumentHeader &xi,
                bool clearPanning)
{
    Sample &sample = song.m_Samples[slot];
    header.ConvertToSample(sample);
    if (clearPanning)
        sample.m_Flags &= ~SampleFlag::Panning;
    // The file holds one auto-vibrato for the whole instrument, but the song keeps it per sample,
    // so each sample gets a copy.
    sample.m_VibratoType = xi.instrument.vibratoType;
    sample.m_VibratoSweep = xi.instrument.vibratoSweep;
    sample.m_VibratoDepth = xi.instrument.vibratoDepth;
    sample.m_VibratoRate = xi.instrument.vibratoRate;
    const std::string name = zik::DecodeFixedText(zik::FixedTextMode::Blank, header.name, sizeof(header.name));
    zik::CharBufRef(sample.m_FileName).Assign(name);
    song.SetSampleName(slot, name.substr(0, kMaxSampleNameLength - 1));
}

} // namespace

// Slot and header are checked before ReplaceInstrument, so data that is not XI leaves the slot as
// it was.
bool CSoundFile::ReadXIInstrument(INSTRUMENTINDEX slot, zik::FileCursor &file)
{
    XIInstrumentHeader xi;
    if (slot == 0 || slot >= kMaxInstruments || !ReadXIHeader(file, xi))
        return false;
    Instrument *instrument = SampleFiles::ReplaceInstrument(*this, slot);
    if (instrument == nullptr)
        return false;
    xi.ConvertToInstrument(*instrument);
    // The converted map still holds sample numbers of the file. They are kept aside and the map is
    // cleared, so that a note without a usable sample ends at 0.
    const auto fileMap = instrument->m_SampleMap;
    instrument->m_SampleMap.fill(0);

    // Song slots for the file's samples, in the order the notes first use them.
    const std::size_t count = std::min<std::size_t>(xi.numSamples, file.Remaining() / sizeof(XMSampleHeader));
    // Entry i is the song slot of file sample i, with 0 for none. The count is capped by the
    // headers that fit in the remaining bytes, whatever numSamples claims.
    std::vector<SAMPLEINDEX> slots(count, 0);
    // Kept apart from the slots so that a sample for which no free slot was found is not searched
    // for again at its next note.
    std::vector<bool> assigned(count, false);
    SAMPLEINDEX next = 1, lastAssigned = 0;
    // If the notes use file samples 2, 0, 2, then sample 2 gets the first free slot, sample 0 the
    // next one, and the third note reuses the slot of sample 2.
    for (std::size_t note = 12; note < 108; note++)
    {
        const std::size_t index = fileMap[note];
        if (index >= count)
            continue;
        if (!assigned[index])
        {
            assigned[index] = true;
            const SAMPLEINDEX target = FindFreeSampleSlot(slot, next);
            if (target != kSampleIndexInvalid)
            {
                slots[index] = target;
                lastAssigned = target;
                // The search moves on because the slot just chosen is not filled until the headers
                // are read below.
                next = static_cast<SAMPLEINDEX>(target + 1);
            }
        }
        instrument->m_SampleMap[note] = slots[index];
    }
    if (lastAssigned > m_NumSamples)
        m_NumSamples = lastAssigned;

    // All headers precede the data. Those of unused samples are kept too, as their lengths are
    // needed to step over their data.
    std::vector<XMSampleHeader> headers(count);
    for (std::size_t i = 0; i < count; i++)
    {
        file.ReadStructOrZero(headers[i]);
        if (slots[i] == 0)
            continue;
        FreeSampleLocked(slots[i]);
        FillSample(*this, slots[i], headers[i], xi, GetType() != MOD_TYPE_XM && count == 1);
        m_Samples[slots[i]].ConvertForType(MOD_TYPE_XM, GetType());
    }
    for (std::size_t i = 0; i < count; i++)
    {
        if (slots[i] == 0)
        {
            // Data blocks carry no offsets, so an unused one is passed by the length in its
            // header.
            file.Advance(headers[i].length);
            continue;
        }
        Sample &sample = m_Samples[slots[i]];
        XISampleCodec(headers[i]).ReadSample(sample, file);
        if (sample.HasData())
            sample.PrepareLoops(m_CompatFlags);
    }
    InstrumentExtensions::ReadBlock(*instrument, file);
    instrument->ConvertForType(MOD_TYPE_XM, GetType());
    instrument->ClampValues();
    return true;
}

bool CSoundFile::ReadXISample(SAMPLEINDEX slot, zik::FileCursor &file)
{
    XIInstrumentHeader xi;
    if (slot == 0 || slot >= kMaxSamples || !ReadXIHeader(file, xi))
        return false;
    if (xi.numSamples == 0 || !file.HasBytes(sizeof(XMSampleHeader)))
        return false;
    // An entry past the last sample falls back to the first: with three samples, 7 becomes 0.
    const std::size_t wanted = xi.instrument.sampleMap[48] < xi.numSamples ? xi.instrument.sampleMap[48] : 0;
    // Held in 64 bits because lengths from the file are added to it. With sample 2 wanted and
    // earlier lengths of 100 and 50, the data starts 150 bytes after the last header.
    uint64_t dataOffset = sizeof(XIInstrumentHeader) + uint64_t(xi.numSamples) * sizeof(XMSampleHeader);
    XMSampleHeader header;
    for (std::size_t i = 0; i < wanted; i++)
    {
        file.ReadStructOrZero(header);
        dataOffset += header.length;
    }
    // The loop stopped just before the wanted header, so this reads it, also when the first sample
    // is wanted and the loop did not run.
    file.ReadStructOrZero(header);

    // The song is untouched up to here, so the failures above leave the sample slot alone.
    SampleFiles::BeginSampleImport(*this, slot);
    FillSample(*this, slot, header, xi, GetType() != MOD_TYPE_XM);
    if (dataOffset <= file.GetLength())
        file.Seek(static_cast<std::size_t>(dataOffset));
    XISampleCodec(header).ReadSample(m_Samples[slot], file);
    SampleFiles::FinishSampleImport(*this, slot, MOD_TYPE_XM);
    return true;
}

bool CSoundFile::SaveXIInstrument(INSTRUMENTINDEX slot, std::ostream &out) const
{
    if (slot == 0 || slot >= kMaxInstruments || m_Instruments[slot] == nullptr)
        return false;
    const Instrument &instrument = *m_Instruments[slot];
    XIInstrumentHeader xi{};
    // Copied without the terminating zero, as ReadXIHeader compares it.
    std::memcpy(xi.signature, kSignature, 21);
    WriteFixedText(zik::FixedTextMode::Blank, xi.name,
                   std::string_view(instrument.m_Name, std::find(instrument.m_Name, instrument.m_Name + 32, '\0')));
    xi.eof = 0x1A;
    const std::string tracker =
        zik::FromWide(zik::Charset::CP437, u"Quaviro " + zik::VersionNumber::ToText(zik::VersionNumber::Current()));
    // The field is padded with spaces, and a longer text is cut to its size without a terminator.
    std::memset(xi.trackerName, ' ', sizeof(xi.trackerName));
    std::memcpy(xi.trackerName, tracker.data(), std::min(tracker.size(), sizeof(xi.trackerName)));
    xi.version = kVersion;
    // This count must match the headers written below, because ReadXISample computes the start of
    // the data from it.
    xi.numSamples = static_cast<uint16_t>(xi.instrument.ConvertFromInstrument(instrument, false));
    const std::vector<uint16_t> samples = XMInstrumentHeader::CollectSamples(instrument, false);
    // The instrument may refer to slot 0 or to slots past the last sample. Such entries still get
    // an empty header, which keeps the numbering of the others intact.
    const auto exists = [this](uint16_t smp) { return smp >= 1 && smp <= m_NumSamples; };
    if (!samples.empty() && exists(samples.front()))
        xi.instrument.SetAutoVibrato(m_Samples[samples.front()], GetType());
    zik::IO::PutBytes(out, &xi, sizeof(xi));

    std::vector<XMSampleHeader> headers(samples.size());
    for (std::size_t i = 0; i < samples.size(); i++)
    {
        XMSampleHeader &header = headers[i];
        header = XMSampleHeader{};
        if (exists(samples[i]))
        {
            const Sample &sample = m_Samples[samples[i]];
            header.ConvertFromSample(sample, GetType(), false);
            // A zero length makes the data loop below write nothing for this sample, in step with
            // what its header says.
            if (!sample.HasData() || sample.IsOPL())
                header.length = header.loopStart = header.loopLength = 0;
            WriteFixedText(zik::FixedTextMode::Blank, header.name, GetSampleName(samples[i]));
        }
        zik::IO::PutBytes(out, &header, sizeof(header));
    }
    for (std::size_t i = 0; i < samples.size(); i++)
    {
        // The codec comes from the header already written, so the data has the width and channels
        // that the header declares.
        if (exists(samples[i]) && headers[i].length != 0)
            XISampleCodec(headers[i]).WriteSample(out, m_Samples[samples[i]]);
    }
    zik::IO::PutBytes(out, "XKIZ", 4);
    InstrumentExtensions::WriteField(instrument, out, InstrumentExtensions::kAllFields, 0);
    return true;
}
