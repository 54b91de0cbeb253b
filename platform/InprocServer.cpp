/*
 * Finds the shared object registered for a class id, loads it once per path and asks its exported
 * function for an object. CreateInprocInstance takes the steps in order: registry lookup, file
 * check, LoadServer, creation. A failure in the first three gives ClassNotRegistered.
 */
#include "platform/InprocServer.h"

#include "platform/Registry.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace zik
{
namespace
{

using CreateFunction = std::int32_t (*)(const void *, const void *, void **);

std::string ServerPath(const std::string &clsidText)
{
    const std::string key = "SOFTWARE\\Classes\\CLSID\\" + clsidText + "\\InprocServer32";
    for (RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine})
    {
        const auto hive = GetRegistryHive(root);
        // A numeric value is passed over and the next hive is tried.
        if (const RegistryHive::Value *value = hive->FindValue(key, ""); value && !value->number)
            return value->text;
    }
    return {};
}

CreateFunction LoadServer(const std::string &path)
{
    static std::mutex mutex;
    static std::map<std::string, CreateFunction> loaded;
    std::lock_guard lock(mutex);
    if (auto it = loaded.find(path); it != loaded.end())
        return it->second;
    void *library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    auto create = reinterpret_cast<CreateFunction>(::dlsym(library, "QuaviroCreateInstance"));
    if (!create)
    {
        ::dlclose(library);
        return nullptr;
    }
    // Failures never get here, so a later call tries to load them again.
    loaded.emplace(path, create);
    return create;
}

} // namespace

std::int32_t CreateInprocInstance(const std::string &clsidText, const void *clsid, const void *iid, void **out)
{
    *out = nullptr;
    const std::string path = ServerPath(clsidText);
    // The file is checked before LoadServer because dlopen already runs the library's
    // initialisers.
    if (path.empty() || !IsTrustedFile(path))
        return InprocResult::ClassNotRegistered;
    CreateFunction create = LoadServer(path);
    if (!create)
        return InprocResult::ClassNotRegistered;
    void *object = nullptr;
    const std::int32_t result = create(clsid, iid, &object);
    // A success code without an object would hand the caller a null pointer as a valid result.
    if (result == InprocResult::OK && !object)
        return InprocResult::Fail;
    if (result == InprocResult::OK)
        *out = object;
    return result;
}

} // namespace zik
