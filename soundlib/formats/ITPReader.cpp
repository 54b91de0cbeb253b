/*
 * Reads a project in stages that share one cursor, so ReadITP has to call them in the order in
 * which the file stores their data. ITPReadState carries what later stages need from earlier ones:
 * version, flags, channel count and the instrument paths. A stage that returns false ends the
 * load. Data that merely runs out is, in several places, noted as a short read while loading goes
 * on. The instrument files are opened after the patterns and loose samples have been read, and the
 * extension fields are then applied to the resulting instruments.
 */
#include "soundlib/formats/ITPReader.h"
#include "common/Charset.h"
#include "common/FileStreams.h"
#include "common/Format.h"
#include "common/Version.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/ExtensionCodes.h"
#include "soundlib/formats/ITRecords.h"
#include "soundlib/formats/InstrumentExtensions.h"
#include "soundlib/load/ChunkList.h"
#include "soundlib/load/ExternalFileCheck.h"
#include "soundlib/load/LoadEnvironment.h"
#include "soundlib/load/ModuleReaderFrame.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Impulse Tracker projects: an IT song whose instruments are separate files, named by path and loaded from disk
// while the project is read.

namespace
{
constexpr uint32_t kITPMagic = MagicLE("pti."); // ".itp" stored the other way round
constexpr uint32_t kProjectFlag = 0x20000;
constexpr uint32_t kInstrumentExtensionsFlag = 0x40000;
constexpr uint32_t kOwnMacrosFlag = 0x1;
// Project flags outside this mask do not reach the song; some of them steer the reading instead,
// such as the one for instrument extensions.
constexpr uint32_t kSongFlagsCopied = 0x4 | 0x8 | 0x10 | 0x8000;
constexpr int kLogWarning = 2;
// Far above any mix level the tracker offers, and low enough that the master volume's products stay in range.
constexpr uint32_t kMaxSamplePreAmp = 2000;

std::string ReadCountedText(zik::FileCursor &file)
{
    const uint32_t length = file.ReadUint32LE();
    std::string text;
    // The length is the file's word and may be damaged, so it is limited to the bytes that are
    // left before any text is read.
    file.ReadFixedString(text, std::min<std::size_t>(length, file.Remaining()));
    return text;
}
} // namespace

void ReadMIDIMacroTable(zik::FileCursor &file, MacroConfiguration &macros, uint32_t size)
{
    char *table = macros.Bytes();
    // The stored table may be shorter or longer than the one in memory. A short one is filled up
    // with zeros, and a long one is cut.
    const std::size_t copied = file.GetChunkAt(file.Tell(), std::min<std::size_t>(size, MacroConfiguration::kByteSize))
                                   .ReadBytes(table, MacroConfiguration::kByteSize);
    std::memset(table + copied, 0, MacroConfiguration::kByteSize - copied);
    // The cursor moves by the stored size, not by the bytes copied, so that the next field is
    // found even when the table was cut.
    file.Advance(size);
}

zik::ustring LocaleTextToWide(const std::string &text)
{
    return zik::ToWide(zik::Charset::Locale, text);
}

namespace
{
// What ReadITP keeps between its stages.
struct ITPReadState
{
    // The cursor is held by reference, so each stage goes on where the one before stopped. It has
    // to outlive the state.
    ITPReadState(zik::FileCursor &file, LoadFlags flags) : file(file), flags(flags) {}

