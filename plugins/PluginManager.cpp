/*
 * Keeps the list of plug-in records and turns a song's slot into a running plug-in. The
 * constructor fills the list with built-in effects and registry media objects; VST files join
 * through RegisterLibrary, which uses what the cache knows or else loads the file to examine it
 * and stores the answer. Creating an instance searches the list by the slot's ids and name, then
 * the plug-ins folder, then an older form of cache entry. Each record heads a linked list of its
 * instances, and plug-in code may change those lists while it runs, so removal and idle work go
 * over copies and look instances up again after a change.
 */
#include "plugins/PluginManager.h"

#include "common/Charset.h"
#include "common/Format.h"
#include "common/NumberText.h"
#include "common/UUID.h"
#include "plugins/PluginCache.h"
#include "plugins/PluginHost.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/SongHost.h"
#include "soundlib/plugins/PluginInstanceLists.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>

namespace
{

constexpr char16_t kVstSection[] = u"VST Plugins";
constexpr char16_t kPathsSection[] = u"Paths";

// The audio-effect category of media objects, and where their names live.
constexpr char kMediaObjectCategory[] =
    "software\\classes\\DirectShow\\MediaObjects\\Categories\\f3602b3f-0592-48df-a4cd-674721e7ebeb";
constexpr char kMediaObjects[] = "software\\classes\\DirectShow\\MediaObjects\\";
constexpr std::size_t kMaxMediaObjectName = 63;

// The system's voice-capture echo canceller and resampler: media objects, but no mix effects.
constexpr char16_t kSkippedMediaObjects[][39] = {u"{745057C7-F353-4F2D-A7EE-58434477730E}",
                                                 u"{F447B69E-1884-4A7E-8055-346F74D6EDB3}"};

// Answers every read with its default and forgets every write: the manager without settings (tools, tests).
class NoSettings final : public IPluginSettings
{
public:
    zik::ustring ReadText(const zik::ustring &, const zik::ustring &, const zik::ustring &d) override { return d; }
    int32_t ReadInt(const zik::ustring &, const zik::ustring &, int32_t d) override { return d; }
    bool ReadBool(const zik::ustring &, const zik::ustring &, bool d) override { return d; }
    void WriteText(const zik::ustring &, const zik::ustring &, const zik::ustring &, bool) override {}
    void WriteInt(const zik::ustring &, const zik::ustring &, int32_t, bool) override {}
    void Remove(const zik::ustring &, const zik::ustring &) override {}
};

// It has no state, so one object can stand in for the settings and the cache at once, and it is
// static, so a manager can keep a plain pointer to it.
NoSettings g_NoSettings;

// Folds A to Z only: "ECHO" equals "echo", while accented letters must match exactly.
bool EqualNoCase(const zik::ustring &a, const zik::ustring &b)
{
    auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

// The field may fill its whole array without a closing zero, so the search for the end is bounded
// by N.
template <std::size_t N>
std::string_view FieldText(const char (&field)[N])
{
    return std::string_view(field, ::strnlen(field, N));
}

zik::ustring Utf8ToWide(std::string_view text)
{
    return zik::ToWide(zik::Charset::UTF8, text);
}

// A slot's library name becomes a file name in the plug-ins folder: nothing that could name another folder.
bool IsPlainLibraryName(const zik::ustring &name)
{
    // Two dots are refused wherever they stand, so "a..b" is turned down along with "../x".
    if (name.empty() || name.find(u"..") != zik::ustring::npos)
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](char16_t c) { return c == u'/' || c == u'\\' || c == u':' || c == u'\0'; });
}

} // namespace

PluginManager::PluginManager(const PluginManagerEnvironment &environment) : m_Environment(environment)
{
    // Absent settings and cache are replaced here, so the other methods use both pointers without
    // a null test.
    if (m_Environment.settings == nullptr)
        m_Environment.settings = &g_NoSettings;
    if (m_Environment.cache == nullptr)
        m_Environment.cache = &g_NoSettings;
    if (m_Environment.registry == nullptr)
    {
        // m_MachineHive holds the hive while the environment keeps only a plain pointer to it. If
        // no hive is returned, AddMediaObjects finds a null pointer and adds nothing.
        m_MachineHive = zik::GetRegistryHive(zik::RegistryRoot::LocalMachine);
        m_Environment.registry = m_MachineHive.get();
    }
    m_Libraries.reserve(12);
    AddBuiltIns();
    AddMediaObjects();
}

