#pragma once

// The JSON forms in which the sound-device records cross to the Wine wrapper library: every record is one object
// whose keys are the field names, wide text travels as UTF-8, sample formats as their integer codes and channel
// mappings as their comma text. Writing gives every key; reading needs every key it reads and raises the JSON
// library's exception for a missing key or a value of another kind, leaving the target as it was. Texts the
// program sends are dumped with an indent of 4 spaces.

#include "sounddev/SoundDevice.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace SoundDevice
{

void to_json(nlohmann::json &j, const DeviceInfo &info);
void to_json(nlohmann::json &j, const DeviceSettings &settings);
void to_json(nlohmann::json &j, const AppInfo &appInfo);

void from_json(const nlohmann::json &j, DeviceInfo &info);
void from_json(const nlohmann::json &j, DeviceSettings &settings);
void from_json(const nlohmann::json &j, DeviceCaps &caps);
void from_json(const nlohmann::json &j, DeviceDynamicCaps &caps);
void from_json(const nlohmann::json &j, Statistics &statistics);

namespace WineJSON
{

// The text the program sends.
std::string Dump(const nlohmann::json &j);

// A received text read as T (JSON library exceptions for anything else).
template <typename T>
T Read(const std::string &text)
{
    return nlohmann::json::parse(text).get<T>();
}

// The base sample rates of a dynamic-caps query.
std::string WriteSampleRates(const std::vector<uint32_t> &rates);

} // namespace WineJSON

} // namespace SoundDevice
