// MIDI recording in the pattern view: notes through the same entry as the computer keyboard, a sustain pedal
// per MIDI channel, controllers and pitch bend as MIDI macros, mapped and automated plug-in parameters as
// parameter-control events, aftertouch, transport messages, and MIDI thru to the current instrument's plug-in.
// Messages arrive on the GUI thread, queued there by the MIDI input device; cells are written under the audio
// lock.

#include "zikdesk/pattern/ViewPattern.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/plugins/PluginSlot.h"
#include "zikdesk/doc/ModDocMidi.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/pattern/PatternEntry.h"
#include "zikdesk/pattern/PatternKeyContext.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

// Status bytes of MIDI system messages without data bytes. The first three are transport commands
// for OnMidiMsg; active sensing is a keep-alive that a device repeats, which is why MidiThru
// treats it apart.
enum SystemMessage : std::uint8_t
{
    kStart = 0xFA,
    kContinue = 0xFB,
    kStop = 0xFC,
    kActiveSensing = 0xFE,
};

// A macro may be recorded over an empty effect column or an earlier macro. Another effect in the
// cell is kept and the recording gives way to it.
bool TakesMacro(EffectCommand command)
{
    return command == EffectCommand::None || command == EffectCommand::MidiMacro ||
           command == EffectCommand::SmoothMidiMacro;
}

bool HasEffect(const FormatSpecification &format, EffectCommand command)
{
    return format.GetEffectLetter(command) != '?';
}

// The MIDI macro command a format records with: the smooth one, else the plain one, else none.
EffectCommand MacroCommandFor(const FormatSpecification &format)
{
    if (HasEffect(format, EffectCommand::SmoothMidiMacro))
        return EffectCommand::SmoothMidiMacro;
    if (HasEffect(format, EffectCommand::MidiMacro))
        return EffectCommand::MidiMacro;
    return EffectCommand::None;
}

// A plug-in parameter as a value 0..1; what a plug-in reports beyond that (or not a number) is clamped.
float ClampedParameter(IMixPlugin &plugin, std::uint32_t parameter)
{
    const float value = plugin.GetParameter(parameter);
    // NaN is tested first because the comparisons in std::clamp are all false for it, and it would
    // pass through to the integer casts of the callers.
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

// Hands the key commands of a controller back to the view, as the keyboard's are.
class MidiKeyReceiver final : public IKeyCommandReceiver
{
public:
    explicit MidiKeyReceiver(CViewPattern &view) : m_View(view) {}
    int OnKeyCommand(CommandID cmd, KeyCombo kc) override
    {
        return m_View.HandleKeyCommand(static_cast<std::uint32_t>(cmd), kc.AsUint32());
    }

private:
    CViewPattern &m_View;
};

} // namespace

MsgParam CViewPattern::OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam)
{
    // A view a page change detached waits for its deletion; the requests still on their way to it may come after
    // its song was closed, and go unanswered.
    if (m_DocumentLeft)
        return 0;
    switch (msg)
    {
    case ViewMsg::MidiMsg:
        return OnMidiMsg(static_cast<std::uint32_t>(wParam));
    case WindowMessage::RecordPluginParameter:
        return OnRecordPlugParamChange(static_cast<std::uint32_t>(wParam), static_cast<std::uint32_t>(lParam));
    default:
        return CModScrollView::OnPrivateMessage(msg, wParam, lParam);
    }
}

