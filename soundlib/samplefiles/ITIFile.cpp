// ITI files: one IT instrument header, the headers of the samples it plays (numbered 1.. within the file), their
// data, and the instrument extension block.

#include "common/BinaryIO.h"
#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/ITRecords.h"
#include "soundlib/formats/InstrumentExtensions.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/samplefiles/SampleFileCommon.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <vector>

namespace
{
// Both sizes fix file offsets: the reader steps over sample headers by them and the writer seeks
// back by them, so they must match the records written.
constexpr std::size_t kInstrumentHeaderSize = 554;
constexpr std::size_t kSampleHeaderSize = 80;
} // namespace

bool CSoundFile::ReadITIInstrument(INSTRUMENTINDEX slot, zik::FileCursor &file)
{
    if (slot == 0 || slot >= kMaxInstruments)
        return false;
    file.SeekToStart();
    char header[kInstrumentHeaderSize];
    // Peeking leaves the cursor at the start for ReadITInstrument, and the check comes before
    // ReplaceInstrument so that a foreign file doesn't cost the slot its instrument.
    if (file.PeekBytes(header, sizeof(header)) < sizeof(header) || std::memcmp(header, "IMPI", 4) != 0)
        return false;
    Instrument *instrument = SampleFiles::ReplaceInstrument(*this, slot);
    if (instrument == nullptr)
        return false;

    const uint16_t version = static_cast<uint16_t>(uint8_t(header[28]) | (uint8_t(header[29]) << 8));
    ReadITInstrument(file, *instrument, version);
    // The map holds the file's own sample numbers until the samples have their slots; while they are placed it
    // must not make song slots of those numbers count as this instrument's.
    const auto fileMap = instrument->m_SampleMap;
    instrument->m_SampleMap.fill(0);
    // The keyboard may name a higher sample than the header's count, or the count may include
    // samples no note plays; the larger number covers both.
    const std::size_t count =
        std::max<std::size_t>(*std::max_element(fileMap.begin(), fileMap.end()), uint8_t(header[30]));

    // Indexed by the file's sample number. Entries stay 0 for samples that could not be read, so
    // their notes end up with no sample.
    std::vector<SAMPLEINDEX> slots(count + 1, 0);
    SAMPLEINDEX next = 1, lastUsed = 0;
    // Sample data need not lie in header order, so the largest end position seen is where the
    // extension block is looked for.
    std::size_t furthest = file.Tell();
    for (std::size_t i = 1; i <= count; i++)
    {
        const SAMPLEINDEX target = FindFreeSampleSlot(slot, next);
        if (target == kSampleIndexInvalid)
            break;
        const std::size_t headerPos = file.Tell();
        if (ReadITSSample(target, file, false))
        {
            slots[i] = target;
            lastUsed = target;
            next = static_cast<SAMPLEINDEX>(target + 1);
        }
        furthest = std::max(furthest, file.Tell());
        // ReadITSSample moves on to the sample's data, while the headers lie back to back; the
        // next one is 80 bytes after this one, whether or not this one loaded.
        file.Seek(headerPos);
        if (!file.HasBytes(kSampleHeaderSize))
            break;
        file.Advance(kSampleHeaderSize);
    }
    if (lastUsed > m_NumSamples)
        m_NumSamples = lastUsed;

    // Turns file numbers into song slots: if the file's sample 2 went to slot 17, notes with 2 now
    // get 17.
    for (std::size_t n = 0; n < fileMap.size(); n++)
        instrument->m_SampleMap[n] = fileMap[n] != 0 && fileMap[n] <= count ? slots[fileMap[n]] : 0;
    if (furthest <= file.GetLength())
    {
        file.Seek(furthest);
        InstrumentExtensions::ReadBlock(*instrument, file);
    }
    instrument->ConvertForType(MOD_TYPE_IT, GetType());
    instrument->ClampValues();
    return true;
}

// Writes the instrument header, blank sample headers, then each sample's data followed by its
// finished header, and the extension block last. The stream must be seekable, and positions count
// from where it stood on entry.
bool CSoundFile::SaveITIInstrument(INSTRUMENTINDEX slot, std::ostream &out, const zik::FilePath &filename,
                                   bool compress, bool allowExternal) const
{
    if (slot == 0 || slot >= kMaxInstruments || m_Instruments[slot] == nullptr || (allowExternal && filename.empty()))
        return false;
    const Instrument &instrument = *m_Instruments[slot];
    ITInstrumentHeader header;
    header.ConvertToIT(instrument, false, *this);

    // The file numbers its samples 1.. in the order the notes first use them.
    std::vector<SAMPLEINDEX> samples;
    for (std::size_t n = 0; n < 120; n++)
    {
        const SAMPLEINDEX smp = instrument.m_SampleMap[n];
        uint8_t number = 0;
        if (smp >= 1 && smp <= m_NumSamples)
        {
            // Notes on slots 9, 9 and 4 get numbers 1, 1 and 2. With 120 notes there are at most
            // 120 numbers, which fit the byte.
            auto found = std::find(samples.begin(), samples.end(), smp);
            if (found == samples.end())
                found = samples.insert(samples.end(), smp);
            number = static_cast<uint8_t>(found - samples.begin() + 1);
        }
        header.keyboard[2 * n + 1] = number;
    }
    header.nos = static_cast<uint8_t>(samples.size());
    const std::streamoff start = out.tellp();
    zik::IO::PutBytes(out, &header, sizeof(header));
    // Reserves the header table so that data starts behind it: with 3 samples at 554 + 240 = 794.
    const std::vector<char> placeholders(samples.size() * kSampleHeaderSize, 0);
    zik::IO::PutBytes(out, placeholders.data(), placeholders.size());

    const zik::FilePath folder = filename.FolderPart().ToWindowsSeparators();
    for (std::size_t i = 0; i < samples.size(); i++)
    {
        const Sample &sample = m_Samples[samples[i]];
        ITSampleHeader sampleHeader;
        sampleHeader.ConvertToIT(sample, GetType(), compress, false, allowExternal);
        WriteFixedText(zik::FixedTextMode::Terminated, sampleHeader.name, GetSampleName(samples[i]));
        // The previous round left the position inside the header table.
        out.seekp(0, std::ios::end);
        sampleHeader.samplepointer = static_cast<uint32_t>(out.tellp() - start);
        if (sampleHeader.cvt == ITSampleHeader::ConvExternal)
        {
            const zik::FilePath path = zik::FilePath(GetExternalSamplePath(samples[i])).ToWindowsSeparators();
            const std::string text =
                zik::FromWide(zik::Charset::UTF8, path.MakeRelativeTo(folder, zik::PathSyntax::Windows).ToWide());
            zik::IO::WriteVarInt(out, static_cast<uint32_t>(text.size()));
            zik::IO::PutBytes(out, text.data(), text.size());
        }
        else
            sampleHeader.GetSampleCodec(0x0214).WriteSample(out, sample);
        // Only now is the data's offset known, so the header goes into its reserved place; the
        // third one lies at 554 + 160 = 714.
        out.seekp(start + std::streamoff(kInstrumentHeaderSize + i * kSampleHeaderSize));
        zik::IO::PutBytes(out, &sampleHeader, sizeof(sampleHeader));
    }
    // The extension block has to follow the last sample's data, where ReadITIInstrument seeks to
    // read it.
    out.seekp(0, std::ios::end);
    zik::IO::PutBytes(out, "XKIZ", 4);
    InstrumentExtensions::WriteField(instrument, out, InstrumentExtensions::kAllFields, 0);
    return true;
}
