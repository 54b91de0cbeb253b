// The edit history, the name blocks, the instrument records and the patterns of an IT or native file.

#include "common/BinaryIO.h"
#include "common/Format.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/LogLevel.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/ITPatterns.h"
#include "soundlib/formats/ITRecords.h"
#include "soundlib/formats/ITWriterState.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace
{

void PutHistoryEntry(std::ostream &out, const FileHistory &entry)
{
    ITHistoryEntry record{};
    record.ConvertToIT(entry);
    // An entry without a day carries only its run time.
    if (entry.loadDate.tm_mday == 0)
        record.fatdate = record.fattime = 0;
    zik::IO::PutBytes(out, &record, sizeof(record));
}

// The entry for the session in which the song is being saved, when its document knows when it was opened.
bool CurrentSessionEntry(const CSoundFile &song, FileHistory &entry)
{
    // The cast gives null both for a song without a document and for a document without this
    // interface; either way no entry is added.
    const auto *document = dynamic_cast<const IDocumentOpenTime *>(song.m_Document);
    if (document == nullptr)
        return false;
    const std::time_t opened = document->GetOpenedTime();
    std::tm local{};
    if (::localtime_r(&opened, &local) == nullptr)
    {
        song.LogMessage(LogLevel::Information, u"Unable to retrieve current time.");
        // A zeroed time has tm_mday 0, which makes PutHistoryEntry store no date and keep just the
        // run time.
        local = std::tm{};
    }
    entry.loadDate = local;
    // If the clock was set back since the song was opened, the difference is negative and counts
    // as 0.
    const double seconds = std::max(0.0, std::difftime(std::time(nullptr), opened));
    // The run time counts 18.2 ticks a second, so one minute gives 1092. The cap comes before the
    // cast because converting a double that does not fit the integer is undefined.
    entry.openTime = static_cast<uint32_t>(std::min(seconds * 18.2, 4294967295.0));
    return true;
}

template <std::size_t N>
bool HasName(const char (&field)[N])
{
    return field[0] != '\0';
}

} // namespace

namespace ITWriter
{

// Works on a copy of the history, so the song's own list does not grow with each save.
void WriteEditHistory(const CSoundFile &song, std::ostream &out)
{
    std::vector<FileHistory> entries = song.m_FileHistory;
    FileHistory current;
    if (CurrentSessionEntry(song, current))
        entries.push_back(current);
    // The count is a 16-bit field. Of 65540 entries the first five are dropped, and the current
    // session, being last, is kept.
    const std::size_t first = entries.size() > 0xFFFF ? entries.size() - 0xFFFF : 0;
    zik::IO::PutLE<uint16_t>(out, static_cast<uint16_t>(entries.size() - first));
    for (std::size_t i = first; i < entries.size(); i++)
        PutHistoryEntry(out, entries[i]);
}

// Each block is a four-byte mark, a 32-bit length in bytes and names of fixed size, so ten pattern
// names give a length of 320. A block with no names is left out altogether.
void WriteNameBlocks(const CSoundFile &song, const ITWriterState &state, std::ostream &out)
{
    const uint16_t patterns = std::min(song.m_Patterns.NamedPatternRange(), state.header.patNum);
    if (patterns > 0)
    {
        zik::IO::PutBytes(out, "PNAM", 4);
        zik::IO::PutLE<uint32_t>(out, 32u * patterns);
        for (PATTERNINDEX pat = 0; pat < patterns; pat++)
        {
            // A name belongs to the pattern at the same position, so a gap in the patterns still
            // takes 32 zero bytes.
            char name[32]{};
            if (song.m_Patterns.IsValidIndex(pat))
                WriteFixedText(zik::FixedTextMode::TerminatedOrFull, name, song.m_Patterns[pat].GetName());
            zik::IO::PutBytes(out, name, sizeof(name));
        }
    }
    // Counts up to the last named channel, as these names go by position too. Names on the first
    // and fourth channel give four entries, 80 bytes, two of them empty.
    CHANNELINDEX channels = 0;
    const CHANNELINDEX limit = std::min<CHANNELINDEX>(song.GetNumChannels(), state.format->channelsMax);
    for (CHANNELINDEX channel = 0; channel < limit; channel++)
        if (HasName(song.m_ChannelSettings[channel].name))
            channels = CHANNELINDEX(channel + 1);
    if (channels > 0)
    {
        zik::IO::PutBytes(out, "CNAM", 4);
        zik::IO::PutLE<uint32_t>(out, 20u * channels);
        for (CHANNELINDEX channel = 0; channel < channels; channel++)
            zik::IO::PutBytes(out, song.m_ChannelSettings[channel].name, 20);
    }
}

// The song's instrument slots start at 1, the records at 0. An empty slot is written as a default
// instrument, so that the numbers of the later ones do not shift.
void WriteInstruments(const CSoundFile &song, ITWriterState &state, std::ostream &out)
{
    const Instrument empty;
    for (INSTRUMENTINDEX i = 0; i < state.header.insNum; i++)
    {
        const Instrument *instrument = song.m_Instruments[i + 1];
        ITInstrumentHeaderEx record{};
        // ConvertToIT tells how many bytes of the record are to be written, so sizeof(record) must
        // not be used in its place.
        const std::size_t size =
            record.ConvertToIT(instrument != nullptr ? *instrument : empty, state.compatibilityExport, song);
        state.instrumentOffsets[i] = static_cast<uint32_t>(out.tellp());
        zik::IO::PutBytes(out, &record, size);
    }
}

void WritePatterns(const CSoundFile &song, ITWriterState &state, std::ostream &out)
{
    ITPatternPacking options;
    options.channels = std::min<CHANNELINDEX>(song.GetNumChannels(), state.format->channelsMax);
    options.compatibilityExport = state.compatibilityExport;
    options.native = state.native;
    options.maxRows = state.format->rowsMax;
    for (PATTERNINDEX pat = 0; pat < state.header.patNum; pat++)
    {
        // These patterns take no space in the file. Their offset stays the 0 that SaveIT put
        // there, which IT readers take as an empty pattern of 64 rows.
        if (!song.m_Patterns.HasPattern(pat) || IsEmptyDefaultITPattern(song.m_Patterns[pat]))
            continue;
        bool truncated = false;
        const std::vector<uint8_t> record = PackITPattern(song, song.m_Patterns[pat], options, truncated);
        // A truncated pattern is still written with what the packer returned; the user is told,
        // and the save goes on.
        if (truncated)
            song.LogMessage(LogLevel::Information,
                            zik::FormatPlaceholders(u"%1 (%2 %3)",
                                                    u"Warning: File format limit was reached. Some pattern data may "
                                                    u"not get written to file.",
                                                    u"pattern", pat));
        state.patternOffsets[pat] = static_cast<uint32_t>(out.tellp());
        zik::IO::PutBytes(out, record.data(), record.size());
    }
}

} // namespace ITWriter
