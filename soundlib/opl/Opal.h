#pragma once

// Opal: our model of the OPL3 FM chip, enough of it for tracker FM instruments. It keeps the chip's register
// state, produces 16-bit stereo samples at the chip's own rate of 49716 Hz and interpolates them linearly to the
// output rate. Rhythm mode is not modelled. Everything is integer, and nothing allocates after construction, so
// the render loop can call it on the audio thread.

#include <array>
#include <cstdint>

class Opal
{
public:
    static constexpr int32_t kChipRate = 49716;
    static constexpr int kNumChannels = 18;
    static constexpr int kNumOperators = 36;

    Opal();
    Opal(const Opal &) = delete;
    Opal &operator=(const Opal &) = delete;

    // Output rate in frames per second (0 = the chip's rate); clears clocks and flags and relinks the voices.
    void Reset(int32_t outputRate);
    // A new output rate for a running chip: the registers keep their values.
    void SetOutputRate(int32_t outputRate);
    // One register write, 0..0x1FF (bank 1 at 0x100), applied at once.
    void WriteRegister(uint16_t reg, uint8_t value);
    // One stereo frame at the output rate.
    void RenderFrame(int16_t &left, int16_t &right);

    int32_t OutputRate() const { return m_OutputRate; }
    // Counts chip samples (16-bit wrap); the envelope generator runs on it.
    uint16_t EnvelopeClock() const { return m_EnvelopeClock; }

    class Channel;

    class Operator
    {
    public:
        void Link(Opal *master, Channel *channel)
        {
            m_Master = master;
            m_Channel = channel;
        }
        int16_t Output(uint32_t phaseStep, int32_t vibrato, int16_t modulation, uint16_t feedbackShift);
        void SetKeyOn(bool on);
        void SetCharacter(uint8_t value);
        void SetLevels(uint8_t value);
        void SetAttackDecay(uint8_t value);
        void SetSustainRelease(uint8_t value);
        void SetWaveform(uint8_t value) { m_Waveform = value & 7; }
        void ComputeRates();
        void ComputeKeyScaleLevel();

        enum Stage : int8_t
        {
            Off = -1,
            Attack = 0,
            Decay = 1,
            Sustain = 2,
            Release = 3,
        };
        Stage GetStage() const { return m_Stage; }
        int16_t EnvelopeLevel() const { return m_EnvelopeLevel; }
        uint16_t OutputLevel() const { return m_OutputLevel; }
        uint16_t Waveform() const { return m_Waveform; }

    private:
        struct Rate
        {
            uint16_t shift = 0, mask = 0, increment = 0;
            const uint8_t *row = nullptr;
        };
        void ComputeRate(Rate &rate, uint16_t value, uint16_t keyScale) const;
        bool StepEnvelope(const Rate &rate, uint16_t value, int16_t &delta) const;

        Opal *m_Master = nullptr;
        Channel *m_Channel = nullptr;
        uint32_t m_Phase = 0;
        uint16_t m_Waveform = 0;
        uint16_t m_FrequencyMultiplierTimes2 = 1;
        Stage m_Stage = Off;
        int16_t m_EnvelopeLevel = 511; // 0 loudest, 511 silent
        uint16_t m_OutputLevel = 0;    // register value x 4
        uint16_t m_AttackRate = 0, m_DecayRate = 0, m_ReleaseRate = 0;
        uint16_t m_SustainLevel = 0;
        Rate m_Attack, m_Decay, m_Release;
        uint16_t m_KeyScaleShift = 0, m_KeyScaleLevel = 0;
        int16_t m_Out[2] = {0, 0};
        bool m_KeyOn = false, m_KeyScaleRate = false, m_SustainMode = false, m_TremoloEnable = false,
             m_VibratoEnable = false;
    };

    class Channel
    {
    public:
        void Link(Opal *master) { m_Master = master; }
        void SetOperators(Operator *a, Operator *b, Operator *c = nullptr, Operator *d = nullptr);
        void Output(int16_t &left, int16_t &right);
        void SetFrequencyLow(uint16_t low);
        void SetFrequencyHigh(uint16_t high);
        void SetKeyOn(bool on);
        void SetOctave(uint16_t octave);
        void SetLeftEnable(bool on) { m_LeftEnable = on; }
        void SetRightEnable(bool on) { m_RightEnable = on; }
        void SetFeedback(uint16_t feedback) { m_FeedbackShift = feedback != 0 ? uint16_t(9 - feedback) : 0; }
        void SetConnection(uint16_t connection) { m_Connection = connection; }
        void SetFourOpPartner(Channel *partner) { m_Partner = partner; }
        void SetEnable(bool on) { m_Enable = on; }
        void ComputeKeyScaleNumber();

        uint16_t Frequency() const { return m_Frequency; }
        uint16_t Octave() const { return m_Octave; }
        uint16_t KeyScaleNumber() const { return m_KeyScaleNumber; }
        uint16_t Connection() const { return m_Connection; }
        bool IsEnabled() const { return m_Enable; }
        bool HasPartner() const { return m_Partner != nullptr; }
        Channel *Partner() const { return m_Partner; }

    private:
        void ComputePhaseStep() { m_PhaseStep = uint32_t(m_Frequency) << m_Octave; }
        int32_t VibratoOffset() const;

        Opal *m_Master = nullptr;
        std::array<Operator *, 4> m_Operators{};
        uint16_t m_Frequency = 0; // 10 bits
        uint16_t m_Octave = 0;    // block 0..7
        uint32_t m_PhaseStep = 0;
        uint16_t m_KeyScaleNumber = 0;
        uint16_t m_FeedbackShift = 0; // 0 = no feedback
        uint16_t m_Connection = 0;    // 0 FM, 1 additive
        Channel *m_Partner = nullptr; // the second half in four-operator mode
        bool m_Enable = true;         // false while the second half of a four-operator pair
        bool m_LeftEnable = false, m_RightEnable = false;
    };

    const Channel &GetChannel(int index) const { return m_Channels[index]; }
    const Operator &GetOperator(int index) const { return m_Operators[index]; }

private:
    friend class Operator;
    friend class Channel;

    void ChipSample(int16_t &left, int16_t &right);
    void WriteOperatorRegister(uint16_t reg, uint8_t value);
    void WriteChannelRegister(uint16_t reg, uint8_t value);
    void WriteChannelValue(Channel &channel, uint16_t type, uint8_t value);

    const uint16_t *m_Exponent;
    const uint16_t *m_LogSine;
    int32_t m_OutputRate = kChipRate;
    int32_t m_RateAccumulator = 0;
    int16_t m_LastOutput[2] = {0, 0}, m_CurrentOutput[2] = {0, 0};
    std::array<Channel, kNumChannels> m_Channels;
    std::array<Operator, kNumOperators> m_Operators;
    uint16_t m_EnvelopeClock = 0;
    uint16_t m_TremoloClock = 0; // 0..13439
    uint16_t m_TremoloLevel = 0;
    uint16_t m_VibratoTick = 0;  // 0..1023
    uint16_t m_VibratoClock = 0; // 0..7
    bool m_NoteSelect = false, m_TremoloDepth = false, m_VibratoDepth = false;
};