    zik::FileCursor &file;
    LoadFlags flags;
    uint32_t version = 0;
    uint32_t projectFlags = 0;
    uint32_t channels = 0;
    uint32_t numInstruments = 0;
    std::vector<zik::FilePath> instrumentPaths;
};

// The song name, message, flags, levels and tempo; false unless the project flag is set.
bool ReadProjectHeader(CSoundFile &song, ITPReadState &state)
{
    zik::FileCursor &file = state.file;
    song.m_SongName = ReadCountedText(file);
    {
        const uint32_t length = file.ReadUint32LE();
        song.m_SongMessage.SetFromFile(file, std::min<std::size_t>(length, file.Remaining()), SongMessage::leCR);
    }
    state.projectFlags = file.ReadUint32LE();
    // The name and message are already in the song when this fails, so after a false result the
    // song is partly filled and not to be used.
    if (!(state.projectFlags & kProjectFlag))
    {
        return false;
    }
    song.m_SongFlags |= state.projectFlags & kSongFlagsCopied;
    // Stored in the song's own units; anything above full volume would overflow the master stage.
    song.m_DefaultGlobalVolume = std::min<uint32_t>(file.ReadUint32LE(), 256);
    song.m_SamplePreAmp = std::min<uint32_t>(file.ReadUint32LE(), kMaxSamplePreAmp);
    // A speed of 0 becomes 1 and a tempo below 32 becomes 32. The tempo is kept in
    // ten-thousandths, so 125 turns into 1250000.
    song.m_DefaultSpeed = std::max<uint32_t>(file.ReadUint32LE(), 1);
    song.m_DefaultTempo = std::max<uint32_t>(file.ReadUint32LE(), 32) * 10000u;
    return true;
}

// The channels' panning, mute, surround, volume and names; false for a channel count the format cannot hold.
bool ReadProjectChannels(CSoundFile &song, ITPReadState &state)
{
    zik::FileCursor &file = state.file;
    state.channels = file.ReadUint32LE();
    // The count is checked before it is used as the bound for the channel settings, and later as a
    // factor in the size of every pattern.
    if (state.channels == 0 || state.channels > 127)
    {
        return false;
    }
    song.m_NumChannels = static_cast<CHANNELINDEX>(state.channels);
    // One length is stored for all channel names, ahead of the first channel, and each name takes
    // up that many bytes.
    const uint32_t nameLength = file.ReadUint32LE();
    for (CHANNELINDEX chn = 0; chn < state.channels; chn++)
    {
        ChannelSettings &settings = song.m_ChannelSettings[chn];
        settings.panning = static_cast<uint16_t>(std::min<uint32_t>(file.ReadUint32LE(), 256));
        const uint32_t channelFlags = file.ReadUint32LE();
        settings.flags = 0;
        // The file's bits differ from the song's, so they are translated one by one and the
        // unknown ones dropped.
        if (channelFlags & 0x100)
            settings.flags |= ChannelSettings::FlagMute;
        if (channelFlags & 0x800)
            settings.flags |= ChannelSettings::FlagSurround;
        settings.volume = static_cast<uint16_t>(std::min<uint32_t>(file.ReadUint32LE(), 64));
        std::string name;
        file.ReadFixedString(name, std::min<std::size_t>(nameLength, file.Remaining()));
        // Clearing the whole field first keeps the end of an earlier name from showing behind a
        // shorter one.
        std::memset(settings.name, 0, sizeof(settings.name));
        std::memcpy(settings.name, name.data(), std::min(name.size(), sizeof(settings.name)));
    }
    return true;
}

// The song's chunks and the MIDI macro table.
void ReadProjectChunksAndMacros(CSoundFile &song, ITPReadState &state)
{
    zik::FileCursor &file = state.file;
    const uint32_t size = file.ReadUint32LE();
    // The chunks get a cursor of their own, limited to their stored size, so that reading them
    // cannot run into the macro table behind them.
    zik::FileCursor chunks = file.ReadChunk(size);
    song.LoadTrailingChunks(chunks);
    // The size is read while the arguments are evaluated, so the cursor stands at the table's
    // first byte when the function starts.
    ReadMIDIMacroTable(file, song.m_MidiCfg, file.ReadUint32LE());
    // The table was copied as raw bytes, so its strings have to be terminated before anything
    // treats them as text.
    song.m_MidiCfg.TerminateStrings();
}

// The instruments' file paths, made absolute from the project's folder; false for more than 255 instruments.
bool ReadInstrumentPaths(CSoundFile &song, ITPReadState &state)
{
    zik::FileCursor &file = state.file;
    const uint32_t numInstruments = file.ReadUint32LE();
    if (numInstruments > 255)
    {
        song.m_NumInstruments = 0;
        return false;
    }
    state.numInstruments = numInstruments;
    song.m_NumInstruments = static_cast<INSTRUMENTINDEX>(numInstruments);
    state.instrumentPaths.resize(numInstruments);
    const zik::FileSource *source = file.GetSourceFile();
    zik::FilePath baseFolder;
    // The project's own path on disk is preferred, and the document's path is the substitute. With
    // neither, the folder stays empty and relative paths are left as they were stored.
    if (source != nullptr && !source->GetPath().empty())
        baseFolder = source->GetPath().FolderPart();
    else if (const auto *withPath = dynamic_cast<const IDocumentPath *>(song.m_Document))
        baseFolder = withPath->GetDocumentPath().FolderPart();
    const uint32_t version = state.version;
    // Up to version 0x102 a single length ahead of the list holds for all paths. Version 0x103
    // stores a length before each path and keeps the text as UTF-8 instead of the locale's
    // charset.
    uint32_t pathLength = version <= 0x102 ? file.ReadUint32LE() : 0;
    for (uint32_t ins = 0; ins < numInstruments; ins++)
    {
        if (version == 0x103)
            pathLength = file.ReadUint32LE();
        std::string path;
        file.ReadFixedString(path, std::min<std::size_t>(pathLength, file.Remaining()));
        zik::FilePath wide(version == 0x103 ? zik::ToWide(zik::Charset::UTF8, path) : LocaleTextToWide(path));
        // The path is joined under Windows rules, so the base folder is brought to Windows
        // separators first, and the result is turned into the platform's form last. An empty path
        // stays empty, which later means no file to load.
        if (!wide.empty() && !baseFolder.empty())
            wide = wide.MakeAbsoluteFrom(baseFolder.ToWindowsSeparators(), zik::PathSyntax::Windows);
        state.instrumentPaths[ins] = wide.ToNativeSeparators();
    }
    return true;
}

// One stored pattern's cells, six bytes each, values outside the format's ranges cleared.
void ReadPatternCells(Pattern &pattern, zik::FileCursor &cells, uint32_t rows, uint32_t channels)
{
    for (uint32_t row = 0; row < rows; row++)
    {
        for (CHANNELINDEX chn = 0; chn < channels; chn++)
        {
            std::array<uint8_t, 6> b{};
            cells.ReadStructOrZero(b);
            PatternCell &cell = pattern.GetCell(row, chn);
            // Notes 1..120 and the special values 251..255 are kept, while 0 and 121..250 become
            // an empty note.
            cell.note = (b[0] >= 1 && b[0] <= 120) || b[0] > 250 ? b[0] : 0;
            cell.instr = b[1];
            // Values are checked before the cast, so that no number outside the accepted range
            // gets into the enum: 15 passes here and 16 becomes 0. The effect command is limited
            // to 0..42 in the same way.
            cell.volcmd = static_cast<VolumeCommand>(b[2] < 16 ? b[2] : 0);
            cell.command = static_cast<EffectCommand>(b[3] <= 42 ? b[3] : 0);
            cell.vol = b[4];
            cell.param = b[5];
        }
    }
}

// The patterns with their names; false when the cell size is not the one this reader knows.
bool ReadProjectPatterns(CSoundFile &song, ITPReadState &state)
{
    zik::FileCursor &file = state.file;
    const uint32_t numPatterns = file.ReadUint32LE(), numNamed = file.ReadUint32LE(),
                   patNameLength = file.ReadUint32LE();
    // All names lie in one block ahead of the cells. Their separate cursor moves on one name per
    // pattern while the main cursor walks through the cells.
    zik::FileCursor names = file.ReadChunk(std::size_t(numNamed) * patNameLength);
    if (file.ReadUint32LE() != 6)
    {
        return false;
    }
    // Without the flag the patterns are still walked through, because the samples behind them can
    // be found in no other way.
    const bool readPatterns = HasFlag(state.flags, LoadFlags::Patterns);
    if (readPatterns)
        song.m_Patterns.SetSize(static_cast<uint16_t>(std::min<uint32_t>(numPatterns, kMaxPatterns)));
    // The count is the file's word: past the end of the data every further pattern would read as empty, so a
    // count of 2^32 - 1 stops where the data does rather than spinning through the rest.
    for (uint32_t pat = 0; pat < numPatterns; pat++)
    {
        if (!file.HasBytes(4))
        {
            zik::FileCursor::NoteShortRead();
            break;
        }
        const uint32_t rows = file.ReadUint32LE();
        // The cells are taken out before any decision to skip the pattern, which leaves the cursor
        // at the next one whatever happens below. The size is widened before multiplying: 4
        // channels of 64 rows take 4 * 64 * 6 = 1536 bytes.
        zik::FileCursor cells = file.ReadChunk(std::size_t(state.channels) * rows * 6);
        // The name cursor need not move here: either no pattern is being kept, or every later one
        // is beyond the limit too.
        if (!readPatterns || pat >= kMaxPatterns)
            continue;
        if (!song.m_Patterns.CreateAt(static_cast<uint16_t>(pat), rows))
        {
            // The name of a pattern that could not be created has to be stepped over, or the
            // following patterns would each get the name before theirs.
            names.Advance(patNameLength);
            continue;
        }
        Pattern &pattern = song.m_Patterns[static_cast<uint16_t>(pat)];
        if (pat < numNamed)
        {
            std::string name;
            names.ReadFixedString(name, patNameLength);
            pattern.SetName(name.substr(0, 32));
        }
        // A pattern whose cells are cut off by the end of the file keeps its size and name but
        // gets no cells, not even those that are present.
        if (cells.GetLength() < std::size_t(state.channels) * rows * 6)
            continue;
        ReadPatternCells(pattern, cells, rows, state.channels);
    }
    return true;
}

// The samples that belong to no instrument, stored in the project; false for more stored than counted.
bool ReadLooseSamples(CSoundFile &song, ITPReadState &state)
{
    zik::FileCursor &file = state.file;
    // Both counts are in every project, even one without samples: a file that ends before them was cut.
    if (!file.HasBytes(8))
        zik::FileCursor::NoteShortRead();
    // Slots are numbered from 1, so the highest usable number is one below kMaxSamples. The
    // limited count is also the bound for the slot check below.
    const uint32_t numSamples = std::min<uint32_t>(file.ReadUint32LE(), kMaxSamples - 1);
    song.m_NumSamples = static_cast<SAMPLEINDEX>(numSamples);
    const uint32_t storedSamples = file.ReadUint32LE();
    if (storedSamples > numSamples)
    {
        return false;
    }
    for (uint32_t i = 0; i < storedSamples; i++)
    {
        // The 88 bytes are the slot number of 4, the sample header of 80 and the data length of 4.
        // An entry without all of them ends the loop, and the samples read so far are kept.
        if (!file.HasBytes(88))
        {
            zik::FileCursor::NoteShortRead();
            break;
        }
        const uint32_t slot = file.ReadUint32LE();
        ITSampleHeader header{};
        file.ReadStructOrZero(header);
        // The data is taken out before the entry is judged, so that a refused sample is still
        // stepped over.
        zik::FileCursor data = file.ReadChunk(file.ReadUint32LE());
        // Slot 0, slots beyond the count and headers without the signature are skipped. When two
        // entries name the same slot, the one that filled it first stays.
        if (!HasFlag(state.flags, LoadFlags::Samples) || slot < 1 || slot > numSamples ||
            song.m_Samples[slot].HasData() || std::memcmp(header.id, "IMPS", 4) != 0)
            continue;
        header.ConvertToSong(song.m_Samples[slot]);
        // The name ends at the first zero or, when there is none, after 26 characters, since the
        // field need not be terminated.
        song.SetSampleName(static_cast<SAMPLEINDEX>(slot),
                           std::string_view(header.name, std::find(header.name, header.name + 26, '\0') - header.name));
        header.GetSampleCodec(0x214).ReadSample(song.m_Samples[slot], data);
    }
    return true;
}

// The instruments themselves, from their files; one that cannot be read is named in the log.
void ImportProjectInstruments(CSoundFile &song, const ITPReadState &state)
{
    const LoadEnvironment &environment = GetLoadEnvironment();
    for (uint32_t ins = 0; ins < state.numInstruments; ins++)
    {
        const zik::FilePath &path = state.instrumentPaths[ins];
        if (path.empty())
            continue;
        bool imported = false;
        // An empty result means there is no objection to the file. The check comes before the file
        // is opened, so a refused path is never read from.
        if (RefuseExternalFile(path, environment.maxExternalSampleBytes).empty())
        {
            zik::FileSource instrumentFile(path, environment.cacheCompleteFileBeforeLoading);
            zik::FileCursor cursor = zik::MakeFileCursor(instrumentFile);
            // Paths are indexed from 0 but instruments from 1, so path 0 belongs to instrument 1.
            imported =
                cursor.IsValid() && song.ImportInstrumentFile(static_cast<INSTRUMENTINDEX>(ins + 1), cursor, false);
        }
        // A missing instrument does not fail the project: it is logged and the next one is tried.
        if (!imported)
            song.LogMessage(kLogWarning, u"Unable to open instrument: " + path.ToWide());
    }
}

// The instrument extension fields, then the song extensions.
void ReadProjectExtensions(CSoundFile &song, ITPReadState &state)
{
    zik::FileCursor &file = state.file;
    // The position is remembered because the code read next may already belong to the song
    // extensions, which are handed over with their code still unread.
    const std::size_t codePos = file.Tell();
    const uint32_t code = file.ReadUint32LE();
    if (state.version >= 0x101 && (state.projectFlags & kInstrumentExtensionsFlag) && code == MagicLE("HIBE"))
    {
        INSTRUMENTINDEX ins = 1;
        while (file.HasBytes(4) && ins <= state.numInstruments)
        {
            const uint32_t fieldCode = file.ReadUint32LE();
            // This code ends the instrument fields. The cursor goes back by the 4 bytes just read
            // so that ReadSongExtensions starts on it.
            if (fieldCode == MagicLE("SKIZ"))
            {
                file.Seek(file.Tell() - 4);
                song.ReadSongExtensions(file, false);
                break;
            }
            // Either marker closes the current instrument's fields, and those that follow belong
            // to the next one. Two markers in a row skip an instrument without fields.
            if (fieldCode == MagicLE("XKIZ") || fieldCode == MagicLE("@PES"))
            {
                ins++;
                continue;
            }
            Instrument *instrument = song.m_Instruments[ins];
            // A slot can still be empty here when its file was not loaded. It is created so that
            // the stored fields are kept even then.
            if (instrument == nullptr)
                instrument = song.CreateInstrumentSlot(ins);
            // When a field is not accepted the loop stops, and whatever follows it, song
            // extensions included, stays unread.
            if (instrument == nullptr || !InstrumentExtensions::ReadSingleField(*instrument, fieldCode, file))
                break;
        }
    }
    else if (code == MagicLE("SKIZ"))
    {
        file.Seek(codePos);
        song.ReadSongExtensions(file, false);
    }
}

// The period range, the macros of older versions and the format's name.
void FinishProject(CSoundFile &song, const ITPReadState &state)
{
    song.m_MinPeriod = 8;
    song.m_MaxPeriod = 61440;
    // The macro table read earlier is thrown away here for songs saved by this version or later,
    // unless the project flag says that the macros are its own.
    if (song.m_LastSavedWithVersion >= 0x01200109 && !(state.projectFlags & kOwnMacrosFlag))
        song.m_MidiCfg.RestoreDefaults();
    song.m_FormatDetails.formatName = u"Impulse Tracker Project";
    song.m_FormatDetails.type = u"itp";
    song.m_FormatDetails.madeWithTracker =
        u"Quaviro " + zik::VersionNumber::ToText(zik::VersionNumber(song.m_LastSavedWithVersion));
    song.m_FormatDetails.charset = zik::Charset::Windows1252;
}
} // namespace

