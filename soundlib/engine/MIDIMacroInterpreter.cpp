// The MIDI macro interpreter: macro text becomes MIDI bytes with the channel's run-time values filled in, the
// bytes are split into messages, and each message is delivered. Messages of the program's own form (F0 F0 / F0 F1
// and four bytes) steer the channel filter, a dry/wet ratio or a plug-in parameter; everything else goes to the
// channel's plug-in. Runs on the audio path: fixed buffers only.

#include "soundlib/model/Instrument.h"
#include "soundlib/engine/NoteTriggerFlags.h"
#include "soundlib/Sndfile.h"
#include "soundlib/mixer/ResonantFilter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr std::size_t kRandomVariation117 = 1;
// 31 characters give at most 31 bytes; room for the F7 that closes an open system-exclusive message.
constexpr uint32_t kMaxMacroBytes = 64;
constexpr size_t kMaxMacroChars = MacroConfiguration::kFieldSize - 1;

bool IsInternalStart(const uint8_t *bytes)
{
    return bytes[0] == 0xF0 && (bytes[1] == 0xF0 || bytes[1] == 0xF1);
}

// Ticks left on the row including this one; 0 or 1 means the target is due now.
int64_t TicksLeftOnRow(const PlaybackState &state)
{
    return int64_t(state.TicksPerRow()) - int64_t(state.tickCount);
}

double SmoothTowards(const PlaybackState &state, double current, double target)
{
    const int64_t left = TicksLeftOnRow(state);
    return left <= 1 ? target : current + (target - current) / double(left);
}

int32_t SmoothTowards(const PlaybackState &state, int32_t current, int32_t target)
{
    const int64_t left = TicksLeftOnRow(state);
    return left <= 1 ? target : current + static_cast<int32_t>((target - current) / left);
}

uint8_t Clamp7Bit(int64_t value, int64_t low)
{
    return static_cast<uint8_t>(std::clamp<int64_t>(value, low, 127));
}

// The pattern channel a playback channel plays for: itself, or a background voice's parent.
CHANNELINDEX PatternChannelOf(const CSoundFile &song, CHANNELINDEX channel)
{
    const PlaybackChannel &chn = song.m_PlayState.channels[channel];
    if (channel >= song.GetNumChannels() && chn.parentChannel != 0)
        return static_cast<CHANNELINDEX>(chn.parentChannel - 1);
    return channel;
}

// Macro text into bytes. Two digits make a byte; a variable is a whole byte of its own (a pending single digit
// stays a byte by itself), except c, which is one digit.
class MacroEvaluator
{
public:
    MacroEvaluator(CSoundFile &song, CHANNELINDEX channel, bool smooth, uint8_t value)
        : m_Song(song), m_Chn(song.m_PlayState.channels[channel]), m_Channel(channel), m_Smooth(smooth), m_Value(value)
    {
    }

    void Evaluate(std::string_view macro)
    {
        for (const char c : macro.substr(0, kMaxMacroChars))
        {
            if (c >= '0' && c <= '9')
                PushDigit(static_cast<uint8_t>(c - '0'));
            else if (c >= 'A' && c <= 'F')
                PushDigit(static_cast<uint8_t>(c - 'A' + 10));
            else if (c == 'c')
                PushDigit(MidiChannelDigit());
            else if (c == 's')
                PushChecksum();
            else if (IsByteVariable(c))
                PushVariable(VariableValue(c));
        }
        FlushDigit();
    }

    std::array<uint8_t, kMaxMacroBytes> m_Bytes{};
    uint32_t m_Size = 0;

private:
    static bool IsByteVariable(char c)
    {
        return c == 'a' || c == 'b' || c == 'h' || c == 'm' || c == 'n' || c == 'o' || c == 'p' || c == 'u' ||
               c == 'v' || c == 'x' || c == 'y' || c == 'z';
    }