// Starts from the cursor; while live, the playing position replaces it, provided it names an
// existing row of a valid pattern. Then the order is matched to the pattern found. Without a song
// the bare cursor position is returned.
PatternEditPos CViewPattern::GetEditPos(bool live) const
{
    PatternEditPos pos;
    pos.row = m_Cursor.GetRow();
    pos.order = m_CurrentOrder;
    pos.pattern = m_CurrentPattern;
    pos.channel = static_cast<std::uint16_t>(m_Cursor.GetChannel());
    const CSoundFile *song = Song();
    if (!song)
        return pos;
    if (live)
    {
        PatternEditPos playing = pos;
        // The position of the view's play cursor comes first, and the song's play state serves
        // while the view has none. In the first case the order is still the view's current one,
        // which the sequence check below may have to correct.
        if (m_PlayPattern != NoPattern)
        {
            playing.pattern = m_PlayPattern;
            playing.row = m_PlayRow;
        }
        else
        {
            playing.pattern = song->m_PlayState.pattern;
            playing.order = song->m_PlayState.order;
            playing.row = song->m_PlayState.row;
        }
        if (song->m_Patterns.IsValidPat(playing.pattern) &&
            playing.row < song->m_Patterns[playing.pattern].GetNumRows())
            pos = playing;
    }
    const Sequence &sequence = song->m_Sequences();
    // If order 5 holds pattern 2 but the position is in pattern 7, the search for 7 starts at
    // order 5; an order past the end starts it at 0. When the search finds nothing, the order is
    // left as it was.
    if (pos.order >= sequence.size() || sequence[pos.order] != pos.pattern)
    {
        const ORDERINDEX start = pos.order < sequence.size() ? pos.order : 0;
        const ORDERINDEX found = sequence.size() ? sequence.SearchPattern(pos.pattern, start, true) : kOrderIndexInvalid;
        if (found < sequence.size())
            pos.order = found;
    }
    return pos;
}

// The pointer leads straight into the pattern, so callers copy the cell, change the copy and hand
// it to WriteCellAt. Null stands for a position that has no cell.
const PatternCell *CViewPattern::CellAt(const PatternEditPos &pos) const
{
    const CSoundFile *song = Song();
    if (!song || !song->m_Patterns.IsValidPat(pos.pattern))
        return nullptr;
    const Pattern &pattern = song->m_Patterns[pos.pattern];
    if (pos.row >= pattern.GetNumRows() || pos.channel >= pattern.GetNumChannels())
        return nullptr;
    return &pattern.GetCell(pos.row, pos.channel);
}

// Returns false when nothing was written, because the cell does not exist or would not change. A
// knob that repeats the same value thus adds no undo step.
bool CViewPattern::WriteCellAt(const PatternEditPos &pos, const PatternCell &cell, const char *description, bool live)
{
    const PatternCell *old = CellAt(pos);
    if (!old || !PatternEntry::CellsDiffer(cell, *old))
        return false;
    // The undo step has to be taken while the old cell is still in place. The redo steps are
    // dropped only when that succeeded.
    if (m_Document->PrepareUndo(pos.pattern, pos.channel, pos.row, 1, 1, description, false))
        m_Document->ClearRedo();
    {
        AudioCriticalSection lock;
        Song()->m_Patterns[pos.pattern].GetCell(pos.row, pos.channel) = cell;
    }
    m_Document->SetModified();
    m_Document->UpdateAllViews(this, (std::uint32_t(pos.pattern) << 10) | 0x90);
    RecordAccessibilityChange();
    // While live the play cursor repaints the rows it passes.
    if (!live && pos.pattern == m_CurrentPattern)
        RepaintRow(static_cast<std::int32_t>(pos.row));
    return true;
}

// A controller is looked up like a key, with its number as the key code and ModMidi as the
// modifier. The contexts for the cursor's column are tried in turn until a command answers, and
// the global context comes last.
bool CViewPattern::MidiControllerKeyCommand(std::uint8_t controller)
{
    InputHandler *handler = InputHandler::Instance();
    if (!handler)
        return false;
    MidiKeyReceiver receiver(*this);
    for (const std::uint8_t context :
         PatternKeyContext::ContextsFor(m_Cursor.GetColumn(), IsEditingEnabled(), m_Options.noEditPopup))
    {
        const auto commands = handler->Lookup(KeyCombo(static_cast<InputTargetContext>(context), ModMidi, controller,
                                                       kKeyEventDown));
        if (handler->SendCommands(&receiver, commands) != kcNull)
            return true;
    }
    return handler->HandleMidiController(kCtxGlobal, controller) != kcNull;
}

