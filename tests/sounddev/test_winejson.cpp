// The JSON forms of the records that cross to the Wine wrapper: what the wrapper's side relies on reading, and
// what the program accepts and refuses from it.

#include "sounddev/SoundDeviceWineJSON.h"

#include <gtest/gtest.h>

using namespace SoundDevice;
using nlohmann::json;

namespace
{

// A complete, valid record. Tests change or remove one key of it, so a failure can be traced to
// that key.
json SettingsJSON()
{
    return json(DeviceSettings{});
}

TEST(WineJSON, DefaultSettingsAreWrittenWithEveryKey)
{
    const std::string text = WineJSON::Dump(json(DeviceSettings{}));
    // The newline and the four spaces pin the indentation of the written text, and the value shows
    // the channel mapping travelling as a comma-separated string.
    EXPECT_NE(text.find("\n    \"Channels\": \"0,1\""), std::string::npos) << text;
    const json j = json::parse(text);
    EXPECT_EQ(j.at("sampleFormat"), 160);
    EXPECT_EQ(j.at("DitherType"), 1);
    EXPECT_EQ(j.at("Samplerate"), 48000);
    EXPECT_EQ(j.at("Latency"), 0.1);
    // The lookups above name only some of the keys. The count catches one that was added or
    // dropped without them noticing.
    EXPECT_EQ(j.size(), 12u);
    EXPECT_EQ(j.get<DeviceSettings>(), DeviceSettings{});
}

TEST(WineJSON, SettingsReadingConvertsWhatTheWrapperSends)
{
    // Each case replaces one key in the default record and expects the default settings with one
    // field changed, so comparing whole records also shows that no other field moved.
    const struct
    {
        const char *key;
        json value;
        DeviceSettings expected;
    } cases[] = {
        {"sampleFormat", -8,
         []
         {
             DeviceSettings s;
             // -8 here and 9 in the next case are two numbers for the same format, and reading
             // accepts both.
             s.sampleFormat = SampleFormat::Unsigned8;
             return s;
         }()},
        {"sampleFormat", 9,
         []
         {
             DeviceSettings s;
             s.sampleFormat = SampleFormat::Unsigned8;
             return s;
         }()},
        {"Channels", "3,3",
         []
         {
             DeviceSettings s;
             // A channel named twice gives an empty mapping instead of an exception; the empty
             // string in the next case gives the same result.
             s.Channels = {};
             return s;
         }()},
        {"Channels", "",
         []
         {
             DeviceSettings s;
             s.Channels = {};
             return s;
         }()},
        {"Samplerate", 44100.7,
         []
         {
             DeviceSettings s;
             // The fraction is cut off, not rounded: 44100.7 gives 44100, where rounding would
             // give 44101.
             s.Samplerate = 44100;
             return s;
         }()},
        {"InputChannels", true,
         []
         {
             DeviceSettings s;
             s.InputChannels = 1;
             return s;
         }()},
    };
    for (const auto &c : cases)
    {
        json j = SettingsJSON();
        j[c.key] = c.value;
        EXPECT_EQ(j.get<DeviceSettings>(), c.expected) << c.key << " " << c.value.dump();
    }
}

TEST(WineJSON, MissingKeysAndWrongKindsRaiseAndLeaveTheTargetAlone)
{
    DeviceSettings target;
    // The records read below carry 48000, the default. With 96000 in the target, a read that
    // stored some fields before it raised would show up in the last comparison.
    target.Samplerate = 96000;
    const DeviceSettings before = target;
    json missing = SettingsJSON();
    missing.erase("DitherType");
    // from_json is called directly because get<DeviceSettings>() returns a new object and could
    // not show what happens to an existing target.
    EXPECT_THROW(from_json(missing, target), json::out_of_range);
    json wrongKind = SettingsJSON();
    wrongKind["Samplerate"] = "48000";
    EXPECT_THROW(from_json(wrongKind, target), json::type_error);
    json boolAsText = SettingsJSON();
    // Conversion between booleans and numbers goes one way only: true is accepted as 1 for
    // InputChannels, but 1 is refused for ExclusiveMode.
    boolAsText["ExclusiveMode"] = 1;
    EXPECT_THROW(from_json(boolAsText, target), json::type_error);
    EXPECT_EQ(target, before);

    // Read lets three kinds of failure through as different exceptions: text that is not JSON, a
    // top-level object where a list is expected, and a record that lacks a key.
    EXPECT_THROW(WineJSON::Read<DeviceSettings>("not json"), json::parse_error);
    EXPECT_THROW(WineJSON::Read<std::vector<DeviceInfo>>("{}"), json::type_error);
    EXPECT_THROW(WineJSON::Read<Statistics>("{\"text\": \"x\"}"), json::out_of_range);
}

TEST(WineJSON, DeviceInfoTravelsBothWays)
{
    DeviceInfo info;
    info.type = u"WASAPI";
    info.internalID = u"7";
    info.name = u"Lautsprecher \u00e4";
    info.apiName = u"WASAPI";
    info.apiPath = {u"PortAudio"};
    info.default_ = 1;
    info.flags.usability = DeviceFlags::UsabilityAlien;
    info.flags.implementor = 1;
    info.managerFlags.defaultFor = 3;
    info.extraData[u"DriverID"] = u"x";
    const json j(info);
    EXPECT_EQ(j.at("flags").at("usability"), -5);
    // Names leave as UTF-8, so the one character U+00E4 becomes the two bytes C3 A4.
    EXPECT_EQ(j.at("name"), "Lautsprecher \xC3\xA4");
    EXPECT_EQ(json::parse(WineJSON::Dump(j)).get<DeviceInfo>(), info);

    json extra = j;
    // The extra data must be an object whose values are strings. The number 7 is not turned into
    // text, and an array is refused even when it is empty.
    extra["extraData"] = json{{"DriverID", 7}};
    EXPECT_THROW(extra.get<DeviceInfo>(), json::type_error);
    extra["extraData"] = json::array();
    EXPECT_THROW(extra.get<DeviceInfo>(), json::type_error);
}

TEST(WineJSON, DynamicCapsReadInputSourcesAsPairs)
{
    // The inner braces of inputSourceNames start with numbers, so the JSON library builds an array
    // of two-element arrays from them. Had each pair started with a string, it would have built an
    // object.
    json j{{"currentSampleRate", 48000},
           {"supportedSampleRates", {44100, 48000}},
           {"supportedExclusiveSampleRates", json::array()},
           {"supportedSampleFormats", {16, -8}},
           {"supportedExclusiveModeSampleFormats", json::array()},
           {"channelNames", {"L", "R"}},
           {"inputSourceNames", {{1, "Line"}, {2, "Mic"}}}};
    const auto caps = j.get<DeviceDynamicCaps>();
    EXPECT_EQ(caps.inputSourceNames, (std::vector<std::pair<uint32_t, zik::ustring>>{{1, u"Line"}, {2, u"Mic"}}));
    EXPECT_EQ(caps.supportedSampleFormats, (std::vector<SampleFormat>{SampleFormat::Int16, SampleFormat::Unsigned8}));
    EXPECT_EQ(caps.channelNames, (std::vector<zik::ustring>{u"L", u"R"}));

    // The bad values include an entry with three elements where two are expected, and {"Line", 1},
    // which becomes an object with the key "Line" because its first element is a string.
    for (const json &bad : {json{{1, "Line", 3}}, json{json{{"id", 1}}}, json{{"Line", 1}}})
    {
        j["inputSourceNames"] = bad;
        EXPECT_ANY_THROW(j.get<DeviceDynamicCaps>()) << bad.dump();
    }
}

TEST(WineJSON, CapsStartFromTheDefaults)
{
    DeviceCaps defaults;
    json j{{"Available", true},
           {"CanUpdateInterval", defaults.CanUpdateInterval},
           {"CanSampleFormat", defaults.CanSampleFormat},
           {"CanExclusiveMode", defaults.CanExclusiveMode},
           {"CanBoostThreadPriority", defaults.CanBoostThreadPriority},
           {"CanKeepDeviceRunning", false},
           {"CanUseHardwareTiming", false},
           {"CanChannelMapping", false},
           {"CanInput", false},
           {"HasNamedInputSources", false},
           {"CanDriverPanel", true},
           {"HasInternalDither", false},
           {"ExclusiveModeDescription", "Use device exclusively"},
           {"LatencyMin", defaults.LatencyMin},
           {"LatencyMax", defaults.LatencyMax},
           {"UpdateIntervalMin", defaults.UpdateIntervalMin},
           {"UpdateIntervalMax", defaults.UpdateIntervalMax},
           {"DefaultSettings", SettingsJSON()}};
    // Only two fields differ from a default-constructed record. The literal false values and the
    // description in the JSON above must therefore equal the defaults, and changing a default
    // means changing them too.
    DeviceCaps expected;
    expected.Available = true;
    expected.CanDriverPanel = true;
    EXPECT_EQ(j.get<DeviceCaps>(), expected);
}

TEST(WineJSON, AppInfoLeavesTheWindowOut)
{
    AppInfo app;
    app.Name = u"Quaviro";
    // Any non-null pointer will do. It gives the field a value, so the key count below shows that
    // the window is left out even when it is set.
    app.MainWindow = &app;
    const json j(app);
    EXPECT_EQ(j.size(), 8u);
    EXPECT_EQ(j.at("Name"), "Quaviro");
    EXPECT_EQ(j.at("BoostedThreadMMCSSClassVista"), "Pro Audio");
    EXPECT_EQ(WineJSON::WriteSampleRates({44100, 48000}), "[\n    44100,\n    48000\n]");
}

} // namespace
