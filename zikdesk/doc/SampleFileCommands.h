#pragma once

// The sample files without windows, for the sample pane and for a sample file dropped on the module tree: the
// import filter, decoding a file (or raw data) into a sample apart from the song so that a failure leaves the
// slot as it was, putting the result into the slot under the audio lock, and the names, formats and writers of
// saved samples.

#include "common/FileCursor.h"
#include "common/PathFileTypes.h"
#include "common/Types.h"
#include "soundlib/Sndfile.h"
#include "soundlib/codec/SampleCodec.h"
#include "zikdesk/settings/SettingTypes.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace SamplePaneFiles
{

// "All Samples|...|Wave Files (*.wav)|*.wav|...|All Files (*.*)|*.*||", with the system decoder's types and,
// when asked, the raw row.
zik::ustring BuildImportFilter(bool withRaw, const std::vector<zik::FileTypeInfo> &decoderTypes);
inline constexpr const char16_t *RawImportFilter =
    u"Raw Samples (*.raw,*.snd,*.pcm)|*.raw;*.snd;*.pcm|All Files (*.*)|*.*||";
inline constexpr const char16_t *SaveFilter = u"Wave File (*.wav)|*.wav|FLAC File (*.flac)|*.flac|"
                                              u"S3I ScreamTracker 3 Instrument (*.s3i)|*.s3i|RAW Audio (*.raw)|*.raw||";

// A fixed-size text field of a sample record (name, file name), up to its first NUL.
std::string FixedField(const char *field, std::size_t size);

// A sample decoded apart from any song, with the name its file gave it.
struct DecodedSample
{
    Sample sample;
    std::string name;
};

// Runs the song's import readers over the file into a scratch song of the same type; false when none takes it.
bool DecodeSampleFile(const CSoundFile &song, zik::FileCursor &file, bool mayNormalize, bool allowInstruments,
                      DecodedSample &decoded);
// Reads the whole file as raw frames of the format into a sample that keeps the header of `like`: as many frames
// as the file holds whole. False for a file without a whole frame.
bool DecodeRawSample(const Sample &like, zik::FileCursor &file, SampleCodec format, Sample &decoded);
// The decoded sample takes the slot's place (voices playing the old data stop first); the old data is freed.
// Raises the sample count to the slot and starts the FM emulation for an OPL sample.
void InstallSample(CSoundFile &song, SAMPLEINDEX slot, DecodedSample &&decoded);

enum class SaveFormat
{
    FLAC,
    WAV,
    Raw,
    S3I,
};
SaveFormat FromSetting(DefaultSampleFormat format);
// "wav", "raw" and "s3i" in any case; everything else FLAC.
SaveFormat FormatFromExtension(const zik::ustring &extension);
const char16_t *ExtensionOf(SaveFormat format);
// The save dialog's filter preselected for the format (1-based): WAV 1, FLAC and S3I 2, raw 4.
int FilterIndexOf(SaveFormat format);

// "tune - %sample_number% - %sample_filename%" (or "%sample_name%" for formats without sample file names).
zik::ustring SaveAllProposal(const zik::ustring &documentBase, bool formatStoresFileNames);
// Decimal digits of the last number of the range.
int NumberDigits(SAMPLEINDEX last);
// The chosen name with the sample's number, file name and name filled in, each fit for a file name.
zik::ustring ExpandSaveTemplate(const zik::ustring &path, const CSoundFile &song, SAMPLEINDEX sample, int digits);

// Writes the sample in the format (OPL instruments always as S3I); false when the writer failed.
bool WriteSample(const CSoundFile &song, SAMPLEINDEX sample, SaveFormat format, std::ostream &out);

} // namespace SamplePaneFiles
