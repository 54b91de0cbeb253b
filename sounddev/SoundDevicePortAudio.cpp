/*
 * Plays through PortAudio: it lists the library's outputs, finds a listed one again in a new
 * session and runs a callback stream on it. Open, start, stop and close go through m_Thread->Run,
 * whose empty result means the wait was given up; LoseStream then leaves the stream behind. The
 * callback reaches the device through a gate that can be shut, and fills its buffer under the
 * source lock. A stop or close asked for by a thread that holds this lock cannot wait for the
 * callback, so it sets a pending flag and OnIdle finishes it.
 */
#include "sounddev/SoundDevicePortAudio.h"

#include "common/Charset.h"
#include "common/EventTrace.h"
#include "common/NumberText.h"
#include "platform/FailedAssertion.h"

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace SoundDevice
{

namespace
{

constexpr int32_t Win = SystemClassWindows, Lin = SystemClassLinux, Mac = 3, BSD = 4;

ustring FromUtf8(const char *text)
{
    return text ? zik::ToWide(zik::Charset::UTF8, std::string_view(text)) : ustring();
}

// paNoDevice is negative, so a device that was not found ends as paInDevelopment without a lookup.
// The switches on m_HostApiType then take their default branch.
PaHostApiTypeId HostApiTypeOf(PaDeviceIndex device)
{
    PaApi &pa = CurrentPaApi();
    const PaDeviceInfo *info = device >= 0 ? pa.GetDeviceInfo(device) : nullptr;
    const PaHostApiInfo *host = info ? pa.GetHostApiInfo(info->hostApi) : nullptr;
    return host ? host->type : paInDevelopment;
}

// Display name, the default_ of a host API's default device, and the grades: one row per host API type.
void Grade(DeviceInfo &info, PaHostApiTypeId type, const PaHostApiInfo &host, const SysInfo &sys, bool isDefault)
{
    const int32_t cls = sys.SystemClass;
    const bool win = cls == Win, winNative = win && !sys.IsWine;
    // def reaches default_ for the host API's default output; another device of that API gets 0.
    // The arguments follow the field order of info.flags and must keep it. For ASIO the third
    // argument, usability, is 2 on native Windows, 1 on Wine and -5 elsewhere.
    auto set = [&](const char16_t *apiName, int32_t def, int8_t usability, int8_t level, int8_t compatible, int8_t api,
                   int8_t io, int8_t mixing) {
        info.apiName = apiName;
        info.default_ = isDefault ? def : 0;
        info.flags = {usability, level, compatible, api, io, mixing, -1};
    };
    switch (type)
    {
    case paDirectSound:
        set(u"DirectSound", 2, win ? -3 : -5, -1, -1, -1, 1, 1);
        break;
    case paMME:
        set(u"MME", 1, win ? -3 : -5, -1, -1, -1, 1, 1);
        break;
    case paASIO:
        set(u"ASIO", 1, win ? (sys.IsWine ? 1 : 2) : -5, -1, -1, winNative ? 1 : -1, 1, -1);
        break;
    case paCoreAudio:
        set(u"CoreAudio", 1, cls == Mac ? 2 : -5, -1, 1, cls == Mac ? 1 : -1, 1, 2);
        break;
    case paOSS:
        set(u"OSS", 1, cls == BSD ? 2 : (cls == Lin ? -3 : -5), 1, -1, cls == BSD ? 1 : -1, 1, cls == BSD ? -1 : 1);
        break;
    case paALSA:
        set(u"ALSA", 1, cls == Lin ? 2 : 1, 1, -1, cls == Lin ? 1 : -1, 1, cls == Lin ? -1 : 1);
        break;
    case paAL:
        set(u"OpenAL", 1, 2, 1, -1, -1, 1, 1);
        break;
    case paWDMKS:
        set(u"WaveRT", 1, win ? (sys.IsWine ? -4 : 2) : -5, 1, -1, winNative ? 1 : -1, 1, -1);
        break;
    case paJACK:
        // A native API here, of a good level, so that a Linux device is not taken for a deprecated one.
        set(u"JACK", 2, (cls == Lin || cls == Mac) ? 2 : 1, cls == Lin ? 1 : -1, 1, cls == Lin ? 1 : -1, 1, 2);
        break;
    case paWASAPI:
        set(u"WASAPI", 1, win ? 2 : -5, 1, -1, win ? 1 : -1, 1, 2);
        break;
    default:
        info.apiName = FromUtf8(host.name);
        info.default_ = 0;
        info.flags = {0, 0, 0, 0, 0, 0, -1};
        break;
    }
}

// The text is part of a device's identity: IsListedDevice compares it, and Manager::GetDisplayName
// cuts the number out of the PortAudio- form. paALSA, which is 8, gives PortAudio-8. Changing a
// string here would leave identifiers stored earlier unmatched.
ustring TypeName(PaHostApiTypeId type)
{
    switch (type)
    {
    case paDirectSound:
        return u"DS";
    case paMME:
        return u"MME";
    case paWDMKS:
        return u"WDM-KS";
    case paWASAPI:
        return u"WASAPI";
    default:
        return u"PortAudio-" + zik::ToText<ustring>(static_cast<int>(type));
    }
}

// 0 stands for a format without a counterpart here, and InternalOpen refuses to open with it.
PaSampleFormat PaFormatOf(SampleFormat format)
{
    switch (format)
    {
    case SampleFormat::Int8:
    case SampleFormat::Unsigned8:
        return paInt8;
    case SampleFormat::Int16:
        return paInt16;
    case SampleFormat::Int24:
        return paInt24;
    case SampleFormat::Int32:
        return paInt32;
    case SampleFormat::Float32:
        return paFloat32;
    default:
        return 0;
    }
}

// PortAudio checks size, hostApiType and version before it accepts the structure. threadPriority
// is left to InternalOpen, which sets it together with its flag.
PaWasapiStreamInfo WasapiInfo(uint32_t flags)
{
    PaWasapiStreamInfo info;
    info.size = sizeof(PaWasapiStreamInfo);
    info.hostApiType = paWASAPI;
    info.version = 1;
    info.flags = flags;
    return info;
}

bool IsWindows61(const SysInfo &sys)
{
    return sys.WindowsVersion.m_IsWindows && sys.WindowsVersion.IsAtLeast(6, 1);
}

} // namespace

// m_Thread is created in the initialiser list because the body needs its library session: device
// indices hold within one session. If there is no session, m_DeviceIndex becomes paNoDevice, which
// InternalOpen refuses and the capabilities report as unavailable.
CPortaudioDevice::CPortaudioDevice(DeviceInfo info, SysInfo sysInfo)
    : Base(std::move(info), std::move(sysInfo)), m_Thread(std::make_unique<PaStreamThread>(this))
{
    ZIK_TRACE_SCOPE();
    PaApi &pa = CurrentPaApi();
    if (!m_Thread->SessionOk())
    {
        m_DeviceIndex = paNoDevice;
    }
    else if (m_Info.internalID == u"WASAPI-Default")
    {
        // This entry carries a marker instead of an index, so the system's default output is
        // looked up now and stays fixed for this object's life. Without a WASAPI host API the
        // index is negative and the result is paNoDevice.
        m_IsDefaultDevice = true;
        const PaHostApiIndex host = pa.HostApiTypeIdToHostApiIndex(paWASAPI);
        const PaHostApiInfo *hostInfo = host >= 0 ? pa.GetHostApiInfo(host) : nullptr;
        m_DeviceIndex = hostInfo ? hostInfo->defaultOutputDevice : paNoDevice;
    }
    else
    {
        m_DeviceIndex = FindListedDevice(m_Info);
    }
    m_HostApiType = HostApiTypeOf(m_DeviceIndex);
    if (m_HostApiType == paJACK && pa.JackServerLost())
    {
        // Listed before its server died: the library's JACK client of this run is dead.
        m_DeviceIndex = paNoDevice;
        m_HostApiType = paInDevelopment;
    }
    else if (m_HostApiType == paJACK)
    {
        // Asked now, while no call of this device runs: whether the client is lost is asked while one does.
        pa.RememberJackClient();
    }
}

// An index counts as the listed device when it still has outputs and its type text and name agree
// with the listing. The host API name is compared if the listing recorded one; a description
// without that entry passes on type and name.
bool CPortaudioDevice::IsListedDevice(PaDeviceIndex index, const DeviceInfo &info)
{
    PaApi &pa = CurrentPaApi();
    const PaDeviceInfo *device = index >= 0 ? pa.GetDeviceInfo(index) : nullptr;
    if (!device || !device->name || device->maxOutputChannels < 1)
        return false;
    const PaHostApiInfo *host = pa.GetHostApiInfo(device->hostApi);
    if (!host || !host->name || TypeName(host->type) != info.type || FromUtf8(device->name) != info.name)
        return false;
    const auto hostName = info.extraData.find(u"PortAudio-HostAPI-name");
    return hostName == info.extraData.end() || hostName->second == FromUtf8(host->name);
}

PaDeviceIndex CPortaudioDevice::FindListedDevice(const DeviceInfo &info)
{
    // The index is that of the listing's session. Every session numbers the devices anew, so when the list
    // changed in between (a card plugged in, a JACK server started or stopped) the index names another device:
    // the device is the one of that name and host API, and none when it is gone.
    const PaDeviceIndex listed = zik::ParseNumber<int32_t>(zik::ustring_view(info.internalID));
    // Trying the recorded index first keeps apart two devices with the same name and host API. If
    // index 5 now names another card and the device has moved to 6, this test fails and the scan
    // finds 6; with several matches the scan takes the first.
    if (IsListedDevice(listed, info))
        return listed;
    const PaDeviceIndex count = CurrentPaApi().GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; i++)
    {
        if (IsListedDevice(i, info))
            return i;
    }
    return paNoDevice;
}

