/*
 * Mixes the active voices of a song into the dry, rear, reverb or plug-in buffers, one chunk at a
 * time. MixChannels prepares the output buffers and hands the voices to MixVoice in list order.
 * MixVoice picks a destination and an inner loop, then alternates between GetSampleCount, which
 * handles loop turns and tells how many frames can run in one go, and the loop itself.
 * MixLoopState carries the sample pointers between passes, while the position and direction live
 * in the channel. A voice that ends passes its last output level to its destination's offsets, so
 * the signal does not jump.
 */
#include "soundlib/mixer/ChannelMix.h"

#include "soundlib/dsp/Reverb.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"
#include "soundlib/mixer/MixBuffer.h"
#include "soundlib/mixer/MixLoops.h"

#include <algorithm>

namespace
{

// Compatibility flags read here, by position.
constexpr std::size_t ITPingPongNoRepeat = 33;
constexpr std::size_t ProTrackerOneShotLoops = 83;
constexpr std::size_t OnTheFlySampleSwap = 85;

// Interpolation reads frames around the current one, so this many frames next to a loop's ends are
// taken from a wrap buffer where one exists.
constexpr uint32_t kLookaheadFrames = 16;

// The mix buffers wrap around in 32 bits; so do the offsets taken from them.
int32_t WrapAdd(int32_t a, int64_t b)
{
    // Unsigned arithmetic makes the wrap well defined, where signed overflow would not be. The
    // 64-bit operand lets callers negate the lowest 32-bit value.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(static_cast<uint64_t>(b)));
}

unsigned BytesPerFrame(uint32_t flags)
{
    return ((flags & ChannelFlag::Sample16Bit) ? 2u : 1u) * ((flags & ChannelFlag::Stereo) ? 2u : 1u);
}

const void *OffsetFrames(const void *base, int64_t frames, unsigned bytesPerFrame)
{
    return static_cast<const uint8_t *>(base) + frames * bytesPerFrame;
}

// Output frames until a voice at `from` moving by `step` reaches `to`, all 32.32 (truncated toward zero).
int64_t Distance(SamplePosition from, SamplePosition to, SamplePosition step)
{
    // Rounds up for a target ahead of the start: from 10 to 20 in steps of 3 gives 4, for
    // positions 10, 13, 16 and 19. The step must be positive; GetSampleCount rejects a zero
    // increment and passes the absolute value.
    return (to.Raw() - from.Raw() - 1) / step.Raw() + 1;
}

SamplePosition Frames(uint32_t frame)
{
    return SamplePosition{static_cast<int64_t>(uint64_t(frame) << 32)};
}

// Where a voice is mixed and which offsets take over its last level. Both pointers must belong to
// the same buffer, and neither is owned.
struct Destination
{
    int32_t *buffer;
    std::array<int32_t, 2> *offsets;
};

// The plug-in a voice plays into: its instrument's, else its pattern channel's; null for none or an empty slot.
IMixPlugin *VoicePlugin(const CSoundFile &song, const PlaybackChannel &chn, CHANNELINDEX voice)
{
    uint32_t plugin = 0;
    // A muted sample keeps its voice out of the instrument's plug-in; the channel's own mute is for
    // ChannelPluginIndex to judge.
    if (chn.instrument != nullptr && !(chn.sample != nullptr && (chn.sample->m_Flags & SampleFlag::Muted)))
    {
        plugin = chn.instrument->m_MixPlugin;
    }
    // An instrument number of 0 or one beyond the last slot falls back to the channel's plug-in.
    if (plugin == 0 || plugin > kMaxMixPlugins)
    {
        plugin = song.ChannelPluginIndex(voice, true);
    }
    // Plug-in numbers start at 1 and the slots at 0.
    return plugin >= 1 && plugin <= kMaxMixPlugins ? song.m_MixPlugins[plugin - 1].instance : nullptr;
}

// Each rule overrides the one before it. A voice sent to the reverb is not in the dry mix: the reverb adds the
// dry part of its send back in. Touching the send marks it as having input, which keeps the tail running.
Destination ChooseDestination(CSoundFile &song, const PlaybackChannel &chn, IMixPlugin *plugin, uint32_t count)
{
    RenderState &render = song.m_Render;
    Destination dest{render.dryBuffer.data(), &render.dryOffsets};
    const bool reverbOn = (song.m_MixerSettings.dspMask & MixerSettings::DSPReverb) != 0;
    Reverb *const reverb = render.stages.reverbSend;
    // ForceReverb sends the voice even with the reverb switched off or NoReverb set, but a reverb
    // stage must exist.
    if (reverb != nullptr &&
        ((reverbOn && !(chn.flags & ChannelFlag::NoReverb)) || (chn.flags & ChannelFlag::ForceReverb)))
    {
        dest = {reverb->GetReverbSendBuffer(count), &reverb->SendOffsets()};
    }
    // Uses the same output count test as MixChannels, which fills the rear buffer only in that
    // case.
    if ((chn.flags & ChannelFlag::Surround) && song.m_MixerSettings.outputChannels > 2)
    {
        dest = {render.rearBuffer.data(), &render.surroundOffsets};
    }
    if (plugin != nullptr)
    {
        // The first voice to reach the plug-in prepares its input buffer. Doing so again for a
        // later voice would disturb what is already mixed there.
        if (!(plugin->m_MixState.flags & IMixPlugin::InputMixReady))
        {
            StereoFill(plugin->m_MixState.mixBuffer, count, plugin->m_MixState.inputOffsets[0], plugin->m_MixState.inputOffsets[1]);
            plugin->m_MixState.flags |= IMixPlugin::InputMixReady;
        }
        dest = {plugin->m_MixState.mixBuffer, &plugin->m_MixState.inputOffsets};
    }
    return dest;
}

void StopVoice(PlaybackChannel &chn, Destination dest, int32_t *output, uint32_t remaining)
{
    chn.sampleData = nullptr;
    // A zero length makes GetSampleCount return 0, which keeps the voice stopped.
    chn.length = 0;
    chn.position = 0;
    chn.rampLength = 0;
    // The channel's offsets are first run out over the rest of the chunk; whatever remains then
    // goes to the destination, which carries it on. Clearing them afterwards prevents a second
    // handover.
    EndChannelOffsets(chn, output, remaining);
    (*dest.offsets)[0] = WrapAdd((*dest.offsets)[0], chn.leftOffset);
    (*dest.offsets)[1] = WrapAdd((*dest.offsets)[1], chn.rightOffset);
    chn.leftOffset = chn.rightOffset = 0;
    chn.flags &= ~ChannelFlag::Backwards;
}

void FinishRamp(PlaybackChannel &chn, uint32_t frames)
{
    if (chn.rampLength > frames)
    {
        chn.rampLength -= frames;
        return;
    }
    // The targets are copied outright, so rounding in the ramp steps leaves no residue.
    chn.volumeLeft = chn.targetVolumeLeft;
    chn.volumeRight = chn.targetVolumeRight;
    chn.rampLength = 0;
    chn.rampStepLeft = chn.rampStepRight = 0;
    // A faded note has just reached silence. The zero length lets the next GetSampleCount end the
    // voice.
    if ((chn.flags & ChannelFlag::NoteFade) && chn.fadeOutLevel == 0)
    {
        chn.length = 0;
        chn.sampleData = nullptr;
    }
}

// Switches a voice that reached its loop end or its end to the sample waiting in newInstrument. False when the
// new sample has no data.
bool SwapSample(CSoundFile &song, PlaybackChannel &chn, MixLoopState &state)
{
    const Sample &sample = song.m_Samples[chn.newInstrument];
    chn.sample = &sample;
    chn.sampleData = sample.GetData();
    // Bits inside the mask come from the new sample; the others, which belong to the voice,
    // survive.
    chn.flags = (chn.flags & ~uint32_t(0x02FF)) | sample.m_Flags;
    // A sample without a loop gets length 0, so the voice stops at the next pass.
    chn.length = (sample.m_Flags & SampleFlag::Loop) ? sample.m_LoopEnd : 0;
    chn.loopStart = sample.m_LoopStart;
    chn.loopEnd = sample.m_LoopEnd;
    SamplePosition position{chn.position};
    // Only the whole part of the position is replaced; the fraction carries over.
    position.SetInt(static_cast<int32_t>(chn.loopStart));
    chn.position = position.Raw();
    const uint32_t maxFrames = state.maxFrames;
    // Must follow the assignments above, since it reads the new sample, its length and its loop
    // points.
    state.UpdateLookahead(chn);
    state.maxFrames = maxFrames;
    return chn.sampleData != nullptr;
}

void RecordPlayLength(CSoundFile &song, const PlaybackChannel &chn)
{
    std::vector<uint32_t> &lengths = *song.m_SamplePlayLengths;
    const Sample *first = song.m_Samples.data();
    // The sample may lie outside the song's own array, in which case there is no index to record
    // under.
    if (chn.sample < first || chn.sample >= first + song.m_Samples.size())
    {
        return;
    }
    const auto index = static_cast<size_t>(chn.sample - first);
    const int32_t position = SamplePosition{chn.position}.GetInt();
    if (index < lengths.size() && position > 0)
    {
        lengths[index] = std::max(lengths[index], static_cast<uint32_t>(position));
    }
}

// One voice of the chunk; true when its last pass was mixed.
bool MixVoice(CSoundFile &song, const Resampler &resampler, const std::array<MixFunction, MixIndex::Count> &loops,
              CHANNELINDEX voice, uint32_t count, uint32_t pingPongBack, uint32_t mixed)
{
    PlaybackChannel &chn = song.m_PlayState.channels[voice];
    // The table index is a sum: the resampling mode plus one fixed step for each property the
    // voice has. The ramp step is added per pass, because a ramp can end within the chunk.
    uint32_t function = ResamplingSlot(chn.resamplingMode);
    function += (chn.flags & ChannelFlag::Sample16Bit) ? MixIndex::SixteenBit : 0;
    function += (chn.flags & ChannelFlag::Stereo) ? MixIndex::Stereo : 0;
    function += (chn.flags & ChannelFlag::Filter) ? MixIndex::Filter : 0;

    IMixPlugin *const plugin = VoicePlugin(song, chn, voice);
    const Destination dest = ChooseDestination(song, chn, plugin, count);
    MixLoopState state;
    // Without sample data the state stays empty, and the first GetSampleCount leads straight to
    // StopVoice, which releases offsets the voice still holds.
    if (chn.sampleData != nullptr)
    {
        state.UpdateLookahead(chn);
        state.maxFrames = MixLoopState::MaxFramesFor(SamplePosition{chn.increment});
    }

    const uint32_t maxMixed = song.m_MixerSettings.maxMixChannels;
    int32_t *output = dest.buffer;
    uint32_t remaining = count;
    bool lastMixed = false;
    while (remaining > 0)
    {
        // A pass ends with the ramp at the latest, so a single loop function suits all its frames.
        const uint32_t want = chn.rampLength != 0 ? std::min(remaining, chn.rampLength) : remaining;
        const uint32_t n = GetSampleCount(chn, state, want, pingPongBack);
        if (n == 0)
        {
            StopVoice(chn, dest, output, remaining);
            break;
        }
        // Taken after GetSampleCount, which may have reversed the increment at a loop end.
        const SamplePosition advance = SamplePosition{chn.increment} * n;
        // Voices over the limit and silent ones still move on, so they are at the right place when
        // they become audible.
        if (mixed >= maxMixed || (chn.rampLength == 0 && chn.volumeLeft == 0 && chn.volumeRight == 0))
        {
            chn.position = (SamplePosition{chn.position} + advance).Raw();
            chn.leftOffset = chn.rightOffset = 0;
            lastMixed = false;
        }
        else if (song.m_SamplePlayLengths != nullptr)
        {
            chn.position = (SamplePosition{chn.position} + advance).Raw();
            RecordPlayLength(song, chn);
            lastMixed = false;
        }
        else
        {
            // The last frame is subtracted before mixing and added afterwards, which leaves this
            // voice's own share of it: 1000 before and 1300 after gives 300. StopVoice continues
            // from that level.
            int32_t *last = output + 2 * (n - 1);
            chn.leftOffset = WrapAdd(0, -int64_t(last[0]));
            chn.rightOffset = WrapAdd(0, -int64_t(last[1]));
            loops[function + (chn.rampLength != 0 ? MixIndex::Ramp : 0)](chn, resampler, output, n);
            chn.leftOffset = WrapAdd(chn.leftOffset, last[0]);
            chn.rightOffset = WrapAdd(chn.rightOffset, last[1]);
            lastMixed = true;
        }
        output += 2 * n;
        remaining -= n;

        if (chn.rampLength != 0)
        {
            FinishRamp(chn, n);
        }

        const int64_t position = SamplePosition{chn.position}.GetInt();
        const bool loop = (chn.flags & ChannelFlag::Loop) != 0;
        const bool pastLoopEnd = loop && position >= int64_t(chn.loopEnd);
        // A voice with a parent channel does not swap samples at its end, though it can at a loop
        // end.
        const bool pastSampleEnd =
            !loop && chn.length != 0 && position >= int64_t(chn.length) && chn.parentChannel == 0;
        const bool swap = song.m_CompatFlags.Test(OnTheFlySampleSwap) && chn.newInstrument != 0 &&
                          chn.newInstrument <= song.GetNumSamples() && chn.sample != &song.m_Samples[chn.newInstrument];
        if ((pastLoopEnd || pastSampleEnd) && swap)
        {
            if (!SwapSample(song, chn, state))
            {
                break;
            }
        }
        else if (pastLoopEnd && chn.loopStart == 0 && chn.sample != nullptr &&
                 song.m_CompatFlags.Test(ProTrackerOneShotLoops))
        {
            // Having reached the loop end set in the channel, the voice goes back to the start and
            // from now on uses the sample's own loop end. The fraction of the position is kept.
            SamplePosition restart{chn.position};
            restart.SetInt(0);
            chn.position = restart.Raw();
            chn.length = chn.loopEnd = chn.sample->m_LoopEnd;
        }
    }
    // GetSampleCount may have left the pointer in a wrap buffer, which would be wrong for the next
    // chunk.
    chn.sampleData = state.samplePointer;
    if (lastMixed && plugin != nullptr)
    {
        plugin->ResetSilence();
    }
    return lastMixed;
}

} // namespace

