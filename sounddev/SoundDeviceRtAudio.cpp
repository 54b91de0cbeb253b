/*
 * Plays and records through RtAudio: it lists the devices of the APIs compiled into the library
 * and drives one stream for a chosen device. A device is known by an ID of API name and index,
 * which the enumeration writes and the constructor, the caps queries and the open call parse
 * again. Opening turns the settings into stream parameters; from then on the library's thread
 * enters the callback, which keeps the buffer pointers in members while the base's locked fill
 * runs. A stop or close asked for while the calling thread holds the source's lock only silences
 * the callback and sets a pending flag. The idle call finishes that work later, and it also
 * notices a stream the library closed by itself.
 */
#include "sounddev/SoundDeviceRtAudio.h"

#include "common/Charset.h"
#include "common/EventTrace.h"
#include "common/Format.h"
#include "common/NumberText.h"
#include "common/StringUtils.h"
#include "platform/FailedAssertion.h"

#include <cctype>
#include <cstring>

namespace SoundDevice
{

namespace
{

constexpr int32_t Win = SystemClassWindows, Lin = SystemClassLinux, Mac = 3, BSD = 4;

ustring FromUtf8(const std::string &text)
{
    return zik::ToWide(zik::Charset::UTF8, std::string_view(text));
}

// Rates a device by its API and the system class. The default output of ALSA on Linux, for
// example, gets default_ 1 and flags {2, 1, -1, 1, 1, -1, -1}; on another system the same API gets
// {1, -1, -1, -1, 1, 1, -1}.
void Grade(DeviceInfo &info, RtAudio::Api api, const std::string &displayName, const SysInfo &sys, bool isDefault)
{
    const int32_t cls = sys.SystemClass;
    const bool win = cls == Win;
    auto set = [&](const char16_t *apiName, int32_t def, int8_t usability, int8_t level, int8_t compatible, int8_t a,
                   int8_t io, int8_t mixing) {
        info.apiName = apiName;
        // The rank passed in counts only for the API's default output; its other devices get 0.
        info.default_ = isDefault ? def : 0;
        info.flags = {usability, level, compatible, a, io, mixing, -1};
    };
    // ALSA and PulseAudio are this system's own sound APIs: of a good level here, so that a Linux device is not
    // taken for a deprecated one.
    const int8_t linuxLevel = cls == Lin ? 1 : -1;
    switch (api)
    {
    case RtAudio::LINUX_ALSA:
        set(u"ALSA", 1, cls == Lin ? 2 : 1, linuxLevel, -1, cls == Lin ? 1 : -1, 1, cls == Lin ? -1 : 1);
        break;
    case RtAudio::LINUX_PULSE:
        set(u"PulseAudio", 2, cls == Lin ? 2 : 1, linuxLevel, -1, cls == Lin ? 1 : -1, 1, 2);
        break;
    case RtAudio::LINUX_OSS:
        set(u"OSS", 1, cls == BSD ? 2 : (cls == Lin ? -3 : -5), -1, -1, cls == BSD ? 1 : -1, 1, cls == BSD ? -1 : 1);
        break;
    case RtAudio::UNIX_JACK:
        set(u"JACK", 2, (cls == Lin || cls == Mac) ? 2 : 1, 1, 1, cls == Lin ? 1 : -1, 1, 2);
        break;
    case RtAudio::MACOSX_CORE:
        set(u"CoreAudio", 1, cls == Mac ? 2 : -5, 1, 1, cls == Mac ? 1 : -1, 1, 2);
        break;
    case RtAudio::WINDOWS_WASAPI:
        set(u"WASAPI", 1, win ? 2 : -5, -1, -1, win ? 1 : -1, 1, 2);
        break;
    // IsWine matters only on Windows: usability is 2 there, 1 under Wine and -5 on other systems.
    case RtAudio::WINDOWS_ASIO:
        set(u"ASIO", 1, win ? (sys.IsWine ? 1 : 2) : -5, -1, -1, (win && !sys.IsWine) ? 1 : -1, 1, -1);
        break;
    case RtAudio::WINDOWS_DS:
        set(u"DirectSound", 2, -4, -1, -1, -1, 1, 1);
        break;
    // An API without a case keeps the library's display name and stays ungraded.
    default:
        info.apiName = FromUtf8(displayName);
        info.default_ = 0;
        info.flags = {};
        break;
    }
}

// Leaves `result` untouched when it returns false, so the caller must check the return value
// before using it.
bool RtFormatOf(SampleFormat format, RtAudioFormat &result)
{
    switch (format)
    {
    case SampleFormat::Int8:
    case SampleFormat::Unsigned8:
        result = RTAUDIO_SINT8;
        return true;
    case SampleFormat::Int16:
        result = RTAUDIO_SINT16;
        return true;
    case SampleFormat::Int24:
        result = RTAUDIO_SINT24;
        return true;
    case SampleFormat::Int32:
        result = RTAUDIO_SINT32;
        return true;
    case SampleFormat::Float32:
        result = RTAUDIO_FLOAT32;
        return true;
    case SampleFormat::Float64:
        result = RTAUDIO_FLOAT64;
        return true;
    // InternalOpen then fails without sending a message, since no RtAudioError was thrown.
    default:
        return false;
    }
}

} // namespace

// Takes the index from an ID such as "alsa,3", giving 3. An ID that does not split into exactly
// two parts gives 0, the library's first device.
uint32_t CRtAudioDevice::ParseDeviceIndex(const DeviceInfo &info)
{
    const auto parts = zik::Split(info.internalID, u",");
    if (parts.size() != 2)
        return 0;
    return static_cast<uint32_t>(zik::ParseNumber<int32_t>(zik::ustring_view(parts[1])));
}

// Finds the API by comparing the first part of the ID with the library's API names; without a
// match m_Api keeps its initial value.
CRtAudioDevice::CRtAudioDevice(DeviceInfo info, SysInfo sysInfo) : Base(std::move(info), std::move(sysInfo))
{
    ZIK_TRACE_SCOPE();
    RtAudioApi &rt = CurrentRtAudioApi();
    const auto parts = zik::Split(m_Info.internalID, u",");
    if (parts.size() == 2)
    {
        const std::string name = zik::FromWide(zik::Charset::UTF8, parts[0]);
        for (const RtAudio::Api api : rt.getCompiledApi())
        {
            if (rt.getApiName(api) == name)
            {
                m_Api = api;
                break;
            }
        }
    }
    // A failed creation leaves m_RtAudio null instead of throwing out of the constructor. The caps
    // queries then return empty results and InternalOpen returns false.
    try
    {
        m_RtAudio = rt.Create(m_Api);
    }
    catch (const RtAudioError &)
    {
        m_RtAudio.reset();
    }
}

CRtAudioDevice::~CRtAudioDevice()
{
    // This has to run here: once the base's destructor has begun, virtual calls no longer reach
    // this class's overrides.
    Close();
    // Open does not ask for Init, and Close does nothing for a device that was never inited.
    if (InternalIsOpen())
        InternalClose();
    // Released last, since the calls above still ask the instance about its stream and close it.
    m_RtAudio.reset();
}

// Creates a temporary instance for each API. An API or device that throws is skipped, so one
// broken sound system does not hide the others.
std::vector<DeviceInfo> CRtAudioDevice::EnumerateDevices(const SysInfo &sysInfo)
{
    ZIK_TRACE_SCOPE();
    RtAudioApi &rt = CurrentRtAudioApi();
    std::vector<DeviceInfo> result;
    for (const RtAudio::Api api : rt.getCompiledApi())
    {
        if (api == RtAudio::RTAUDIO_DUMMY)
            continue;
        std::unique_ptr<RtAudioInstance> rtAudio;
        try
        {
            rtAudio = rt.Create(api);
        }
        catch (const RtAudioError &)
        {
            continue;
        }
        const std::string apiName = rt.getApiName(api);
        const std::string displayName = rt.getApiDisplayName(api);
        unsigned int count = 0;
        try
        {
            count = rtAudio->getDeviceCount();
        }
        catch (const RtAudioError &)
        {
            continue;
        }
        for (unsigned int i = 0; i < count; i++)
        {
            RtAudio::DeviceInfo device;
            try
            {
                device = rtAudio->getDeviceInfo(i);
            }
            catch (const RtAudioError &)
            {
                continue;
            }
            // Skipping does not renumber: if device 1 of three was not probed, the IDs still end
            // in 0 and 2, the indices the library expects back.
            if (!device.probed)
                continue;
            DeviceInfo info;
            info.type = u"RtAudio-" + FromUtf8(apiName);
            info.internalID = zik::Join(std::vector<ustring>{FromUtf8(apiName), zik::ToText<ustring>(i)}, u",");
            info.name = FromUtf8(device.name);
            info.apiPath = {u"RtAudio"};
            info.extraData[u"RtAudio-ApiDisplayName"] = FromUtf8(displayName);
            info.useNameAsIdentifier = true;
            Grade(info, api, displayName, sysInfo, device.isDefaultOutput);
            result.push_back(std::move(info));
        }
    }
    return result;
}

// Asks the library each time instead of keeping a flag, so a stream it closed by itself counts as
// closed at once.
bool CRtAudioDevice::InternalIsOpen() const
{
    return m_RtAudio && m_RtAudio->isStreamOpen();
}

// Only Available and CanInput depend on the device; the rest is fixed for this back end. A query
// that throws gives default caps.
DeviceCaps CRtAudioDevice::InternalGetDeviceCaps()
{
    ZIK_TRACE_SCOPE();
    DeviceCaps caps;
    if (!m_RtAudio)
        return caps;
    RtAudio::DeviceInfo device;
    try
    {
        device = m_RtAudio->getDeviceInfo(ParseDeviceIndex(m_Info));
    }
    catch (const RtAudioError &)
    {
        return DeviceCaps{};
    }
    caps.Available = device.probed;
    caps.CanUpdateInterval = true;
    caps.CanSampleFormat = true;
    caps.CanExclusiveMode = true;
    caps.CanBoostThreadPriority = true;
    caps.CanKeepDeviceRunning = false;
    caps.CanUseHardwareTiming = false;
    caps.CanChannelMapping = false;
    caps.CanDriverPanel = false;
    caps.HasInternalDither = false;
    caps.CanInput = device.inputChannels > 0;
    caps.HasNamedInputSources = true;
    caps.ExclusiveModeDescription = u"Exclusive Mode";
    return caps;
}

// The suggested base rates are ignored, because the library reports the device's own rates.
DeviceDynamicCaps CRtAudioDevice::GetDeviceDynamicCaps(const std::vector<uint32_t> &)
{
    ZIK_TRACE_SCOPE();
    DeviceDynamicCaps caps;
    if (!m_RtAudio)
        return caps;
    RtAudio::DeviceInfo device;
    try
    {
        device = m_RtAudio->getDeviceInfo(ParseDeviceIndex(m_Info));
    }
    catch (const RtAudioError &)
    {
        return caps;
    }
    if (!device.probed)
        return caps;
    for (unsigned int c = 0; c < device.inputChannels; c++)
        caps.inputSourceNames.emplace_back(c, u"Channel " + zik::ToText<ustring>(c + 1));
    for (unsigned int c = 0; c < device.inputChannels; c++)
        caps.inputSourceNames.emplace_back(c, zik::FormatPlaceholders(u"Input Channel %1", {zik::ToText<ustring>(c)}));
    // Reverses the library's order: 44100, 48000, 96000 becomes 96000, 48000, 44100.
    caps.supportedSampleRates.assign(device.sampleRates.rbegin(), device.sampleRates.rend());
    caps.supportedExclusiveSampleRates = caps.supportedSampleRates;
    caps.supportedSampleFormats = {SampleFormat::Float32};
    const std::pair<RtAudioFormat, SampleFormat> formats[] = {
        {RTAUDIO_SINT8, SampleFormat::Int8},   {RTAUDIO_SINT16, SampleFormat::Int16},
        {RTAUDIO_SINT24, SampleFormat::Int24}, {RTAUDIO_SINT32, SampleFormat::Int32},
        {RTAUDIO_FLOAT32, SampleFormat::Float32}, {RTAUDIO_FLOAT64, SampleFormat::Float64}};
    // nativeFormats is a bit mask, so several entries can match; they are added in the order of
    // the table.
    for (const auto &[bit, format] : formats)
    {
        if (device.nativeFormats & bit)
            caps.supportedExclusiveModeSampleFormats.push_back(format);
    }
    for (unsigned int c = 0; c < device.outputChannels; c++)
        caps.channelNames.push_back(zik::FormatPlaceholders(u"Output Channel %1", {zik::ToText<ustring>(c)}));
    return caps;
}

// Turns a library message into a phrase for the user. Known causes are matched on a lower-case
// copy; anything else keeps its wording, trimmed. "RtApiAlsa::probeDeviceOpen: Unable to open."
// becomes "unable to open".
ustring CRtAudioDevice::ErrorInWords(const std::string &message)
{
    std::string text = message;
    // "RtApi::openStream: ", "RtApiJack::probeDeviceOpen: ": which function failed says nothing to a user.
    if (text.starts_with("RtApi"))
    {
        // The search for a colon and a space passes over the "::" of the function name. Requiring
        // "::" before it keeps a message such as "RtApi failed: reason" whole.
        if (const auto colon = text.find(": "); colon != std::string::npos && text.find("::") < colon)
            text.erase(0, colon + 2);
    }
    std::string lower = text;
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Searches the text after the prefix was cut, so the "Jack" in "RtApiJack::" does not count as
    // a match.
    const auto has = [&](const char *part) { return lower.find(part) != std::string::npos; };
    if (has("jack server not found") || (has("jack") && has("connection error")))
        return u"the JACK server is not running";
    if (has("pulseaudio") && (has("connect") || has("server")))
        return u"the PulseAudio server is not running or refused the connection";
    // Asked for by its index in a list that has become shorter: a sound server that stopped took it along.
    if (has("device parameter value is invalid") || has("device id is invalid") || has("invalid device"))
        return u"the device is no longer listed (its sound server may have stopped)";
    if (has("busy"))
        return u"the device is in use by another program";
    while (!text.empty() && (text.back() == '.' || text.back() == '!' || text.back() == ' ' || text.back() == '\n'))
        text.pop_back();
    // Lowers a leading capital unless a second one follows, so "Unable" becomes "unable" but
    // "ALSA" stays. The casts are needed because isupper and tolower are undefined for negative
    // char values.
    if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) &&
        !(text.size() > 1 && std::isupper(static_cast<unsigned char>(text[1]))))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return FromUtf8(text);
}