CPortaudioDevice::~CPortaudioDevice()
{
    Close();
    // Open does not ask for Init, and Close does nothing for a device that was never inited.
    if (InternalIsOpen())
        InternalClose();
}

std::vector<DeviceInfo> CPortaudioDevice::EnumerateDevices(const SysInfo &sysInfo)
{
    ZIK_TRACE_SCOPE();
    // The list is copied out; the library goes again with the session.
    const PaSession session;
    std::vector<DeviceInfo> result;
    if (!session.Ok())
        return result;
    PaApi &pa = CurrentPaApi();
    const PaDeviceIndex count = pa.GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; i++)
    {
        const PaDeviceInfo *device = pa.GetDeviceInfo(i);
        if (!device || !device->name || device->maxOutputChannels < 1)
            continue;
        const PaHostApiInfo *host = pa.GetHostApiInfo(device->hostApi);
        if (!host || !host->name)
            continue;
        // The JACK client of this run lost its server (see PaApi::SetJackServerLost): what it lists is gone.
        if (host->type == paJACK && pa.JackServerLost())
            continue;
        DeviceInfo info;
        info.type = TypeName(host->type);
        info.internalID = zik::ToText<ustring>(i);
        info.name = FromUtf8(device->name);
        info.extraData[u"PortAudio-HostAPI-name"] = FromUtf8(host->name);
        info.apiPath = {u"PortAudio"};
        // The name forms the identifier because the number in internalID can shift between
        // sessions.
        info.useNameAsIdentifier = true;
        const bool isDefault = host->defaultOutputDevice == i;
        Grade(info, host->type, *host, sysInfo, isDefault);
        // The WASAPI default output appears twice: first as an entry with default_ 2 that the
        // constructor resolves to the default of that moment, then as the plain device with
        // default_ 1. The first drops useNameAsIdentifier, because its name is made up here.
        if (host->type == paWASAPI && isDefault)
        {
            DeviceInfo defaultEntry = info;
            defaultEntry.name = u"Default Device";
            defaultEntry.internalID = u"WASAPI-Default";
            defaultEntry.default_ = 2;
            defaultEntry.useNameAsIdentifier = false;
            result.push_back(std::move(defaultEntry));
            info.default_ = 1;
        }
        result.push_back(std::move(info));
    }
    return result;
}

