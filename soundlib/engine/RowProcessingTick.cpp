#include "soundlib/model/Instrument.h"
#include "soundlib/engine/NoteTriggerFlags.h"
#include "soundlib/Sndfile.h"
#include "soundlib/mixer/Resampler.h"

#include <algorithm>

// The per-tick step: position and effects, the tick's length, then every voice becomes mixer input and the
// list of voices to mix is built.

namespace
{
constexpr int64_t kUnityIncrement = int64_t(1) << 32;

bool HasPlugin(const CSoundFile &song, CHANNELINDEX c, const PlaybackChannel &chn)
{
    if (c >= song.GetNumChannels())
    {
        return false;
    }
    return song.m_ChannelSettings[c].mixPlugin != 0 || (chn.instrument != nullptr && chn.instrument->m_MixPlugin != 0);
}

uint8_t ChooseResamplingMode(const CSoundFile &song, const PlaybackChannel &chn)
{
    const ResamplerSettings &settings = song.m_Resampler.m_Settings;
    // The Amiga model needs its per-voice state set up, which only Amiga-era songs get; as a plain default
    // mode it would play silence.
    uint8_t mode =
        settings.mode <= ResamplingMode::Sinc ? static_cast<uint8_t>(settings.mode) : ResamplingMode::Nearest;
    if (chn.instrument != nullptr && chn.instrument->m_ResamplingMode < Instrument::ResamplingDefault)
    {
        mode = chn.instrument->m_ResamplingMode;
    }
    else if (song.m_ResamplingMode < Instrument::ResamplingDefault)
    {
        mode = song.m_ResamplingMode;
    }
    else if ((song.m_SongFlags & SongFlag::AmigaEra) && settings.emulateAmiga != 0)
    {
        mode = ResamplingMode::Amiga;
    }
    // At unity speed there is nothing to interpolate.
    if (chn.increment == kUnityIncrement && !(chn.flags & ChannelFlag::Vibrato) && chn.autoVibratoDepth == 0 &&
        mode != ResamplingMode::Amiga)
    {
        mode = 0;
    }
    return mode;
}

void AddActiveVoice(CSoundFile &song, CHANNELINDEX c)
{
    song.m_PlayState.activeVoices[song.m_ActiveVoices++] = c;
}
} // namespace

void CSoundFile::PrepareVoice(CHANNELINDEX c)
{
    PlaybackChannel &chn = m_PlayState.channels[c];
    if (!m_CompatFlags[NoteCompat::KeepFadedChannels] && (chn.flags & ChannelFlag::NoteFade) && chn.fadeOutLevel == 0 &&
        chn.volumeLeft == 0 && chn.volumeRight == 0)
    {
        chn.length = 0;
        chn.leftOffset = chn.rightOffset = 0;
    }
    if ((chn.flags & ChannelFlag::Mute) || (c >= GetNumChannels() && chn.length == 0))
    {
        RunChannelMacros(c);
        chn.leftVU = chn.rightVU = 0;
        return;
    }
    chn.increment = 0;
    chn.realVolume = 0;
    chn.calcVolume = 0;
    chn.rampLength = 0;
    const bool playing = chn.period != 0 && chn.length != 0;
    if (playing || HasPlugin(*this, c, chn))
    {
        ProcessChannelVolume(c);
    }
    ProcessChannelSurround(c);
    RunChannelMacros(c);
    if (playing)
    {
        ProcessChannelPitch(c);
    }
    ProcessChannelGains(c);
    chn.resamplingMode = ChooseResamplingMode(*this, chn);
    if (!chn.IsSilent() && !(chn.flags & ChannelFlag::OPL))
    {
        AddActiveVoice(*this, c);
    }
    else if (chn.IsSilent() && (chn.leftOffset != 0 || chn.rightOffset != 0))
    {
        AddActiveVoice(*this, c); // its click-removal rest still has to decay
    }
    chn.oldFlags = chn.flags;
}

// More voices than the mixer may mix: the loudest go first, the rest run on silently.
void CSoundFile::LimitActiveVoices()
{
    const uint32_t limit = m_MixerSettings.maxMixChannels;
    if (m_ActiveVoices < limit || m_ActiveVoices == 0)
    {
        return;
    }
    auto &voices = m_PlayState.activeVoices;
    const auto &channels = m_PlayState.channels;
    std::partial_sort(voices.begin(), voices.begin() + std::min<uint32_t>(limit, m_ActiveVoices),
                      voices.begin() + m_ActiveVoices,
                      [&channels](uint16_t a, uint16_t b) { return channels[a].realVolume > channels[b].realVolume; });
}

bool CSoundFile::PrepareTick()
{
    PlaybackState &state = m_PlayState;
    if (m_SongFlags & SongFlag::Paused)
    {
        state.tickCount = 0;
        if (state.speed == 0)
        {
            state.speed = 6;
        }
        if (state.tempo == 0)
        {
            state.tempo = 1250000;
        }
    }
    else if (!AdvancePlayPosition())
    {
        return false;
    }
    if (state.tempo == 0)
    {
        return false;
    }
    state.framesPerTick = state.tickFramesLeft = ComputeTickSamples(state);
    ComputeMasterVolume();
    m_ActiveVoices = 0;
    const CHANNELINDEX patternChannels = std::min(GetNumChannels(), kMaxPlaybackChannels);
    for (CHANNELINDEX c = 0; c < patternChannels; c++)
    {
        PrepareVoice(c);
    }
    // Most background channels hold nothing: what PrepareVoice would do to them (clear their meters) is done
    // here without the call, so that a song of a few channels does not pay for all 256 on every tick.
    for (CHANNELINDEX c = patternChannels; c < kMaxPlaybackChannels; c++)
    {
        PlaybackChannel &chn = state.channels[c];
        if (chn.length == 0 && !(chn.flags & ChannelFlag::NoteFade))
        {
            if (chn.leftVU != 0 || chn.rightVU != 0)
            {
                chn.leftVU = chn.rightVU = 0;
            }
            continue;
        }
        PrepareVoice(c);
    }
    LimitActiveVoices();
    return true;
}

void CSoundFile::RunChannelMacros(CHANNELINDEX channel)
{
    if (channel >= GetNumChannels())
    {
        return;
    }
    const PatternCell &cell = m_PlayState.channels[channel].rowCell;
    const bool smooth = cell.command == EffectCommand::SmoothMidiMacro;
    if (!smooth && !(cell.command == EffectCommand::MidiMacro && (m_SongFlags & SongFlag::FirstTick)))
    {
        return;
    }
    const uint8_t param = cell.param;
    const MacroConfiguration::Macro &macro =
        param >= 0x80 ? m_MidiCfg.Zxx[param - 0x80u] : m_MidiCfg.SFx[m_PlayState.channels[channel].activeMacro & 0x0F];
    SendMacro(channel, smooth, MacroConfiguration::Text(macro), param >= 0x80 ? uint8_t(0) : param, 0);
}