PluginManager::~PluginManager()
{
    // Instances still alive belong to songs that outlive us only in tests; they must not point at freed records.
    while (!m_Libraries.empty())
        RemoveLibrary(m_Libraries.back().get());
}

void PluginManager::AddBuiltIns()
{
    for (const BuiltInPlugin &row : m_Environment.builtIns)
    {
        // A null factory is how CreatePluginInstance recognises a VST library, so a row without
        // one must not enter the list as a built-in.
        if (row.factory == nullptr)
            continue;
        auto library = std::make_unique<PluginLibraryInfo>(row.factory, true, Utf8ToWide(row.clsid),
                                                           Utf8ToWide(row.name), zik::ustring{},
                                                           row.ownVendor ? std::string(kOwnVendor) : std::string{});
        library->pluginId1 = row.pluginId1;
        library->pluginId2 = row.pluginId2;
        library->category = row.category;
        library->isInstrument = row.isInstrument;
        m_Libraries.push_back(std::move(library));
    }
}

void PluginManager::AddMediaObjects()
{
    if (m_Environment.registry == nullptr)
        return;
    const zik::RegistryHive &registry = *m_Environment.registry;
    if (!registry.HasKey(kMediaObjectCategory))
        return;
    for (const std::string &subkey : registry.SubKeys(kMediaObjectCategory))
    {
        if (subkey.size() > 128)
            continue;
        zik::GUID clsid{};
        // The subkeys are ids without braces, which are added for the parser; a subkey that is not
        // a class id is passed over.
        if (!zik::ParseGuidString(u"{" + Utf8ToWide(subkey) + u"}", clsid))
            continue;
        // Turning the parsed id back into text gives it one spelling, so the exact comparisons
        // below do not depend on how the registry key was written.
        const zik::ustring clsidText = zik::GuidToRegistryString(clsid);
        const bool builtIn = std::any_of(BuiltInPlugins().begin(), BuiltInPlugins().end(),
                                         [&](const BuiltInPlugin &row) { return Utf8ToWide(row.clsid) == clsidText; });
        const bool skipped = std::any_of(std::begin(kSkippedMediaObjects), std::end(kSkippedMediaObjects),
                                         [&](const char16_t *text) { return clsidText == text; });
        if (builtIn || skipped)
            continue;
        // The empty value name asks for the key's default value, which holds the object's name. An
        // object without one is not listed.
        const zik::RegistryHive::Value *name = registry.FindValue(kMediaObjects + subkey, "");
        if (name == nullptr)
            continue;
        zik::ustring wideName = Utf8ToWide(name->text);
        if (wideName.size() > kMaxMediaObjectName)
            wideName.resize(kMaxMediaObjectName);
        try
        {
            // Marked as built-in although it comes from the registry: SaveLibraryList skips such
            // records, and the next start finds them in the registry again.
            auto library = std::make_unique<PluginLibraryInfo>(m_Environment.mediaObjectFactory, true, clsidText,
                                                               wideName);
            library->pluginId1 = kDmoMagic;
            // The first 32 bits of the class id serve as the second id, so an id beginning
            // {12345678- gives 0x12345678.
            library->pluginId2 = clsid.Data1;
            library->category = CategoryDMO;
            m_Libraries.push_back(std::move(library));
        }
        catch (const std::bad_alloc &)
        {
        }
    }
}

// With a portable installation the cache is keyed by the path relative to the program folder, so
// that entries still match after the whole folder has moved. RegisterLibrary looks up both forms.
zik::ustring PluginManager::CacheKeyPath(const zik::FilePath &path) const
{
    if (m_Environment.portable && !m_Environment.programFolder.empty())
        return path.MakeRelativeTo(m_Environment.programFolder).ToWide();
    return path.ToWide();
}