// Lists devices that can record but not play, for outputs that have no inputs of their own. The
// number is the PortAudio index, and InternalOpen expects it back in m_Settings.InputSourceID.
std::vector<std::pair<uint32_t, ustring>> CPortaudioDevice::ListInputOnlyDevices(PaHostApiTypeId hostApiType)
{
    PaApi &pa = CurrentPaApi();
    std::vector<std::pair<uint32_t, ustring>> result;
    const PaDeviceIndex count = pa.GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; i++)
    {
        const PaDeviceInfo *device = pa.GetDeviceInfo(i);
        if (!device || !device->name || device->maxInputChannels <= 0 || device->maxOutputChannels != 0)
            continue;
        const PaHostApiInfo *host = pa.GetHostApiInfo(device->hostApi);
        if (!host || !host->name || host->type != hostApiType)
            continue;
        result.emplace_back(static_cast<uint32_t>(i), FromUtf8(device->name));
    }
    return result;
}

// PortAudio's WASAPI priorities are numbered from 1 in the order of this table, with 0 for none.
// Pro Audio is at position 5 and gives 6; an unknown name gives 0. Reordering the table would
// select the wrong class.
int32_t CPortaudioDevice::ThreadPriorityFromClassName(const ustring &name)
{
    static const char16_t *const names[] = {u"Audio",    u"Capture",   u"Distribution",  u"Games",
                                            u"Playback", u"Pro Audio", u"Window Manager"};
    for (int32_t i = 0; i < 7; i++)
    {
        if (name == names[i])
            return i + 1;
    }
    return 0;
}

DeviceCaps CPortaudioDevice::InternalGetDeviceCaps()
{
    ZIK_TRACE_SCOPE();
    PaApi &pa = CurrentPaApi();
    DeviceCaps caps;
    // A device no longer listed under its name is missing, not merely failing to open.
    caps.Available = m_DeviceIndex != paNoDevice;
    caps.CanUpdateInterval = true;
    caps.CanSampleFormat = true;
    caps.CanExclusiveMode = false;
    caps.CanBoostThreadPriority = false;
    caps.HasInternalDither = true;
    caps.DefaultSettings.sampleFormat = SampleFormat::Float32;
    const PaDeviceInfo *device = m_DeviceIndex >= 0 ? pa.GetDeviceInfo(m_DeviceIndex) : nullptr;
    if (device)
        caps.DefaultSettings.Latency = device->defaultLowOutputLatency;
    // A device with inputs records from itself, so there is no source to pick by name. Otherwise
    // the input-only devices of the same host API are offered, and both flags follow from whether
    // there are any.
    if (device && device->maxInputChannels > 0)
    {
        caps.CanInput = true;
        caps.HasNamedInputSources = false;
    }
    else
    {
        caps.CanInput = caps.HasNamedInputSources = !ListInputOnlyDevices(m_HostApiType).empty();
    }
    switch (m_HostApiType)
    {
    case paDirectSound:
    case paMME:
        caps.DefaultSettings.sampleFormat = m_SysInfo.IsWine ? SampleFormat::Int16 : SampleFormat::Float32;
        if (!m_SysInfo.IsWine)
            caps.HasInternalDither = false;
        break;
    case paWDMKS:
        caps.CanUpdateInterval = false;
        caps.DefaultSettings.sampleFormat = SampleFormat::Int32;
        break;
    case paASIO:
        caps.DefaultSettings.sampleFormat = SampleFormat::Int32;
        break;
    case paJACK:
        caps.HasInternalDither = false;
        break;
    case paWASAPI:
        caps.CanBoostThreadPriority = true;
        caps.CanDriverPanel = true;
        caps.HasInternalDither = false;
        caps.DefaultSettings.sampleFormat = SampleFormat::Float32;
        // The default entry is limited to shared mode with a fixed 30 ms latency and 10 ms
        // interval. A named device may go exclusive, with a latency of twice its high-latency
        // value: 0.02 s there gives 0.04 s latency and a 0.02 s interval.
        if (m_IsDefaultDevice)
        {
            caps.CanExclusiveMode = false;
            caps.DefaultSettings.Latency = 0.03;
            caps.DefaultSettings.UpdateInterval = 0.01;
        }
        else
        {
            caps.CanExclusiveMode = true;
            if (device)
            {
                caps.DefaultSettings.Latency = 2 * device->defaultHighOutputLatency;
                caps.DefaultSettings.UpdateInterval = device->defaultHighOutputLatency;
            }
        }
        break;
    default:
        break;
    }
    return caps;
}

