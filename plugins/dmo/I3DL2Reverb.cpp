/*
 * Feeds low-passed input into two long lines, takes early reflections and the late feed from taps
 * on them, and runs the late feed through two chains of damped all-passes. RecalculateParameters
 * derives tap positions, stage lengths, gains and dampings for the processing rate, and
 * LayOutLines splits one storage block into the lines. Resume sizes that block first, then
 * computes the coefficients, then lays the lines out, since the read positions depend on the stage
 * lengths. ComputeFrame makes one processed frame, and ProcessFrames calls it per output frame at
 * full rate or for two output frames at half rate.
 */
#include "plugins/dmo/I3DL2Reverb.h"

#include "common/NumberText.h"
#include "soundlib/Sndfile.h"
#include "soundlib/dsp/ReverbPresets.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace DMO
{
namespace
{

// Provisional values: the constructor applies the first room over them.
const Effect::ParameterInfo kParameters[] = {
    {u"Room", u"dB", 0.9f},
    {u"RoomHF", u"dB", 0.99f},
    {u"RoomRolloffFactor", u"s", 0.0f},
    {u"DecayTime", u"s", 0.07f},
    {u"DecayHFRatio", u"s", 0.3842105f},
    {u"Reflections", u"dB", 0.7476364f},
    {u"ReflectionsDelay", u"s", 0.02f},
    {u"Reverb", u"dB", 0.8608333f},
    {u"ReverbDelay", u"s", 0.4f},
    {u"Diffusion", u"%", 1.0f},
    {u"Density", u"%", 1.0f},
    {u"HFRefrence", u"Hz", (5000.0f - 20.0f) / 19980.0f},
    {u"Quality", u"", 2.0f / 3.0f},
};

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kGolden = 0.618034f;

// Line sizes in milliseconds of the processing rate, plus the frames added to each.
constexpr int32_t kLineMs[I3DL2Reverb::kNumLines] = {67, 62, 53, 43, 32, 22, 75, 69, 60, 48, 36, 25, 0, 3, 3, 407, 400, 10, 10};
// Entries 0 to 5 are the left stages, 6 to 11 the right ones, 13 and 14 the diffusers, 15 and 16
// the input lines, and 17 and 18 the links inside the chains. Entry 12 has no line: its length
// just yields the gain and damping that both links share.
constexpr int32_t kLineExtra[I3DL2Reverb::kNumLines] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 0, 0, 0, 1, 1, 0, 0};
// Early-tap positions as fractions of the reverb delay, for taps 1..11 in the order they are computed.
constexpr float kTapPositions[12] = {0.0f, 1.0f, 0.0f, 0.1078f, 0.1768f, 0.2727f, 0.3953f,
                                     0.5386f, 0.6899f, 0.8306f, 0.94f, 0.98f};

// Casting a float outside the int32 range is undefined, so such values saturate and not-a-number
// becomes 0. The negated comparison catches not-a-number together with the values that are too
// low.
int32_t Trunc(float x)
{
    if (!(x > -2147483648.0f))
        return x != x ? 0 : INT32_MIN;
    return x < 2147483647.0f ? static_cast<int32_t>(x) : INT32_MAX;
}

} // namespace

IMixPlugin *I3DL2Reverb::Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
{
    return CreateInstance<I3DL2Reverb>(library, song, slot);
}

