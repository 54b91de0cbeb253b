#pragma once

// A settings backend in memory that records what the container asks of it and can refuse writes.

#include "zikdesk/settings/SettingsContainer.h"

#include <map>

namespace zik::test
{

class MemoryBackend : public ISettingsBackend
{
public:
    SettingValue ReadSetting(const SettingPath &path, const SettingValue &def) const override
    {
        ++reads;
        const auto it = stored.find(path);
        if (it == stored.end())
            return def;
        SettingValue v = it->second;
        v.SetTypeTag(def.GetTypeTag());
        return v;
    }
    void WriteSetting(const SettingPath &path, const SettingValue &value) override
    {
        ++writes;
        if (refuse)
            throw SettingsBackendError("disk says no");
        stored[path] = value;
    }
    void RemoveSetting(const SettingPath &path) override { stored.erase(path); }
    void RemoveSection(const zik::ustring &) override {}

    mutable int reads = 0;
    int writes = 0;
    bool refuse = false;
    std::map<SettingPath, SettingValue> stored;
};

} // namespace zik::test
