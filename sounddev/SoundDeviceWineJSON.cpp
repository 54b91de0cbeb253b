/*
 * Converts the sound-device records to and from JSON values, with one function per record and
 * direction that the JSON library finds by overload when a value is assigned or read with get.
 * Writers start from a fresh object and fill it key by key. Readers fill a local result and move
 * it into the target as their last step, so an exception halfway changes nothing for the caller.
 * Text passes through Utf8 and Wide, and integer fields are read through Integer. DeviceInfo and
 * DeviceSettings travel both ways, so a key renamed in the writer must be renamed in the reader
 * too.
 */
#include "sounddev/SoundDeviceWineJSON.h"

#include "common/Charset.h"

#include <cmath>
#include <limits>

namespace SoundDevice
{

using nlohmann::json;

namespace
{

std::string Utf8(const ustring &text)
{
    return zik::FromWide(zik::Charset::UTF8, text);
}

// Accepts a JSON string only: get raises a type error for null or a number, so a wrong kind never
// turns into empty text.
ustring Wide(const json &value)
{
    return zik::ToWide(zik::Charset::UTF8, value.get<std::string>());
}

// Runs parallel to FlagFields: entry i here is the JSON key of the member at entry i there. Both
// loops are bounded by this array, so a name added without its field would index past the end of
// FlagFields.
constexpr const char *FlagNames[] = {"usability", "level", "compatible", "api", "io", "mixing", "implementor"};

// Pointers to members let one loop write the flags and another read them, in place of a line per
// flag in each direction.
int8_t DeviceFlags::*const FlagFields[] = {&DeviceFlags::usability,  &DeviceFlags::level, &DeviceFlags::compatible,
                                           &DeviceFlags::api,        &DeviceFlags::io,    &DeviceFlags::mixing,
                                           &DeviceFlags::implementor};

// Any JSON number or a boolean, as the library converts them; a floating-point value is truncated toward zero and
// saturated, since a value beyond the type would make the plain conversion undefined.
template <typename T>
T Integer(const json &value)
{
    // Integers and booleans take the library's own conversion, which doesn't check the range: -1
    // read as uint32_t becomes 4294967295. Strings, null, arrays and objects raise a type error
    // here.
    if (!value.is_number_float())
        return value.get<T>();
    const double number = std::trunc(value.get<double>());
    // True only for NaN, which would fail both range tests below and reach the cast, where the
    // result is undefined.
    if (!(number == number))
        return T(0);
    // The bounds of the 32-bit types used here are exact as doubles, so after both tests the cast
    // sees only values strictly between them. For uint32_t, 48000.7 gives 48000, -3.0 gives 0 and
    // 5e9 gives 4294967295.
    if (number <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (number >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(number);
}

SampleFormat ReadSampleFormat(const json &value)
{
    return SampleFormatFromInt(Integer<int32_t>(value));
}

} // namespace

void to_json(json &j, const DeviceInfo &info)
{
    j = json::object();
    j["type"] = Utf8(info.type);
    j["internalID"] = Utf8(info.internalID);
    j["name"] = Utf8(info.name);
    j["apiName"] = Utf8(info.apiName);
    // Created as an array up front so that an empty path is written as [] and not as null, which
    // from_json would refuse.
    json path = json::array();
    for (const ustring &entry : info.apiPath)
        path.push_back(Utf8(entry));
    j["apiPath"] = std::move(path);
    j["default_"] = info.default_;
    j["useNameAsIdentifier"] = info.useNameAsIdentifier;
    // The inner braces form a key and value pair, which makes the library build an object with one
    // member instead of an array.
    j["managerFlags"] = json{{"defaultFor", static_cast<int>(info.managerFlags.defaultFor)}};
    json flags = json::object();
    for (std::size_t i = 0; i < std::size(FlagNames); i++)
        flags[FlagNames[i]] = static_cast<int>(info.flags.*FlagFields[i]);
    j["flags"] = std::move(flags);
    // As with apiPath, an explicit object keeps an empty map as {}, the form the reader's
    // is_object check needs.
    json extra = json::object();
    for (const auto &[key, value] : info.extraData)
        extra[Utf8(key)] = Utf8(value);
    j["extraData"] = std::move(extra);
}

void to_json(json &j, const DeviceSettings &settings)
{
    j = json::object();
    j["Latency"] = settings.Latency;
    j["UpdateInterval"] = settings.UpdateInterval;
    j["Samplerate"] = settings.Samplerate;
    // Format here and ChannelMapping::Parse in the reader are counterparts; the mapping must
    // survive the trip through both.
    j["Channels"] = Utf8(settings.Channels.Format());
    j["InputChannels"] = static_cast<unsigned>(settings.InputChannels);
    j["sampleFormat"] = static_cast<int>(settings.sampleFormat);
    j["ExclusiveMode"] = settings.ExclusiveMode;
    j["BoostThreadPriority"] = settings.BoostThreadPriority;
    j["KeepDeviceRunning"] = settings.KeepDeviceRunning;
    j["UseHardwareTiming"] = settings.UseHardwareTiming;
    j["DitherType"] = settings.DitherType;
    j["InputSourceID"] = settings.InputSourceID;
}

void to_json(json &j, const AppInfo &appInfo)
{
    // The main window handle means nothing on the other side.
    j = json::object();
    j["Name"] = Utf8(appInfo.Name);
    j["BoostedThreadPriorityXP"] = appInfo.BoostedThreadPriorityXP;
    j["BoostedThreadMMCSSClassVista"] = Utf8(appInfo.BoostedThreadMMCSSClassVista);
    j["BoostedThreadRealtimePosix"] = appInfo.BoostedThreadRealtimePosix;
    j["BoostedThreadNicenessPosix"] = appInfo.BoostedThreadNicenessPosix;
    j["BoostedThreadRtprioPosix"] = appInfo.BoostedThreadRtprioPosix;
    j["MaskDriverCrashes"] = appInfo.MaskDriverCrashes;
    j["AllowDeferredProcessing"] = appInfo.AllowDeferredProcessing;
}

void from_json(const json &j, DeviceInfo &info)
{
    DeviceInfo result;
    result.type = Wide(j.at("type"));
    result.internalID = Wide(j.at("internalID"));
    result.name = Wide(j.at("name"));
    result.apiName = Wide(j.at("apiName"));
    const json &path = j.at("apiPath");
    // Iterating would not fail by itself on another kind: the library visits a lone string as one
    // element and an object by its values, so "abc" would pass as a path of one entry.
    if (!path.is_array())
        throw json::type_error::create(302, "apiPath must be an array", &path);
    for (const json &entry : path)
        result.apiPath.push_back(Wide(entry));
    result.default_ = Integer<int32_t>(j.at("default_"));
    // get<bool> takes only true or false; a number such as 1 raises a type error, unlike the
    // integer fields, which accept booleans.
    result.useNameAsIdentifier = j.at("useNameAsIdentifier").get<bool>();
    result.managerFlags.defaultFor = static_cast<int8_t>(Integer<int32_t>(j.at("managerFlags").at("defaultFor")));
    const json &flags = j.at("flags");
    for (std::size_t i = 0; i < std::size(FlagNames); i++)
        result.flags.*FlagFields[i] = static_cast<int8_t>(Integer<int32_t>(flags.at(FlagNames[i])));
    const json &extra = j.at("extraData");
    // On an array, items() would supply the indices as keys, so ["a"] would be stored under "0"
    // without this check.
    if (!extra.is_object())
        throw json::type_error::create(302, "extraData must be an object", &extra);
    for (const auto &[key, value] : extra.items())
        result.extraData[zik::ToWide(zik::Charset::UTF8, key)] = Wide(value);
    info = std::move(result);
}

void from_json(const json &j, DeviceSettings &settings)
{
    DeviceSettings result;
    // The floating-point fields accept whole JSON numbers as well, so 1 and 1.0 read the same.
    result.Latency = j.at("Latency").get<double>();
    result.UpdateInterval = j.at("UpdateInterval").get<double>();
    result.Samplerate = Integer<uint32_t>(j.at("Samplerate"));
    result.Channels = ChannelMapping::Parse(Wide(j.at("Channels")));
    result.InputChannels = static_cast<uint8_t>(Integer<uint32_t>(j.at("InputChannels")));
    result.sampleFormat = ReadSampleFormat(j.at("sampleFormat"));
    result.ExclusiveMode = j.at("ExclusiveMode").get<bool>();
    result.BoostThreadPriority = j.at("BoostThreadPriority").get<bool>();
    result.KeepDeviceRunning = j.at("KeepDeviceRunning").get<bool>();
    result.UseHardwareTiming = j.at("UseHardwareTiming").get<bool>();
    result.DitherType = Integer<int32_t>(j.at("DitherType"));
    result.InputSourceID = Integer<uint32_t>(j.at("InputSourceID"));
    settings = std::move(result);
}

void from_json(const json &j, DeviceCaps &caps)
{
    DeviceCaps result;
    result.Available = j.at("Available").get<bool>();
    result.CanUpdateInterval = j.at("CanUpdateInterval").get<bool>();
    result.CanSampleFormat = j.at("CanSampleFormat").get<bool>();
    result.CanExclusiveMode = j.at("CanExclusiveMode").get<bool>();
    result.CanBoostThreadPriority = j.at("CanBoostThreadPriority").get<bool>();
    result.CanKeepDeviceRunning = j.at("CanKeepDeviceRunning").get<bool>();
    result.CanUseHardwareTiming = j.at("CanUseHardwareTiming").get<bool>();
    result.CanChannelMapping = j.at("CanChannelMapping").get<bool>();
    result.CanInput = j.at("CanInput").get<bool>();
    result.HasNamedInputSources = j.at("HasNamedInputSources").get<bool>();
    result.CanDriverPanel = j.at("CanDriverPanel").get<bool>();
    result.HasInternalDither = j.at("HasInternalDither").get<bool>();
    result.ExclusiveModeDescription = Wide(j.at("ExclusiveModeDescription"));
    result.LatencyMin = j.at("LatencyMin").get<double>();
    result.LatencyMax = j.at("LatencyMax").get<double>();
    result.UpdateIntervalMin = j.at("UpdateIntervalMin").get<double>();
    result.UpdateIntervalMax = j.at("UpdateIntervalMax").get<double>();
    // Runs the DeviceSettings reader above on the nested object; one missing key in there makes
    // the whole DeviceCaps read fail.
    result.DefaultSettings = j.at("DefaultSettings").get<DeviceSettings>();
    caps = std::move(result);
}

void from_json(const json &j, DeviceDynamicCaps &caps)
{
    // Fetches a list by key and names that key in the error. The explicit reference return type
    // matters: without it each call would copy the whole array.
    const auto array = [&j](const char *key) -> const json &
    {
        const json &value = j.at(key);
        if (!value.is_array())
            throw json::type_error::create(302, std::string(key) + " must be an array", &value);
        return value;
    };
    DeviceDynamicCaps result;
    result.currentSampleRate = Integer<uint32_t>(j.at("currentSampleRate"));
    for (const json &rate : array("supportedSampleRates"))
        result.supportedSampleRates.push_back(Integer<uint32_t>(rate));
    for (const json &rate : array("supportedExclusiveSampleRates"))
        result.supportedExclusiveSampleRates.push_back(Integer<uint32_t>(rate));
    for (const json &format : array("supportedSampleFormats"))
        result.supportedSampleFormats.push_back(ReadSampleFormat(format));
    for (const json &format : array("supportedExclusiveModeSampleFormats"))
        result.supportedExclusiveModeSampleFormats.push_back(ReadSampleFormat(format));
    for (const json &name : array("channelNames"))
        result.channelNames.push_back(Wide(name));
    for (const json &source : array("inputSourceNames"))
    {
        // Each source is an array of number and name, such as [3, "Line"]. The size is tested for
        // equality, so extra elements are refused too, not ignored.
        if (!source.is_array() || source.size() != 2)
            throw json::type_error::create(302, "an input source must be a pair", &source);
        result.inputSourceNames.emplace_back(Integer<uint32_t>(source.at(0)), Wide(source.at(1)));
    }
    caps = std::move(result);
}

void from_json(const json &j, Statistics &statistics)
{
    Statistics result;
    result.InstantaneousLatency = j.at("InstantaneousLatency").get<double>();
    result.LastUpdateInterval = j.at("LastUpdateInterval").get<double>();
    result.text = Wide(j.at("text"));
    statistics = std::move(result);
}

namespace WineJSON
{

// The library checks the strings while dumping and raises a type error if one holds invalid UTF-8.
std::string Dump(const json &j)
{
    return j.dump(4);
}

std::string WriteSampleRates(const std::vector<uint32_t> &rates)
{
    // The parentheses matter: braces could wrap the list in a second array. Rates 44100 and 48000
    // become an array of two numbers, and no rates an empty array.
    return Dump(json(rates));
}

} // namespace WineJSON

} // namespace SoundDevice