// Only the two warning types are lowered in level; every other RtAudio error type is sent as an
// error.
void CRtAudioDevice::SendError(const RtAudioError &error)
{
    int32_t level = MessageLevelError;
    if (error.getType() == RtAudioError::WARNING)
        level = MessageLevelWarning;
    else if (error.getType() == RtAudioError::DEBUG_WARNING)
        level = 5;
    SendDeviceMessage(level, ErrorInWords(error.getMessage()));
}

bool CRtAudioDevice::InternalOpen()
{
    ZIK_TRACE_SCOPE();
    // The stream of a close asked for under the source's lock is still open.
    if (!m_RtAudio || m_ClosePending)
        return false;
    m_Silenced = false;
    m_StopPending = false;
    try
    {
        RtAudioFormat format = 0;
        if (!RtFormatOf(m_Settings.sampleFormat, format))
            return false;
        const uint32_t device = ParseDeviceIndex(m_Info);
        m_InputParameters = {device, m_Settings.InputChannels, m_Settings.InputSourceID};
        const auto &channels = m_Settings.Channels;
        // RtAudio takes a first channel and a count, so only the first entry of the channel
        // mapping is used and the others follow it on the device.
        m_OutputParameters = {device, m_Settings.GetOutputChannels(),
                              channels.empty() ? 0u : static_cast<unsigned int>(channels.ToDevice(0))};
        // Frames per buffer: 48000 Hz with an interval of 0.01 s gives 480. The clamp keeps a
        // negative result from becoming a huge unsigned number.
        m_BufferFrames = static_cast<unsigned int>(
            std::max(0, zik::saturate_round<int32_t>(m_Settings.Samplerate * m_Settings.UpdateInterval)));
        m_StreamOptions = RtAudio::StreamOptions{};
        m_StreamOptions.flags = 0;
        // Buffers needed to cover the latency: 48000 * 0.05 / 480 = 5. It needs m_BufferFrames
        // from the step above, and a size of 0 skips the division.
        m_StreamOptions.numberOfBuffers = m_BufferFrames ? static_cast<unsigned int>(std::max(
                                                               0, zik::saturate_round<int32_t>(m_Settings.Samplerate *
                                                                                               m_Settings.Latency /
                                                                                               m_BufferFrames)))
                                                         : 0;
        m_StreamOptions.priority = 0;
        m_StreamOptions.streamName = zik::FromWide(zik::Charset::UTF8, m_AppInfo.Name);
        if (m_Settings.BoostThreadPriority)
        {
            m_StreamOptions.flags |= RTAUDIO_SCHEDULE_REALTIME;
            m_StreamOptions.priority = m_AppInfo.BoostedThreadPriorityXP;
        }
        // Comes after the latency calculation and replaces its buffer count. With 480 frames at
        // 48000 Hz, two buffers make 20 ms whatever latency was set.
        if (m_Settings.ExclusiveMode)
        {
            m_StreamOptions.flags |= RTAUDIO_MINIMIZE_LATENCY | RTAUDIO_HOG_DEVICE;
            m_StreamOptions.numberOfBuffers = 2;
        }
        const RtAudio::Api current = m_RtAudio->getCurrentApi();
        if (current == RtAudio::WINDOWS_WASAPI)
            m_ClipFloat = true;
        else if (current == RtAudio::WINDOWS_DS)
            m_ClipFloat = !m_SysInfo.IsWine;
        // A null parameter block leaves that direction out of the stream. The library writes the
        // buffer size and buffer count it really uses back through the pointers, so the members
        // hold actual values afterwards. It also keeps `this` for the callback, so the device must
        // outlive the stream.
        m_RtAudio->openStream(m_OutputParameters.nChannels ? &m_OutputParameters : nullptr,
                              m_Settings.InputChannels ? &m_InputParameters : nullptr, format, m_Settings.Samplerate,
                              &m_BufferFrames, &CRtAudioDevice::RtAudioCallback, this, &m_StreamOptions);
    }
    catch (const RtAudioError &error)
    {
        SendError(error);
        return false;
    }
    return true;
}

