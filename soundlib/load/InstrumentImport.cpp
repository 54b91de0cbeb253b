// The instrument import chain: instrument files first (ITI, XI, GUS patches, SFZ), then any sample file as a new
// instrument that plays it on every note, then the first instrument of a DLS or SoundFont bank.

#include "common/FileStreams.h"
#include "soundlib/Sndfile.h"
#include "soundlib/banks/SoundBank.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/StagingSong.h"

#include <memory>
#include <new>

namespace
{

// The file as a plain sample, played on every note by a fresh instrument. The instrument that held the slot
// goes, and so do the samples only it used, except the one the new sample landed in.
bool ImportAsSampleInstrument(CSoundFile &song, INSTRUMENTINDEX slot, zik::FileCursor &file, bool mayNormalize)
{
    const SAMPLEINDEX sample = song.FindFreeSampleSlot(slot, 1);
    if (sample == kSampleIndexInvalid)
        return false;
    std::unique_ptr<Instrument> instrument(new (std::nothrow) Instrument(sample));
    if (instrument == nullptr)
        return false;
    if (!song.ImportSampleFile(sample, file, mayNormalize, false))
        return false;
    song.RemoveInstrumentSamples(slot, sample);
    song.RemoveInstrument(slot, true);
    {
        AudioCriticalSection lock;
        song.m_Instruments[slot] = instrument.release();
    }
    const zik::FileSource *source = file.GetSourceFile();
    song.SetExternalSamplePath(sample, source != nullptr ? source->GetPath().ToWide() : zik::ustring());
    return true;
}

// The bank's first instrument, and of a drum kit its first region. The bank fetches its waves from the file
// again, so a cursor without a file behind it gives an instrument without samples.
bool ImportBankInstrument(CSoundFile &song, INSTRUMENTINDEX slot, zik::FileCursor &file)
{
    SoundBank bank;
    return bank.Parse(file) && bank.CopyInstrumentToSong(song, slot, 0, 0);
}

// The readers in the order they are tried, into a song nobody plays.
bool ReadInstrumentFile(CSoundFile &song, INSTRUMENTINDEX slot, zik::FileCursor &file, bool mayNormalize)
{
    return song.ReadITIInstrument(slot, file) || song.ReadXIInstrument(slot, file) ||
           song.ReadPATInstrument(slot, file) || song.ReadSFZInstrument(slot, file) ||
           ImportAsSampleInstrument(song, slot, file, mayNormalize) || ImportBankInstrument(song, slot, file);
}

} // namespace

bool CSoundFile::ImportInstrumentFile(INSTRUMENTINDEX slot, zik::FileCursor &file, bool mayNormalize)
{
    if (slot == 0 || slot >= kMaxInstruments)
        return false;
    // The readers publish the instrument in its slot and then fill it: they work on a song of their own, and only
    // the copy into this one, swapped in piece by piece, is what a playing song sees.
    const std::unique_ptr<CSoundFile> staging = MakeStagingSong(*this);
    if (!ReadInstrumentFile(*staging, 1, file, mayNormalize))
        return false;
    // The old instrument's own samples go first, so that the count shrinks when they were the last.
    RemoveInstrumentSamples(slot, kSampleIndexInvalid);
    return CopyInstrumentFromSong(slot, *staging, 1);
}
