/*
 * Checks how the device manager lists, sorts, looks up, names and creates devices, using back ends
 * made up in memory. A Listing holds the devices and switches, and its Row turns them into the
 * callbacks a manager is built from. Those callbacks refer back to the Listing, so a test can
 * change it under a living manager and see what is cached and what is asked again. The counters
 * for refreshes and created devices make the difference visible.
 */
#include "sounddev/SoundDeviceManager.h"

#include <gtest/gtest.h>

using namespace SoundDevice;

namespace
{

// The manager knows such an entry by type and id joined with an underscore: type T and id 1 give
// T_1, the form used in the look-ups below.
DeviceInfo Entry(zik::ustring type, zik::ustring id, zik::ustring name = u"", int32_t isDefault = 0)
{
    DeviceInfo info;
    info.type = std::move(type);
    info.internalID = std::move(id);
    info.name = std::move(name);
    info.default_ = isDefault;
    return info;
}

// A device whose availability the test sets.
class ListedDevice final : public Base
{
public:
    // The availability is copied here, so changing the Listing later affects devices created from
    // then on, not existing ones.
    ListedDevice(DeviceInfo info, SysInfo sys, bool available) : Base(std::move(info), std::move(sys)), m_Available(available) {}

private:
    void InternalFillAudioBuffer() override {}
    bool InternalIsOpen() const override { return false; }
    bool InternalOpen() override { return false; }
    bool InternalStart() override { return false; }
    void InternalStop() override {}
    bool InternalClose() override { return true; }
    DeviceCaps InternalGetDeviceCaps() override
    {
        DeviceCaps caps;
        // An unavailable device also fails its Init, which the tests use to see how the manager
        // treats a failed creation.
        caps.Available = m_Available;
        // A value that tells this device's answer from the empty capabilities given for a device
        // that cannot be created.
        caps.LatencyMax = 0.25;
        return caps;
    }
    BufferAttributes InternalGetEffectiveBufferAttributes() const override { return {}; }
    bool m_Available;
};

struct Listing
{
    std::vector<DeviceInfo> devices;
    bool available = true;
    bool withCreator = true;
    bool devicesAvailable = true;
    int created = 0;
    int refreshed = 0;

