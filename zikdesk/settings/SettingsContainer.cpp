#include "zikdesk/settings/SettingsContainer.h"

#include <vector>

std::vector<std::string> ISettingsBackend::WriteSettings(const std::vector<std::pair<SettingPath, SettingValue>> &batch)
{
    std::vector<std::string> errors(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i)
    {
        try
        {
            WriteSetting(batch[i].first, batch[i].second);
        }
        catch (const SettingsBackendError &e)
        {
            errors[i] = e.what();
        }
    }
    return errors;
}

SettingsContainer::~SettingsContainer()
{
    try
    {
        WriteUnsavedChanges();
    }
    catch (...)
    {
        // Out of memory while shutting down: what could not be written is lost either way.
    }
}

SettingValue SettingsContainer::Read(const SettingPath &path, const SettingValue &def)
{
    if (const auto it = m_Entries.find(path); it != m_Entries.end())
        return it->second.value;
    SettingValue value = m_Backend->ReadSetting(path, def);
    m_Entries.emplace(path, SettingState{value, def, false});
    return value;
}

bool SettingsContainer::WriteToBackend(const SettingPath &path, SettingState &state, std::string *error)
{
    try
    {
        m_Backend->WriteSetting(path, state.value);
        state.dirty = false;
        return true;
    }
    catch (const SettingsBackendError &e)
    {
        if (error)
            *error = e.what();
        return false;
    }
}

bool SettingsContainer::Write(const SettingPath &path, const SettingValue &value, SettingFlushMode mode)
{
    auto it = m_Entries.try_emplace(path).first;
    if (!(it->second.value == value))
    {
        it->second.value = value;
        it->second.dirty = true;
    }
    if (const auto listeners = m_Listeners.find(path); listeners != m_Listeners.end())
    {
        // A listener may unregister itself or another one while it is told; a listener gone by its turn is
        // skipped, never called.
        const std::vector<ISettingChanged *> snapshot(listeners->second.begin(), listeners->second.end());
        for (ISettingChanged *listener : snapshot)
        {
            const auto live = m_Listeners.find(path);
            if (live != m_Listeners.end() && live->second.contains(listener))
                listener->SettingChanged(path);
        }
    }
    if (m_ImmediateFlush || mode == SettingFlushMode::WriteThrough)
    {
        // The rest follows with the next flush, once this write has made the file again.
        MarkForRewriteIfStoreGone();
        // A listener may have removed the entry meanwhile; look it up again.
        auto entry = m_Entries.find(path);
        if (entry == m_Entries.end())
            entry = m_Entries.emplace(path, SettingState{value, {}, true}).first;
        return WriteToBackend(path, entry->second, nullptr);
    }
    return true;
}

bool SettingsContainer::Remove(const zik::ustring &section, const zik::ustring &key)
{
    const SettingPath path(section, key);
    m_Entries.erase(path);
    try
    {
        m_Backend->RemoveSetting(path);
        return true;
    }
    catch (const SettingsBackendError &)
    {
        return false;
    }
}

std::size_t SettingsContainer::Forget(const zik::ustring &section, const zik::ustring &key)
{
    return m_Entries.erase(SettingPath(section, key));
}

void SettingsContainer::AddListener(ISettingChanged *listener, const SettingPath &path)
{
    m_Listeners[path].insert(listener);
}

void SettingsContainer::RemoveListener(ISettingChanged *listener, const SettingPath &path)
{
    const auto it = m_Listeners.find(path);
    if (it == m_Listeners.end())
        return;
    it->second.erase(listener);
    if (it->second.empty())
        m_Listeners.erase(it);
}

bool SettingsContainer::WriteUnsavedChanges()
{
    MarkForRewriteIfStoreGone();
    std::vector<std::pair<SettingPath, SettingValue>> batch;
    for (const auto &[path, state] : m_Entries)
    {
        if (state.dirty)
            batch.emplace_back(path, state.value);
    }
    if (batch.empty())
    {
        m_LastFlushError.clear();
        return true;
    }
    const std::vector<std::string> errors = m_Backend->WriteSettings(batch);
    std::size_t failed = 0;
    std::string firstError;
    for (std::size_t i = 0; i < batch.size(); ++i)
    {
        if (i >= errors.size() || !errors[i].empty())
        {
            if (!failed++)
                firstError = i < errors.size() ? errors[i] : "not stored";
            continue;
        }
        // A value written meanwhile by a listener stays dirty; only what was stored counts as saved.
        const auto it = m_Entries.find(batch[i].first);
        if (it != m_Entries.end() && it->second.value == batch[i].second)
            it->second.dirty = false;
    }
    if (!failed)
    {
        m_LastFlushError.clear();
        return true;
    }
    m_LastFlushError =
        std::to_string(failed) + (failed == 1 ? " setting" : " settings") + " could not be saved: " + firstError;
    return false;
}

void SettingsContainer::MarkForRewriteIfStoreGone()
{
    if (!m_Backend->StoreIsGone())
        return;
    // Only what the store no longer gives back: a value read as its default reads the same without the file.
    for (auto &[path, state] : m_Entries)
    {
        if (!state.dirty && !(m_Backend->ReadSetting(path, state.defaultValue) == state.value))
            state.dirty = true;
    }
}

const SettingState *SettingsContainer::Find(const SettingPath &path) const
{
    const auto it = m_Entries.find(path);
    return it == m_Entries.end() ? nullptr : &it->second;
}
