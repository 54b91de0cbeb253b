#include "soundlib/model/Instrument.h"
#include "soundlib/engine/NoteTriggerFlags.h"
#include "soundlib/Sndfile.h"
#include "soundlib/mixer/Resampler.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>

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

// The fields that make a background channel worth the call, as byte masks over the 32 bytes from its length:
// the length, the meters and the click-removal rest. They sit together so that one pair of loads reads them.
struct IdleWindow
{
    std::array<uint8_t, 32> mask{};
};

constexpr IdleWindow MakeIdleWindow()
{
    IdleWindow window;
    const auto mark = [&window](std::size_t offset, std::size_t size)
    {
        for (std::size_t i = 0; i < size; i++)
        {
            window.mask[offset - offsetof(PlaybackChannel, length) + i] = 0xFF;
        }
    };
    mark(offsetof(PlaybackChannel, length), sizeof(uint32_t));
    mark(offsetof(PlaybackChannel, leftVU), sizeof(uint8_t));
    mark(offsetof(PlaybackChannel, rightVU), sizeof(uint8_t));
    mark(offsetof(PlaybackChannel, leftOffset), sizeof(int32_t));
    mark(offsetof(PlaybackChannel, rightOffset), sizeof(int32_t));
    return window;
}

static_assert(offsetof(PlaybackChannel, leftVU) > offsetof(PlaybackChannel, length) &&
                  offsetof(PlaybackChannel, rightOffset) + sizeof(int32_t) <= offsetof(PlaybackChannel, length) + 32 &&
                  offsetof(PlaybackChannel, length) + 32 <= sizeof(PlaybackChannel),
              "the idle test reads the 32 bytes from the length");
constexpr IdleWindow kIdleWindow = MakeIdleWindow();

// Most background channels hold nothing. For one with nothing to play, silent meters and no click-removal rest,
// PrepareVoice would do nothing at all, so the walk skips it without the call: a song of a few channels would
// otherwise pay for all 256 on every tick, and a song that has looped (which marks every voice as fading) for
// 256 calls. Four channels are tested at once; a group with any work left goes through PrepareVoice one by one.
void PrepareBackgroundVoices(CSoundFile &song, CHANNELINDEX first)
{
    PlaybackChannel *const channels = song.m_PlayState.channels.data();
    const __m128i maskLow = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kIdleWindow.mask.data()));
    const __m128i maskHigh = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kIdleWindow.mask.data() + 16));
    const auto window = [](const PlaybackChannel &chn, int half)
    { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(&chn.length) + half); };
    const auto idle = [&](__m128i low, __m128i high)
    {
        const __m128i used = _mm_or_si128(_mm_and_si128(low, maskLow), _mm_and_si128(high, maskHigh));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(used, _mm_setzero_si128())) == 0xFFFF;
    };
    const auto prepare = [&](uint32_t c)
    {
        if (!idle(window(channels[c], 0), window(channels[c], 1)))
        {
            song.PrepareVoice(static_cast<CHANNELINDEX>(c));
        }
    };
    uint32_t c = first;
    for (; c + 4 <= kMaxPlaybackChannels; c += 4)
    {
        const PlaybackChannel *p = channels + c;
        const __m128i low = _mm_or_si128(_mm_or_si128(window(p[0], 0), window(p[1], 0)),
                                         _mm_or_si128(window(p[2], 0), window(p[3], 0)));
        const __m128i high = _mm_or_si128(_mm_or_si128(window(p[0], 1), window(p[1], 1)),
                                          _mm_or_si128(window(p[2], 1), window(p[3], 1)));
        if (!idle(low, high))
        {
            for (uint32_t k = c; k < c + 4; k++)
            {
                prepare(k);
            }
        }
    }
    for (; c < kMaxPlaybackChannels; c++)
    {
        prepare(c);
    }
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
    PrepareBackgroundVoices(*this, patternChannels);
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
