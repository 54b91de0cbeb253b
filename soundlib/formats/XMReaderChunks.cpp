// What our own writer appends after the XM data (message, macros, names, plug-ins, extension blocks), and the
// naming of the writing program from the evidence gathered on the way.

#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "common/Format.h"
#include "common/Version.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/InstrumentExtensions.h"
#include "soundlib/formats/XMReader.h"
#include "soundlib/formats/XMReaderState.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

constexpr std::size_t kPatternNameSize = 32;
constexpr std::size_t kChannelNameSize = 20;
constexpr std::size_t kSmoothFT2RampingFlag = 4;
constexpr uint32_t kFirstExtensionVersion = 0x01170000;
constexpr uint32_t kFirstMixLevel5Version = 0x01220719;
constexpr uint32_t kFirstHighPatternVersion = 0x01220202;

// Zeroes the macros first, so that a short chunk leaves no earlier text behind, and copies no more
// than the block holds. However much was copied, the cursor ends at the start plus the stated
// length, where the next chunk is expected. The strings are terminated last, because the file may
// fill them to the end.
void ReadMidiChunk(CSoundFile &song, zik::FileCursor &file)
{
    const uint32_t length = file.ReadUint32LE();
    const std::size_t start = file.Tell();
    MacroConfiguration &macros = song.m_MidiCfg;
    std::memset(macros.Bytes(), 0, MacroConfiguration::kByteSize);
    file.ReadBytes(macros.Bytes(), std::min<std::size_t>(length, MacroConfiguration::kByteSize));
    file.Seek(start);
    file.Advance(length);
    macros.TerminateStrings();
}

void ReadPatternNames(CSoundFile &song, zik::FileCursor &file)
{
    zik::FileCursor names = file.ReadChunk(file.ReadUint32LE());
    // The count is limited by the patterns there are and by whole records: a chunk of 100 bytes
    // gives three names. The names have a cursor of their own, so leftover bytes don't disturb the
    // search for the next chunk.
    const std::size_t count = std::min<std::size_t>(song.m_Patterns.Size(), names.GetLength() / kPatternNameSize);
    for (PATTERNINDEX pat = 0; pat < count; pat++)
    {
        std::string name;
        names.ReadFixedString(name, kPatternNameSize);
        song.m_Patterns[pat].SetName(name);
    }
}

void ReadChannelNames(CSoundFile &song, zik::FileCursor &file)
{
    zik::FileCursor names = file.ReadChunk(file.ReadUint32LE());
    const std::size_t count = std::min<std::size_t>(song.GetNumChannels(), names.GetLength() / kChannelNameSize);
    for (CHANNELINDEX channel = 0; channel < count; channel++)
        names.ReadFixedStringToBuffer20(song.m_ChannelSettings[channel].name, kChannelNameSize);
}

// Files of older versions of this program wrote the skip and stop items as patterns 254 and 255.
void ConvertOldOrderMarkers(CSoundFile &song)
{
    // A pattern that doesn't exist counts as empty. If pattern 254 or 255 holds anything, it is a
    // real pattern and the orders that name it stay.
    const auto isEmpty = [&song](PATTERNINDEX pat)
    {
        if (!song.m_Patterns.IsValidPat(pat))
            return true;
        const auto &cells = song.m_Patterns[pat].Cells();
        return std::all_of(cells.begin(), cells.end(), [](const PatternCell &cell) { return cell.IsEmpty(); });
    };
    const bool skip254 = isEmpty(254), stop255 = isEmpty(255);
    for (Sequence &order : song.m_Sequences)
    {
        // Skip items are taken out, which moves later orders forward, while stop items are
        // replaced in place.
        if (skip254)
            order.RemoveEntries(254);
        if (stop255)
            std::replace(order.begin(), order.end(), PATTERNINDEX(255), kOrderStop);
    }
}

// The minor part is printed as two hexadecimal digits: 0x0104 becomes 1.04.
zik::ustring FormatName(uint16_t version)
{
    char minor[8];
    std::snprintf(minor, sizeof(minor), "%02x", version & 0xFFu);
    return zik::FormatPlaceholders(u"FastTracker 2 v%1.%2", version >> 8, zik::ToWide(zik::Charset::ASCII, minor));
}

void SetFormatDetails(CSoundFile &song, const XMReaderState &state)
{
    FormatDetails &details = song.m_FormatDetails;
    if (state.oggSamples)
    {
        details.formatName = u"OggMod FastTracker 2";
        details.type = u"oxm";
        details.originalFormatName = FormatName(state.header.version);
        details.originalType = u"xm";
    }
    else
    {
        details.formatName = FormatName(state.header.version);
        details.type = u"xm";
    }
    // This relies on the final version number, where 0 means that none was found, so NameTracker
    // calls this function last.
    details.charset = song.m_LastSavedWithVersion != 0 ? zik::Charset::Windows1252 : zik::Charset::CP437;
}

