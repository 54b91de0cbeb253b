/*
 * Gives tests a settings store, an effect and a MIDI plug-in whose state sits in public members,
 * to be seeded before a call and inspected after it. Settings are held as text under a section and
 * key, and the typed readers and writers convert on the way. The effect comes from a static
 * factory that puts it in its slot and then in the library's instance list; its audio runs from
 * the input buffers through a gain into the mix. The MIDI side has two layers: a base with neutral
 * answers, and a recorder on top that appends what it is sent.
 */
#pragma once

// What the plug-in tests share: settings held in memory, a host that records what reaches the application, and
// small plug-ins of our own (an effect made by a factory, a MIDI plug-in that records its messages).

#include "plugins/MidiPlugin.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginLibraryInfo.h"
#include "plugins/PluginSettings.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "tests/soundlib/TestPlugin.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class MemorySettings final : public IPluginSettings
{
public:
    using Key = std::pair<zik::ustring, zik::ustring>;
    std::map<Key, zik::ustring> values;
    // One entry per write that asked for write-through, in call order. Repeated writes of a key
    // appear repeatedly, and Remove leaves the entries here.
    std::vector<Key> writtenThrough;

    zik::ustring ReadText(const zik::ustring &section, const zik::ustring &key, const zik::ustring &d) override
    {
        const auto it = values.find({section, key});
        return it != values.end() ? it->second : d;
    }
    int32_t ReadInt(const zik::ustring &section, const zik::ustring &key, int32_t d) override
    {
        const auto it = values.find({section, key});
        // The text is narrowed unit by unit, which is exact for digits. A value seeded by hand
        // must begin with a number, because std::stol throws when it finds none.
        return it != values.end() ? static_cast<int32_t>(std::stol(std::string(it->second.begin(), it->second.end())))
                                  : d;
    }
    bool ReadBool(const zik::ustring &section, const zik::ustring &key, bool d) override
    {
        // Shares the integer form: a stored "0" is false and any other number true. The default
        // travels as 1 or 0 and comes back unchanged when the key is absent.
        return ReadInt(section, key, d ? 1 : 0) != 0;
    }
    void WriteText(const zik::ustring &section, const zik::ustring &key, const zik::ustring &value,
                   bool writeThrough) override
    {
        values[{section, key}] = value;
        if (writeThrough)
            writtenThrough.push_back({section, key});
    }
    void WriteInt(const zik::ustring &section, const zik::ustring &key, int32_t value, bool writeThrough) override
    {
        const std::string text = std::to_string(value);
        // Going through WriteText keeps the write-through record in one place; -5 is stored as the
        // text "-5", which ReadInt turns back into -5.
        WriteText(section, key, zik::ustring(text.begin(), text.end()), writeThrough);
    }
    void Remove(const zik::ustring &section, const zik::ustring &key) override { values.erase({section, key}); }
    bool Has(const zik::ustring &section, const zik::ustring &key) const { return values.count({section, key}) != 0; }
};