bool CRtAudioDevice::InternalStart()
{
    ZIK_TRACE_SCOPE();
    // Cleared before the stream starts, or the first callbacks could still deliver silence.
    // Starting also withdraws a close that was put off.
    m_Silenced = false;
    m_ClosePending = false;
    if (m_StopPending)
    {
        // The stream never stopped: it only played silence since.
        m_StopPending = false;
        return true;
    }
    try
    {
        m_RtAudio->startStream();
    }
    catch (const RtAudioError &error)
    {
        SendError(error);
        return false;
    }
    return true;
}

void CRtAudioDevice::InternalStop()
{
    ZIK_TRACE_SCOPE();
    // Set before the lock is checked, so the callback stops reading the source even when the
    // stream itself must run on.
    m_Silenced = true;
    // Stopping waits for the callback, which may itself be waiting for the lock this thread holds,
    // so the two would block each other.
    if (SourceIsLockedByCurrentThread())
    {
        m_StopPending = true;
        return;
    }
    StopStream();
}

void CRtAudioDevice::StopStream()
{
    try
    {
        // RtAudio 5's JACK stop waits for the drain on a condition without holding its mutex, which can hang;
        // a JACK client has nothing queued worth draining, so it is stopped at once.
        if (m_RtAudio->getCurrentApi() == RtAudio::UNIX_JACK)
            m_RtAudio->abortStream();
        else
            m_RtAudio->stopStream();
    }
    catch (const RtAudioError &error)
    {
        SendError(error);
    }
}

