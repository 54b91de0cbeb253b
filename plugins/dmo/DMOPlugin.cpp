/*
 * Hosts an external media object as a stereo insert. CreateInstance obtains the object and its
 * in-place interface, Resume negotiates the sample format, and Process converts each block into
 * m_Work, lets the object overwrite it there and converts it back. m_FloatMode, set in Resume,
 * decides which pair of kernels Process uses, so the format the object was given and the data it
 * receives have to change together. The vector kernels handle groups of four frames and leave the
 * remainder to their scalar forms.
 */
#include "plugins/dmo/DMOPlugin.h"

#include "common/Charset.h"
#include "common/NumberText.h"
#include "platform/InprocServer.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <new>
#include <vector>

namespace DMOKernels
{

// Brings samples to 16-bit magnitude while keeping them float: 0.5 becomes 16384. Nothing is
// limited here, so values beyond full scale pass through.
void InterleaveFloatScalar(const float *left, const float *right, float *work, uint32_t frames)
{
    for (uint32_t i = 0; i < frames; i++)
    {
        work[2 * i] = left[i] * 32768.0f;
        work[2 * i + 1] = right[i] * 32768.0f;
    }
}

void InterleaveFloatVector(const float *left, const float *right, float *work, uint32_t frames)
{
    // Rounds down to a multiple of four: of 10 frames, 8 go through the loop and 2 through the
    // scalar call at the end.
    const uint32_t whole = frames & ~3u;
    const __m128 scale = _mm_set1_ps(32768.0f);
    for (uint32_t i = 0; i < whole; i += 4)
    {
        const __m128 l = _mm_mul_ps(_mm_loadu_ps(left + i), scale);
        const __m128 r = _mm_mul_ps(_mm_loadu_ps(right + i), scale);
        // The low halves give L0 R0 L1 R1 and the high halves L2 R2 L3 R3, which is frame order in
        // the work buffer.
        _mm_storeu_ps(work + 2 * i, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(work + 2 * i + 4, _mm_unpackhi_ps(l, r));
    }
    InterleaveFloatScalar(left + whole, right + whole, work + 2 * whole, frames - whole);
}

void DeinterleaveFloatScalar(const float *work, float *left, float *right, uint32_t frames)
{
    // A power of two, so scaling by 32768 and back does not round ordinary sample values.
    constexpr float kScale = 1.0f / 32768.0f;
    for (uint32_t i = 0; i < frames; i++)
    {
        left[i] = work[2 * i] * kScale;
        right[i] = work[2 * i + 1] * kScale;
    }
}

void DeinterleaveFloatVector(const float *work, float *left, float *right, uint32_t frames)
{
    const uint32_t whole = frames & ~3u;
    const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
    for (uint32_t i = 0; i < whole; i += 4)
    {
        const __m128 a = _mm_loadu_ps(work + 2 * i), b = _mm_loadu_ps(work + 2 * i + 4);
        // Takes elements 0 and 2 of both vectors, which are the four left samples; the next
        // shuffle takes 1 and 3, the right ones.
        _mm_storeu_ps(left + i, _mm_mul_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), scale));
        _mm_storeu_ps(right + i, _mm_mul_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)), scale));
    }
    DeinterleaveFloatScalar(work + 2 * whole, left + whole, right + whole, frames - whole);
}

namespace
{

int16_t LimitAndTruncate(float x)
{
    // Not a number counts as silence.
    if (!(x == x))
        return 0;
    // Limited before the cast, because converting a float outside the range of int16_t is
    // undefined. Full scale 1.0 arrives as 32768 and becomes 32767; 100.7 becomes 100 and -100.7
    // becomes -100.
    return static_cast<int16_t>(std::clamp(x, -32768.0f, 32767.0f));
}

} // namespace

void InterleaveInt16Scalar(const float *left, const float *right, int16_t *work, uint32_t frames)
{
    for (uint32_t i = 0; i < frames; i++)
    {
        work[2 * i] = LimitAndTruncate(left[i] * 32768.0f);
        work[2 * i + 1] = LimitAndTruncate(right[i] * 32768.0f);
    }
}

