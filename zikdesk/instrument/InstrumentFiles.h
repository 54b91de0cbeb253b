#pragma once

// The file side of the instrument pane without its windows: the dialog filters, which writer a chosen name and
// filter select, the names proposed and made for saving every instrument, and writing one instrument.

#include "common/FilePath.h"
#include "common/FileStreams.h"
#include "common/PathFileTypes.h"
#include "common/Types.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/Instrument.h"

#include <iosfwd>
#include <vector>

namespace InstrumentFiles
{

// "All Instruments|*.xi;...|FastTracker II Instruments (*.xi)|*.xi|...|All Files (*.*)|*.*||", with the system
// decoder's types joined to the first row.
zik::ustring BuildImportFilter(const std::vector<zik::FileTypeInfo> &decoderTypes);

inline constexpr const char16_t *SaveFilter =
    u"Impulse Tracker Instruments (*.iti)|*.iti|Compressed Impulse Tracker Instruments (*.iti)|*.iti|"
    u"Impulse Tracker Instruments with external Samples (*.iti)|*.iti|FastTracker II Instruments (*.xi)|*.xi|"
    u"SFZ Instruments with WAV (*.sfz)|*.sfz|SFZ Instruments with FLAC (*.sfz)|*.sfz||";

enum class Writer
{
    ITI,
    XI,
    SFZ,
};
struct SaveChoice
{
    Writer writer = Writer::ITI;
    bool compress = false;         // ITI: compressed samples; SFZ: FLAC samples
    bool externalSamples = false;  // ITI: samples as files of their own
};
// The extension decides the writer ("xi" and "sfz" in any case, else ITI); the filter (1-based) its options.
SaveChoice ChooseWriter(const zik::ustring &extension, int filterIndex);
// The filter preselected in the save dialog.
int DefaultFilterIndex(bool compressITI, MODTYPE type);

// "song - %instrument_number% - %instrument_filename%" ("%instrument_name%" in formats without file names).
zik::ustring SaveAllProposal(const zik::ustring &documentBase, bool formatStoresFileNames);
// Decimal digits of the last number of the range.
int NumberDigits(INSTRUMENTINDEX last);
// The chosen name with the instrument's number, file name and name filled in, each fit for a file name.
zik::ustring ExpandSaveTemplate(const zik::ustring &path, const Instrument &instrument, INSTRUMENTINDEX number,
                                int digits);

// Writes instrument `slot` with the chosen writer; `path` is where the file goes (SFZ and external ITI samples
// are written beside it). False when the writer failed.
bool WriteInstrument(const CSoundFile &song, INSTRUMENTINDEX slot, const SaveChoice &choice,
                     const zik::FilePath &path, std::ostream &out);

// Saves instrument `slot` into `path` with the chosen writer: the file (and an SFZ file's samples) are written
// beside their targets and replace them only once all are complete. False when anything failed.
bool SaveInstrumentFile(const CSoundFile &song, INSTRUMENTINDEX slot, const SaveChoice &choice,
                        const zik::FilePath &path, zik::FlushMode flushMode);

// The name and file name an instrument loaded from `path` gets where it has none, cut to the format's lengths.
void NameFromFile(Instrument &instrument, const zik::FilePath &path, const FormatSpecification &limits);

} // namespace InstrumentFiles
