// The envelope view's editing: point and marker operations with their undo steps, the envelope and flag
// switches, the mouse, the context menu, the key commands, note previews and undo and redo.

#include "zikdesk/instrument/ViewInstrument.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/plugins/PluginSlot.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocMidi.h"
#include "zikdesk/framework/CommandRouter.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/views/PaneFramework.h"
#include "zikdesk/views/ViewsHost.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

namespace
{

// Turns mouse, key, menu and MIDI input into edits of the shown envelope. Input ends in OnCommand,
// OnKeyCommand or a mouse handler, which calls an operation that records the undo step, changes
// the envelope and calls FinishEdit to tell the other views. Operations that can change the number
// of points work on a copy that is swapped in under the audio lock; the others write in place.
// m_SelectedItem ties the input paths together: 0 is no selection, 1 up to the point count is a
// point, and numbers above 240 are loop and sustain markers.
constexpr std::uint32_t kDragging = 0x1, kOverMarker = 0x4;
// Panes of the main frame's status display: kInfoPane takes the tick and value text,
// kSelectionPane the name of a played note.
constexpr std::uint32_t kInfoPane = 43144, kSelectionPane = 43145;
using EnvelopeEdit::kNone;

// Lets the input handler deliver a resolved key command to the view without the view itself being
// a receiver. The key handlers create one on the stack for a single HandleEditorKey call; it holds
// a plain reference, so it must not outlive the view.
class ViewKeyReceiver final : public IKeyCommandReceiver
{
public:
    explicit ViewKeyReceiver(CViewInstrument &view) : m_View(view) {}
    int OnKeyCommand(CommandID cmd, KeyCombo kc) override
    {
        // The view answers with the command number when it handled the key and with -1 when nobody
        // did; both pass through the cast to int unchanged.
        return static_cast<int>(m_View.OnKeyCommand(static_cast<std::uint32_t>(cmd), kc.AsUint32()));
    }

private:
    CViewInstrument &m_View;
};

bool CtrlHeld(Qt::KeyboardModifiers mods)
{
    return (mods & Qt::ControlModifier) != 0;
}

} // namespace

// ---- undo and finishing an edit

bool CViewInstrument::PrepareUndo(const char *description)
{
    // The step is recorded for the envelope kind on display, so this helper does not fit an edit
    // of another kind. OnEnvelopeSwitch calls the undo object directly for that reason.
    CModDoc *doc = Doc();
    return doc &&
           doc->GetInstrumentUndo().PrepareUndo(m_Instrument, description, static_cast<EnvelopeKind>(m_EnvelopeType));
}

// Takes back the step of an edit that turned out to change nothing. It removes the last step in
// the instrument's list whatever edit that came from, so call it right after the PrepareUndo it is
// meant to cancel.
void CViewInstrument::DeleteNewestUndoStep()
{
    CModDoc *doc = Doc();
    if (!doc)
        return;
    InstrumentUndo &undo = doc->GetInstrumentUndo();
    // The slot may be null or empty; without the check, size() - 1 would wrap to a huge index.
    if (const auto *steps = undo.Slot(UndoList::Undo, m_Instrument); steps && !steps->empty())
        undo.DeleteStep(UndoList::Undo, m_Instrument, steps->size() - 1);
}

