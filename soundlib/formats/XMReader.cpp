// FastTracker 2 "Extended Modules", and the many programs that write the same layout. Besides the song this
// reader gathers evidence about the writing program (XMTrackerEvidence), from which the tracker name, the mix
// levels and the playback quirks follow.

#include "soundlib/formats/XMReader.h"

#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/XMReaderState.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{

// Guards g_Settings. Both accessors lock it and the getter hands out a copy, so a caller can't see
// a half-written struct.
std::mutex g_SettingsMutex;
XMReaderSettings g_Settings;

// Compatibility flags this reader switches, by number.
namespace Compat
{
constexpr std::size_t FT2Arpeggio = 51;
constexpr std::size_t PortaNeedsPreviousNote = 54;
constexpr std::size_t OffsetPastEndStops = 57;
} // namespace Compat

// The field need not end in a NUL, so the comparison is limited to the length of text, which must
// not exceed 20.
bool StartsWith(const char (&field)[20], const char *text)
{
    return std::strncmp(field, text, std::strlen(text)) == 0;
}

// The array type admits only a literal of exactly 20 characters plus its terminator, so padding
// spaces have to be written out.
bool Equals(const char (&field)[20], const char (&text)[21])
{
    return std::memcmp(field, text, 20) == 0;
}

bool ProbeHeader(XMReaderState &state)
{
    zik::FileCursor &file = state.file;
    XMFileHeader &h = state.header;
    file.SeekToStart();
    if (!file.ReadStruct80(h))
        return false;
    if (h.channels == 0 || h.channels > XMFileHeader::kMaxChannels)
        return false;
    if (std::memcmp(h.magic, XMFileHeader::kMagic, sizeof(h.magic)) != 0)
        return false;
    // This is the least that must still follow: one byte per order and four for each pattern and
    // instrument. With 10 orders, 5 patterns and 2 instruments that is 38 bytes.
    return file.HasBytes(std::size_t(h.orders) + 4 * (std::size_t(h.patterns) + h.instruments));
}

// Takes the names that RecognizeTrackerName doesn't know itself and shows them as stored. Where a
// NUL is tested behind the name, a field padded with spaces doesn't match and keeps the default
// quirks.
void ApplyOtherTracker(CSoundFile &song, const XMFileHeader &h, XMTrackerEvidence &evidence)
{
    const char(&t)[20] = h.trackerName;
    evidence.Add(XMTrackerEvidence::Confirmed);
    song.m_FormatDetails.madeWithTracker =
        zik::ToWide(zik::Charset::CP437, zik::DecodeFixedText(zik::FixedTextMode::Blank, t, sizeof(t)));
    if (StartsWith(t, "Quaviro "))
        evidence.Add(XMTrackerEvidence::Quaviro | XMTrackerEvidence::EmptyOrders);
    else if (StartsWith(t, "MilkyTracker") && std::any_of(t + 12, t + 20, [](char c) { return c != ' '; }))
        song.m_MixLevels = 5;
    else if (Equals(t, "Fasttracker II clone"))
        evidence.Add(XMTrackerEvidence::FT2Generic);
    else if (StartsWith(t, "MadTracker 2.0") && t[14] == '\0')
    {
        song.m_CompatFlags.Reset(Compat::FT2Arpeggio);
        song.m_CompatFlags.Reset(Compat::PortaNeedsPreviousNote);
    }
    else if (StartsWith(t, "Skale Tracker") && t[13] == '\0')
        song.m_CompatFlags.Reset(Compat::OffsetPastEndStops);
}

} // namespace

XMReaderSettings GetXMReaderSettings()
{
    std::lock_guard lock(g_SettingsMutex);
    return g_Settings;
}

void SetXMReaderSettings(const XMReaderSettings &settings)
{
    std::lock_guard lock(g_SettingsMutex);
    g_Settings = settings;
}

