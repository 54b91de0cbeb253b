// Typing into the cursor cell: notes (with their preview and release), instrument, volume, effect and parameter
// keys, and the clear commands. Every change goes through WriteCell, which saves the undo step, writes the cell
// under the audio lock and ends the edit as all edits do.

#include "zikdesk/pattern/ViewPattern.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/MIDIMacros.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocMidi.h"
#include "zikdesk/pattern/PatternEntry.h"

#include <algorithm>

// Returns true only when the stored cell really changed; an equal cell, a row or channel out of
// range or a lacking song gives false and leaves no undo step. EnterNote relies on that result to
// tell whether it must repaint the row itself. The target chooses the path: NoPattern or the shown
// pattern takes the view's own undo and modified calls, while another pattern takes the
// document's.
bool CViewPattern::WriteCell(std::uint32_t row, std::uint32_t channel, const PatternCell &cell, const char *description,
                             std::uint16_t target)
{
    CSoundFile *song = Song();
    if (target != NoPattern && target != m_CurrentPattern)
    {
        // A live entry quantised past the shown pattern lands in the pattern that plays next.
        if (!song || !m_Document || !song->m_Patterns.IsValidPat(target) ||
            row >= song->m_Patterns[target].GetNumRows() || channel >= NumChannels())
            return false;
        // The shown pattern's helpers work on m_CurrentPattern, so this branch does their work
        // itself: undo, redo, modified flag, view update, accessibility and repaint.
        PatternCell &into = song->m_Patterns[target].GetCell(row, static_cast<CHANNELINDEX>(channel));
        if (into == cell)
            return false;
        // The undo copy must be taken while the old cell is still in place, and outside the lock
        // so the player does not wait for it. The redo list is dropped only when an undo step was
        // really stored.
        if (m_Document->PrepareUndo(target, channel, row, 1, 1, description, false))
            m_Document->ClearRedo();
        {
            AudioCriticalSection lock;
            into = cell;
        }
        m_Document->SetModified();
        // The update hint carries the pattern number above its low ten bits, so the other views
        // learn that the target pattern changed and not the one shown here.
        m_Document->UpdateAllViews(this, (std::uint32_t(target) << 10) | 0x90);
        RecordAccessibilityChange();
        Invalidate(QRect(0, m_Geometry.headerHeight, ClientWidth(), ClientHeight() - m_Geometry.headerHeight));
        return true;
    }
    const Pattern *pattern = CurrentPatternData();
    if (!song || !pattern || row >= pattern->GetNumRows() || channel >= NumChannels())
        return false;
    const PatternCell &old = pattern->GetCell(row, static_cast<CHANNELINDEX>(channel));
    if (old == cell)
        return false;
    const PatternCursor at(row, channel, 0);
    PrepareUndo(at, at, description);
    {
        AudioCriticalSection lock;
        song->m_Patterns[m_CurrentPattern].GetCell(row, static_cast<CHANNELINDEX>(channel)) = cell;
    }
    SetModified(true);
    return true;
}

// Reads the order list from the view's position: with orders 4, skip, 7 and the view on the first,
// the result is pattern 7. NoPattern means that nothing can be named: the view stands on the last
// order, its order entry does not hold the shown pattern, or the next entry that is not a skip is
// no valid pattern with rows.
std::uint16_t CViewPattern::NextPatternForRecording() const
{
    const CSoundFile *song = Song();
    if (!song)
        return NoPattern;
    const Sequence &order = song->m_Sequences();
    if (m_CurrentOrder + 1u >= order.size() || order[m_CurrentOrder] != m_CurrentPattern)
        return NoPattern;
    ORDERINDEX next = static_cast<ORDERINDEX>(m_CurrentOrder + 1);
    while (next < order.size() && order[next] == kOrderSkip)
        next++;
    if (next >= order.size() || !song->m_Patterns.IsValidPat(order[next]) ||
        song->m_Patterns[order[next]].GetNumRows() == 0)
        return NoPattern;
    return order[next];
}

// Live recording snaps whenever a grid is set; MIDI input outside live recording snaps only when
// notes are set to start playback. A grid of 0 turns snapping off for both.
bool CViewPattern::QuantizesEntry(bool live, bool fromMidi) const
{
    if (m_Options.recordQuantize == 0)
        return false;
    return live || (fromMidi && MidiInputOptions::Current().Has(MidiInputOptions::PlayOnNotes));
}