// Closes an edit: marks the document modified, sends the update hint for this instrument to the
// views and redraws. With fromThisView set, the view names itself in the broadcast and updates its
// own tool strip here. Call it with no audio lock held, because it runs view updates and painting.
void CViewInstrument::FinishEdit(bool fromThisView)
{
    CModDoc *doc = Doc();
    if (!doc)
        return;
    doc->SetModified();
    // The hint carries the instrument number in its upper bits, shifted by ItemShift, and the
    // kinds of change in the lower ones.
    doc->UpdateAllViews(nullptr, UpdateHint((std::uint32_t(m_Instrument) << UpdateHint::ItemShift) | 0x1A0),
                        fromThisView ? this : nullptr);
    if (fromThisView)
        UpdateToolbar();
    Refresh();
    // The accessible text describes the envelope, so a screen reader is told that the name
    // changed. The event is built only while such a client is active.
    if (QAccessible::isActive())
    {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

// Exchanges the point list with the caller's copy, which avoids allocating or freeing under the
// lock. The old points end up in the caller's object and are freed when that goes out of scope,
// after the lock is gone. Without a current envelope the change is dropped.
void CViewInstrument::SwapIn(Envelope &&envelope)
{
    Envelope *current = CurrentEnvelope();
    if (!current)
        return;
    AudioCriticalSection lock;
    // swap exchanges just the points; the flags and marker indices are copied one by one below. A
    // field added to Envelope needs a line here too, or edits through SwapIn lose it.
    current->swap(envelope);
    current->m_Flags = envelope.m_Flags;
    current->m_LoopStart = envelope.m_LoopStart;
    current->m_LoopEnd = envelope.m_LoopEnd;
    current->m_SustainStart = envelope.m_SustainStart;
    current->m_SustainEnd = envelope.m_SustainEnd;
    current->m_ReleaseNode = envelope.m_ReleaseNode;
}

// ---- point and marker operations

bool CViewInstrument::MovePoint(int i, std::int32_t tick, std::int32_t value, bool follow)
{
    // Moves the point with zero-based index i and reports whether anything changed. It records no
    // undo step and calls no FinishEdit: a drag calls it many times for one step, and the key
    // commands delete their step when it returns false.
    Envelope *envelope = CurrentEnvelope();
    if (!envelope)
        return false;
    // Only values and ticks change: no allocation, so the stores are made under the lock the player reads them in.
    AudioCriticalSection lock;
    return EnvelopeEdit::MovePoint(*envelope, i, tick, value, follow,
                                   EnvelopeEdit::MaxMoveValue(m_EnvelopeType, IsXM()));
}

// Returns the one-based number of the new point, ready to be stored in m_SelectedItem, or 0 if
// nothing was inserted. A negative tick is refused, as is whatever EnvelopeEdit::InsertPoint
// rejects, given the format's point limit.
int CViewInstrument::InsertPoint(std::int32_t tick, int value)
{
    Envelope *envelope = CurrentEnvelope();
    if (!Doc() || !envelope || tick < 0)
        return 0;
    // The insertion may allocate, so it runs on a copy without the lock. Trying it first also
    // means that a refused insertion returns before an undo step is recorded.
    Envelope changed = *envelope;
    const int result = EnvelopeEdit::InsertPoint(
        changed, tick, value, EnvelopeEdit::DefaultValue(*envelope, m_EnvelopeType), Limits().maxPoints);
    if (!result)
        return 0;
    // The step must be taken before SwapIn, while the instrument still holds the old points.
    PrepareUndo("Insert Envelope Point");
    SwapIn(std::move(changed));
    FinishEdit();
    return result;
}

// Removes the point with zero-based index i in the same way as InsertPoint: try on a copy, then
// record the step, swap and finish. A false result leaves the envelope and the undo list as they
// were.
bool CViewInstrument::RemovePoint(int i)
{
    Envelope *envelope = CurrentEnvelope();
    if (!Doc() || !envelope)
        return false;
    Envelope changed = *envelope;
    if (!EnvelopeEdit::RemovePoint(changed, i))
        return false;
    PrepareUndo("Remove Envelope Point");
    SwapIn(std::move(changed));
    FinishEdit();
    return true;
}

// Works in place and leaves undo and FinishEdit to the caller, which has to record its step before
// the call and delete it again when this returns false.
bool CViewInstrument::ToggleReleaseNode(int i)
{
    Envelope *envelope = CurrentEnvelope();
    if (!envelope)
        return false;
    AudioCriticalSection lock;
    return EnvelopeEdit::ToggleReleaseNode(*envelope, i, Limits().releaseNodes);
}

// Switches one flag of the shown envelope. An envelope without points is refused, and the callers
// rely on that: after a true result they may compute size() - 1 without wrapping.
bool CViewInstrument::SetEnvelopeFlag(std::uint8_t flag, bool on)
{
    Envelope *envelope = CurrentEnvelope();
    if (!envelope || envelope->empty())
        return false;
    PrepareUndo("Toggle Envelope Flag");
    AudioCriticalSection lock;
    return EnvelopeEdit::SetFlag(*envelope, flag, on);
}

// Switches an envelope of the given type, which need not be the one shown, and carries the change
// over to sounding voices. The undo step has to exist before the call. The extra bits are switched
// together with On, as the filter mode does.
bool CViewInstrument::EnableEnvelope(int type, bool on, std::uint8_t defaultValue, std::uint8_t extra)
{
    Instrument *instrument = CurrentInstrumentPtr();
    CSoundFile *song = Song();
    if (!instrument || !song)
        return false;
    // Enabling may add points and so allocate; that happens on this copy, before the lock is
    // taken.
    Envelope changed = instrument->GetEnvelope(type);
    EnvelopeEdit::Enable(changed, on, defaultValue, extra);
    AudioCriticalSection lock;
    Envelope &target = instrument->GetEnvelope(type);
    // Has to be compared before the swap, since afterwards `changed` holds the old points.
    const bool grew = changed.size() != target.size();
    // Swapped, not assigned: the old points are freed with `changed`, after the lock.
    std::swap(target, changed);
    // The playing voices keep a copy of the flags.
    const auto bits = static_cast<std::uint8_t>(EnvelopeFlag::On | extra);
    for (PlaybackChannel &channel : song->m_PlayState.channels)
    {
        // Voices of other instruments keep their flags; a voice belongs to this one if it points
        // to the same Instrument object.
        if (channel.instrument != instrument)
            continue;
        std::uint8_t &flags = type == EnvelopeEdit::kVolume    ? channel.volumeEnvelope.flags
                              : type == EnvelopeEdit::kPanning ? channel.panningEnvelope.flags
                                                               : channel.pitchEnvelope.flags;
        // Switching the filter off clears On and Filter together, because both are in bits; for
        // volume or panning, bits is On alone.
        flags = on ? (flags | bits) : (flags & ~bits);
    }
    // Released by hand so that the repaint request below runs without the audio lock.
    lock.Release();
    if (grew)
        viewport()->update();
    return true;
}

// Handles the four on/off switches. Pitch and filter share one envelope and differ in its Filter
// flag, so switching one on replaces the other. A command that is none of the first three is taken
// as the filter switch.
void CViewInstrument::OnEnvelopeSwitch(std::uint32_t command)
{
    Instrument *instrument = CurrentInstrumentPtr();
    CModDoc *doc = Doc();
    if (!instrument || !doc)
        return;
    int type = EnvelopeEdit::kVolume;
    const char *description = "Toggle Volume Envelope";
    bool on = false;
    std::uint8_t defaultValue = 64, extra = 0;
    // Reduced to the two bits that tell the modes apart: On alone is pitch, On with Filter is
    // filter, and anything without On is off.
    const std::uint8_t pitch = instrument->m_PitchEnvelope.m_Flags & (EnvelopeFlag::On | EnvelopeFlag::Filter);
    switch (command)
    {
    case EnvelopeCmd::ToggleVolume:
        on = !(instrument->m_VolumeEnvelope.m_Flags & EnvelopeFlag::On);
        break;
    case EnvelopeCmd::TogglePanning:
        type = EnvelopeEdit::kPanning, description = "Toggle Panning Envelope", defaultValue = 32;
        on = !(instrument->m_PanningEnvelope.m_Flags & EnvelopeFlag::On);
        break;
    case EnvelopeCmd::TogglePitch:
        type = EnvelopeEdit::kPitch, description = "Toggle Pitch Envelope", defaultValue = 32;
        // Switches off only from pure pitch mode. With On and Filter set the result is true, so
        // the button changes a running filter envelope into a pitch envelope; a second press then
        // finds On alone and switches it off.
        on = pitch != EnvelopeFlag::On;
        break;
    default:
        type = EnvelopeEdit::kPitch, description = "Toggle Filter Envelope", extra = EnvelopeFlag::Filter;
        // The mirror of the pitch case: an envelope in pitch mode has On without Filter, which
        // differs from the pair, so it becomes a filter envelope instead of being switched off.
        on = pitch != (EnvelopeFlag::On | EnvelopeFlag::Filter);
        break;
    }
    // Records the kind being switched. The view's own PrepareUndo would save the kind on display,
    // which may be another one.
    doc->GetInstrumentUndo().PrepareUndo(m_Instrument, description, static_cast<EnvelopeKind>(type));
    if (command == EnvelopeCmd::TogglePitch)
    {
        AudioCriticalSection lock;
        // EnableEnvelope starts from a copy of the envelope and gets no extra bits for pitch, so
        // Filter has to be cleared here first. Otherwise it would survive and the envelope would
        // stay a filter.
        instrument->m_PitchEnvelope.m_Flags &= ~EnvelopeFlag::Filter;
    }
    EnableEnvelope(type, on, defaultValue, extra);
    FinishEdit(true);
}

// Toggles the loop flag of the shown envelope and gives the loop a useful range when it has none
// yet.
void CViewInstrument::OnToggleLoop()
{
    Envelope *envelope = CurrentEnvelope();
    if (!envelope)
        return;
    PrepareUndo("Toggle Envelope Loop");
    // The second test reads the flag after the call, so the range is set just when the loop was
    // switched on. A loop end of 0 counts as not set; any other end keeps its markers.
    if (SetEnvelopeFlag(EnvelopeFlag::Loop, !(envelope->m_Flags & EnvelopeFlag::Loop)) &&
        (envelope->m_Flags & EnvelopeFlag::Loop) && envelope->m_LoopEnd == 0)
    {
        AudioCriticalSection lock;
        envelope->m_LoopStart = 0;
        // Spans the whole envelope: five points give a loop from 0 to 4. The markers are bytes, so
        // the index is capped at 255. The size is at least 1 here, because SetEnvelopeFlag refuses
        // an empty envelope.
        envelope->m_LoopEnd = static_cast<std::uint8_t>(std::min<std::size_t>(envelope->size() - 1, 255));
    }
    FinishEdit();
}

// Toggles the sustain flag. When it goes on while both markers lie on one point, they move to the
// selected point; a sustain range of different points is kept.
void CViewInstrument::OnToggleSustain()
{
    Envelope *envelope = CurrentEnvelope();
    if (!envelope)
        return;
    PrepareUndo("Toggle Envelope Sustain");
    if (SetEnvelopeFlag(EnvelopeFlag::Sustain, !(envelope->m_Flags & EnvelopeFlag::Sustain)) &&
        (envelope->m_Flags & EnvelopeFlag::Sustain) && envelope->m_SustainStart == envelope->m_SustainEnd &&
        m_SelectedItem >= 1 && m_SelectedItem <= envelope->size())
    {
        AudioCriticalSection lock;
        // Selections count from 1 and markers from 0: with item 3 selected, both markers become 2.
        // A selected marker has failed the range test above and changes nothing.
        envelope->m_SustainStart = envelope->m_SustainEnd = static_cast<std::uint8_t>(m_SelectedItem - 1);
    }
    FinishEdit();
}

void CViewInstrument::OnToggleCarry()
{
    Envelope *envelope = CurrentEnvelope();
    if (!envelope)
        return;
    PrepareUndo("Toggle Envelope Carry");
    // Carry moves no points or markers; FinishEdit(true) updates this view's strip directly.
    if (SetEnvelopeFlag(EnvelopeFlag::Carry, !(envelope->m_Flags & EnvelopeFlag::Carry)))
        FinishEdit(true);
}

// The release node can go only on a selected point, so a selected marker or no selection ends here
// before a step is recorded.
void CViewInstrument::OnToggleReleaseNodeCommand()
{
    if (m_SelectedItem < 1 || m_SelectedItem > static_cast<std::uint32_t>(PointCount()))
        return;
    // The toggle writes in place, so the step must come first and is deleted again if the toggle
    // is refused.
    PrepareUndo("Toggle Envelope Release Node");
    if (ToggleReleaseNode(static_cast<int>(m_SelectedItem) - 1))
        FinishEdit();
    else
        DeleteNewestUndoStep();
}

// Steps the current instrument's history back or forward. If there is no step to take, it returns
// before the document is marked modified.
void CViewInstrument::OnUndoRedo(bool redo)
{
    CModDoc *doc = Doc();
    if (!doc)
        return;
    InstrumentUndo &undo = doc->GetInstrumentUndo();
    if (!(redo ? undo.Redo(m_Instrument) : undo.Undo(m_Instrument)))
        return;
    doc->SetModified();
    doc->UpdateAllViews(nullptr, UpdateHint((std::uint32_t(m_Instrument) << UpdateHint::ItemShift) | 0x1F0));
    // The restored envelope may be longer or shorter than the one before, so the scroll range is
    // computed again before the redraw.
    UpdateScrollSize();
    Refresh();
}

// ---- status texts

void CViewInstrument::ShowTickStatus(int tick, int value)
{
    const Envelope *envelope = CurrentEnvelope();
    CMainFrame *frame = CMainFrame::GetMainFrame();
    if (!envelope || !frame)
        return;
    const AppSettings *settings = ViewsHost::Settings();
    const bool hex = settings && settings->m_CursorPositionInHex.Get();
    char text[64];
    // snprintf cuts a long value text at the end of the buffer, so the result stays terminated.
    std::snprintf(text, sizeof(text), hex ? "Tick %X, [%s]" : "Tick %d, [%s]", tick,
                  EnvelopeEdit::ValueText(*envelope, m_EnvelopeType, tick, value).c_str());
    frame->SetInfoPaneText(kInfoPane, QString::fromLatin1(text).toStdU16String());
}

// Writes the status of the selected point. With a marker or nothing selected the pane keeps its
// text, so commands may call this without checking.
void CViewInstrument::ShowSelectedPointStatus()
{
    const int count = PointCount();
    if (m_SelectedItem >= 1 && m_SelectedItem <= static_cast<std::uint32_t>(count))
        ShowTickStatus(PointTick(static_cast<int>(m_SelectedItem) - 1),
                       PointValue(static_cast<int>(m_SelectedItem) - 1));
}

// ---- note previews

void CViewInstrument::PlayNotePreview(int note)
{
    CModDoc *doc = Doc();
    if (!doc || !CMainFrame::GetMainFrame())
        return;
    NotePlayParams params;
    params.instrument = m_Instrument;
    params.note = static_cast<std::uint8_t>(note);
    // This also keeps the later bitset test in range, since m_NotesOn has 128 bits.
    if (note == 0 || note >= 128)
    {
        doc->PlayNote(params);
        return;
    }
    const Instrument *instrument = CurrentInstrumentPtr();
    // A note already marked as sounding is not started again, which covers the repeats of a held
    // key.
    if (!instrument || m_NotesOn.test(static_cast<std::size_t>(note)))
        return;
    // A note the instrument maps to no sample, without a plug-in to play it, has nothing to sound.
    const bool mapped = note <= 120 && instrument->m_SampleMap[static_cast<std::size_t>(note - 1)] != 0;
    if (!mapped && (instrument->m_MixPlugin < 1 || instrument->m_MixPlugin > kMaxMixPlugins))
        return;
    CSoundFile &song = doc->GetSoundFile();
    if (!doc->IsPlaying())
    {
        // The song starts paused, so that only the preview sounds.
        {
            // Paused is set and old voices are stopped before PlayMod starts the output, so no row
            // of the song is heard. The block ends the lock before PlayMod is called.
            AudioCriticalSection lock;
            song.m_SongFlags |= SongFlag::Paused;
            song.StopAllVoices();
        }
        if (!doc->Host().PlayMod(*doc))
            return;
    }
    CHANNELINDEX channel;
    {
        // One lock covers both calls, so the player cannot render between handling the earlier
        // previews and starting the new note.
        AudioCriticalSection lock;
        doc->ApplyNewNoteActionToPreviews(static_cast<std::uint32_t>(note), m_Instrument, m_NotesOn);
        channel = doc->PlayNote(params);
    }
    // Kept for NoteOffPreview, which passes this channel on to release the note.
    if (note <= 120)
        m_NoteChannels[static_cast<std::size_t>(note - 1)] = channel;
    if (note <= 120)
        ShowNoteName(static_cast<std::uint8_t>(note));
}

// Shows the name of a note from 1 to 120 as the current instrument names it. Other numbers are
// ignored, so the MIDI handler can pass its note without a check.
void CViewInstrument::ShowNoteName(std::uint8_t note)
{
    CMainFrame *frame = CMainFrame::GetMainFrame();
    const CSoundFile *song = Song();
    if (!frame || !song || note < 1 || note > 120)
        return;
    frame->SetInfoPaneText(kSelectionPane, song->NoteDisplayName(note, m_Instrument));
}

// Plays incoming MIDI through the document, with the current instrument and its plug-in filled in.
// Messages other than MIDI go to the base class. The answer is 1 even without a document.
MsgParam CViewInstrument::OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam)
{
    if (msg != ViewMsg::MidiMsg)
        return CModScrollView::OnPrivateMessage(msg, wParam, lParam);
    CModDoc *doc = Doc();
    if (!doc)
        return 1;
    const auto message = static_cast<std::uint32_t>(wParam);
    MidiEvent event;
    event.message = message;
    event.instrument = m_Instrument;
    event.plugin = doc->GetSoundFile().GetPluginForInstrument(m_Instrument);
    event.context = static_cast<std::uint8_t>(kCtxViewInstruments);
    doc->ProcessMidiEvent(event);
    // A packed short message has the status in its low byte and the key in the next one. For
    // 0x643C90 the status nibble is 9, a note-on, and the key is 0x3C, or 60. MIDI keys count from
    // 0 and notes here from 1, so note 61 is shown.
    if (((message >> 4) & 0x0F) == MidiShortMessage::NoteOn)
        ShowNoteName(static_cast<std::uint8_t>(((message >> 8) & 0x7F) + 1));
    return 1;
}

// Ends a preview. For notes 1 to 120 it clears the sounding mark, so that the note can be played
// again, and uses the channel PlayNotePreview stored; other notes are passed with 0xFFFF in place
// of a channel.
void CViewInstrument::NoteOffPreview(int note)
{
    CModDoc *doc = Doc();
    if (!doc)
        return;
    std::uint16_t channel = 0xFFFF;
    if (note >= 1 && note <= 120)
    {
        m_NotesOn.reset(static_cast<std::size_t>(note));
        channel = m_NoteChannels[static_cast<std::size_t>(note - 1)];
    }
    doc->NoteOff(static_cast<std::uint32_t>(note), false, m_Instrument, channel);
}

// ---- the mouse

int CViewInstrument::HitTestItem(QPoint pos) const
{
    const Envelope *envelope = CurrentEnvelope();
    if (!envelope)
        return 0;
    const EnvelopeEdit::Geometry g = Geometry();
    const int height = g.height, r = m_PointRadius;
    // Half the size of a point's hit box, scaled with the screen: 6 pixels at 96 dpi, 9 at 144. It
    // does not depend on the drawn radius r.
    const int h = m_nDPIx * 6 / 96;
    const int count = static_cast<int>(envelope->size());
    // Marker indices may lie past the end of the list, so they are held to the last point. That
    // needs at least one point; the loop below runs only with points, and the empty case returns
    // before the markers.
    auto xOf = [&](int i) { return EnvelopeEdit::TickToX(g, (*envelope)[std::min(i, count - 1)].m_Tick); };
    // Values run from 0 at the bottom to 64 at the top. In a view 257 high, 64 gives y 1, 32 gives
    // 129 and 0 gives 257.
    auto yOf = [&](int i) { return height - (*envelope)[std::min(i, count - 1)].m_Value * (height - 1) / 64; };
    auto inside = [&](int left, int top, int right, int bottom)
    { return pos.x() >= left && pos.x() < right && pos.y() >= top && pos.y() < bottom; };
    for (int i = 0; i < count; i++)
    {
        if (inside(xOf(i) - h, yOf(i) - h - 1, xOf(i) + h + 1, yOf(i) + h))
            return i + 1;
    }
    if (count == 0)
        return 0;
    if (envelope->m_Flags & EnvelopeFlag::Sustain)
    {
        const int q = height / 4;
        const int s = envelope->m_SustainStart, e = envelope->m_SustainEnd;
        // The start marker is caught to the left of its point and the end marker to the right, so
        // both can be grabbed when they share a point. With r of 4 the start covers x - 7 to x and
        // the end x - 1 to x + 6.
        if (inside(xOf(s) + 1 - 2 * r, yOf(s) - q - 1, xOf(s) + 1, yOf(s) + q - 1))
            return EnvelopeEdit::kSustainStartItem;
        if (inside(xOf(e) - 1, yOf(e) - q - 1, xOf(e) - 1 + 2 * r, yOf(e) + q - 1))
            return EnvelopeEdit::kSustainEndItem;
    }
    if (envelope->m_Flags & EnvelopeFlag::Loop)
    {
        const int s = envelope->m_LoopStart, e = envelope->m_LoopEnd;
        if (inside(xOf(s) + 1 - 2 * r, 0, xOf(s) + 1, height))
            return EnvelopeEdit::kLoopStartItem;
        if (inside(xOf(e) - 1, 0, xOf(e) - 1 + 2 * r, height))
            return EnvelopeEdit::kLoopEndItem;
    }
    return 0;
}

bool CViewInstrument::OverMarker(QPoint pos) const
{
    // Marker items are numbered above 240, points from 1 upwards; the cursor shape and the drag
    // use the same border.
    return HitTestItem(pos) > 240;
}

void CViewInstrument::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
    {
        // Each press opens a new drag, whose first movement records its own undo step.
        m_MoveUndoSaved = false;
        if (m_MouseFlags & kDragging)
            return;
        const std::uint32_t old = m_SelectedItem;
        m_SelectedItem = 0;
        if (const int item = HitTestItem(pos); item != 0)
        {
            m_SelectedItem = static_cast<std::uint32_t>(item);
            m_MouseFlags |= kDragging;
            viewport()->update();
        }
        else if (event->modifiers() & Qt::ShiftModifier)
        {
            // Shift and a click on free space insert a point and go on dragging it until the
            // button is released. Positions left of tick 0 are moved to 0, since InsertPoint
            // refuses negative ticks.
            if (const int n = InsertPoint(std::max(ScreenToTick(pos.x()), 0), ScreenToValue(pos.y())))
            {
                m_SelectedItem = static_cast<std::uint32_t>(n);
                m_MouseFlags |= kDragging;
            }
        }
        else if (old != 0)
            viewport()->update();
        Refresh();
        return;
    }
    if (event->button() == Qt::RightButton && !(m_MouseFlags & kDragging))
    {
        const Envelope *envelope = CurrentEnvelope();
        // Ctrl with the right button removes the nearest point at once and opens no menu; the
        // middle button does the same. FindNearestPoint gives a negative index when there is no
        // point.
        if (CtrlHeld(event->modifiers()))
        {
            if (envelope)
            {
                const int nearest = EnvelopeEdit::FindNearestPoint(*envelope, Geometry(), pos.x(), pos.y());
                if (nearest >= 0 && RemovePoint(nearest))
                    m_SelectedItem = static_cast<std::uint32_t>(nearest + 1);
            }
            return;
        }
        OpenContextMenu(pos);
        return;
    }
    if (event->button() == Qt::MiddleButton)
    {
        if (const Envelope *envelope = CurrentEnvelope())
        {
            const int nearest = EnvelopeEdit::FindNearestPoint(*envelope, Geometry(), pos.x(), pos.y());
            if (nearest >= 0 && RemovePoint(nearest))
                m_SelectedItem = static_cast<std::uint32_t>(nearest + 1);
        }
        return;
    }
    CModScrollView::mousePressEvent(event);
}