bool CSoundFile::ReadITP(zik::FileCursor &file, LoadFlags flags)
{
    ITPReadState state(file, flags);
    file.SeekToStart();
    const uint32_t magic = file.ReadUint32LE();
    state.version = file.ReadUint32LE();
    // A position other than 8 shows that the file ended inside the magic or version. The song has
    // not been touched up to this point, so a refused file leaves it as it was.
    if (file.Tell() != 8 || magic != kITPMagic || state.version < 0x100 || state.version > 0x103 || !file.HasBytes(36))
    {
        return false;
    }
    // A probe is answered from the first fields alone, before the song is initialized and before
    // any instrument file is opened.
    if (flags == LoadFlags::ProbeOnly)
    {
        return true;
    }
    InitializeForType(MOD_TYPE_IT);
    m_CompatFlags = PlaybackCompatFlags{};
    if (!ReadProjectHeader(*this, state) || !ReadProjectChannels(*this, state))
    {
        return false;
    }
    ReadProjectChunksAndMacros(*this, state);
    if (!ReadInstrumentPaths(*this, state))
    {
        return false;
    }
    // A failed order list is not fatal: it is noted and emptied, and the patterns are still read.
    if (!ReadOrdersU8(m_Sequences(0), file, file.ReadUint32LE(), 255, 254))
    {
        zik::FileCursor::NoteShortRead();
        m_Sequences(0).clear();
    }
    if (!ReadProjectPatterns(*this, state) || !ReadLooseSamples(*this, state))
    {
        return false;
    }
    // The import has to come before the extensions, whose fields are written into the instruments
    // it has filled; in the other order, an import could replace them.
    ImportProjectInstruments(*this, state);
    ReadProjectExtensions(*this, state);
    FinishProject(*this, state);
    return true;
}
