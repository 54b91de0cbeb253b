// Chord keys: the notes of a chord from the program's chord table into the cursor row, spread over the channels of
// the cursor's record group, previewed together and stopped together when the key goes up.

#include "zikdesk/pattern/ViewPattern.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/pattern/PatternEntry.h"

#include <algorithm>
#include <vector>

// Turns one key into up to four notes, writes them into the pattern when editing is enabled, and
// previews them. EnterChord gets the notes from BuildChordNotes and remembers the key and the
// chord's base; StopChord builds the notes again from those two values to send the note-offs.
// m_NoteChannel, indexed by note - 1, tells StopChord which channel a note sounds on. Because of
// this shared state, an old chord has to be stopped before a new key is remembered.
std::uint32_t CViewPattern::BuildChordNotes(std::uint8_t note, std::array<std::uint8_t, 4> &notes,
                                            std::uint8_t previousNote, std::uint8_t *base) const
{
    const CSoundFile *song = Song();
    if (!song)
        return 0;
    const ChordRecord *table = m_ChordTable ? m_ChordTable() : nullptr;
    if (!table)
    {
        // The defaults are static because table still points into them after this block ends. They
        // serve when neither the m_ChordTable callback nor the application settings supply a
        // table.
        static const auto defaults = AppSettings::DefaultChords();
        const AppSettings *settings = PatternViewOptions::ApplicationSettings();
        table = settings ? settings->m_Chords.data() : defaults.data();
    }
    const PatternEntry::ChordNotes chord =
        PatternEntry::BuildChordNotes(note, BaseOctave(), previousNote, table, song->GetModSpecifications());
    notes = chord.notes;
    if (base)
        *base = chord.base;
    return chord.count;
}

// Picks the instrument in order of preference: the split instrument for a note in the split range,
// then the one selected in the pane, then m_FoundInstrument, which EnterChord sets when it has to
// search the rows above.
std::uint16_t CViewPattern::NoteOffInstrument(std::uint8_t note) const
{
    const SplitKeyboardSettings *split = SplitSettings();
    if (note < Notes::PCSmooth && PatternEntry::IsSplitNote(split, note) && split->splitInstrument != 0)
        return split->splitInstrument;
    const auto current = static_cast<std::uint16_t>(SendCtrlMessage(paneCurrentInstrument));
    return current != 0 ? current : m_FoundInstrument;
}

// Clears the remembered key before anything else, so a second call finds 0 and sends no further
// note-offs. When it returns 0 for lack of a key or document, notes is left as the caller passed
// it.
std::uint32_t CViewPattern::StopChord(std::array<std::uint8_t, 4> &notes)
{
    SetStatus(psChordPlaying, false);
    const std::uint8_t key = m_PrevChordNote;
    m_PrevChordNote = 0;
    if (key == 0 || !m_Document)
        return 0;
    const std::uint32_t count = BuildChordNotes(key, notes, m_PrevChordBaseNote);
    const std::uint16_t instrument = NoteOffInstrument(key);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // Notes count from 1, so note 61 uses entry 60. The entry is reset to 0xFFFF after the
        // note-off so that a stale channel is not used again.
        std::uint16_t &voice = m_NoteChannel[notes[i] - 1];
        m_Document->NoteOff(notes[i], true, instrument, voice);
        voice = 0xFFFF;
    }
    return count;
}