void CViewInstrument::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends a double click in place of the second press. Handing the other buttons to
    // mousePressEvent lets two quick middle clicks remove two points.
    if (event->button() != Qt::LeftButton)
        return mousePressEvent(event);
    const QPoint pos = event->position().toPoint();
    if (const int n = InsertPoint(std::max(ScreenToTick(pos.x()), 0), ScreenToValue(pos.y())))
    {
        m_SelectedItem = static_cast<std::uint32_t>(n);
        // The button is still down, so the new point can be dragged straight away; the release
        // ends the drag.
        m_MouseFlags |= kDragging;
    }
}

// Shows the position under the mouse, drags the selected item, scrolls when the drag reaches an
// edge and sets the cursor.
void CViewInstrument::mouseMoveEvent(QMouseEvent *event)
{
    if (!Doc() || !HasInstrument())
        return;
    if (m_HoverButton != kNoButton || (m_MouseFlags & 0x2))
    {
        m_HoverButton = kNoButton;
        m_MouseFlags &= ~0x2u;
        UpdateToolbar();
        if (CMainFrame *frame = CMainFrame::GetMainFrame())
            frame->SetHelpText(QString());
    }
    const QPoint pos = event->position().toPoint();
    int tick = std::max(ScreenToTick(pos.x()), 0);
    const int value = std::clamp(ScreenToValue(pos.y()), 0, 64);
    ShowTickStatus(tick, value);
    const int right = viewport()->width();
    if ((m_MouseFlags & kDragging) && m_SelectedItem != 0)
    {
        // One undo step covers the whole drag. It is recorded at the first move and not at the
        // press, so a plain click leaves no step.
        if (!m_MoveUndoSaved)
        {
            PrepareUndo("Move Envelope Point");
            m_MoveUndoSaved = true;
        }
        // At the right edge the mouse can go no further, so the tick is raised by one; together
        // with the scrolling below, the point can then be moved past the visible part.
        if (pos.x() >= right - 2)
            tick++;
        bool changed = false;
        // A number within the point count is a point and can be placed anywhere the rules allow. A
        // marker sits on points, so it goes to the point nearest to the mouse.
        if (m_SelectedItem <= static_cast<std::uint32_t>(PointCount()))
            changed = MovePoint(static_cast<int>(m_SelectedItem) - 1, tick, value, CtrlHeld(event->modifiers()));
        else if (Envelope *envelope = CurrentEnvelope())
        {
            const int nearest = EnvelopeEdit::FindNearestPoint(*envelope, Geometry(), pos.x(), pos.y());
            if (nearest >= 0)
            {
                const bool xm = IsXM();
                switch (m_SelectedItem)
                {
                case EnvelopeEdit::kLoopStartItem:
                    changed = EnvelopeEdit::SetLoopStart(*envelope, nearest);
                    break;
                case EnvelopeEdit::kLoopEndItem:
                    changed = EnvelopeEdit::SetLoopEnd(*envelope, nearest);
                    break;
                case EnvelopeEdit::kSustainStartItem:
                    changed = EnvelopeEdit::SetSustainStart(*envelope, nearest, xm);
                    break;
                case EnvelopeEdit::kSustainEndItem:
                    changed = EnvelopeEdit::SetSustainEnd(*envelope, nearest, xm);
                    break;
                default:
                    break;
                }
            }
        }
        if (changed)
        {
            if (pos.x() <= 0)
            {
                // The scroll bar limits setValue to its range, so the range must first take in the
                // new length of the envelope.
                UpdateScrollSize();
                horizontalScrollBar()->setValue(m_nScrollPosX + pos.x() - static_cast<int>(m_Zoom));
            }
            else if (pos.x() >= right - 1)
            {
                UpdateScrollSize();
                // Scrolls by one tick's width plus the distance past the edge: with a zoom of 4
                // and the mouse 5 pixels beyond the right border, the view moves 9 pixels.
                horizontalScrollBar()->setValue(m_nScrollPosX + static_cast<int>(m_Zoom) + pos.x() - right);
            }
            FinishEdit();
            // Painted at once rather than queued, so that the point keeps up with the mouse.
            viewport()->repaint();
        }
    }
    // During a drag the cursor follows the dragged item, not what happens to lie under the mouse.
    // The kOverMarker flag lets the cursor be set only when the state changes.
    const bool marker = (m_MouseFlags & kDragging) ? m_SelectedItem > 240 : OverMarker(pos);
    if (marker && !(m_MouseFlags & kOverMarker))
    {
        m_MouseFlags |= kOverMarker;
        viewport()->setCursor(Qt::SplitHCursor);
    }
    else if (!marker && (m_MouseFlags & kOverMarker))
    {
        m_MouseFlags &= ~kOverMarker;
        viewport()->setCursor(Qt::ArrowCursor);
    }
}

