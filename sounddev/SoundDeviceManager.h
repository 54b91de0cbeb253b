#pragma once

// The one list of every output of every back end, sorted by preference, with what the program learned about
// each device: capabilities, dynamic capabilities and which devices failed. It creates device objects by
// identifier; nobody else does. GUI thread only; it holds no lock, and the devices it creates for a query are
// never opened and live only during that query.
//
// The back ends come as a table of rows in a fixed order (WaveOut, ASIO, PortAudio, RtAudio, then the Wine
// bridge), each with its availability, its enumeration and its device creator. The program's table holds the
// components of the process-wide component manager; tests hand in rows of their own.

#include "common/Components.h"
#include "sounddev/SoundDeviceBase.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace SoundDevice
{

class Manager
{
public:
    using DeviceCreator = std::function<std::unique_ptr<IBase>(const DeviceInfo &, const SysInfo &)>;
    using Enumerator = std::function<std::vector<DeviceInfo>(const SysInfo &)>;

    struct BackEnd
    {
        // Runs first in every ReEnumerate (PortAudio re-creates its component there, so the library scans anew).
        std::function<void()> refresh;
        std::function<bool()> isAvailable;
        Enumerator enumerate;
        DeviceCreator create;
    };

    // The program's back ends over the process-wide component manager.
    Manager(SysInfo sysInfo, AppInfo appInfo);
    Manager(SysInfo sysInfo, AppInfo appInfo, std::vector<BackEnd> backEnds);
    Manager(const Manager &) = delete;
    Manager &operator=(const Manager &) = delete;

    // Lists every device anew and forgets everything cached.
    void ReEnumerate();
    // Back ends listed after the ones already there (a device of the program's own making); lists anew.
    void AddBackEnds(std::vector<BackEnd> backEnds);

    const std::vector<DeviceInfo> &GetDeviceInfos() const { return m_DeviceList; }
    std::vector<DeviceInfo>::const_iterator begin() const { return m_DeviceList.begin(); }
    std::vector<DeviceInfo>::const_iterator end() const { return m_DeviceList.end(); }

    // An empty description when there is none.
    DeviceInfo FindDeviceInfo(std::size_t index) const;
    DeviceInfo FindDeviceInfo(const Identifier &identifier) const;
    // The device of that identifier unless it failed; else the first device that did not fail; else the first.
    DeviceInfo FindDeviceInfoBestMatch(const Identifier &identifier);
    int32_t FindDeviceIndex(const Identifier &identifier) const;
    // An old numeric device setting: high byte the API, low byte the index among that API's devices.
    DeviceInfo FindDeviceInfoByLegacyID(uint16_t id) const;

    // A new, initialised device the caller owns; none when the identifier is unknown or the device fails Init.
    std::unique_ptr<IBase> CreateSoundDevice(const Identifier &identifier);

    // Always a record: unknown or failing devices are marked unavailable and give the defaults.
    DeviceCaps GetDeviceCaps(const Identifier &identifier, IBase *currentDevice = nullptr);
    DeviceDynamicCaps GetDeviceDynamicCaps(const Identifier &identifier, const std::vector<uint32_t> &baseSampleRates,
                                           IMessageReceiver *messageReceiver = nullptr,
                                           IBase *currentDevice = nullptr, bool update = false);
    bool OpenDriverSettings(const Identifier &identifier, IMessageReceiver *messageReceiver = nullptr,
                            IBase *currentDevice = nullptr);

    bool IsMarkedUnavailable(const Identifier &identifier) const;

    // The name the device list gives the device; for one not listed now, the name made from what its identifier
    // says (its back end, API and device name), and the identifier itself only when it says nothing readable.
    ustring GetDisplayName(const Identifier &identifier) const;

    // The API preferences of a system: the first matching row of the table.
    static std::map<ustring, int8_t> DefaultForTable(const SysInfo &sysInfo);
    // On Linux the device list (and so the choice of a fresh settings file) leads with PulseAudio or PipeWire,
    // then JACK, then ALSA through RtAudio, then ALSA through PortAudio; WaveOut comes last. 0: no preference.
    static int8_t LinuxPreference(const SysInfo &sysInfo, const DeviceInfo &info);

private:
    std::vector<BackEnd> ProgramBackEnds();
    bool IsSameDevice(const Identifier &identifier, IBase *currentDevice) const;

    const SysInfo m_SysInfo;
    const AppInfo m_AppInfo;
    std::shared_ptr<zik::IComponent> m_WaveOut;
    std::shared_ptr<zik::IComponent> m_ASIO;
    std::shared_ptr<zik::IComponent> m_PortAudio;
    std::shared_ptr<zik::IComponent> m_RtAudio;
    std::shared_ptr<zik::IComponent> m_WineWrapper;
    std::vector<BackEnd> m_BackEnds;
    std::vector<DeviceInfo> m_DeviceList;
    std::map<Identifier, bool> m_Unavailable;
    // Every device listed in this run, for the names of those no longer listed.
    std::map<Identifier, DeviceInfo> m_Seen;
    std::map<Identifier, DeviceCreator> m_Creators;
    std::map<Identifier, DeviceCaps> m_CapsCache;
    std::map<Identifier, DeviceDynamicCaps> m_DynamicCapsCache;
};

} // namespace SoundDevice