    void PushByte(uint8_t b)
    {
        if (m_Size < kMaxMacroBytes - 1)
            m_Bytes[m_Size++] = b;
    }
    void FlushDigit()
    {
        if (m_Pending >= 0)
            PushByte(static_cast<uint8_t>(m_Pending));
        m_Pending = -1;
    }
    void PushDigit(uint8_t digit)
    {
        if (m_Pending < 0)
        {
            m_Pending = digit;
            return;
        }
        PushByte(static_cast<uint8_t>((m_Pending << 4) | digit));
        m_Pending = -1;
    }
    void PushVariable(uint8_t value)
    {
        FlushDigit();
        PushByte(value);
    }

    // Roland's checksum over the address and data of the system-exclusive message being written.
    void PushChecksum()
    {
        FlushDigit();
        uint32_t start = m_Size;
        while (start > 0 && m_Bytes[start - 1] != 0xF0)
            start--;
        if (start == 0 || m_Size - (start - 1) < 5)
            return;
        uint32_t sum = 0;
        for (uint32_t i = start - 1 + 5; i < m_Size; i++)
            sum += m_Bytes[i];
        PushByte(static_cast<uint8_t>((0u - sum) & 0x7F));
    }

    uint8_t MidiChannelDigit() const
    {
        const Instrument *ins = m_Chn.instrument;
        if (ins == nullptr || ins->m_MidiChannel == 0)
            return 0;
        if (ins->m_MidiChannel == 17)
            return static_cast<uint8_t>(PatternChannelOf(m_Song, m_Channel) & 0x0F);
        return static_cast<uint8_t>((ins->m_MidiChannel - 1) & 0x0F);
    }

    uint8_t VariableValue(char c)
    {
        const Instrument *ins = m_Chn.instrument;
        const int64_t global = m_Song.m_PlayState.globalVolume;
        switch (c)
        {
        case 'a':
            return (ins && ins->m_MidiBank) ? static_cast<uint8_t>(((ins->m_MidiBank - 1) >> 7) & 0x7F) : 0;
        case 'b':
            return (ins && ins->m_MidiBank) ? static_cast<uint8_t>((ins->m_MidiBank - 1) & 0x7F) : 0;
        case 'h':
            return static_cast<uint8_t>(PatternChannelOf(m_Song, m_Channel) & 0x7F);
        case 'm':
            return (m_Chn.flags & ChannelFlag::Backwards) ? 1 : 0;
        case 'n':
            return (m_Chn.lastNote >= 1 && m_Chn.lastNote <= 120) ? static_cast<uint8_t>(m_Chn.lastNote - 1) : 0;
        case 'o':
            return static_cast<uint8_t>((m_Chn.offsetMemory >> 8) & 0xFF);
        case 'p':
            return (ins && ins->m_MidiProgram) ? static_cast<uint8_t>((ins->m_MidiProgram - 1) & 0x7F) : 0;
        case 'u':
            return Clamp7Bit(global * m_Chn.calcVolume * m_Chn.instrumentVolume * m_Chn.channelVolume / (1 << 26) / 2,
                             1);
        case 'v':
        {
            const bool swing =
                m_Song.m_CompatFlags[NoteCompat::ITRandomVariation] || m_Song.m_CompatFlags[kRandomVariation117];
            const int64_t volume = m_Chn.volume + (swing ? m_Chn.volumeSwing : 0);
            return Clamp7Bit(global * volume * m_Chn.instrumentVolume * m_Chn.channelVolume / (1 << 20) / 2, 1);
        }
        case 'x':
            return Clamp7Bit(m_Chn.pan / 2, 0);
        case 'y':
            return Clamp7Bit(m_Chn.realPan / 2, 0);
        default: // 'z'
            return ParameterValue();
        }
    }

    // z: the macro's value, eased from the last one sent over the row for smooth macros. Internal messages do
    // their own easing from the current filter or parameter value.
    uint8_t ParameterValue()
    {
        int32_t value = m_Value & 0x7F;
        const bool internal = m_Size >= 3 && IsInternalStart(&m_Bytes[m_Size - 3]);
        if (m_Smooth && m_Chn.lastMacroParam < 0x80 && !internal)
            value = SmoothTowards(m_Song.m_PlayState, int32_t(m_Chn.lastMacroParam), value);
        m_Chn.lastMacroParam = static_cast<uint8_t>(value);
        return static_cast<uint8_t>(value);
    }

