/*
 * Sends one chunk of the song's mix through its plug-ins and back into the dry buffer. Inputs are
 * converted to float first, then the slots run in ascending order, each adding to a later
 * plug-in's input or to the running master mix. Because routes only lead forward, a plug-in has
 * received everything meant for it by the time its turn comes. Flags and a silent-frame count kept
 * in each plug-in's mix state decide which ones run and which sleep.
 */
#include "soundlib/plugins/PluginChain.h"

#include "soundlib/Sndfile.h"
#include "soundlib/mixer/MixBuffer.h"

#include <algorithm>
#include <bitset>

// Runs on the rendering thread under the audio lock, once per chunk: no allocation, and empty or idle slots cost
// only their tests.

namespace
{

// An empty target slot also gives null, so its feeder is heard in the master mix.
IMixPlugin *TargetOf(CSoundFile &song, uint32_t slot, const MixPluginInfo &info)
{
    const uint32_t target = info.OutputSlot();
    if (info.outputRouting < 0x80 || target <= slot || target >= kMaxMixPlugins)
    {
        return nullptr; // outputs only go forward; anything else plays into the master mix
    }
    return song.m_MixPlugins[target].instance;
}

// Pass 1: every plug-in's integer input becomes float; true when some plug-in will feed the master mix.
bool ConvertInputs(CSoundFile &song, uint32_t frames, float intToFloat)
{
    bool masterHasInput = song.m_Render.mixStat > 0;
    for (MixPluginSlot &slot : song.m_MixPlugins)
    {
        if (!IsUsablePluginSlot(slot))
        {
            continue;
        }
        IMixPlugin &plugin = *slot.instance;
        if (!plugin.IsPlaying())
        {
            // A plug-in not yet marked as playing is resumed here, before its first Process call
            // of this run.
            plugin.SetPlayingFlag(true);
            plugin.ResumeFromPlayer();
        }
        float *left = plugin.FloatInput(0), *right = plugin.FloatInput(1);
        if (plugin.m_MixState.flags & IMixPlugin::InputMixReady)
        {
            MixToFloat(plugin.m_MixState.mixBuffer, left, right, frames, intToFloat);
        }
        else if (plugin.m_MixState.inputOffsets[0] != 0 || plugin.m_MixState.inputOffsets[1] != 0)
        {
            // Voices that ended here still ring out through their click-removal rest.
            StereoFill(plugin.m_MixState.mixBuffer, frames, plugin.m_MixState.inputOffsets[0],
                       plugin.m_MixState.inputOffsets[1]);
            MixToFloat(plugin.m_MixState.mixBuffer, left, right, frames, intToFloat);
        }
        else
        {
            // The buffers still hold the last chunk, and earlier slots will add to them, so they
            // must start from zero.
            std::fill_n(left, frames, 0.0f);
            std::fill_n(right, frames, 0.0f);
        }
        // Used up here; the flag must be set again before the next chunk for the mix buffer to be
        // read.
        plugin.m_MixState.flags &= ~uint32_t(IMixPlugin::InputMixReady);
        // An awake plug-in that is not a master effect counts as master input, even if its sound
        // first passes through other plug-ins.
        if (!(slot.info.routingFlags & MixPluginInfo::MasterEffect) &&
            !(plugin.m_MixState.flags & IMixPlugin::SilenceBypassed))
        {
            masterHasInput = true;
        }
    }
    return masterHasInput;
}

void AddInto(float *destLeft, float *destRight, const float *left, const float *right, uint32_t frames)
{
    for (uint32_t f = 0; f < frames; f++)
    {
        destLeft[f] += left[f];
        destRight[f] += right[f];
    }
}

// Looks at no more than the first two outputs. A NaN sample fails both comparisons and so counts
// as sound. With no outputs the result is true, which is why the caller tests for outputs first.
bool OutputIsSilent(IMixPlugin &plugin, uint32_t frames)
{
    for (uint32_t c = 0; c < std::min(plugin.m_ChannelBuffers.NumOutputs(), 2u); c++)
    {
        const float *output = plugin.FloatOutput(c);
        const bool silent =
            std::all_of(output, output + frames,
                        [](float v) { return v > -kPluginSilenceThreshold && v < kPluginSilenceThreshold; });
        if (!silent)
        {
            return false;
        }
    }
    return true;
}

// A master effect woken by sound in the master mix wakes everything its output runs through.
void WakeRoutingChain(CSoundFile &song, uint32_t slot)
{
    uint32_t previous = slot;
    uint32_t target = song.m_MixPlugins[slot].info.outputRouting;
    // Targets must keep rising, so the walk ends: 1 to 3 to 7 is followed, while a route from 7
    // back to 3 stops it. Empty slots are not woken, but their routing is still followed.
    while (target >= 0x80 && target - 0x80 > previous && target - 0x80 < kMaxMixPlugins)
    {
        previous = target - 0x80;
        MixPluginSlot &next = song.m_MixPlugins[previous];
        if (next.instance != nullptr)
        {
            next.instance->ResetSilence();
        }
        target = next.info.outputRouting;
    }
}

struct ChainPass
{
    CSoundFile &song;
    PluginMasterMix &master;
    uint32_t frames;
    bool masterHasInput;
    bool positionChanged;
    std::bitset<kMaxMixPlugins> routedTo; // slots that an earlier slot feeds
    // Where the master mix currently gathers: the master buffers, or the input of the plug-in that
    // the last master effect feeds.
    float *masterLeft;
    float *masterRight;

