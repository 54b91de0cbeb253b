/*
 * Computes one oscillator value per block and drives a later plug-in slot with it, while the audio
 * input goes on to the output. Setters, chunk loading and Resume lead to RecalculateFrequency,
 * which turns the frequency parameter into a phase increment per frame; Process reads the phase,
 * shapes it through WaveValue, sends the scaled result to Target and then moves the phase on by
 * the block's length. With tempo sync the increment also depends on the last tempo Process saw.
 * Notes restart the phase, and MIDI calls are handed to the same target.
 */
#include "plugins/builtin/LFOPlugin.h"

#include "common/NumberText.h"
#include "common/Random.h"
#include "plugins/PluginHost.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <random>

namespace
{

// Eight 4-byte fields' worth of space would hold 32 bytes; here seven words (28 bytes) are
// followed by five one-byte flags.
constexpr std::size_t kChunkBytes = 33;
const char16_t *const kWaveNames[] = {u"Sine", u"Triangle", u"Saw", u"Square", u"Noise", u"Smoothed Noise"};

zik::ustring Three(double value)
{
    return zik::FormatFloat(value, zik::NumberFormat::Fixed(3));
}

// Writing byte by byte fixes the chunk's byte order whatever the machine's own is.
void PutLE32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLE32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float Clamp01(float x)
{
    // std::clamp returns NaN unchanged, so it is caught first; a NaN stored as a parameter would
    // spread into the phase and the output.
    return std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
}

uint32_t Seed()
{
    uint32_t value = 0;
    // The shared engine is preferred, with the system's random device as the fallback when there
    // is none.
    if (zik::SharedRandomEngine *engine = zik::GlobalRandomEngine())
        value = static_cast<uint32_t>(engine->Next());
    else
        value = std::random_device{}();
    // One step of the generator NextRandom uses, so that the raw draw is not itself the starting
    // state; the unsigned arithmetic wraps modulo 2^32.
    return value * 214013u + 2531011u;
}

// One factory serves every LFO instance; it is null until SetEditorFactory is called.
std::atomic<LFOPlugin::EditorFactory> g_EditorFactory{nullptr};

} // namespace

void LFOPlugin::SetEditorFactory(EditorFactory factory)
{
    g_EditorFactory.store(factory);
}

IPluginEditor *LFOPlugin::OpenEditor()
{
    // Loaded once, so the pointer tested is the pointer called.
    const EditorFactory factory = g_EditorFactory.load();
    return factory != nullptr ? factory(*this) : nullptr;
}

IMixPlugin *LFOPlugin::Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
{
    auto *plugin = new (std::nothrow) LFOPlugin(library, song, slot);
    if (plugin == nullptr)
        return nullptr;
    {
        // Held only while the finished plug-in is put into its slot; when allocation fails the
        // slot is not touched.
        AudioCriticalSection lock;
        slot.instance = plugin;
    }
    plugin->LinkIntoLibrary(library.instances);
    return plugin;
}

