/*
 * Saves a song as an IT file in one of three variants: native, extended or compatibility export.
 * CSoundFile::SaveIT sets up one ITWriterState, BuildHeader fixes the counts in its header, and
 * the block writers then append to the stream and note in the same state where their records
 * start. Since those offsets are known only afterwards, the header and the three pointer lists are
 * first written as zeros and overwritten near the end. The settings are shared by the whole
 * process; a save copies them once, so a change made meanwhile does not reach it.
 */
#include "soundlib/formats/ITWriter.h"

#include "common/BinaryIO.h"
#include "common/Version.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/ITWriterState.h"
#include "soundlib/formats/InstrumentExtensions.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace
{

// Both accessors hold this mutex while they copy the whole struct, so a reader cannot see half of
// an update.
std::mutex g_SettingsMutex;
ITWriterSettings g_Settings;

constexpr uint16_t kNativeCwtv = 0x0891;
constexpr uint16_t kNativeCmwt = 0x0888;

// Decides how many entries WriteAsBytes is asked for. Files that are not native get one more than
// the trimmed sequence has, and at least 2: no orders give 2, 10 orders give 11 and 300 orders
// give 257.
uint16_t CountOrders(const CSoundFile &song, bool native)
{
    const uint32_t count = song.m_Sequences().GetLengthTailTrimmed();
    if (!native)
        return static_cast<uint16_t>(std::max<uint32_t>(std::min<uint32_t>(256, count) + 1, 2));
    // Orders of patterns that do not fit a byte go into the serialisation stream; the byte list then only
    // needs to serve other readers.
    bool highPattern = false;
    // One existing pattern from 253 up is enough to cap the byte list at 256 entries. Without any,
    // a sequence of 300 orders keeps all 300.
    for (PATTERNINDEX pat = 253; pat < song.m_Patterns.Size() && !highPattern; pat++)
        highPattern = song.m_Patterns.HasPattern(pat);
    return static_cast<uint16_t>(highPattern ? std::min<uint32_t>(count, 256) : count);
}

// The result is the last existing pattern's index plus one, not the number of patterns. With only
// patterns 0 and 5 present it is 6, so gaps keep their place and pattern numbers do not shift.
uint16_t CountPatterns(const CSoundFile &song, uint16_t limit)
{
    uint16_t count = 0;
    for (PATTERNINDEX pat = 0; pat < song.m_Patterns.Size(); pat++)
        if (song.m_Patterns.HasPattern(pat))
            count = static_cast<uint16_t>(pat + 1);
    return std::min(count, limit);
}

bool AnyFilterEnvelope(const CSoundFile &song)
{
    for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments(); i++)
        if (const Instrument *instrument = song.m_Instruments[i];
            instrument != nullptr && (instrument->m_PitchEnvelope.m_Flags & EnvelopeFlag::Filter))
            return true;
    return false;
}

// The header has room for one depth, so the first instrument with a nonzero value decides. The
// sign is dropped: -12 gives 12.
uint8_t FirstPitchWheelDepth(const CSoundFile &song)
{
    for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments(); i++)
        if (const Instrument *instrument = song.m_Instruments[i];
            instrument != nullptr && instrument->m_MidiPitchWheelDepth != 0)
            return static_cast<uint8_t>(std::abs(int(instrument->m_MidiPitchWheelDepth)));
    return 0;
}

// Slots beyond the song's channels keep pan 0xA0, which is the mute bit 0x80 plus the centre
// position 32, and volume 64.
void BuildChannels(const CSoundFile &song, const ITWriterState &state, ITFileHeader &h)
{
    h.channelPan.fill(0xA0);
    h.channelVolume.fill(64);
    const CHANNELINDEX count = std::min<CHANNELINDEX>(64, song.GetNumChannels());
    for (CHANNELINDEX channel = 0; channel < count; channel++)
    {
        const ChannelSettings &settings = song.m_ChannelSettings[channel];
        // Dividing by 4 turns a panning of 128 into 32. Surround replaces the position by 100,
        // IT's mark for it.
        uint8_t pan = (settings.flags & ChannelSettings::FlagSurround) ? 100 : uint8_t(settings.panning / 4);
        // The mute bit sits on top of the position, so a muted centred channel gives 32 + 128 =
        // 160.
        if (state.settings.saveChannelMuteStatus && (settings.flags & ChannelSettings::FlagMute))
            pan |= 0x80;
        h.channelPan[channel] = pan;
        h.channelVolume[channel] = static_cast<uint8_t>(std::min<uint16_t>(settings.volume, 64));
    }
}

