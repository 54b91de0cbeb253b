/*
 * Gets plug-in libraries running, natively through dlopen or through the plug-in bridge, and reads
 * the facts the plug-in list needs. Examine and CreateInstance both start with LoadPlugin, which
 * picks the way and may change the library's useBridge flag. An examination opens, questions,
 * closes and unloads the plug-in, while an instance takes the module over. Calls into plug-in code
 * made here run under PluginGuard, and a fault in a dispatcher call leaves as a PluginLoadFault. A
 * crash inside a native load is remembered for the whole process and sends later loads to the
 * bridge.
 */
#include "plugins/vst/VstLibraryLoader.h"

#include "common/FilePath.h"
#include "common/Charset.h"
#include "common/Format.h"
#include "platform/AnsiCodePage.h"
#include "plugins/PluginHost.h"
#include "plugins/vst/BridgeSeam.h"
#include "plugins/vst/PluginGuard.h"
#include "plugins/vst/VstPlugin.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <new>

namespace
{

constexpr char16_t kBridgeCaption[] = u"Quaviro Plugin Bridge";

// Null selects the built-in client in CreateBridgedPlugin. Atomic, because loads may read it on a
// different thread from the one that sets it.
std::atomic<PluginBridge::BridgedPluginFactory> g_BridgeFactory{nullptr};
// A native load crashed: the loader's lock may be held for good.
std::atomic<bool> g_NativeLoadingUnsafe{false};

// A Windows library never loads here, whatever processor it was built for.
bool IsWindowsLibrary(const zik::ustring &path)
{
    // A file that cannot be opened or is shorter than two bytes counts as not being a Windows
    // library. "MZ" is the mark at the start of every Windows executable.
    std::ifstream in(zik::FilePath(path).ToStdPath(), std::ios::binary);
    char magic[2] = {};
    return in.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

// A dispatcher call while no instance exists yet.
intptr_t RawDispatch(Vst::AEffect &effect, int32_t opcode, int32_t index, intptr_t value, void *ptr)
{
    intptr_t result = 0;
    if (effect.dispatcher == nullptr)
        return 0;
    // The guard returns a nonzero code when the plug-in faulted. The exception is raised only
    // after the guard has returned; Examine and CreateInstance catch it to unload the library and
    // then pass it on.
    const uint32_t code = PluginGuard::Call([&] { result = effect.dispatcher(&effect, opcode, index, value, ptr, 0.0f); });
    if (code != 0)
        throw PluginLoadFault(code);
    return result;
}

// Copies the plain fields first and then asks the plug-in for category and vendor, which may
// throw. The vendor buffer starts zeroed and at most 255 bytes are read, so neither silence nor a
// missing end does harm.
void TakeFacts(Vst::AEffect &effect, VstLibraryFacts &facts)
{
    facts.magic = static_cast<uint32_t>(effect.magic);
    facts.uniqueId = static_cast<uint32_t>(effect.uniqueID);
    facts.flags = static_cast<uint32_t>(effect.flags);
    facts.numInputs = effect.numInputs;
    facts.hasDispatcher = effect.dispatcher != nullptr;
    facts.category = static_cast<int32_t>(RawDispatch(effect, Vst::effGetPlugCategory, 0, 0, nullptr));
    char vendor[256] = {};
    RawDispatch(effect, Vst::effGetVendorString, 0, 0, vendor);
    facts.vendor = zik::EncodeUTF8(zik::AnsiToWide(std::string_view(vendor, strnlen(vendor, 255))));
}

// LoadPlugin returns whatever the entry function gave it, so both callers test the magic number
// and the dispatcher here before they go on.
bool IsUsable(const Vst::AEffect *effect)
{
    return effect != nullptr && effect->magic == Vst::kEffectMagic && effect->dispatcher != nullptr;
}

// A bridged plug-in has no module in this process, so null is an ordinary case.
void Unload(void *module)
{
    if (module != nullptr)
        ::dlclose(module);
}

} // namespace

namespace PluginBridge
{

void SetBridgedPluginFactory(BridgedPluginFactory factory)
{
    g_BridgeFactory.store(factory);
}

// May return null or throw; LoadPlugin treats the two differently.
Vst::AEffect *CreateBridgedPlugin(PluginLibraryInfo &library)
{
    const BridgedPluginFactory factory = g_BridgeFactory.load();
    return factory != nullptr ? factory(library) : CreateBridgedPluginClient(library);
}

} // namespace PluginBridge

// Returns the effect, or null when there is none. The module stays null for a bridged plug-in, but
// it can be set although the result is null, as when no entry point is found, so callers unload it
// in either case. A refusal string makes the call quiet: reasons go there and no question is put
// to the user.
Vst::AEffect *CVstPlugin::LoadPlugin(PluginLibraryInfo &library, void *&module, bool forceBridge,
                                     zik::ustring *refusal)
{
    module = nullptr;
    const bool quiet = refusal != nullptr;
    auto refuse = [&](const zik::ustring &why) -> Vst::AEffect * {
        if (quiet)
            *refusal = why;
        return nullptr;
    };
    // A library that is not there is no news, whatever it was built for.
    if (!zik::FilePath(library.path).IsFile())
        return refuse(u"the file is not there");
    // After a crash inside a native load nothing more is loaded natively: when in doubt, the bridge.
    const bool same = library.GetDllArchitecture(false) == PluginLibraryInfo::HostArchitecture() &&
                      !IsWindowsLibrary(library.path) && !NativeLoadingUnsafe();
    // A native load counts as possible only for the host's architecture, for a file that is no
    // Windows library, and while no native load has crashed. Otherwise the bridge is tried even if
    // nobody asked for it.
    if (forceBridge || library.useBridge || !same)
    {
        try
        {
            if (Vst::AEffect *effect = PluginBridge::CreateBridgedPlugin(library))
                return effect;
            // The bridge gave neither an effect nor an exception. The native load below is the
            // next try, except after an earlier crash, when it must not run.
            if (NativeLoadingUnsafe())
                return refuse(u"the plugin bridge could not load it");
            library.useBridge = false;
        }
        catch (const PluginBridge::BridgeNotFoundException &)
        {
            // Without the bridge executable a library that cannot run natively ends here; one that
            // can goes on to the native load.
            if (!same)
            {
                if (quiet)
                    return refuse(u"the plugin bridge, which non-native plugins need, was not found");
                PluginHost().ShowCaptionedError(kBridgeCaption, u"Could not locate the plugin bridge executable, "
                                                                u"which is required for running non-native plugins.");
                return nullptr;
            }
            library.useBridge = false;
        }
        catch (const PluginBridge::BridgeException &e)
        {
            const zik::ustring text = zik::DecodeUTF8(e.what());
            // A scan asks nothing: the bridge examined the file in a process of its own, and what it refused
            // (no entry point, a library that does not load) a native load would refuse too, or crash on.
            if (quiet)
                return refuse(text);
            if (!same)
            {
                PluginHost().ShowCaptionedError(kBridgeCaption, text);
                return nullptr;
            }
            // Only an interactive load of a library that could run natively gets this far. A yes
            // clears useBridge and continues below, a no gives up.
            if (!PluginHost().AskYesNo(kBridgeCaption,
                                       zik::FormatPlaceholders(u"The following error occurred while trying to load\n"
                                                               u"%1\n\n%2\n\nDo you want to try to load the plugin "
                                                               u"natively?",
                                                               library.path, text)))
                return nullptr;
            library.useBridge = false;
        }
    }

    const zik::FilePath path(library.path);
    const std::string nativePath = path.ToStdPath().string();
    void *handle = nullptr;
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a later call.
    // RTLD_LOCAL keeps the library's symbols from being used to resolve those of libraries loaded
    // after it.
    if (PluginGuard::Call([&] { handle = ::dlopen(nativePath.c_str(), RTLD_NOW | RTLD_LOCAL); }) != 0)
    {
        // The interrupted load still holds the loader's lock: see LoadPlugin's note.
        g_NativeLoadingUnsafe = true;
        // The flag above covers the whole process, this one the library itself. The notification
        // that follows is shown during a quiet scan as well, since it concerns every later load.
        library.useBridge = true;
        PluginHost().ShowNotification(zik::FormatPlaceholders(u"Exception caught while loading %1", library.path) +
                                      u"\n\nFrom now on plugins are loaded through the Plugin Bridge. Please "
                                      u"restart Quaviro soon.");
        return refuse(u"it crashed while loading");
    }
    if (handle == nullptr)
    {
        // Fetched straight away, because dlerror describes the latest failure and another loader
        // call could replace it.
        const char *error = ::dlerror();
        if (quiet)
            return refuse(error != nullptr ? zik::DecodeUTF8(error) : zik::ustring(u"the library does not load"));
        // A library that is not there is no news; one that is there and does not start is.
        if (path.IsFile())
            PluginHost().ShowNotification(u"Plugin initialization failed. This may be caused by loading too many "
                                          u"plugins.\nTry activating the Plugin Bridge for this plugin.");
        return nullptr;
    }
    // From here on the caller has to close the handle, also when one of the checks below refuses
    // the library.
    module = handle;
    Vst::EntryFunction entry = nullptr;
    // The first name that is found wins; later names are not looked up.
    for (const char *name : Vst::kEntryPointNames)
        if (entry == nullptr)
            entry = reinterpret_cast<Vst::EntryFunction>(::dlsym(handle, name));
    if (entry == nullptr)
        return refuse(u"File is not a valid plugin");
    Vst::AEffect *effect = nullptr;
    // The plug-in may already call the host from inside its entry function. No instance exists at
    // that point, and HostCallback then answers without one.
    if (PluginGuard::Call([&] { effect = entry(&CVstPlugin::HostCallback); }) != 0)
        return refuse(u"it crashed while starting");
    if (effect == nullptr)
        return refuse(u"File is not a valid plugin");
    return effect;
}

bool CVstPlugin::NativeLoadingUnsafe()
{
    return g_NativeLoadingUnsafe.load();
}

// Clears the process-wide flag only; a library whose useBridge was set by the crash keeps it.
void CVstPlugin::ResetNativeLoadingForTesting()
{
    g_NativeLoadingUnsafe = false;
}

// The pointer is shared by all VST instances and is not owned, so the settings must outlive them,
// and a loader made later replaces it for everyone.
VstLibraryLoader::VstLibraryLoader(IPluginSettings *settings)
{
    CVstPlugin::SetSettings(settings);
}

std::optional<VstLibraryFacts> VstLibraryLoader::Examine(PluginLibraryInfo &library, bool forceBridge)
{
    return Examine(library, forceBridge, nullptr);
}

std::optional<VstLibraryFacts> VstLibraryLoader::ExamineQuietly(PluginLibraryInfo &library, bool forceBridge,
                                                                zik::ustring &refusal)
{
    return Examine(library, forceBridge, &refusal);
}

// Serves both public forms: a null refusal allows dialogs, a string collects the reason instead.
// The library never stays loaded afterwards, whether facts were found, nothing was usable or a
// call threw.
std::optional<VstLibraryFacts> VstLibraryLoader::Examine(PluginLibraryInfo &library, bool forceBridge,
                                                         zik::ustring *refusal)
{
    void *module = nullptr;
    Vst::AEffect *effect = CVstPlugin::LoadPlugin(library, module, forceBridge, refusal);
    std::optional<VstLibraryFacts> facts;
    try
    {
        if (IsUsable(effect))
        {
            VstLibraryFacts f;
            // Opened before the questions, as an instance would be, and closed after them. The
            // facts are handed over only once the close has returned, so a fault on the way yields
            // none.
            RawDispatch(*effect, Vst::effOpen, 0, 0, nullptr);
            TakeFacts(*effect, f);
            // The plug-in's own name, for the plug-in list.
            char name[256] = {};
            RawDispatch(*effect, Vst::effGetEffectName, 0, 0, name);
            f.effectName = zik::EncodeUTF8(zik::AnsiToWide(std::string_view(name, strnlen(name, 255))));
            RawDispatch(*effect, Vst::effClose, 0, 0, nullptr);
            facts = f;
        }
        else if (effect != nullptr && effect->dispatcher != nullptr)
        {
            // The magic number is wrong but there is a dispatcher: the effect is told to close
            // before its library is unloaded.
            RawDispatch(*effect, Vst::effClose, 0, 0, nullptr);
        }
        // Fills in a reason only where LoadPlugin gave none, as for an effect that was returned
        // but is not usable.
        if (!facts && refusal != nullptr && refusal->empty())
            *refusal = u"File is not a valid plugin";
    }
    catch (...)
    {
        Unload(module);
        throw;
    }
    Unload(module);
    return facts;
}

// Once the CVstPlugin exists the module belongs to it, and its destructor decides about unloading.
// Before that point each way out has to unload it here.
IMixPlugin *VstLibraryLoader::CreateInstance(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot,
                                             bool forceBridge, VstLibraryFacts &facts)
{
    void *module = nullptr;
    Vst::AEffect *effect = CVstPlugin::LoadPlugin(library, module, forceBridge);
    if (!IsUsable(effect))
    {
        Unload(module);
        return nullptr;
    }
    try
    {
        // Read before the constructor opens the plug-in, so the category and vendor questions
        // reach it ahead of effOpen, unlike in an examination.
        TakeFacts(*effect, facts);
    }
    catch (...)
    {
        Unload(module);
        throw;
    }
    auto *plugin = new (std::nothrow) CVstPlugin(module, library, slot, *effect, song);
    if (plugin == nullptr)
    {
        Unload(module);
        return nullptr;
    }
    // A bridged plug-in has no module here and nothing to keep.
    if (module != nullptr)
        library.KeepLoaded();
    // The plug-in's own name for the plug-in list, asked once it is open (as an examination asks it).
    facts.effectName = zik::EncodeUTF8(plugin->GetDefaultEffectName());
    return plugin;
}