uint32_t MixLoopState::MaxFramesFor(SamplePosition increment)
{
    const uint64_t whole = increment.Abs().GetUInt();
    // Most voices move by less than a frame per output frame: no division for them.
    if (whole == 0)
    {
        return 16384;
    }
    // Bounds the source frames covered in a pass: at an increment of 3.5 the result is 16384 / 4 =
    // 4096 output frames, or 14336 source frames. The minimum of 2 keeps very fast voices moving.
    return std::max<uint32_t>(static_cast<uint32_t>(16384 / (whole + 1)), 2);
}

void MixLoopState::UpdateLookahead(const PlaybackChannel &chn)
{
    samplePointer = chn.sampleData;
    lookaheadPointer = nullptr;
    // A loop from 100 to 1000 starts its lookahead at 984, one from 990 to 1000 at 990. Loop ends
    // below 16 are handled apart, because the unsigned subtraction would wrap.
    lookaheadStart =
        chn.loopEnd < kLookaheadFrames ? chn.loopStart : std::max(chn.loopStart, chn.loopEnd - kLookaheadFrames);
    // A null lookahead pointer tells GetSampleCount to read the plain sample data throughout.
    // Nearest mode needs no neighbouring frames.
    if (!(chn.flags & ChannelFlag::Loop) || chn.resamplingMode == ResamplingMode::Nearest || chn.sample == nullptr ||
        samplePointer == nullptr)
    {
        return;
    }
    const Sample &sample = *chn.sample;
    // The wrap buffers sit after the sample's data and hold frames of a loop inside it. A loop reaching past the
    // data (only a reader that left it unclamped makes one) has none, and its lookahead would run off the block.
    if (chn.loopEnd > chn.length || chn.loopEnd > sample.m_Length)
    {
        return;
    }
    // The sustain loop counts only until key off, and only if the voice still uses exactly its
    // bounds.
    const bool inSustain = !(chn.flags & ChannelFlag::KeyOff) && (sample.m_Flags & SampleFlag::SustainLoop) &&
                           chn.loopStart == sample.m_SustainStart && chn.loopEnd == sample.m_SustainEnd;
    if (!inSustain && chn.loopEnd != sample.m_LoopEnd)
    {
        return; // a loop of the voice's own has no wrap buffer
    }
    // The pointer is shifted so the voice's position indexes the wrap buffer unchanged. With a
    // length of 1000 and a loop end of 800, position 790 lands ten frames before 1000 plus the
    // constant terms.
    const int64_t offset =
        int64_t(sample.m_Length) - chn.loopEnd + Sample::WrapLoopOffset + 32 + (inSustain ? Sample::WrapFrames : 0);
    lookaheadPointer = OffsetFrames(samplePointer, offset, sample.GetBytesPerFrame());
}