// Changes both arguments in place, since snapping can carry an entry over the end of its pattern.
// In a pattern of 64 rows a snapped row of 64 becomes row 0 of the following pattern, or row 63
// when no following pattern is known. An invalid pattern number is replaced by the shown pattern
// first.
void CViewPattern::QuantizeEntryRow(std::uint16_t &pattern, std::uint32_t &row) const
{
    const CSoundFile *song = Song();
    if (!song)
        return;
    // The grid is laid over the pattern the entry goes to, which may be the playing one rather than the shown one.
    if (!song->m_Patterns.IsValidPat(pattern))
        pattern = m_CurrentPattern;
    if (!song->m_Patterns.IsValidPat(pattern) || song->m_Patterns[pattern].GetNumRows() == 0)
        return;
    const std::uint32_t rows = song->m_Patterns[pattern].GetNumRows();
    row = PatternEntry::QuantizedRow(row, m_PlayTick, m_TicksPerRow, m_Options.recordQuantize);
    if (row < rows)
        return;
    // The order after the view's tells what plays next only for the pattern the view shows.
    std::uint16_t next = NoPattern;
    // With pattern loop on, the same pattern plays again, so the entry wraps to its own row 0
    // whatever the order list says.
    if (song->m_SongFlags & SongFlag::PatternLoop)
        next = pattern;
    else if (pattern == m_CurrentPattern)
        next = NextPatternForRecording();
    if (next == NoPattern)
        row = rows - 1;
    else
        pattern = next, row = 0;
}

// Moves on from the row that was written, not from the cursor's row, as the two can differ for
// chords. With 64 rows, a step of 4 from row 62 would reach 66: without continuous scroll the
// cursor then stays, with it the row past the end is handed to SetCurrentRow, which may wrap only
// if the caller allowed it. The selection shrinks to the cursor in both cases.
void CViewPattern::StepAfterEntry(std::uint32_t row, bool wrap)
{
    if (m_EditStep == 0)
        return;
    const bool continuous = m_Options.Has(PatternViewOptions::ContinuousScroll);
    if (row + m_EditStep < PatternRows() || continuous)
    {
        SetStatus(psKeyboardDragSelect, false);
        SetCurrentRow(row + m_EditStep, wrap && continuous, true);
    }
    SetSelectionRect(m_Cursor, m_Cursor);
}

void CViewPattern::PreviewNote(std::uint8_t note, std::uint16_t instrument, int volume, std::uint32_t channel)
{
    if (!m_Document)
        return;
    // The channel table goes along by address, so that the channel the note plays on can be kept
    // there; ReleaseEnteredNote reads it again to stop the note.
    m_Document->PlayNote(note, instrument, volume, channel, &m_NoteChannel);
}

const SplitKeyboardSettings *CViewPattern::SplitSettings() const
{
    return m_Document ? m_Document->GetSplitKeyboardSettings() : nullptr;
}

// Fills in note and instrument only, and returns whether the note belongs to the lower zone. A
// lower-zone note is moved by the split's settings and takes the split's instrument; when the
// split names none, the moved note goes with the instrument selected in the pane. If that is 0
// too, the cell keeps the instrument it had.
bool CViewPattern::ApplySplitKeyboard(PatternCell &cell, std::uint8_t note) const
{
    const auto current = static_cast<std::uint16_t>(SendCtrlMessage(paneCurrentInstrument));
    const SplitKeyboardSettings *split = SplitSettings();
    const CSoundFile *song = Song();
    const bool lowerZone = note < Notes::PCSmooth && PatternEntry::IsSplitNote(split, note);
    if (lowerZone && song)
    {
        const std::uint8_t moved = PatternEntry::SplitZoneNote(note, *split, song->GetModSpecifications());
        if (split->splitInstrument != 0)
        {
            cell.note = moved;
            // The cell stores the instrument in a byte, so a larger number is held at 255 instead
            // of wrapping round to a wrong low one.
            cell.instr = static_cast<std::uint8_t>(std::min<std::uint16_t>(split->splitInstrument, 0xFF));
            return true;
        }
        note = moved;
    }
    cell.note = note;
    if (current != 0)
        cell.instr = static_cast<std::uint8_t>(current);
    return lowerZone;
}

