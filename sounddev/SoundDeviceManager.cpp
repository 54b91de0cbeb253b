/*
 * Turns the rows of a back end table into one sorted device list and answers queries about the
 * devices by identifier. ReEnumerate is the centre: it walks the rows, notes which creator belongs
 * to which identifier, then grades and sorts. CreateSoundDevice goes from an identifier through
 * the list to that creator, and the capability queries use the caller's current device or a
 * temporary one made this way. Their answers and failures are cached until ReEnumerate clears
 * them, while m_Seen outlives it to name devices that are gone.
 */
#include "sounddev/SoundDeviceManager.h"

#include "common/ComponentManager.h"
#include "common/Charset.h"
#include "common/EventTrace.h"
#include "common/HexText.h"
#include "common/NumberText.h"
#include "sounddev/SoundDeviceASIO.h"
#include "sounddev/SoundDevicePortAudio.h"
#include "sounddev/SoundDeviceRtAudio.h"
#include "sounddev/SoundDeviceStub.h"
#include "sounddev/SoundDeviceWaveout.h"

#include <algorithm>

namespace SoundDevice
{

namespace
{

// A null result stands for a missing manager, a component still held elsewhere or one of another
// class, so callers need the single test that Available makes. With recreate the manager is asked
// for a fresh component instead of the existing one.
template <typename T>
std::shared_ptr<zik::IComponent> AcquireComponent(bool recreate)
{
    const auto manager = zik::ComponentManager::Instance();
    if (!manager)
        return nullptr;
    std::shared_ptr<zik::IComponent> component;
    try
    {
        component = recreate ? manager->Recreate(zik::ComponentFactory<T>()) : manager->Acquire(zik::ComponentFactory<T>());
    }
    catch (const std::runtime_error &)
    {
        // Still held elsewhere: that back end lists nothing until the next enumeration.
        return nullptr;
    }
    // Only a component of the class asked for counts.
    return std::dynamic_pointer_cast<T>(component) ? component : nullptr;
}

bool Available(const std::shared_ptr<zik::IComponent> &component)
{
    return component && component->IsAvailable();
}

template <typename Device>
Manager::DeviceCreator CreatorOf()
{
    return [](const DeviceInfo &info, const SysInfo &sysInfo) -> std::unique_ptr<IBase> {
        return std::make_unique<Device>(info, sysInfo);
    };
}

} // namespace

// The components are acquired before the first ReEnumerate because the rows' availability tests
// read these members.
Manager::Manager(SysInfo sysInfo, AppInfo appInfo) : m_SysInfo(std::move(sysInfo)), m_AppInfo(std::move(appInfo))
{
    ZIK_TRACE_SCOPE();
    m_WaveOut = AcquireComponent<ComponentWaveOut>(false);
    m_ASIO = AcquireComponent<ComponentASIO>(false);
    m_PortAudio = AcquireComponent<ComponentPortAudio>(false);
    m_RtAudio = AcquireComponent<ComponentRtAudio>(false);
    m_WineWrapper = AcquireComponent<zik::Wine::ComponentWineWrapper>(false);
    m_BackEnds = ProgramBackEnds();
    ReEnumerate();
}

Manager::Manager(SysInfo sysInfo, AppInfo appInfo, std::vector<BackEnd> backEnds)
    : m_SysInfo(std::move(sysInfo)), m_AppInfo(std::move(appInfo)), m_BackEnds(std::move(backEnds))
{
    ZIK_TRACE_SCOPE();
    ReEnumerate();
}

// The lambdas capture this and read the component members when called, not when the table is
// built. That lets the PortAudio row see the component its refresh has just replaced, and it ties
// the rows to this object's address, so the manager must not be copied or moved.
std::vector<Manager::BackEnd> Manager::ProgramBackEnds()
{
    std::vector<BackEnd> rows;
    rows.push_back({nullptr, [this] { return Available(m_WaveOut); }, &CWaveDevice::EnumerateDevices,
                    CreatorOf<CWaveDevice>()});
    // A machine without registered ASIO drivers (every native one) lists none.
    rows.push_back({nullptr, [this] { return Available(m_ASIO); },
                    [](const SysInfo &sysInfo) { return CASIODevice::EnumerateDevices(sysInfo); },
                    CreatorOf<CASIODevice>()});
    // PortAudio scans the system only when it is initialised: a fresh component makes it look again.
    rows.push_back({[this] {
                        // Dropped first, since a reference held here would itself keep the old
                        // component in use and stand in the way of the re-creation. If that fails,
                        // the member stays null and the row is unavailable until a later refresh
                        // succeeds.
                        m_PortAudio.reset();
                        m_PortAudio = AcquireComponent<ComponentPortAudio>(true);
                    },
                    [this] { return Available(m_PortAudio); }, &CPortaudioDevice::EnumerateDevices,
                    CreatorOf<CPortaudioDevice>()});
    rows.push_back({nullptr, [this] { return Available(m_RtAudio); }, &CRtAudioDevice::EnumerateDevices,
                    CreatorOf<CRtAudioDevice>()});
    // The Wine bridge lists nothing without its wrapper component, which only the Wine set-up provides. A device
    // list the wrapper cannot give in readable form lists nothing either, rather than no device of any back end.
    rows.push_back({nullptr, [this] { return Available(m_WineWrapper); },
                    [](const SysInfo &sysInfo) -> std::vector<DeviceInfo> {
                        try
                        {
                            return EnumerateWineDevices(sysInfo);
                        }
                        catch (const std::exception &)
                        {
                            return {};
                        }
                    },
                    CreatorOf<SoundDeviceStub>()});
    return rows;
}

void Manager::AddBackEnds(std::vector<BackEnd> backEnds)
{
    for (BackEnd &backEnd : backEnds)
        m_BackEnds.push_back(std::move(backEnd));
    ReEnumerate();
}

// Creators, capabilities and failure marks belong to the old listing and go with it, so a device
// that failed gets a new chance. m_Seen is left alone and gains or updates entries at the end.
void Manager::ReEnumerate()
{
    ZIK_TRACE_SCOPE();
    m_DeviceList.clear();
    m_Unavailable.clear();
    m_Creators.clear();
    m_CapsCache.clear();
    m_DynamicCapsCache.clear();
    for (const BackEnd &backEnd : m_BackEnds)
    {
        // Refresh has to precede the availability test, because it may replace the very component
        // that test looks at.
        if (backEnd.refresh)
            backEnd.refresh();
        if (!backEnd.isAvailable || !backEnd.isAvailable() || !backEnd.enumerate)
            continue;
        for (DeviceInfo &info : backEnd.enumerate(m_SysInfo))
        {
            // Taken before info is moved into the list. A device with an empty identifier is still
            // listed but gets no creator, so CreateSoundDevice cannot make it.
            const Identifier id = info.GetIdentifier();
            if (!id.empty())
                m_Creators[id] = backEnd.create;
            m_DeviceList.push_back(std::move(info));
        }
    }
    // The system's table comes first and the Linux preference second, so the latter wins where
    // both give a value. Zero means no opinion in either and leaves the defaultFor that the back
    // end set.
    const auto table = DefaultForTable(m_SysInfo);
    for (DeviceInfo &info : m_DeviceList)
    {
        const auto row = table.find(info.type);
        if (row != table.end() && row->second != 0)
            info.managerFlags.defaultFor = row->second;
        if (const int8_t preference = LinuxPreference(m_SysInfo, info); preference != 0)
            info.managerFlags.defaultFor = preference;
    }
    // Stable, so devices that SortBefore ranks equal keep the order of the back end rows. It runs
    // after the grading so that the order can reflect it.
    std::stable_sort(m_DeviceList.begin(), m_DeviceList.end(), &DeviceInfo::SortBefore);
    for (const DeviceInfo &info : m_DeviceList)
        m_Seen[info.GetIdentifier()] = info;
}

// The cases run from special to general: Wine on a Linux host is tested before Wine as such, and
// Windows below 6.1 before the rest. The keys are compared with DeviceInfo::type, and a type
// missing from the map keeps its own grade.
std::map<ustring, int8_t> Manager::DefaultForTable(const SysInfo &sysInfo)
{
    if (!sysInfo.IsWindows())
        return {{u"WASAPI", 3}};
    if (sysInfo.IsWine && sysInfo.WineHostClass == static_cast<int32_t>(zik::OsClass::Linux))
        return {{u"WASAPI", 3}};
    if (sysInfo.IsWine)
        return {{u"WASAPI", 3}, {u"DirectSound", 1}};
    if (sysInfo.WindowsVersion.m_IsWindows && !sysInfo.WindowsVersion.IsAtLeast(6, 1))
        return {{u"WaveOut", 3}, {u"ASIO", 2}, {u"WDM-KS", 1}};
    return {{u"WASAPI", 3}, {u"ASIO", 2}, {u"WDM-KS", 1}};
}

// An ALSA device of type RtAudio-alsa gets 3 and one of type PortAudio-8 gets 2, so the same card
// seen through both libraries has a clear order.
int8_t Manager::LinuxPreference(const SysInfo &sysInfo, const DeviceInfo &info)
{
    if (sysInfo.SystemClass != SystemClassLinux || sysInfo.IsWine)
        return 0;
    // The sound server first: it mixes with the other programs and follows the desktop's choice of output.
    if (info.apiName == u"PulseAudio" || info.apiName == u"PipeWire")
        return 5;
    // JACK devices are listed only while a server runs, so a listed one is a server the user started.
    if (info.apiName == u"JACK")
        return 4;
    if (info.apiName == u"ALSA")
        return info.type.starts_with(u"RtAudio") ? 3 : 2;
    // Everything else, WaveOut among them, keeps its own grades below these.
    return 0;
}

// Tries the current list, then the devices seen earlier in this run, then the identifier itself.
// For example WaveOut_4142 splits into the type WaveOut and the digits 4142, whose two bytes are
// the name AB.
ustring Manager::GetDisplayName(const Identifier &identifier) const
{
    if (const DeviceInfo listed = FindDeviceInfo(identifier); listed.IsValid())
        return listed.GetDisplayName();
    if (const auto seen = m_Seen.find(identifier); seen != m_Seen.end())
        return seen->second.GetDisplayName();
    // An identifier of a device named by its name: the type, "_" and the name's UTF-8 in hexadecimal.
    const auto split = identifier.find(u'_');
    if (split == Identifier::npos || split == 0)
        return identifier;
    const zik::ustring_view hex = zik::ustring_view(identifier).substr(split + 1);
    const std::vector<std::byte> bytes = zik::DecodeHex(hex);
    // Two digits make one byte, so a length other than twice the byte count, as with three digits,
    // means the text was not wholly hexadecimal. Such an identifier is returned as it stands.
    if (bytes.empty() || bytes.size() * 2 != hex.size())
        return identifier;
    DeviceInfo info;
    info.type = identifier.substr(0, split);
    info.name = zik::ToWide(zik::Charset::UTF8,
                            std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    // The APIs as their back ends name them in the list.
    static const std::pair<const char16_t *, const char16_t *> rtAudio[] = {
        {u"alsa", u"ALSA"},     {u"pulse", u"PulseAudio"}, {u"jack", u"JACK"},  {u"oss", u"OSS"},
        {u"core", u"CoreAudio"}, {u"wasapi", u"WASAPI"},   {u"asio", u"ASIO"}, {u"ds", u"DirectSound"}};
    static const std::pair<int, const char16_t *> portAudio[] = {{paALSA, u"ALSA"}, {paJACK, u"JACK"},
                                                                 {paOSS, u"OSS"}};
    if (info.type.starts_with(u"RtAudio-"))
    {
        info.apiPath = {u"RtAudio"};
        // Eight is the length of the prefix RtAudio-, so RtAudio-alsa leaves alsa, which the table
        // turns into ALSA. A key missing from the table stays as the API name.
        info.apiName = info.type.substr(8);
        for (const auto &[key, name] : rtAudio)
            if (info.apiName == key)
                info.apiName = name;
    }
    else if (info.type.starts_with(u"PortAudio-"))
    {
        info.apiPath = {u"PortAudio"};
        info.apiName = info.type.substr(10);
        for (const auto &[key, name] : portAudio)
            if (info.apiName == zik::ToText<ustring>(key))
                info.apiName = name;
    }
    else
    {
        info.apiName = info.type;
        // This system's own layers under another system's names (see DeviceInfo::GetDisplayName).
        if (!m_SysInfo.IsWindows() && (info.type == u"WaveOut" || info.type == u"ASIO"))
            info.flags.usability = DeviceFlags::UsabilityAlien;
    }
    return info.GetDisplayName();
}

DeviceInfo Manager::FindDeviceInfo(std::size_t index) const
{
    ZIK_TRACE_SCOPE();
    return index < m_DeviceList.size() ? m_DeviceList[index] : DeviceInfo{};
}

DeviceInfo Manager::FindDeviceInfo(const Identifier &identifier) const
{
    ZIK_TRACE_SCOPE();
    const int32_t index = FindDeviceIndex(identifier);
    return index < 0 ? DeviceInfo{} : m_DeviceList[static_cast<std::size_t>(index)];
}

int32_t Manager::FindDeviceIndex(const Identifier &identifier) const
{
    if (identifier.empty())
        return -1;
    for (std::size_t i = 0; i < m_DeviceList.size(); i++)
    {
        if (m_DeviceList[i].GetIdentifier() == identifier)
            return static_cast<int32_t>(i);
    }
    return -1;
}

bool Manager::IsMarkedUnavailable(const Identifier &identifier) const
{
    const auto it = m_Unavailable.find(identifier);
    return it != m_Unavailable.end() && it->second;
}

DeviceInfo Manager::FindDeviceInfoBestMatch(const Identifier &identifier)
{
    ZIK_TRACE_SCOPE();
    if (m_DeviceList.empty())
        return {};
    if (!identifier.empty())
    {
        for (const DeviceInfo &info : m_DeviceList)
        {
            if (info.GetIdentifier() == identifier && !IsMarkedUnavailable(identifier))
                return info;
        }
    }
    // Reached when no device was asked for, or the wanted one is not listed or is marked
    // unavailable. List order is preference order, so the first unmarked device is the best one
    // left.
    for (const DeviceInfo &info : m_DeviceList)
    {
        if (!IsMarkedUnavailable(info.GetIdentifier()))
            return info;
    }
    return m_DeviceList.front();
}

// For example 0x0203 means type index 2, ASIO, and device number 3, so the fourth ASIO device in
// list order. The bound 0x700 keeps the high byte within the seven names. A number past the last
// device of that type falls back to the first device of the list.
DeviceInfo Manager::FindDeviceInfoByLegacyID(uint16_t id) const
{
    if (m_DeviceList.empty())
        return {};
    if (id >= 0x700)
        return m_DeviceList.front();
    static const char16_t *const types[] = {u"WaveOut", u"DirectSound", u"ASIO", u"WASAPI", u"WDM-KS", u"MME", u"DS"};
    const ustring type = types[id >> 8];
    const uint32_t wanted = id & 0xFF;
    uint32_t count = 0;
    for (const DeviceInfo &info : m_DeviceList)
    {
        if (info.type != type)
            continue;
        if (count++ == wanted)
            return info.IsValid() ? info : m_DeviceList.front();
    }
    return m_DeviceList.front();
}

// Needs both a listed device and a creator for its identifier. A device whose Init fails is
// destroyed here and leaves the cache untouched; a successful one refreshes the capability cache,
// so GetDeviceCaps can then answer without making another device.
std::unique_ptr<IBase> Manager::CreateSoundDevice(const Identifier &identifier)
{
    ZIK_TRACE_SCOPE();
    const DeviceInfo info = FindDeviceInfo(identifier);
    if (!info.IsValid())
        return nullptr;
    const auto creator = m_Creators.find(identifier);
    if (creator == m_Creators.end() || !creator->second)
        return nullptr;
    std::unique_ptr<IBase> device = creator->second(info, m_SysInfo);
    if (!device)
        return nullptr;
    if (!device->Init(m_AppInfo))
        return nullptr;
    m_CapsCache[identifier] = device->GetDeviceCaps();
    return device;
}

bool Manager::IsSameDevice(const Identifier &identifier, IBase *currentDevice) const
{
    return currentDevice && FindDeviceInfo(identifier).IsValid() &&
           currentDevice->GetDeviceInfo().GetIdentifier() == identifier;
}

DeviceCaps Manager::GetDeviceCaps(const Identifier &identifier, IBase *currentDevice)
{
    ZIK_TRACE_SCOPE();
    if (const auto cached = m_CapsCache.find(identifier); cached != m_CapsCache.end())
        return cached->second;
    if (IsSameDevice(identifier, currentDevice))
    {
        m_CapsCache[identifier] = currentDevice->GetDeviceCaps();
    }
    else if (const auto device = CreateSoundDevice(identifier))
    {
        m_CapsCache[identifier] = device->GetDeviceCaps();
    }
    else
    {
        m_Unavailable[identifier] = true;
    }
    // After a failure the subscript inserts a default record, which the lookup at the top finds
    // next time. A device that could not be created is thus not tried again by this method until
    // ReEnumerate clears the cache.
    return m_CapsCache[identifier];
}

// The cache key is the identifier alone, so a caller with different baseSampleRates has to pass
// update to have them probed. If the device then cannot be created, an earlier cached record is
// returned and the device is marked unavailable. A current device keeps its own message receiver;
// messageReceiver goes to a temporary device.
DeviceDynamicCaps Manager::GetDeviceDynamicCaps(const Identifier &identifier,
                                                const std::vector<uint32_t> &baseSampleRates,
                                                IMessageReceiver *messageReceiver, IBase *currentDevice, bool update)
{
    ZIK_TRACE_SCOPE();
    if (!update)
    {
        if (const auto cached = m_DynamicCapsCache.find(identifier); cached != m_DynamicCapsCache.end())
            return cached->second;
    }
    if (IsSameDevice(identifier, currentDevice))
    {
        m_DynamicCapsCache[identifier] = currentDevice->GetDeviceDynamicCaps(baseSampleRates);
        if (!currentDevice->IsAvailable())
            m_Unavailable[identifier] = true;
    }
    else if (const auto device = CreateSoundDevice(identifier))
    {
        device->SetMessageReceiver(messageReceiver);
        m_DynamicCapsCache[identifier] = device->GetDeviceDynamicCaps(baseSampleRates);
        if (!device->IsAvailable())
            m_Unavailable[identifier] = true;
    }
    else
    {
        m_Unavailable[identifier] = true;
    }
    return m_DynamicCapsCache[identifier];
}

bool Manager::OpenDriverSettings(const Identifier &identifier, IMessageReceiver *messageReceiver,
                                 IBase *currentDevice)
{
    ZIK_TRACE_SCOPE();
    if (IsSameDevice(identifier, currentDevice))
        return currentDevice->OpenDriverSettings();
    const auto device = CreateSoundDevice(identifier);
    if (!device)
        return false;
    device->SetMessageReceiver(messageReceiver);
    return device->OpenDriverSettings();
}

} // namespace SoundDevice
