/*
 * Holds one FM channel's settings and turns them into a stereo sample. The setters store register
 * values and refresh what follows from them: the phase step, and the key scale number that the
 * operators read back for their envelope rates and levels. Output then runs the operators in
 * modulation order, since one operator's result is the next one's phase modulation.
 */
#include "soundlib/opl/Opal.h"

// Stores the pointers only. The first two are used without a null test by the key, octave and
// output code, so they must be set beforehand.
void Opal::Channel::SetOperators(Operator *a, Operator *b, Operator *c, Operator *d)
{
    m_Operators = {a, b, c, d};
}

void Opal::Channel::SetFrequencyLow(uint16_t low)
{
    m_Frequency = static_cast<uint16_t>((m_Frequency & 0x300) | (low & 0xFF));
    ComputePhaseStep();
}

void Opal::Channel::SetFrequencyHigh(uint16_t high)
{
    m_Frequency = static_cast<uint16_t>((m_Frequency & 0xFF) | ((high & 3) << 8));
    ComputePhaseStep();
    ComputeKeyScaleNumber();
}

void Opal::Channel::SetOctave(uint16_t octave)
{
    m_Octave = octave & 7;
    ComputePhaseStep();
    ComputeKeyScaleNumber();
}

// Keys the channel's own pair; operators 2 and 3 are left alone here.
void Opal::Channel::SetKeyOn(bool on)
{
    m_Operators[0]->SetKeyOn(on);
    m_Operators[1]->SetKeyOn(on);
}

// Gives 0 to 15. With octave 4 and frequency 0x200, note select on reads bit 9 and gives 9; off
// reads bit 8 and gives 8. The number is stored first because the operators then read it through
// the channel.
void Opal::Channel::ComputeKeyScaleNumber()
{
    const uint16_t bit = m_Master->m_NoteSelect ? (m_Frequency >> 9) & 1 : (m_Frequency >> 8) & 1;
    m_KeyScaleNumber = static_cast<uint16_t>(m_Octave * 2 + bit);
    for (int i = 0; i < 2; i++)
    {
        m_Operators[i]->ComputeRates();
        m_Operators[i]->ComputeKeyScaleLevel();
    }
}

int32_t Opal::Channel::VibratoOffset() const
{
    const int32_t base = m_Master->m_VibratoDepth ? (m_Frequency >> 7) & 7 : (m_Frequency >> 8) & 3;
    const uint16_t clock = m_Master->m_VibratoClock;
    int32_t offset = 0;
    if ((clock & 3) != 0)
    {
        // Eight clock steps trace a triangle. A base of 7 yields 0, 3, 7, 3, 0, -3, -7, -3.
        offset = (clock & 1) ? base >> 1 : base;
        if (clock & 4)
        {
            offset = -offset;
        }
    }
    return offset * (1 << m_Octave);
}

void Opal::Channel::Output(int16_t &left, int16_t &right)
{
    if (!m_Enable)
    {
        // The operators are not run, so their phases and envelopes stand still meanwhile.
        left = right = 0;
        return;
    }
    const int32_t vibrato = VibratoOffset();
    const uint32_t step = m_PhaseStep;
    Operator &o0 = *m_Operators[0], &o1 = *m_Operators[1];
    int32_t out;
    if (m_Partner == nullptr)
    {
        if (m_Connection == 0)
        {
            out = o1.Output(step, vibrato, o0.Output(step, vibrato, 0, m_FeedbackShift), 0);
        }
        else
        {
            out = o0.Output(step, vibrato, 0, m_FeedbackShift);
            out += o1.Output(step, vibrato, 0, 0);
        }
    }
    else
    {
        Operator &o2 = *m_Operators[2], &o3 = *m_Operators[3];
        // The partner's connection is the high bit: partner 1 with own 0 selects case 2. Each case
        // calls all four operators exactly once, as a call advances the phase and the envelope.
        switch (m_Partner->m_Connection * 2 + m_Connection)
        {
        case 0: // one chain of four
        {
            const int16_t m1 = o1.Output(step, vibrato, o0.Output(step, vibrato, 0, m_FeedbackShift), 0);
            out = o3.Output(step, vibrato, o2.Output(step, vibrato, m1, 0), 0);
            break;
        }
        case 1: // O0 beside a chain of three
        {
            out = o0.Output(step, vibrato, 0, m_FeedbackShift);
            const int16_t m2 = o2.Output(step, vibrato, o1.Output(step, vibrato, 0, 0), 0);
            out += o3.Output(step, vibrato, m2, 0);
            break;
        }
        case 2: // two chains of two
            out = o1.Output(step, vibrato, o0.Output(step, vibrato, 0, m_FeedbackShift), 0);
            out += o3.Output(step, vibrato, o2.Output(step, vibrato, 0, 0), 0);
            break;
        default: // O0, a chain of two, and O3
            out = o0.Output(step, vibrato, 0, m_FeedbackShift);
            out += o2.Output(step, vibrato, o1.Output(step, vibrato, 0, 0), 0);
            out += o3.Output(step, vibrato, 0, 0);
            break;
        }
    }
    // Three summed operators reach at most about 12255 in size, so the cast cannot wrap.
    left = m_LeftEnable ? static_cast<int16_t>(out) : int16_t(0);
    right = m_RightEnable ? static_cast<int16_t>(out) : int16_t(0);
}