void InterleaveInt16Vector(const float *left, const float *right, int16_t *work, uint32_t frames)
{
    const uint32_t whole = frames & ~3u;
    const __m128 scale = _mm_set1_ps(32768.0f);
    const __m128 low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
    // As the scalar form: limited before the conversion (beyond 2^31 it would give 0x80000000, which the pack
    // makes -32768, the sign flipped), and not a number counts as silence.
    const auto limit = [&](__m128 x)
    { return _mm_min_ps(_mm_max_ps(_mm_and_ps(x, _mm_cmpord_ps(x, x)), low), high); };
    for (uint32_t i = 0; i < whole; i += 4)
    {
        const __m128 l = limit(_mm_mul_ps(_mm_loadu_ps(left + i), scale));
        const __m128 r = limit(_mm_mul_ps(_mm_loadu_ps(right + i), scale));
        // Converts by the current rounding mode, to nearest by default, so 100.7 becomes 101. The
        // values are already limited, so the pack below only narrows them.
        const __m128i lo = _mm_cvtps_epi32(_mm_unpacklo_ps(l, r));
        const __m128i hi = _mm_cvtps_epi32(_mm_unpackhi_ps(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(work + 2 * i), _mm_packs_epi32(lo, hi));
    }
    InterleaveInt16Scalar(left + whole, right + whole, work + 2 * whole, frames - whole);
}

// Adds to the destination instead of overwriting it, so the caller must have put something defined
// there; DMOPlugin::Process clears both channels first.
void AddInt16Scalar(const int16_t *work, float *left, float *right, uint32_t frames)
{
    constexpr float kScale = 1.0f / 32768.0f;
    for (uint32_t i = 0; i < frames; i++)
    {
        left[i] += work[2 * i] * kScale;
        right[i] += work[2 * i + 1] * kScale;
    }
}

void AddInt16Vector(const int16_t *work, float *left, float *right, uint32_t frames)
{
    const uint32_t whole = frames & ~3u;
    const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
    for (uint32_t i = 0; i < whole; i += 4)
    {
        // Eight samples are four frames. Unpacking the vector with itself puts each sample in the
        // upper half of a 32-bit lane, and the arithmetic shift brings it down with its sign: -2
        // is 0xFFFE, doubled to 0xFFFEFFFE, and shifted right by 16 it is -2 again.
        const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i *>(work + 2 * i));
        // Sign-extend the eight samples into two vectors of L R L R.
        const __m128 a = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(pairs, pairs), 16));
        const __m128 b = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(pairs, pairs), 16));
        const __m128 l = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 r = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        _mm_storeu_ps(left + i, _mm_add_ps(_mm_loadu_ps(left + i), _mm_mul_ps(l, scale)));
        _mm_storeu_ps(right + i, _mm_add_ps(_mm_loadu_ps(right + i), _mm_mul_ps(r, scale)));
    }
    AddInt16Scalar(work + 2 * whole, left + whole, right + whole, frames - whole);
}

} // namespace DMOKernels