// A message is offered in a fixed order: to the key commands, to the plug-in mapping, to the
// pattern entry and then to the plug-in as MIDI thru. Either of the first two can end it early.
MsgParam CViewPattern::OnMidiMsg(std::uint32_t message)
{
    if (!m_Document)
        return 0;
    CSoundFile &song = m_Document->GetSoundFile();
    const MidiShortMessage msg(message);
    const MidiInputOptions options = MidiInputOptions::Current();
    const bool native = (song.GetType() & MOD_TYPE_NATIVE) != 0;

    // A controller bound to a key command is that command and nothing else; a controller at 0 is a release and
    // never a key press.
    if (msg.event == MidiShortMessage::Controller && msg.data2 != 0 && MidiControllerKeyCommand(msg.data1))
        return 1;

    std::uint8_t mappedPlugin = 0;
    std::uint32_t mappedParameter = 0;
    std::uint16_t mappedValue = 0;
    const bool captured = song.m_MidiMapping.ApplyMidiMessage(message, mappedPlugin, mappedParameter, mappedValue);
    // Mapped plug-ins count from 1, so the 0 set above means none. A mapped controller that was
    // not captured goes on below, where this flag keeps it from being recorded a second time as a
    // macro.
    const bool mapped = native && mappedPlugin >= 1 && mappedPlugin <= kMaxMixPlugins;
    if (mapped && IsEditingEnabled())
        RecordMappedParameter(mappedPlugin, mappedParameter, mappedValue);
    if (captured)
        return 1;

    const std::uint8_t note = static_cast<std::uint8_t>(std::min<std::uint32_t>(msg.Note(), Notes::Max));
    switch (msg.event)
    {
    case MidiShortMessage::NoteOff:
        // One bit per MIDI channel, so channel 2 tests the value 4. While the pedal is down the
        // whole message is kept, ready to be replayed unchanged.
        if (m_SustainPedal & (1u << msg.channel))
            HoldNoteOff(m_HeldNoteOffs[msg.channel], message);
        else
            ReleaseEnteredNote(note, options.Has(MidiInputOptions::RecordNoteOff));
        break;
    case MidiShortMessage::NoteOn:
    {
        const bool stopped = !m_Document->IsPlaying() || (song.m_SongFlags & (SongFlag::Paused | SongFlag::Step));
        if (stopped && options.Has(MidiInputOptions::PlayOnNotes))
            m_Document->PlaySongFromCursor();
        const int volume = MidiNoteVolume(message, options);
        // Divides by 4 and rounds up, so that a very quiet note does not become 0: 1 gives 1, 100
        // gives 25 and 101 gives 26. Negative volumes are passed on as -1, apart from a real 0.
        EnterNote(note, volume >= 0 ? (volume + 3) / 4 : -1, true);
        break;
    }
    case MidiShortMessage::PolyAftertouch:
        AftertouchEntry(note, msg.data2);
        break;
    case MidiShortMessage::ChannelAftertouch:
        // Channel pressure has its value in the first data byte and names no key; note 0 makes
        // AftertouchEntry look for the sounding notes itself.
        AftertouchEntry(0, msg.data1);
        break;
    case MidiShortMessage::Controller:
    {
        const bool record = options.Has(MidiInputOptions::RecordControllers) && !options.ignoredCCs[msg.data1] &&
                            !mapped;
        if (msg.data1 == 7)
            SetLastMidiVolume(msg.data2);
        // Controller 64 is the sustain pedal, down from 64 upwards. Because it has its own branch,
        // it is not recorded as a macro even when other controllers are.
        if (msg.data1 == 64)
        {
            if (msg.data2 >= 64)
            {
                m_SustainPedal |= static_cast<std::uint16_t>(1u << msg.channel);
            }
            else
            {
                // The bit is cleared before the replay; while it is set, the NoteOff case would
                // hold each message back again instead of releasing the note.
                m_SustainPedal &= static_cast<std::uint16_t>(~(1u << msg.channel));
                // Taken out first, so that what is replayed cannot land in the list it is read from.
                const std::vector<std::uint32_t> held = std::exchange(m_HeldNoteOffs[msg.channel], {});
                for (const std::uint32_t noteOff : held)
                    OnMidiMsg(noteOff);
            }
        }
        else if (record)
        {
            RecordMidiMacro(msg.data2);
        }
        break;
    }
    case MidiShortMessage::PitchBend:
        // The second data byte is the upper 7 bits of the 14-bit bend, so the centre, 8192, is
        // recorded as 64 and the fine bits are dropped.
        if (options.Has(MidiInputOptions::RecordPitchBend))
            RecordMidiMacro(msg.data2);
        break;
    case MidiShortMessage::System:
        if (options.Has(MidiInputOptions::TransportMessages))
        {
            if (msg.status == kStart)
                m_Document->PlayFromStart();
            else if (msg.status == kContinue)
                m_Document->Play();
            else if (msg.status == kStop)
                m_Document->Stop();
        }
        break;
    default:
        break;
    }

    // Notes are left out here, so the note-offs replayed from the pedal are not sent on either.
    // Bound or captured controllers have already returned above.
    if (options.Has(MidiInputOptions::PassToPlugin) && m_Document->IsPlaying() &&
        msg.event != MidiShortMessage::NoteOn && msg.event != MidiShortMessage::NoteOff)
        MidiThru(message);
    return 1;
}

