// A test media object: a gain in place over float or 16-bit interleaved stereo, with one parameter of each type
// and the faults the tests ask for (TestDMOControl.h).

#include "plugins/dmo/MediaObject.h"
#include "tests/plugins/TestDMOControl.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

using namespace DMO;

namespace
{

// Guards g_Next alone; the counters are atomics, shared by all objects of the library and not
// reset by a new setup.
std::mutex g_Mutex;
TestDMO::Setup g_Next;
std::atomic<int> g_Created{0}, g_Released{0}, g_Flushes{0}, g_Discontinuities{0}, g_ProcessCalls{0};
std::atomic<std::uint16_t> g_FormatTag{0};
std::atomic<std::int64_t> g_LastTime{0};

// Cuts the text to 31 characters, so that the terminator always fits the field of 32.
void CopyText(char16_t (&field)[32], const char16_t *text)
{
    std::size_t i = 0;
    for (; text[i] != u'\0' && i < 31; i++)
        field[i] = text[i];
    field[i] = u'\0';
}

// One object behind four interfaces, with one reference count for all of them. The setup is copied
// in at creation, so a later QuaviroTestDMOSetup does not reach objects that exist already.
struct Object final : IMediaObject, IMediaObjectInPlace, IMediaParamInfo, IMediaParams
{
    std::atomic<std::uint32_t> references{1};
    TestDMO::Setup setup;
    // In the order of kInfo. Level starts at 0.5, so the audio is halved until a caller sets it.
    float values[TestDMO::NumParameters] = {1000.0f, 0.0f, 1.0f, 0.0f, 0.5f};
    bool floatType = false;

    Result QueryInterface(const zik::GUID &iid, void **out) override
    {
        *out = nullptr;
        // Each base has its own address inside the object, hence the casts. The unknown interface
        // is answered with the IMediaObject pointer whichever interface was asked, so that callers
        // can compare identities.
        if (iid == IID_IMediaObject || iid == IID_IUnknownObject)
            *out = static_cast<IMediaObject *>(this);
        else if (iid == IID_IMediaObjectInPlace && !setup.noInPlace)
            *out = static_cast<IMediaObjectInPlace *>(this);
        else if (iid == IID_IMediaParamInfo && !setup.noParameters)
            *out = static_cast<IMediaParamInfo *>(this);
        else if (iid == IID_IMediaParams && !setup.noParameters)
            *out = static_cast<IMediaParams *>(this);
        // Reached for a foreign id and for an interface the setup hides; the count stays as it
        // was.
        if (*out == nullptr)
            return kNoInterface;
        references++;
        return kOK;
    }
    std::uint32_t AddRef() override { return ++references; }
    std::uint32_t Release() override
    {
        // The new count is kept in a local because the member is gone after the delete.
        const std::uint32_t left = --references;
        if (left == 0)
        {
            g_Released++;
            delete this;
        }
        return left;
    }

    Result GetStreamCount(std::uint32_t *inputs, std::uint32_t *outputs) override
    {
        *inputs = setup.twoInputs ? 2 : 1;
        *outputs = 1;
        return kOK;
    }
    // Checks a format for either direction, but only the input's is remembered: Process works in
    // place and reads floatType.
    Result SetType(const MediaType *type, std::uint32_t flags, bool input)
    {
        // Handled before the type is looked at, since a clearing call may pass none.
        if (flags & kSetTypeClear)
        {
            if (input)
                g_FormatTag = 0;
            return kOK;
        }
        if (type == nullptr || !(type->majorType == MEDIATYPE_Audio) || !(type->formatType == FORMAT_WaveFormatEx) ||
            type->formatSize < sizeof(WaveFormatEx))
            return kTypeNotAccepted;
        WaveFormatEx format;
        std::memcpy(&format, type->format, sizeof(format));
        // Block align is channels times bytes per sample: 2 * 4 = 8 for float and 2 * 2 = 4 for
        // 16-bit.
        const bool isFloat = format.formatTag == kWaveFormatFloat && format.bitsPerSample == 32 && format.blockAlign == 8;
        const bool isInt = format.formatTag == kWaveFormatPCM && format.bitsPerSample == 16 && format.blockAlign == 4;
        if (format.channels != 2 || !(isFloat || isInt) || (isFloat && setup.rejectFloat))
            return kTypeNotAccepted;
        if (input)
        {
            g_FormatTag = format.formatTag;
            floatType = isFloat;
        }
        return kOK;
    }
    Result SetInputType(std::uint32_t, const MediaType *type, std::uint32_t flags) override
    {
        return SetType(type, flags, true);
    }
    Result SetOutputType(std::uint32_t, const MediaType *type, std::uint32_t flags) override
    {
        return SetType(type, flags, false);
    }
    Result Flush() override
    {
        g_Flushes++;
        return kOK;
    }
    Result Discontinuity(std::uint32_t) override
    {
        g_Discontinuities++;
        return kOK;
    }