// Looks for a channel of the given record group, going round from start: with 8 channels and a
// start of 6 it tries 6, 7, 0, 1 and so on. A channel is busy while a held key is noted for it in
// either active-note table. The first free one wins; with takeBusy set, the last busy one met
// serves when none is free. 0xFFFF means no channel was found.
std::uint32_t CViewPattern::PickRecordChannel(std::uint32_t group, bool takeBusy, std::uint32_t start) const
{
    const std::uint32_t channels = NumChannels();
    if (!m_Document || channels == 0)
        return 0xFFFF;
    std::uint32_t busy = 0xFFFF;
    for (std::uint32_t i = 0; i + 1 < channels; ++i)
    {
        const std::uint32_t ch = (start + i) % channels;
        if (m_Document->GetChannelRecordGroup(ch) != group)
            continue;
        const auto holds = [ch](const std::array<std::uint8_t, 121> &table)
        { return std::find(table.begin(), table.end(), static_cast<std::uint8_t>(ch)) != table.end(); };
        const bool used = holds(m_ActiveNoteChannel) || holds(m_SplitActiveNoteChannel);
        if (!used)
            return ch;
        busy = ch;
    }
    return takeBusy ? busy : 0xFFFF;
}

// Works out the cell in full before anything is written: first the place (edit position, split
// group, chord row, quantise grid), then the contents, built on a copy of the old cell. Only then
// does it write, preview and move the cursor. With editing off the same path runs for the preview
// alone, and the function leaves before the cursor moves or the key is marked as held.
void CViewPattern::EnterNote(std::uint8_t note, int volume, bool fromMidi)
{
    CSoundFile *song = Song();
    const Pattern *pattern = CurrentPatternData();
    if (!song || !pattern || pattern->GetNumRows() == 0 || m_Cursor.GetChannel() >= NumChannels())
        return;
    const FormatSpecification &format = song->GetModSpecifications();
    // EnterEffectCommand does not ask whether editing is on, so that is tested here before it is
    // called.
    if (song->GetType() == MOD_TYPE_MOD && note >= Notes::Fade)
    {
        // ProTracker has no note-off: the volume effect at zero stands in for it.
        if (IsEditingEnabled())
            EnterEffectCommand(static_cast<int>(EffectCommand::SetVolume), 0);
        return;
    }
    const std::uint8_t typed = note;
    // The note may come back changed to suit the format; None means the format cannot take it, and
    // the key then does nothing, not even a preview.
    note = PatternEntry::AcceptedNote(note, format, (song->GetType() & MOD_TYPE_NATIVE) != 0);
    if (note == Notes::None)
        return;

    const bool recording = IsEditingEnabled();
    const bool live = IsLiveRecord();
    const bool delay = live && m_Options.Has(PatternViewOptions::AutoDelayCommands);
    std::uint32_t channel = m_Cursor.GetChannel();
    std::uint32_t group = m_Document->GetChannelRecordGroup(channel);
    // A delay command times the note within the row that plays, so the note goes on that row, wherever the
    // cursor stands.
    const PatternEditPos pos = GetEditPos(delay);
    std::uint32_t row = pos.row;
    std::uint16_t target = pos.pattern;
    const bool pcNote = note == Notes::PC || note == Notes::PCSmooth;

    // With a keyboard split, the lower zone records into group 2 and the upper one into group 1: a note typed into
    // the other group's channel goes over to a channel of its own zone's group.
    const SplitKeyboardSettings *split = SplitSettings();
    const bool splitNote = note < Notes::PCSmooth && PatternEntry::IsSplitNote(split, note);
    if (note < Notes::PCSmooth && PatternEntry::IsSplitActive(split) &&
        ((group == 1 && splitNote) || (group == 2 && !splitNote)))
    {
        const std::uint32_t other = group == 1 ? 2 : 1;
        // A busy channel is accepted here, as a note of the other zone is better placed in its own
        // group than left where it was typed. If the group yields no channel, the note stays in
        // the cursor's channel.
        const std::uint32_t picked = PickRecordChannel(other, true, 0);
        if (picked != 0xFFFF)
            channel = picked, group = other;
    }

    // Notes typed quickly into a record group form a chord on one row.
    if (recording && group != 0 && !live && !pcNote && m_EditStep != 0)
    {
        const std::uint64_t now = m_Clock();
        const Sequence &sequence = song->m_Sequences();
        const std::uint16_t chordPattern =
            m_AutoChordOrder < sequence.size() ? sequence[m_AutoChordOrder] : std::uint16_t(NoPattern);
        // The wait is counted from the previous note, not from the chord's first, because the time
        // is renewed at each entry. With a wait of 60, notes at 0, 50 and 100 all share one row.
        // The remembered order and row are checked again, since the song may have changed in
        // between.
        if (now - m_AutoChordTime < m_Options.autoChordWaitTime && song->m_Patterns.IsValidPat(chordPattern) &&
            m_AutoChordRow < song->m_Patterns[chordPattern].GetNumRows())
        {
            row = m_AutoChordRow;
            if (chordPattern != target)
            {
                // The view moved on (an edit step past the pattern's end): the chord stays on its row, and the
                // view goes back to show it.
                target = chordPattern;
                SendCtrlMessage(paneSelectOrder, m_AutoChordOrder);
                SetCurrentOrder(m_AutoChordOrder);
                SetCurrentPattern(chordPattern, static_cast<std::int32_t>(row));
            }
        }
        else
        {
            m_AutoChordRow = std::uint32_t(-1);
            m_AutoChordOrder = 0xFFFF;
        }
        m_AutoChordTime = now;
        if (m_AutoChordRow == std::uint32_t(-1))
        {
            m_AutoChordRow = row;
            m_AutoChordOrder = m_CurrentOrder;
        }
    }

    // Live entries snap to the quantise grid, possibly into the pattern that plays next.
    const bool quantised = QuantizesEntry(live, fromMidi);
    if (quantised)
    {
        QuantizeEntryRow(target, row);
        const Pattern &into = song->m_Patterns[target];
        // Two notes close together can snap to one grid row. When the cell already holds a note,
        // the new one goes one row down instead of replacing it, unless the pattern ends there.
        if (row + 1 < into.GetNumRows() && into.GetCell(row, static_cast<CHANNELINDEX>(channel)).IsNote())
            row++;
    }
    const PatternCell old = song->m_Patterns[target].GetCell(row, static_cast<CHANNELINDEX>(channel));
    PatternCell cell = old;
    // The lower zone of a split plays at the split's volume when it has one.
    int entryVolume = volume >= 0 && volume <= 64 ? volume : -1;
    if (splitNote && split->splitVolume != 0)
        entryVolume = split->splitVolume <= 64 ? split->splitVolume : -1;
    if (pcNote)
    {
        if (old.IsPcNote())
        {
            cell.note = note;
            if (recording)
                m_PcNoteMemory = cell;
        }
        else
        {
            // A new event starts from the last one recorded, so that its plugin, parameter and
            // value need not be typed again; the old cell's ordinary fields would mean something
            // else in an event.
            cell = m_PcNoteMemory;
            cell.note = note;
            // A MIDI macro's value carries over to the event that replaces it, on the event's 0..999 scale.
            if ((old.command == EffectCommand::MidiMacro || old.command == EffectCommand::SmoothMidiMacro) &&
                old.param < 128)
                cell.SetValueEffectCol(static_cast<std::uint16_t>((old.param * 999 + 63) / 127));
            if (cell.instr == 0 && channel < NumChannels())
                cell.instr = static_cast<std::uint8_t>(song->m_ChannelSettings[channel].mixPlugin);
            // Without a parameter of its own, the event takes the one the channel's active macro controls.
            if (cell.GetValueVolCol() == 0 && channel < NumChannels())
            {
                std::uint8_t macro = 0;
                {
                    // The lock is held just for this one read and let go before the macro is
                    // classified, which keeps the player's wait short.
                    AudioCriticalSection lock; // the player sets it
                    macro = song->m_PlayState.channels[channel].activeMacro;
                }
                if (macro < MacroConfiguration::kNumSFx &&
                    song->m_MidiCfg.ClassifySFxMacro(macro) == ParameteredMacroType::PluginParameter)
                {
                    const std::int32_t parameter = song->m_MidiCfg.MacroToPluginParameter(macro);
                    if (parameter >= 0 && parameter < 999)
                        cell.SetValueVolCol(static_cast<std::uint16_t>(parameter));
                }
            }
        }
    }
    else
    {
        // An event keeps its parameter and value in the volume and effect columns, so left in
        // place they would be read as ordinary commands beside the new note.
        if (old.IsPcNote())
            cell.Clear();
        ApplySplitKeyboard(cell, note);
        if (entryVolume >= 0 && note < Notes::PCSmooth)
        {
            // A '?' for the letter marks a command the format does not have. The volume then goes
            // to the effect column and replaces the effect there, which also leaves no room for
            // the delay command below.
            if (format.GetVolumeEffectLetter(VolumeCommand::Volume) == '?')
            {
                cell.command = EffectCommand::SetVolume;
                cell.param = static_cast<std::uint8_t>(entryVolume);
            }
            else
            {
                cell.volcmd = VolumeCommand::Volume;
                cell.vol = static_cast<std::uint8_t>(entryVolume);
            }
        }
        // The delay uses the effect column only if it is empty, so an effect already there is
        // kept. A quantised note gets none, as it would be pushed off the grid again.
        if (delay && !quantised && m_PlayTick != 0 && cell.command == EffectCommand::None)
        {
            // The note lands on the row that plays; a delay puts it on the tick it was typed.
            const std::uint32_t limit = m_TicksPerRow > 0 && m_TicksPerRow - 1 < 15 ? m_TicksPerRow - 1 : 15;
            cell.command = format.GetEffectLetter(EffectCommand::S3MExtended) == '?' ? EffectCommand::ModExtended
                                                                                     : EffectCommand::S3MExtended;
            cell.param = static_cast<std::uint8_t>(0xD0 + std::min(m_PlayTick, limit));
        }
        if (note >= Notes::Fade)
            cell.instr = 0;
    }

    bool changed = false;
    if (recording && PatternEntry::CellsDiffer(cell, old))
    {
        changed = WriteCell(row, channel, cell, "Note Entry", target);
    }

    const bool previewOn = m_Options.Has(PatternViewOptions::PlayNewNotes) ||
                           m_Options.Has(PatternViewOptions::PlayWholeRow) || !recording;
    if (!pcNote && previewOn)
    {
        if (m_Options.Has(PatternViewOptions::PlayWholeRow) && !live && recording)
        {
            PlayRow(static_cast<std::int32_t>(row));
            // Playing the row bypasses PreviewNote, so the note's channel is entered by hand;
            // without it the key's release would not know which channel to stop. The table is
            // indexed by the note that sounds, less one, while the active-note tables use the note
            // itself.
            if (cell.IsNote())
                m_NoteChannel[cell.note - 1] = static_cast<std::uint16_t>(channel);
        }
        else
        {
            std::uint16_t instrument = cell.instr;
            // A note without an instrument sounds with the one set above it in the channel, so the
            // preview looks there. The test for row 0 keeps row - 1 from wrapping round.
            if (instrument == 0 && (cell.note == 0 || cell.IsNote()) && row > 0)
            {
                instrument = NearestInstrumentAbove(row - 1, channel);
                m_FoundInstrument = instrument;
            }
            // Cell volumes run from 0 to 64 and the preview's from 0 to 256, so 32 becomes 128; -1
            // is passed on as it is.
            const int previewVolume = entryVolume >= 0 ? entryVolume * 4 : -1;
            PreviewNote(cell.note, instrument, previewVolume, channel);
        }
    }

    // Keeps the note as typed, not as the split moved it, and held to the format's range.
    // ReleaseEnteredNote clamps the released key in the same way and compares the two, so both
    // sides must stay alike.
    if (cell.IsNote() && channel < m_PreviousNote.size())
        m_PreviousNote[channel] = std::clamp(typed, format.noteMin, format.noteMax);

    if (!recording)
        return;
    if (!live)
        SetSelectionRect(PatternCursor(row, channel, m_Cursor.GetColumn()),
                         PatternCursor(row, channel, m_Cursor.GetColumn()));
    if (!changed)
        RepaintRow(static_cast<std::int32_t>(row));
    if (!live)
        StepAfterEntry(row, true);
    // Keyed by the note as typed, as the key's release looks it up.
    if (note <= Notes::Max)
        (splitNote ? m_SplitActiveNoteChannel : m_ActiveNoteChannel)[note] = static_cast<std::uint8_t>(channel);
    if (!pcNote && group != 0)
    {
        // The cursor goes on to a free channel of the same group, searched from the right of the
        // one just used, so that the next note of a chord does not overwrite this one. It stays
        // put when all channels found are busy.
        const std::uint32_t next = PickRecordChannel(group, false, channel + 1);
        if (next != 0xFFFF)
            SetCurrentColumn(next, PatternCursor::NoteColumn);
    }
}