void CViewInstrument::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_MoveUndoSaved = false;
    if (m_MouseFlags & kOverMarker)
        viewport()->setCursor(Qt::ArrowCursor);
    m_MouseFlags &= ~(kOverMarker | kDragging);
}

// ---- the context menu

void CViewInstrument::OpenContextMenu(QPoint at)
{
    const Envelope *envelope = CurrentEnvelope();
    if (!envelope)
        return;
    const int nearest = EnvelopeEdit::FindNearestPoint(*envelope, Geometry(), at.x(), at.y());
    m_SelectedItem = static_cast<std::uint32_t>(nearest + 1);
    // Kept for the Insert Point command, which places its point where the menu was opened.
    m_MenuPoint = at;
    viewport()->update();
    const int count = static_cast<int>(envelope->size());
    const EnvelopeEdit::FormatLimits limits = Limits();
    QMenu menu(this);
    menu.setTitle(QStringLiteral("&Envelope"));
    auto add = [&](std::uint32_t command, const char *text, bool enabled, std::optional<bool> checked = {})
    {
        QAction *action = menu.addAction(QString::fromLatin1(text));
        action->setData(command);
        action->setEnabled(enabled);
        if (checked)
        {
            action->setCheckable(true);
            action->setChecked(*checked);
        }
    };
    add(EnvelopeCmd::Loop, "&Loop", true, (envelope->m_Flags & EnvelopeFlag::Loop) != 0);
    add(EnvelopeCmd::Sustain, "&Sustain", true, (envelope->m_Flags & EnvelopeFlag::Sustain) != 0);
    add(EnvelopeCmd::Carry, "C&arry envelope", IsITLike(), (envelope->m_Flags & EnvelopeFlag::Carry) != 0);
    // Greyed at the format's own point limit.
    add(EnvelopeCmd::InsertPoint, "&Insert Point", count < limits.maxPoints);
    add(EnvelopeCmd::RemovePoint, "&Remove Point", m_SelectedItem != 0 && count >= 2);
    // The entry also stays enabled in a format without release nodes if the envelope still has
    // one, so that it can be taken off.
    const bool nodeEnabled = (m_EnvelopeType == EnvelopeEdit::kVolume && limits.releaseNodes) ||
                             (!limits.releaseNodes && envelope->m_ReleaseNode != Envelope::NoReleaseNode);
    add(EnvelopeCmd::ReleaseNode, "&Toggle Release Node", nodeEnabled,
        m_SelectedItem == static_cast<std::uint32_t>(envelope->m_ReleaseNode) + 1);
    menu.addSeparator();
    add(EnvelopeCmd::Copy, "&Copy envelope", true);
    add(EnvelopeCmd::Paste, "&Paste envelope", true);
    menu.addSeparator();
    add(EnvelopeCmd::Scale, "Scale &Envelope Points...", true);
    connect(&menu, &QMenu::triggered, this, [this](QAction *action) { OnCommand(action->data().toUInt()); });
    if (m_RunPopupMenu)
        m_RunPopupMenu(menu, at);
    else
        menu.exec(viewport()->mapToGlobal(at));
}