// Brings the position back into the loop if needed, then returns the frames that can be mixed
// before the next boundary. A result of 0 means the voice has ended. It may change the position,
// increment, direction flags and sample pointer, so callers must read those afterwards.
uint32_t GetSampleCount(PlaybackChannel &chn, const MixLoopState &state, uint32_t want, uint32_t pingPongBack)
{
    SamplePosition increment{chn.increment};
    if (want == 0 || increment.IsZero() || chn.length == 0 || state.samplePointer == nullptr)
    {
        return 0;
    }
    chn.sampleData = state.samplePointer;
    const bool loop = (chn.flags & ChannelFlag::Loop) != 0;
    const uint32_t length = chn.length;
    const uint32_t loopStart = loop ? chn.loopStart : 0;
    SamplePosition position{chn.position};

    if (int64_t(position.GetInt()) < int64_t(loopStart))
    {
        if (increment.IsNegative())
        {
            // Reflect off the loop start.
            position = Frames(2 * loopStart) - position;
            if (int64_t(position.GetInt()) < int64_t(loopStart) ||
                int64_t(position.GetInt()) >= (int64_t(loopStart) + length) / 2)
            {
                position = Frames(loopStart);
            }
            increment = -increment;
            if (chn.flags & ChannelFlag::PingPongLoop)
            {
                chn.flags &= ~ChannelFlag::Backwards;
            }
            else
            {
                // A reversed sample keeps running backwards from the end of its loop.
                chn.flags |= ChannelFlag::Backwards;
                position.SetInt(static_cast<int32_t>(length - 1));
                increment = -increment;
            }
            chn.position = position.Raw();
            chn.increment = increment.Raw();
            // Without a loop, running backwards past the start is the end of the sample.
            if (!loop || position.GetUInt() >= length)
            {
                return 0;
            }
        }
        else if (position.GetInt() < 0)
        {
            position.SetInt(0);
            chn.position = position.Raw();
        }
    }

    if (position.GetUInt() >= length)
    {
        if (!loop)
        {
            return 0;
        }
        if (chn.flags & ChannelFlag::PingPongLoop)
        {
            if (!increment.IsNegative())
            {
                increment = -increment;
            }
            chn.flags |= ChannelFlag::Backwards;
            const uint32_t fraction = position.GetFract();
            int64_t integer = 2 * int64_t(length) - position.GetUInt() - (fraction == 0 ? 1 : 0);
            // A reflection that misses the loop lands just before its end. For a length of 100,
            // stepping back by 1 gives frame 99 and by 2 gives 98, which avoids playing the last
            // frame twice.
            if (integer <= int64_t(chn.loopStart) || integer >= int64_t(length))
            {
                integer = int64_t(length) - std::min(length, pingPongBack);
            }
            position = SamplePosition{static_cast<int32_t>(integer), uint32_t(0) - fraction};
        }
        else
        {
            if (increment.IsNegative())
            {
                increment = -increment;
            }
            // Goes back by one loop: with a start of 100 and a length of 300, position 305.5
            // becomes 105.5. The flag records that the frames before the loop start should now
            // come from its end.
            position.AddInt(int64_t(loopStart) - int64_t(length));
            chn.flags |= ChannelFlag::LoopWrapped;
        }
        chn.position = position.Raw();
        chn.increment = increment.Raw();
    }

    const bool backwards = increment.IsNegative();
    // One turn was not enough to bring the position into range, so the voice ends.
    if ((backwards && int64_t(position.GetInt()) < int64_t(loopStart)) || position.GetUInt() >= length)
    {
        return 0;
    }

    const SamplePosition step = increment.Abs();
    const uint32_t limit = std::min(want, state.maxFrames);
    int64_t n = limit;
    // Position of the last frame if the pass ran to its limit, used to see whether a boundary lies
    // in between.
    const SamplePosition dest = position + increment * (n - 1);
    const int64_t destInt = dest.GetInt();
    const int64_t integer = position.GetInt();
    const bool atLoopStart = integer >= int64_t(chn.loopStart) && integer < int64_t(chn.loopStart) + kLookaheadFrames;
    if (!atLoopStart)
    {
        chn.flags &= ~ChannelFlag::LoopWrapped;
    }

    bool checkEnds = true;
    if (state.lookaheadPointer != nullptr)
    {
        checkEnds = false;
        // Close to the loop end the wrap buffer is read, up to the end when moving forwards or
        // back to where the lookahead begins.
        if (integer >= int64_t(state.lookaheadStart))
        {
            n = backwards ? Distance(Frames(state.lookaheadStart), position, step)
                          : Distance(position, Frames(chn.loopEnd), step);
            chn.sampleData = state.lookaheadPointer;
        }
        else if ((chn.flags & ChannelFlag::LoopWrapped) && atLoopStart)
        {
            n = Distance(position, Frames(loopStart + kLookaheadFrames), step);
            // Moves the pointer on by one loop length, so that the loop start reads as the loop
            // end and interpolation finds the frames played just before the jump.
            chn.sampleData =
                OffsetFrames(state.lookaheadPointer, int64_t(chn.loopEnd) - loopStart, BytesPerFrame(chn.flags));
        }
        else if (!backwards && dest.GetUInt() >= state.lookaheadStart && want > 1)
        {
            // Stops short of the lookahead region, so that the next pass can begin in it with the
            // other pointer.
            n = Distance(position, Frames(state.lookaheadStart), step);
        }
        else
        {
            checkEnds = true;
        }
    }
    if (checkEnds)
    {
        if (!backwards && destInt >= int64_t(length))
        {
            n = Distance(position, Frames(length), step);
        }
        else if (backwards && destInt < int64_t(loopStart))
        {
            n = Distance(Frames(loopStart), position, step);
        }
    }

    // A negative distance turns into a huge unsigned number and is cut to the limit below. Zero
    // becomes 1, because a return of 0 would stop the voice.
    const auto frames = static_cast<uint64_t>(n);
    if (frames == 0)
    {
        return 1;
    }
    return frames > limit ? limit : static_cast<uint32_t>(frames);
}