// An effect with two parameters that passes its input through the common output stage.
struct FactoryEffect final : TestPluginBase
{
    FactoryEffect(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
        : TestPluginBase(&library, &song, &slot)
    {
    }
    static IMixPlugin *Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
    {
        auto *plugin = new FactoryEffect(library, song, slot);
        {
            // The lock covers only the store into the slot, so the plug-in is fully constructed
            // before code holding the same lock can find it there. Linking into the library
            // follows once the lock is released.
            AudioCriticalSection lock;
            slot.instance = plugin;
        }
        plugin->LinkIntoLibrary(library.instances);
        return plugin;
    }
    uint32_t GetNumParameters() const override { return 2; }
    float GetParameter(uint32_t index) override { return index < 2 ? parameters[index] : 0.0f; }
    void SetParameter(uint32_t index, float value) override
    {
        if (index < 2)
            parameters[index] = value;
    }
    // The base's stored parameter list, which the engine tests' plug-ins do without.
    void RestoreAllParameters(int32_t program) override { IMixPlugin::RestoreAllParameters(program); }
    bool IsResumed() const override { return m_ResumedFlag; }
    void Resume() override { m_ResumedFlag = true; }
    void Suspend() override { m_ResumedFlag = false; }
    bool IsPlaying() const override { return m_PlayingFlag; }
    void SetPlayingFlag(bool playing) override { m_PlayingFlag = playing; }
    // Only parameter 0 shapes the sound: with it at 0.5, an input sample of 0.8 reaches the output
    // stage as 0.4. Parameter 1 is merely stored, and the resumed flag is not consulted.
    void Process(float *outLeft, float *outRight, uint32_t frames) override
    {
        for (uint32_t f = 0; f < frames; f++)
        {
            FloatOutput(0)[f] = FloatInput(0)[f] * parameters[0];
            FloatOutput(1)[f] = FloatInput(1)[f] * parameters[0];
        }
        MixIntoOutput(outLeft, outRight, FloatOutput(0), FloatOutput(1), frames);
    }
    float parameters[2] = {1.0f, 0.0f};
};

// The calls every MIDI plug-in must answer, as quiet no-ops, for the tests' own MIDI plug-ins: each one overrides
// only what it observes. It belongs to its slot, so Release deletes it.
struct TestMidiPluginBase : IMidiPlugin
{
    TestMidiPluginBase(CSoundFile *song, MixPluginSlot *slot) : IMidiPlugin(nullptr, song, slot) {}
    // Requires an object made with new, and nothing may touch it afterwards. One on the stack or
    // owned by a smart pointer must never get this call.
    void Release() override { delete this; }
    int32_t GetUID() const override { return 0; }
    int32_t GetVersion() const override { return 0; }
    void Idle() override {}
    uint32_t GetLatency() const override { return 0; }
    int32_t GetNumPrograms() const override { return 0; }
    int32_t GetCurrentProgram() override { return 0; }
    void SetCurrentProgram(int32_t) override {}
    uint32_t GetNumParameters() const override { return 0; }
    void SetParameter(uint32_t, float) override {}
    float GetParameter(uint32_t) override { return 0.0f; }
    void Process(float *, float *, uint32_t) override {}
    void Resume() override {}
    void Suspend() override {}
    void PositionChanged() override {}
    bool IsInstrument() const override { return true; }
    bool CanReceiveMidi() const override { return true; }
    bool ShouldProcessSilence() const override { return true; }
    zik::ustring GetDefaultEffectName() override { return {}; }
    zik::ustring GetParamName(uint32_t) override { return {}; }
    zik::ustring GetParamLabel(uint32_t) override { return {}; }
    zik::ustring GetParamDisplay(uint32_t) override { return {}; }
    zik::ustring GetCurrentProgramName() override { return {}; }
    void SetCurrentProgramName(const zik::ustring &) override {}
    zik::ustring GetProgramName(int32_t) override { return {}; }
    bool HasEditor() const override { return false; }
    uint32_t GetNumInputChannels() const override { return 0; }
    uint32_t GetNumOutputChannels() const override { return 0; }
};

// A MIDI plug-in that keeps every short message it is sent.
struct RecordingMidiPlugin : TestMidiPluginBase
{
    RecordingMidiPlugin(CSoundFile *song = nullptr, MixPluginSlot *slot = nullptr) : TestMidiPluginBase(song, slot)
    {
        m_ChannelBuffers.Initialize(2, 2);
    }
    // Raw words in arrival order, status in the low byte; nothing here clears them, so a test
    // counting over several phases must do that itself.
    std::vector<uint32_t> messages;
    std::vector<std::vector<uint8_t>> sysex;

    bool SendMidiMessage(uint32_t message) override
    {
        messages.push_back(message);
        return true;
    }
    bool SendMidiSysex(std::span<const uint8_t> bytes) override
    {
        // The span only borrows the sender's bytes, so they are copied to outlast the call.
        sysex.emplace_back(bytes.begin(), bytes.end());
        return true;
    }
    // The channel bits are masked off, so pass a status with a zero low nibble: 0x90 counts both
    // 0x7F3C90 and 0x7F3C93, while 0x93 can never match.
    size_t Count(uint8_t status) const
    {
        size_t n = 0;
        for (uint32_t m : messages)
            n += (m & 0xF0) == status;
        return n;
    }

    void Resume() override { m_ResumedFlag = true; }
    void Suspend() override { m_ResumedFlag = false; }
    zik::ustring GetDefaultEffectName() override { return u"Recorder"; }
    uint32_t GetNumOutputChannels() const override { return 2; }
};
