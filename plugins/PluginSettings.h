#pragma once

// The settings the plug-in host reads and writes: the main settings file ([VST Plugins], [Paths], [Misc]) and the
// plug-in cache file "plugin.cache" ([PluginCache]). The application's settings containers stand behind this
// interface; the host needs no more of them than reading with a default, writing and forgetting a key.

#include "common/Types.h"

#include <cstdint>

class IPluginSettings
{
public:
    virtual ~IPluginSettings() = default;
    virtual zik::ustring ReadText(const zik::ustring &section, const zik::ustring &key,
                                  const zik::ustring &defaultValue) = 0;
    virtual int32_t ReadInt(const zik::ustring &section, const zik::ustring &key, int32_t defaultValue) = 0;
    virtual bool ReadBool(const zik::ustring &section, const zik::ustring &key, bool defaultValue) = 0;
    // writeThrough: the file is written at once (a crash right after must not lose the value).
    virtual void WriteText(const zik::ustring &section, const zik::ustring &key, const zik::ustring &value,
                           bool writeThrough = false) = 0;
    virtual void WriteInt(const zik::ustring &section, const zik::ustring &key, int32_t value,
                          bool writeThrough = false) = 0;
    // Forgets the key in the cache and in the file.
    virtual void Remove(const zik::ustring &section, const zik::ustring &key) = 0;
};