// Must run after every writer that stores an offset or a message field in the state. The lists go
// out as instruments, samples, patterns, with the lengths SaveIT reserved, because a pointer is
// found by its position alone.
void WriteHeaderAndPointers(std::ostream &out, const ITWriterState &state)
{
    uint8_t raw[ITFileHeader::Size]{};
    state.header.Serialize(raw);
    out.seekp(0);
    zik::IO::PutBytes(out, raw, sizeof(raw));
    out.seekp(state.pointerTable);
    for (const auto *list : {&state.instrumentOffsets, &state.sampleOffsets, &state.patternOffsets})
        for (uint32_t offset : *list)
            zik::IO::PutLE<uint32_t>(out, offset);
    // SaveIT may still append the native chunks, which belong behind everything else.
    out.seekp(0, std::ios::end);
}

void WriteMessage(const CSoundFile &song, ITWriterState &state, std::ostream &out)
{
    if (song.m_SongMessage.empty())
        return;
    // The length counts the closing zero and has to fit 16 bits: 10 characters give 11, and a text
    // of 70000 is cut to 65534 plus the zero.
    const std::size_t length = std::min<std::size_t>(song.m_SongMessage.size() + 1, 0xFFFF);
    state.header.messageOffset = static_cast<uint32_t>(out.tellp());
    state.header.messageLength = static_cast<uint16_t>(length);
    zik::IO::PutBytes(out, song.m_SongMessage.data(), length - 1);
    zik::IO::PutLE<uint8_t>(out, 0);
}

} // namespace

ITWriterSettings GetITWriterSettings()
{
    std::lock_guard lock(g_SettingsMutex);
    return g_Settings;
}

void SetITWriterSettings(const ITWriterSettings &settings)
{
    std::lock_guard lock(g_SettingsMutex);
    g_Settings = settings;
}

namespace ITWriter
{

// Needs format, native, compatibilityExport and settings in the state. It starts from a fresh
// header, so it has to run before WriteMessage stores the message's place there.
void BuildHeader(const CSoundFile &song, ITWriterState &state)
{
    ITFileHeader &h = state.header;
    const FormatSpecification &format = *state.format;
    h = ITFileHeader{};
    h.magic = ITFileHeader::MagicIMPM;
    WriteFixedText(zik::FixedTextMode::Terminated, h.songName.data(), h.songName.size(), song.m_SongName);
    h.highlightMinor = static_cast<uint8_t>(std::min<uint32_t>(song.m_DefaultRowsPerBeat, 255));
    h.highlightMajor = static_cast<uint8_t>(std::min<uint32_t>(song.m_DefaultRowsPerMeasure, 255));

    h.ordNum = CountOrders(song, state.native);
    // These counts bind the rest of the save: the offset lists and the writers' loops take their
    // lengths from them, and whatever exceeds the format's limits is left out.
    h.insNum = std::min<uint16_t>(format.maxInstruments, song.GetNumInstruments());
    h.smpNum = std::min<uint16_t>(format.maxSamples, song.GetNumSamples());
    h.patNum = CountPatterns(song, format.maxPatterns);

    if (state.native)
    {
        h.cwtv = kNativeCwtv;
        h.cmwt = kNativeCmwt;
    }
    else
    {
        // The upper half of the raw version, cut to 12 bits, goes below a leading 5. A raw value
        // of 0x01320000 would give 0x5132.
        h.cwtv = static_cast<uint16_t>(0x5000 | ((zik::VersionNumber::Current().GetRawVersion() >> 16) & 0xFFF));
        // WriteOneSample compares this value with 0x214, so one filter envelope in the song also
        // changes how the sample headers are converted.
        h.cmwt = AnyFilterEnvelope(song) ? 0x0216 : 0x0214;
    }
    h.reserved = state.compatibilityExport ? 0 : ITFileHeader::OwnTag;

    h.flags = ITFileHeader::UseStereo | ITFileHeader::Vol0Optimisations;
    if (song.GetNumInstruments() != 0)
        h.flags |= ITFileHeader::InstrumentMode;
    if (song.m_SongFlags & SongFlag::LinearSlides)
        h.flags |= ITFileHeader::LinearSlides;
    if (song.m_SongFlags & SongFlag::ITOldEffects)
        h.flags |= ITFileHeader::OldEffects;
    if (song.m_SongFlags & SongFlag::ITCompatGxx)
        h.flags |= ITFileHeader::CompatGxx;
    if ((song.m_SongFlags & SongFlag::ExtendedFilterRange) && !state.compatibilityExport)
        h.flags |= ITFileHeader::ExtendedFilterRange;
    h.special = ITFileHeader::EditHistory | ITFileHeader::RowHighlights;
    // SaveIT tests ReqEmbeddedMidi to decide whether the macro block is written, so the flags and
    // the block stay in step.
    if (!song.m_MidiCfg.IsDefault())
    {
        h.flags |= ITFileHeader::ReqEmbeddedMidi;
        h.special |= ITFileHeader::EmbeddedMidiConfig;
    }
    if (!song.m_SongMessage.empty())
        h.special |= ITFileHeader::MessageAttached;

    // The file's scale is half the song's: 256 becomes 128.
    h.globalVolume = static_cast<uint8_t>(song.m_DefaultGlobalVolume / 2);
    h.mixVolume = static_cast<uint8_t>(std::min<uint32_t>(song.m_SamplePreAmp, 128));
    h.speed = static_cast<uint8_t>(std::min<uint32_t>(song.m_DefaultSpeed, 255));
    // The song's tempo counts in steps of 1/10000, so 1255000 is stored as 125. The fraction is
    // lost, and values above 255 are capped to fit the byte.
    h.tempo = static_cast<uint8_t>(std::min<uint32_t>(song.m_DefaultTempo / 10000, 255));
    h.separation = 128;
    h.pitchWheelDepth = FirstPitchWheelDepth(song);
    BuildChannels(song, state, h);
}

} // namespace ITWriter

