/*
 * Loads a module with either the IT or the native magic into a CSoundFile. ReadIT probes the
 * header without touching the song, then runs its stages in a fixed order over one ITReaderState,
 * which carries the cursor, header, offsets and findings between them. Type and saved version must
 * be settled first, because the header values and the order list are read differently depending on
 * them. Reading the pointer lists leaves the cursor at the optional blocks and supplies the
 * offsets that later stages follow.
 */
#include "common/FileCursorText.h"
#include "common/Format.h"
#include "soundlib/model/LogLevel.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/ITReaderState.h"
#include "soundlib/formats/ITTrackerNames.h"

#include <algorithm>
#include <cstring>

// Answers from the song's type and not from the magic, so it is meaningful once DecideType has
// run.
bool ITReaderState::IsNative(const CSoundFile &song) const
{
    return song.GetType() == MOD_TYPE_NATIVE;
}

namespace
{

bool ProbeHeader(ITReaderState &state)
{
    zik::FileCursor &file = state.file;
    file.SeekToStart();
    uint8_t raw[ITFileHeader::Size];
    if (!file.ReadStruct192(raw))
        return false;
    ITFileHeader &h = state.header;
    h.Parse(raw);
    if (h.magic != ITFileHeader::MagicIMPM && h.magic != ITFileHeader::MagicNative)
        return false;
    if (h.insNum > 255 || h.smpNum > 3999)
        return false;
    // Orders take one byte and pointers four: 20 orders, 5 instruments, 10 samples and 8 patterns
    // need 20 + 4 * 23 = 112 bytes behind the header.
    const std::size_t tables = std::size_t(h.ordNum) + 4 * (std::size_t(h.insNum) + h.smpNum + h.patNum);
    return file.HasBytes(tables);
}

// Native data is located by an offset in the last four bytes; a file too short to hold one gives
// 0.
uint32_t LastWordOfFile(const zik::FileCursor &file)
{
    if (file.GetLength() < 4)
        return 0;
    zik::FileCursor tail = file.GetChunkAt(file.GetLength() - 4, 4);
    return tail.ReadUint32LE();
}

// The keyed serialisation stream of native files starts with "228".
bool PointsAtNativeStream(const zik::FileCursor &file, uint32_t offset)
{
    // A plain IT file can end in arbitrary bytes, so its last word counts as an offset only if the
    // marker stands where it points.
    if (offset < 0x100 || offset >= file.GetLength())
        return false;
    zik::FileCursor at = file.GetChunkAt(offset, 3);
    return at.MatchMagic("228");
}

} // namespace

