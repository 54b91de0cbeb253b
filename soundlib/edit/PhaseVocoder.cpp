// The phase-vocoder pitch shifter: analysis, bin shift, synthesis, overlap-add.

#include "soundlib/edit/PhaseVocoder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace
{
constexpr double kPi = std::numbers::pi;
} // namespace

PhaseVocoder &PhaseVocoder::Instance()
{
    // On the heap: the arrays are some 400 KB.
    static const std::unique_ptr<PhaseVocoder> instance = std::make_unique<PhaseVocoder>();
    return *instance;
}

void PhaseVocoder::Clear()
{
    m_InFIFO.fill(0);
    m_OutFIFO.fill(0);
    m_Workspace.fill(0);
    m_LastPhase.fill(0);
    m_PhaseSum.fill(0);
    m_OutputAccumulator.fill(0);
    m_AnalysisFrequency.fill(0);
    m_AnalysisMagnitude.fill(0);
    m_SynthesisFrequency.fill(0);
    m_SynthesisMagnitude.fill(0);
    m_Rover = 0;
}

void PhaseVocoder::Process(float factor, long count, long frameSize, long oversampling, float sampleRate,
                           const float *input, float *output)
{
    const long n = std::clamp<long>(frameSize, 2, MaxFrameSize);
    const long osamp = std::max<long>(oversampling, 2);
    if (n != m_FrameSize || osamp != m_Oversampling)
    {
        Clear();
        m_FrameSize = n;
        m_Oversampling = osamp;
    }
    const long step = n / osamp, latency = n - step, half = n / 2;
    const double binWidth = double(sampleRate) / n;
    const double expected = 2.0 * kPi * double(step) / double(n);
    if (m_Rover == 0)
    {
        m_Rover = latency;
    }
    for (long j = 0; j < count; j++)
    {
        m_InFIFO[m_Rover] = input[j];
        output[j] = m_OutFIFO[m_Rover - latency];
        m_Rover++;
        if (m_Rover < n)
        {
            continue;
        }
        m_Rover = latency;

        for (long k = 0; k < n; k++)
        {
            const double window = 0.5 - 0.5 * std::cos(2.0 * kPi * double(k) / double(n));
            m_Workspace[2 * k] = float(m_InFIFO[k] * window);
            m_Workspace[2 * k + 1] = 0.0f;
        }
        Fft(m_Workspace.data(), n, -1);

        for (long k = 0; k <= half; k++)
        {
            const double re = m_Workspace[2 * k], im = m_Workspace[2 * k + 1];
            const double magnitude = 2.0 * std::sqrt(re * re + im * im);
            const double phase = std::atan2(im, re);
            double d = phase - m_LastPhase[k];
            m_LastPhase[k] = float(phase);
            d -= double(k) * expected;
            long q = long(d / kPi);
            if (q >= 0)
            {
                q += q & 1;
            }
            else
            {
                q -= q & 1;
            }
            d -= kPi * double(q);
            d = double(osamp) * d / (2.0 * kPi);
            m_AnalysisFrequency[k] = float((double(k) + d) * binWidth);
            m_AnalysisMagnitude[k] = float(magnitude);
        }

        std::fill_n(m_SynthesisMagnitude.begin(), n, 0.0f);
        std::fill_n(m_SynthesisFrequency.begin(), n, 0.0f);
        for (long k = 0; k <= half; k++)
        {
            const long index = long(double(k) * factor);
            if (index <= half)
            {
                m_SynthesisMagnitude[index] += m_AnalysisMagnitude[k];
                m_SynthesisFrequency[index] = m_AnalysisFrequency[k] * factor;
            }
        }

        for (long k = 0; k <= half; k++)
        {
            double d = (m_SynthesisFrequency[k] - double(k) * binWidth) / binWidth;
            d = 2.0 * kPi * d / double(osamp) + double(k) * expected;
            m_PhaseSum[k] = float(m_PhaseSum[k] + d);
            m_Workspace[2 * k] = float(m_SynthesisMagnitude[k] * std::cos(double(m_PhaseSum[k])));
            m_Workspace[2 * k + 1] = float(m_SynthesisMagnitude[k] * std::sin(double(m_PhaseSum[k])));
        }
        std::fill(m_Workspace.begin() + n + 2, m_Workspace.begin() + 2 * n, 0.0f);
        Fft(m_Workspace.data(), n, 1);

        for (long k = 0; k < n; k++)
        {
            const double window = 0.5 - 0.5 * std::cos(2.0 * kPi * double(k) / double(n));
            m_OutputAccumulator[k] =
                float(m_OutputAccumulator[k] + 2.0 * window * m_Workspace[2 * k] / (double(half) * double(osamp)));
        }
        std::copy_n(m_OutputAccumulator.begin(), step, m_OutFIFO.begin());
        std::copy(m_OutputAccumulator.begin() + step, m_OutputAccumulator.begin() + step + n,
                  m_OutputAccumulator.begin());
        std::copy(m_InFIFO.begin() + step, m_InFIFO.begin() + step + latency, m_InFIFO.begin());
    }
}

void PhaseVocoder::Fft(float *x, long n, long sign)
{
    for (long i = 2; i < 2 * n - 2; i += 2)
    {
        long j = 0;
        for (long m = 2; m < 2 * n; m <<= 1)
        {
            if (i & m)
            {
                j++;
            }
            j <<= 1;
        }
        if (i < j)
        {
            std::swap(x[i], x[j]);
            std::swap(x[i + 1], x[j + 1]);
        }
    }
    const long stages = long(std::log(double(n)) / std::log(2.0) + 0.5);
    long length = 2;
    for (long stage = 0; stage < stages; stage++)
    {
        length <<= 1;
        const long h = length / 2;
        float ur = 1.0f, ui = 0.0f;
        const double angle = kPi / double(h / 2);
        const float wr = float(std::cos(angle)), wi = float(double(sign) * std::sin(angle));
        for (long j = 0; j < h; j += 2)
        {
            for (long i = j; i < 2 * n; i += length)
            {
                float *p = x + i, *q = x + i + h;
                const float tr = q[0] * ur - q[1] * ui, ti = q[0] * ui + q[1] * ur;
                q[0] = p[0] - tr;
                q[1] = p[1] - ti;
                p[0] += tr;
                p[1] += ti;
            }
            const float next = ur * wr - ui * wi;
            ui = ur * wi + ui * wr;
            ur = next;
        }
    }
}
