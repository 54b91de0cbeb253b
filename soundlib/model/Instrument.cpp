#include "soundlib/model/Instrument.h"

#include "soundlib/plugins/PluginSlot.h"

#include <algorithm>
#include <cstdlib>

namespace
{

constexpr uint8_t MaxNote = 120;

void ResetNoteMap(std::array<uint8_t, Instrument::NoteCount> &noteMap)
{
    for (std::size_t i = 0; i < noteMap.size(); i++)
    {
        noteMap[i] = static_cast<uint8_t>(i + 1);
    }
}

} // namespace

Instrument::Instrument(uint16_t sample)
{
    ResetNoteMap(m_NoteMap);
    m_SampleMap.fill(sample);
}

void Instrument::ClampValues()
{
    m_FadeOut = std::min<uint32_t>(m_FadeOut, 0x10000);
    m_GlobalVolume = std::min<uint32_t>(m_GlobalVolume, 64);
    m_Panning = std::min<uint32_t>(m_Panning, 256);
    m_MidiBank = std::min<uint16_t>(m_MidiBank, 0x4000);
    m_MidiProgram = std::min<uint8_t>(m_MidiProgram, 128);
    m_MidiChannel = std::min<uint8_t>(m_MidiChannel, 17);
    // The extension field stores any byte; a slot past the last one means no plug-in, as the player reads it.
    if (m_MixPlugin > kMaxMixPlugins)
    {
        m_MixPlugin = 0;
    }
    if (m_NewNoteAction > 3)
    {
        m_NewNoteAction = 0;
    }
    if (m_DuplicateCheckType > 4)
    {
        m_DuplicateCheckType = 0;
    }
    if (m_DuplicateCheckAction > 2)
    {
        m_DuplicateCheckAction = 0;
    }
    m_PanningRandomVariation = std::min<uint8_t>(m_PanningRandomVariation, 64);
    m_VolumeRandomVariation = std::min<uint8_t>(m_VolumeRandomVariation, 100);
    m_PitchPanSeparation = std::clamp<int8_t>(m_PitchPanSeparation, -32, 32);
    m_CutoffRandomVariation = std::min<uint8_t>(m_CutoffRandomVariation, 64);
    m_ResonanceRandomVariation = std::min<uint8_t>(m_ResonanceRandomVariation, 64);
    m_VolumeEnvelope.Sanitize();
    m_PanningEnvelope.Sanitize();
    m_PitchEnvelope.Sanitize();
    for (std::size_t i = 0; i < m_NoteMap.size(); i++)
    {
        if (m_NoteMap[i] == 0 || m_NoteMap[i] > MaxNote)
        {
            m_NoteMap[i] = static_cast<uint8_t>(i + 1);
        }
    }
    if (m_ResamplingMode > 4)
    {
        m_ResamplingMode = ResamplingDefault;
    }
}

void Instrument::ConvertForType(MODTYPE oldType, MODTYPE newType)
{
    if (newType & MOD_TYPE_XM)
    {
        // XM has none of these: drop them so that the song plays the same after saving.
        ResetNoteMap(m_NoteMap);
        m_PitchEnvelope.m_Flags &= ~(EnvelopeFlag::On | EnvelopeFlag::Filter);
        m_Flags &= ~InstrumentFlag::Panning;
        m_FilterCutoff &= 0x7F;
        m_FilterResonance &= 0x7F;
        m_ResonanceRandomVariation = 0;
        m_FilterMode = FilterModeUnchanged;
        m_PitchPanSeparation = 0;
        m_PitchPanCentre = 60;
        m_PanningRandomVariation = 0;
        m_VolumeRandomVariation = 0;
        m_CutoffRandomVariation = 0;
        m_NewNoteAction = 0;
        m_DuplicateCheckType = 0;
        m_DuplicateCheckAction = 0;
        if (m_MidiChannel == 17)
        {
            m_MidiChannel = 1;
        }
        // The 8-bit absolute value of -128 is -128 itself, which the limit turns into 0.
        const int depth = m_MidiPitchWheelDepth;
        m_MidiPitchWheelDepth = static_cast<int8_t>(depth == -128 ? 0 : std::min(std::abs(depth), 36));
        m_GlobalVolume = 64;
        m_Panning = 128;
        m_FadeOut = std::min<uint32_t>(m_FadeOut, 0x7FFF);
    }

    m_VolumeEnvelope.Convert(oldType, newType);
    m_PanningEnvelope.Convert(oldType, newType);
    m_PitchEnvelope.Convert(oldType, newType);

    // Without a volume envelope an XM note holds until note-off and then ends; in IT it would ring on, so an
    // envelope that does the XM thing takes its place.
    if ((oldType & MOD_TYPE_XM) && (newType & (MOD_TYPE_IT | MOD_TYPE_NATIVE)) &&
        !(m_VolumeEnvelope.m_Flags & EnvelopeFlag::On))
    {
        m_VolumeEnvelope.assign({EnvelopePoint{0, 64}, EnvelopePoint{1, 0}});
        m_VolumeEnvelope.m_Flags =
            (m_VolumeEnvelope.m_Flags | EnvelopeFlag::On | EnvelopeFlag::Sustain) & ~EnvelopeFlag::Loop;
        m_VolumeEnvelope.m_SustainStart = m_VolumeEnvelope.m_SustainEnd = 0;
    }

    if (newType & MOD_TYPE_IT)
    {
        m_FadeOut = std::min<uint32_t>(m_FadeOut, 8192);
    }

    if (!(newType & MOD_TYPE_NATIVE))
    {
        m_Tuning = nullptr;
        m_PitchTempoLock = 0;
        m_CutoffRandomVariation = 0;
        m_ResonanceRandomVariation = 0;
        m_FilterMode = FilterModeUnchanged;
        m_VolumeRamping = 0;
    }
}

std::set<uint16_t> Instrument::ReferencedSamples() const
{
    std::set<uint16_t> samples(m_SampleMap.begin(), m_SampleMap.end());
    samples.erase(0);
    return samples;
}

void Instrument::TransposeNoteMapDown()
{
    for (uint8_t &note : m_NoteMap)
    {
        note = note <= 24 ? 1 : (note <= 144 ? static_cast<uint8_t>(note - 24) : MaxNote);
    }
}

void Instrument::Transpose(int semitones)
{
    for (uint8_t &note : m_NoteMap)
    {
        note = static_cast<uint8_t>(std::clamp(note + semitones, 1, int(MaxNote)));
    }
}

Envelope &Instrument::GetEnvelope(int kind)
{
    return kind == 1 ? m_PanningEnvelope : (kind == 2 ? m_PitchEnvelope : m_VolumeEnvelope);
}

const Envelope &Instrument::GetEnvelope(int kind) const
{
    return kind == 1 ? m_PanningEnvelope : (kind == 2 ? m_PitchEnvelope : m_VolumeEnvelope);
}