    // The byte count covers both channels: 3840 bytes of float are 960 samples, or 480 frames. The
    // gain is read once, so a block has a single level.
    Result Process(std::uint32_t bytes, std::uint8_t *data, std::int64_t time, std::uint32_t) override
    {
        g_ProcessCalls++;
        g_LastTime = time;
        const float gain = values[TestDMO::Level];
        if (floatType)
        {
            auto *samples = reinterpret_cast<float *>(data);
            for (std::uint32_t i = 0; i < bytes / 4; i++)
                samples[i] *= gain;
        }
        else
        {
            auto *samples = reinterpret_cast<std::int16_t *>(data);
            // Rounds halves away from zero: at level 0.5 a sample of 3 becomes 2 and -3 becomes
            // -2.
            for (std::uint32_t i = 0; i < bytes / 2; i++)
                samples[i] = static_cast<std::int16_t>(std::lround(samples[i] * gain));
        }
        return kOK;
    }
    Result GetLatency(std::int64_t *latency) override
    {
        // A negative latency in the setup asks for a failing call; the caller's value is then left
        // alone.
        if (setup.latency < 0)
            return kFail;
        *latency = setup.latency;
        return kOK;
    }

    Result GetParamCount(std::uint32_t *count) override
    {
        *count = TestDMO::NumParameters;
        return kOK;
    }
    Result GetParamInfo(std::uint32_t index, ParamInfo *info) override
    {
        // One row for each parameter, in index order; the index is checked before the table is
        // read.
        static const struct
        {
            ParamType type;
            float minValue, maxValue;
            const char16_t *unit, *label;
        } kInfo[] = {
            {ParamType::Float, 20.0f, 20000.0f, u"Hz", u"Frequency"}, {ParamType::Bool, 0.0f, 1.0f, u"", u"Enabled"},
            {ParamType::Enumeration, 1.0f, 3.0f, u"", u"Shape"},      {ParamType::Integer, -5.0f, 5.0f, u"", u"Steps"},
            {ParamType::Float, 0.0f, 1.0f, u"x", u"Level"},
        };
        if (index >= TestDMO::NumParameters)
            return kInvalidArgument;
        info->type = kInfo[index].type;
        info->caps = 0;
        info->minValue = kInfo[index].minValue;
        info->maxValue = kInfo[index].maxValue;
        info->neutralValue = kInfo[index].minValue;
        CopyText(info->unitText, kInfo[index].unit);
        CopyText(info->label, kInfo[index].label);
        return kOK;
    }
    Result GetParamText(std::uint32_t index, char16_t **text) override
    {
        if (index != TestDMO::Shape)
            return kFail;
        // Strings one after the other: the label, an empty unit, then a name for each value from 1
        // to 3. The literal's own terminator follows the last \0 and makes the empty string that
        // ends the list, so sizeof has to include it: 24 characters, 48 bytes.
        static const char16_t kList[] = u"Shape\0\0Sine\0Square\0Saw\0";
        // The caller owns the text and frees it with the task allocator, so the static list itself
        // cannot be handed out.
        auto *copy = static_cast<char16_t *>(TaskMemAlloc(sizeof(kList)));
        std::memcpy(copy, kList, sizeof(kList));
        *text = copy;
        return kOK;
    }
    Result GetParam(std::uint32_t index, float *value) override
    {
        if (index >= TestDMO::NumParameters)
            return kInvalidArgument;
        *value = values[index];
        return kOK;
    }
    Result SetParam(std::uint32_t index, float value) override
    {
        if (index >= TestDMO::NumParameters)
            return kInvalidArgument;
        values[index] = value;
        return kOK;
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t QuaviroCreateInstance(const void *, const void *iid,
                                                                                     void **out)
{
    // Starts with one reference, held by this function. A successful query makes it two and the
    // Release below leaves the caller's one; after a failed query that Release deletes the object.
    auto *object = new Object;
    {
        std::lock_guard lock(g_Mutex);
        object->setup = g_Next;
    }
    g_Created++;
    zik::GUID wanted;
    std::memcpy(&wanted, iid, sizeof(wanted));
    const Result result = object->QueryInterface(wanted, out);
    object->Release();
    return result;
}

extern "C" __attribute__((visibility("default"))) void QuaviroTestDMOSetup(const TestDMO::Setup *setup)
{
    std::lock_guard lock(g_Mutex);
    g_Next = setup != nullptr ? *setup : TestDMO::Setup{};
}

extern "C" __attribute__((visibility("default"))) TestDMO::Stats QuaviroTestDMOStats()
{
    // Each counter is loaded by itself, so the numbers belong together only while no object is
    // working.
    return {g_Created.load(), g_Released.load(), g_Flushes.load(), g_Discontinuities.load(),
            g_ProcessCalls.load(), g_FormatTag.load(), g_LastTime.load()};
}