// Does nothing while this thread still holds the lock; the flag then stays set for the next idle
// call or close.
void CRtAudioDevice::FinishPendingStop()
{
    if (!m_StopPending || SourceIsLockedByCurrentThread())
        return;
    // Cleared first, so a stop that fails is reported once and not tried again at each idle call.
    m_StopPending = false;
    StopStream();
}

// Finishes a postponed stop, then a postponed close, and only then looks for a lost stream.
// Returns true when it closed the device or reported a loss.
bool CRtAudioDevice::OnIdle()
{
    ZIK_TRACE_SCOPE();
    FinishPendingStop();
    if (m_ClosePending && !SourceIsLockedByCurrentThread())
    {
        Close();
        return true;
    }
    // RtAudio closes the stream on a thread of its own when its JACK server goes away.
    if (!IsPlaying() || !m_RtAudio || m_RtAudio->isStreamOpen())
        return false;
    StreamLost(StreamLossReasonText);
    return true;
}

// Returns false when the close was postponed or failed, and true when the stream is closed,
// including when the library had closed it already.
bool CRtAudioDevice::InternalClose()
{
    ZIK_TRACE_SCOPE();
    if (m_RtAudio && !m_RtAudio->isStreamOpen())
        return true; // closed by the library already (see OnIdle)
    if (SourceIsLockedByCurrentThread())
    {
        ZIK_ASSERT_REPORT(!"Close while holding the source lock");
        // Closing would wait for a callback that may be waiting for this very lock: the stream stays open and
        // silent, as after a stop asked for here, and is closed when the device is next idle.
        m_Silenced = true;
        m_ClosePending = true;
        return false;
    }
    // The lock is known to be free here, so a postponed stop is really carried out before the
    // stream is closed.
    m_ClosePending = false;
    FinishPendingStop();
    try
    {
        m_RtAudio->closeStream();
    }
    catch (const RtAudioError &error)
    {
        SendError(error);
        return false;
    }
    return true;
}

