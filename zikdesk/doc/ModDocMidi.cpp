// MIDI input to a document, from the editors that do not record it themselves (the instrument editor, the
// plug-in editors): controllers bound to key commands run them, the song's MIDI mappings set plug-in parameters,
// notes of the current instrument are previewed with a sustain pedal per MIDI channel, and the rest goes to the
// editor's plug-in. GUI thread only; the previews take the audio lock themselves.

#include "zikdesk/doc/ModDocMidi.h"

#include "soundlib/model/Instrument.h"
#include "soundlib/plugins/PluginSlot.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/midi/MidiNoteValues.h"
#include "zikdesk/views/ViewsHost.h"

#include <algorithm>
#include <utility>

namespace
{

const MidiInputOptions *g_OverrideOptions = nullptr;
std::uint8_t g_LastMidiVolume = 0;

constexpr std::uint8_t kActiveSensing = 0xFE;
constexpr std::uint32_t kMaxPreviewNote = 120;

} // namespace

MidiShortMessage::MidiShortMessage(std::uint32_t message)
    : status(static_cast<std::uint8_t>(message & 0xFF)), event(static_cast<std::uint8_t>((message >> 4) & 0x0F)),
      channel(static_cast<std::uint8_t>(message & 0x0F)), data1(static_cast<std::uint8_t>((message >> 8) & 0x7F)),
      data2(static_cast<std::uint8_t>((message >> 16) & 0x7F))
{
    if (event == NoteOn && data2 == 0)
        event = NoteOff;
}

MidiInputOptions MidiInputOptions::Current()
{
    if (g_OverrideOptions)
        return *g_OverrideOptions;
    MidiInputOptions options;
    if (const AppSettings *settings = ViewsHost::Settings())
    {
        options.midiSetup = settings->m_MidiSetup.Get();
        options.velocityAmp = settings->m_MidiVelocityAmp.Get();
        options.ignoredCCs = settings->m_IgnoredCCs.Get();
        options.aftertouchBehaviour = settings->m_AftertouchBehaviour.Get();
    }
    return options;
}

void MidiInputOptions::Override(const MidiInputOptions *options)
{
    g_OverrideOptions = options;
}

std::uint8_t LastMidiVolume()
{
    return g_LastMidiVolume;
}

void SetLastMidiVolume(std::uint8_t volume)
{
    g_LastMidiVolume = std::min<std::uint8_t>(volume, 127);
}

void HoldNoteOff(std::vector<std::uint32_t> &held, std::uint32_t message)
{
    // One release per key is all the pedal can give back, however many a device sends.
    const std::uint8_t key = MidiShortMessage(message).data1;
    const bool known = std::any_of(held.begin(), held.end(),
                                   [key](std::uint32_t m) { return MidiShortMessage(m).data1 == key; });
    if (!known)
        held.push_back(message);
}

int MidiNoteVolume(std::uint32_t message, const MidiInputOptions &options)
{
    return MidiVelocityToVolume(message, LastMidiVolume(), options.midiSetup, options.velocityAmp);
}

void CModDoc::ProcessMidiEvent(const MidiEvent &event)
{
    const MidiShortMessage msg(event.message);
    const MidiInputOptions options = MidiInputOptions::Current();

    // A controller bound to a key command is that command and nothing else: neither the mappings nor the plug-in
    // see it. A controller at 0 is a release and never a key press.
    if (msg.event == MidiShortMessage::Controller && msg.data2 != 0)
    {
        if (InputHandler *handler = InputHandler::Instance())
        {
            if (handler->HandleMidiController(static_cast<InputTargetContext>(event.context), msg.data1) != kcNull ||
                handler->HandleMidiController(kCtxGlobal, msg.data1) != kcNull)
                return;
        }
    }

    std::uint8_t mappedPlugin = 0;
    std::uint32_t mappedParameter = 0;
    std::uint16_t mappedValue = 0;
    if (m_SndFile->m_MidiMapping.ApplyMidiMessage(event.message, mappedPlugin, mappedParameter, mappedValue))
        return;

    const CSoundFile &song = *m_SndFile;
    const bool validInstrument = event.instrument > 0 && event.instrument <= song.GetNumInstruments() &&
                                 song.m_Instruments[event.instrument] != nullptr;
    const std::uint32_t note = std::min(msg.Note(), kMaxPreviewNote);
    switch (msg.event)
    {
    case MidiShortMessage::NoteOff:
        if (m_MidiSustainState & (1u << msg.channel))
        {
            HoldNoteOff(m_MidiSustainBuffer[msg.channel], event.message);
            return;
        }
        if (validInstrument)
        {
            NoteOff(note, false, event.instrument, m_NoteChannel[note - 1]);
            return;
        }
        if (event.plugin)
            event.plugin->SendMidiMessage(event.message);
        return;
    case MidiShortMessage::NoteOn:
        if (validInstrument)
        {
            NoteOff(note, false, event.instrument, 0xFFFF);
            NotePlayParams params;
            params.note = static_cast<std::uint8_t>(note);
            params.instrument = event.instrument;
            params.volume = MidiNoteVolume(event.message, options);
            PlayNote(params, &m_NoteChannel);
            return;
        }
        if (event.plugin)
            event.plugin->SendMidiMessage(event.message);
        return;
    case MidiShortMessage::Controller:
        if (msg.data1 == 7)
        {
            SetLastMidiVolume(msg.data2);
        }
        else if (msg.data1 == 64)
        {
            if (msg.data2 < 64)
            {
                m_MidiSustainState &= static_cast<std::uint16_t>(~(1u << msg.channel));
                // Taken out first: what is replayed may not land in the list it is read from.
                const std::vector<std::uint32_t> held = std::exchange(m_MidiSustainBuffer[msg.channel], {});
                for (const std::uint32_t message : held)
                {
                    MidiEvent replay = event;
                    replay.message = message;
                    ProcessMidiEvent(replay);
                }
            }
            else
            {
                m_MidiSustainState |= static_cast<std::uint16_t>(1u << msg.channel);
            }
        }
        break;
    default:
        break;
    }

    if ((options.midiSetup & MidiInputOptions::PassToPlugin) && IsPlaying() && event.plugin)
    {
        event.plugin->SendMidiMessage(event.message);
        // Plug-in state changed through MIDI is part of the song, but pressure and bends are only gestures.
        const bool gesture = msg.event == MidiShortMessage::PolyAftertouch ||
                             msg.event == MidiShortMessage::ChannelAftertouch ||
                             msg.event == MidiShortMessage::PitchBend;
        if (msg.status != kActiveSensing && !gesture && (song.GetType() & (MOD_TYPE_IT | MOD_TYPE_XM | MOD_TYPE_NATIVE)))
            SetModified(true);
    }
}