// Does two separate jobs in turn: it stops the sounding note and frees the key's channel, which
// happens with editing off as well, and then it may record a note-off. The many early returns
// after the key is freed therefore end only the recording. For a chord, StopChord does the
// stopping and supplies the notes to match.
void CViewPattern::ReleaseEnteredNote(std::uint8_t note, bool recordOff, bool chord)
{
    CSoundFile *song = Song();
    const Pattern *pattern = CurrentPatternData();
    if (!song || !pattern || !m_Document)
        return;
    if (chord && (m_PrevChordNote == 0 || note != m_PrevChordNote))
    {
        // This key's chord stopped when the next chord key went down; nothing of it sounds or is left to record.
        return;
    }
    const FormatSpecification &format = song->GetModSpecifications();
    // The key was stored under a note the format allows, so the release has to be brought into the
    // same range before the tables are looked up.
    if (note < Notes::PCSmooth && note != 0 && format.noteMin <= format.noteMax)
        note = std::clamp(note, format.noteMin, format.noteMax);
    const SplitKeyboardSettings *split = SplitSettings();
    const bool splitNote = note < Notes::PCSmooth && PatternEntry::IsSplitNote(split, note);
    auto &activeChannels = splitNote ? m_SplitActiveNoteChannel : m_ActiveNoteChannel;

    // The channels a note-off may go to, each with the note it must have entered there.
    std::array<std::pair<std::uint32_t, std::uint8_t>, 4> targets{};
    std::size_t numTargets = 0;
    if (chord)
    {
        std::array<std::uint8_t, 4> notes{};
        const std::uint32_t count = StopChord(notes);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            if (m_ChordChannels[i] < NumChannels())
                targets[numTargets++] = {m_ChordChannels[i], notes[i]};
        }
        if (numTargets == 0)
            return;
    }
    else
    {
        // The key may have been entered in another channel than the cursor's, which has often
        // moved on since. An entry that is no channel of the song, as for a key that was never
        // recorded, falls back to the cursor's channel.
        std::uint32_t channel = note <= Notes::Max ? activeChannels[note] : 0xFF;
        if (channel >= NumChannels())
            channel = m_Cursor.GetChannel();
        targets[numTargets++] = {channel, note};
        if (note >= Notes::Min && note <= Notes::Max)
        {
            // A lower-zone note sounds where the split moved it, with the split's instrument.
            const std::uint8_t sounding = splitNote ? PatternEntry::SplitZoneNote(note, *split, format) : note;
            const bool fade = m_Options.Has(PatternViewOptions::NoteFadeOnKeyUp) || song->GetNumInstruments() == 0;
            m_Document->NoteOff(sounding, fade, NoteOffInstrument(note), m_NoteChannel[sounding - 1]);
            // Cleared at once, so that a second release of the same note does not stop whatever
            // plays on that channel by then.
            m_NoteChannel[sounding - 1] = 0xFFFF;
        }
    }

    if (note < Notes::Min || note > Notes::Max)
        return;
    // The released note no longer holds its channel, whether or not a note-off is recorded: a channel left marked
    // would count as busy in its record group for good.
    activeChannels[note] = 0xFF;
    if (!IsEditingEnabled())
        return;
    if (m_Cursor.GetColumn() > PatternCursor::InstrColumn && (chord || !recordOff))
        return;
    if (!m_Options.Has(PatternViewOptions::RecordNoteOff) && !recordOff)
        return;

    const bool live = IsLiveRecord();
    const bool delay = !chord && live && m_Options.Has(PatternViewOptions::AutoDelayCommands);
    // As for the note: a delay command belongs to the row that plays, not to the one the cursor stands on.
    const PatternEditPos pos = GetEditPos(delay);
    std::uint32_t row = pos.row;
    std::uint16_t target = pos.pattern;
    // A note-off snaps to the grid as its note did; it may then belong to the pattern that plays next.
    const bool quantised = QuantizesEntry(live, recordOff);
    if (quantised)
        QuantizeEntryRow(target, row);
    const Pattern &into = song->m_Patterns[target];
    const std::uint32_t first = targets[0].first;
    if (row >= into.GetNumRows() || first >= NumChannels())
        return;
    const PatternCell *at = &into.GetCell(row, static_cast<CHANNELINDEX>(first));
    if (at->note != 0 || at->instr != 0 || at->volcmd != VolumeCommand::None)
    {
        // The key went up on the row its note went into: the note-off takes the row after it, when that is free.
        if (!(at->note == targets[0].second && live && row + 1 < into.GetNumRows()))
            return;
        ++row;
        at = &into.GetCell(row, static_cast<CHANNELINDEX>(first));
        if (at->note != 0 || (!chord && (at->instr != 0 || at->volcmd != VolumeCommand::None)))
            return;
    }

    const EffectCommand extended = format.GetEffectLetter(EffectCommand::S3MExtended) == '?'
                                       ? EffectCommand::ModExtended
                                       : EffectCommand::S3MExtended;
    std::array<PatternCell, 4> cells{};
    std::uint32_t low = 0xFFFF, high = 0;
    bool changed = false;
    for (std::size_t i = 0; i < numTargets; ++i)
    {
        const auto [channel, expected] = targets[i];
        // The note-off goes only to a channel whose latest note is the one released. If C was
        // typed and then D in the same channel, letting go of C must not cut D off.
        if (channel >= NumChannels() || m_PreviousNote[channel] != expected)
            continue;
        const PatternCell &old = into.GetCell(row, static_cast<CHANNELINDEX>(channel));
        PatternCell cell = old;
        if (delay && !quantised && m_PlayTick != 0 && cell.command == EffectCommand::None)
        {
            cell.command = extended;
            cell.param = static_cast<std::uint8_t>(0xD0 + std::min<std::uint32_t>(m_PlayTick, 15));
        }
        // The ways to stop a note are tried from best to last. Key-off is chosen when the format
        // has it, except in a song without instruments whose format also has a note cut; then the
        // cut is used. A format with neither gets a cut command on the playing tick, 0xC3 for tick
        // 3, or volume 0 when no tick applies.
        if (format.hasNoteOff && (song->GetNumInstruments() > 0 || !format.hasNoteCut))
        {
            cell.note = Notes::KeyOff;
        }
        else if (format.hasNoteCut)
        {
            cell.note = Notes::NoteCut;
        }
        else if (delay && !quantised && m_PlayTick > 0)
        {
            cell.command = extended;
            cell.param = static_cast<std::uint8_t>(0xC0 + std::min<std::uint32_t>(m_PlayTick, 15));
        }
        else
        {
            cell.note = 0;
            cell.command = EffectCommand::SetVolume;
            cell.param = 0;
        }
        cell.instr = 0;
        cell.volcmd = VolumeCommand::None;
        cell.vol = 0;
        cells[i] = cell;
        low = std::min(low, channel);
        high = std::max(high, channel);
        changed = changed || !(cell == old);
    }
    if (!changed)
        return;
    // EditCells works on the shown pattern only, so a note-off that belongs elsewhere is written
    // cell by cell, each with an undo call of its own.
    if (target != m_CurrentPattern)
    {
        for (std::size_t i = 0; i < numTargets; ++i)
        {
            if (targets[i].first < NumChannels() && m_PreviousNote[targets[i].first] == targets[i].second)
                WriteCell(row, targets[i].first, cells[i], "Note Stop Entry", target);
        }
        return;
    }
    // One call covers all channels from low to high, so the note-offs of a chord share a single
    // undo step. Channels in between that are no targets lie inside the saved area but are not
    // written.
    EditCells(PatternCursor(row, low, 0), PatternCursor(row, high, PatternCursor::LastColumn), "Note Stop Entry",
              [&](Pattern &data)
              {
                  for (std::size_t i = 0; i < numTargets; ++i)
                  {
                      const std::uint32_t channel = targets[i].first;
                      // Repeats the test used when the cells were built: a target skipped there
                      // has only a blank entry in cells, and writing that would wipe its channel.
                      if (channel >= low && channel <= high && m_PreviousNote[channel] == targets[i].second &&
                          channel < data.GetNumChannels() && row < data.GetNumRows())
                          data.GetCell(row, static_cast<CHANNELINDEX>(channel)) = cells[i];
                  }
              });
}