DeviceDynamicCaps CPortaudioDevice::GetDeviceDynamicCaps(const std::vector<uint32_t> &baseSampleRates)
{
    ZIK_TRACE_SCOPE();
    DeviceDynamicCaps caps;
    if (m_DeviceIndex == paNoDevice)
        return caps;
    PaApi &pa = CurrentPaApi();
    const bool wasapi = m_HostApiType == paWASAPI;
    auto supported = [&](PaSampleFormat format, uint32_t rate, void *hostInfo) {
        PaStreamParameters out{m_DeviceIndex, 2, format, 0.0, hostInfo};
        return pa.IsFormatSupported(nullptr, &out, rate) == paFormatIsSupported;
    };
    for (const uint32_t rate : baseSampleRates)
    {
        // WASAPI is asked with Float32 and the other host APIs with Int16, for two output channels
        // and no input. The default entry has no exclusive mode, so its exclusive list stays
        // empty.
        if (supported(wasapi ? paFloat32 : paInt16, rate, nullptr))
        {
            caps.supportedSampleRates.push_back(rate);
            if (!m_IsDefaultDevice)
                caps.supportedExclusiveSampleRates.push_back(rate);
        }
    }
    const bool floatShared = ((m_HostApiType == paDirectSound || m_HostApiType == paMME) && !m_SysInfo.IsWine) ||
                             m_HostApiType == paJACK || wasapi;
    if (floatShared)
        caps.supportedSampleFormats = {SampleFormat::Float32};
    static const SampleFormat order[] = {SampleFormat::Int8, SampleFormat::Int16, SampleFormat::Int24,
                                         SampleFormat::Int32, SampleFormat::Float32};
    if (wasapi && !m_IsDefaultDevice)
    {
        for (const SampleFormat format : order)
        {
            // One rate that accepts the format is enough to list it, hence the break. The
            // explicit-format flag makes the answer apply to this very format instead of a
            // converted one.
            PaWasapiStreamInfo info = WasapiInfo(paWinWasapiExclusive | paWinWasapiExplicitSampleFormat);
            for (const uint32_t rate : caps.supportedExclusiveSampleRates)
            {
                if (supported(PaFormatOf(format), rate, &info))
                {
                    caps.supportedExclusiveModeSampleFormats.push_back(format);
                    break;
                }
            }
        }
    }
    if (m_HostApiType == paWDMKS)
    {
        // Both lists are rebuilt from the same probes. If no probe succeeds, the full set is
        // offered below instead of an empty choice.
        caps.supportedSampleFormats.clear();
        caps.supportedExclusiveModeSampleFormats.clear();
        for (const SampleFormat format : order)
        {
            for (const uint32_t rate : caps.supportedSampleRates)
            {
                if (supported(PaFormatOf(format), rate, nullptr))
                {
                    caps.supportedSampleFormats.push_back(format);
                    caps.supportedExclusiveModeSampleFormats.push_back(format);
                    break;
                }
            }
        }
        const std::vector<SampleFormat> all = {SampleFormat::Float32, SampleFormat::Int32, SampleFormat::Int24,
                                               SampleFormat::Int16, SampleFormat::Int8};
        if (caps.supportedSampleFormats.empty())
            caps.supportedSampleFormats = all;
        if (caps.supportedExclusiveModeSampleFormats.empty())
            caps.supportedExclusiveModeSampleFormats = all;
    }
    // From Windows 7, version 6.1, InternalOpen can fall back on automatic conversion in shared
    // mode, so the full list of base rates is offered. The exclusive list keeps the rates that
    // passed the probe.
    if (wasapi && IsWindows61(m_SysInfo))
        caps.supportedSampleRates = baseSampleRates;
    const PaDeviceInfo *device = pa.GetDeviceInfo(m_DeviceIndex);
    if (!device || device->maxInputChannels <= 0)
        caps.inputSourceNames = ListInputOnlyDevices(m_HostApiType);
    return caps;
}