// ---- commands

bool CViewInstrument::OnCommand(std::uint32_t command)
{
    switch (command)
    {
    case EnvelopeCmd::ZoomIn:
        SetZoom(m_Zoom + 1);
        return true;
    case EnvelopeCmd::ZoomOut:
        SetZoom(m_Zoom - 1);
        return true;
    case EnvelopeCmd::Grid:
        m_ShowGrid = !m_ShowGrid;
        if (CModDoc *doc = Doc())
            doc->UpdateAllViews(nullptr, UpdateHint((std::uint32_t(m_Instrument) << UpdateHint::ItemShift) | 0x1A0));
        UpdateToolbar();
        Refresh();
        return true;
    case EnvelopeCmd::ShowVolume:
    case EnvelopeCmd::ShowPanning:
    case EnvelopeCmd::ShowPitch:
        // The three Show commands are consecutive and in the order of the envelope types: 32864 -
        // 32862 gives type 2. Choosing the type already shown does nothing.
        if (const int type = static_cast<int>(command - EnvelopeCmd::ShowVolume); type != m_EnvelopeType)
            SetCurrentInstrument(m_Instrument, type);
        return true;
    case EnvelopeCmd::PrevInstrument:
        SendCtrlMessage(38);
        return true;
    case EnvelopeCmd::NextInstrument:
        SendCtrlMessage(39);
        return true;
    case EnvelopeCmd::SampleMap:
        SendCtrlMessage(45);
        return true;
    case EnvelopeCmd::ToggleVolume:
    case EnvelopeCmd::TogglePanning:
    case EnvelopeCmd::TogglePitch:
    case EnvelopeCmd::ToggleFilter:
        OnEnvelopeSwitch(command);
        return true;
    case EnvelopeCmd::Loop:
        OnToggleLoop();
        return true;
    case EnvelopeCmd::Sustain:
        OnToggleSustain();
        return true;
    case EnvelopeCmd::Carry:
        OnToggleCarry();
        return true;
    case EnvelopeCmd::ReleaseNode:
        OnToggleReleaseNodeCommand();
        return true;
    case EnvelopeCmd::InsertPoint:
    {
        const int tick = std::max(ScreenToTick(m_MenuPoint.x()), 0), value = ScreenToValue(m_MenuPoint.y());
        const Envelope *envelope = CurrentEnvelope();
        // If the tick of the menu position already has a point, the new one goes one tick later:
        // with a point at 8 it is inserted at 9.
        if (envelope && EnvelopeEdit::HasPointAt(*envelope, tick) && !envelope->empty())
            InsertPoint(tick + 1, value);
        else
            InsertPoint(tick, value);
        return true;
    }
    case EnvelopeCmd::RemovePoint:
        if (m_SelectedItem >= 1)
            RemovePoint(static_cast<int>(m_SelectedItem) - 1);
        return true;
    case EnvelopeCmd::Copy:
        OnCopy();
        return true;
    case EnvelopeCmd::Paste:
        OnPaste();
        return true;
    case EnvelopeCmd::Load:
        OnLoad();
        return true;
    case EnvelopeCmd::Save:
        OnSave();
        return true;
    case EnvelopeCmd::Scale:
        OnScale();
        return true;
    case EnvelopeCmd::Undo:
        OnUndoRedo(false);
        return true;
    case EnvelopeCmd::Redo:
        OnUndoRedo(true);
        return true;
    default:
        return false;
    }
}

