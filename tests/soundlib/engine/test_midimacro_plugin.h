#pragma once

// A plug-in of the tests' own that records what the song sends it: parameters, short MIDI messages and
// system-exclusive messages.

#include "tests/soundlib/TestPlugin.h"

#include <cstdint>
#include <map>
#include <vector>

struct RecordingPlugin final : TestPluginBase
{
    bool IsInstrument() const override { return true; }

    void SetParameter(uint32_t index, float value) override { parameters[index] = value; }
    float GetParameter(uint32_t index) override
    {
        const auto it = parameters.find(index);
        return it == parameters.end() ? 0.0f : it->second;
    }
    zik::ustring GetParamName(uint32_t index) override { return index == 3 ? u"Gain" : u""; }
    bool SendMidiMessage(uint32_t message) override
    {
        messages.push_back(message);
        return true;
    }
    bool SendMidiSysex(std::span<const uint8_t> bytes) override
    {
        sysex.emplace_back(bytes.begin(), bytes.end());
        return true;
    }

    std::map<uint32_t, float> parameters;
    std::vector<uint32_t> messages;
    std::vector<std::vector<uint8_t>> sysex;
};

// Installs a new recording plug-in in slot `slot` (1..250) of the song; the song owns it.
template <typename Song>
RecordingPlugin &InstallRecordingPlugin(Song &song, uint32_t slot)
{
    auto *plugin = new RecordingPlugin;
    song.m_MixPlugins[slot - 1].instance = plugin;
    return *plugin;
}