LFOPlugin::LFOPlugin(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
    : IMixPlugin(&library, &song, &slot), m_RandomState(Seed())
{
    // Gives the default frequency an increment from the song's mixing rate, which the base class
    // constructor must have made reachable first.
    RecalculateFrequency();
    m_ChannelBuffers.Initialize(2, 2);
}

LFOPlugin::~LFOPlugin()
{
    // The editor goes while the plug-in is whole: closing it tells the plug-in.
    if (m_EditorWindow != nullptr)
    {
        if (m_EditorWindow->HasWindow())
            m_EditorWindow->DoClose();
        // The editor object belongs to the plug-in and is deleted even when it had no window to
        // close.
        delete m_EditorWindow;
        m_EditorWindow = nullptr;
    }
}

double LFOPlugin::MixRate() const
{
    // Without a song the rate is 0, which callers turn into an increment of 0 and not into a
    // division by zero.
    return m_Song != nullptr ? static_cast<double>(m_Song->m_MixerSettings.mixRate) : 0.0;
}

void LFOPlugin::RecalculateFrequency()
{
    // An exponential scale from 0 to 63.75: the default 0.290241 gives 2^2.3219 = 5, and 5 * 0.25
    // - 0.25 = 1 Hz.
    const double f = std::pow(2.0, m_Frequency.load(std::memory_order_relaxed) * 8.0) * 0.25 - 0.25;
    const double rate = MixRate();
    if (!m_TempoSync.load(std::memory_order_relaxed))
    {
        m_ComputedFrequency.store(f, std::memory_order_relaxed);
        m_Increment.store(rate > 0 ? f / rate : 0.0, std::memory_order_relaxed);
        return;
    }
    // The logarithm below has no finite value at 0, so a frequency this low counts as standing
    // still.
    if (f <= 0.00045)
    {
        m_ComputedFrequency.store(0.0, std::memory_order_relaxed);
        m_Increment.store(0.0, std::memory_order_relaxed);
        return;
    }
    // Snap the fraction of the octave to the nearest musical ratio: 1, 4/3, 3/2 or 2.
    const double l = std::log2(f), k = std::floor(l), r = l - k;
    double snapped = 1.0;
    // The limits lie halfway between the logarithms of neighbouring ratios, so nearness is judged
    // by interval. A value a hair under an octave has r close to 1 and snaps up to the same result
    // as the octave itself.
    if (r < 0.2075187496394219)
        snapped = 0.0;
    else if (r < 0.5)
        snapped = 0.4150374992788438;
    else if (r < 0.792481250360578)
        snapped = 0.5849625007211562;
    // When synchronised, the result is in cycles per beat: f = 3 has k = 1 and r = 0.585, which
    // gives 3 * 0.5 = 1.5.
    const double computed = std::pow(2.0, k + snapped) * 0.5;
    m_ComputedFrequency.store(computed, std::memory_order_relaxed);
    // Cycles per beat times beats per second, per frame: 1.5 at 120 BPM and 48000 Hz is 0.0000625.
    // The last tempo is 0 until Process has read one, and the increment is 0 until then.
    m_Increment.store(rate > 0 ? computed / rate * m_LastTempo / 60.0 : 0.0, std::memory_order_relaxed);
}

void LFOPlugin::NextRandom()
{
    // The old target becomes the new starting value, which lets smoothed noise run on without a
    // jump from one cycle to the next.
    m_CurrentRandom.store(m_NextRandom.load(std::memory_order_relaxed), std::memory_order_relaxed);
    uint32_t state = m_RandomState.load(std::memory_order_relaxed);
    uint32_t r = 0;
    for (int i = 0; i < 3; i++)
    {
        // Each round adds 15 bits from the upper half of the state; after three, the 32-bit result
        // is full and the oldest bits have been shifted out.
        r = (r << 15) ^ ((state >> 16) & 0x7FFF);
        state = state * 214013u + 2531011u;
    }
    m_RandomState.store(state, std::memory_order_relaxed);
    // Read as signed and multiplied by -2^-31, the 32 bits span -1 to 1.
    m_NextRandom.store(static_cast<double>(static_cast<float>(static_cast<int32_t>(r)) * -4.656612873077393e-10f),
                       std::memory_order_relaxed);
}

void LFOPlugin::NotifyEditor(uint32_t parameter)
{
    // The editor pointer belongs to the GUI thread; the redraw finds the window there.
    if (m_EditorShown.load(std::memory_order_relaxed))
        PluginHost().PostParameterRedraw(*this, GetSlotIndex(), parameter);
}

void LFOPlugin::SetParameter(uint32_t index, float value)
{
    // Comes before the index is examined, so even a call with an unknown index resets the silence
    // state.
    ResetSilence();
    value = Clamp01(value);
    const bool on = value >= 0.5f;
    switch (index)
    {
    case Amplitude: m_Amplitude.store(value, std::memory_order_relaxed); break;
    case Offset: m_Offset.store(value, std::memory_order_relaxed); break;
    case Frequency:
        m_Frequency.store(value, std::memory_order_relaxed);
        RecalculateFrequency();
        break;
    case TempoSync:
        m_TempoSync.store(on, std::memory_order_relaxed);
        RecalculateFrequency();
        break;
    case Waveform:
        // Waveforms lie 1/32 apart: 0.0625 gives 2, Saw, and anything that rounds above 5 becomes
        // SmoothNoise. GetParameter divides by 32, so a value read back selects the same waveform.
        m_WaveForm.store(std::min(static_cast<uint32_t>(std::round(value * 32.0f)), uint32_t(NumWaveforms - 1)),
                         std::memory_order_relaxed);
        break;
    case Polarity: m_Polarity.store(on, std::memory_order_relaxed); break;
    case BypassParameter: m_Bypassed.store(on, std::memory_order_relaxed); break;
    case LoopMode: m_OneShot.store(on, std::memory_order_relaxed); break;
    case SetPhase:
        // Setting the phase to 0 begins a new cycle and so draws a new noise value, as a wrap in
        // Process does.
        if (value == 0.0f)
            NextRandom();
        m_Phase.store(value, std::memory_order_relaxed);
        // The phase is write-only and has nothing to redraw, so the editor is not told.
        return;
    default: return;
    }
    NotifyEditor(index);
}

float LFOPlugin::GetParameter(uint32_t index)
{
    switch (index)
    {
    case Amplitude: return m_Amplitude.load(std::memory_order_relaxed);
    case Offset: return m_Offset.load(std::memory_order_relaxed);
    case Frequency: return m_Frequency.load(std::memory_order_relaxed);
    case TempoSync: return m_TempoSync.load(std::memory_order_relaxed) ? 1.0f : 0.0f;
    case Waveform: return static_cast<float>(m_WaveForm.load(std::memory_order_relaxed)) / 32.0f;
    case Polarity: return m_Polarity.load(std::memory_order_relaxed) ? 1.0f : 0.0f;
    case BypassParameter: return m_Bypassed.load(std::memory_order_relaxed) ? 1.0f : 0.0f;
    case LoopMode: return m_OneShot.load(std::memory_order_relaxed) ? 1.0f : 0.0f;
    default: return 0.0f;
    }
}

zik::ustring LFOPlugin::GetParamName(uint32_t index)
{
    static const char16_t *const kNames[] = {u"Amplitude", u"Offset",   u"Frequency", u"Tempo Sync",   u"Waveform",
                                             u"Polarity",  u"Bypassed", u"Loop Mode", u"Set LFO Phase"};
    return index < NumParameters ? kNames[index] : zik::ustring{};
}

zik::ustring LFOPlugin::GetParamLabel(uint32_t index)
{
    if (index != Frequency)
        return {};
    if (!m_TempoSync.load(std::memory_order_relaxed))
        return u"Hz";
    const double f = ComputedFrequency();
    // Slow synchronised rates read better inverted: 0.5 cycles per beat is shown as 2.000 beats
    // per cycle. GetParamDisplay must use the same condition, or number and unit would disagree; 0
    // is excluded there because of the division.
    return f > 0.0 && f < 1.0 ? u"Beats Per Cycle" : u"Cycles Per Beat";
}

zik::ustring LFOPlugin::GetParamDisplay(uint32_t index)
{
    switch (index)
    {
    case Amplitude: return Three(m_Amplitude.load(std::memory_order_relaxed));
    // Stored as 0 to 1 but shown as -1 to 1, so the default 0.5 reads 0.000.
    case Offset: return Three(2.0 * m_Offset.load(std::memory_order_relaxed) - 1.0);
    case Frequency:
    {
        const double f = ComputedFrequency();
        const bool inverse = m_TempoSync.load(std::memory_order_relaxed) && f > 0.0 && f < 1.0;
        return Three(inverse ? 1.0 / f : f);
    }
    case TempoSync: return m_TempoSync.load(std::memory_order_relaxed) ? u"Yes" : u"No";
    case Waveform:
    {
        const uint32_t wave = m_WaveForm.load(std::memory_order_relaxed);
        return wave < NumWaveforms ? kWaveNames[wave] : zik::ustring{};
    }
    case Polarity: return m_Polarity.load(std::memory_order_relaxed) ? u"Inverted" : u"Normal";
    case BypassParameter: return m_Bypassed.load(std::memory_order_relaxed) ? u"Yes" : u"No";
    case LoopMode: return m_OneShot.load(std::memory_order_relaxed) ? u"One-Shot" : u"Looped";
    case SetPhase: return u"Write-Only";
    default: return {};
    }
}

std::span<const uint8_t> LFOPlugin::GetChunk(bool)
{
    try
    {
        // The returned span views this member and lasts only until the next call refills it; an
        // empty span reports that memory ran out.
        m_ChunkBuffer.assign(kChunkBytes, 0);
    }
    catch (const std::bad_alloc &)
    {
        m_ChunkBuffer.clear();
        return {};
    }
    uint8_t *p = m_ChunkBuffer.data();
    PutLE32(p, kChunkId);
    PutLE32(p + 4, 0);
    // Floats are stored by their bit pattern, so they come back exactly as they were.
    PutLE32(p + 8, std::bit_cast<uint32_t>(m_Amplitude.load(std::memory_order_relaxed)));
    PutLE32(p + 12, std::bit_cast<uint32_t>(m_Offset.load(std::memory_order_relaxed)));
    PutLE32(p + 16, std::bit_cast<uint32_t>(m_Frequency.load(std::memory_order_relaxed)));
    PutLE32(p + 20, m_WaveForm.load(std::memory_order_relaxed));
    PutLE32(p + 24, m_OutputParam.load(std::memory_order_relaxed));
    p[28] = m_TempoSync.load(std::memory_order_relaxed);
    p[29] = m_Polarity.load(std::memory_order_relaxed);
    p[30] = m_Bypassed.load(std::memory_order_relaxed);
    p[31] = m_OutputToCC.load(std::memory_order_relaxed);
    p[32] = m_OneShot.load(std::memory_order_relaxed);
    return m_ChunkBuffer;
}

void LFOPlugin::SetChunk(std::span<const uint8_t> chunk, bool)
{
    if (chunk.empty())
        return;
    uint8_t p[kChunkBytes] = {};
    // A short chunk is filled up with zeros and a long one is cut: one of 32 bytes loads with the
    // last flag, one-shot, off.
    std::memcpy(p, chunk.data(), std::min(chunk.size(), kChunkBytes));
    if (GetLE32(p) != kChunkId || GetLE32(p + 4) != 0)
        return;
    m_Amplitude.store(Clamp01(std::bit_cast<float>(GetLE32(p + 8))), std::memory_order_relaxed);
    m_Offset.store(Clamp01(std::bit_cast<float>(GetLE32(p + 12))), std::memory_order_relaxed);
    m_Frequency.store(Clamp01(std::bit_cast<float>(GetLE32(p + 16))), std::memory_order_relaxed);
    // An unknown waveform leaves the present one in place, while the floats are forced into range.
    if (const uint32_t wave = GetLE32(p + 20); wave < NumWaveforms)
        m_WaveForm.store(wave, std::memory_order_relaxed);
    // Taken as it is, because Process compares it with the target's parameter count before using
    // it.
    m_OutputParam.store(GetLE32(p + 24), std::memory_order_relaxed);
    m_TempoSync.store(p[28] != 0, std::memory_order_relaxed);
    m_Polarity.store(p[29] != 0, std::memory_order_relaxed);
    m_Bypassed.store(p[30] != 0, std::memory_order_relaxed);
    m_OutputToCC.store(p[31] != 0, std::memory_order_relaxed);
    m_OneShot.store(p[32] != 0, std::memory_order_relaxed);
    // Has to follow both the frequency and the tempo-sync flag, since the increment is derived
    // from the two together.
    RecalculateFrequency();
}

void LFOPlugin::SaveAllParameters()
{
    const std::span<const uint8_t> chunk = GetChunk(false);
    // Without a chunk the slot keeps the state it had; only a failed copy further down empties it.
    if (chunk.empty() || m_Slot == nullptr)
        return;
    m_Slot->defaultProgram = -1;
    try
    {
        m_Slot->state.assign(chunk.begin(), chunk.end());
    }
    catch (const std::bad_alloc &)
    {
        m_Slot->state.clear();
    }
}

void LFOPlugin::RestoreAllParameters(int32_t)
{
    if (m_Slot != nullptr)
        SetChunk(m_Slot->state, false);
}

void LFOPlugin::SetPhaseFromSong()
{
    const double frames = m_Song != nullptr ? static_cast<double>(m_Song->m_PlayState.renderedFrameCount) : 0.0;
    double whole;
    // The phase the oscillator would have after running from frame 0 at its present increment:
    // 72000 frames at 1 Hz and 48000 Hz make 1.5 cycles, so 0.5.
    m_Phase.store(std::modf(frames * Increment(), &whole), std::memory_order_relaxed);
}

void LFOPlugin::Resume()
{
    m_ResumedFlag = true;
    // The increment is renewed first because SetPhaseFromSong multiplies by it, and the mixing
    // rate may have changed.
    RecalculateFrequency();
    NextRandom();
    SetPhaseFromSong();
}

void LFOPlugin::PositionChanged()
{
    SetPhaseFromSong();
}

double LFOPlugin::WaveValue(double p) const
{
    switch (m_WaveForm.load(std::memory_order_relaxed))
    {
    case Sine: return std::sin(2.0 * std::numbers::pi * p);
    // Starts at -1, peaks at 1 in mid-cycle and returns to -1, so it meets itself at the wrap.
    case Triangle: return 1.0 - 4.0 * std::fabs(p - 0.5);
    case Saw: return 2.0 * p - 1.0;
    case Square: return p < 0.5 ? -1.0 : 1.0;
    case Noise: return m_CurrentRandom.load(std::memory_order_relaxed);
    case SmoothNoise:
    {
        // An S-curve from 0 to 1 that is flat at both ends, so the blend of the two noise values
        // changes direction smoothly; at p = 0.5 it gives exactly 0.5.
        const double s = p * p * p * (p * (p * 6.0 - 15.0) + 10.0);
        return (1.0 - s) * m_CurrentRandom.load(std::memory_order_relaxed) +
               s * m_NextRandom.load(std::memory_order_relaxed);
    }
    default: return 0.0;
    }
}

IMixPlugin *LFOPlugin::Target() const
{
    if (m_Song == nullptr || m_Slot == nullptr)
        return nullptr;
    const uint32_t routing = m_Slot->info.outputRouting;
    if (routing < 0x80)
        return nullptr;
    const uint32_t n = routing - 0x80;
    // Routing 0x83 means slot 3. Accepting only slots after this one rules out feeding itself or
    // an earlier LFO, where the forwarded MIDI calls could go round without end.
    if (n <= GetSlotIndex() || n >= kMaxMixPlugins)
        return nullptr;
    return m_Song->m_MixPlugins[n].instance;
}

void LFOPlugin::Process(float *outLeft, float *outRight, uint32_t frames)
{
    frames = std::min(frames, kPluginBufferFrames);
    // A bypassed LFO sends nothing and its phase stands still, but the audio below still passes.
    if (!m_Bypassed.load(std::memory_order_relaxed))
    {
        ResetSilence();
        if (m_TempoSync.load(std::memory_order_relaxed) && m_Song != nullptr)
        {
            const double tempo = m_Song->GetPlaybackBPM();
            // The increment is recomputed only on a change of tempo; the computed frequency is in
            // cycles per beat here, hence the factor tempo / 60.
            if (tempo != m_LastTempo)
            {
                m_LastTempo = tempo;
                const double rate = MixRate();
                m_Increment.store(rate > 0 ? ComputedFrequency() / rate * tempo / 60.0 : 0.0,
                                  std::memory_order_relaxed);
            }
        }
        double phase = Phase();
        if (m_OneShot.load(std::memory_order_relaxed))
        {
            // A one-shot stops at the end of its cycle and goes on sending that last value: a saw
            // stays at 1.
            phase = std::min(phase, 1.0);
        }
        else if (phase >= 1.0)
        {
            const uint32_t wave = m_WaveForm.load(std::memory_order_relaxed);
            // Drawn once per wrap, before the value is computed, so the new cycle already uses the
            // new noise.
            if (wave == Noise || wave == SmoothNoise)
                NextRandom();
            double whole;
            // Keeps only the fraction, as a long block at a high rate can pass more than one
            // cycle: 2.25 becomes 0.25.
            phase = std::modf(phase, &whole);
        }
        double value = WaveValue(phase);
        if (m_Polarity.load(std::memory_order_relaxed))
            value = -value;
        // With the defaults of 0.5 and 0.5 a full swing from -1 to 1 fills 0 to 1 exactly; larger
        // settings are cut off flat.
        const double out = std::clamp(m_Amplitude.load(std::memory_order_relaxed) * value +
                                          m_Offset.load(std::memory_order_relaxed),
                                      0.0, 1.0);
        if (IMixPlugin *target = Target())
        {
            const uint32_t parameter = m_OutputParam.load(std::memory_order_relaxed);
            if (m_OutputToCC.load(std::memory_order_relaxed))
            {
                const uint32_t cc = static_cast<uint32_t>(std::round(out * 127.0));
                // Bits 8 to 11 of the parameter are the MIDI channel and the low seven the
                // controller: 0x0107 with an output of 0.5 gives value 64 and the message
                // 0x4007B1.
                target->SendMidiMessage((0xB0u | ((parameter >> 8) & 0xF)) | (parameter & 0x7F) << 8 | cc << 16);
            }
            else if (parameter < target->GetNumParameters())
            {
                // The editor stores -1 or the none value while no parameter is chosen, and the target may have
                // been replaced by one with fewer parameters: only a parameter it has is driven.
                target->SetParameter(parameter, static_cast<float>(out));
            }
        }
        // Advanced after sending, so the value sent belongs to the start of the block; the wrap or
        // the stop at 1 is left to the next call.
        m_Phase.store(phase + frames * Increment(), std::memory_order_relaxed);
    }
    MixIntoOutput(outLeft, outRight, FloatInput(0), FloatInput(1), frames);
}

bool LFOPlugin::SendMidiMessage(uint32_t message)
{
    IMixPlugin *target = Target();
    // With no target the message counts as handled.
    return target != nullptr ? target->SendMidiMessage(message) : true;
}

bool LFOPlugin::SendMidiSysex(std::span<const uint8_t> sysex)
{
    IMixPlugin *target = Target();
    return target != nullptr ? target->SendMidiSysex(sysex) : true;
}

void LFOPlugin::SendMidiController(uint8_t controller, uint8_t value, uint16_t trackerChannel)
{
    if (IMixPlugin *target = Target())
        target->SendMidiController(controller, value, trackerChannel);
}

void LFOPlugin::ApplyPitchBend(int32_t increment, int8_t depth, uint16_t trackerChannel)
{
    if (IMixPlugin *target = Target())
        target->ApplyPitchBend(increment, depth, trackerChannel);
}

void LFOPlugin::ApplyPitchVibrato(int32_t offset, int8_t depth, uint16_t trackerChannel)
{
    if (IMixPlugin *target = Target())
        target->ApplyPitchVibrato(offset, depth, trackerChannel);
}

void LFOPlugin::PlayMidiNote(const Instrument &instrument, uint32_t note, uint32_t volume, uint16_t trackerChannel)
{
    const uint8_t value = static_cast<uint8_t>(note);
    // Only the low byte decides, and only notes 1 to 120 with a volume restart the cycle; other
    // note values and silent notes are merely passed on, as is the full note number.
    if (value >= 1 && value <= 120 && volume != 0)
    {
        ResetSilence();
        NextRandom();
        m_Phase.store(0.0, std::memory_order_relaxed);
    }
    if (IMixPlugin *target = Target())
        target->PlayMidiNote(instrument, note, volume, trackerChannel);
}

void LFOPlugin::AllNotesOffHard()
{
    if (IMixPlugin *target = Target())
        target->AllNotesOffHard();
}

bool LFOPlugin::IsNoteOn(uint32_t note, uint16_t trackerChannel) const
{
    const IMixPlugin *target = Target();
    // The LFO holds no notes itself, so without a target the answer is no.
    return target != nullptr && target->IsNoteOn(note, trackerChannel);
}
