#pragma once

// What the options page tests share: the settings over a private "zikdesk.ini" that a test reads back after OK,
// a page put on a sheet of its own (so OK is the sheet's button), and a device manager over devices whose
// capabilities the test chooses.

#include "sounddev/SoundDeviceBase.h"
#include "sounddev/SoundDeviceManager.h"
#include "tests/zikdesk/PlaybackFixture.h"
#include "zikdesk/mainwnd/SetupSheet.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"

#include <QPushButton>

#include <memory>

namespace SetupPageTest
{

class SettingsFile : public PlaybackTest::SettingsFolder
{
protected:
    // A key as the file holds it after the settings were flushed; `missing` is what a key not in the file reads
    // as (the program's default).
    template <typename T>
    T Stored(const zik::ustring &section, const zik::ustring &key, const T &missing)
    {
        m_Conf->Flush();
        IniFileSettingsBackend backend(m_Paths.m_SettingsFile);
        SettingsContainer conf(&backend);
        return conf.Read<T>(section, key, missing);
    }

    // The page alone on a sheet; OK presses the sheet's button.
    template <typename Page>
    struct OnSheet
    {
        std::unique_ptr<CSetupSheet> sheet;
        Page *page = nullptr;
        template <typename Make>
        explicit OnSheet(Make make)
        {
            sheet = std::make_unique<CSetupSheet>(
                QStringLiteral("Test"),
                std::vector<std::pair<QString, SetupPage::Factory>>{{QStringLiteral("Page"),
                                                                     [&](QWidget *parent) -> QWidget *
                                                                     {
                                                                         page = make(parent);
                                                                         return page;
                                                                     }}},
                nullptr);
        }
        void OK() { sheet->OkButton()->click(); }
    };
};

// A device of a test's catalogue: only its capabilities matter.
class CapsDevice final : public SoundDevice::Base
{
public:
    CapsDevice(SoundDevice::DeviceInfo info, SoundDevice::SysInfo sys, SoundDevice::DeviceCaps caps,
               SoundDevice::DeviceDynamicCaps dynamicCaps)
        : Base(std::move(info), std::move(sys)), m_Caps(std::move(caps)), m_Dynamic(std::move(dynamicCaps))
    {
    }
    SoundDevice::DeviceDynamicCaps GetDeviceDynamicCaps(const std::vector<uint32_t> &) override { return m_Dynamic; }

private:
    void InternalFillAudioBuffer() override {}
    bool InternalIsOpen() const override { return false; }
    bool InternalOpen() override { return false; }
    bool InternalStart() override { return false; }
    void InternalStop() override {}
    bool InternalClose() override { return true; }
    SoundDevice::DeviceCaps InternalGetDeviceCaps() override { return m_Caps; }
    SoundDevice::BufferAttributes InternalGetEffectiveBufferAttributes() const override { return {}; }
    SoundDevice::DeviceCaps m_Caps;
    SoundDevice::DeviceDynamicCaps m_Dynamic;
};

struct CatalogueEntry
{
    SoundDevice::DeviceInfo info;
    SoundDevice::DeviceCaps caps;
    SoundDevice::DeviceDynamicCaps dynamicCaps;
    bool creatable = true;
};

inline SoundDevice::DeviceInfo Device(const zik::ustring &type, const zik::ustring &id, const zik::ustring &name)
{
    SoundDevice::DeviceInfo info;
    info.type = type;
    info.internalID = id;
    info.name = name;
    info.apiName = type;
    info.flags.usability = 2; // usable, not experimental
    info.flags.level = 1;
    return info;
}

inline std::unique_ptr<SoundDevice::Manager> MakeManager(std::shared_ptr<std::vector<CatalogueEntry>> catalogue)
{
    SoundDevice::Manager::BackEnd row;
    row.isAvailable = [] { return true; };
    row.enumerate = [catalogue](const SoundDevice::SysInfo &)
    {
        std::vector<SoundDevice::DeviceInfo> devices;
        for (const CatalogueEntry &entry : *catalogue)
            devices.push_back(entry.info);
        return devices;
    };
    row.create = [catalogue](const SoundDevice::DeviceInfo &info,
                             const SoundDevice::SysInfo &sys) -> std::unique_ptr<SoundDevice::IBase>
    {
        for (const CatalogueEntry &entry : *catalogue)
        {
            if (entry.info.GetIdentifier() == info.GetIdentifier() && entry.creatable)
                return std::make_unique<CapsDevice>(info, sys, entry.caps, entry.dynamicCaps);
        }
        return nullptr;
    };
    return std::make_unique<SoundDevice::Manager>(SoundDevice::SysInfo::Current(), SoundDevice::AppInfo{},
                                                  std::vector<SoundDevice::Manager::BackEnd>{row});
}

} // namespace SetupPageTest
