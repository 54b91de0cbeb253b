// The rendering side of a VST plug-in: its MIDI events in and out, the processing call and the fold of its
// outputs to stereo. Runs on the rendering thread under the audio mutex; only the event queue's own mutex is
// taken, for a moment and never while the plug-in runs, and nothing here allocates.

#include "common/Format.h"
#include "common/NumberText.h"
#include "plugins/PluginHost.h"
#include "plugins/vst/PluginGuard.h"
#include "plugins/vst/VstPlugin.h"
#include "soundlib/Sndfile.h"

#include <cstring>

namespace
{

constexpr int32_t kBridgeMarker = Vst::FourCC("QVRO");

zik::ustring CodeText(uint32_t code)
{
    return zik::FormatInteger(code, zik::NumberFormat::HEX0(8));
}

} // namespace

bool CVstPlugin::SendMidiMessage(uint32_t message)
{
    Vst::VstMidiEvent event;
    std::memset(&event, 0, sizeof(event));
    event.type = Vst::kVstMidiType;
    event.byteSize = sizeof(event);
    for (int i = 0; i < 4; i++)
        event.midiData[i] = static_cast<char>((message >> (8 * i)) & 0xFF);
    ResetSilence();
    // Note-offs go first, so that a note ended and started in the same block is not cut short.
    const bool noteOff = (message & 0xF0) == 0x80;
    return m_EventQueue.Enqueue(reinterpret_cast<const Vst::VstEvent &>(event), noteOff);
}

bool CVstPlugin::SendMidiSysex(std::span<const uint8_t> sysex)
{
    Vst::VstMidiSysexEvent event;
    std::memset(&event, 0, sizeof(event));
    event.type = Vst::kVstSysExType;
    event.byteSize = 32;
    event.dumpBytes = static_cast<int32_t>(std::min<std::size_t>(sysex.size(), INT32_MAX));
    event.sysexDump = reinterpret_cast<char *>(const_cast<uint8_t *>(sysex.data()));
    ResetSilence();
    return m_EventQueue.Enqueue(reinterpret_cast<const Vst::VstEvent &>(event), false);
}

void CVstPlugin::ProcessVSTEvents()
{
    if (m_Effect->dispatcher == nullptr)
        return;
    Vst::VstEvents *events = m_EventQueue.Prepare();
    if (events == nullptr)
        return;
    const int32_t count = events->numEvents;
    intptr_t ignored = 0;
    Vst::AEffect *effect = m_Effect;
    const uint32_t code = PluginGuard::Call(
        [&] { ignored = effect->dispatcher(effect, Vst::effProcessEvents, 0, 0, events, 0.0f); });
    ResetSilence();
    if (code == 0)
        return;
    if (s_Processing)
        DeferFault(FaultSite::ProcessEvents, code, count);
    else
        ReportPluginException(zik::FormatPlaceholders(u"Exception %1 in ProcessVSTEvents(numEvents:%2)!",
                                                      CodeText(code),
                                                      zik::FormatInteger(count, zik::NumberFormat::Dec())));
}

void CVstPlugin::ReceiveVSTEvents(const Vst::VstEvents *events)
{
    if (m_Slot == nullptr || events == nullptr)
        return;
    ResetSilence();
    const int32_t count = std::clamp(events->numEvents, 0, 1 << 16);
    IMixPlugin *target = RoutedPlugin();
    auto *vstTarget = dynamic_cast<CVstPlugin *>(target);
    for (int32_t i = 0; i < count; i++)
    {
        const Vst::VstEvent *event = Vst::EventList(*events)[i];
        if (event == nullptr)
            continue;
        uint32_t message = 0;
        if (event->type == Vst::kVstMidiType)
        {
            const auto &midi = reinterpret_cast<const Vst::VstMidiEvent &>(*event);
            for (int b = 0; b < 4; b++)
                message |= uint32_t(uint8_t(midi.midiData[b])) << (8 * b);
        }
        if (vstTarget != nullptr)
        {
            vstTarget->m_EventQueue.Enqueue(*event, false);
        }
        else if (target != nullptr)
        {
            if (event->type == Vst::kVstMidiType)
            {
                target->SendMidiMessage(message);
            }
            else if (event->type == Vst::kVstSysExType)
            {
                const auto &sysex = reinterpret_cast<const Vst::VstMidiSysexEvent &>(*event);
                if (sysex.sysexDump != nullptr && sysex.dumpBytes > 0)
                    target->SendMidiSysex({reinterpret_cast<const uint8_t *>(sysex.sysexDump),
                                           static_cast<std::size_t>(sysex.dumpBytes)});
            }
        }
        if (m_RecordMidiOut && event->type == Vst::kVstMidiType)
            PluginHost().PostMidiToReceiver(message, *this);
    }
}

