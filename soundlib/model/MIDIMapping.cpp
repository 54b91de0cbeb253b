// Matching incoming MIDI messages against the song's mapping directives.

#include "soundlib/model/MIDIMapping.h"

#include "soundlib/Sndfile.h"

bool MidiMapping::ApplyMidiMessage(uint32_t message, uint8_t &pluginSlot, uint32_t &parameter, uint16_t &value)
{
    const uint8_t event = (message >> 4) & 0x0F;
    const uint8_t channel = message & 0x0F;
    const uint8_t data1 = (message >> 8) & 0xFF;
    const uint8_t data2 = (message >> 16) & 0xFF;
    for (const MidiMappingDirective &d : m_Directives)
    {
        if (!(d.flags & MidiMappingDirective::Active) || d.Event() != event)
            continue;
        const bool controller = event == MidiMappingDirective::kController;
        // A coarse controller below 32 also listens to its fine partner 32 above it.
        if (controller && data1 != d.controller && !(d.controller < 32 && data1 == d.controller + 32))
            continue;
        if (!(d.flags & MidiMappingDirective::AnyChannel) && d.Channel() != channel)
            continue;

        const uint8_t value7 = event == MidiMappingDirective::kChannelAftertouch ? data1 & 0x7F : data2 & 0x7F;
        uint16_t value14 = static_cast<uint16_t>(value7 << 7);
        if (controller)
        {
            // Coarse then fine form one 14-bit value.
            if (m_LastController < 32 && data1 == m_LastController + 32)
                value14 = static_cast<uint16_t>(m_LastValue | value7);
            m_LastController = data1;
            m_LastValue = value14;
        }
        if (d.flags & MidiMappingDirective::Record)
        {
            pluginSlot = d.pluginSlot;
            parameter = d.parameter;
            value = value14;
        }
        if (d.pluginSlot >= 1 && d.pluginSlot <= kMaxMixPlugins)
        {
            IMixPlugin *plugin = m_Song.m_MixPlugins[d.pluginSlot - 1].instance;
            if (plugin == nullptr)
                continue;
            plugin->SetParameter(d.parameter, static_cast<float>(value14) / 16383.0f);
            if (m_OnModified)
                m_OnModified();
        }
        if (d.flags & MidiMappingDirective::Capture)
            return true;
    }
    return false;
}