namespace XMReader
{

// Has to run before ReadHeaderValues, which consults the evidence about empty orders and the
// filter flag. Mix level 4 is a starting value that ApplyOtherTracker or the naming step at the
// end may replace.
void RecognizeTrackerName(CSoundFile &song, XMReaderState &state)
{
    const XMFileHeader &h = state.header;
    XMTrackerEvidence &evidence = state.evidence;
    state.songNameHasNul = std::memchr(h.songName, '\0', sizeof(h.songName)) != nullptr;
    song.m_MixLevels = 4;
    // 276 is the fixed 20 bytes plus a table of 256 orders. Programs sharing this header are told
    // apart by the version first, then by a NUL in the song name, a field the format pads with
    // spaces.
    if (Equals(h.trackerName, "FastTracker v2.00   ") && h.headerSize == 276)
    {
        // FastTracker 2 itself, or one of the programs that copied its header word for word.
        if (h.version < XMFileHeader::kVersion)
            evidence.Add(XMTrackerEvidence::FT2Generic | XMTrackerEvidence::Confirmed);
        else if (state.songNameHasNul)
            evidence.Add(XMTrackerEvidence::NewZumbrel | XMTrackerEvidence::FT2Clone | XMTrackerEvidence::EmptyOrders);
        else
            evidence.Add(XMTrackerEvidence::FT2Generic | XMTrackerEvidence::NewZumbrel);
    }
    else if (Equals(h.trackerName, "FastTracker v 2.00  "))
        evidence.Add(XMTrackerEvidence::OldZumbrel);
    else
        ApplyOtherTracker(song, h, evidence);
}

void ReadHeaderValues(CSoundFile &song, XMReaderState &state)
{
    const XMFileHeader &h = state.header;
    zik::FileCursor &file = state.file;
    song.m_SongName = zik::DecodeFixedText(zik::FixedTextMode::Blank, h.songName, sizeof(h.songName));
    song.m_MinPeriod = 1;
    song.m_MaxPeriod = 31999;
    Sequence &order = song.m_Sequences();
    order.SetRestartPos(h.restartPos);
    song.m_NumChannels = h.channels;
    song.m_NumInstruments = std::min<INSTRUMENTINDEX>(h.instruments, XMFileHeader::kMaxInstruments);
    // A zero in the file keeps the default here and for the tempo. The tempo is held in
    // ten-thousandths: 125 becomes 1250000, and 20 is raised to 32 first.
    if (h.speed != 0)
        song.m_DefaultSpeed = h.speed;
    if (h.tempo != 0)
        song.m_DefaultTempo = std::clamp<uint32_t>(h.tempo, 32, 1000) * 10000;

    if (h.flags & XMFileHeader::LinearSlides)
        song.m_SongFlags |= SongFlag::LinearSlides;
    if (h.flags & XMFileHeader::ExtendedFilterRange)
    {
        song.m_SongFlags |= SongFlag::ExtendedFilterRange;
        // FastTracker 2 has no such flag: whoever set it is not FastTracker 2.
        if (state.evidence.Is(XMTrackerEvidence::FT2Generic | XMTrackerEvidence::NewZumbrel))
            state.evidence.Set(XMTrackerEvidence::FT2Clone | XMTrackerEvidence::NewZumbrel |
                               XMTrackerEvidence::Confirmed);
    }

    // XM order lists have no stop or skip items: every byte is a pattern number.
    file.Seek(sizeof(XMFileHeader));
    // 0x100 fits in no byte, so neither marker can match an order.
    ReadOrdersU8(order, file, h.orders, 0x100, 0x100);
    if (h.orders == 0 && !state.evidence.Has(XMTrackerEvidence::EmptyOrders))
        order.Initialize();
    // The table may be longer than the number of orders in use. Counted from offset 60, a size of
    // 276 leads to 336, which is behind all 256 entries.
    file.Seek(std::size_t(XMFileHeader::kHeaderSizeOffset) + h.headerSize);
}

} // namespace XMReader

bool CSoundFile::ReadXM(zik::FileCursor &file, LoadFlags flags)
{
    XMReaderState state(file, flags);
    if (!ProbeHeader(state))
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;

    // The song is changed from here on; the tests above leave it as it was, so probing has no
    // effect on it.
    InitializeForType(MOD_TYPE_XM);
    for (CHANNELINDEX channel = 0; channel < kMaxPatternChannels; channel++)
        ResetChannel(channel);
    m_MidiCfg.RestoreDefaults();
    XMReader::RecognizeTrackerName(*this, state);
    XMReader::ReadHeaderValues(*this, state);
    if (state.NewLayout())
        XMReader::ReadPatterns(*this, state);
    XMReader::ReadInstruments(*this, state);
    if (!state.NewLayout())
    {
        // Even when only samples are wanted the patterns are read, because the cursor has to get
        // past them to reach the sample data.
        if (HasFlag(flags, LoadFlags::Patterns) || HasFlag(flags, LoadFlags::Samples))
            XMReader::ReadPatterns(*this, state);
        if (HasFlag(flags, LoadFlags::Samples))
            XMReader::ReadOldLayoutSampleData(*this, state);
    }
    if (state.compressedSampleFailed)
        LogMessage(LogLevel::Warning,
                   u"Some compressed samples could not be loaded because they use an unsupported codec.");
    // The chunks are looked for where the cursor now stands, so the steps above must have consumed
    // their parts. NameTracker comes last because it judges the evidence that the others collect.
    XMReader::ReadTrailingChunks(*this, state);
    XMReader::NameTracker(*this, state);
    return true;
}
