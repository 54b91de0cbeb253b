/*
 * Evaluates the instrument's pitch envelope, which drives either the pitch or the filter. The
 * filter path returns what ConfigureChannelFilter gives, and the other paths return -1. A pitch
 * envelope scales the working period, or sets the finetune when the instrument has a tuning.
 */
#include "soundlib/engine/ChannelPitchDetail.h"
#include "soundlib/engine/EffectHelpersTables.h"
#include "soundlib/mixer/ResonantFilter.h"

#include <algorithm>
#include <cstdlib>

using namespace ChannelPitch;

namespace
{
bool PitchEnvelopeApplies(const CSoundFile &song, const PlaybackChannel &chn)
{
    if (chn.instrument == nullptr)
    {
        return false;
    }
    const Envelope &envelope = chn.instrument->m_PitchEnvelope;
    const bool enabled = (chn.pitchEnvelope.flags & EnvelopeFlag::On) ||
                         ((envelope.m_Flags & EnvelopeFlag::On) &&
                          (song.m_CompatFlags[ITEnvelopeAdvance] || song.m_CompatFlags[PanSustainNeverReleased]));
    return enabled && !envelope.empty();
}
} // namespace

int32_t CSoundFile::ApplyPitchFilterEnvelope(PlaybackChannel &chn, int32_t &period)
{
    if (!PitchEnvelopeApplies(*this, chn))
    {
        return -1;
    }
    // With IT's envelope model the position has already moved on to the next tick.
    uint32_t position = chn.pitchEnvelope.position;
    if (m_CompatFlags[ITEnvelopeAdvance])
    {
        // Position 0 means the envelope has not advanced yet; subtracting from it would wrap the
        // unsigned value.
        if (position == 0)
        {
            return -1;
        }
        position--;
    }
    // The middle value, 256, becomes 0 and leaves the pitch alone.
    const int32_t e = chn.instrument->m_PitchEnvelope.ValueAt(position, 512) - 256;

    if (chn.pitchEnvelope.flags & EnvelopeFlag::Filter)
    {
        return ConfigureChannelFilter(*this, chn, !(chn.flags & ChannelFlag::Filter), e);
    }
    if (HasTuning(chn))
    {
        // The frequency is recomputed only when the offset changes.
        if (chn.finetune != e)
        {
            chn.finetune = e;
            chn.calculateFrequency = true;
        }
        return -1;
    }
    const uint32_t a = std::min<uint32_t>(static_cast<uint32_t>(std::abs(e)), 255);
    // A positive e raises the pitch, which means scaling a frequency up but a period down.
    const bool upTables = (e > 0) == InFrequencyMode(*this);
    period = Scale16(period, upTables ? EffectTables::LinearSlideUp[a] : EffectTables::LinearSlideDown[a]);
    return -1;
}