    CSoundFile &m_Song;
    PlaybackChannel &m_Chn;
    CHANNELINDEX m_Channel;
    bool m_Smooth;
    uint8_t m_Value;
    int32_t m_Pending = -1;
};

// Length of a message that starts with a status byte other than F0.
uint32_t StatusMessageLength(uint8_t status)
{
    if ((status >= 0xC0 && status <= 0xDF) || status == 0xF1 || status == 0xF3)
        return 2;
    if (status >= 0xF4)
        return 1;
    return 3;
}
} // namespace

uint32_t CSoundFile::SendMacro(CHANNELINDEX channel, bool smooth, std::string_view macro, uint8_t value, uint8_t plugin)
{
    if (channel >= kMaxPlaybackChannels)
        return 0;
    MacroEvaluator evaluator(*this, channel, smooth, value);
    evaluator.Evaluate(macro);
    uint8_t *bytes = evaluator.m_Bytes.data();
    uint32_t size = evaluator.m_Size;

    uint32_t result = 0;
    uint8_t runningStatus = 0;
    uint32_t pos = 0;
    while (pos < size)
    {
        const uint32_t left = size - pos;
        if (bytes[pos] == 0xF0)
        {
            uint32_t length = 4;
            if (left < 4 || !IsInternalStart(bytes + pos))
            {
                const uint8_t *end = std::find(bytes + pos + 1, bytes + size, uint8_t(0xF7));
                if (end == bytes + size)
                    bytes[size++] = 0xF7; // a system-exclusive message the text left open is closed here
                length = static_cast<uint32_t>(end - (bytes + pos)) + 1;
            }
            result = SendMacroMessage(channel, smooth, bytes + pos, length, plugin);
            pos += result != 0 ? result : length;
        }
        else if (bytes[pos] < 0x80)
        {
            // Running status: the data continues the last channel message.
            if (runningStatus == 0)
            {
                pos++;
                continue;
            }
            uint8_t message[3] = {runningStatus, 0, 0};
            const uint32_t length = std::min(StatusMessageLength(runningStatus), left + 1);
            std::copy_n(bytes + pos, length - 1, message + 1);
            result = SendMacroMessage(channel, smooth, message, length, plugin);
            pos += std::max<uint32_t>(result != 0 ? result : length, 2) - 1;
        }
        else
        {
            const uint32_t length = std::min(StatusMessageLength(bytes[pos]), left);
            if (bytes[pos] < 0xF0)
                runningStatus = bytes[pos];
            result = SendMacroMessage(channel, smooth, bytes + pos, length, plugin);
            pos += result != 0 ? result : length;
        }
    }
    return result;
}