void CVstPlugin::Process(float *outLeft, float *outRight, uint32_t frames)
{
    // What the plug-in asks of the host from here on is answered without allocating or making texts.
    struct Processing
    {
        bool outer = s_Processing;
        Processing() { s_Processing = true; }
        ~Processing() { s_Processing = outer; }
    } processing;
    frames = std::min(frames, kPluginBufferFrames);
    ProcessVSTEvents();
    const uint32_t inputs = m_ChannelBuffers.NumInputs(), outputs = m_ChannelBuffers.NumOutputs();
    // After a change of its channel counts the plug-in rests until the idle has made its new buffers: with the old
    // ones it would use channels they do not have.
    const bool stale = (GetStateFlags() & BuffersStale) != 0;
    if (m_ProcessFunction != nullptr && !stale && (inputs > 0 || outputs > 0))
    {
        if (GetNumInputChannels() == 1 && inputs >= 2)
        {
            float *a = m_ChannelBuffers.Input(0);
            const float *b = m_ChannelBuffers.Input(1);
            for (uint32_t i = 0; i < frames; i++)
                a[i] = (a[i] + b[i]) * 0.5f;
        }
        if (!m_IsBridged)
            m_ChannelBuffers.ClearOutputs(frames);
        Vst::AEffect *effect = m_Effect;
        const Vst::ProcessFunction process = m_ProcessFunction;
        float **in = inputs > 0 ? const_cast<float **>(m_ChannelBuffers.InputPointers()) : nullptr;
        float **out = outputs > 0 ? const_cast<float **>(m_ChannelBuffers.OutputPointers()) : nullptr;
        const uint32_t code =
            PluginGuard::Call([&] { process(effect, in, out, static_cast<int32_t>(frames)); });
        if (code != 0)
        {
            // The slot is silenced at once; the plug-in and the views are told by the idle, with the message.
            SetBypassFlag(true);
            SetStateFlag(BypassPending, true);
            DeferFault(process == m_Effect->processReplacing ? FaultSite::ProcessReplacing : FaultSite::Process, code,
                       0);
        }
        else if (outputs > 0)
        {
            // Outputs beyond the first pair fold into it: even ones to the left, odd ones to the right, the last
            // of an odd count at half level into both.
            if (outputs > 2)
            {
                float *left = m_ChannelBuffers.Output(0), *right = m_ChannelBuffers.Output(1);
                const uint32_t pairs = outputs & ~1u;
                for (uint32_t c = 2; c < pairs; c++)
                {
                    float *target = (c & 1) ? right : left;
                    const float *source = m_ChannelBuffers.Output(c);
                    for (uint32_t i = 0; i < frames; i++)
                        target[i] += source[i];
                }
                if (outputs & 1)
                {
                    const float *last = m_ChannelBuffers.Output(outputs - 1);
                    for (uint32_t i = 0; i < frames; i++)
                    {
                        left[i] += last[i] * 0.5f;
                        right[i] += last[i] * 0.5f;
                    }
                }
            }
            const float *wetLeft = m_ChannelBuffers.Output(0);
            const float *wetRight = outputs > 1 ? m_ChannelBuffers.Output(1) : wetLeft;
            MixIntoOutput(outLeft, outRight, wetLeft, wetRight, frames);
        }
        if (m_IsBridged && Dispatch(Vst::effVendorSpecific, kBridgeMarker, 4, nullptr, 0.0f) != 0)
            InitializeBuffers();
        // A bridge that crashed or was killed is bypassed and named, as a plug-in that faults in process is.
        if (m_IsBridged && !m_FaultReported && Dispatch(Vst::effVendorSpecific, kBridgeMarker, 10, nullptr, 0.0f) != 0)
        {
            m_FaultReported = true;
            SetBypassFlag(true);
            SetStateFlag(BypassPending, true);
            DeferFault(FaultSite::BridgeEnded, 0, 0);
        }
    }
    m_EventQueue.RemoveSent();
    SetStateFlag(PositionChangedFlag, false);
}

void CVstPlugin::AllNotesOffHard()
{
    const bool resumedHere = !m_ResumedFlag;
    if (resumedHere)
        Resume();
    const int32_t id = m_Effect->uniqueID;
    float left[64], right[64];
    // Hands what waits to the plug-in, block by block; a plug-in that took nothing (no dispatcher) must not keep
    // this loop running.
    const auto flush = [&]
    {
        for (int guard = 0; m_EventQueue.Size() > 0 && guard < 4096; guard++)
        {
            std::fill(std::begin(left), std::end(left), 0.0f);
            std::fill(std::begin(right), std::end(right), 0.0f);
            const std::size_t before = m_EventQueue.Size();
            Process(left, right, 64);
            if (m_EventQueue.Size() >= before && m_Effect->dispatcher == nullptr)
                break;
        }
    };
    // The queue has a fixed size and a song can hold more notes than it takes: when it is full, the plug-in
    // takes what waits first.
    const auto queue = [&](const Vst::VstMidiEvent &event, bool atFront)
    {
        ResetSilence();
        const auto &record = reinterpret_cast<const Vst::VstEvent &>(event);
        if (!m_EventQueue.Enqueue(record, atFront))
        {
            flush();
            m_EventQueue.Enqueue(record, atFront);
        }
    };
    const auto message = [&](uint32_t word)
    {
        Vst::VstMidiEvent event;
        std::memset(&event, 0, sizeof(event));
        event.type = Vst::kVstMidiType;
        event.byteSize = sizeof(event);
        for (int i = 0; i < 4; i++)
            event.midiData[i] = static_cast<char>((word >> (8 * i)) & 0xFF);
        queue(event, (word & 0xF0) == 0x80);
    };
    for (uint8_t c = 0; c < 16; c++)
    {
        MidiChannelState &channel = m_MidiChannels[c];
        channel.pitchBend = kPitchBendCentre;
        channel.program = 0;
        channel.bank = 0;
        message(0x4000E0u | c);
        if (id != Vst::FourCC("KLWV") && id != Vst::FourCC("SaWR"))
            message(0x79B0u | c);
        if (id != Vst::FourCC("SaWR"))
            message(0x7BB0u | c);
        message(0x78B0u | c);
        for (uint32_t note = 0; note < 128; note++)
        {
            for (auto &count : channel.noteOnCount[note])
            {
                for (; count > 0; count--)
                    message(0x80u | c | (note << 8));
            }
        }
    }
    flush();
    if (resumedHere)
    {
        Dispatch(Vst::effStopProcess, 0, 0, nullptr, 0.0f);
        Dispatch(Vst::effMainsChanged, 0, 0, nullptr, 0.0f);
        m_ResumedFlag = false;
    }
}