namespace
{

// Accepts null, and clears the caller's pointer so that a second call does nothing.
template <typename T>
void ReleaseInterface(T *&p)
{
    if (p != nullptr)
    {
        p->Release();
        p = nullptr;
    }
}

// A successful query hands out a reference of its own, which the caller must release. Null means
// the object does not offer the interface.
template <typename T>
T *Query(DMO::IUnknownObject *object, const zik::GUID &iid)
{
    void *out = nullptr;
    if (!DMO::Succeeded(object->QueryInterface(iid, &out)))
        return nullptr;
    return static_cast<T *>(out);
}

// The result points into format instead of copying it, so format must stay alive and unchanged for
// as long as the type is used.
DMO::MediaType MakeType(const DMO::WaveFormatEx &format, uint32_t sampleSize)
{
    DMO::MediaType type{};
    type.majorType = DMO::MEDIATYPE_Audio;
    type.subType = DMO::MEDIASUBTYPE_PCM;
    type.fixedSizeSamples = true;
    type.temporalCompression = false;
    type.sampleSize = sampleSize;
    type.formatType = DMO::FORMAT_WaveFormatEx;
    type.formatSize = sizeof(DMO::WaveFormatEx);
    type.format = reinterpret_cast<const uint8_t *>(&format);
    return type;
}

int32_t RoundSaturated(float x)
{
    const float r = std::round(x);
    if (!(r == r))
        return 0;
    // As a float this constant is 2^31, the first value that no longer fits. Everything between
    // the two limits can be cast without overflow, and a NaN has already become 0.
    if (r >= 2147483647.0f)
        return std::numeric_limits<int32_t>::max();
    if (r <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

// A text of a fixed field, which the object may have left without its end.
zik::ustring FieldText(const char16_t (&field)[32])
{
    // Without a terminator the search ends at the end of the field and all 32 characters are
    // taken.
    const auto end = std::find(std::begin(field), std::end(field), u'\0');
    return zik::ustring(std::begin(field), end);
}

} // namespace

IMixPlugin *DMOPlugin::CreateInstance(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
{
    zik::GUID clsid{};
    if (!zik::ParseGuidString(library.path, clsid))
        return nullptr;
    void *out = nullptr;
    const std::string clsidText = zik::EncodeUTF8(zik::GuidToRegistryString(clsid));
    if (zik::CreateInprocInstance(clsidText, &clsid, &DMO::IID_IMediaObject, &out) != zik::InprocResult::OK ||
        out == nullptr)
        return nullptr;
    auto *object = static_cast<DMO::IMediaObject *>(out);
    // From here on two references are held, one for each interface, and each way out has to
    // release both or hand them to the plugin.
    auto *inPlace = Query<DMO::IMediaObjectInPlace>(object, DMO::IID_IMediaObjectInPlace);
    uint32_t inputs = 0, outputs = 0;
    if (inPlace == nullptr || !DMO::Succeeded(object->GetStreamCount(&inputs, &outputs)) || inputs != 1 ||
        outputs != 1)
    {
        ReleaseInterface(inPlace);
        object->Release();
        return nullptr;
    }
    // The plugin takes over both references and its destructor releases them. If the allocation
    // fails no destructor runs, so they are released by hand below.
    auto *plugin = new (std::nothrow) DMOPlugin(library, song, slot, object, inPlace, clsid.Data1);
    if (plugin == nullptr)
    {
        inPlace->Release();
        object->Release();
        return nullptr;
    }
    {
        // The slot is changed under the audio lock, and only once the plugin is fully constructed,
        // so that code holding the lock never meets a half-made one.
        AudioCriticalSection lock;
        slot.instance = plugin;
    }
    plugin->LinkIntoLibrary(library.instances);
    return plugin;
}

// The two parameter interfaces are optional: they stay null when the object lacks them, and the
// parameter methods then report no parameters, zeros or empty texts. The in-place interface has no
// such checks and must not be null.
DMOPlugin::DMOPlugin(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot, DMO::IMediaObject *object,
                     DMO::IMediaObjectInPlace *inPlace, uint32_t uid)
    : IMixPlugin(&library, &song, &slot), m_MediaObject(object), m_InPlace(inPlace),
      m_SampleRate(song.m_MixerSettings.mixRate), m_UID(uid)
{
    m_ParamInfo = Query<DMO::IMediaParamInfo>(object, DMO::IID_IMediaParamInfo);
    m_Params = Query<DMO::IMediaParams>(object, DMO::IID_IMediaParams);
    m_ChannelBuffers.Initialize(2, 2);
}

DMOPlugin::~DMOPlugin()
{
    ReleaseInterface(m_Params);
    ReleaseInterface(m_ParamInfo);
    ReleaseInterface(m_InPlace);
    ReleaseInterface(m_MediaObject);
}

uint32_t DMOPlugin::GetLatency() const
{
    int64_t latency = 0;
    if (!DMO::Succeeded(m_InPlace->GetLatency(&latency)) || latency <= 0)
        return 0;
    // The object reports units of 100 ns: 100000 units at 48000 Hz are 480 frames. The product is
    // formed in 128 bits because a large latency times the rate could overflow 64, and the result
    // is capped at INT32_MAX.
    const int64_t frames = static_cast<int64_t>(
        std::min<__int128>(static_cast<__int128>(latency) * m_SampleRate / 10000000, INT32_MAX));
    return static_cast<uint32_t>(frames);
}

uint32_t DMOPlugin::GetNumParameters() const
{
    uint32_t count = 0;
    if (m_ParamInfo == nullptr || !DMO::Succeeded(m_ParamInfo->GetParamCount(&count)))
        return 0;
    return count;
}

// Callers may read info only after true: a bad index returns before info is even cleared. True
// also implies that m_ParamInfo is not null, which GetParamDisplay relies on.
bool DMOPlugin::ParameterInfo(uint32_t index, DMO::ParamInfo &info) const
{
    if (m_ParamInfo == nullptr || index >= GetNumParameters())
        return false;
    info = {};
    return DMO::Succeeded(m_ParamInfo->GetParamInfo(index, &info));
}

float DMOPlugin::GetParameter(uint32_t index)
{
    DMO::ParamInfo info;
    float value = 0.0f;
    if (m_Params == nullptr || !ParameterInfo(index, info) || !DMO::Succeeded(m_Params->GetParam(index, &value)))
        return 0.0f;
    if (info.type == DMO::ParamType::Bool)
        return value;
    // Maps the object's range to 0..1: for a range of -50..50 a value of 0 becomes 50 / 100 = 0.5.
    // With an empty range the division is skipped, as it would be by zero.
    value -= info.minValue;
    if (info.minValue < info.maxValue)
        value /= info.maxValue - info.minValue;
    return value;
}

// The inverse of GetParameter, with the result fitted to the parameter's type. For an integer
// range of 0..4, 0.6 becomes 2.4 and is set as 2, so GetParameter then returns 0.5 and not 0.6.
void DMOPlugin::SetParameter(uint32_t index, float value)
{
    DMO::ParamInfo info;
    if (m_Params == nullptr || !ParameterInfo(index, info))
        return;
    if (info.type == DMO::ParamType::Bool)
    {
        value = value > 0.5f ? 1.0f : 0.0f;
        info.minValue = 0.0f;
        info.maxValue = 1.0f;
    }
    else if (info.minValue < info.maxValue)
    {
        value *= info.maxValue - info.minValue;
    }
    float d = info.minValue + value;
    // clamp requires its lower bound not to exceed the upper one, so a reversed range is left
    // unclamped.
    if (info.maxValue >= info.minValue)
        d = std::clamp(d, info.minValue, info.maxValue);
    if (info.type != DMO::ParamType::Float)
        d = std::round(d);
    m_Params->SetParam(index, d);
}

zik::ustring DMOPlugin::GetParamName(uint32_t index)
{
    DMO::ParamInfo info;
    return ParameterInfo(index, info) ? FieldText(info.label) : zik::ustring{};
}

zik::ustring DMOPlugin::GetParamLabel(uint32_t index)
{
    DMO::ParamInfo info;
    return ParameterInfo(index, info) ? FieldText(info.unitText) : zik::ustring{};
}

zik::ustring DMOPlugin::GetParamDisplay(uint32_t index)
{
    DMO::ParamInfo info;
    float value = 0.0f;
    if (m_Params == nullptr || !ParameterInfo(index, info) || !DMO::Succeeded(m_Params->GetParam(index, &value)))
        return {};
    switch (info.type)
    {
    case DMO::ParamType::Float: return zik::FormatFloat(value, zik::NumberFormat::Fixed(2));
    case DMO::ParamType::Bool:
        return (std::isfinite(value) && std::fabs(value) >= 1.0f) ? u"Yes" : u"No";
    case DMO::ParamType::Enumeration:
    {
        char16_t *text = nullptr;
        if (!DMO::Succeeded(m_ParamInfo->GetParamText(index, &text)) || text == nullptr)
            return {};
        // name, unit (which may be empty), then the values up to an empty string.
        std::vector<zik::ustring> strings;
        // The first two strings are taken even when empty, so that an empty unit does not end the
        // list; from the third on an empty string is the end. The count limit bounds the walk
        // through a list that never ends.
        for (const char16_t *p = text; strings.size() < 65536;)
        {
            const char16_t *end = p;
            while (*end != u'\0')
                end++;
            if (end == p && strings.size() >= 2)
                break;
            strings.emplace_back(p, end);
            p = end + 1;
        }
        // The text belongs to the caller once GetParamText succeeds. The strings are copies, so
        // they stay valid after it is freed.
        DMO::TaskMemFree(text);
        if (strings.empty())
            return {};
        const int32_t position = RoundSaturated(value - info.minValue);
        // The values follow name and unit: with a minimum of 1, a value of 3 has position 2 and is
        // entry 4. A position outside the list shows the parameter's name, strings[0], instead.
        const size_t entry = 2 + static_cast<size_t>(std::max(position, 0));
        const bool valid = position >= 0 && position != std::numeric_limits<int32_t>::max() && entry < strings.size();
        return valid ? strings[entry] : strings[0];
    }
    default: return zik::FormatInteger(RoundSaturated(value), zik::NumberFormat::Dec());
    }
}

// Offers stereo float first, at 8 bytes a frame, and falls back to 16-bit at 4 bytes a frame
// unless both input and output accept it. Without a song the rate of the constructor or the last
// resume stays in use.
void DMOPlugin::Resume()
{
    m_ResumedFlag = true;
    m_SampleRate = m_Song != nullptr ? m_Song->m_MixerSettings.mixRate : m_SampleRate;
    DMO::WaveFormatEx format{DMO::kWaveFormatFloat, 2, m_SampleRate, m_SampleRate * 8, 8, 32, 0};
    DMO::MediaType type = MakeType(format, 8);
    m_FloatMode = true;
    if (DMO::Succeeded(m_MediaObject->SetInputType(0, &type, 0)) &&
        DMO::Succeeded(m_MediaObject->SetOutputType(0, &type, 0)))
        return;
    // Whatever the object says to 16-bit, that is how it is fed from now on.
    m_FloatMode = false;
    format = {DMO::kWaveFormatPCM, 2, m_SampleRate, m_SampleRate * 4, 4, 16, 0};
    type = MakeType(format, 4);
    if (DMO::Succeeded(m_MediaObject->SetInputType(0, &type, 0)))
        m_MediaObject->SetOutputType(0, &type, 0);
}

void DMOPlugin::Suspend()
{
    m_ResumedFlag = false;
    // Flushed while the stream types are still set; after they are cleared the object has no
    // format until Resume sets one again.
    m_MediaObject->Flush();
    m_MediaObject->SetInputType(0, nullptr, DMO::kSetTypeClear);
    m_MediaObject->SetOutputType(0, nullptr, DMO::kSetTypeClear);
}

// Marks a break in the input and drops what the object has buffered, so that sound from before the
// jump does not run on after it. The formats stay as they are.
void DMOPlugin::PositionChanged()
{
    m_MediaObject->Discontinuity(0);
    m_MediaObject->Flush();
}

void DMOPlugin::Process(float *outLeft, float *outRight, uint32_t frames)
{
    if (frames == 0 || m_ChannelBuffers.NumInputs() < 2 || m_ChannelBuffers.NumOutputs() < 2)
        return;
    frames = std::min(frames, kPluginBufferFrames);
    float *left = FloatOutput(0), *right = FloatOutput(1);
    // Needed for the 16-bit path, which adds to these buffers; without it the previous block would
    // sound again.
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
    const uint64_t rendered = m_Song != nullptr ? m_Song->m_PlayState.renderedFrameCount : 0;
    // The stream time in units of 100 ns: 48000 frames at 48000 Hz give 10000000, one second. A
    // rate of 0 gives time 0 instead of a division by zero.
    const int64_t time =
        m_SampleRate > 0 ? std::min<uint64_t>(rendered * 10000000u / m_SampleRate, INT32_MAX) : 0;
    auto *bytes = reinterpret_cast<uint8_t *>(m_Work);
    if (m_FloatMode)
    {
        DMOKernels::InterleaveFloatVector(FloatInput(0), FloatInput(1), m_Work, frames);
        // The size is in bytes, two floats of 4 bytes for each frame. The object writes its result
        // over its input, so m_Work holds the processed block afterwards.
        m_InPlace->Process(frames * 8, bytes, time, 0);
        DMOKernels::DeinterleaveFloatVector(m_Work, left, right, frames);
    }
    else
    {
        // The same work buffer serves as 16-bit storage; at 4 bytes a frame a block fills at most
        // half of it.
        auto *samples = reinterpret_cast<int16_t *>(m_Work);
        DMOKernels::InterleaveInt16Vector(FloatInput(0), FloatInput(1), samples, frames);
        m_InPlace->Process(frames * 4, bytes, time, 0);
        DMOKernels::AddInt16Vector(samples, left, right, frames);
    }
    MixIntoOutput(outLeft, outRight, left, right, frames);
}