// Sets the state and text of Undo and Redo. For Copy and Paste it returns true and leaves ui as it
// is; for other commands it returns false.
bool CViewInstrument::OnUpdateCommandUI(std::uint32_t command, CommandUI &ui)
{
    if (command != EnvelopeCmd::Undo && command != EnvelopeCmd::Redo)
        return command == EnvelopeCmd::Copy || command == EnvelopeCmd::Paste;
    const bool redo = command == EnvelopeCmd::Redo;
    CModDoc *doc = Doc();
    const InstrumentUndo *undo = doc ? &doc->GetInstrumentUndo() : nullptr;
    ui.enabled = undo && (redo ? undo->CanRedo(m_Instrument) : undo->CanUndo(m_Instrument));
    std::string text = redo ? "Redo" : "&Undo";
    // The newest step's description is added only when there is a step to take; otherwise the
    // plain word stays, and ui.enabled is false.
    if (ui.enabled)
        text = (redo ? "Redo " : "Undo ") +
               (redo ? undo->NewestRedoText(m_Instrument) : undo->NewestUndoText(m_Instrument));
    zik::ustring label = QString::fromStdString(text).toStdU16String();
    // Adds the key bound to the command, if an input handler exists.
    if (const InputHandler *input = InputHandler::Instance())
        label = input->MakeMenuItemText(redo ? kcRedo : kcUndo, label);
    ui.text = QString::fromStdU16String(label);
    return true;
}

// ---- keys

bool CViewInstrument::event(QEvent *event)
{
    // Qt asks with ShortcutOverride before it tries shortcuts. Accepting the event makes Qt send
    // the key as an ordinary key press, which then reaches keyPressEvent.
    if (event->type() == QEvent::ShortcutOverride)
    {
        const InputHandler *input = InputHandler::Instance();
        if (input && input->IsBoundKey(*static_cast<QKeyEvent *>(event), kCtxViewInstruments))
        {
            event->accept();
            return true;
        }
    }
    // The base class still gets this event afterwards, since nothing returns here.
    if (event->type() == QEvent::ScreenChangeInternal)
        OnDpiChanged();
    return CModScrollView::event(event);
}

// Bound keys go through the input handler to OnKeyCommand. The rest are the menu key, which opens
// the context menu at the selected item or in the corner when nothing is selected, and keys left
// to the base class.
void CViewInstrument::keyPressEvent(QKeyEvent *event)
{
    if (InputHandler *input = InputHandler::Instance())
    {
        ViewKeyReceiver receiver(*this);
        if (input->HandleEditorKey(*event, kCtxViewInstruments, &receiver) != kcNull)
            return event->accept();
    }
    if (event->key() == Qt::Key_Menu)
    {
        const int selected = SelectedPointIndex();
        OpenContextMenu(m_SelectedItem ? PointPosition(selected) : QPoint(0, 0));
        return event->accept();
    }
    CModScrollView::keyPressEvent(event);
}

void CViewInstrument::keyReleaseEvent(QKeyEvent *event)
{
    // While a key is held, Qt can send release and press pairs marked as auto-repeat. Passing
    // those releases on would stop a held preview note over and over.
    if (InputHandler *input = InputHandler::Instance(); input && !event->isAutoRepeat())
    {
        ViewKeyReceiver receiver(*this);
        if (input->HandleEditorKey(*event, kCtxViewInstruments, &receiver) != kcNull)
            return event->accept();
    }
    CModScrollView::keyReleaseEvent(event);
}

// Moves the selection without changing the envelope. A marker can be selected only while its loop
// or sustain flag is on; the last case stands for the next point.
void CViewInstrument::SelectionCommand(std::uint32_t command)
{
    const Envelope *envelope = CurrentEnvelope();
    if (!envelope)
        return;
    const auto count = static_cast<std::uint32_t>(envelope->size());
    const bool loop = envelope->m_Flags & EnvelopeFlag::Loop, sustain = envelope->m_Flags & EnvelopeFlag::Sustain;
    switch (command)
    {
    case kcSelectEnvelopeLoopStart:
        if (loop)
            m_SelectedItem = EnvelopeEdit::kLoopStartItem;
        break;
    case kcSelectEnvelopeLoopEnd:
        if (loop)
            m_SelectedItem = EnvelopeEdit::kLoopEndItem;
        break;
    case kcSelectEnvelopeSustainStart:
        if (sustain)
            m_SelectedItem = EnvelopeEdit::kSustainStartItem;
        break;
    case kcSelectEnvelopeSustainEnd:
        if (sustain)
            m_SelectedItem = EnvelopeEdit::kSustainEndItem;
        break;
    case kcSelectPreviousEnvelopePoint:
        // Wraps around: with five points, item 3 goes to 2, while item 1, a marker or no selection
        // goes to 5.
        m_SelectedItem = (m_SelectedItem < 2 || m_SelectedItem > count) ? count : m_SelectedItem - 1;
        break;
    default:
        // Wraps the other way: item 5 of five, or a marker, goes to 1.
        m_SelectedItem = m_SelectedItem < count ? m_SelectedItem + 1 : 1;
        break;
    }
    ShowSelectedPointStatus();
    Refresh();
}