    void RunSlot(uint32_t s);
};

void ChainPass::RunSlot(uint32_t s)
{
    MixPluginSlot &slot = song.m_MixPlugins[s];
    IMixPlugin &plugin = *slot.instance;
    const uint8_t flags = slot.info.routingFlags;
    const bool masterEffect = (flags & MixPluginInfo::MasterEffect) != 0;
    // An ordinary plug-in is skipped when it has no input, no earlier slot routes to it and it
    // does not ask to process silence. Master effects are not skipped here.
    if (!masterEffect && !plugin.ShouldProcessSilence() && !(plugin.m_MixState.flags & IMixPlugin::HasInput) &&
        !routedTo.test(s))
    {
        return;
    }

    // An earlier master effect sent the mix straight into this plug-in's input. It is already
    // where it is needed, so gathering moves back to the master buffers, which were emptied when
    // that mix was first taken out of them.
    const bool isMasterMix = masterLeft == plugin.FloatInput(0);
    if (isMasterMix)
    {
        masterLeft = master.left.data();
        masterRight = master.right.data();
    }
    float *outLeft = masterLeft, *outRight = masterRight;
    if (IMixPlugin *target = TargetOf(song, s, slot.info))
    {
        // A sleeping plug-in does not wake its target.
        if (!(plugin.m_MixState.flags & IMixPlugin::SilenceBypassed))
        {
            target->ResetSilence();
        }
        // With fewer than two inputs the target cannot take stereo, so the output stays in the
        // master mix.
        if (target->m_ChannelBuffers.NumInputs() >= 2)
        {
            outLeft = target->FloatInput(0);
            outRight = target->FloatInput(1);
        }
    }

    if (masterEffect)
    {
        if (!isMasterMix)
        {
            AddInto(plugin.FloatInput(0), plugin.FloatInput(1), masterLeft, masterRight, frames);
            // This effect may write its result to the same buffers; if the mix stayed there it
            // would be heard twice.
            std::fill_n(masterLeft, frames, 0.0f);
            std::fill_n(masterRight, frames, 0.0f);
        }
        // From here on, later plug-ins without a target add to the place this effect writes to, so
        // their sound joins the processed mix.
        masterLeft = outLeft;
        masterRight = outRight;
        if (masterHasInput)
        {
            plugin.ResetSilence();
            WakeRoutingChain(song, s);
        }
    }

    const bool suspended =
        (flags & MixPluginInfo::AutoSuspend) && (plugin.m_MixState.flags & IMixPlugin::SilenceBypassed) != 0;
    if ((flags & MixPluginInfo::Bypass) || suspended)
    {
        // Bypassed and sleeping plug-ins hand their input on unchanged, so the route through them
        // is not cut.
        AddInto(outLeft, outRight, plugin.FloatInput(0), plugin.FloatInput(1), frames);
    }
    else
    {
        if (positionChanged)
        {
            plugin.PositionChanged();
        }
        plugin.Process(outLeft, outRight, frames);
        // Counts the frames processed since the last ResetSilence, not since the output fell
        // silent.
        plugin.m_MixState.silentFrames += frames;
        // Computed in 64 bits so that the product cannot overflow.
        const uint64_t limit = uint64_t(kPluginAutoSuspendSeconds) * song.m_MixerSettings.mixRate;
        if ((flags & MixPluginInfo::AutoSuspend) && plugin.GetNumOutputChannels() > 0 && plugin.m_MixState.silentFrames >= limit)
        {
            if (OutputIsSilent(plugin, frames))
            {
                plugin.m_MixState.flags |= IMixPlugin::SilenceBypassed;
            }
            else
            {
                // Sound at the limit starts a new full wait, so the output is not scanned on each
                // chunk in between.
                plugin.m_MixState.silentFrames = 0;
            }
        }
    }
    // Must be set again, by ResetSilence for one, before the next chunk counts as having input.
    plugin.m_MixState.flags &= ~uint32_t(IMixPlugin::HasInput);
}

} // namespace

