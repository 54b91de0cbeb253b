/*
 * Produces one operator's samples. Register setters unpack bits into fields and recompute the
 * envelope rates or the key-scale level, both of which depend on the owning channel's pitch.
 * Output advances the phase, steps the envelope stage, then adds wave and attenuation as
 * logarithms, so that one exponent lookup replaces the multiplications. Envelope levels count
 * attenuation: 0 is loudest and 511 is silent.
 */
#include "soundlib/opl/Opal.h"

#include "soundlib/opl/OpalTables.h"

#include <algorithm>

using namespace OpalTables;

void Opal::Operator::SetKeyOn(bool on)
{
    // Repeating the current key state changes nothing, so a held note is not restarted.
    if (on == m_KeyOn)
    {
        return;
    }
    m_KeyOn = on;
    if (on)
    {
        m_Phase = 0;
        // The fastest attack is instantaneous: the note starts at full level.
        if (m_AttackRate == 15)
        {
            m_EnvelopeLevel = 0;
            m_Stage = Decay;
        }
        else
        {
            // The envelope level is kept, so a note struck again during its release rises from
            // where it stood.
            m_Stage = Attack;
        }
    }
    else if (m_Stage != Off && m_Stage != Release)
    {
        // Release likewise falls from the level reached, whichever stage was running.
        m_Stage = Release;
    }
}

void Opal::Operator::SetCharacter(uint8_t value)
{
    m_TremoloEnable = (value & 0x80) != 0;
    m_VibratoEnable = (value & 0x40) != 0;
    m_SustainMode = (value & 0x20) != 0;
    m_KeyScaleRate = (value & 0x10) != 0;
    // Doubled so that the half multiplier stays whole: nibble 0 gives 1, and Output's shift right
    // by one makes that half the step.
    m_FrequencyMultiplierTimes2 = kMultiplierTimes2[value & 0x0F];
    ComputeRates();
}

void Opal::Operator::SetLevels(uint8_t value)
{
    m_KeyScaleShift = kKeyScaleShift[value >> 6];
    // One step is worth 4 x 8 = 32 log units in Output, an eighth of a halving or about 0.75 dB.
    m_OutputLevel = static_cast<uint16_t>((value & 0x3F) * 4);
    ComputeKeyScaleLevel();
}

void Opal::Operator::SetAttackDecay(uint8_t value)
{
    m_AttackRate = value >> 4;
    m_DecayRate = value & 0x0F;
    ComputeRates();
}

void Opal::Operator::SetSustainRelease(uint8_t value)
{
    const uint16_t level = value >> 4;
    // Setting 14 gives 224, but 15 jumps to 496, close to silence.
    m_SustainLevel = static_cast<uint16_t>((level == 15 ? 31 : level) * 16);
    m_ReleaseRate = value & 0x0F;
    ComputeRates();
}

// Splits the rate into a tick spacing and a step size. Value 5 with key scale 6 gives 26: high
// part 6, so shift 6, one tick per 64 clocks, step 1 and row 2. From a high part of 12 on, every
// clock is a tick and the step doubles instead: 13 gives 2.
void Opal::Operator::ComputeRate(Rate &rate, uint16_t value, uint16_t keyScale) const
{
    const uint16_t combined = static_cast<uint16_t>(keyScale + value * 4);
    const uint16_t high = combined >> 2;
    rate.shift = high < 12 ? static_cast<uint16_t>(12 - high) : 0;
    rate.mask = static_cast<uint16_t>((1u << rate.shift) - 1);
    rate.increment = high < 12 ? 1 : static_cast<uint16_t>(1u << (high - 12));
    rate.row = kRateRows[combined & 3];
}

void Opal::Operator::ComputeRates()
{
    uint16_t keyScale = m_Channel != nullptr ? m_Channel->KeyScaleNumber() : 0;
    if (!m_KeyScaleRate)
    {
        // Leaves 0 to 3, which alters only the row and never the high part of the rate.
        keyScale >>= 2;
    }
    ComputeRate(m_Attack, m_AttackRate, keyScale);
    ComputeRate(m_Decay, m_DecayRate, keyScale);
    ComputeRate(m_Release, m_ReleaseRate, keyScale);
    if (m_AttackRate == 15)
    {
        m_Attack.increment = 4095;
    }
}

void Opal::Operator::ComputeKeyScaleLevel()
{
    if (m_Channel == nullptr)
    {
        m_KeyScaleLevel = 0;
        return;
    }
    // Octave 5 with frequency 576 gives 5 x 16 + 9 = 89, whose entry is 136; a shift of 1 leaves
    // 68.
    const uint16_t index = static_cast<uint16_t>(m_Channel->Octave() * 16 + (m_Channel->Frequency() >> 6));
    m_KeyScaleLevel = kKeyScaleLevel[index & 0x7F] >> m_KeyScaleShift;
}

// Whether the envelope moves on this chip sample at this rate, and by how much.
bool Opal::Operator::StepEnvelope(const Rate &rate, uint16_t value, int16_t &delta) const
{
    const uint16_t clock = m_Master->m_EnvelopeClock;
    // A rate of zero never moves, however high the key scale. The mask lets through only clocks
    // that are multiples of 2^shift.
    if (value == 0 || (rate.mask != 0 && (clock & rate.mask) != 0))
    {
        return false;
    }
    // A step of 1 halves to 0, so in row 1 five of eight ticks move the level. True can therefore
    // come with a delta of 0.
    delta = static_cast<int16_t>(rate.increment >> rate.row[(clock >> rate.shift) & 7]);
    return true;
}