bool CPortaudioDevice::InternalOpen()
{
    ZIK_TRACE_SCOPE();
    // The stream of a close asked for under the source's lock is still open.
    if (m_ClosePending)
        return false;
    PaApi &pa = CurrentPaApi();
    // Nothing of an earlier stream may remain if one of the refusals below returns early. m_Lost
    // is not reset here, so a device that lost its stream is refused.
    m_OutputParameters = {};
    m_InputParameters = {};
    m_Stream = nullptr;
    m_StreamInfo = nullptr;
    m_CallbackOutput = nullptr;
    m_CallbackInput = nullptr;
    m_CallbackFrames = 0;
    m_Silenced = false;
    m_StopPending = false;
    m_StreamStarted = false;
    if (m_DeviceIndex == paNoDevice || m_Lost || m_Thread->Abandoned())
        return false;
    m_OutputParameters.device = m_DeviceIndex;
    m_OutputParameters.channelCount = static_cast<int>(m_Settings.GetOutputChannels());
    m_OutputParameters.sampleFormat = PaFormatOf(m_Settings.sampleFormat);
    if (m_OutputParameters.sampleFormat == 0)
        return false;
    m_OutputParameters.suggestedLatency = m_Settings.Latency;
    m_OutputParameters.hostApiSpecificStreamInfo = nullptr;
    // Truncated, not rounded: 44100 Hz at 0.005 s is 220.5 and gives 220 frames. WDM-KS overrides
    // it below and leaves the size to the library.
    unsigned long framesPerBuffer = static_cast<unsigned long>(m_Settings.Samplerate * m_Settings.UpdateInterval);

    switch (m_HostApiType)
    {
    case paWDMKS:
        framesPerBuffer = paFramesPerBufferUnspecified;
        m_ClipFloat = false;
        break;
    case paWASAPI:
        m_WasapiStreamInfo = WasapiInfo(0);
        if (m_Settings.BoostThreadPriority)
        {
            m_WasapiStreamInfo.flags |= paWinWasapiThreadPriority;
            m_WasapiStreamInfo.threadPriority = ThreadPriorityFromClassName(m_AppInfo.BoostedThreadMMCSSClassVista);
            // Without boost or exclusive mode the pointer stays null and WASAPI opens as a plain
            // shared stream. It points at the member, so flags changed later, as in the second try
            // below, are seen through it.
            m_OutputParameters.hostApiSpecificStreamInfo = &m_WasapiStreamInfo;
        }
        if (m_Settings.ExclusiveMode)
        {
            m_WasapiStreamInfo.flags |= paWinWasapiExclusive | paWinWasapiExplicitSampleFormat;
            m_OutputParameters.hostApiSpecificStreamInfo = &m_WasapiStreamInfo;
            m_ClipFloat = false;
        }
        else
        {
            m_ClipFloat = !m_SysInfo.IsWine;
        }
        break;
    case paDirectSound:
    case paMME:
        m_ClipFloat = !m_SysInfo.IsWine;
        break;
    default:
        m_ClipFloat = false;
        break;
    }

    // Copied once the output side is filled in, so the input shares its format, latency and
    // host-specific settings and differs in device and channel count. With zero input channels the
    // library gets a null pointer and opens for output alone.
    m_InputParameters = m_OutputParameters;
    const PaDeviceInfo *device = pa.GetDeviceInfo(m_DeviceIndex);
    m_InputParameters.device = (device && device->maxInputChannels > 0) ? m_DeviceIndex
                                                                         : static_cast<PaDeviceIndex>(m_Settings.InputSourceID);
    m_InputParameters.channelCount = m_Settings.InputChannels;
    const PaStreamParameters *input = m_Settings.InputChannels ? &m_InputParameters : nullptr;

    if (pa.IsFormatSupported(input, &m_OutputParameters, m_Settings.Samplerate) != paFormatIsSupported)
    {
        // WASAPI alone gets a second try. Exclusive mode drops the demand for the exact sample
        // format, so the library may convert; shared mode asks for automatic rate conversion,
        // which needs Windows 7 or later and not Wine. GetStatistics later tells from these flags
        // which way was taken.
        if (m_HostApiType != paWASAPI)
            return false;
        if (m_Settings.ExclusiveMode)
        {
            m_WasapiStreamInfo.flags &= ~uint32_t(paWinWasapiExplicitSampleFormat);
        }
        else
        {
            if (m_SysInfo.IsWine || !IsWindows61(m_SysInfo))
                return false;
            m_WasapiStreamInfo.flags |= paWinWasapiAutoConvert;
        }
        // Shared mode without a thread boost has had a null pointer until here, and the new flag
        // would not reach the library.
        m_OutputParameters.hostApiSpecificStreamInfo = &m_WasapiStreamInfo;
        if (pa.IsFormatSupported(input, &m_OutputParameters, m_Settings.Samplerate) != paFormatIsSupported)
            return false;
    }
    // The call gets copies: a thread left inside it must not reach into a device that is gone.
    const PaStreamParameters in = m_InputParameters, out = m_OutputParameters;
    const PaWasapiStreamInfo wasapi = m_WasapiStreamInfo;
    // The copies still point at the member structure. These two flags record that, so the lambda
    // can point them at its own copy w on the thread that makes the call.
    const bool inWasapi = in.hostApiSpecificStreamInfo == &m_WasapiStreamInfo;
    const bool outWasapi = out.hostApiSpecificStreamInfo == &m_WasapiStreamInfo;
    const bool hasInput = input != nullptr;
    const double rate = m_Settings.Samplerate;
    const PaStreamFlags flags = m_Settings.DitherType == 0 ? paDitherOff : paNoFlag;
    void *gate = m_Thread->Gate();
    const auto result = m_Thread->Run([=](PaApi &api, PaStream *&adopt) {
        PaStreamParameters i = in, o = out;
        PaWasapiStreamInfo w = wasapi;
        if (inWasapi)
            i.hostApiSpecificStreamInfo = &w;
        if (outWasapi)
            o.hostApiSpecificStreamInfo = &w;
        PaStream *stream = nullptr;
        const PaError error = api.OpenStream(&stream, hasInput ? &i : nullptr, &o, rate, framesPerBuffer, flags,
                                             &CPortaudioDevice::StreamCallbackWrapper, gate);
        // adopt hands the stream to the thread object, from which it is read back below; a failed
        // open hands over nothing.
        if (error == paNoError)
            adopt = stream;
        return error;
    });
    if (!result)
    {
        LoseStream(false);
        return false;
    }
    if (*result != paNoError)
        return false;
    m_Stream = m_Thread->Stream();
    m_StreamInfo = pa.GetStreamInfo(m_Stream);
    if (!m_StreamInfo)
    {
        // An open stream without its info record is of no use here, so it is closed again.
        // Clearing adopt before the close makes the thread object let go of a handle that is about
        // to become invalid.
        PaStream *stream = m_Stream;
        m_Stream = nullptr;
        if (!m_Thread->Run([stream](PaApi &api, PaStream *&adopt) {
                adopt = nullptr;
                return api.CloseStream(stream);
            }))
            LoseStream(false);
        return false;
    }
    return true;
}

