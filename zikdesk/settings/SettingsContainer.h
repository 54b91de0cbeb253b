#pragma once

// The in-memory cache through which the program reads and writes its persistent options.
//
// The first read of a path asks the backend, with the default given to that read, and remembers both; later reads
// of the path come from the cache and ignore their default. Writes change the cache, tell the path's listeners (on
// every write, changed or not, before the backend sees it) and stay in memory until the next flush, unless the
// caller asks for write-through. A value that failed to reach the backend stays dirty: the flush that failed says
// so, and the next one tries again, so a setting that was not saved never counts as saved.
//
// No locking: a container belongs to one thread (the GUI thread). Settings that other threads read are
// CachedSetting<T> objects with a mutex of their own (Setting.h).

#include "zikdesk/settings/SettingValue.h"

#include <cstddef>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

enum class SettingFlushMode
{
    Deferred = 0,
    WriteThrough = 1,
};

class ISettingChanged
{
public:
    // Called after every write to a path the listener is registered for, on the writing thread.
    virtual void SettingChanged(const SettingPath &path) = 0;
    virtual ~ISettingChanged() = default;
};

// A backend that could not store something throws this; the container keeps the value dirty.
class SettingsBackendError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class ISettingsBackend
{
public:
    // The stored value read as the kind of the default, carrying the default's tag; the default when nothing is
    // stored. Never fails.
    virtual SettingValue ReadSetting(const SettingPath &path, const SettingValue &def) const = 0;
    // These throw SettingsBackendError when the storage refuses.
    virtual void WriteSetting(const SettingPath &path, const SettingValue &value) = 0;
    virtual void RemoveSetting(const SettingPath &path) = 0;
    virtual void RemoveSection(const zik::ustring &section) = 0;
    // Stores several settings at once (a flush). For each, an empty text when it was stored, else why not. One
    // by one unless the backend can do better: the ini file is rewritten once for all of them.
    virtual std::vector<std::string> WriteSettings(const std::vector<std::pair<SettingPath, SettingValue>> &batch);
    // Whether what was stored has gone since (the file was removed): a flush then stores again every setting that
    // reads back otherwise now, not only the changed ones.
    virtual bool StoreIsGone() const { return false; }
    virtual ~ISettingsBackend() = default;
};

struct SettingState
{
    SettingValue value;
    SettingValue defaultValue; // of the read that created the entry; Nil when a write created it
    bool dirty = false;
};

// Specialised for every program type that passes through the settings (SettingConverters.h):
//   static SettingValue To(const T &);  static T From(const SettingValue &);
template <typename T>
struct SettingConverter;

template <typename T>
concept SettingConvertible = requires(const T &v, const SettingValue &s)
{
    {
        SettingConverter<T>::To(v)
        } -> std::same_as<SettingValue>;
    {
        SettingConverter<T>::From(s)
        } -> std::same_as<T>;
};

class SettingsContainer
{
public:
    explicit SettingsContainer(ISettingsBackend *backend) : m_Backend(backend) {}
    // Flushes what is still dirty; a failure cannot be reported from here and is lost with the container.
    virtual ~SettingsContainer();
    SettingsContainer(const SettingsContainer &) = delete;
    SettingsContainer &operator=(const SettingsContainer &) = delete;

    SettingValue Read(const SettingPath &path, const SettingValue &def);
    // False only when a write-through was asked for and the backend refused; the value then stays dirty.
    bool Write(const SettingPath &path, const SettingValue &value, SettingFlushMode mode = SettingFlushMode::Deferred);
    // Forgets the setting in the cache and deletes it from the backend; listeners stay registered and are not told.
    // False when the backend refused.
    bool Remove(const zik::ustring &section, const zik::ustring &key);
    // Forgets the cached entry only: the next read asks the backend again (after the file was changed behind the
    // container's back). The number of entries dropped: 0 for a path never read or written, else 1.
    std::size_t Forget(const zik::ustring &section, const zik::ustring &key);

    void AddListener(ISettingChanged *listener, const SettingPath &path);
    void RemoveListener(ISettingChanged *listener, const SettingPath &path);

    // Writes every dirty entry, in path order. True when all of them reached the backend; otherwise the failed ones
    // stay dirty and LastFlushError() says how many failed and why (the first reason).
    bool WriteUnsavedChanges();
    bool Flush() { return WriteUnsavedChanges(); }
    const std::string &LastFlushError() const { return m_LastFlushError; }

    // Every write goes through to the backend at once while set.
    void SetImmediateFlush(bool immediate) { m_ImmediateFlush = immediate; }

    // Read-only iteration in path order (advanced settings list, crash report copy).
    using Entries = std::map<SettingPath, SettingState>;
    Entries::const_iterator begin() const { return m_Entries.begin(); }
    Entries::const_iterator end() const { return m_Entries.end(); }
    std::size_t size() const { return m_Entries.size(); }
    const SettingState *Find(const SettingPath &path) const;

    // Typed access through the stored form of each program type.
    template <SettingConvertible T>
    T Read(const SettingPath &path, const T &def)
    {
        return SettingConverter<T>::From(Read(path, SettingConverter<T>::To(def)));
    }
    template <SettingConvertible T>
    T Read(const zik::ustring &section, const zik::ustring &key, const T &def)
    {
        return Read<T>(SettingPath(section, key), def);
    }
    template <SettingConvertible T>
    bool Write(const SettingPath &path, const T &value, SettingFlushMode mode = SettingFlushMode::Deferred)
    {
        return Write(path, SettingConverter<T>::To(value), mode);
    }
    template <SettingConvertible T>
    bool Write(const zik::ustring &section, const zik::ustring &key, const T &value,
               SettingFlushMode mode = SettingFlushMode::Deferred)
    {
        return Write<T>(SettingPath(section, key), value, mode);
    }

private:
    bool WriteToBackend(const SettingPath &path, SettingState &state, std::string *error);
    // When the backend lost what it stored, every setting it no longer gives back is to be stored again.
    void MarkForRewriteIfStoreGone();

    Entries m_Entries;
    std::map<SettingPath, std::set<ISettingChanged *>> m_Listeners;
    ISettingsBackend *m_Backend;
    bool m_ImmediateFlush = false;
    std::string m_LastFlushError;
};