void CViewPattern::EnterInstrumentDigit(int digit)
{
    const CSoundFile *song = Song();
    const PatternCell *current = CursorCell();
    if (!song || !current)
        return;
    PatternCell cell = *current;
    // The number typed counts instruments if the song has any and samples otherwise, so the limit
    // for the digits follows the same choice.
    const std::uint32_t count = song->GetNumInstruments() ? song->GetNumInstruments() : song->GetNumSamples();
    cell.instr = PatternEntry::InstrumentAfterDigit(cell, digit, count);
    // The event is remembered even if WriteCell finds nothing to change, so the next new event in
    // EnterNote starts from what was typed last.
    if (cell.IsPcNote())
        m_PcNoteMemory = cell;
    WriteCell(m_Cursor.GetRow(), m_Cursor.GetChannel(), cell, "Instrument Entry");
    SetSelectionRect(m_Cursor, m_Cursor);
}

void CViewPattern::EnterVolumeKey(int key)
{
    const CSoundFile *song = Song();
    const PatternCell *current = CursorCell();
    if (!song || !current)
        return;
    PatternCell cell = *current;
    if (PatternEntry::EnterVolumeKey(cell, key, song->GetModSpecifications(), PatternEntry::SharedMemory()) &&
        cell.IsPcNote())
        m_PcNoteMemory = cell;
    const std::uint32_t row = m_Cursor.GetRow();
    WriteCell(row, m_Cursor.GetChannel(), cell, "Volume Entry");
    SetSelectionRect(m_Cursor, m_Cursor);
    // Keys 0 to 9 leave the cursor on the row, so that further digits reach the same cell; only
    // keys from 10 up take the edit step. The row was read before the write and is used for the
    // step.
    if (key >= 10 && !cell.IsPcNote() && m_Options.editStepAppliesToCommands && !IsLiveRecord())
        StepAfterEntry(row, true);
}