void CViewPattern::EnterChord(std::uint8_t note)
{
    CSoundFile *song = Song();
    const Pattern *pattern = CurrentPatternData();
    const std::uint32_t channels = NumChannels();
    const std::uint32_t row = m_Cursor.GetRow();
    const std::uint32_t cursorChannel = m_Cursor.GetChannel();
    if (!song || !m_Document || !pattern || row >= pattern->GetNumRows() || cursorChannel >= channels)
        return;

    // A relative chord builds on the note already in the cell, or on the previous chord's base.
    const PatternCell &cursorCell = pattern->GetCell(row, static_cast<CHANNELINDEX>(cursorChannel));
    const std::uint8_t previous = cursorCell.IsNote() ? cursorCell.note : m_PrevChordBaseNote;
    std::array<std::uint8_t, 4> notes{};
    std::uint8_t base = 0;
    const std::uint32_t count = BuildChordNotes(note, notes, previous, &base);
    if (count == 0)
        return;

    // The chord is built in a copy of the row, so the pattern stays untouched until it is known
    // whether anything changes and the undo step is saved.
    std::vector<PatternCell> cells(channels);
    for (std::uint32_t ch = 0; ch < channels; ++ch)
        cells[ch] = pattern->GetCell(row, static_cast<CHANNELINDEX>(ch));
    PatternCell &first = cells[cursorChannel];
    if (first.IsPcNote())
        first.Clear();
    ApplySplitKeyboard(first, notes[0]);
    const std::uint8_t instrument = first.instr;

    // One note per channel of the cursor's group, upwards from the cursor; notes beyond the last channel are left out.
    const std::uint32_t group = m_Document->GetChannelRecordGroup(cursorChannel);
    m_ChordChannels.fill(0xFFFF);
    bool changed = false;
    std::uint32_t ch = cursorChannel;
    // Each note takes the next channel of the same group. With the cursor on channel 1 and
    // channels 1, 3 and 4 in its group, three notes land on 1, 3 and 4. A note that finds no
    // channel keeps 0xFFFF in m_ChordChannels.
    for (std::uint32_t i = 0; i < count; ++i, ++ch)
    {
        while (ch < channels && m_Document->GetChannelRecordGroup(ch) != group)
            ++ch;
        if (ch >= channels)
            break;
        PatternCell &target = cells[ch];
        if (target.IsPcNote())
            target.Clear();
        target.note = notes[i];
        // Without an instrument on the cursor cell, the other channels keep the instrument they
        // already had.
        if (instrument != 0)
            target.instr = instrument;
        m_PreviousNote[ch] = notes[i];
        m_ChordChannels[i] = static_cast<std::uint16_t>(ch);
        changed = changed || !(target == pattern->GetCell(row, static_cast<CHANNELINDEX>(ch)));
    }
    SetStatus(psChordPlaying, true);

    const bool recording = IsEditingEnabled();
    const bool live = IsLiveRecord();
    if (recording)
    {
        SetSelectionRect(m_Cursor, m_Cursor);
        if (changed)
        {
            // The undo step must be saved before the cells are overwritten. It starts at the
            // cursor's channel because the chord spreads only to the right.
            PrepareUndo(PatternCursor(row, cursorChannel, 0), PatternCursor(row, channels - 1, PatternCursor::LastColumn),
                        "Chord Entry");
            {
                AudioCriticalSection lock;
                Pattern &into = song->m_Patterns[m_CurrentPattern];
                for (std::uint32_t c = cursorChannel; c < channels; ++c)
                    into.GetCell(row, static_cast<CHANNELINDEX>(c)) = cells[c];
            }
            SetModified(true);
        }
        RepaintRow(static_cast<std::int32_t>(row));
    }

    const bool wholeRow = m_Options.Has(PatternViewOptions::PlayWholeRow);
    if (m_Options.Has(PatternViewOptions::PlayNewNotes) || wholeRow || !recording)
    {
        if (m_PrevChordNote != 0)
        {
            // The old chord is stopped while m_PrevChordNote and m_PrevChordBaseNote still
            // describe it. StopChord also clears psChordPlaying, so the flag is set again for the
            // new chord.
            std::array<std::uint8_t, 4> sounding{};
            StopChord(sounding);
            SetStatus(psChordPlaying, true);
        }
        const bool playRow = wholeRow && !live;
        if (playRow)
        {
            PlayRow(static_cast<std::int32_t>(row));
            if (recording)
            {
                // The row already contains the chord here and PlayRow sounds it, so the channels
                // are noted for the later note-offs.
                for (std::uint32_t i = 0; i < count; ++i)
                {
                    if (m_ChordChannels[i] != 0xFFFF)
                        m_NoteChannel[notes[i] - 1] = m_ChordChannels[i];
                }
            }
        }
        // When not recording, the chord is not in the pattern, so playing the row alone would
        // leave it out.
        if (!playRow || !recording)
        {
            std::uint16_t previewInstrument = CurrentPatternData()->GetCell(row, static_cast<CHANNELINDEX>(cursorChannel)).instr;
            // The test for row > 0 keeps row - 1 from wrapping around on the first row.
            if (previewInstrument == 0 && row > 0)
            {
                previewInstrument = NearestInstrumentAbove(row - 1, cursorChannel);
                m_FoundInstrument = previewInstrument;
            }
            for (std::uint32_t i = 0; i < count; ++i)
                PreviewNote(notes[i], previewInstrument, -1, cursorChannel);
        }
    }
    m_PrevChordNote = note;
    m_PrevChordBaseNote = base;

    if (recording && !live)
        StepAfterEntry(row, true);
}