void CViewPattern::MidiThru(std::uint32_t message)
{
    const CSoundFile &song = m_Document->GetSoundFile();
    const auto instrument = static_cast<INSTRUMENTINDEX>(SendCtrlMessage(paneCurrentInstrument));
    IMixPlugin *plugin = song.GetPluginForInstrument(instrument);
    if (!plugin)
        return;
    plugin->SendMidiMessage(message);
    // The low byte is the status. Active sensing keeps coming while nobody plays, and would
    // otherwise mark an untouched song as modified.
    if ((message & 0xFF) != kActiveSensing)
        m_Document->SetModified();
}

// Turns the whole cell into one parameter-control event, whatever it held before. The caller has
// already checked that editing is enabled.
void CViewPattern::RecordMappedParameter(std::uint8_t plugin, std::uint32_t parameter, std::uint16_t value)
{
    const bool live = IsLiveRecord();
    const PatternEditPos pos = GetEditPos(live);
    const PatternCell *old = CellAt(pos);
    if (!old)
        return;
    PatternCell cell = *old;
    cell.note = Notes::PC;
    cell.instr = plugin;
    cell.SetValueVolCol(static_cast<std::uint16_t>(parameter));
    // Scales 0..16383 to the event's 0..999 and rounds down: 8192 gives 499, 16383 gives 999. The
    // product needs 32 bits, hence the wider type in std::min.
    cell.SetValueEffectCol(static_cast<std::uint16_t>(std::min<std::uint32_t>(value, 16383) * 999 / 16383));
    WriteCellAt(pos, cell, "MIDI Mapping Record", live);
}

void CViewPattern::RecordMidiMacro(std::uint8_t value)
{
    if (!IsEditingEnabled())
        return;
    const bool live = IsLiveRecord();
    const PatternEditPos pos = GetEditPos(live);
    const PatternCell *old = CellAt(pos);
    if (!old)
        return;
    PatternCell cell = *old;
    if (cell.IsPcNote())
    {
        // The event keeps its plug-in and parameter and gets a new value. Adding 63 rounds to the
        // nearest: 1 gives 8, 64 gives 503 and 127 gives 999.
        cell.SetValueEffectCol(static_cast<std::uint16_t>((value * 999u + 63u) / 127u));
    }
    else
    {
        // A format without macro commands could not keep what would be written.
        const EffectCommand macro = MacroCommandFor(Song()->GetModSpecifications());
        if (macro == EffectCommand::None || !TakesMacro(cell.command))
            return;
        cell.command = macro;
        cell.param = value;
    }
    WriteCellAt(pos, cell, "MIDI Record Entry", live);
}