int64_t CRtAudioDevice::InternalGetStreamPosition() const
{
    if (!m_RtAudio)
        return 0;
    // Stream time is in seconds, so 1.5 s at 48000 Hz gives frame 72000.
    return zik::saturate_round<int64_t>(m_RtAudio->getStreamTime() * m_RtAudio->getStreamSampleRate());
}

// Uses the sizes the library settled on, not the requested ones: 5 buffers of 480 frames at 48000
// Hz give a latency of 0.05 s and an interval of 0.01 s. Without a sample rate both times keep
// their defaults.
BufferAttributes CRtAudioDevice::InternalGetEffectiveBufferAttributes() const
{
    BufferAttributes attributes;
    const double rate = m_Settings.Samplerate;
    if (rate > 0)
    {
        attributes.Latency = double(m_BufferFrames) * m_StreamOptions.numberOfBuffers / rate;
        attributes.UpdateInterval = m_BufferFrames / rate;
    }
    attributes.NumBuffers = static_cast<int32_t>(m_StreamOptions.numberOfBuffers);
    return attributes;
}

Statistics CRtAudioDevice::GetStatistics() const
{
    ZIK_TRACE_SCOPE();
    Statistics result;
    const double rate = m_Settings.Samplerate;
    if (rate <= 0)
        return result;
    long latency = 0;
    if (m_RtAudio && m_RtAudio->isStreamOpen())
    {
        try
        {
            latency = m_RtAudio->getStreamLatency();
        }
        catch (const RtAudioError &)
        {
            latency = 0;
        }
        // For a stream in both directions the library reports the sum of input and output latency,
        // so half is taken as the output's share: 2048 frames become 1024.
        if (m_InputParameters.nChannels > 0 && m_OutputParameters.nChannels > 0)
            latency /= 2;
    }
    // When the library reports no latency, the figure stored by the last fill is used, such as
    // 2400 frames / 48000 = 0.05 s.
    result.InstantaneousLatency = latency > 0 ? latency / rate : m_LastLatencyFrames.load() / rate;
    result.LastUpdateInterval = m_LastCallbackFrames.load() / rate;
    return result;
}