// Moves the selected point by ticks, or the selected marker by one point. For a marker only the
// sign of ticks counts, so a coarse move shifts it as far as a fine one. The first point is not
// moved in time.
void CViewInstrument::MoveSelected(int ticks)
{
    Envelope *envelope = CurrentEnvelope();
    if (!envelope)
        return;
    PrepareUndo("Move Envelope Point");
    const int last = std::max(static_cast<int>(envelope->size()) - 1, 0);
    const bool xm = IsXM();
    bool changed = false;
    // Each lambda changes the marker only if it stays between 0 and the last point, and says
    // whether it did.
    auto dec = [](std::uint8_t &v) { return v > 0 ? (v--, true) : false; };
    auto inc = [last](std::uint8_t &v) { return v < last ? (v++, true) : false; };
    const bool left = ticks < 0;
    // The markers are indices the player follows; a point move takes the lock itself.
    std::optional<AudioCriticalSection> lock;
    // Held just for the marker cases, which write the bytes directly.
    if (m_SelectedItem >= EnvelopeEdit::kLoopStartItem && m_SelectedItem <= EnvelopeEdit::kSustainEndItem)
        lock.emplace();
    switch (m_SelectedItem)
    {
    case EnvelopeEdit::kLoopStartItem:
        if (left ? dec(envelope->m_LoopStart) : inc(envelope->m_LoopStart))
        {
            changed = true;
            // A marker that passes its partner pushes it along, so start never ends up behind end:
            // with both at 3, moving the start right gives 4 and 4.
            if (!left && envelope->m_LoopEnd < envelope->m_LoopStart)
                envelope->m_LoopEnd = envelope->m_LoopStart;
        }
        break;
    case EnvelopeEdit::kLoopEndItem:
        if (left ? dec(envelope->m_LoopEnd) : inc(envelope->m_LoopEnd))
        {
            changed = true;
            if (left && envelope->m_LoopStart > envelope->m_LoopEnd)
                envelope->m_LoopStart = envelope->m_LoopEnd;
        }
        break;
    case EnvelopeEdit::kSustainStartItem:
        if (left ? dec(envelope->m_SustainStart) : inc(envelope->m_SustainStart))
        {
            changed = true;
            // In XM the sustain is a single point, so both markers move together in either
            // direction.
            if (xm || (!left && envelope->m_SustainEnd < envelope->m_SustainStart))
                envelope->m_SustainEnd = envelope->m_SustainStart;
        }
        break;
    case EnvelopeEdit::kSustainEndItem:
        if (left ? dec(envelope->m_SustainEnd) : inc(envelope->m_SustainEnd))
        {
            changed = true;
            if (xm || (left && envelope->m_SustainStart > envelope->m_SustainEnd))
                envelope->m_SustainStart = envelope->m_SustainEnd;
        }
        break;
    default:
        if (m_SelectedItem >= 2 && m_SelectedItem <= envelope->size())
        {
            const int i = static_cast<int>(m_SelectedItem) - 1;
            // kNone leaves the value as it is; MovePoint decides how far the tick may go.
            changed = MovePoint(i, (*envelope)[i].m_Tick + ticks, kNone, false);
        }
        // A point that cannot move leaves no step behind.
        if (!changed)
            DeleteNewestUndoStep();
        break;
    }
    // The lock must be gone before the status text and FinishEdit, which update views.
    lock.reset();
    if (changed)
    {
        ShowSelectedPointStatus();
        FinishEdit();
    }
}

// Changes the value of the selected point by delta and leaves its tick alone. A marker or no
// selection is ignored, and a move that is refused takes its undo step back.
void CViewInstrument::MoveSelectedValue(int delta)
{
    const Envelope *envelope = CurrentEnvelope();
    if (!envelope || m_SelectedItem < 1 || m_SelectedItem > envelope->size())
        return;
    PrepareUndo("Move Envelope Point");
    const int i = static_cast<int>(m_SelectedItem) - 1;
    if (!MovePoint(i, kNone, (*envelope)[i].m_Value + delta, false))
        return DeleteNewestUndoStep();
    ShowSelectedPointStatus();
    FinishEdit();
}

// Inserts a point from the keyboard, where there is no mouse position to use, and selects it. If
// InsertPoint refuses, the selection stays.
void CViewInstrument::InsertAfterSelection()
{
    const Envelope *envelope = CurrentEnvelope();
    if (!envelope)
        return;
    const auto count = static_cast<std::uint32_t>(envelope->size());
    // A marker or no selection counts as the last point, so the new point is then appended.
    if (m_SelectedItem < 1 || m_SelectedItem > count)
        m_SelectedItem = count;
    int n = 0;
    const int sel = static_cast<int>(m_SelectedItem) - 1;
    // With room between the selected point and the next, the new one goes halfway: ticks 10 and 20
    // with values 64 and 32 give tick 15 and value 48. Neighbours one tick apart leave no free
    // tick, so the point is appended instead.
    if (count > 0 && m_SelectedItem < count && (*envelope)[sel + 1].m_Tick - (*envelope)[sel].m_Tick > 1)
        n = InsertPoint(((*envelope)[sel].m_Tick + (*envelope)[sel + 1].m_Tick) / 2,
                        ((*envelope)[sel].m_Value + (*envelope)[sel + 1].m_Value) / 2);
    else if (count > 0)
        n = InsertPoint((*envelope)[count - 1].m_Tick + 4, (*envelope)[count - 1].m_Value);
    else
        n = InsertPoint(10, m_EnvelopeType == EnvelopeEdit::kVolume ? 64 : 32);
    if (n)
        m_SelectedItem = static_cast<std::uint32_t>(n);
    ShowSelectedPointStatus();
    Refresh();
}

// Puts a loop or sustain marker on the selected point, switching the loop or sustain on first if
// it is off.
void CViewInstrument::SetMarkerCommand(std::uint32_t command)
{
    Envelope *envelope = CurrentEnvelope();
    if (!envelope || m_SelectedItem < 1 || m_SelectedItem > envelope->size())
        return;
    const int sel = static_cast<int>(m_SelectedItem) - 1;
    static const char *const kDescriptions[] = {"Set Envelope Loop Start", "Set Envelope Loop End",
                                                "Set Envelope Sustain Start", "Set Envelope Sustain End"};
    // The four commands must keep consecutive numbers in the order of this table, as the distance
    // from kcSetLoopStart is the index.
    PrepareUndo(kDescriptions[command - static_cast<std::uint32_t>(kcSetLoopStart)]);
    const bool loop = command == kcSetLoopStart || command == kcSetLoopEnd;
    const std::uint8_t flag = loop ? EnvelopeFlag::Loop : EnvelopeFlag::Sustain;
    const bool xm = IsXM();
    if (!(envelope->m_Flags & flag))
    {
        // SetEnvelopeFlag takes the audio lock itself, so it is called before the lock below.
        SetEnvelopeFlag(flag, true);
        AudioCriticalSection lock;
        // When an end marker switches its range on, an old start could lie anywhere, so the start
        // goes to the first point. With point 5 selected, a newly enabled loop runs from 0 to 4.
        if (command == kcSetLoopEnd)
            EnvelopeEdit::SetLoopStart(*envelope, 0);
        else if (command == kcSetSustainLoopEnd)
            EnvelopeEdit::SetSustainStart(*envelope, 0, xm);
    }
    {
        AudioCriticalSection lock;
        switch (command)
        {
        case kcSetLoopStart:
            EnvelopeEdit::SetLoopStart(*envelope, sel);
            break;
        case kcSetLoopEnd:
            EnvelopeEdit::SetLoopEnd(*envelope, sel);
            break;
        case kcSetSustainLoopStart:
            EnvelopeEdit::SetSustainStart(*envelope, sel, xm);
            break;
        default:
            EnvelopeEdit::SetSustainEnd(*envelope, sel, xm);
            break;
        }
    }
    FinishEdit();
}

