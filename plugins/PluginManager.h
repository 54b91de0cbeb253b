#pragma once

// The plug-in libraries the program knows, and the instances it makes of them for the song's slots. Libraries are
// the built-in effects, the media objects of the registry's audio-effect category, and VST library files
// (".so"). Examining a library file runs its code, so what it taught us is kept in the plug-in cache and the
// file is examined again only when the cache has nothing on it.
//
// Everything here runs on the GUI thread; RemoveLibrary alone touches what the rendering thread uses (the
// instances), and it holds the audio mutex while it releases them.

#include "common/FilePath.h"
#include "common/Types.h"
#include "plugins/BuiltInPlugins.h"
#include "plugins/PluginLibraryInfo.h"
#include "plugins/PluginSettings.h"
#include "plugins/dmo/DMOPlugin.h"
#include "platform/Registry.h"
#include "soundlib/load/PluginCreation.h"

#include <functional>
#include <memory>
#include <vector>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

// What a VST library says about itself once it is open.
struct VstLibraryFacts
{
    uint32_t magic = 0;
    uint32_t uniqueId = 0;
    int32_t category = 0;  // its answer to "get category"
    uint32_t flags = 0;    // its flags word (0x100: a synth)
    int32_t numInputs = 0;
    std::string vendor;    // UTF-8
    bool hasDispatcher = false;
    std::string effectName; // UTF-8, the answer to "get effect name"
};

// A fault inside a library's own code while it was loaded or asked.
struct PluginLoadFault : std::runtime_error
{
    PluginLoadFault(uint32_t code_) : std::runtime_error("fault inside a plug-in library"), code(code_) {}
    uint32_t code;
};

// Loads VST libraries, in process or through the plug-in bridge. The VST host implements it.
class IVstLibraryLoader
{
public:
    virtual ~IVstLibraryLoader() = default;
    // Loads the library, opens it, takes its facts, closes and unloads it; nullopt when nothing came back.
    virtual std::optional<VstLibraryFacts> Examine(PluginLibraryInfo &library, bool forceBridge) = 0;
    // As Examine, but asks nothing and shows nothing (a folder scan): why nothing came back goes into `refusal`.
    virtual std::optional<VstLibraryFacts> ExamineQuietly(PluginLibraryInfo &library, bool forceBridge,
                                                          zik::ustring &refusal)
    {
        auto facts = Examine(library, forceBridge);
        if (!facts)
            refusal = u"not a VST plug-in";
        return facts;
    }
    // Makes an instance for the slot (storing it there and linking it into the library's list); null when the
    // library cannot be instantiated. facts receives what the open library said.
    virtual IMixPlugin *CreateInstance(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot,
                                       bool forceBridge, VstLibraryFacts &facts) = 0;
};

struct PluginManagerEnvironment
{
    IPluginSettings *settings = nullptr; // the main settings file
    IPluginSettings *cache = nullptr;    // "plugin.cache"
    const zik::RegistryHive *registry = nullptr; // the machine's hive when null
    IVstLibraryLoader *vstLoader = nullptr;          // none: library files cannot be examined or loaded
    PluginFactory mediaObjectFactory = &DMOPlugin::CreateInstance; // the wrapper of the system's media objects
    zik::FilePath programFolder;                     // with its trailing separator
    bool portable = false;
    std::span<const BuiltInPlugin> builtIns = BuiltInPlugins();
};

class PluginManager final : public IPluginManager
{
public:
    explicit PluginManager(const PluginManagerEnvironment &environment);
    ~PluginManager() override;
    PluginManager(const PluginManager &) = delete;
    PluginManager &operator=(const PluginManager &) = delete;

    // The known record of that path (compared exactly), else a record from the cache, else one from examining
    // the file (always so without useCache); null when the file is no plug-in. exists tells whether the path
    // names a file, except for a path already known.
    // With `refusal`, nothing is asked or shown: why a file was refused is written there instead (a folder scan).
    PluginLibraryInfo *RegisterLibrary(const zik::FilePath &path, const zik::ustring &tags, bool useCache,
                                       bool *exists = nullptr, zik::ustring *refusal = nullptr);
    // Releases every instance of the library, then forgets it; false for an unknown record. Each instance first
    // stores its state into its slot (a song whose slot changed so is marked modified); the slots leave their
    // instances under the audio mutex, and the instances close after it.
    bool RemoveLibrary(PluginLibraryInfo *library);
    // The library's instances that sit in a song's slot.
    static std::size_t InstancesInUse(const PluginLibraryInfo &library);
    bool CreatePluginInstance(MixPluginSlot &slot, CSoundFile &song) override;
    // Idle calls for every instance, and a refresh of its open editor. A call made while one runs (a plug-in that
    // opens a dialog from its idle call) does nothing. An instance ended by another's idle call (a song closed from
    // the program's events that a plug-in's idle call runs) is passed over.
    void OnIdle();

    // The VST library list of the settings: registered at start-up, saved at exit.
    void LoadLibraryList();
    void SaveLibraryList();
    // The list was changed by the user (a scan, an added or removed library): the hook writes it at once, so that
    // a program that vanishes later does not take the scanned libraries with it.
    void SetListChangedHook(std::function<void()> hook) { m_ListChanged = std::move(hook); }
    void ListChanged()
    {
        if (m_ListChanged)
            m_ListChanged();
    }

    void StoreInCache(const PluginLibraryInfo &library);
    static void QueryVstPluginInfo(const VstLibraryFacts &facts, PluginLibraryInfo &library);

    std::span<const std::unique_ptr<PluginLibraryInfo>> Libraries() const { return m_Libraries; }

    // The "<plug-ins folder>/<name>.so" a slot's library name stands for; empty when the name could reach outside
    // that folder.
    zik::FilePath LibraryPathForName(const zik::ustring &name) const;

private:
    void AddBuiltIns();
    void AddMediaObjects();
    std::unique_ptr<PluginLibraryInfo> ExamineLibrary(const zik::FilePath &path, const zik::ustring &tags,
                                                      zik::ustring *refusal);
    bool CreateVstInstance(PluginLibraryInfo &library, MixPluginSlot &slot, CSoundFile &song);
    zik::ustring CacheKeyPath(const zik::FilePath &path) const;
    // Whether the instance is still in one of the libraries' lists.
    bool IsLiveInstance(const IMixPlugin *plugin) const;

    PluginManagerEnvironment m_Environment;
    std::shared_ptr<const zik::RegistryHive> m_MachineHive;
    std::vector<std::unique_ptr<PluginLibraryInfo>> m_Libraries;
    std::function<void()> m_ListChanged;
    bool m_InIdle = false;
    std::vector<IMixPlugin *> m_IdleWalk; // the instances the running idle walk calls, kept to spare allocations
};