// Writes two levels: the path leads to a key, and the key with a suffix leads to vendor, name and
// flags. RegisterLibrary reads them back in the same order, so both must change together.
void PluginManager::StoreInCache(const PluginLibraryInfo &library)
{
    IPluginSettings &cache = *m_Environment.cache;
    const zik::ustring key = PluginCache::MakeKey(library.pluginId1, library.pluginId2, library.path);
    cache.WriteText(PluginCache::kSection, CacheKeyPath(zik::FilePath(library.path)), key);
    cache.WriteText(PluginCache::kSection, key + u".Vendor", Utf8ToWide(library.vendor));
    // An empty name is not written, so a name cached earlier under this key stays.
    if (!library.effectName.empty())
        cache.WriteText(PluginCache::kSection, key + u".Name", library.effectName);
    cache.WriteInt(PluginCache::kSection, key + u".Flags", PluginCache::EncodeFlags(library));
}

// Fills the descriptive fields from what the loaded plug-in reported. It runs after an examination
// and again after each successful creation, so it must cope with a record that is already filled.
void PluginManager::QueryVstPluginInfo(const VstLibraryFacts &facts, PluginLibraryInfo &library)
{
    // Reported numbers outside 0 to 12 become CategoryUnknown, which also keeps the value within
    // the eight-bit field.
    library.category = facts.category >= 0 && facts.category < NumCategories ? static_cast<uint8_t>(facts.category)
                                                                             : uint8_t(CategoryUnknown);
    // Either flag bit 0x100 or a lack of inputs makes an instrument, and that overrides the
    // reported category: category 1 with no inputs ends as CategorySynth.
    library.isInstrument = (facts.flags & 0x100) != 0 || facts.numInputs == 0;
    if (library.isInstrument)
        library.category = CategorySynth;
    // Without a zero byte, find returns npos and the text is cut at 255 bytes; with a zero at
    // index 10, ten bytes remain.
    library.vendor = facts.vendor.substr(0, std::min<std::size_t>(facts.vendor.find('\0'), 255));
    // A plug-in that gives no name keeps the one the list knows.
    const std::string name = facts.effectName.substr(0, std::min<std::size_t>(facts.effectName.find('\0'), 255));
    if (!name.empty())
        library.effectName = zik::DecodeUTF8(name);
}

// Returns the record for a path, adding one if needed, or null when the examination fails. The
// manager keeps ownership, and the pointer is valid until RemoveLibrary. For a path already listed
// the record comes back at once, with exists and refusal left as they were.
PluginLibraryInfo *PluginManager::RegisterLibrary(const zik::FilePath &path, const zik::ustring &tags,
                                                  bool useCache, bool *exists, zik::ustring *refusal)
{
    for (const auto &library : m_Libraries)
    {
        if (library->path == path.ToWide())
            return library.get();
    }
    if (exists != nullptr)
        *exists = path.IsFile();

    std::unique_ptr<PluginLibraryInfo> library;
    if (useCache)
    {
        IPluginSettings &cache = *m_Environment.cache;
        // The full path is tried first, then the path relative to the program folder, since
        // CacheKeyPath may have written either.
        zik::ustring key = cache.ReadText(PluginCache::kSection, path.ToWide(), {});
        if (key.size() < PluginCache::kMinKeyLength && !m_Environment.programFolder.empty())
            key = cache.ReadText(PluginCache::kSection, path.MakeRelativeTo(m_Environment.programFolder).ToWide(), {});
        // A key of sufficient length means the file is not loaded at all: the ids are parsed from
        // the key and the rest comes from the entries beside it. Whether the file is present is
        // only reported through exists.
        if (key.size() >= PluginCache::kMinKeyLength)
        {
            library = std::make_unique<PluginLibraryInfo>(nullptr, false, path.ToWide(), path.StemPart().ToWide(),
                                                          tags);
            PluginCache::ReadIds(key, library->pluginId1, library->pluginId2);
            PluginCache::DecodeFlags(cache.ReadInt(PluginCache::kSection, key + u".Flags", 0), *library);
            library->vendor =
                zik::FromWide(zik::Charset::UTF8, cache.ReadText(PluginCache::kSection, key + u".Vendor", {}));
            library->effectName = cache.ReadText(PluginCache::kSection, key + u".Name", {}).substr(0, 255);
        }
    }
    if (!library)
    {
        // A failed examination leaves nothing in the cache, so the next attempt loads the file
        // again.
        library = ExamineLibrary(path, tags, refusal);
        if (!library)
            return nullptr;
        StoreInCache(*library);
    }
    // The vector holds pointers to the records, so its growth does not move them, and the
    // addresses kept by callers and instances stay valid.
    m_Libraries.push_back(std::move(library));
    return m_Libraries.back().get();
}

