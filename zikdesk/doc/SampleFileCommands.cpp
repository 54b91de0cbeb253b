/*
 * Moves samples between files and a song's slots. For import, a decoder fills a sample that
 * belongs to no song, and InstallSample then swaps it into the slot under the audio lock, so a
 * failed decode leaves the slot alone. For saving, a template is expanded into a file name and
 * WriteSample picks the writer for the format. FromSetting and FormatFromExtension answer FLAC for
 * whatever they do not recognise.
 */
#include "zikdesk/doc/SampleFileCommands.h"

#include "common/Charset.h"
#include "common/PathUtils.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/SampleDetach.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <utility>

namespace SamplePaneFiles
{

namespace
{

struct FilterRow
{
    const char16_t *description;
    const char16_t *wildcards;
};

// Each row serves twice: its wildcards join the combined first entry, and the row then becomes an
// entry of its own. Neither text may contain a bar, which separates the fields of the filter.
constexpr FilterRow kImportRows[] = {
    {u"Wave Files (*.wav)", u"*.wav"},
    {u"FLAC Files (*.flac,*.oga)", u"*.flac;*.oga"},
    {u"Opus Files (*.opus,*.oga)", u"*.opus;*.oga"},
    {u"Ogg Vorbis Files (*.ogg,*.oga)", u"*.ogg;*.oga"},
    {u"MPEG Files (*.mp1,*.mp2,*.mp3)", u"*.mp1;*.mp2;*.mp3"},
    {u"XI Samples (*.xi)", u"*.xi"},
    {u"Impulse Tracker Samples (*.its)", u"*.its"},
    {u"ScreamTracker Samples (*.s3i,*.smp)", u"*.s3i;*.smp"},
    {u"OPL Instruments (*.sb0,*.sb2,*.sbi)", u"*.sb0;*.sb2;*.sbi"},
    {u"GF1 Patches (*.pat)", u"*.pat"},
    {u"Wave64 Files (*.w64)", u"*.w64"},
    {u"CAF Files (*.caf)", u"*.caf"},
    {u"AIFF Files (*.aiff,*.8svx)", u"*.aif;*.aiff;*.iff;*.8sv;*.8svx;*.svx"},
    {u"Sun Audio (*.au,*.snd)", u"*.au;*.snd"},
};

// digits is a minimum width: 7 with 3 digits gives "007", and 1234 with 3 digits stays "1234".
zik::ustring Decimal(unsigned value, int digits)
{
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < digits)
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    return zik::ustring(text.begin(), text.end());
}

zik::ustring ReplaceAll(zik::ustring text, const zik::ustring &search, const zik::ustring &replacement)
{
    // The search resumes behind the inserted text, so a replacement that contains the search text
    // is not expanded again and the loop ends. The search text must not be empty.
    for (std::size_t at = text.find(search); at != zik::ustring::npos; at = text.find(search, at + replacement.size()))
        text.replace(at, search.size(), replacement);
    return text;
}

} // namespace

std::string FixedField(const char *field, std::size_t size)
{
    // strnlen stops at size, so a field filled to its last byte without a NUL is read no further
    // than its end.
    return std::string(field, strnlen(field, size));
}

zik::ustring BuildImportFilter(bool withRaw, const std::vector<zik::FileTypeInfo> &decoderTypes)
{
    zik::ustring filter = u"All Samples|";
    for (std::size_t i = 0; i < std::size(kImportRows); i++)
    {
        if (i > 0)
            filter += u";";
        filter += kImportRows[i].wildcards;
    }
    filter += zik::FileTypesToWildcards(decoderTypes);
    if (withRaw)
        filter += u";*.raw;*.snd;*.pcm";
    filter += u"|";
    for (const FilterRow &row : kImportRows)
        filter += zik::ustring(row.description) + u"|" + row.wildcards + u"|";
    filter += zik::FileTypesToFilterString(decoderTypes);
    if (withRaw)
        filter += u"Raw Samples (*.raw,*.snd,*.pcm)|*.raw;*.snd;*.pcm|";
    filter += u"All Files (*.*)|*.*||";
    return filter;
}