    // The callbacks capture this object by address, so the Listing has to stay in place and
    // outlive the manager. Its fields are read when a callback runs, except withCreator, which is
    // settled here: without it the row has no create function at all.
    Manager::BackEnd Row()
    {
        Manager::BackEnd row;
        row.refresh = [this] { refreshed++; };
        row.isAvailable = [this] { return available; };
        row.enumerate = [this](const SysInfo &) { return devices; };
        if (withCreator)
            row.create = [this](const DeviceInfo &info, const SysInfo &sys) -> std::unique_ptr<IBase> {
                // Counts constructions by the manager, whether for a caller or for a capability
                // query. An answer from the cache leaves it unchanged.
                created++;
                return std::make_unique<ListedDevice>(info, sys, devicesAvailable);
            };
        return row;
    }
};

std::vector<zik::ustring> Names(const Manager &manager)
{
    std::vector<zik::ustring> names;
    for (const DeviceInfo &info : manager)
        names.push_back(info.name);
    return names;
}

TEST(DeviceManager, SortOrder)
{
    Listing listing;
    // The two grades show which key comes first: grade3 has the worse usability, -5 against 1, and
    // still precedes grade2 because its defaultFor is higher.
    DeviceInfo grade2 = Entry(u"X", u"1", u"grade2");
    grade2.managerFlags.defaultFor = 2;
    grade2.flags.usability = 1;
    DeviceInfo grade3 = Entry(u"Y", u"2", u"grade3");
    grade3.managerFlags.defaultFor = 3;
    grade3.flags.usability = -5;
    listing.devices = {Entry(u"T", u"1", u"Beta"), Entry(u"T", u"2", u"Abc"), Entry(u"T", u"3", u"Ab"),
                       Entry(u"T", u"4", u"Zed", 1), Entry(u"T", u"5", u"Alpha"), grade2, grade3,
                       Entry(u"ASIO", u"1", u"asio"), Entry(u"WaveOut", u"1", u"waveout"), Entry(u"WASAPI", u"1", u"wasapi")};
    // Not Windows: only WASAPI gets a preference, so it leads; the rest keep their own grades.
    const Manager manager(SysInfo::Current(), AppInfo{}, {listing.Row()});
    // Among equal grades WaveOut leads and ASIO ends the list, whatever their names. Within type T
    // the default device Zed comes first, then the names in order, with Ab before the longer Abc.
    EXPECT_EQ(Names(manager), (std::vector<zik::ustring>{u"wasapi", u"grade3", u"grade2", u"waveout", u"Zed", u"Ab",
                                                          u"Abc", u"Alpha", u"Beta", u"asio"}));
}

TEST(DeviceManager, EqualKeysListWaveOutWasapiAsio)
{
    const DeviceInfo asio = Entry(u"ASIO", u"1"), wasapi = Entry(u"WASAPI", u"1"), waveout = Entry(u"WaveOut", u"1");
    EXPECT_TRUE(DeviceInfo::SortBefore(waveout, wasapi));
    EXPECT_TRUE(DeviceInfo::SortBefore(wasapi, asio));
    // An entry does not sort before itself. Standard sorting needs such a strict order, and a
    // comparison that answers true for equals would break it.
    EXPECT_FALSE(DeviceInfo::SortBefore(asio, asio));
}

TEST(DeviceManager, PreferencesOfTheSystem)
{
    Listing listing;
    DeviceInfo wasapi = Entry(u"WASAPI", u"1", u"w");
    // The device brings a grade of its own. On 6.0 it stays at -1; on 6.1 the system's preference
    // replaces it with 3.
    wasapi.managerFlags.defaultFor = -1;
    listing.devices = {Entry(u"WaveOut", u"1", u"o"), wasapi};
    const Manager vista(SysInfo::Windows(6, 0), AppInfo{}, {listing.Row()});
    EXPECT_EQ(vista.FindDeviceInfo(u"WaveOut_1").managerFlags.defaultFor, 3);
    EXPECT_EQ(vista.FindDeviceInfo(u"WASAPI_1").managerFlags.defaultFor, -1);
    // Both managers are built from the same listing, so the differing grades come from the system
    // alone.
    const Manager seven(SysInfo::Windows(6, 1), AppInfo{}, {listing.Row()});
    EXPECT_EQ(seven.FindDeviceInfo(u"WaveOut_1").managerFlags.defaultFor, 0);
    EXPECT_EQ(seven.FindDeviceInfo(u"WASAPI_1").managerFlags.defaultFor, 3);

    // These two calls differ in the last argument alone: 3 instead of 2 adds DirectSound with
    // grade 1 below WASAPI.
    EXPECT_EQ(Manager::DefaultForTable(SysInfo::Windows(6, 1, true, 2)), (std::map<zik::ustring, int8_t>{{u"WASAPI", 3}}));
    EXPECT_EQ(Manager::DefaultForTable(SysInfo::Windows(6, 1, true, 3)),
              (std::map<zik::ustring, int8_t>{{u"WASAPI", 3}, {u"DirectSound", 1}}));
}

// On Linux the best match for an empty identifier (a fresh settings file) is the sound server, then JACK, then
// ALSA through RtAudio, then through PortAudio; WaveOut, which the grades mark alien here, comes last.
TEST(DeviceManager, LinuxPrefersTheSoundServerThenJackThenAlsaThenWaveOut)
{
    const auto device = [](const char16_t *type, const char16_t *api, int8_t usability, int8_t level) {
        // The type doubles as the name, so the list of names compared below reads as a list of
        // types.
        DeviceInfo info = Entry(type, u"0", type);
        info.apiName = api;
        info.flags.usability = usability;
        info.flags.level = level;
        return info;
    };
    const DeviceInfo waveOut = device(u"WaveOut", u"MME", DeviceFlags::UsabilityAlien, 1);
    const DeviceInfo pulse = device(u"RtAudio-pulse", u"PulseAudio", 2, -1);
    // Level does not decide here: this device has 1 and pulse has -1, with equal usability, and
    // pulse is still expected ahead.
    const DeviceInfo jack = device(u"RtAudio-jack", u"JACK", 2, 1);
    const DeviceInfo rtAlsa = device(u"RtAudio-alsa", u"ALSA", 2, -1);
    const DeviceInfo paAlsa = device(u"PortAudio-8", u"ALSA", 2, 1);
    const DeviceInfo oss = device(u"RtAudio-oss", u"OSS", -3, -1);

    Listing two;
    // WaveOut is listed first on purpose; simply taking the first entry the back end names would
    // give the wrong device.
    two.devices = {waveOut, pulse};
    Manager fresh(SysInfo::Current(), AppInfo{}, {two.Row()});
    EXPECT_EQ(fresh.FindDeviceInfoBestMatch({}).GetIdentifier(), pulse.GetIdentifier());

    Listing all;
    // This is the expected order exactly reversed, so a sort that left equal entries where they
    // were could not pass.
    all.devices = {waveOut, oss, paAlsa, rtAlsa, jack, pulse};
    const Manager linux(SysInfo::Current(), AppInfo{}, {all.Row()});
    EXPECT_EQ(Names(linux), (std::vector<zik::ustring>{u"RtAudio-pulse", u"RtAudio-jack", u"RtAudio-alsa",
                                                        u"PortAudio-8", u"RtAudio-oss", u"WaveOut"}));
    // Windows keeps its own table.
    EXPECT_EQ(Manager::LinuxPreference(SysInfo::Windows(6, 1), pulse), 0);
}

TEST(DeviceManager, LookUps)
{
    Listing listing;
    listing.devices = {Entry(u"DirectSound", u"1", u"a"), Entry(u"ASIO", u"1", u"b"), Entry(u"ASIO", u"2", u"c"),
                       Entry(u"DirectSound", u"2", u"d"), Entry(u"WASAPI", u"1", u"e")};
    Manager manager(SysInfo::Windows(6, 0), AppInfo{}, {listing.Row()});
    ASSERT_EQ(manager.GetDeviceInfos().size(), 5u);
    // Read from the manager, because the sorted order, and not the order of the listing, decides
    // which device is first.
    const zik::ustring first = manager.FindDeviceInfo(0).name;
    // 0x0201 leads to the second ASIO entry. The next two numbers, 0x0105 and 0x0800, match no
    // listed device and fall back to the first one instead of an empty result.
    EXPECT_EQ(manager.FindDeviceInfoByLegacyID(0x0201).internalID, u"2");
    EXPECT_EQ(manager.FindDeviceInfoByLegacyID(0x0201).type, u"ASIO");
    EXPECT_EQ(manager.FindDeviceInfoByLegacyID(0x0105).name, first);
    EXPECT_EQ(manager.FindDeviceInfoByLegacyID(0x0800).name, first);
    // Five devices have the indices 0 to 4. An index past the end gives an empty DeviceInfo, and
    // so does an empty identifier, unlike the best-match search, which always finds something in
    // this list.
    EXPECT_EQ(manager.FindDeviceInfo(5), DeviceInfo{});
    EXPECT_EQ(manager.FindDeviceInfo(u""), DeviceInfo{});
    // The index is signed so that -1 can mean not found; it has to be ruled out or known to be
    // valid before this cast.
    EXPECT_EQ(manager.FindDeviceInfo(static_cast<std::size_t>(manager.FindDeviceIndex(u"ASIO_2"))).name, u"c");
    EXPECT_EQ(manager.FindDeviceIndex(u"ASIO_9"), -1);

    // Best match: the named device unless it failed, else the first that did not fail, else the first.
    EXPECT_EQ(manager.FindDeviceInfoBestMatch(u"ASIO_2").name, u"c");
    EXPECT_EQ(manager.FindDeviceInfoBestMatch(u"").name, first);
    // The manager learns of the failure only by trying: the queries below create each device anew
    // and mark it. With all five marked, the search stops avoiding failures and gives the first,
    // even when another is named.
    listing.devicesAvailable = false;
    for (const DeviceInfo &info : listing.devices)
        manager.GetDeviceCaps(info.GetIdentifier());
    EXPECT_EQ(manager.FindDeviceInfoBestMatch(u"ASIO_2").name, first);
    EXPECT_EQ(manager.FindDeviceInfoBestMatch(u"").name, first);
}

TEST(DeviceManager, BestMatchSkipsFailedDevices)
{
    Listing listing;
    listing.devices = {Entry(u"T", u"1", u"a"), Entry(u"T", u"2", u"b")};
    listing.devicesAvailable = false;
    Manager manager(SysInfo::Current(), AppInfo{}, {listing.Row()});
    // Listing a device does not test it. This query does, and the failure is remembered under the
    // identifier.
    manager.GetDeviceCaps(u"T_1");
    EXPECT_TRUE(manager.IsMarkedUnavailable(u"T_1"));
    EXPECT_EQ(manager.FindDeviceInfoBestMatch(u"").name, u"b");
    // Naming the failed device does not bring it back; the search moves on to the next one that
    // has not failed.
    EXPECT_EQ(manager.FindDeviceInfoBestMatch(u"T_1").name, u"b");
}

TEST(DeviceManager, CapsAreCachedAndFailuresRemembered)
{
    Listing withCreator, without;
    withCreator.devices = {Entry(u"A", u"1", u"a")};
    without.withCreator = false;
    without.devices = {Entry(u"B", u"1", u"b")};
    Manager manager(SysInfo::Current(), AppInfo{}, {withCreator.Row(), without.Row()});

    // A back end without a create function cannot be asked, so the answer is empty and the device
    // counts as unavailable from then on.
    EXPECT_EQ(manager.GetDeviceCaps(u"B_1"), DeviceCaps{});
    EXPECT_TRUE(manager.IsMarkedUnavailable(u"B_1"));
    EXPECT_EQ(manager.CreateSoundDevice(u"B_1"), nullptr);

    EXPECT_EQ(manager.GetDeviceCaps(u"A_1").LatencyMax, 0.25);
    // Asked twice, created once: the second answer comes from the cache.
    EXPECT_EQ(manager.GetDeviceCaps(u"A_1").LatencyMax, 0.25);
    EXPECT_EQ(withCreator.created, 1);
    // The device in use answers for itself.
    auto current = manager.CreateSoundDevice(u"A_1");
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(withCreator.created, 2);
    // The device passed in answers, so no third one is created. It returns the rates it was asked
    // about, which lets the next checks tell a fresh answer from a stored one.
    EXPECT_EQ(manager.GetDeviceDynamicCaps(u"A_1", {44100}, nullptr, current.get()).supportedSampleRates,
              (std::vector<uint32_t>{44100}));
    // The stored 44100 comes back although 96000 was asked for. The final true in the next call
    // forces a new query, which creates the third device.
    EXPECT_EQ(manager.GetDeviceDynamicCaps(u"A_1", {96000}).supportedSampleRates, (std::vector<uint32_t>{44100}));
    EXPECT_EQ(manager.GetDeviceDynamicCaps(u"A_1", {96000}, nullptr, nullptr, true).supportedSampleRates,
              (std::vector<uint32_t>{96000}));
    EXPECT_EQ(withCreator.created, 3);
    EXPECT_FALSE(manager.OpenDriverSettings(u"A_1", nullptr, current.get()));

    // ReEnumerate forgets it all.
    manager.ReEnumerate();
    // The marks go along with the capabilities, so a device that failed gets another chance after
    // a new listing.
    EXPECT_FALSE(manager.IsMarkedUnavailable(u"B_1"));
    // One refresh came from building the manager and one from ReEnumerate.
    EXPECT_EQ(withCreator.refreshed, 2);
    manager.GetDeviceCaps(u"A_1");
    EXPECT_EQ(withCreator.created, 4);

    // A device that fails Init is not handed out.
    withCreator.devicesAvailable = false;
    // The manager is told to list anew so that no earlier answer for A_1 can play a part; creation
    // then fails and yields null.
    manager.ReEnumerate();
    EXPECT_EQ(manager.CreateSoundDevice(u"A_1"), nullptr);
}

TEST(DeviceManager, UnavailableBackEndsListNothing)
{
    Listing off;
    off.available = false;
    off.devices = {Entry(u"A", u"1", u"a")};
    const Manager manager(SysInfo::Current(), AppInfo{}, {off.Row()});
    EXPECT_TRUE(manager.GetDeviceInfos().empty());
    // The refresh runs even for a back end that then reports itself unavailable, which gives it
    // the chance to notice a change first.
    EXPECT_EQ(off.refreshed, 1);
}

} // namespace