// Loads the file once to learn its ids and description. The refusal argument also selects how
// failure is told: with a string the quiet loader call is used and the reason goes there, without
// one a load fault is shown as a notification.
std::unique_ptr<PluginLibraryInfo> PluginManager::ExamineLibrary(const zik::FilePath &path, const zik::ustring &tags,
                                                                  zik::ustring *refusal)
{
    if (m_Environment.vstLoader == nullptr)
    {
        if (refusal != nullptr)
            *refusal = u"no VST host";
        return nullptr;
    }
    IPluginSettings &settings = *m_Environment.settings;
    // Remembered at once: if the library takes the process down, the next start asks before loading it again.
    settings.WriteText(kVstSection, u"FailedPlugin", path.ToWide(), true);
    // The null factory marks the record as a VST library, to be created through the loader.
    auto library = std::make_unique<PluginLibraryInfo>(nullptr, false, path.ToWide(), path.StemPart().ToWide(), tags);
    bool valid = false;
    try
    {
        const auto facts = refusal != nullptr ? m_Environment.vstLoader->ExamineQuietly(*library, true, *refusal)
                                              : m_Environment.vstLoader->Examine(*library, true);
        // A library may load and still not qualify: it needs both the VST magic number and a
        // dispatcher, and otherwise valid stays false.
        if (facts && facts->magic == kVstMagic && facts->hasDispatcher)
        {
            library->pluginId1 = facts->magic;
            library->pluginId2 = facts->uniqueId;
            QueryVstPluginInfo(*facts, *library);
            valid = true;
        }
        else if (facts && refusal != nullptr)
        {
            *refusal = u"not a VST 2 plug-in";
        }
    }
    catch (const PluginLoadFault &fault)
    {
        const zik::ustring code = zik::FormatInteger(fault.code, zik::NumberFormat::HEX0(8));
        if (refusal != nullptr)
            *refusal = u"exception " + code + u" while loading";
        else
            PluginHost().ShowNotification(zik::FormatPlaceholders(u"Exception %1 while trying to load plugin \"%2\"!\n",
                                                                  code, library->libraryName));
    }
    // Reached after success, refusal and a caught fault alike. The entry therefore remains only if
    // the process ended or some other exception left the function.
    settings.Remove(kVstSection, u"FailedPlugin");
    if (!valid)
        return nullptr;
    // Read from the file's header now, before RegisterLibrary passes the record to StoreInCache.
    library->GetDllArchitecture(false);
    return library;
}