// RtAudio takes a plain function pointer, so the object comes back through `userData`. The stream
// time and status are not used.
int CRtAudioDevice::RtAudioCallback(void *output, void *input, unsigned int frames, double, RtAudioStreamStatus,
                                    void *userData)
{
    return static_cast<CRtAudioDevice *>(userData)->AudioCallback(output, input, frames);
}

// Runs on the library's thread. Returning 0 keeps the stream running; other values would make
// RtAudio stop it, so silence is written as data instead.
int CRtAudioDevice::AudioCallback(void *output, void *input, unsigned int frames)
{
    // This path touches neither the source nor its lock, so it cannot block on a thread that
    // stopped the device while holding that lock.
    if (m_Silenced.load())
    {
        // A stream with input only has no output buffer.
        if (output)
            std::memset(output, m_Settings.sampleFormat == SampleFormat::Unsigned8 ? 0x80 : 0,
                        std::size_t(frames) * m_Settings.GetBytesPerFrame());
        return 0;
    }
    m_CallbackOutput = output;
    m_CallbackInput = input;
    m_CallbackFrames = frames;
    SourceFillAudioBufferLocked();
    // The buffers belong to the library and are valid only during this call, so no pointer to them
    // is kept.
    m_CallbackOutput = nullptr;
    m_CallbackInput = nullptr;
    m_CallbackFrames = 0;
    return 0;
}

void CRtAudioDevice::InternalFillAudioBuffer()
{
    // The frame count is nonzero only inside the callback, so a fill from elsewhere has no buffer
    // and does nothing.
    if (m_CallbackFrames == 0)
        return;
    // Counts the frames this callback really got, while the prepare call below is given the opened
    // buffer size. The two agree when the callback delivers full buffers.
    const uint32_t latency = m_CallbackFrames * m_StreamOptions.numberOfBuffers;
    SourceLockedAudioReadPrepare(m_CallbackFrames, m_BufferFrames * m_StreamOptions.numberOfBuffers);
    SourceLockedAudioRead(m_CallbackOutput, m_CallbackInput, m_CallbackFrames);
    m_LastLatencyFrames.store(latency);
    m_LastCallbackFrames.store(m_CallbackFrames);
    SourceLockedAudioReadDone();
}

namespace
{
// Constructed during static initialisation, so the component needs no explicit registration call.
const zik::ComponentRegistration<ComponentRtAudio> g_RegisterRtAudio;
}

} // namespace SoundDevice
