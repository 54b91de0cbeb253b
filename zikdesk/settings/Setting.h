#pragma once

// The two ways an option is declared.
//
// Setting<T> is a light handle {container, path}: its constructor reads the option once with its default, which
// registers the default in the container's cache; every Get and assignment then goes through the cache. For the
// GUI thread only.
//
// CachedSetting<T> mirrors the option in a member of its own, kept current by listening to the container, and
// may be read from any thread (the audio thread, MIDI callbacks) while the GUI thread writes it. Its mutex guards
// the mirrored value only; Set lets go of it before the container's write, which tells this object as well.
// The container must outlive both kinds of handle.

#include "zikdesk/settings/SettingConverters.h"
#include "zikdesk/settings/SettingsContainer.h"

#include <concepts>
#include <cstdint>
#include <mutex>
#include <string_view>

// What Setting<T>::Get passes as the default once the real one is registered (it only matters after a Remove),
// and what a CachedSetting<T> re-reads with: T's zero value (an empty face with size 120 for fonts).
template <typename T>
T SettingFallback()
{
    return T{};
}

template <SettingConvertible T>
class Setting
{
public:
    Setting(SettingsContainer &conf, zik::ustring section, zik::ustring key, const T &def)
        : m_Conf(&conf), m_Path(std::move(section), std::move(key))
    {
        m_Conf->Read<T>(m_Path, def);
    }
    Setting(const Setting &) = delete;
    Setting &operator=(const Setting &) = delete;

    T Get() const { return m_Conf->Read<T>(m_Path, SettingFallback<T>()); }
    operator T() const { return Get(); }
    Setting &operator=(const T &value)
    {
        m_Conf->Write<T>(m_Path, value);
        return *this;
    }
    Setting &operator+=(T n) requires std::integral<T> { return *this = static_cast<T>(Get() + n); }
    SettingPath GetPath() const { return m_Path; }

private:
    SettingsContainer *m_Conf;
    SettingPath m_Path;
};

template <SettingConvertible T>
class CachedSetting final : public ISettingChanged
{
public:
    CachedSetting(SettingsContainer &conf, zik::ustring section, zik::ustring key, const T &def)
        : m_Value(def), m_Conf(&conf), m_Path(std::move(section), std::move(key))
    {
        {
            std::lock_guard lock(m_Mutex);
            m_Value = m_Conf->Read<T>(m_Path, def);
        }
        m_Conf->AddListener(this, m_Path);
    }
    ~CachedSetting() override { m_Conf->RemoveListener(this, m_Path); }
    CachedSetting(const CachedSetting &) = delete;
    CachedSetting &operator=(const CachedSetting &) = delete;

    T Get() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Value;
    }
    operator T() const { return Get(); }

    void Set(const T &value)
    {
        {
            std::lock_guard lock(m_Mutex);
            m_Value = value;
        }
        m_Conf->Write<T>(m_Path, value);
    }
    CachedSetting &operator=(const T &value)
    {
        Set(value);
        return *this;
    }
    CachedSetting &operator&=(T mask) requires std::integral<T>
    {
        Set(static_cast<T>(Get() & mask));
        return *this;
    }
    CachedSetting &operator|=(T bits) requires std::integral<T>
    {
        Set(static_cast<T>(Get() | bits));
        return *this;
    }
    SettingPath GetPath() const { return m_Path; }

    void SettingChanged(const SettingPath &) override
    {
        std::lock_guard lock(m_Mutex);
        m_Value = m_Conf->Read<T>(m_Path, SettingFallback<T>());
    }

private:
    mutable std::mutex m_Mutex;
    T m_Value;
    SettingsContainer *m_Conf;
    SettingPath m_Path;
};

// Helpers of the settings object's loading, for integer handles of either kind.

// A value above `limit`, compared as unsigned (so negative values count as large), is written as `limit`.
template <typename Handle>
void ClampSettingAtMost(Handle &setting, std::uint32_t limit)
{
    if (static_cast<std::uint32_t>(setting.Get()) > limit)
        setting = static_cast<decltype(setting.Get())>(limit);
}

// Negative values become 0, values above `limit` become `limit`.
template <typename Handle>
void ClampSettingToRange(Handle &setting, std::int32_t limit)
{
    const auto value = static_cast<std::int64_t>(setting.Get());
    if (value < 0)
        setting = static_cast<decltype(setting.Get())>(0);
    else if (value > limit)
        setting = static_cast<decltype(setting.Get())>(limit);
}

// How many entries of the list equal the setting's value.
template <typename Handle, typename List>
std::size_t CountSettingValueIn(const Handle &setting, const List &list)
{
    const auto value = setting.Get();
    std::size_t count = 0;
    for (const auto &entry : list)
        count += entry == value ? 1 : 0;
    return count;
}

// Whether the text is exactly the program's name.
bool IsProductName(std::string_view text);

// The index text of the legacy macro keys: upper-case hexadecimal, zero-filled to `width` digits.
zik::ustring FormatHexIndex(std::uint32_t index, std::uint32_t width);