bool IsUsablePluginSlot(const MixPluginSlot &slot)
{
    // The chain fills input channels 0 and 1 and adds them into the target when the plug-in is bypassed.
    return slot.instance != nullptr && slot.instance->m_ChannelBuffers.NumInputs() >= 2;
}

void CSoundFile::RunPluginChain(uint32_t frames)
{
    // Longer requests are cut to the size of the plug-in buffers; frames beyond that are neither
    // read nor written back here.
    frames = std::min(frames, kPluginBufferFrames);
    const MixLevelProfile &levels = m_Render.mixLevelProfile;
    ChainPass pass{*this,
                   m_PluginMaster,
                   frames,
                   ConvertInputs(*this, frames, levels.intToFloat),
                   false,
                   {},
                   m_PluginMaster.left.data(),
                   m_PluginMaster.right.data()};
    // Finished before any slot runs, because RunSlot asks whether something feeds it. Only the
    // routing is examined, so a route set on an empty slot counts too.
    for (uint32_t s = 0; s < kMaxMixPlugins; s++)
    {
        const MixPluginInfo &info = m_MixPlugins[s].info;
        if (info.outputRouting >= 0x80 && info.OutputSlot() > s && info.OutputSlot() < kMaxMixPlugins)
        {
            pass.routedTo.set(info.OutputSlot());
        }
    }

    MixToFloat(m_Render.dryBuffer.data(), pass.masterLeft, pass.masterRight, frames, levels.intToFloat);
    pass.positionChanged = m_PlayState.positionChanged;
    // Consumed here, so plug-ins hear of a jump on one chunk only. Those bypassed or skipped on
    // that chunk are not told.
    m_PlayState.positionChanged = false;

    for (uint32_t s = 0; s < kMaxMixPlugins; s++)
    {
        // Unusable slots are passed over, which is what lets RunSlot use the instance and its two
        // inputs without testing them.
        if (IsUsablePluginSlot(m_MixPlugins[s]))
        {
            pass.RunSlot(s);
        }
    }
    FloatToMix(pass.masterLeft, pass.masterRight, m_Render.dryBuffer.data(), frames, levels.floatToInt);
}

PluginChainStage &PluginChainStage::Instance()
{
    // Created on the first call and shared by every later one; the song to process comes in with
    // each Process call.
    static PluginChainStage stage;
    return stage;
}

void PluginChainStage::Process(CSoundFile &song, uint32_t frames)
{
    song.RunPluginChain(frames);
}