// Runs a key command and returns its number, or -1 if neither the view nor the pane took it.
// Commands shared with the strip and menus end in the same methods as there.
MsgParam CViewInstrument::OnKeyCommand(std::uint32_t command, std::uint32_t /*keyEvent*/)
{
    const auto handled = static_cast<MsgParam>(command);
    constexpr auto kNotes = static_cast<std::uint32_t>(kcInstrumentStartNotes);
    constexpr auto kNoteStops = static_cast<std::uint32_t>(kcInstrumentStartNoteStops);
    // The note commands are a block of 34 numbers, one for each semitone counted up from the base
    // octave; the stop commands form a second block with the same layout.
    if (command >= kNotes && command < kNotes + 34)
    {
        const CMainFrame *frame = CMainFrame::GetMainFrame();
        const int octave = frame && frame->GetBaseOctave() >= 0 ? frame->GetBaseOctave() : 4;
        // Notes count from 1: base octave 4 and the first key give 12 * 4 + 0 + 1 = 49. Without a
        // frame or with a negative octave, 4 is used.
        PlayNotePreview((12 * octave + static_cast<int>(command - kNotes) + 1) % 256);
        return handled;
    }
    if (command >= kNoteStops && command < kNoteStops + 34)
    {
        const CMainFrame *frame = CMainFrame::GetMainFrame();
        const int octave = frame && frame->GetBaseOctave() >= 0 ? frame->GetBaseOctave() : 4;
        NoteOffPreview((12 * octave + static_cast<int>(command - kNoteStops) + 1) % 256);
        return handled;
    }
    // A beat in ticks as the song plays now; the player changes both while it renders.
    const auto coarse = [this]
    {
        CSoundFile *song = Song();
        if (!song)
            return 1;
        AudioCriticalSection lock;
        // At speed 6 with 4 rows per beat a coarse step is 24 ticks. The lock ends with the
        // lambda, so MoveSelected does not run under it.
        return static_cast<int>(song->m_PlayState.speed * song->m_PlayState.rowsPerBeat);
    };
    switch (command)
    {
    case kcUndo:
        OnUndoRedo(false);
        break;
    case kcRedo:
        OnUndoRedo(true);
        break;
    case kcCopy:
        OnCopy();
        break;
    case kcPaste:
        OnPaste();
        break;
    case kcPreviousInstrument:
        SendCtrlMessage(38);
        break;
    case kcNextInstrument:
        SendCtrlMessage(39);
        break;
    case kcNoteCut:
        // 254 and 255 are above the playable notes, so PlayNotePreview hands them straight to the
        // document without the sample check or starting playback.
        PlayNotePreview(254);
        break;
    case kcNoteOff:
        PlayNotePreview(255);
        break;
    case kcInsEnvLoad:
        SendCtrlMessage(2061);
        break;
    case kcInsEnvSave:
        SendCtrlMessage(2062);
        break;
    case kcInsEnvNew:
        SendCtrlMessage(2060);
        break;
    case kcLoadEnvelope:
        OnLoad();
        break;
    case kcSaveEnvelope:
        OnSave();
        break;
    case kcInsEnvZoomIn:
        SetZoom(m_Zoom + 1);
        break;
    case kcInsEnvZoomOut:
        SetZoom(m_Zoom - 1);
        break;
    case kcScaleEnvelopePoints:
        OnScale();
        break;
    case kcSwitchToVolumeEnvelope:
        OnCommand(EnvelopeCmd::ShowVolume);
        break;
    case kcSwitchToPanningEnvelope:
        OnCommand(EnvelopeCmd::ShowPanning);
        break;
    case kcSwitchToPitchFilterEnvelope:
        OnCommand(EnvelopeCmd::ShowPitch);
        break;
    case kcToggleVolumeEnvelope:
        OnEnvelopeSwitch(EnvelopeCmd::ToggleVolume);
        break;
    case kcTogglePanningEnvelope:
        OnEnvelopeSwitch(EnvelopeCmd::TogglePanning);
        break;
    case kcTogglePitchEnvelope:
        OnEnvelopeSwitch(EnvelopeCmd::TogglePitch);
        break;
    case kcToggleFilterEnvelope:
        OnEnvelopeSwitch(EnvelopeCmd::ToggleFilter);
        break;
    case kcToggleEnvelopeLoop:
        OnToggleLoop();
        break;
    case kcToggleEnvelopeSustainLoop:
        OnToggleSustain();
        break;
    case kcToggleEnvelopeCarry:
        OnToggleCarry();
        break;
    case kcSelectEnvelopeLoopStart:
    case kcSelectEnvelopeLoopEnd:
    case kcSelectEnvelopeSustainStart:
    case kcSelectEnvelopeSustainEnd:
    case kcSelectPreviousEnvelopePoint:
    case kcSelectNextEnvelopePoint:
        SelectionCommand(command);
        break;
    case kcMoveEnvelopePointLeft:
        MoveSelected(-1);
        break;
    case kcMoveEnvelopePointRight:
        MoveSelected(1);
        break;
    case kcMoveEnvelopePointLeftCoarse:
        // The step is at least 1, because MoveSelected(0) would count as a move to the right for a
        // marker.
        MoveSelected(-std::max(coarse(), 1));
        break;
    case kcMoveEnvelopePointRightCoarse:
        MoveSelected(std::max(coarse(), 1));
        break;
    case kcMoveEnvelopePointUp:
        MoveSelectedValue(1);
        break;
    case kcMoveEnvelopePointUpCoarse:
        MoveSelectedValue(8);
        break;
    case kcMoveEnvelopePointDown:
        MoveSelectedValue(-1);
        break;
    case kcMoveEnvelopePointDownCoarse:
        MoveSelectedValue(-8);
        break;
    case kcInsertEnvelopePoint:
        InsertAfterSelection();
        break;
    case kcRemoveEnvelopePoint:
        // Limits the command to points; a selected marker is not removed by this key.
        if (m_SelectedItem >= 1 && m_SelectedItem <= static_cast<std::uint32_t>(PointCount()))
        {
            RemovePoint(static_cast<int>(m_SelectedItem) - 1);
            ShowSelectedPointStatus();
        }
        break;
    case kcSetLoopStart:
    case kcSetLoopEnd:
    case kcSetSustainLoopStart:
    case kcSetSustainLoopEnd:
        SetMarkerCommand(command);
        break;
    case kcToggleReleaseNode:
        if (m_SelectedItem >= 1 && m_SelectedItem <= static_cast<std::uint32_t>(PointCount()))
        {
            // The step comes before the in-place toggle and is dropped again if the toggle is
            // refused, as in OnToggleReleaseNodeCommand.
            PrepareUndo("Toggle Release Node");
            if (ToggleReleaseNode(static_cast<int>(m_SelectedItem) - 1))
            {
                ShowSelectedPointStatus();
                FinishEdit();
            }
            else
                DeleteNewestUndoStep();
        }
        break;
    default:
        // The rest are the pane's (the sample map, a duplicate): the window beside the view is the pane host,
        // which holds the pane of the page shown.
        if (auto *host = dynamic_cast<CModControlView *>(m_hWndCtrl.data()))
        {
            // A nonzero answer from the pane means it took the command, so the key counts as
            // handled; zero is reported as -1.
            if (CModControlDlg *pane = host->GetCurrentControlDlg())
                return SendPrivateMessage(pane, ViewMsg::KeyCommand, command, 0) != 0 ? handled : -1;
        }
        return -1;
    }
    return handled;
}
