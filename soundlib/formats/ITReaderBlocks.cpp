// The optional blocks between the parapointer lists and the first data: the UNMO3 traces, the edit history,
// the embedded MIDI macros, pattern and channel names, the plug-in chunks and the song message.

#include "soundlib/Sndfile.h"
#include "soundlib/formats/ITReaderState.h"
#include "soundlib/formats/ITRecords.h"
#include "soundlib/formats/ITTrackerNames.h"

#include <algorithm>
#include <cstring>

namespace
{

// The optional blocks have no offsets of their own, so a block is plausible only if it ends at or
// before the first record.
bool FitsBeforeData(const ITReaderState &state, std::size_t bytes)
{
    return state.file.Tell() + bytes <= state.dataStart;
}

// Looks for one zero 32-bit word per sample. The 2 extra bytes leave room for the 16-bit value
// that ReadEditHistory reads next. If a word is nonzero, the cursor goes back, since the bytes
// then belong to the next block.
void ReadUnmo3SampleTrace(ITReaderState &state)
{
    const ITFileHeader &h = state.header;
    zik::FileCursor &file = state.file;
    if (h.insNum != 0 || h.smpNum == 0 || !FitsBeforeData(state, 4 * std::size_t(h.smpNum) + 2))
        return;
    const std::size_t start = file.Tell();
    bool allZero = true;
    for (uint16_t i = 0; i < h.smpNum; i++)
        allZero &= file.ReadUint32LE() == 0;
    if (allZero)
        state.trackerName = u"UNMO3 <= 2.4";
    else
        file.Seek(start);
}

void ReadEditHistory(CSoundFile &song, ITReaderState &state)
{
    const ITFileHeader &h = state.header;
    zik::FileCursor &file = state.file;
    if (h.special & ITFileHeader::EditHistory)
    {
        const std::size_t countAt = file.Tell();
        const uint16_t count = file.ReadUint16LE();
        // A count of 3 needs 24 bytes before the first record. If the entries do not fit, the
        // cursor returns to before the count, so the same bytes are tried as the next block.
        if (file.HasBytes(8 * std::size_t(count)) && FitsBeforeData(state, 8 * std::size_t(count)))
        {
            song.m_FileHistory.clear();
            song.m_FileHistory.reserve(count);
            for (uint16_t i = 0; i < count; i++)
            {
                ITHistoryEntry entry;
                file.ReadStruct8OrZero(entry);
                FileHistory converted;
                entry.ConvertToSong(converted);
                song.m_FileHistory.push_back(converted);
            }
            if (count == 0 && state.unmo3Trace)
                state.trackerName = (h.special & ITFileHeader::RowHighlights) ? u"UNMO3 <= 2.4.0.1" : u"UNMO3";
        }
        else
            file.Seek(countAt);
    }
    else if (state.unmo3Trace && h.special <= 1)
    {
        // Without the history flag two zero bytes can still stand here. They are consumed as part
        // of the trace; other bytes are handed back to the next reader.
        const std::size_t at = file.Tell();
        if (file.HasBytes(2) && file.ReadUint16LE() == 0)
            state.trackerName = u"UNMO3 <= 2.4";
        else
            file.Seek(at);
    }
}

// Either flag is enough to expect the macro block.
void ReadMidiConfiguration(CSoundFile &song, ITReaderState &state)
{
    const ITFileHeader &h = state.header;
    if (!(h.flags & ITFileHeader::ReqEmbeddedMidi) && !(h.special & ITFileHeader::EmbeddedMidiConfig))
        return;
    MacroConfiguration &macros = song.m_MidiCfg;
    static_assert(MacroConfiguration::kByteSize == 4896);
    // All or nothing: when too few bytes remain, the macros are zeroed and the cursor stays where
    // it is.
    if (state.file.HasBytes(MacroConfiguration::kByteSize))
        state.file.ReadBytes(macros.Bytes(), MacroConfiguration::kByteSize);
    else
        std::memset(macros.Bytes(), 0, MacroConfiguration::kByteSize);
    // The bytes come raw from the file and need not contain terminators.
    macros.TerminateStrings();
    // Cleared only after the read, so that the cursor has still passed the block in files of these
    // versions.
    if (h.cwtv < 0x214)
        macros.ClearSFxAndZxx();
}

void ReadNames(CSoundFile &song, ITReaderState &state)
{
    zik::FileCursor &file = state.file;
    if (file.MatchMagic("PNAM"))
    {
        const uint32_t length = file.ReadUint32LE();
        zik::FileCursor names = file.ReadChunk(length);
        // Sized by the chunk actually obtained, which can be shorter than the stored length.
        // NamePattern later cuts this buffer into 32-byte names.
        state.patternNames.resize(names.GetLength());
        names.ReadBytes(state.patternNames.data(), state.patternNames.size());
    }
    // A minimum that the names below or ScanChannels can raise.
    song.m_NumChannels = 1;
    if (file.MatchMagic("CNAM"))
    {
        const uint32_t length = file.ReadUint32LE();
        // 200 bytes give 10 channels. 3000 bytes would give 150 and are capped at 127, although
        // the whole chunk is taken from the file.
        const uint16_t count = static_cast<uint16_t>(std::min<uint32_t>(length / 20, 127));
        song.m_NumChannels = std::max<uint16_t>(count, 1);
        zik::FileCursor names = file.ReadChunk(length);
        for (uint16_t channel = 0; channel < count; channel++)
            names.ReadFixedStringToBuffer20(song.m_ChannelSettings[channel].name, 20);
    }
}

} // namespace

namespace ITReader
{

// The blocks must be read in file order, because each reader leaves the cursor where the next
// block is expected. Running one earlier or skipping its rewind would shift those after it.
void ReadBlocks(CSoundFile &song, ITReaderState &state)
{
    const ITFileHeader &h = state.header;
    zik::FileCursor &file = state.file;
    state.unmo3Trace = ITHasUnmo3Trace(h);
    if (state.unmo3Trace)
    {
        ReadUnmo3SampleTrace(state);
        // Replaces a name set by the sample trace; ReadEditHistory can still replace this one.
        if (h.cwtv == 0)
            state.trackerName = u"UNMO3 v0/1";
    }
    ReadEditHistory(song, state);
    ReadMidiConfiguration(song, state);
    ReadNames(song, state);

    if (file.Tell() < state.dataStart)
    {
        // Without records or data after them the chunks run to the file's end, over the extension blocks: the
        // blocks read end where the chunks stop, not where the next structure would be.
        const std::size_t start = file.Tell();
        zik::FileCursor chunks = file.ReadChunk(state.dataStart - start);
        state.moduChunkSeen = song.LoadTrailingChunks(chunks);
        file.Seek(start + chunks.Tell());
    }
    // The extension blocks are later sought from the highest position reached, so the blocks read
    // here have to count.
    state.Reach(file.Tell());
    // The message is found by its own offset, independent of the cursor. With an offset at or
    // beyond the file's end it is left out.
    if ((h.special & ITFileHeader::MessageAttached) && h.messageLength > 0 && h.messageOffset < file.GetLength())
    {
        zik::FileCursor message = file.GetChunkAt(h.messageOffset, h.messageLength);
        // The header promises a message longer than what is left of the file.
        if (message.GetLength() < h.messageLength)
            zik::FileCursor::NoteShortRead();
        song.m_SongMessage.SetFromFile(message, h.messageLength, SongMessage::leCR);
        state.Reach(h.messageOffset + message.GetLength());
    }
}

} // namespace ITReader