void CViewPattern::EnterEffectCommand(int effect, int parameter)
{
    const CSoundFile *song = Song();
    const PatternCell *current = CursorCell();
    if (!song || !current)
        return;
    PatternCell cell = *current;
    if (PatternEntry::EnterEffectCommand(cell, effect, parameter, song->GetModSpecifications(),
                                         PatternEntry::SharedMemory()) &&
        cell.IsPcNote())
        m_PcNoteMemory = cell;
    const std::uint32_t row = m_Cursor.GetRow();
    WriteCell(row, m_Cursor.GetChannel(), cell, "Effect Entry");
    SetSelectionRect(m_Cursor, m_Cursor);
    if (!cell.IsPcNote() && m_Options.editStepAppliesToCommands && !IsLiveRecord())
        StepAfterEntry(row, true);
}

// The cursor does not step on here, unlike after an effect command, so several digits in a row
// build up one parameter.
void CViewPattern::EnterParameterDigit(int digit)
{
    const CSoundFile *song = Song();
    const PatternCell *current = CursorCell();
    if (!song || !current)
        return;
    PatternCell cell = *current;
    PatternEntry::EnterParameterDigit(cell, digit, song->GetModSpecifications(), PatternEntry::SharedMemory());
    if (cell.IsPcNote())
        m_PcNoteMemory = cell;
    WriteCell(m_Cursor.GetRow(), m_Cursor.GetChannel(), cell, "Parameter Entry");
    SetSelectionRect(m_Cursor, m_Cursor);
}

