// Patterns, the extension blocks after the sample data, and the final naming of the writing program.

#include "common/Format.h"
#include "soundlib/model/LogLevel.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/ITPatterns.h"
#include "soundlib/formats/ITReaderState.h"
#include "soundlib/formats/ITTrackerNames.h"
#include "soundlib/formats/InstrumentExtensions.h"

#include <algorithm>
#include <cstdio>

namespace
{

// The stored part of the 8-byte record header. packedLength counts the bytes after that header,
// not the header itself.
struct PatternHeader
{
    uint16_t packedLength = 0;
    uint16_t rows = 0;
};

bool ReadPatternHeader(zik::FileCursor &file, PatternHeader &header)
{
    if (!file.HasBytes(8))
        return false;
    header.packedLength = file.ReadUint16LE();
    header.rows = file.ReadUint16LE();
    file.Advance(4);
    return true;
}

// The message about surplus patterns is logged even when the caller asked for none; the count is
// then 0. An IT file with 300 patterns loads the first 240.
PATTERNINDEX PatternsToLoad(CSoundFile &song, ITReaderState &state)
{
    const uint16_t limit = state.IsNative(song) ? 4000 : 240;
    const uint16_t inFile = state.header.patNum;
    if (inFile > limit)
        song.LogMessage(LogLevel::Information,
                        zik::FormatPlaceholders(u"The module contains %1 patterns but only %2 patterns can be loaded "
                                                u"in this Quaviro version.",
                                                inFile, limit));
    if (!HasFlag(state.flags, LoadFlags::Patterns))
        return 0;
    return std::min(inFile, limit);
}

// Has to run before DecodePatterns, because patterns take the song's channel count and cells
// beyond it are dropped. The count starts from the channel names and can only grow here.
void ScanChannels(CSoundFile &song, ITReaderState &state, PATTERNINDEX count)
{
    zik::FileCursor &file = state.file;
    for (PATTERNINDEX pat = 0; pat < count; pat++)
    {
        const uint32_t offset = state.patternOffsets[pat];
        PatternHeader header;
        if (offset == 0 || !file.Seek(offset) || !ReadPatternHeader(file, header))
            continue;
        // A pattern with such a row count adds neither channels nor a reached position.
        if (header.rows < 1 || header.rows > 1024)
            continue;
        zik::FileCursor packed = file.ReadChunk(header.packedLength);
        ScanITPatternChannels(packed, song.m_NumChannels);
        // Pattern data can lie behind the samples, and the search for the extension blocks must
        // then begin after it.
        state.Reach(file.Tell());
    }
}

// The extension blocks follow the sample data; when a compressed sample was passed over without decoding, its
// end is unknown and the blocks are searched for, hopping over one compressed block at a time.
void FindExtensionBlocks(ITReaderState &state)
{
    zik::FileCursor &file = state.file;
    while (file.HasBytes(4))
    {
        if (file.MatchMagic("XKIZ") || file.MatchMagic("SKIZ"))
        {
            const uint32_t code = file.ReadUint32LE();
            // Steps back over the 4-byte magic and the 4-byte code. On success the cursor is left
            // at the magic; otherwise its first two bytes are read below as a block length.
            file.Seek(file.Tell() - 8);
            // Compressed data can hold the same letters by chance. The match counts only if none
            // of the next four bytes has its top bit set and at least one has a bit of 0x60 set,
            // so four zero bytes are rejected.
            bool highBit = false, letterBit = false;
            for (int i = 0; i < 4; i++)
            {
                const uint8_t byte = uint8_t(code >> (8 * i));
                highBit |= (byte & 0x80) != 0;
                letterBit |= (byte & 0x60) != 0;
            }
            if (!highBit && letterBit)
                return;
        }
        // Length 0x0123 moves the cursor by 2 + 291 bytes. A length of 0 still moves it by 2, so
        // the search cannot stand still.
        file.Advance(file.ReadUint16LE());
    }
}

void NamePattern(Pattern &pattern, const ITReaderState &state, PATTERNINDEX index)
{
    // With 70 bytes of names, pattern 2 starts at 64 and gets the remaining 6 bytes, while pattern
    // 3 would start at 96 and stays unnamed.
    const std::size_t at = std::size_t(index) * 32;
    if (at + 1 > state.patternNames.size())
        return;
    const std::size_t length = std::min<std::size_t>(32, state.patternNames.size() - at);
    pattern.SetName(zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, state.patternNames.data() + at, length));
}