// The slot counts from 0 here but from 1 in a cell. An event is written if the format and the cell
// allow it, else a macro if the format has smooth ones; otherwise the cell stays equal and
// WriteCellAt writes nothing.
MsgParam CViewPattern::OnRecordPlugParamChange(std::uint32_t pluginSlot, std::uint32_t parameter)
{
    if (!m_Document || !IsEditingEnabled() || pluginSlot >= kMaxMixPlugins)
        return 0;
    CSoundFile &song = m_Document->GetSoundFile();
    const bool live = IsLiveRecord();
    const PatternEditPos pos = GetEditPos(live);
    IMixPlugin *plugin = song.m_MixPlugins[pluginSlot].instance;
    const PatternCell *old = CellAt(pos);
    if (!plugin || !old)
        return 0;
    const FormatSpecification &format = song.GetModSpecifications();
    const bool holdsPcEvents = format.noteMax >= Notes::PCSmooth || (song.GetType() & MOD_TYPE_NATIVE);
    // The two value fields are not looked at, since they have no meaning without a command. A cell
    // with an ordinary note is not free for an event and goes on to the macro branch.
    const bool firstFourEmpty = old->note == Notes::None && old->instr == 0 && old->volcmd == VolumeCommand::None &&
                                old->command == EffectCommand::None;
    PatternCell cell = *old;
    if (holdsPcEvents && (firstFourEmpty || old->IsPcNote()))
    {
        cell.note = Notes::PC;
        cell.instr = static_cast<std::uint8_t>(pluginSlot + 1);
        cell.SetValueVolCol(static_cast<std::uint16_t>(parameter));
        cell.SetValueEffectCol(static_cast<std::uint16_t>(ClampedParameter(*plugin, parameter) * 999.0f));
    }
    else if (HasEffect(format, EffectCommand::SmoothMidiMacro))
    {
        // The channel's active parametered macro must address the parameter for a smooth macro to reach it.
        const MacroConfiguration &macros = song.m_MidiCfg;
        auto addresses = [&macros, parameter](std::uint32_t macro) {
            return macros.ClassifySFxMacro(macro) == ParameteredMacroType::PluginParameter &&
                   macros.MacroToPluginParameter(macro) == static_cast<std::int32_t>(parameter);
        };
        const std::uint8_t active = song.m_PlayState.channels[pos.channel].activeMacro;
        if (!addresses(active))
        {
            // The first macro that addresses the parameter is made active in the play state, for
            // the sound now, and by a command in the cell, so that the pattern makes the same
            // switch when played later.
            for (std::uint32_t macro = 0; macro < MacroConfiguration::kNumSFx; ++macro)
            {
                if (!addresses(macro))
                    continue;
                {
                    AudioCriticalSection lock;
                    song.m_PlayState.channels[pos.channel].activeMacro = static_cast<std::uint8_t>(macro);
                }
                if (TakesMacro(cell.command))
                {
                    cell.command = HasEffect(format, EffectCommand::S3MExtended) ? EffectCommand::S3MExtended
                                                                                 : EffectCommand::ModExtended;
                    // Macro 2 gives 0xF2. The cell's effect column is now taken, so the TakesMacro
                    // test below fails and this change records the switch alone; a value can be
                    // recorded by a later change.
                    cell.param = static_cast<std::uint8_t>(0xF0 + macro);
                }
                break;
            }
        }
        if (TakesMacro(cell.command))
        {
            cell.command = EffectCommand::SmoothMidiMacro;
            cell.param = static_cast<std::uint8_t>(ClampedParameter(*plugin, parameter) * 127.0f);
        }
    }
    WriteCellAt(pos, cell, "Automation Entry", live);
    return 0;
}