namespace ITReader
{

// With the native magic the offset is stored without a check, and RecognizeWriter tests its range
// before using it. An IMPM file with a fitting version becomes native only if the stream is found.
// Otherwise the guessed version is stored, which steers ReadHeaderValues and the volume column
// decoding.
void DecideType(CSoundFile &song, ITReaderState &state)
{
    const ITFileHeader &h = state.header;
    song.InitializeForType(MOD_TYPE_IT);
    if (h.magic == ITFileHeader::MagicNative)
    {
        song.SetModuleType(MOD_TYPE_NATIVE);
        state.nativeDataOffset = LastWordOfFile(state.file);
    }
    else if (h.cwtv >= 0x889 && h.cwtv <= 0xFFF)
    {
        const uint32_t offset = LastWordOfFile(state.file);
        if (PointsAtNativeStream(state.file, offset))
        {
            song.SetModuleType(MOD_TYPE_NATIVE);
            state.nativeDataOffset = offset;
            if (h.cwtv > 0x891)
                song.LogMessage(LogLevel::Information,
                                u"The loaded file was made with a more recent Quaviro version and this version may "
                                u"not be able to load all the features or play the file correctly.");
        }
    }
    if (song.GetType() == MOD_TYPE_IT)
    {
        const ITWriterGuess guess = GuessITWriter(h);
        song.m_LastSavedWithVersion = guess.lastSavedWith;
        state.ownFile = guess.ownFile;
        state.trackerName = guess.trackerName;
    }
}

void ReadHeaderValues(CSoundFile &song, ITReaderState &state)
{
    const ITFileHeader &h = state.header;
    const std::pair<uint16_t, uint32_t> flagMap[] = {
        {ITFileHeader::LinearSlides, SongFlag::LinearSlides},
        {ITFileHeader::OldEffects, SongFlag::ITOldEffects},
        {ITFileHeader::CompatGxx, SongFlag::ITCompatGxx},
        {ITFileHeader::ExtendedFilterRange, SongFlag::ExtendedFilterRange},
    };
    for (const auto &[fileFlag, songFlag] : flagMap)
    {
        if (h.flags & fileFlag)
            song.m_SongFlags |= songFlag;
        else
            song.m_SongFlags &= ~songFlag;
    }
    song.m_SongName = zik::DecodeFixedText(zik::FixedTextMode::Blank, h.songName.data(), h.songName.size());

    const uint32_t savedWith = song.m_LastSavedWithVersion;
    // A nonzero version below 0x01170302 makes the highlights ignored, and the song keeps the
    // values it had.
    if ((h.special & ITFileHeader::RowHighlights) && (savedWith == 0 || savedWith >= 0x01170302))
    {
        song.m_DefaultRowsPerBeat = h.highlightMinor;
        song.m_DefaultRowsPerMeasure = h.highlightMajor;
    }
    // Doubles the file's scale, so 128 becomes 256, the upper limit.
    song.m_DefaultGlobalVolume = std::min(2u * h.globalVolume, 256u);
    if (h.speed != 0)
        song.m_DefaultSpeed = h.speed;
    // Held in ten-thousandths: tempo 125 becomes 1250000, and values below 31 are raised to 31.
    song.m_DefaultTempo = std::max<uint32_t>(h.tempo, 31) * 10000;
    song.m_SamplePreAmp = std::min<uint32_t>(h.mixVolume, 128);

    for (std::size_t channel = 0; channel < 64; channel++)
    {
        const uint8_t pan = h.channelPan[channel];
        // Leaves the channel's settings as they are, without the reset below.
        if (pan == 0xFF)
            continue;
        ChannelSettings &settings = song.m_ChannelSettings[channel];
        settings.Reset();
        settings.volume = std::min<uint16_t>(h.channelVolume[channel], 64);
        if (pan & 0x80)
            settings.flags |= ChannelSettings::FlagMute;
        // Byte 0xA0 is a muted channel with value 32, giving panning 128. Values above 64 leave
        // the panning that Reset set, and 100 also turns on surround.
        const uint8_t value = pan & 0x7F;
        if (value <= 64)
            settings.panning = uint16_t(value * 4);
        if (value == 100)
            settings.flags |= ChannelSettings::FlagSurround;
    }
}

bool ReadOrdersAndPointers(CSoundFile &song, ITReaderState &state)
{
    const ITFileHeader &h = state.header;
    zik::FileCursor &file = state.file;
    file.Seek(ITFileHeader::Size);
    Sequence &order = song.m_Sequences();
    // These versions store a 16-bit 0, a 32-bit count and 32-bit entries instead of the header's
    // ordNum bytes. The count is checked before the resize, so a damaged one cannot demand a huge
    // list.
    if (state.IsNative(song) && h.cwtv >= 0x88B && h.cwtv <= 0x88D)
    {
        if (file.ReadUint16LE() != 0)
            return false;
        const uint32_t count = file.ReadUint32LE();
        if (count > 4000 || !file.HasBytes(std::size_t(count) * 4))
            return false;
        order.resize(count);
        for (auto &entry : order)
            entry = static_cast<PATTERNINDEX>(file.ReadUint32LE());
    }
    else if (!ReadOrdersU8(order, file, h.ordNum, 0xFF, 0xFE))
        return false;

    if (!file.ReadUint32Vector(state.instrumentOffsets, h.insNum) ||
        !file.ReadUint32Vector(state.sampleOffsets, h.smpNum) || !file.ReadUint32Vector(state.patternOffsets, h.patNum))
        return false;

    // The lowest nonzero offset, or the file length if there is none, bounds the optional blocks
    // read by ReadBlocks. An offset of 0 means no record and would pull the bound to 0.
    std::size_t start = file.GetLength();
    for (const auto *list : {&state.instrumentOffsets, &state.sampleOffsets, &state.patternOffsets})
        for (uint32_t offset : *list)
            if (offset != 0)
                start = std::min<std::size_t>(start, offset);
    if ((h.special & ITFileHeader::MessageAttached) && h.messageOffset != 0)
        start = std::min<std::size_t>(start, h.messageOffset);
    state.dataStart = start;
    return true;
}

} // namespace ITReader

bool CSoundFile::ReadIT(zik::FileCursor &file, LoadFlags flags)
{
    ITReaderState state(file, flags);
    if (!ProbeHeader(state))
        return false;
    // A probe stops here, before the first change to the song.
    if (flags == LoadFlags::ProbeOnly)
        return true;

    ITReader::DecideType(*this, state);
    ITReader::ReadHeaderValues(*this, state);
    // The last stage that can fail the load; the song has been initialised and partly filled by
    // then.
    if (!ITReader::ReadOrdersAndPointers(*this, state))
        return false;
    ITReader::ReadBlocks(*this, state);
    ITReader::ReadInstruments(*this, state);
    ITReader::ReadSamples(*this, state);
    ITReader::CheckXMConversionTrace(*this, state);
    m_MinPeriod = 0;
    m_MaxPeriod = 0x7FFFFFFF;
    // Comes after the samples, because the extension blocks follow their data, and before
    // RecognizeWriter, which may replace the saved version that the pattern decoding uses.
    ITReader::ReadPatternsAndExtensions(*this, state);
    ITReader::RecognizeWriter(*this, state);
    return true;
}