bool CPortaudioDevice::InternalStart()
{
    ZIK_TRACE_SCOPE();
    if (m_StopPending)
    {
        // The stream never stopped: it only played silence since.
        m_StopPending = false;
        m_ClosePending = false;
        m_Silenced = false;
        return true;
    }
    m_Silenced = false;
    m_ClosePending = false;
    if (m_Lost)
        return false;
    PaStream *stream = m_Stream;
    const auto result = m_Thread->Run([stream](PaApi &api, PaStream *&) { return api.StartStream(stream); });
    if (!result)
    {
        // The start may still come back, and the library then calls the stream: its gate stays, shut.
        LoseStream(true, StreamTimeoutReasonText);
        return false;
    }
    m_StreamStarted = *result == paNoError;
    return m_StreamStarted;
}

void CPortaudioDevice::InternalStop()
{
    ZIK_TRACE_SCOPE();
    // Set before anything else, so the callback writes silence and leaves the source alone while
    // the stream runs on. With the source lock held by this thread, waiting for the stream could
    // block for good, since the callback may itself wait for the lock. The stop is then left to
    // FinishPendingStop, or undone by a new InternalStart.
    m_Silenced = true;
    if (SourceIsLockedByCurrentThread())
    {
        m_StopPending = true;
        return;
    }
    StopStream();
}

// While the calling thread still holds the source lock this does nothing and keeps the flag, so a
// later call from OnIdle or InternalClose can finish the stop.
void CPortaudioDevice::FinishPendingStop()
{
    if (m_StopPending && !SourceIsLockedByCurrentThread())
    {
        m_StopPending = false;
        StopStream();
    }
}

void CPortaudioDevice::StopStream()
{
    if (m_Lost || !m_StreamStarted)
        return;
    if (StreamEndedOnItsOwn())
    {
        // Ended before the stop came (a server killed just before Stop was pressed): stopping it would wait
        // minutes. Playback stops all the same, and the owner hears why.
        LoseStream(true);
        return;
    }
    PaStream *stream = m_Stream;
    // An empty result means RunStreamCall has already given the stream up. An error code from the
    // library counts as an answer, and the stream is then taken as stopped.
    if (!RunStreamCall([stream](PaApi &api, PaStream *&) { return api.StopStream(stream); }))
        return;
    m_StreamStarted = false;
    // A JACK server killed a moment before the stop may not have been noticed by the library yet: the stop comes
    // back, but closing the stream afterwards trips over the missing server and ends the program. One question to
    // the server tells, and a lost stream is abandoned instead of closed.
    if (m_HostApiType == paJACK && CurrentPaApi().JackClientLost())
        LoseStream(true);
}

// The library answers 1 for active, 0 for inactive and a negative error code, so an error does not
// count as an end. m_StreamStarted is needed because a stream that was not started, or was
// stopped, is inactive too.
bool CPortaudioDevice::StreamEndedOnItsOwn() const
{
    return m_StreamStarted && !m_Lost && m_Stream && CurrentPaApi().IsStreamActive(m_Stream) == 0;
}

std::optional<PaError> CPortaudioDevice::RunStreamCall(PaStreamThread::Call call)
{
    // A live stream's stop or close ends within a few buffers. One that has gone inactive and still has not
    // returned a while later may wait for a JACK server that died during the call: the server is asked once
    // whether the library's client is still there, and if not the wait gives up. Anything else waits up to the
    // thread's limit, and is then reported as a sound system that did not answer.
    constexpr auto grace = std::chrono::milliseconds(250);
    const PaStreamThread::CallbackGate &gate = *m_Thread->Gate();
    uint64_t callbacks = gate.entries.load();
    std::optional<std::chrono::steady_clock::time_point> inactiveSince;
    std::optional<bool> serverGone;
    // The second function returns true to give up. Say the callbacks stop and the first poll to
    // notice comes at 10 ms: the server is asked at the first poll after 260 ms, and the answer is
    // kept in serverGone for later polls. A new callback starts the count again.
    const auto result = m_Thread->Run(std::move(call), [&] {
        // The library runs one call at a time (the one waited for is in there), so the stream's activity is
        // judged by its callbacks: one that no longer calls plays nothing.
        if (const uint64_t now = gate.entries.load(); now != callbacks)
        {
            callbacks = now;
            inactiveSince.reset();
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!inactiveSince)
            inactiveSince = now;
        if (now - *inactiveSince <= grace)
            return false;
        if (!serverGone)
            serverGone = m_HostApiType == paJACK && CurrentPaApi().JackClientLost();
        return *serverGone;
    });
    if (!result)
        LoseStream(true, serverGone.value_or(false) ? StreamLossReasonText : StreamTimeoutReasonText);
    return result;
}