bool CSoundFile::SaveIT(std::ostream &out, const zik::FilePath &filename, bool compatibilityExport)
{
    ITWriterState state;
    // A compatibility export is for other trackers, whatever the song's own type.
    state.compatibilityExport = compatibilityExport;
    state.native = GetType() == MOD_TYPE_NATIVE && !compatibilityExport;
    state.format = state.native ? &ModSpecs::native : (state.compatibilityExport ? &ModSpecs::it : &ModSpecs::itEx);
    state.settings = GetITWriterSettings();
    state.targetFolder = filename.FolderPart();
    ITWriter::BuildHeader(*this, state);
    const ITFileHeader &h = state.header;

    // Offsets are absolute stream positions and the header is later written to position 0, so the
    // output has to begin there. The -1 that tellp gives for a failed stream is refused as well.
    const std::streamoff start = out.tellp();
    if (start != 0)
        return false;
    uint8_t placeholder[ITFileHeader::Size]{};
    zik::IO::PutBytes(out, placeholder, sizeof(placeholder));
    m_Sequences().WriteAsBytes(out, h.ordNum);
    state.pointerTable = out.tellp();
    state.instrumentOffsets.assign(h.insNum, 0);
    state.sampleOffsets.assign(h.smpNum, 0);
    state.patternOffsets.assign(h.patNum, 0);
    // Reserves four bytes for each list entry, so the later rewrite ends exactly where the edit
    // history begins.
    for (std::size_t i = 0; i < std::size_t(h.insNum) + h.smpNum + h.patNum; i++)
        zik::IO::PutLE<uint32_t>(out, 0);

    ITWriter::WriteEditHistory(*this, out);
    if (h.flags & ITFileHeader::ReqEmbeddedMidi)
        zik::IO::PutBytes(out, m_MidiCfg.Bytes(), MacroConfiguration::kByteSize);
    if (!state.compatibilityExport)
    {
        ITWriter::WriteNameBlocks(*this, state, out);
        SaveMixPlugins(&out, true);
    }
    WriteMessage(*this, state, out);
    ITWriter::WriteInstruments(*this, state, out);
    // Sample headers come first as blank records of 80 bytes, because the position of the data is
    // not known yet. WriteOneSample fills them in later, so 80 must stay the size of
    // ITSampleHeader.
    for (uint32_t &offset : state.sampleOffsets)
    {
        offset = static_cast<uint32_t>(out.tellp());
        const uint8_t empty[80]{};
        zik::IO::PutBytes(out, empty, sizeof(empty));
    }
    ITWriter::WritePatterns(*this, state, out);
    ITWriter::WriteSampleData(*this, state, out);
    // Compatibility exports get neither extension block. The instrument block is given the
    // header's count, since it does not store one itself.
    if (!state.compatibilityExport)
    {
        if (GetNumInstruments() != 0)
            InstrumentExtensions::WriteSongBlock(*this, h.insNum, out);
        WriteSongExtensions(out);
    }
    WriteHeaderAndPointers(out, state);
    if (state.native)
        WriteNativeChunks(out);
    // A stream's error state stays set until it is cleared, so a failed write further up still
    // shows here.
    return out.good();
}