void MixChannels(CSoundFile &song, const Resampler &resampler, uint32_t count)
{
    if (count == 0)
    {
        return;
    }
    RenderState &render = song.m_Render;
    StereoFill(render.dryBuffer.data(), count, render.dryOffsets[0], render.dryOffsets[1]);
    if (song.m_MixerSettings.outputChannels > 2)
    {
        StereoFill(render.rearBuffer.data(), count, render.surroundOffsets[0], render.surroundOffsets[1]);
    }
    const uint32_t pingPongBack = song.m_CompatFlags.Test(ITPingPongNoRepeat) ? 2 : 1;

    PlaybackState &state = song.m_PlayState;
    const uint32_t voices = std::min<uint32_t>(song.m_ActiveVoices, kMaxPlaybackChannels);
    const auto &loops = GetMixFunctionTable();
    uint32_t mixed = 0;
    for (uint32_t v = 0; v < voices; v++)
    {
        const CHANNELINDEX voice = state.activeVoices[v];
        const PlaybackChannel &chn = state.channels[voice];
        // A voice without a sample is still visited while it holds offsets, since MixVoice has to
        // pass them on.
        if (chn.sampleData == nullptr && chn.leftOffset == 0 && chn.rightOffset == 0)
        {
            continue;
        }
        // Only voices whose last pass was mixed use up the channel limit, so voices early in the
        // list take precedence.
        if (MixVoice(song, resampler, loops, voice, count, pingPongBack, mixed))
        {
            mixed++;
        }
    }
    // Keeps the peak across chunks, not the latest count.
    render.mixStat = std::max(render.mixStat, mixed);
}

ChannelMixStage &ChannelMixStage::Instance()
{
    static ChannelMixStage stage;
    return stage;
}

// Each song mixes with its own interpolation tables, built for its own resampler settings.
void ChannelMixStage::Process(CSoundFile &song, uint32_t frames)
{
    MixChannels(song, song.m_Resampler, frames);
}

void ChannelMixStage::Prepare(CSoundFile &song, bool reset)
{
    song.m_Resampler.BuildTables(false);
    if (reset)
        song.InitAmigaResamplers(song.m_Resampler.m_Settings.emulateAmiga);
}