// The order of the blocks matters. The version found in the first two decides whether the third
// resets mix level and flags, and the FT2Generic block follows that reset so that its own mix
// level and ramping flag last.
void ApplyEvidence(CSoundFile &song, XMReaderState &state)
{
    const XMFileHeader &h = state.header;
    XMTrackerEvidence &evidence = state.evidence;
    // What the header suggests is turned into a name and version only once something else has
    // confirmed it, such as an appended chunk.
    if (evidence.Has(XMTrackerEvidence::Confirmed))
    {
        if (evidence.Has(XMTrackerEvidence::Zumbrel109))
        {
            song.m_FormatDetails.madeWithTracker = u"Zumbrel Tracker 1.09";
            song.m_LastSavedWithVersion = 0x01090000;
        }
        else if (evidence.Has(XMTrackerEvidence::NewZumbrel))
        {
            song.m_FormatDetails.madeWithTracker = u"Zumbrel Tracker 1.10 - 1.16";
            song.m_LastSavedWithVersion = 0x01160000;
        }
    }
    // The 20-byte field holds eight characters of name, the space included, and twelve of version
    // text.
    if (std::memcmp(h.trackerName, "Quaviro ", 8) == 0)
    {
        const std::string version = zik::DecodeFixedText(zik::FixedTextMode::Blank, h.trackerName + 8, 12);
        song.m_LastSavedWithVersion =
            zik::VersionNumber::FromText(zik::ToWide(zik::Charset::ASCII, version)).GetRawVersion();
        evidence.Set(XMTrackerEvidence::Quaviro | XMTrackerEvidence::Confirmed);
        song.m_MixLevels = song.m_LastSavedWithVersion < kFirstMixLevel5Version ? 4 : 5;
    }
    if (song.m_LastSavedWithVersion != 0 && !evidence.Has(XMTrackerEvidence::Quaviro))
    {
        song.m_MixLevels = 0;
        song.m_CompatFlags.Reset();
    }
    if (evidence.Has(XMTrackerEvidence::FT2Generic))
    {
        song.m_MixLevels = 5;
        // FastTracker 2 has no MIDI macros: Zxx does nothing there.
        if (!state.midiChunkSeen)
            song.m_MidiCfg.ClearSFxAndZxx();
        if (state.NewLayout() && GetXMReaderSettings().smoothFT2Ramping)
            song.m_CompatFlags.Set(kSmoothFT2RampingFlag);
    }
    if (song.m_FormatDetails.madeWithTracker.empty())
        song.m_FormatDetails.madeWithTracker =
            evidence.Has(XMTrackerEvidence::FT2Generic) ? u"FastTracker 2 or compatible" : u"Unknown";
}

} // namespace

namespace XMReader
{

// Looks for each chunk once and in this order, so one that comes out of turn is not picked up by
// these tests. Each find also counts as confirmation, which ApplyEvidence needs before it names a
// program on the strength of the header. That is why this must run before NameTracker.
void ReadTrailingChunks(CSoundFile &song, XMReaderState &state)
{
    zik::FileCursor &file = state.file;
    XMTrackerEvidence &evidence = state.evidence;
    if (file.MatchMagic("text"))
    {
        zik::FileCursor text = file.ReadChunk(file.ReadUint32LE());
        song.m_SongMessage.SetFromFile(text, text.GetLength(), SongMessage::leCR);
        evidence.Add(XMTrackerEvidence::Confirmed);
    }
    if (file.MatchMagic("MIDI"))
    {
        ReadMidiChunk(song, file);
        state.midiChunkSeen = true;
        evidence.Add(XMTrackerEvidence::Confirmed);
    }
    if (file.MatchMagic("PNAM"))
    {
        ReadPatternNames(song, file);
        evidence.Add(XMTrackerEvidence::Confirmed);
    }
    if (file.MatchMagic("CNAM"))
    {
        ReadChannelNames(song, file);
        evidence.Add(XMTrackerEvidence::Confirmed);
    }
    if (file.HasBytes(8))
    {
        const std::size_t before = file.Tell();
        song.LoadTrailingChunks(file);
        // Only a cursor that has moved shows that something was recognised; trailing bytes alone
        // confirm nothing.
        if (file.Tell() != before)
            evidence.Add(XMTrackerEvidence::Confirmed);
    }
}

void NameTracker(CSoundFile &song, XMReaderState &state)
{
    ApplyEvidence(song, state);
    bool extensionsUsed = false;
    if (song.GetNumInstruments() > 0)
        extensionsUsed = InstrumentExtensions::ReadSongBlock(song, state.file);
    song.ReadSongExtensions(state.file, false);
    // An extension block implies at least version 0x01170000: a file that ApplyEvidence put at
    // 0x01160000 is raised to it, and the name given there is then replaced below.
    if (extensionsUsed && song.m_LastSavedWithVersion < kFirstExtensionVersion)
        song.m_LastSavedWithVersion = kFirstExtensionVersion;
    if (song.m_LastSavedWithVersion >= kFirstExtensionVersion)
        song.m_FormatDetails.madeWithTracker = u"Quaviro " + zik::VersionNumber::ToText(song.m_LastSavedWithVersion);
    // The version has to be settled by now. Where it is still 0 the writer is not known to use
    // these markers, so the orders are left alone.
    if (song.m_LastSavedWithVersion != 0 && song.m_LastSavedWithVersion < kFirstHighPatternVersion)
        ConvertOldOrderMarkers(song);
    SetFormatDetails(song, state);
}

} // namespace XMReader
