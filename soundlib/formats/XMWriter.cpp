// CSoundFile::SaveXM: a FastTracker 2 module (version 1.04) followed, unless the file is a compatibility export
// for FT2 itself, by the chunks and extension blocks in which this program keeps what XM has no field for.

#include "soundlib/formats/XMWriter.h"

#include "common/BinaryIO.h"
#include "common/Charset.h"
#include "common/Format.h"
#include "common/Version.h"
#include "soundlib/model/LogLevel.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/formats/InstrumentExtensions.h"
#include "soundlib/formats/ModuleFileSave.h"
#include "soundlib/formats/XMFileHeader.h"
#include "soundlib/formats/XMWriterState.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{

constexpr std::size_t kCompatibleOrders = XMFileHeader::kMaxOrders;
constexpr CHANNELINDEX kCompatibleChannels = 32;

// Fills the order bytes, their count and the restart position. Outside a compatibility export the
// limit is 0xFFFF because the count is stored in 16 bits.
void PlanOrders(const CSoundFile &song, XMWriterState &state)
{
    const Sequence &order = song.m_Sequences();
    const std::size_t limit = state.compatibilityExport ? kCompatibleOrders : 0xFFFF;
    const ORDERINDEX length = order.GetLengthTailTrimmed();
    // The restart position counts the entries actually written: each one left out before it moves it back.
    const ORDERINDEX restart = order.GetRestartPos();
    state.restartPos = restart;
    for (ORDERINDEX ord = 0; ord < length && state.orders.size() < limit; ord++)
    {
        // The file stores an order entry as one byte, so a larger value has no place in it.
        if (order[ord] > 0xFF)
        {
            state.ordersLeftOut = true;
            // With entries 5, 0x100, 7 and restart 2, dropping the entry at 1 moves the restart to
            // 1, which still names the 7. Entries dropped at or after the restart leave it alone.
            if (ord < restart)
                state.restartPos--;
            continue;
        }
        state.orders.push_back(static_cast<uint8_t>(order[ord]));
    }
    // Taken before the padding below, so the header gives the number of real entries although the
    // table is written at full length.
    state.orderCount = static_cast<uint16_t>(state.orders.size());
    if (state.compatibilityExport)
        state.orders.resize(kCompatibleOrders, 0);
}

// One more than the highest pattern index that exists or that an order names, so gaps are counted
// too. With patterns 0 and 3 present and an order naming 6, the result is 7. Needs the finished
// order list; the zeros that pad it are not looked at.
uint16_t CountPatterns(const CSoundFile &song, const XMWriterState &state)
{
    std::size_t count = 0;
    for (PATTERNINDEX pat = 0; pat < song.m_Patterns.Size(); pat++)
        if (song.m_Patterns.IsValidPat(pat))
            count = pat + 1u;
    for (uint16_t i = 0; i < state.orderCount; i++)
        count = std::max<std::size_t>(count, state.orders[i] + 1u);
    return static_cast<uint16_t>(count);
}

template <std::size_t N>
bool IsNamed(const char (&field)[N])
{
    return field[0] != '\0';
}

// The length covers only the data after these eight bytes, and the caller must write exactly that
// many.
void PutChunkHeader(std::ostream &out, uint32_t id, std::size_t length)
{
    zik::IO::PutLE<uint32_t>(out, id);
    zik::IO::PutLE<uint32_t>(out, static_cast<uint32_t>(length));
}

// Names are records of fixed size without an index, so a record's position tells which pattern or
// channel it belongs to. Unnamed ones before the last named one are therefore written as well, and
// a chunk with no names is left out.
void WriteNameChunks(const CSoundFile &song, std::ostream &out)
{
    if (const uint16_t patterns = song.m_Patterns.NamedPatternRange(); patterns > 0)
    {
        PutChunkHeader(out, XMChunkID::PNAM, 32u * patterns);
        for (PATTERNINDEX pat = 0; pat < patterns; pat++)
        {
            char name[32]{};
            WriteFixedText(zik::FixedTextMode::TerminatedOrFull, name, song.m_Patterns[pat].GetName());
            zik::IO::PutBytes(out, name, sizeof(name));
        }
    }
    // Ends as one past the last named channel: if only channels 0 and 4 have names, it is 5 and
    // the chunk holds 100 bytes.
    CHANNELINDEX channels = 0;
    for (CHANNELINDEX chn = 0; chn < song.GetNumChannels(); chn++)
        if (IsNamed(song.m_ChannelSettings[chn].name))
            channels = static_cast<CHANNELINDEX>(chn + 1);
    if (channels > 0)
    {
        PutChunkHeader(out, XMChunkID::CNAM, 20u * channels);
        for (CHANNELINDEX chn = 0; chn < channels; chn++)
            zik::IO::PutBytes(out, song.m_ChannelSettings[chn].name, 20);
    }
}

} // namespace