bool DecodeSampleFile(const CSoundFile &song, zik::FileCursor &file, bool mayNormalize, bool allowInstruments,
                      DecodedSample &decoded)
{
    // The readers empty their slot before they know that the data holds up; a scratch song takes that risk.
    auto scratch = std::make_unique<CSoundFile>();
    // The scratch song takes over the type, flags and readers of the real one, so that the file is
    // read by the same rules.
    scratch->InitializeForType(song.GetType());
    scratch->m_CompatFlags = song.m_CompatFlags;
    scratch->m_SampleImportReaders = song.m_SampleImportReaders;
    file.SeekToStart();
    if (!scratch->ImportSampleFile(1, file, mayNormalize, allowInstruments))
        return false;
    // The frames move out before the scratch song is destroyed at the return.
    decoded.sample = std::move(scratch->m_Samples[1]);
    decoded.name = scratch->GetSampleName(1);
    return true;
}

bool DecodeRawSample(const Sample &like, zik::FileCursor &file, SampleCodec format, Sample &decoded)
{
    // 16-bit stereo takes 4 bytes per frame, so a file of 1003 bytes gives 250 frames and its last
    // 3 bytes are dropped.
    const unsigned bytesPerFrame = (format.m_BitDepth == 16 ? 2u : 1u) * format.ChannelCount();
    const std::size_t frames = std::min<std::size_t>(file.GetLength() / bytesPerFrame, Sample::MaxFrames);
    if (frames == 0)
        return false;
    decoded = Sample();
    // The casts limit the assignment to the header part; the frames come from the file.
    static_cast<SampleHeader &>(decoded) = static_cast<const SampleHeader &>(like);
    // These flags describe the data of like, not the frames about to be read.
    decoded.m_Flags &= ~(SampleFlag::SixteenBit | SampleFlag::Stereo | SampleFlag::OPL);
    decoded.m_Length = static_cast<std::uint32_t>(frames);
    file.SeekToStart();
    if (format.ReadSample(decoded, file) == 0 || !decoded.HasData())
        return false;
    decoded.m_Volume = 256;
    decoded.m_GlobalVolume = 64;
    decoded.m_Panning = 128;
    // The loops were set for the frames of like and mean nothing in the new ones.
    decoded.m_Flags &= ~(SampleFlag::Loop | SampleFlag::SustainLoop | SampleFlag::Modified);
    std::memset(decoded.m_FileName, 0, sizeof(decoded.m_FileName));
    // The rate of like is kept unless it is 0.
    if (decoded.m_C5Rate == 0)
        decoded.m_C5Rate = 22050;
    return true;
}

void InstallSample(CSoundFile &song, SAMPLEINDEX slot, DecodedSample &&decoded)
{
    // Slots count from 1. An index outside the range leaves the song as it is, without a report.
    if (slot == 0 || slot >= kMaxSamples)
        return;
    // The padding is filled before the sample is reachable by any voice.
    if (decoded.sample.HasData())
        decoded.sample.PrepareLoops(song.m_CompatFlags);
    void *replaced = nullptr;
    {
        // Detaching silences the voices that play the old data before the buffer changes hands; the player waits
        // on the lock, so the old buffer is freed after it.
        AudioCriticalSection lock;
        replaced = DetachSampleData(song, slot);
        song.m_Samples[slot] = std::move(decoded.sample);
        // Filling slot 12 of a song with 5 samples raises the count to 12; filling slot 3 leaves
        // it at 5.
        song.m_NumSamples = std::max(song.m_NumSamples, slot);
    }
    Sample::FreeBuffer(replaced);
    song.SetSampleName(slot, decoded.name);
    if (song.m_Samples[slot].IsOPL())
        song.CreateOPL();
}

SaveFormat FromSetting(DefaultSampleFormat format)
{
    switch (format)
    {
    case DefaultSampleFormat::WAV:
        return SaveFormat::WAV;
    case DefaultSampleFormat::RAW:
        return SaveFormat::Raw;
    case DefaultSampleFormat::S3I:
        return SaveFormat::S3I;
    default:
        return SaveFormat::FLAC;
    }
}