// Removes a record in a fixed order: save the instances' state into their slots, mark changed
// documents, detach the instances under the audio lock, release them, and free the record last.
// Detaching first means that rendering no longer finds an instance through its slot while it
// closes. A pointer that is not in the list returns false and is never dereferenced.
bool PluginManager::RemoveLibrary(PluginLibraryInfo *library)
{
    const auto it = std::find_if(m_Libraries.begin(), m_Libraries.end(),
                                 [&](const std::unique_ptr<PluginLibraryInfo> &l) { return l.get() == library; });
    if (it == m_Libraries.end())
        return false;
    // The live instances leave their slots under the lock, and close (a VST unloads its library) after it. The list
    // changes only on this thread.
    std::vector<IMixPlugin *> instances;
    for (IMixPlugin *instance = library->instances.first; instance != nullptr; instance = instance->m_NextInstance)
        instances.push_back(instance);
    // The songs keep their slots, and with them what the plug-ins are now: changes since the song was loaded or
    // saved would go with the instances otherwise.
    std::vector<IMixPlugin *> changed;
    const uint64_t listsBefore = PluginInstanceListChanges();
    for (IMixPlugin *instance : instances)
    {
        // A plug-in asked for its state may run the program's events, and a song closed there ends instances.
        if (PluginInstanceListChanges() != listsBefore && !IsLiveInstance(instance))
            continue;
        MixPluginSlot *slot = instance->GetSlot();
        CSoundFile *song = instance->GetSoundFile();
        // An instance that its slot no longer points to must not write its state there, as the
        // slot may belong to another by now.
        if (slot == nullptr || slot->instance != instance)
            continue;
        // The copies taken before the call let the later comparison tell a real change from a mere
        // save, so removing an untouched plug-in does not mark its document modified.
        const std::vector<uint8_t> before = slot->state;
        const int32_t program = slot->defaultProgram;
        instance->SaveAllParameters();
        if (song != nullptr && song->m_Document != nullptr &&
            (slot->state != before || slot->defaultProgram != program))
            changed.push_back(instance);
    }
    // After a list change both vectors may hold pointers to ended instances. The changed ones are
    // filtered by address, and the instances are collected afresh from the record.
    if (PluginInstanceListChanges() != listsBefore)
    {
        const auto gone = [this](IMixPlugin *instance) { return !IsLiveInstance(instance); };
        std::erase_if(changed, gone);
        instances.clear();
        for (IMixPlugin *instance = library->instances.first; instance != nullptr; instance = instance->m_NextInstance)
            instances.push_back(instance);
    }
    // Marked before the instances close: a close may run events that end a document.
    for (IMixPlugin *instance : changed)
        instance->GetSoundFile()->m_Document->SetModified();
    {
        AudioCriticalSection lock;
        for (IMixPlugin *instance : instances)
        {
            // Only a slot that still points at this instance is cleared; one that has been given
            // another keeps it.
            if (MixPluginSlot *slot = instance->GetSlot(); slot != nullptr && slot->instance == instance)
                slot->instance = nullptr;
        }
    }
    for (IMixPlugin *instance : instances)
        instance->Release();
    if (library->instances.first != nullptr)
    {
        // A Release that did not unlink: the list dies with its library.
        AudioCriticalSection lock;
        library->instances.first = nullptr;
    }
    // This comes last because instances refer back to their record until they are released. It
    // also runs the record's destructor, which drops its hold on the loaded library; the library
    // pointer must not be used afterwards.
    m_Libraries.erase(it);
    return true;
}

// Counts the instances that still sit in their slot. One that is linked in the list but detached
// from its slot is left out.
std::size_t PluginManager::InstancesInUse(const PluginLibraryInfo &library)
{
    std::size_t count = 0;
    for (const IMixPlugin *instance = library.instances.first; instance != nullptr; instance = instance->m_NextInstance)
    {
        if (const MixPluginSlot *slot = instance->GetSlot(); slot != nullptr && slot->instance == instance)
            count++;
    }
    return count;
}

// Compares addresses without reading through the argument, so it may be asked about an instance
// that has already ended. It walks every instance of every library, which is why callers first
// check whether PluginInstanceListChanges has moved.
bool PluginManager::IsLiveInstance(const IMixPlugin *plugin) const
{
    for (const auto &library : m_Libraries)
    {
        for (const IMixPlugin *instance = library->instances.first; instance != nullptr;
             instance = instance->m_NextInstance)
        {
            if (instance == plugin)
                return true;
        }
    }
    return false;
}

void PluginManager::OnIdle()
{
    // An idle call that runs events can lead back here. The nested call must return, since it
    // would refill m_IdleWalk while the outer loop is iterating over it.
    if (m_InIdle)
        return;
    m_InIdle = true;
    struct Leave
    {
        bool &flag;
        // Clears the flag on every way out, an exception from a plug-in's Idle included; a flag
        // left set would end idle processing for good.
        ~Leave() { flag = false; }
    } leave{m_InIdle};
    // The walk goes over a copy: an idle call may run the program's events (amsynth's editor iterates GLib's main
    // loop, which dispatches ours), and a song closed there ends instances, perhaps the one being called. Once the
    // lists changed, each instance is looked up again before it is touched.
    m_IdleWalk.clear();
    for (const auto &library : m_Libraries)
    {
        for (IMixPlugin *instance = library->instances.first; instance != nullptr; instance = instance->m_NextInstance)
            m_IdleWalk.push_back(instance);
    }
    const uint64_t before = PluginInstanceListChanges();
    const auto live = [&](IMixPlugin *instance)
    { return PluginInstanceListChanges() == before || IsLiveInstance(instance); };
    for (IMixPlugin *instance : m_IdleWalk)
    {
        if (!live(instance))
            continue;
        instance->Idle();
        // Checked a second time because Idle itself may have ended this instance, and its editor
        // pointer is read next.
        if (!live(instance))
            continue;
        // The cast gives null both for a plug-in with no editor open and for an editor of another
        // class, so one test covers the two.
        if (auto *editor = dynamic_cast<CAbstractVstEditor *>(instance->m_EditorWindow);
            editor != nullptr && editor->HasWindow())
            editor->UpdateParamDisplays();
    }
    m_IdleWalk.clear();
}