void DecodePatterns(CSoundFile &song, ITReaderState &state, PATTERNINDEX count)
{
    zik::FileCursor &file = state.file;
    song.m_Patterns.SetSize(count);
    for (PATTERNINDEX pat = 0; pat < count; pat++)
    {
        const uint32_t offset = state.patternOffsets[pat];
        // An absent pattern, or one whose offset lies outside the file, becomes an empty one of 64
        // rows and can still have a name.
        if (offset == 0 || offset >= file.GetLength())
        {
            if (!song.m_Patterns.CreateAt(pat, 64))
            {
                song.LogMessage(LogLevel::Information,
                                zik::FormatPlaceholders(u"Allocating patterns failed starting from pattern %1", pat));
                return;
            }
            NamePattern(song.m_Patterns[pat], state, pat);
            continue;
        }
        PatternHeader header;
        // A failure here leaves this slot without a pattern and goes on with the next, while a
        // failed allocation above ends the loop.
        if (!file.Seek(offset) || !ReadPatternHeader(file, header) || !song.m_Patterns.CreateAt(pat, header.rows))
            continue;
        Pattern &pattern = song.m_Patterns[pat];
        NamePattern(pattern, state, pat);
        UnpackITPattern(file.ReadChunk(header.packedLength), pattern, state.IsNative(song),
                        song.m_LastSavedWithVersion);
    }
}

} // namespace

namespace ITReader
{

void ReadPatternsAndExtensions(CSoundFile &song, ITReaderState &state)
{
    zik::FileCursor &file = state.file;
    const PATTERNINDEX count = PatternsToLoad(song, state);
    ScanChannels(song, state, count);

    // ScanChannels has moved the cursor, so it is set to the end of what has been read, limited to
    // the file length.
    file.Seek(std::min(state.highestPosition, file.GetLength()));
    if (state.sampleSizeUnknown)
        FindExtensionBlocks(state);
    if (InstrumentExtensions::ReadSongBlock(song, file))
        state.ownFile = true;
    // Must precede ReadSongExtensions, or the reset would wipe compatibility flags and mix levels
    // read there.
    if (state.ownFile && !state.moduChunkSeen)
    {
        song.m_CompatFlags.Reset();
        song.m_MixLevels = 0;
    }
    song.ReadSongExtensions(file, false);
    // Decoding seeks from pattern to pattern, so it comes after the readers that depend on the
    // cursor position found above.
    DecodePatterns(song, state, count);
}

// Collects the evidence in one finding, lets RecognizeITTracker amend it and copies the results
// back. The saved version and tracker name go in as guesses and come out as the final values.
void RecognizeWriter(CSoundFile &song, ITReaderState &state)
{
    const ITFileHeader &h = state.header;
    ITTrackerFinding finding;
    finding.moduChunkSeen = state.moduChunkSeen;
    finding.sampleCount = song.GetNumSamples();
    finding.firstSampleFileName = zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull,
                                                       song.m_Samples[1].m_FileName, sizeof(Sample::m_FileName));
    finding.editHistoryEmpty = song.m_FileHistory.empty();
    finding.lastSavedWith = song.m_LastSavedWithVersion;
    finding.trackerName = state.trackerName;
    RecognizeITTracker(h, finding);
    song.m_LastSavedWithVersion = finding.lastSavedWith;
    for (std::size_t flag : finding.compatFlagsToSet)
        song.m_CompatFlags.Set(flag);
    if (finding.addHistoryEntry)
    {
        FileHistory entry;
        entry.openTime = finding.historyRunTime;
        song.m_FileHistory.push_back(entry);
    }

    // The offset may be the unchecked last word of the file, so it is tested for 0 and against the
    // file length before the chunk is taken.
    if (state.IsNative(song) && h.cwtv > 0x889 && state.nativeDataOffset != 0 &&
        state.nativeDataOffset < state.file.GetLength())
    {
        zik::FileCursor native = state.file.GetChunkAt(state.nativeDataOffset, state.file.GetLength());
        song.ReadNativeChunks(native, h.cwtv);
    }

    FormatDetails &details = song.m_FormatDetails;
    if (state.IsNative(song))
    {
        details.formatName = u"Quaviro ZIKM";
        details.type = u"zikm";
    }
    else
    {
        char minor[8];
        // The low byte is printed as two hex digits, so cmwt 0x0214 gives "2.14".
        std::snprintf(minor, sizeof(minor), "%02x", h.cmwt & 0xFF);
        details.formatName =
            zik::FormatPlaceholders(u"Impulse Tracker %1.%2", h.cmwt >> 8, zik::ToWide(zik::Charset::ASCII, minor));
        details.type = u"it";
    }
    details.madeWithTracker = finding.trackerName;
    // Chosen last, when the saved version is settled: a nonzero version selects Windows-1252,
    // otherwise the DOS code page applies.
    details.charset = song.m_LastSavedWithVersion != 0 ? zik::Charset::Windows1252 : zik::Charset::CP437;
}

} // namespace ITReader
