/*
 * Decodes register writes into operator and channel state and turns that state into stereo frames.
 * Writes are split by address between the global registers, the operators and the channels.
 * RenderFrame asks ChipSample for as many chip-rate samples as the output rate calls for and
 * interpolates between the last two. ChipSample sums the channels first and then advances the
 * envelope, tremolo and vibrato clocks they share.
 */
#include "soundlib/opl/Opal.h"

#include "soundlib/opl/OpalTables.h"

#include <algorithm>

using namespace OpalTables;

Opal::Opal() : m_Exponent(Exponent().data()), m_LogSine(LogSine().data())
{
    Reset(0);
}

void Opal::SetOutputRate(int32_t outputRate)
{
    // RenderFrame divides by this rate and subtracts it in a loop, so it must stay above zero. The
    // accumulator is cleared since it counts in units of the old rate.
    m_OutputRate = outputRate > 0 ? outputRate : kChipRate;
    m_RateAccumulator = 0;
    m_LastOutput[0] = m_LastOutput[1] = 0;
    m_CurrentOutput[0] = m_CurrentOutput[1] = 0;
}

void Opal::Reset(int32_t outputRate)
{
    SetOutputRate(outputRate);
    m_EnvelopeClock = m_TremoloClock = m_TremoloLevel = m_VibratoTick = m_VibratoClock = 0;
    m_NoteSelect = m_TremoloDepth = m_VibratoDepth = false;

    for (int bank = 0; bank < 2; bank++)
    {
        for (int k = 0; k < 9; k++)
        {
            Channel &channel = m_Channels[bank * 9 + k];
            channel.Link(this);
            const int op = bank * 18 + kChannelOperator[k];
            // Channels 0-2 of a bank can borrow the operators of channels 3-5 for four-operator voices.
            if (k < 3)
            {
                channel.SetOperators(&m_Operators[op], &m_Operators[op + 3], &m_Operators[op + 6],
                                     &m_Operators[op + 9]);
            }
            else
            {
                channel.SetOperators(&m_Operators[op], &m_Operators[op + 3]);
            }
            // Operators are tied to their own two-operator channel, even those that a
            // four-operator voice can borrow.
            m_Operators[op].Link(this, &channel);
            m_Operators[op + 3].Link(this, &channel);
        }
    }
    for (Operator &op : m_Operators)
    {
        op.ComputeRates();
    }
}

void Opal::WriteRegister(uint16_t reg, uint8_t value)
{
    // Addresses wrap at 9 bits, so 0x2A0 acts as 0x0A0.
    reg &= 0x1FF;
    switch (reg)
    {
    case 0x104:
        for (int pair = 0; pair < 6; pair++)
        {
            // Bits 0 to 2 pair channels 0-2 with 3-5, bits 3 to 5 pair 9-11 with 12-14. Bit 4, for
            // example, joins channels 10 and 13 and disables 13 as a voice of its own.
            const int first = pair < 3 ? pair : pair - 3 + 9;
            Channel &a = m_Channels[first], &b = m_Channels[first + 3];
            const bool on = (value >> pair) & 1;
            a.SetFourOpPartner(on ? &b : nullptr);
            b.SetEnable(!on);
        }
        return;
    // This address lies inside the channel range tested below, so it has to be handled first. Its
    // remaining bits are ignored.
    case 0xBD:
        m_TremoloDepth = (value & 0x80) != 0;
        m_VibratoDepth = (value & 0x40) != 0;
        return;
    case 0x08:
        m_NoteSelect = (value & 0x40) != 0;
        // Note select affects the key scale number of every channel, so all are recomputed at
        // once.
        for (Channel &channel : m_Channels)
        {
            channel.ComputeKeyScaleNumber();
        }
        return;
    default:
        break;
    }

    const uint16_t low = reg & 0xFF;
    if (low >= 0xA0 && low <= 0xDF)
    {
        WriteChannelRegister(reg, value);
    }
    else if (low >= 0x20)
    {
        WriteOperatorRegister(reg, value);
    }
}

void Opal::WriteOperatorRegister(uint16_t reg, uint8_t value)
{
    // A negative entry marks an address without an operator, and the write is dropped.
    const int index = kRegisterOperator[reg & 0x1F];
    if (index < 0)
    {
        return;
    }
    Operator &op = m_Operators[index + ((reg & 0x100) ? 18 : 0)];
    switch (reg & 0xE0)
    {
    case 0x20:
        op.SetCharacter(value);
        break;
    case 0x40:
        op.SetLevels(value);
        break;
    case 0x60:
        op.SetAttackDecay(value);
        break;
    case 0x80:
        op.SetSustainRelease(value);
        break;
    case 0xE0:
        op.SetWaveform(value);
        break;
    default:
        break;
    }
}

