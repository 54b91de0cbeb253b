/*
 * Passes one chunk in place through the enabled stages, each working on the output of the one
 * before, so their order shapes the sound.
 */
#include "soundlib/dsp/PlayerDSP.h"

#include "soundlib/dsp/BitCrush.h"

void PlayerDSP::Initialize(uint32_t mixRate, bool reset)
{
    m_Surround.Initialize(m_Settings.surround, mixRate);
    m_Bass.Initialize(m_Settings.bass, mixRate, reset);
    // Redesigns the bands last given to SetEQBands; m_Settings.eq is not read here.
    m_Equalizer.Initialize(reset, mixRate);
    m_AutoGain.Initialize(reset, mixRate);
}

void PlayerDSP::Process(uint32_t dspMask, int32_t *front, int32_t *rear, uint32_t frames, uint32_t channels)
{
    if (dspMask & DSPFlag::Surround)
        m_Surround.Process(front, rear, frames, channels);
    if (dspMask & DSPFlag::BassExpansion)
        m_Bass.Process(front, rear, frames, channels);
    if (dspMask & DSPFlag::Equalizer)
        m_Equalizer.Process(front, rear, frames, channels);
    if (dspMask & DSPFlag::AutoGain)
        m_AutoGain.Run(front, rear, frames, channels);
    // Runs last, so no later stage fills the cleared bits again. The depth is read on each call
    // and needs no Initialize.
    if (dspMask & DSPFlag::BitCrush)
        BitCrush::Process(front, rear, frames, channels, m_Settings.bitCrush.bits);
}

void PlayerDSP::OnPreAmpChange(uint32_t dspMask, uint32_t oldPreAmp, uint32_t newPreAmp)
{
    if (dspMask & DSPFlag::AutoGain)
        m_AutoGain.AdjustForPreAmp(oldPreAmp, newPreAmp);
}