// Writes to the cursor's row even during playback, in the channel of the pressed key or, without a
// key, in each channel with a sounding note. Behaviour 1 records a volume, 2 a macro, and 0 turns
// the entry off.
void CViewPattern::AftertouchEntry(std::uint8_t note, int pressure)
{
    const MidiInputOptions options = MidiInputOptions::Current();
    const Pattern *pattern = CurrentPatternData();
    if (options.aftertouchBehaviour == 0 || !pattern || !IsEditingEnabled())
        return;
    const std::uint32_t channels = NumChannels();
    std::vector<std::uint32_t> targets;
    if (note >= Notes::Min && note <= Notes::Max)
    {
        // A key of the keyboard split's lower zone was entered through the split's table.
        const auto &table =
            PatternEntry::IsSplitNote(SplitSettings(), note) ? m_SplitActiveNoteChannel : m_ActiveNoteChannel;
        if (table[note] >= channels)
            return;
        targets.push_back(table[note]);
    }
    else
    {
        for (std::uint32_t n = Notes::Min; n <= Notes::Max; ++n)
        {
            for (const auto *table : {&m_ActiveNoteChannel, &m_SplitActiveNoteChannel})
            {
                if ((*table)[n] < channels)
                    targets.push_back((*table)[n]);
            }
        }
        // Two notes can share a channel, which must be edited once. The ascending order also
        // matters for the undo step below, which relies on later targets lying further right.
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
        if (targets.empty())
            targets.push_back(m_Cursor.GetChannel());
    }
    const auto value = static_cast<std::uint8_t>(std::clamp(pressure, 0, 127));
    const FormatSpecification &format = Song()->GetModSpecifications();
    const std::uint32_t row = m_Cursor.GetRow();
    if (row >= pattern->GetNumRows())
        return;
    bool changed = false;
    for (const std::uint32_t channel : targets)
    {
        if (channel >= channels)
            continue;
        const PatternCell &old = pattern->GetCell(row, static_cast<CHANNELINDEX>(channel));
        if (old.IsPcNote())
            continue;
        PatternCell cell = old;
        if (options.aftertouchBehaviour == 1)
        {
            // Maps 0..127 to 0..64: 0 gives 0, 63 gives 4096 / 127 = 32 and 127 gives 64. Without
            // the + 1, 63 would give 31.
            const auto volume = static_cast<std::uint8_t>((value + 1) * 64 / 127);
            if (format.GetVolumeEffectLetter(VolumeCommand::Volume) != '?')
            {
                if (cell.volcmd == VolumeCommand::None || cell.volcmd == VolumeCommand::Volume)
                {
                    cell.volcmd = VolumeCommand::Volume;
                    cell.vol = volume;
                }
            }
            else if (HasEffect(format, EffectCommand::SetVolume) &&
                     (cell.command == EffectCommand::None || cell.command == EffectCommand::SetVolume))
            {
                cell.command = EffectCommand::SetVolume;
                cell.param = volume;
            }
        }
        else if (options.aftertouchBehaviour == 2 && TakesMacro(cell.command))
        {
            const EffectCommand macro = MacroCommandFor(format);
            if (macro != EffectCommand::None)
            {
                cell.command = macro;
                cell.param = value;
            }
        }
        if (!PatternEntry::CellsDiffer(cell, old))
            continue;
        // One undo step serves the whole message. It is taken before the first change and reaches
        // from that channel to the last: with 8 channels and a first change in channel 3 it is 5
        // wide, which covers the targets still to come.
        if (!changed && m_Document->PrepareUndo(m_CurrentPattern, channel, row, channels - channel, 1,
                                                "Aftertouch Entry", false))
            m_Document->ClearRedo();
        changed = true;
        AudioCriticalSection lock;
        Song()->m_Patterns[m_CurrentPattern].GetCell(row, static_cast<CHANNELINDEX>(channel)) = cell;
    }
    if (changed)
    {
        SetModified(true);
        RepaintRow(static_cast<std::int32_t>(row));
    }
}