// A selection of more than one position takes precedence: its own columns then decide what is
// cleared, mask and step are not used, and the cursor does not move. Only a single position is
// cleared by mask through WriteCell.
void CViewPattern::ClearCursorField(std::uint32_t mask, bool step, bool itStyle)
{
    const Pattern *pattern = CurrentPatternData();
    if (!pattern || !CheckEditingEnabled())
        return;
    if (!(m_Selection.upperLeft == m_Selection.lowerRight))
    {
        const PatternRect area = m_Selection;
        EditCells(area.upperLeft, area.lowerRight, "Clear Selection",
                  [&area, itStyle](Pattern &data)
                  {
                      for (std::uint32_t r = area.GetStartRow(); r <= area.GetEndRow() && r < data.GetNumRows(); ++r)
                      {
                          for (std::uint32_t ch = area.GetStartChannel();
                               ch <= area.GetEndChannel() && ch < data.GetNumChannels(); ++ch)
                          {
                              // The fields are worked out for each channel, since the first and
                              // last may be selected only in part: a selection that starts at the
                              // effect column of its first channel leaves that channel's note
                              // alone, while the channels between are cleared whole.
                              std::uint32_t fields = 0;
                              for (std::uint32_t col = 0; col <= PatternCursor::LastColumn; ++col)
                              {
                                  if (area.ContainsChannelColumn(ch, col))
                                      fields |= PatternEntry::ClearMaskForColumn(col);
                              }
                              PatternEntry::ClearFields(data.GetCell(r, static_cast<CHANNELINDEX>(ch)), fields,
                                                        itStyle);
                          }
                      }
                  });
        return;
    }
    const PatternCell *current = CursorCell();
    if (!current)
        return;
    PatternCell cell = *current;
    PatternEntry::ClearFields(cell, mask, itStyle);
    const std::uint32_t row = m_Cursor.GetRow();
    WriteCell(row, m_Cursor.GetChannel(), cell, "Clear Field");
    if (!step || IsLiveRecord())
        return;
    if (m_Options.Has(PatternViewOptions::PlayWholeRow))
        PlayRow(static_cast<std::int32_t>(row));
    // The step is taken even if the cell was already empty and nothing was written, so repeated
    // presses walk down the channel. Unlike StepAfterEntry, it moves without asking for a wrap,
    // whatever the scroll option says.
    if (m_EditStep != 0)
        SetCurrentRow(row + m_EditStep, false, true);
    SetSelectionRect(m_Cursor, m_Cursor);
}