// With report the loss reaches the owner as a reason text and a close request, and a reason
// already stored is kept. Callers that signal the failure themselves, such as InternalOpen by its
// result, pass false.
void CPortaudioDevice::LoseStream(bool report, const char16_t *reason)
{
    // Marks the JACK client as dead beyond this device, so EnumerateDevices skips JACK outputs and
    // the constructor refuses them.
    if (m_HostApiType == paJACK)
        CurrentPaApi().SetJackServerLost();
    m_Lost = true;
    m_StreamStarted = false;
    m_StopPending = false;
    m_ClosePending = false;
    m_DeviceUnavailable = true;
    // Abandon is told whether this thread is free of the source lock, which a callback still
    // running may be waiting for.
    m_Thread->Abandon(!SourceIsLockedByCurrentThread());
    if (report && m_StreamLossReason.empty())
    {
        m_StreamLossReason = reason;
        m_RequestFlags.fetch_or(RequestFlagClose);
    }
}

void CPortaudioDevice::WdmKsSettleSleep(double latency) const
{
    // Twice the latency in milliseconds, with half a millisecond added before rounding, so the
    // wait leans upwards: 0.0101 s gives 20.2, then 20.7, and sleeps 21 ms.
    const int32_t ms = zik::saturate_round<int32_t>(2000.0 * latency + 0.5);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool CPortaudioDevice::InternalClose()
{
    ZIK_TRACE_SCOPE();
    if (!m_Stream)
        return true;
    // Read before m_StreamInfo is cleared, without which the latency would be 0 and the WDM-KS
    // wait at the end would shrink to almost nothing.
    const double latency = GetEffectiveBufferAttributes().Latency;
    if (SourceIsLockedByCurrentThread() && !m_Lost)
    {
        ZIK_ASSERT_REPORT(!"Close while holding the source lock");
        // The abort would wait for a callback that may be waiting for this very lock: the stream stays open and
        // silent, as after a stop asked for here, and is closed when the device is next idle.
        m_Silenced = true;
        m_ClosePending = true;
        return false;
    }
    m_ClosePending = false;
    // A stop that was put off comes first, then the check for a stream that ended by itself.
    // Either can end in LoseStream, so m_Lost is tested again before the library is asked to
    // close.
    FinishPendingStop();
    if (m_StreamStarted && StreamEndedOnItsOwn())
        LoseStream(true);
    if (!m_Lost)
    {
        PaStream *stream = m_Stream;
        RunStreamCall([stream](PaApi &api, PaStream *&adopt) {
            // Abort drops queued buffers instead of playing them out, and is skipped for a stream
            // already stopped. The result of the whole call is not looked at, because
            // RunStreamCall has already dealt with one that did not return.
            if (api.IsStreamStopped(stream) == 0)
                api.AbortStream(stream);
            adopt = nullptr;
            return api.CloseStream(stream);
        });
    }
    if (m_HostApiType == paWDMKS)
        WdmKsSettleSleep(latency);
    m_OutputParameters = {};
    m_InputParameters = {};
    m_StreamInfo = nullptr;
    m_Stream = nullptr;
    m_CallbackOutput = nullptr;
    m_CallbackInput = nullptr;
    m_CallbackFrames = 0;
    m_StopPending = false;
    m_StreamStarted = false;
    return true;
}

bool CPortaudioDevice::OnIdle()
{
    ZIK_TRACE_SCOPE();
    // Deferred work goes first: the stop, then the close. Both stay pending while this thread
    // holds the source lock, and after a close there is no stream left to watch, hence the return.
    FinishPendingStop();
    if (m_ClosePending && !SourceIsLockedByCurrentThread())
    {
        Close();
        return true;
    }
    if (!IsPlaying() || !m_Stream || m_Lost)
        return false;
    if (m_HostApiType == paWDMKS)
    {
        // For WDM-KS an inactive stream or an error leads to a reset request after a settling
        // wait, where the other host APIs treat the end as a loss.
        if (CurrentPaApi().IsStreamActive(m_Stream) > 0)
            return false;
        WdmKsSettleSleep(GetEffectiveBufferAttributes().Latency);
        m_RequestFlags.fetch_or(RequestFlagReset);
        return true;
    }
    if (m_StopPending || !StreamEndedOnItsOwn())
        return false;
    // StreamLost tells the owner directly, so LoseStream is asked not to report as well.
    LoseStream(false);
    StreamLost(StreamLossReasonText);
    return true;
}

BufferAttributes CPortaudioDevice::InternalGetEffectiveBufferAttributes() const
{
    BufferAttributes attributes;
    attributes.Latency = m_StreamInfo ? m_StreamInfo->outputLatency : 0.0;
    // Exclusive mode counts twice the latency the library states, so 0.01 s becomes 0.02 s.
    if (m_HostApiType == paWASAPI && m_Settings.ExclusiveMode)
        attributes.Latency *= 2.0;
    attributes.UpdateInterval = m_Settings.UpdateInterval;
    attributes.NumBuffers = 1;
    return attributes;
}

Statistics CPortaudioDevice::GetStatistics() const
{
    ZIK_TRACE_SCOPE();
    Statistics result;
    result.InstantaneousLatency = m_CurrentLatency;
    // Frames of the last callback over the rate: 480 frames at 48000 Hz are 0.01 s. A rate of 0
    // gives 0 instead of a division by zero.
    result.LastUpdateInterval =
        m_Settings.Samplerate ? static_cast<double>(m_LastCallbackFrames.load()) / m_Settings.Samplerate : 0.0;
    if (m_HostApiType == paWASAPI)
    {
        // The flags count if the output was opened with the structure. In exclusive mode a missing
        // explicit-format flag means that InternalOpen needed its second try.
        const uint32_t flags = m_OutputParameters.hostApiSpecificStreamInfo ? m_WasapiStreamInfo.flags : 0;
        if (m_Settings.ExclusiveMode)
            result.text = (flags & paWinWasapiExplicitSampleFormat) ? u"Exclusive stream."
                                                                     : u"Exclusive stream with sample format conversion.";
        else
            result.text = (flags & paWinWasapiAutoConvert) ? u"WASAPI stream resampling." : u"No resampling.";
    }
    return result;
}

bool CPortaudioDevice::OpenDriverSettings()
{
    ZIK_TRACE_SCOPE();
    // The sound control panel exists only on Windows; no host API of this system has one to open.
    return false;
}

int CPortaudioDevice::StreamCallbackWrapper(const void *input, void *output, unsigned long frameCount,
                                            const PaStreamCallbackTimeInfo *timeInfo,
                                            PaStreamCallbackFlags statusFlags, void *userData)
{
    auto &gate = *static_cast<PaStreamThread::CallbackGate *>(userData);
    // Pairs gate.Enter with gate.Leave on every way out, including the early return for a null
    // device. The guard is created after Enter, so it does not leave a gate it has not entered.
    struct Leave
    {
        PaStreamThread::CallbackGate &gate;
        ~Leave() { gate.Leave(); }
    };
    auto *device = static_cast<CPortaudioDevice *>(gate.Enter());
    const Leave leave{gate};
    // The device left its stream behind (lost): nothing is played, and the library is asked to end it.
    if (!device)
        return paAbort;
    return device->StreamCallback(input, output, frameCount, timeInfo, statusFlags);
}

int CPortaudioDevice::StreamCallback(const void *input, void *output, unsigned long frameCount,
                                     const PaStreamCallbackTimeInfo *timeInfo, PaStreamCallbackFlags statusFlags)
{
    if (!input && !output)
        return paAbort;
    // Silence is written without touching the source or its lock, which lets InternalStop take
    // effect from a thread that holds it. Unsigned 8-bit samples rest at 0x80, the others at 0.
    if (m_Silenced.load())
    {
        if (output)
            std::memset(output, m_Settings.sampleFormat == SampleFormat::Unsigned8 ? 0x80 : 0,
                        frameCount * m_Settings.GetBytesPerFrame());
        return paContinue;
    }
    const double rate = m_Settings.Samplerate;
    const double dacAhead = timeInfo ? timeInfo->outputBufferDacTime - timeInfo->currentTime : 0.0;
    const double outputLatency = m_StreamInfo ? m_StreamInfo->outputLatency : 0.0;
    // dacAhead is the time until the first frame of this buffer is heard. WASAPI adds the buffer's
    // own length: 0.01 s ahead and 480 frames at 48000 Hz give 0.02 s. DirectSound and ALSA add
    // the stream latency and take the length off, and WDM-KS relies on the stream latency alone.
    switch (m_HostApiType)
    {
    case paWDMKS:
        m_CurrentLatency = outputLatency;
        break;
    case paWASAPI:
        m_CurrentLatency = dacAhead + frameCount / rate;
        break;
    case paDirectSound:
    case paALSA:
        m_CurrentLatency = outputLatency + dacAhead - frameCount / rate;
        break;
    default:
        m_CurrentLatency = dacAhead;
        break;
    }
    // InternalFillAudioBuffer takes no arguments, so the buffers travel in members. They are
    // cleared afterwards because the library's pointers are valid for the length of this callback.
    m_CallbackFrames = frameCount;
    m_CallbackOutput = output;
    m_CallbackInput = input;
    SourceFillAudioBufferLocked();
    m_CallbackFrames = 0;
    m_CallbackOutput = nullptr;
    m_CallbackInput = nullptr;
    // An ALSA underrun asks for a restart by a flag, since a callback cannot wait for its own
    // stream to stop.
    if (m_HostApiType == paALSA && (statusFlags & paOutputUnderflow))
        m_RequestFlags.fetch_or(RequestFlagRestart);
    return paContinue;
}

void CPortaudioDevice::InternalFillAudioBuffer()
{
    if (m_CallbackFrames == 0)
        return;
    // The latency in frames: 0.02 s at 48000 Hz is 960. The time stamps can make the latency
    // negative, and converting a negative double to an unsigned type is undefined, hence the
    // clamp.
    const double frames = std::round((m_StreamInfo ? m_StreamInfo->sampleRate : 0.0) * m_CurrentLatency);
    const std::size_t latencyFrames =
        static_cast<std::size_t>(std::clamp(frames, 0.0, 4294967295.0));
    SourceLockedAudioReadPrepare(m_CallbackFrames, latencyFrames);
    SourceLockedAudioRead(m_CallbackOutput, m_CallbackInput, m_CallbackFrames);
    m_LastCallbackFrames.store(static_cast<uint32_t>(m_CallbackFrames));
    SourceLockedAudioReadDone();
}

bool ComponentPortAudio::DoInitialize()
{
    // A trial session: the temporary opens the library, is asked whether that worked and goes at
    // the end of the statement. Devices and the enumeration use sessions of their own.
    return PaSession().Ok();
}

namespace
{
const zik::ComponentRegistration<ComponentPortAudio> g_RegisterPortAudio;
}

} // namespace SoundDevice