void Opal::WriteChannelRegister(uint16_t reg, uint8_t value)
{
    // A bank has nine channels, so numbers 9 to 15 are ignored. Register 0x1B2 reaches channel 11.
    const uint16_t number = reg & 0x0F;
    if (number >= 9)
    {
        return;
    }
    const uint16_t type = reg & 0xF0;
    Channel &channel = m_Channels[number + ((reg & 0x100) ? 9 : 0)];
    WriteChannelValue(channel, type, value);
    // A four-operator voice plays at one pitch: both halves follow the frequency and key registers.
    if ((type == 0xA0 || type == 0xB0) && channel.HasPartner())
    {
        WriteChannelValue(*channel.Partner(), type, value);
    }
}

void Opal::WriteChannelValue(Channel &channel, uint16_t type, uint8_t value)
{
    switch (type)
    {
    case 0xA0:
        channel.SetFrequencyLow(value);
        break;
    case 0xB0:
        // Octave and frequency are set before the key, so a note starts at its new pitch. A value
        // of 0x32 means octave 4, high bits 2 and key on.
        channel.SetOctave((value >> 2) & 7);
        channel.SetFrequencyHigh(value & 3);
        channel.SetKeyOn((value & 0x20) != 0);
        break;
    case 0xC0:
        channel.SetRightEnable((value & 0x20) != 0);
        channel.SetLeftEnable((value & 0x10) != 0);
        channel.SetFeedback((value >> 1) & 7);
        channel.SetConnection(value & 1);
        break;
    default:
        break;
    }
}

void Opal::RenderFrame(int16_t &left, int16_t &right)
{
    // At 44100 Hz the second call finds 49716 accumulated, makes one chip sample and keeps 5616 as
    // the weight of the newer one. After the loop the remainder is below the output rate, so both
    // weights are non-negative and add up to it.
    while (m_RateAccumulator >= m_OutputRate)
    {
        m_LastOutput[0] = m_CurrentOutput[0];
        m_LastOutput[1] = m_CurrentOutput[1];
        ChipSample(m_CurrentOutput[0], m_CurrentOutput[1]);
        m_RateAccumulator -= m_OutputRate;
    }
    // 64-bit products: at high output rates 16 bits x the rate no longer fit in 32.
    const int64_t older = m_OutputRate - m_RateAccumulator, newer = m_RateAccumulator;
    left = static_cast<int16_t>((m_LastOutput[0] * older + m_CurrentOutput[0] * newer) / m_OutputRate);
    right = static_cast<int16_t>((m_LastOutput[1] * older + m_CurrentOutput[1] * newer) / m_OutputRate);
    m_RateAccumulator += kChipRate;
}

void Opal::ChipSample(int16_t &left, int16_t &right)
{
    int32_t sumLeft = 0, sumRight = 0;
    for (Channel &channel : m_Channels)
    {
        int16_t l, r;
        channel.Output(l, r);
        sumLeft += l;
        sumRight += r;
    }
    // Eighteen channels can exceed 16 bits together, so the sum is clipped.
    left = static_cast<int16_t>(std::clamp<int32_t>(sumLeft, -32768, 32767));
    right = static_cast<int16_t>(std::clamp<int32_t>(sumRight, -32768, 32767));

    m_EnvelopeClock++;
    m_TremoloClock = static_cast<uint16_t>((m_TremoloClock + 1) % 13440);
    // A triangle over 13440 chip samples, about 3.7 cycles a second, peaking at 6720 / 256 = 26.
    // The shallow depth divides that down to 6.
    m_TremoloLevel = static_cast<uint16_t>((m_TremoloClock < 6720 ? m_TremoloClock : 13440 - m_TremoloClock) / 256);
    if (!m_TremoloDepth)
    {
        m_TremoloLevel /= 4;
    }
    // The vibrato position moves every 1024 chip samples and repeats after eight steps, roughly
    // six times a second.
    if (++m_VibratoTick == 1024)
    {
        m_VibratoTick = 0;
        m_VibratoClock = (m_VibratoClock + 1) & 7;
    }
}