int16_t Opal::Operator::Output(uint32_t phaseStep, int32_t vibrato, int16_t modulation, uint16_t feedbackShift)
{
    if (m_VibratoEnable)
    {
        phaseStep += static_cast<uint32_t>(vibrato);
    }
    // Runs even in the Off stage, so the phase keeps turning while the operator is silent.
    m_Phase += (phaseStep * m_FrequencyMultiplierTimes2) >> 1;

    // Taken before the envelope moves, so this sample still uses the previous level.
    const int32_t attenuation =
        (m_KeyScaleLevel + m_OutputLevel + m_EnvelopeLevel + (m_TremoloEnable ? m_Master->m_TremoloLevel : 0)) * 8;

    int16_t delta = 0;
    switch (m_Stage)
    {
    case Attack:
        if (StepEnvelope(m_Attack, m_AttackRate, delta))
        {
            // ~level is -(level + 1), so the steps shrink as the sound gets louder: from 511 a
            // delta of 1 subtracts 64, giving 447. The shift rounds downwards, so a nonzero delta
            // still moves the last few levels.
            m_EnvelopeLevel = static_cast<int16_t>(m_EnvelopeLevel + ((delta * ~m_EnvelopeLevel) >> 3));
            if (m_EnvelopeLevel <= 0)
            {
                m_EnvelopeLevel = 0;
                m_Stage = Decay;
            }
        }
        break;
    case Decay:
        if (StepEnvelope(m_Decay, m_DecayRate, delta))
        {
            m_EnvelopeLevel = static_cast<int16_t>(m_EnvelopeLevel + delta);
            if (m_EnvelopeLevel >= m_SustainLevel)
            {
                m_EnvelopeLevel = static_cast<int16_t>(m_SustainLevel);
                m_Stage = Sustain;
            }
        }
        break;
    case Sustain:
    case Release:
        // A sustaining sound holds its level until key-off; a percussive one keeps falling at the release rate.
        if ((m_Stage == Release || !m_SustainMode) && StepEnvelope(m_Release, m_ReleaseRate, delta))
        {
            m_EnvelopeLevel = static_cast<int16_t>(m_EnvelopeLevel + delta);
            if (m_EnvelopeLevel >= 511)
            {
                m_EnvelopeLevel = 511;
                m_Stage = Off;
            }
        }
        break;
    case Off:
        break;
    }
    if (m_Stage == Off)
    {
        // Clearing the history keeps old feedback out of the next note.
        m_Out[0] = m_Out[1] = 0;
        return 0;
    }

    if (feedbackShift != 0)
    {
        modulation = static_cast<int16_t>(modulation + ((m_Out[0] + m_Out[1]) >> feedbackShift));
    }

    // Ten bits of position make one cycle: 0x200 marks the second half and 0x100 the odd quarters.
    // A negative modulation wraps round; -1 at phase 0 lands on 0x3FF.
    const uint16_t p = static_cast<uint16_t>((m_Phase >> 10) + static_cast<uint16_t>(modulation));
    uint16_t offset = p & 0xFF;
    const uint16_t *logSine = m_Master->m_LogSine;
    int32_t s = 0;
    bool negative = false;
    switch (m_Waveform)
    {
    case 0: // sine
        // The table covers a quarter wave, so odd quarters read it backwards.
        s = logSine[(p & 0x100) ? offset ^ 0xFF : offset];
        negative = (p & 0x200) != 0;
        break;
    case 1: // half sine
        // Entry 0 is the table's largest attenuation, 2137, and stands in for the silent half.
        s = (p & 0x200) ? logSine[0] : logSine[(p & 0x100) ? offset ^ 0xFF : offset];
        break;
    case 2: // absolute sine
        s = logSine[(p & 0x100) ? offset ^ 0xFF : offset];
        break;
    case 3: // quarter sine
        s = (p & 0x100) ? logSine[0] : logSine[offset];
        break;
    case 4: // double-speed sine
        if (p & 0x200)
        {
            s = logSine[0];
        }
        else
        {
            if (p & 0x80)
            {
                offset ^= 0xFF;
            }
            s = logSine[(offset * 2) & 0xFF];
            negative = (p & 0x100) != 0;
        }
        break;
    case 5: // double-speed absolute sine
        if (p & 0x200)
        {
            s = logSine[0];
        }
        else
        {
            offset = (offset * 2) & 0xFF;
            if (p & 0x80)
            {
                offset ^= 0xFF;
            }
            s = logSine[offset];
        }
        break;
    case 6: // square
        s = 0;
        negative = (p & 0x200) != 0;
        break;
    default: // exponential
        negative = (p & 0x200) != 0;
        // Attenuation climbs from 0 to 4088 over the first half, then runs back down with the sign
        // reversed.
        s = ((p & 0x1FF) ^ (negative ? 0x1FF : 0)) * 8;
        break;
    }

    // The cap keeps the shift below at 31 or less, within the width of the integer.
    const int32_t m = std::min(s + attenuation, 8191);
    // The low byte picks the fraction and the rest counts halvings: m = 0 gives (1018 + 1024) x 2
    // = 4084, and m = 256 gives 2042.
    int16_t v = static_cast<int16_t>(((m_Master->m_Exponent[m & 0xFF] + 1024) >> (m >> 8)) * 2);
    if (negative)
    {
        // Inverting the bits gives -v - 1, so 4084 becomes -4085 and 0 becomes -1.
        v = static_cast<int16_t>(~v);
    }
    m_Out[1] = m_Out[0];
    m_Out[0] = v;
    return v;
}