namespace XMWriter
{

// Settles the counts before anything is written, because the header at the front of the file needs
// them. PlanOrders has to run before CountPatterns, which reads the order bytes and their count.
XMWriterState Plan(const CSoundFile &song, bool compatibilityExport)
{
    XMWriterState state;
    state.compatibilityExport = compatibilityExport;
    state.songChannels = song.GetNumChannels();
    if (compatibilityExport)
        state.songChannels = std::min(state.songChannels, kCompatibleChannels);
    state.fileChannels = state.songChannels;
    // An odd count below 32 is rounded up, so 5 becomes 6 while 33 stays 33. Only fileChannels
    // grows; songChannels keeps the number of channels taken from the song.
    if (state.fileChannels < kCompatibleChannels && (state.fileChannels & 1))
        state.fileChannels++;
    PlanOrders(song, state);
    state.patterns = CountPatterns(song, state);
    // A song without instruments announces its number of samples here instead.
    state.instruments = song.GetNumInstruments() > 0 ? song.GetNumInstruments() : song.GetNumSamples();
    return state;
}

void WriteHeader(const CSoundFile &song, const XMWriterState &state, std::ostream &out)
{
    XMFileHeader h{};
    std::memcpy(h.magic, XMFileHeader::kMagic, sizeof(h.magic));
    WriteFixedText(zik::FixedTextMode::Blank, h.songName, song.m_SongName);
    h.eofMark = XMFileHeader::kEofMark;
    const zik::ustring tracker = u"Quaviro " + zik::VersionNumber::ToText(zik::VersionNumber::Current());
    WriteFixedText(zik::FixedTextMode::Blank, h.trackerName, zik::FromWide(song.m_FormatDetails.charset, tracker));
    h.version = XMFileHeader::kVersion;
    // Includes the padding of the order table, so it can exceed the fixed part plus orderCount. It
    // must agree with the bytes written at the end of this function, or a reader would look for
    // the patterns in the wrong place.
    h.headerSize = static_cast<uint32_t>(XMFileHeader::kFixedHeaderSize + state.orders.size());
    h.orders = state.orderCount;
    h.restartPos = state.restartPos;
    h.channels = state.fileChannels;
    h.patterns = state.patterns;
    h.instruments = state.instruments;
    uint16_t flags = 0;
    if (song.m_SongFlags & SongFlag::LinearSlides)
        flags |= XMFileHeader::LinearSlides;
    if ((song.m_SongFlags & SongFlag::ExtendedFilterRange) && !state.compatibilityExport)
        flags |= XMFileHeader::ExtendedFilterRange;
    h.flags = flags;
    h.speed = static_cast<uint16_t>(std::clamp<uint32_t>(song.m_DefaultSpeed, 1, 31));
    // The song keeps its tempo in ten-thousandths and the header has whole numbers only: 1255000
    // is stored as 125 and the fraction is lost.
    h.tempo = static_cast<uint16_t>(std::min<uint32_t>(song.m_DefaultTempo / 10000, 0xFFFF));
    zik::IO::PutBytes(out, &h, sizeof(h));
    zik::IO::PutBytes(out, state.orders.data(), state.orders.size());
}

// Runs after the instruments and only when the file is not a compatibility export. An empty
// message and a default macro configuration get no chunk.
void WriteTrailingChunks(CSoundFile &song, const XMWriterState &state, std::ostream &out)
{
    if (!song.m_SongMessage.empty())
    {
        PutChunkHeader(out, XMChunkID::Text, song.m_SongMessage.size());
        zik::IO::PutBytes(out, song.m_SongMessage.data(), song.m_SongMessage.size());
    }
    if (!song.m_MidiCfg.IsDefault())
    {
        PutChunkHeader(out, XMChunkID::MIDI, MacroConfiguration::kByteSize);
        zik::IO::PutBytes(out, song.m_MidiCfg.Bytes(), MacroConfiguration::kByteSize);
    }
    WriteNameChunks(song, out);
    song.SaveMixPlugins(&out, true);
    // With real instruments present, state.instruments is their count and not the number of
    // samples that Plan falls back to.
    if (song.GetNumInstruments() > 0)
        InstrumentExtensions::WriteSongBlock(song, state.instruments, out);
    song.WriteSongExtensions(out);
}

} // namespace XMWriter

// One plan, made up front and not changed afterwards, is handed to every step, and the steps run
// in the order their parts have in the file.
bool CSoundFile::SaveXM(std::ostream &out, bool compatibilityExport)
{
    const XMWriterState state = XMWriter::Plan(*this, compatibilityExport);
    if (state.ordersLeftOut)
        LogMessage(LogLevel::Information, u"Skip and stop order list items (+++ and ---) are not saved in XM files.");
    XMWriter::WriteHeader(*this, state, out);
    XMWriter::WritePatterns(*this, state, out);
    XMWriter::WriteInstruments(*this, state, out);
    if (!compatibilityExport)
        XMWriter::WriteTrailingChunks(*this, state, out);
    // A stream that failed anywhere on the way has not stored the song.
    return out.good();
}

// The callback passes on SaveXM's result, so a stream that went bad during writing is reported to
// WriteFileReplacing as a failure. A failed save is logged with the target path and the error
// text, and the caller gets false.
bool SaveXMFile(CSoundFile &song, const zik::FilePath &target, bool compatibilityExport)
{
    zik::ustring error;
    const bool ok = WriteFileReplacing(
        target, [&](std::ostream &stream) { return song.SaveXM(stream, compatibilityExport); }, &error);
    if (!ok)
        song.LogMessage(LogLevel::Error, zik::FormatPlaceholders(u"Saving %1 failed: %2", target.ToWide(), error));
    return ok;
}