SaveFormat FormatFromExtension(const zik::ustring &extension)
{
    zik::ustring ext = zik::LowerText(extension);
    // ".WAV" and "wav" give the same result.
    if (!ext.empty() && ext.front() == u'.')
        ext.erase(0, 1);
    if (ext == u"wav")
        return SaveFormat::WAV;
    if (ext == u"raw")
        return SaveFormat::Raw;
    if (ext == u"s3i")
        return SaveFormat::S3I;
    return SaveFormat::FLAC;
}

const char16_t *ExtensionOf(SaveFormat format)
{
    switch (format)
    {
    case SaveFormat::WAV:
        return u"wav";
    case SaveFormat::Raw:
        return u"raw";
    case SaveFormat::S3I:
        return u"s3i";
    default:
        return u"flac";
    }
}

int FilterIndexOf(SaveFormat format)
{
    switch (format)
    {
    case SaveFormat::WAV:
        return 1;
    case SaveFormat::Raw:
        return 4;
    default:
        return 2;
    }
}

zik::ustring SaveAllProposal(const zik::ustring &documentBase, bool formatStoresFileNames)
{
    const zik::ustring base = documentBase.empty() ? zik::ustring(u"untitled") : documentBase;
    return base + u" - %sample_number% - " + (formatStoresFileNames ? u"%sample_filename%" : u"%sample_name%");
}

int NumberDigits(SAMPLEINDEX last)
{
    // A last number of 120 gives 3 digits, so that sample 7 becomes "007" and the file names sort
    // by number.
    return static_cast<int>(std::to_string(std::max<unsigned>(last, 1)).size());
}

zik::ustring ExpandSaveTemplate(const zik::ustring &path, const CSoundFile &song, SAMPLEINDEX sample, int digits)
{
    const Sample &s = song.m_Samples[sample];
    const zik::ustring name = zik::ToWide(zik::Charset::Locale, song.GetSampleName(sample));
    zik::ustring fileName = zik::ToWide(zik::Charset::Locale, FixedField(s.m_FileName, sizeof(s.m_FileName)));
    // A sample without a file name of its own goes by its sample name in both placeholders.
    if (fileName.empty())
        fileName = name;
    const zik::ustring shownName = name.empty() ? zik::ustring(u"untitled") : name;
    zik::ustring result = ReplaceAll(path, u"%sample_number%", Decimal(sample, digits));
    // Invalid characters are replaced in the inserted names only: path may hold folder separators,
    // which have to stay.
    result = ReplaceAll(result, u"%sample_filename%", zik::ReplaceInvalidFilenameChars(std::as_const(fileName)));
    return ReplaceAll(result, u"%sample_name%", zik::ReplaceInvalidFilenameChars(shownName));
}

bool WriteSample(const CSoundFile &song, SAMPLEINDEX sample, SaveFormat format, std::ostream &out)
{
    const Sample &s = song.m_Samples[sample];
    if (s.IsOPL())
        return song.SaveS3ISample(sample, out);
    switch (format)
    {
    case SaveFormat::WAV:
        return song.SaveWAVSample(sample, out);
    case SaveFormat::S3I:
        return song.SaveS3ISample(sample, out);
    case SaveFormat::Raw:
    {
        // Raw data carry no header, so the depth and channels come from the sample itself, and
        // whoever reads the file must be told them.
        const SampleCodec codec((s.m_Flags & SampleFlag::SixteenBit) ? 16 : 8,
                                (s.m_Flags & SampleFlag::Stereo) ? SampleCodec::StereoInterleaved : SampleCodec::Mono,
                                SampleCodec::LittleEndian, SampleCodec::SignedPCM);
        // The raw writer reports what it meant to write; the stream tells whether it got there.
        return codec.WriteSample(out, s) == codec.CalculateEncodedSize(s.m_Length) && out.good();
    }
    default:
        return song.SaveFLACSample(sample, out);
    }
}

} // namespace SamplePaneFiles