// Builds the path a slot's library would have in the plug-ins folder, or an empty path if the name
// is refused. With no folder configured, "Echo" becomes Plugins/Echo.so under the program folder.
zik::FilePath PluginManager::LibraryPathForName(const zik::ustring &name) const
{
    if (!IsPlainLibraryName(name))
        return {};
    zik::FilePath folder(m_Environment.settings->ReadText(kPathsSection, u"Plugins_Directory", {}));
    if (folder.empty())
        folder = m_Environment.programFolder + zik::FilePath(u"Plugins/");
    folder.AddTrailingSeparator();
    const zik::FilePath path = folder + zik::FilePath(name + u".so");
    // The name is plain, but the result must also stay inside the folder once the system has resolved it.
    std::error_code error;
    // weakly_canonical accepts a path whose last parts do not exist, so a result from this method
    // does not show that the file is there.
    const auto resolved = std::filesystem::weakly_canonical(path.ToStdPath(), error);
    if (error)
        return {};
    const auto base = std::filesystem::weakly_canonical(folder.WithoutTrailingSlash().ToStdPath(), error);
    // A symbolic link in the folder that leads elsewhere resolves to a different parent and is
    // refused. The base is resolved as well, so a plug-ins folder that is itself a link still
    // matches.
    if (error || resolved.parent_path() != base)
        return {};
    return path;
}

bool PluginManager::CreateVstInstance(PluginLibraryInfo &library, MixPluginSlot &slot, CSoundFile &song)
{
    if (library.pluginId1 != kVstMagic || m_Environment.vstLoader == nullptr)
        return false;
    const bool forceBridge = m_Environment.settings->ReadBool(kVstSection, u"BridgeAllPlugins", false);
    VstLibraryFacts facts;
    IMixPlugin *instance = nullptr;
    try
    {
        instance = m_Environment.vstLoader->CreateInstance(library, song, slot, forceBridge, facts);
    }
    catch (const PluginLoadFault &)
    {
        // A load fault is treated like a null result, so both end in the same notification.
        instance = nullptr;
    }
    if (instance == nullptr)
    {
        PluginHost().ShowNotification(
            zik::FormatPlaceholders(u"Unable to create plugin \"%1\"!\n", library.libraryName));
        return false;
    }
    // What the running plug-in reports replaces the description taken from the cache and is
    // written back, so the cache follows a library file that has been updated.
    QueryVstPluginInfo(facts, library);
    StoreInCache(library);
    return true;
}