namespace
{

// A device that is not listed is named as the list would name it, from what its identifier says: listed earlier in
// the run, by the name it had; never listed, by its back end's API and its name; never by the identifier itself
// unless it carries no name.
TEST(DeviceManager, DevicesNotListedAreNamedAsTheListNamesThem)
{
    Listing listing;
    DeviceInfo jack = Entry(u"RtAudio-jack", u"jack,0", u"system");
    jack.apiName = u"JACK";
    jack.apiPath = {u"RtAudio"};
    // The identifier is then built from the name and not from internalID: the bytes of system in
    // hexadecimal are 73 79 73 74 65 6D, and jack,0 does not appear.
    jack.useNameAsIdentifier = true;
    jack.flags.usability = 2;
    jack.default_ = 1;
    listing.devices = {jack};
    Manager manager(SysInfo::Current(), AppInfo{}, {listing.Row()});
    const Identifier id = jack.GetIdentifier();
    ASSERT_EQ(id, u"RtAudio-jack_73797374656D");
    EXPECT_EQ(manager.GetDisplayName(id), u"JACK - system [default] (RtAudio)");
    listing.devices.clear(); // the server stopped
    manager.ReEnumerate();
    // The list is empty now, yet the whole name is kept, including the default mark, which the
    // identifier could not supply.
    EXPECT_EQ(manager.GetDisplayName(id), u"JACK - system [default] (RtAudio)");

    // This manager has never seen the device, so it must work from the identifier alone. The name
    // is recovered from its hexadecimal part, 6877 giving hw and 555342 giving USB, and no default
    // mark is shown.
    const Manager fresh(SysInfo::Current(), AppInfo{}, {listing.Row()});
    const std::pair<const char16_t *, const char16_t *> cases[] = {
        {u"RtAudio-jack_73797374656D", u"JACK - system (RtAudio)"},
        {u"RtAudio-pulse_44656661756C74", u"PulseAudio - Default (RtAudio)"},
        {u"PortAudio-8_6877", u"ALSA - hw (PortAudio)"},
        {u"WaveOut_555342", u"WaveOut over ALSA - USB"},
        {u"RtAudio-jack_7", u"RtAudio-jack_7"},       // half a byte: not a name
        {u"RtAudio-jack_ZZ", u"RtAudio-jack_ZZ"},     // not hexadecimal
        {u"WASAPI_WASAPI-Default", u"WASAPI_WASAPI-Default"},
        {u"noseparator", u"noseparator"},
    };
    // Whatever does not decode comes back unchanged, so a caller gets a text to show for each of
    // these rows. A mismatch prints the identifier's length as a hint to the row.
    for (const auto &[identifier, name] : cases)
        EXPECT_EQ(fresh.GetDisplayName(identifier), name) << zik::ustring(identifier).size();
}

} // namespace
