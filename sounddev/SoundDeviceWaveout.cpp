/*
 * Plays rendered audio through the WaveOut API from a ring of equally sized, prepared headers.
 * Opening leaves the device paused with every header marked free; the audio thread's first fill
 * then queues buffers and restarts it, and later fills top the ring up. The driver's completion
 * callback lowers the pending count and wakes that thread, so the atomic count is what links the
 * two. The position code turns a wrapping device counter into a growing 64-bit one. A failing call
 * during playback sets a failure flag that halts the fill and requests a close.
 */
#include "sounddev/SoundDeviceWaveout.h"

#include "common/EventTrace.h"
#include "common/Format.h"
#include "common/NumberText.h"

#include <algorithm>

namespace SoundDevice
{

using namespace zik::WaveOut;

namespace
{

constexpr uint32_t PositionMask = (1u << 27) - 1; // many drivers count samples in 27 bits
// Half the counter's range serves twice: a step of this size or more counts as backwards, and as
// the counter's top bit it shows a wrap when it goes from set to clear.
constexpr uint32_t PositionHalf = 1u << 26;

// The name ends at the first zero, or at the end of the array when there is none.
ustring NameFromCaps(const WAVEOUTCAPS &caps)
{
    const auto end = std::find(std::begin(caps.szPname), std::end(caps.szPname), u'\0');
    return ustring(std::begin(caps.szPname), end);
}

// A negative number becomes 0 and so selects the mapper.
uint32_t DeviceNumber(const ustring &internalID)
{
    return static_cast<uint32_t>(std::max(0, zik::ParseNumber<int32_t>(zik::ustring_view(internalID))));
}

} // namespace

// The base constructor already starts the audio thread. It stays idle until Activate, so it calls
// none of this class's overrides while the members are still being built.
CWaveDevice::CWaveDevice(DeviceInfo info, SysInfo sysInfo) : CSoundDeviceWithThread(std::move(info), std::move(sysInfo))
{
}

// The device must be closed here: once the base destructor runs, virtual calls no longer reach
// this class and its headers and buffers are gone.
CWaveDevice::~CWaveDevice()
{
    Close();
    // Open does not ask for Init, and Close does nothing for a device that was never inited.
    if (InternalIsOpen())
        InternalClose();
}

std::vector<DeviceInfo> CWaveDevice::EnumerateDevices(const SysInfo &sysInfo)
{
    ZIK_TRACE_SCOPE();
    std::vector<DeviceInfo> result;
    const uint32_t numDevs = waveOutGetNumDevs();
    // The bound is inclusive because entry 0 is the mapper: with two devices the IDs are 0, 1 and
    // 2, and IDs 1 and 2 query system devices 0 and 1. Without any device the mapper is still
    // listed.
    for (uint32_t i = 0; i <= numDevs; i++)
    {
        DeviceInfo info;
        info.type = u"WaveOut";
        info.internalID = zik::ToText<ustring>(i);
        info.apiName = u"MME";
        info.useNameAsIdentifier = true;
        WAVEOUTCAPS caps{};
        if (waveOutGetDevCaps(i == 0 ? WAVE_MAPPER : i - 1, caps) == MMSYSERR_NOERROR)
        {
            info.name = NameFromCaps(caps);
            info.extraData[u"DriverID"] = zik::FormatPlaceholders(
                u"%1:%2", {zik::FormatInteger(caps.wMid, zik::NumberFormat::Hex0(4)),
                           zik::FormatInteger(caps.wPid, zik::NumberFormat::Hex0(4))});
            // Major version from the top byte, minor from the lowest: 0x05000001 gives "5.1".
            info.extraData[u"DriverVersion"] =
                zik::FormatPlaceholders(u"%1.%2", {zik::ToText<ustring>((caps.vDriverVersion >> 24) & 0xFF),
                                                   zik::ToText<ustring>(caps.vDriverVersion & 0xFF)});
        }
        else
        {
            // A device whose capabilities can't be read stays in the list under a generic name, so
            // the IDs remain without gaps.
            info.name = i == 0 ? ustring(u"Auto (Wave Mapper)")
                               : zik::FormatPlaceholders(u"Device %1", {zik::ToText<ustring>(i - 1)});
        }
        info.default_ = i == 0 ? 2 : 0;
        info.flags.usability = sysInfo.IsWindows() ? DeviceFlags::UsabilityDeprecated : DeviceFlags::UsabilityAlien;
        info.flags.level = 1;
        info.flags.compatible = sysInfo.IsWindowsOriginal() ? 1 : -1;
        info.flags.api = -1;
        info.flags.io = -1;
        info.flags.mixing = 1;
        info.flags.implementor = 1;
        result.push_back(std::move(info));
    }
    return result;
}

uint32_t CWaveDevice::GetDeviceIndex() const
{
    return DeviceNumber(m_Info.internalID);
}

DeviceCaps CWaveDevice::InternalGetDeviceCaps()
{
    ZIK_TRACE_SCOPE();
    DeviceCaps caps;
    caps.Available = true;
    caps.CanUpdateInterval = true;
    caps.CanSampleFormat = true;
    // The mapper gets no direct mode; InternalOpen turns this setting into WAVE_FORMAT_DIRECT,
    // which rules out format conversion by the system.
    caps.CanExclusiveMode = GetDeviceIndex() > 0;
    caps.CanBoostThreadPriority = true;
    caps.ExclusiveModeDescription = u"Use direct mode";
    caps.DefaultSettings.sampleFormat = m_SysInfo.IsWine ? SampleFormat::Int16 : SampleFormat::Float32;
    return caps;
}

// The caller's base rates are ignored. For the mapper the exclusive formats equal the shared ones;
// a numbered device has them rebuilt from its capability bits, and they stay empty if that query
// fails.
DeviceDynamicCaps CWaveDevice::GetDeviceDynamicCaps(const std::vector<uint32_t> &)
{
    ZIK_TRACE_SCOPE();
    DeviceDynamicCaps caps;
    if (m_SysInfo.IsWine)
        caps.supportedSampleFormats = {SampleFormat::Float32, SampleFormat::Int32, SampleFormat::Int24,
                                       SampleFormat::Int16, SampleFormat::Unsigned8};
    else
        caps.supportedSampleFormats = {SampleFormat::Float32};
    caps.supportedExclusiveModeSampleFormats = caps.supportedSampleFormats;
    const uint32_t device = GetDeviceIndex();
    if (device > 0)
    {
        caps.supportedExclusiveModeSampleFormats.clear();
        WAVEOUTCAPS woc{};
        if (waveOutGetDevCaps(device - 1, woc) == MMSYSERR_NOERROR)
        {
            // Each group of four bits belongs to one rate, and within a group the lower two mean
            // 8-bit and the upper two 16-bit. For example, 0xC00 yields 44100 Hz with Int16 only.
            const std::pair<uint32_t, uint32_t> rates[] = {
                {0xF0000, 96000}, {0xF000, 48000}, {0xF00, 44100}, {0xF0, 22050}, {0xF, 11025}};
            for (const auto &[bits, rate] : rates)
            {
                if (woc.dwFormats & bits)
                    caps.supportedExclusiveSampleRates.push_back(rate);
            }
            if (woc.dwFormats & 0x33333)
                caps.supportedExclusiveModeSampleFormats.push_back(SampleFormat::Unsigned8);
            if (woc.dwFormats & 0xCCCCC)
                caps.supportedExclusiveModeSampleFormats.push_back(SampleFormat::Int16);
        }
    }
    return caps;
}

bool CWaveDevice::InternalOpen()
{
    ZIK_TRACE_SCOPE();
    if (m_Settings.InputChannels != 0)
        return false;
    WAVEFORMATEXTENSIBLE format{};
    if (!FillWaveFormatExtensible(format, m_Settings))
        return false;
    const WAVEFORMATEX &wfx = format.Format;
    const uint32_t device = GetDeviceIndex();

    m_Failed = false;
    m_DriverBugs.store(0);
    m_WaveOut = nullptr;
    const uint32_t flags = CALLBACK_FUNCTION | (m_Settings.ExclusiveMode ? WAVE_FORMAT_DIRECT : 0);
    if (waveOutOpen(m_WaveOut, device == 0 ? WAVE_MAPPER : device - 1, wfx, &CWaveDevice::WaveOutCallBack,
                    reinterpret_cast<uintptr_t>(this), flags) != MMSYSERR_NOERROR)
    {
        InternalClose();
        return false;
    }
    // Paused at once, so that nothing plays while the first fill is still queueing buffers.
    if (waveOutPause(m_WaveOut) != MMSYSERR_NOERROR)
    {
        InternalClose();
        return false;
    }

    const uint32_t align = wfx.nBlockAlign;
    // The fragment is the update interval in bytes, rounded up to whole frames, at least 8 frames
    // and at most 16384 bytes. At 48000 Hz with 8-byte frames, 5 ms gives 1920 bytes, while 100 ms
    // would give 38400 and is cut to 16384.
    uint32_t wanted = static_cast<uint32_t>(std::max(0, zik::saturate_round<int32_t>(wfx.nAvgBytesPerSec * m_Settings.UpdateInterval)));
    wanted = (wanted + align - 1) / align * align;
    const uint32_t largest = 16384 / align * align;
    m_FragmentBytes = largest < wanted ? largest : std::max(wanted, 8 * align);
    // The ring holds as many fragments as fit the latency: 50 ms at 384000 bytes per second is
    // 19200 bytes, or 10 fragments of 1920. Fewer than 3 are raised to 3.
    const int32_t ring =
        std::clamp(zik::saturate_round<int32_t>(wfx.nAvgBytesPerSec * m_Settings.Latency / m_FragmentBytes), 3, 4096);

    // Both vectors must keep their storage while the device is open: the driver holds pointers
    // into them, and HandleWaveoutDone derives a header's index from its address.
    m_Headers.assign(static_cast<std::size_t>(ring), WAVEHDR{});
    m_BufferData.assign(static_cast<std::size_t>(ring), std::vector<char>());
    m_PreparedHeaders = 0;
    for (std::size_t i = 0; i < m_Headers.size(); i++)
    {
        WAVEHDR &header = m_Headers[i];
        header = WAVEHDR{};
        m_BufferData[i].assign(m_FragmentBytes, 0);
        header.lpData = m_BufferData[i].data();
        header.dwBufferLength = m_FragmentBytes;
        header.dwFlags = 0;
        // A failure here only shortens the ring: the headers prepared so far are used, and opening
        // fails only if there are none.
        if (waveOutPrepareHeader(m_WaveOut, header) != MMSYSERR_NOERROR)
            break;
        // The fill takes a header that carries "done" as free.
        HeaderFlags(header).fetch_or(WHDR_DONE);
        m_PreparedHeaders++;
    }
    if (m_PreparedHeaders == 0)
    {
        InternalClose();
        return false;
    }
    // 8-bit PCM in a wave format is unsigned: the source renders what the device plays.
    if (m_Settings.sampleFormat == SampleFormat::Int8)
        m_Settings.sampleFormat = SampleFormat::Unsigned8;
    m_BuffersPending.store(0);
    m_WriteIndex = 0;
    m_DoneIndex = 0;
    ResetPosition();
    SetWakeupInterval(SecondsPerBuffer());
    m_ClipFloat = !m_SysInfo.IsWine;
    return true;
}

// Also undoes a partly finished InternalOpen, so it must cope with a null handle and with any
// number of prepared headers.
bool CWaveDevice::InternalClose()
{
    ZIK_TRACE_SCOPE();
    if (m_WaveOut)
    {
        // The reset must come first, since a header still queued can't be unprepared. It also
        // hands back the queued buffers, whose completions change the counters, so these are
        // cleared afterwards.
        waveOutReset(m_WaveOut);
        m_RestartPending = false;
        m_BuffersPending.store(0);
        m_WriteIndex = 0;
        m_DoneIndex = 0;
        while (m_PreparedHeaders > 0)
        {
            m_PreparedHeaders--;
            waveOutUnprepareHeader(m_WaveOut, m_Headers[m_PreparedHeaders]);
        }
        waveOutClose(m_WaveOut);
        m_WaveOut = nullptr;
    }
    m_DriverBugs.store(0);
    m_Failed = false;
    ResetPosition();
    return true;
}

// An empty last reading has type 0, which tells InternalGetStreamPosition that there is nothing to
// compare with.
void CWaveDevice::ResetPosition()
{
    const std::lock_guard lock(m_PositionMutex);
    m_LastPosition = {};
    m_PositionWraps = 0;
}

double CWaveDevice::SecondsPerBuffer() const
{
    const double bytesPerSecond = static_cast<double>(m_Settings.GetBytesPerFrame()) * m_Settings.Samplerate;
    return bytesPerSecond > 0 ? m_FragmentBytes / bytesPerSecond : 0.0;
}

void CWaveDevice::StartFromSoundThread()
{
    ZIK_TRACE_SCOPE();
    if (!InternalIsOpen())
        return;
    ResetPosition();
    // The device stays paused until the first fill has queued the whole ring.
    m_RestartPending = true;
}

// Pausing keeps the queued buffers and their pending count, so the first fill after the next start
// only tops up the ring.
void CWaveDevice::StopFromSoundThread()
{
    ZIK_TRACE_SCOPE();
    if (!InternalIsOpen())
        return;
    CheckResult(waveOutPause(m_WaveOut));
    m_RestartPending = false;
    ResetPosition();
}

void CWaveDevice::InternalFillAudioBuffer()
{
    ZIK_TRACE_SCOPE();
    if (!InternalIsOpen())
        return;
    const uint32_t bytesPerFrame = m_Settings.GetBytesPerFrame();
    const uint32_t pending = static_cast<uint32_t>(std::max(0, m_BuffersPending.load()));
    std::size_t queued = static_cast<std::size_t>(pending) * m_FragmentBytes;
    // The count is taken once, so buffers completed during the loop wait for the next fill and one
    // call writes at most a full ring.
    uint32_t count = pending;
    while (count < m_PreparedHeaders && !m_Failed)
    {
        WAVEHDR &header = m_Headers[m_WriteIndex];
        const uint32_t old = HeaderFlags(header).load();
        uint32_t symptoms = 0;
        if (old & WHDR_INQUEUE)
            symptoms |= DriverBugBufferStillInQueue;
        if (!(old & WHDR_DONE))
            symptoms |= DriverBugBufferNotDone;
        const uint32_t bugs = m_DriverBugs.fetch_or(symptoms) | symptoms;
        // A header still marked as queued is normally just recorded and reused. Once completions
        // have come out of order, the mark is believed and the fill stops.
        if ((old & WHDR_INQUEUE) && (bugs & DriverBugOutOfOrder))
            return; // this driver may still be playing it
        queued += m_FragmentBytes;
        // The second value includes this buffer: with 2 pending fragments of 240 frames it is 720.
        SourceLockedAudioReadPrepare(m_FragmentBytes / bytesPerFrame, queued / bytesPerFrame);
        SourceLockedAudioRead(header.lpData, nullptr, m_FragmentBytes / bytesPerFrame);
        HeaderFlags(header).fetch_and(~(WHDR_DONE | WHDR_INQUEUE));
        HeaderLength(header).exchange(m_FragmentBytes);
        // Counted before the write, because the completion callback may run, and subtract, before
        // waveOutWrite returns.
        m_BuffersPending.fetch_add(1);
        count++;
        CheckResult(waveOutWrite(m_WaveOut, header), old);
        m_WriteIndex = (m_WriteIndex + 1) % m_PreparedHeaders;
        SourceLockedAudioReadDone();
    }
    if (m_RestartPending && !m_Failed)
    {
        m_RestartPending = false;
        CheckResult(waveOutRestart(m_WaveOut));
    }
}

// Open and close notifications arrive here too; only WOM_DONE carries a header. The instance value
// is the device pointer given to waveOutOpen.
void CWaveDevice::WaveOutCallBack(void *, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t)
{
    if (message != WOM_DONE || instance == 0)
        return;
    reinterpret_cast<CWaveDevice *>(instance)->HandleWaveoutDone(reinterpret_cast<WAVEHDR *>(param1));
}

void CWaveDevice::HandleWaveoutDone(WAVEHDR *header)
{
    ZIK_TRACE_SCOPE();
    const uint32_t flags = HeaderFlags(*header).load();
    uint32_t symptoms = 0;
    if (flags & WHDR_INQUEUE)
        symptoms |= DriverBugDoneStillInQueue;
    if (!(flags & WHDR_DONE))
        symptoms |= DriverBugDoneNotDone;
    // Completions are expected in ring order: if index 3 is due and header 5 arrives, the driver
    // is marked as out of order.
    if (static_cast<std::size_t>(header - m_Headers.data()) != m_DoneIndex)
        symptoms |= DriverBugOutOfOrder;
    if (symptoms)
        m_DriverBugs.fetch_or(symptoms);
    m_DoneIndex = m_PreparedHeaders ? (m_DoneIndex + 1) % m_PreparedHeaders : 0;
    // Lowered before the wake-up, so that the woken fill sees the free buffer.
    m_BuffersPending.fetch_sub(1);
    WakeUpSoundThread();
}

int64_t CWaveDevice::InternalGetStreamPosition() const
{
    ZIK_TRACE_SCOPE();
    MMTIME time{};
    // Samples are only a request: the driver may answer in another unit and say so in the type,
    // hence the conversions at the end.
    time.wType = TIME_SAMPLES;
    if (waveOutGetPosition(m_WaveOut, time) != MMSYSERR_NOERROR)
        return 0;
    if (time.wType != TIME_MS && time.wType != TIME_SAMPLES && time.wType != TIME_BYTES)
        return 0;
    uint64_t value = 0;
    {
        // Comparing and storing must be one step, or two threads reading at once could count the
        // same wrap twice.
        const std::lock_guard lock(m_PositionMutex);
        uint32_t cur = time.value & PositionMask;
        if (m_LastPosition.wType != 0 && m_LastPosition.wType == time.wType)
        {
            const uint32_t prev = m_LastPosition.value & PositionMask;
            // Readings must be less than half the range apart. From 134217720 to 5 is a forward
            // step of 13 whose top bit clears, so one wrap is counted and the result is 134217733.
            // From 1000 to 990 is a step back, and 1000 is kept.
            if (((cur - prev) & PositionMask) >= PositionHalf)
                cur = prev; // went backwards: keep the last reading
            if ((cur & PositionHalf) != (prev & PositionHalf) && !(cur & PositionHalf))
                m_PositionWraps++;
            time.value = cur;
        }
        else
        {
            m_PositionWraps = 0;
        }
        m_LastPosition = time;
        value = cur + (static_cast<uint64_t>(m_PositionWraps) << 27);
    }
    const uint64_t bytesPerFrame = m_Settings.GetBytesPerFrame();
    switch (time.wType)
    {
    case TIME_BYTES:
        return bytesPerFrame ? static_cast<int64_t>(value / bytesPerFrame) : 0;
    case TIME_MS:
        // The frame size cancels out: 500 ms at 48000 Hz is 24000 frames.
        return bytesPerFrame ? static_cast<int64_t>(value * (bytesPerFrame * m_Settings.Samplerate) /
                                                    (bytesPerFrame * 1000))
                             : 0;
    default:
        return static_cast<int64_t>(value);
    }
}

// Reports what the opened ring really gives, after rounding and limits: 10 buffers of 5 ms make 50
// ms.
BufferAttributes CWaveDevice::InternalGetEffectiveBufferAttributes() const
{
    BufferAttributes attributes;
    const double perBuffer = SecondsPerBuffer();
    attributes.Latency = m_PreparedHeaders * perBuffer;
    attributes.UpdateInterval = perBuffer;
    attributes.NumBuffers = static_cast<int32_t>(m_PreparedHeaders);
    return attributes;
}

Statistics CWaveDevice::GetStatistics() const
{
    ZIK_TRACE_SCOPE();
    Statistics result;
    const double perBuffer = SecondsPerBuffer();
    // Counts whole buffers, so one that is partly played still adds its full length.
    result.InstantaneousLatency = m_BuffersPending.load() * perBuffer;
    result.LastUpdateInterval = perBuffer;
    const uint32_t bugs = m_DriverBugs.load();
    if (bugs)
        result.text = zik::FormatPlaceholders(u"Problematic driver detected! Error flags: %1",
                                              {zik::FormatInteger(bugs, zik::NumberFormat::Hex0(8))});
    else
        result.text = u"Driver working as expected.";
    return result;
}

// The close is requested by flag and not done here, because the fill calls this in mid-loop and
// goes on using the ring afterwards.
bool CWaveDevice::CheckResult(MMRESULT result)
{
    if (result == MMSYSERR_NOERROR)
        return true;
    if (!m_Failed)
    {
        m_Failed = true;
        SendDeviceMessage(MessageLevelError,
                          zik::FormatPlaceholders(u"WaveOut error: 0x%1: %2",
                                                  {zik::FormatInteger(result, zik::NumberFormat::Hex0(8)),
                                                   waveOutGetErrorText(result, 256)}));
    }
    m_RequestFlags.fetch_or(RequestFlagClose);
    return false;
}

// The extra value is shown in the message; the fill passes the header's flags as they were before
// the write.
bool CWaveDevice::CheckResult(MMRESULT result, uint32_t param)
{
    if (result == MMSYSERR_NOERROR)
        return true;
    if (!m_Failed)
    {
        m_Failed = true;
        SendDeviceMessage(MessageLevelError,
                          zik::FormatPlaceholders(u"WaveOut error: 0x%1 (param 0x%2): %3",
                                                  {zik::FormatInteger(result, zik::NumberFormat::Hex0(8)),
                                                   zik::FormatInteger(param, zik::NumberFormat::Hex0(8)),
                                                   waveOutGetErrorText(result, 256)}));
    }
    m_RequestFlags.fetch_or(RequestFlagClose);
    return false;
}

namespace
{
// Nothing refers to this object by name; its construction during static initialisation is its
// whole use.
const zik::ComponentRegistration<ComponentWaveOut> g_RegisterWaveOut;
}

} // namespace SoundDevice