namespace
{
// The plug-in a macro message addresses: the caller's, else the channel's, else the instrument's.
uint32_t MacroPlugin(const CSoundFile &song, CHANNELINDEX channel, uint8_t plugin)
{
    if (plugin != 0)
        return plugin;
    const uint32_t channelPlugin = song.ChannelPluginIndex(channel, false);
    if (channelPlugin != 0)
        return channelPlugin;
    const Instrument *ins = song.m_PlayState.channels[channel].instrument;
    return ins != nullptr ? ins->m_MixPlugin : 0;
}

IMixPlugin *LoadedPlugin(CSoundFile &song, uint32_t plugin)
{
    return (plugin >= 1 && plugin <= kMaxMixPlugins) ? song.m_MixPlugins[plugin - 1].instance : nullptr;
}

void ResetPatternChannelFilters(CSoundFile &song)
{
    for (CHANNELINDEX c = 0; c < song.GetNumChannels() && c < kMaxPatternChannels; c++)
    {
        song.m_PlayState.channels[c].cutoff = 0x7F;
        song.m_PlayState.channels[c].resonance = 0;
    }
}

// The filter is set up again after a change; an OPL voice takes the result as its modulator level.
void RefreshFilter(CSoundFile &song, CHANNELINDEX channel)
{
    PlaybackChannel &chn = song.m_PlayState.channels[channel];
    const int32_t cutoff = ConfigureChannelFilter(song, chn, !(chn.flags & ChannelFlag::Filter));
    if (cutoff >= 0 && (chn.flags & ChannelFlag::OPL) && song.m_OPL)
        song.m_OPL->SetVolume(channel, static_cast<uint8_t>(cutoff / 4), true);
}

void RunInternalMessage(CSoundFile &song, CHANNELINDEX channel, bool smooth, const uint8_t *bytes, uint8_t plugin)
{
    PlaybackChannel &chn = song.m_PlayState.channels[channel];
    const PlaybackState &state = song.m_PlayState;
    const uint8_t command = bytes[2], v = bytes[3];
    const bool parameterPage = bytes[1] == 0xF1;
    if (!parameterPage && command == 0x00 && v < 0x80)
    {
        const double target = smooth ? std::round(SmoothTowards(state, double(chn.cutoff), double(v))) : v;
        chn.cutoff = static_cast<uint8_t>(std::clamp(target, 0.0, 255.0));
        chn.restoreCutoff = 0;
        RefreshFilter(song, channel);
    }
    else if (!parameterPage && command == 0x01 && v < 0x80)
    {
        chn.resonance = static_cast<uint8_t>(smooth ? SmoothTowards(state, double(chn.resonance), double(v)) : v);
        chn.restoreResonance = 0;
        RefreshFilter(song, channel);
    }
    else if (!parameterPage && command == 0x02 && v < 0x20)
    {
        chn.filterMode = v >> 4;
        RefreshFilter(song, channel);
    }
    else if (!parameterPage && command == 0x03)
    {
        const uint32_t slot = MacroPlugin(song, channel, plugin);
        if (slot >= 1 && slot <= kMaxMixPlugins && v < 0x80)
        {
            auto &ratio = song.m_MixPlugins[slot - 1].dryWetRatio;
            const double target = double(127 - v) / 127.0;
            ratio = static_cast<float>(smooth ? SmoothTowards(state, double(ratio.load()), target) : target);
        }
    }
    else if (parameterPage || command >= 0x80)
    {
        IMixPlugin *instance = LoadedPlugin(song, MacroPlugin(song, channel, plugin));
        if (instance != nullptr && v < 0x80)
        {
            const uint32_t index = parameterPage ? command + 128u : command - 0x80u;
            const double target = double(v) / 127.0;
            const double value = smooth ? SmoothTowards(state, double(instance->GetParameter(index)), target) : target;
            instance->SetParameter(index, static_cast<float>(value));
        }
    }
}

// Plain MIDI goes to the plug-in of a pattern channel (or its background voices) that takes plug-in effects.
bool MayReachPlugin(const CSoundFile &song, CHANNELINDEX channel)
{
    const PlaybackChannel &chn = song.m_PlayState.channels[channel];
    const bool patternChannel =
        channel < song.GetNumChannels() || (chn.parentChannel >= 1 && chn.parentChannel <= song.GetNumChannels());
    return patternChannel && !(chn.flags & ChannelFlag::BypassPlugins);
}
} // namespace

uint32_t CSoundFile::SendMacroMessage(CHANNELINDEX channel, bool smooth, const uint8_t *bytes, uint32_t length,
                                      uint8_t plugin)
{
    if (channel >= kMaxPlaybackChannels || length == 0)
        return 0;
    if (bytes[0] == 0xFA || bytes[0] == 0xFC || bytes[0] == 0xFF)
        ResetPatternChannelFilters(*this);

    if (length >= 4 && IsInternalStart(bytes))
    {
        RunInternalMessage(*this, channel, smooth, bytes, plugin);
        return 4;
    }
    if (!MayReachPlugin(*this, channel))
        return length;
    IMixPlugin *instance = LoadedPlugin(*this, MacroPlugin(*this, channel, plugin));
    if (instance == nullptr)
        return length;
    if (bytes[0] == 0xF0)
    {
        instance->SendMidiSysex(std::span<const uint8_t>(bytes, length));
    }
    else
    {
        uint32_t message = 0;
        for (uint32_t i = 0; i < std::min<uint32_t>(length, 3); i++)
            message |= uint32_t(bytes[i]) << (8 * i);
        instance->SendMidiMessage(message);
    }
    return length;
}