I3DL2Reverb::I3DL2Reverb(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
    : Effect(library, song, slot, 0xEF985E71, kParameters)
{
    // A program leaves Quality alone, so it is set separately afterwards.
    SetCurrentProgram(0);
    SetParameter(Quality, 2.0f / 3.0f);
}

int32_t I3DL2Reverb::GetNumPrograms() const
{
    return static_cast<int32_t>(ReverbPresets::kCount);
}

void I3DL2Reverb::SetCurrentProgram(int32_t program)
{
    if (program < 0 || program >= static_cast<int32_t>(ReverbPresets::kCount))
        return;
    m_Program.store(program, std::memory_order_relaxed);
    const ReverbPreset &p = ReverbPresets::Get(static_cast<uint32_t>(program));
    // The coefficients follow at the start of the next block, on the rendering thread.
    SetParameter(Room, (p.room + 10000) * 0.0001f);
    // The factors here invert the scales of GetParamDisplay. Levels come in hundredths of a
    // decibel: a room of -1000 becomes 0.9, which is shown as 0.9 x 100 - 100 = -10 dB.
    SetParameter(RoomHF, (p.roomHF + 10000) * 0.0001f);
    SetParameter(RoomRolloffFactor, 0.0f);
    SetParameter(DecayTime, (p.decayTime - 0.1f) * 0.050251257f);
    SetParameter(DecayHFRatio, (p.decayHFRatio - 0.1f) * 0.5263158f);
    SetParameter(Reflections, (p.reflections + 10000) * 0.00009090909f);
    SetParameter(ReflectionsDelay, p.reflectionsDelay * 3.3333333f);
    SetParameter(Reverb, (p.reverb + 10000) * 0.00008333333f);
    SetParameter(ReverbDelay, p.reverbDelay * 10.0f);
    SetParameter(Diffusion, p.diffusion * 0.01f);
    SetParameter(Density, p.density * 0.01f);
    // Stands for 5000 Hz, (5000 - 20) / 19980, whichever program is chosen.
    SetParameter(HFReference, 0.24924925f);
}

zik::ustring I3DL2Reverb::GetCurrentProgramName()
{
    return ReverbPresets::GetName(static_cast<uint32_t>(GetCurrentProgram()));
}

zik::ustring I3DL2Reverb::GetProgramName(int32_t program)
{
    return program < 0 ? zik::ustring{} : ReverbPresets::GetName(static_cast<uint32_t>(program));
}

float I3DL2Reverb::Quantise(uint32_t index, float value) const
{
    // Snaps to the four levels 0, 1/3, 2/3 and 1: 0.5 becomes 1.5, rounds to 2 and is stored as
    // 2/3.
    return index == Quality ? RoundHalfAway(value * 3.0f) / 3.0f : value;
}

zik::ustring I3DL2Reverb::GetParamDisplay(uint32_t index)
{
    const float x = GetParameter(index);
    switch (index)
    {
    case Room:
    case RoomHF: return FormatValue(x * 100.0f - 100.0f);
    case RoomRolloffFactor: return FormatValue(x * 10.0f);
    case DecayTime: return FormatValue(x * 19.9f + 0.1f);
    case DecayHFRatio: return FormatValue(x * 1.9f + 0.1f);
    case Reflections: return FormatValue(x * 110.0f - 100.0f);
    case ReflectionsDelay: return FormatValue(x * 0.3f);
    case Reverb: return FormatValue(x * 120.0f - 100.0f);
    case ReverbDelay: return FormatValue(x * 0.1f);
    case Diffusion:
    case Density: return FormatValue(x * 100.0f);
    case HFReference: return FormatValue(x * 19980.0f + 20.0f);
    case Quality:
    {
        static const char16_t *const kNames[] = {u"LQ", u"LQ+", u"HQ", u"HQ+"};
        return kNames[std::clamp(Trunc(RoundHalfAway(x * 3.0f)), 0, 3)];
    }
    default: return {};
    }
}

void I3DL2Reverb::LineSizes(int32_t rate, int32_t (&sizes)[kNumLines])
{
    // Every used line keeps at least one frame, so that absurdly low rates still index inside their lines.
    for (uint32_t i = 0; i < kNumLines; i++)
        sizes[i] = kLineMs[i] == 0 ? 0 : std::max<int32_t>(static_cast<int32_t>(int64_t(rate) * kLineMs[i] / 1000) + kLineExtra[i], 1);
}

bool I3DL2Reverb::LayOutLines()
{
    int32_t sizes[kNumLines];
    LineSizes(std::max(Trunc(m_Rate), 0), sizes);
    size_t total = 0;
    for (const int32_t size : sizes)
        total += static_cast<size_t>(size);
    // Before Resume the storage is empty, so this fails and ProcessFrames declines to run.
    if (total == 0 || total > m_Storage.size())
        return false;
    std::fill_n(m_Storage.begin(), total, 0.0f);
    float *next = m_Storage.data();
    for (uint32_t i = 0; i < kNumLines; i++)
    {
        Line &line = m_Lines[i];
        line.data = next;
        line.size = sizes[i];
        next += sizes[i];
        line.write = 0;
        // Positions move downwards, so reading m_Length frames above the write position gives a
        // delay of that many frames. The links read one slot below it, which was written size - 1
        // frames ago. The input lines are read through Tap and do not use their read position.
        const int32_t offset = i < 15 ? m_Length[i] : (i >= 17 ? -1 : 0);
        line.read = line.size > 0 ? static_cast<int32_t>((int64_t(line.size) + offset) % line.size) : 0;
        if (line.read < 0)
            line.read += line.size;
    }
    return true;
}

// Clears whatever could still sound, the filter histories and feedback as well as the lines, so
// nothing of the old position or rate leaks into the new one.
void I3DL2Reverb::PositionChanged()
{
    std::fill(std::begin(m_History), std::end(m_History), 0.0f);
    m_LowPass[0] = m_LowPass[1] = 0.0f;
    m_Feedback[0] = m_Feedback[1] = 0.0f;
    m_Previous[0] = m_Previous[1] = 0.0f;
    m_Pending = false;
    m_LinesAllocated = LayOutLines();
}

void I3DL2Reverb::Resume()
{
    TakeMixRate();
    // Room for every line at the full rate, so that a quality change later only lays them out again.
    int32_t sizes[kNumLines];
    LineSizes(static_cast<int32_t>(std::min<uint32_t>(m_MixRate, INT32_MAX / 1000)), sizes);
    uint64_t total = 0;
    for (const int32_t size : sizes)
        total += static_cast<uint64_t>(size);
    // An empty storage makes LayOutLines fail, which leaves the effect without lines.
    if (SizeLine(m_Storage, total, 1) == 0)
        m_Storage.clear();
    RecalculateParameters();
    PositionChanged();
    m_ResumedFlag = true;
}

void I3DL2Reverb::StageCoefficients(uint32_t k, float decayTime, float hfRatio, float omega)
{
    // The level falls by 60 dB over the decay time, so a stage takes its share for its own length:
    // 0.1 s of a 1 s decay is -6 dB, a gain of 0.501.
    const float gain = std::pow(10.0f, static_cast<float>(m_Length[k]) * (1.0f / m_Rate) * -60.0f / decayTime * 0.05f);
    m_Gain[k] = gain;
    // In double: with short decays and a low ratio e reaches 1e40, and the squares below would overflow a float
    // into a damping that is not a number, which then poisons the whole tail.
    const double e = std::pow(double(gain), 2.0 - 2.0 / hfRatio);
    // The stage's low-pass should have a power of 1/e at omega, which gives high frequencies their
    // own decay time. For a damping a this means 2a / (1 - a)^2 = z. At a ratio of 1, e is 1, z is
    // 0 and no damping is needed.
    const double z = (e - 1.0) / (1.0 - std::cos(double(omega)));
    double damping = 0.0;
    if (z != 0.0 && std::isfinite(z))
    {
        // Solves z a^2 - (2z + 2) a + z = 0. The two roots multiply to 1, so if the first lies
        // outside -1 to 1 the other lies inside, where the recursion is stable. With e = 4 and
        // omega = pi / 2, z is 3 and the roots are 2.215 and 0.451; the second is kept.
        const double g = -2.0 * z - 2.0;
        const double s = std::sqrt(std::max(g * g - 4.0 * z * z, 0.0));
        damping = (s - g) * (0.5 / z);
        if (std::fabs(damping) > 1.0)
            damping = (-g - s) * (0.5 / z);
    }
    if (!std::isfinite(damping))
        damping = 0.0;
    m_Damping[k] = static_cast<float>(damping);
}

void I3DL2Reverb::RecalculateParameters()
{
    // Without a mixing rate the divisions by the rate below have no meaning.
    if (m_MixRate == 0)
        return;
    const float oldRate = m_Rate;
    m_Quality = static_cast<uint32_t>(std::clamp(Trunc(RoundHalfAway(Param(Quality) * 3.0f)), 0, 3));
    // Bit 1 of the quality selects the full rate, bit 0 the extra stages: level 2 is full rate
    // without them, level 1 half rate with them.
    m_Rate = static_cast<float>((m_Quality & 2) ? m_MixRate : (m_MixRate >> 1));
    const float rate = m_Rate;
    const float K = kGolden * Param(Diffusion);
    m_Diffusion = K;

    // Decibels over 20 as a power of ten: a Room of 0.9 is -10 dB and contributes 5 x 0.9 - 5 =
    // -0.5. The sum of both levels is capped at unity gain before the fixed scale.
    m_EarlyGain = std::min(std::pow(10.0f, 5.0f * Param(Room) - 5.0f + 5.5000005f * Param(Reflections) - 5.0f), 1.0f) * 0.761f;

    const float f = std::pow(10.0f, 10.0f * Param(RoomHF) - 10.0f);
    // With no treble cut the formula below would divide by 2f - 2 = 0.
    if (f == 1.0f)
    {
        m_InputCoefficient = 0.0f;
    }
    else
    {
        // The two constants are 2 pi x 19980 and 2 pi x 20, so this is the cosine of the reference
        // frequency's angle per frame: 5000 Hz at 48000 Hz gives 0.654 radians.
        const float c = std::cos((125538.05f * Param(HFReference) + 125.66371f) / rate);
        const float root = std::sqrt(std::max(4.0f * c * c * f * f + 8.0f * f - 4.0f * f * f - 8.0f * c * f, 0.0f));
        // The smaller root of the quadratic that gives the input low-pass a power of f at the
        // reference frequency. For f = 0.25 and c = 0 the coefficient is 0.451.
        const float coefficient = (root + 2.0f * f * c - 2.0f) / (2.0f * f - 2.0f);
        m_InputCoefficient = std::isnan(coefficient) ? 0.0f : std::clamp(coefficient, 0.0f, 1.0f);
    }

    const float h = std::max(0.1f * Param(ReverbDelay), 0.005f);
    const float l = 0.3f * Param(ReflectionsDelay);
    m_Tap[0] = Trunc((h + l + 0.007f) * rate);
    // Even i fill the left taps 1 to 5 and odd i the right taps 6 to 11: i = 1 goes to 6, i = 2 to
    // 1, i = 3 to 7. Taps 0 and 6 feed the late chains, the others are early reflections.
    for (uint32_t i = 1; i < 12; i++)
        m_Tap[i / 2 + 6 * (i % 2)] = Trunc((kTapPositions[i] * h + l) * rate);

    const float m = std::min(0.9091f * Param(Density) + 0.09091f, 1.0f);
    for (int i = 0; i < 6; i++)
    {
        // The exponents run 0, 1, 3, 6, 10 and 15, so successive stages shorten by a growing
        // factor.
        const float u = std::pow(0.93f, static_cast<float>(i * (i + 1) / 2));
        m_Length[i] = Trunc(u * (m * 0.067f * rate));
        m_Length[6 + i] = Trunc(u * (m * 0.075f * rate));
    }
    m_Length[12] = Trunc(rate * 0.01f);
    m_Length[13] = Trunc(rate * 0.00325f);
    m_Length[14] = Trunc(rate * 0.00353f);
    for (uint32_t i = 0; i < 15; i++)
    {
        Line &line = m_Lines[i];
        // Moves the read position relative to the current write position, so a changed length
        // takes effect without clearing the line. Lines not yet laid out, and entry 12, have size
        // 0 and are skipped.
        if (line.size > 0)
            line.read = static_cast<int32_t>((int64_t(line.write) + std::max(m_Length[i], 0) + line.size) % line.size);
    }

    const float decayTime = 19.9f * Param(DecayTime) + 0.1f;
    const float hfRatio = 1.9f * Param(DecayHFRatio) + 0.1f;
    // Above a ratio of 1 the treble outlasts the rest and the damping turns negative. With omega
    // at pi, z stays above -0.5, which keeps the square root in StageCoefficients real.
    const float omega = hfRatio > 1.0f ? kPi : (Param(HFReference) / rate) * 125538.05f + (1.0f / rate) * 125.66371f;
    float E[kNumStages];
    for (uint32_t k = 0; k < kNumStages; k++)
    {
        StageCoefficients(k, decayTime, hfRatio, omega);
        const float g2 = m_Gain[k] * m_Gain[k];
        // The energy a stage passes from an impulse, leaving its damping aside: K^2 directly, plus
        // echoes that start at (1 - K^2) g and shrink by g K per round. For g = 1 it comes to
        // exactly 1.
        E[k] = g2 / (1.0f - g2 * K * K) * (1.0f - K * K) * (1.0f - K * K) + K * K;
    }

    float pl = E[4] * E[5], pr = E[10] * E[11];
    // The weights are the squares of the output weights in ComputeFrame, such as 0.2^2 = 0.04 and
    // 0.15^2 = 0.0225, so a change to either has to be made in both places.
    float sl = 0.04f * pl + 0.0225f * E[5], sr = 0.04f * pr + 0.0225f * E[11];
    if (m_Quality & 1)
    {
        pl = E[3] * pl;
        pr = E[9] * pr;
        sl += 0.1225f * pl;
        sr += 0.1225f * pr;
        pl = E[2] * pl;
        pr = E[8] * pr;
        sl += 0.1444f * pl;
        sr += 0.1444f * pr;
    }
    const float g12 = m_Gain[12] * m_Gain[12];
    const float u = E[1] * g12 * pl;
    const float v = E[0] * u;
    const float hr = E[7] * g12 * pr;
    const float w = E[6] * hr;
    const float C = std::min(std::pow(10.0f, 5.0f * Param(Room) - 5.0f + 6.0000005f * Param(Reverb) - 5.0f), 1.0f);
    // The share of the energy that the two chains do not feed back. Dividing it by the energy at
    // the output taps keeps the late level roughly independent of decay and diffusion.
    const float A = 1.0f - (w + v) * 0.5f;
    m_LateGain[0] = std::sqrt(A / ((v + hr) * 0.1444f + sl)) * C;
    m_LateGain[1] = std::sqrt(A / ((w + u) * 0.1444f + sr)) * C;

    // A new processing rate needs the lines laid out for it; at Resume the caller does that next.
    if (oldRate != 0.0f && oldRate != m_Rate && !m_Storage.empty())
        PositionChanged();
}

// An all-pass whose delayed sample is first low-passed by the stage's damping and scaled by its
// gain. The same K goes forward with plus and back with minus.
float I3DL2Reverb::DampedAllPass(uint32_t n, float x)
{
    Line &line = m_Lines[n];
    const float d = line.AtRead();
    const float y = d + (m_History[n] - d) * m_Damping[n];
    m_History[n] = y;
    const float o = m_Gain[n] * y + m_Diffusion * x;
    line.Write(x - m_Diffusion * o);
    return o;
}

// A plain delay between the halves of a chain. Gain and damping come from entry 12, but the
// history is kept per line, so left and right do not mix.
float I3DL2Reverb::Link(uint32_t n, float x)
{
    Line &line = m_Lines[n];
    line.Write(x);
    float y = line.AtRead() * m_Gain[12];
    y = y + (m_History[n] - y) * m_Damping[12];
    m_History[n] = y;
    return y;
}

float I3DL2Reverb::Diffuse(uint32_t n, float x)
{
    Line &line = m_Lines[n];
    const float o = x * kGolden + line.AtRead();
    line.Write(x - o * kGolden);
    return o;
}

void I3DL2Reverb::ComputeFrame(float il, float ir, float &outL, float &outR)
{
    const bool extra = (m_Quality & 1) != 0;
    Line &inL = m_Lines[15], &inR = m_Lines[16];
    float a = il + (m_LowPass[0] - il) * m_InputCoefficient;
    m_LowPass[0] = a;
    // The new sample goes in before the taps are read, so a tap of 0 hears the current frame.
    inL.Write(a);
    float b = ir + (m_LowPass[1] - ir) * m_InputCoefficient;
    m_LowPass[1] = b;
    inR.Write(b);

    float eL = inL.Tap(m_TapInLine[1]) * 0.68f - inL.Tap(m_TapInLine[2]) * 0.5f - inL.Tap(m_TapInLine[3]) * 0.62f -
               inL.Tap(m_TapInLine[4]) * 0.5f - inL.Tap(m_TapInLine[5]) * 0.62f;
    if (extra)
        eL = Diffuse(13, eL);

    a = inL.Tap(m_TapInLine[0]) + m_Feedback[0];
    // Both sums are formed before either chain runs, so both use the feedback of the previous
    // frame.
    b = inR.Tap(m_TapInLine[6]) + m_Feedback[1];

    // The left chain gets (b - a) x 0.707 and the right one -(a + b) x 0.707. This rotation
    // spreads the feedback over both chains without changing its total energy.
    const float o = DampedAllPass(5, b * 0.707f + a * -0.707f);
    float u = DampedAllPass(4, o);
    float v = -0.15f * o - 0.2f * u;
    if (extra)
    {
        const float p = DampedAllPass(3, u);
        u = DampedAllPass(2, p);
        v = v + 0.35f * p - 0.38f * u;
    }
    float B = DampedAllPass(1, Link(17, u));
    const float D = DampedAllPass(0, B);
    m_Feedback[0] = D;

    float eR = inR.Tap(m_TapInLine[7]) * 0.707f - inR.Tap(m_TapInLine[8]) * 0.6f - inR.Tap(m_TapInLine[9]) * 0.5f -
               inR.Tap(m_TapInLine[10]) * 0.6f - inR.Tap(m_TapInLine[11]) * 0.5f;
    // Stage 1 of the left chain is heard in the right output, as stage 7 of the right chain is in
    // the left. This is where the chains cross.
    B = 0.38f * B;
    v = v - 0.38f * D;
    if (extra)
        eR = Diffuse(14, eR);

    const float O = DampedAllPass(11, a * -0.707f - b * 0.707f);
    float q = DampedAllPass(10, O);
    float g = B - 0.15f * O - 0.2f * q;
    if (extra)
    {
        const float s = DampedAllPass(9, q);
        g = g + 0.35f * s;
        q = DampedAllPass(8, s);
        g = g - 0.38f * q;
    }
    const float U = DampedAllPass(7, Link(18, q));
    const float W = DampedAllPass(6, U);
    m_Feedback[1] = W;

    outL = (0.38f * U + v) * m_LateGain[0] + eL * m_EarlyGain;
    outR = (g - 0.38f * W) * m_LateGain[1] + eR * m_EarlyGain;

    // Stepping comes last, as the reads and writes above rely on fixed positions. Read and write
    // move together, so the delays stay constant.
    for (Line &line : m_Lines)
    {
        if (line.size > 0)
            line.StepBack();
    }
}

bool I3DL2Reverb::ProcessFrames(const float *inLeft, const float *inRight, float *outLeft, float *outRight,
                                uint32_t frames)
{
    if (!m_LinesAllocated)
        return false;
    // Taps within one line length, so that reading one costs a compare instead of a division.
    for (uint32_t t = 0; t < 12; t++)
        m_TapInLine[t] = std::max(m_Tap[t], 0) % m_Lines[t < 6 ? 15 : 16].size;
    uint32_t i = 0;
    const bool halfRate = (m_Quality & 2) == 0;
    // At half rate a computed frame covers two output frames. If the previous block ended between
    // them, the second one is still owed and comes first here.
    if (halfRate && m_Pending)
    {
        outLeft[0] = m_Previous[0];
        outRight[0] = m_Previous[1];
        m_Pending = false;
        i = 1;
    }
    while (i < frames)
    {
        float l, r;
        ComputeFrame(inLeft[i], inRight[i], l, r);
        if (!halfRate)
        {
            outLeft[i] = l;
            outRight[i] = r;
            i++;
            continue;
        }
        // Interpolates: the first output frame is the mean of the last and the new computed frame,
        // the second is the new one itself. The input of that second frame is not used.
        outLeft[i] = (m_Previous[0] + l) * 0.5f;
        outRight[i] = (m_Previous[1] + r) * 0.5f;
        if (i + 1 < frames)
        {
            outLeft[i + 1] = l;
            outRight[i + 1] = r;
        }
        else
        {
            // With 3 frames the computations fall on frames 0 and 2, and the second half of the
            // latter opens the next block from m_Previous.
            m_Pending = true;
        }
        m_Previous[0] = l;
        m_Previous[1] = r;
        i += 2;
    }
    return true;
}

} // namespace DMO