// Finds the record that suits the slot best and creates the plug-in from it; false means that none
// was found or that creation failed.
bool PluginManager::CreatePluginInstance(MixPluginSlot &slot, CSoundFile &song)
{
    // The flag follows the user's setting at each creation, whatever value the song had stored in
    // the slot.
    if (m_Environment.settings->ReadBool(kVstSection, u"EnableAutoSuspend", false))
        slot.info.routingFlags |= MixPluginInfo::AutoSuspend;
    else
        slot.info.routingFlags &= ~MixPluginInfo::AutoSuspend;

    const zik::ustring name = Utf8ToWide(FieldText(slot.info.libraryName));
    PluginLibraryInfo *found = nullptr;
    int bestScore = 0;
    // Ids and name together score 3, ids alone 2, name alone 1. If one record has the slot's ids
    // and another only its name, the first wins with 2 against 1 in either order. Equal scores
    // keep the earlier record, because only a higher score replaces it.
    for (const auto &library : m_Libraries)
    {
        const bool sameIds = library->pluginId1 == slot.info.pluginId1 && library->pluginId2 == slot.info.pluginId2;
        const bool sameName = EqualNoCase(library->libraryName, name);
        int score = 0;
        if (sameIds && sameName)
        {
            // A full match built for this process's processor ends the search. One built for
            // another scores 3 and is used only if no native full match follows. The architecture
            // is read anew here instead of being taken from the stored code.
            if (library->GetDllArchitecture(false) == PluginLibraryInfo::HostArchitecture())
            {
                found = library.get();
                break;
            }
            score = 3;
        }
        else if (sameIds)
        {
            score = 2;
        }
        else if (sameName)
        {
            score = 1;
        }
        if (score > bestScore)
        {
            bestScore = score;
            found = library.get();
        }
    }

    if (found != nullptr)
    {
        if (found->factory != nullptr)
            return found->factory(*found, song, slot) != nullptr;
        return CreateVstInstance(*found, slot, song);
    }
    if (name.empty())
        return false;
    // A library we have never seen may still lie in the plug-ins folder under the slot's name.
    if (const zik::FilePath path = LibraryPathForName(name); !path.empty())
    {
        // If registration fails, the search goes on to the older cache form; once there is a
        // record, the result of its creation is final.
        if (PluginLibraryInfo *library = RegisterLibrary(path, {}, true))
            return CreateVstInstance(*library, slot, song);
    }
    // The cache's older form: [PluginCache] name = key, key = path.
    IPluginSettings &cache = *m_Environment.cache;
    // Here the lookup runs the other way round from RegisterLibrary: the library's name gives the
    // key, and the key gives the path.
    const zik::ustring key = cache.ReadText(PluginCache::kSection, name, {});
    if (key.size() < PluginCache::kMinKeyLength)
        return false;
    zik::FilePath path(cache.ReadText(PluginCache::kSection, key, {}));
    if (path.empty())
        return false;
    // The stored path may be relative to the program folder, so it is made absolute before the
    // file is tested and registered.
    path = path.MakeAbsoluteFrom(m_Environment.programFolder);
    if (!path.IsFile())
        return false;
    if (PluginLibraryInfo *library = RegisterLibrary(path, {}, true))
        return CreateVstInstance(*library, slot, song);
    return false;
}

void PluginManager::LoadLibraryList()
{
    IPluginSettings &settings = *m_Environment.settings;
    const int32_t count = settings.ReadInt(kVstSection, u"NumPlugins", 0);
    // The upper bound keeps a damaged count from driving the loop through billions of reads; a
    // negative count reads nothing.
    for (int32_t i = 0; i < count && i < 65536; i++)
    {
        const zik::ustring number = zik::ToText(i);
        zik::FilePath path(settings.ReadText(kVstSection, u"Plugin" + number, {}));
        if (path.empty())
            continue;
        if (m_Environment.portable)
            path = path.MakeAbsoluteFrom(m_Environment.programFolder);
        const zik::ustring tags = settings.ReadText(kVstSection, u"Plugin" + number + u".Tags", {});
        // A library that cannot be registered gets no record, so the next SaveLibraryList leaves
        // it out of the stored list.
        PluginLibraryInfo *library = RegisterLibrary(path, tags, true);
        // That plug-in is built in now; an old list may still name its library file.
        if (library != nullptr && library->libraryName == u"MIDI Input Output")
            RemoveLibrary(library);
    }
}

void PluginManager::SaveLibraryList()
{
    IPluginSettings &settings = *m_Environment.settings;
    int32_t count = 0;
    for (const auto &library : m_Libraries)
    {
        // Built-in records are added by the constructor at each start and need no entry.
        if (library->builtIn)
            continue;
        // Numbered by entries written, not by position in the list: with two built-ins ahead of
        // two VST files, the files become Plugin0 and Plugin1 without a gap.
        const zik::ustring number = zik::ToText(count);
        zik::FilePath path(library->path);
        if (m_Environment.portable)
            path = path.MakeRelativeTo(m_Environment.programFolder);
        settings.WriteText(kVstSection, u"Plugin" + number, path.ToWide());
        settings.WriteText(kVstSection, u"Plugin" + number + u".Tags", library->tags);
        count++;
    }
    // Loading stops at this count, so higher-numbered entries left by a longer list are not read.
    settings.WriteInt(kVstSection, u"NumPlugins", count);
}
