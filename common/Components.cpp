/*
 * Starts optional components and keeps the list of factories that register themselves during
 * static initialisation. Each registration object links itself into that list when constructed,
 * and RegisterAll later walks it, handing the manager to every stored function. A component built
 * by its factory is initialised at once unless the factory's settings key is blocked; library
 * components note load failures on the way for their load state.
 */
#include "common/Components.h"

#include "common/ComponentManager.h"

namespace zik
{

const char *ComponentTypeText(ComponentType type)
{
    switch (type)
    {
    case ComponentTypeBuiltin:
        return "builtin";
    case ComponentTypeSystem:
        return "system";
    case ComponentTypeSystemInstallable:
        return "system, optional";
    case ComponentTypeBundled:
        return "bundled";
    case ComponentTypeForeign:
        return "foreign";
    default:
        return "unknown";
    }
}

bool ComponentBase::EnsureInitialized()
{
    if (m_Initialized)
        return true;
    const bool ok = DoInitialize();
    if (ok)
        m_Available = true;
    m_Initialized = true;
    return ok;
}

std::shared_ptr<LibraryHandle> ComponentLibrary::GetLibrary(const std::string &name) const
{
    const auto it = m_Libraries.find(name);
    return it != m_Libraries.end() ? it->second : nullptr;
}

bool ComponentLibrary::LoadNamed(const std::string &name, const LibrarySpec &libSpec)
{
    // An entry that is null or not valid does not count as loaded, so the name is loaded again.
    if (const auto it = m_Libraries.find(name); it != m_Libraries.end() && it->second && it->second->IsValid())
        return true;
    auto lib = DynamicLibrary(libSpec);
    if (!lib || !lib->IsValid())
    {
        // Nothing clears this flag, so a single failed library makes GetLoadState report Missing.
        m_LoadFailed = true;
        return false;
    }
    m_Libraries[name] = std::move(lib);
    return true;
}

ComponentLibrary::LoadState ComponentLibrary::GetLoadState() const
{
    if (!IsInitialized())
        return LoadState::NotTried;
    // Tested before the bind flag because symbols of a missing library cannot bind either; Missing
    // names the cause.
    if (m_LoadFailed)
        return LoadState::Missing;
    if (m_BindFailed)
        return LoadState::Incomplete;
    return LoadState::Bound;
}

void ComponentFactoryBase::InitializeComponent(ComponentManager &manager,
                                               const std::shared_ptr<IComponent> &component) const
{
    // A blocked component stays uninitialised, so a library component then reports NotTried.
    if (!m_SettingsKey.empty() && manager.GetSettings().IsBlocked(m_SettingsKey))
        return;
    if (component && !component->IsInitialized())
        component->EnsureInitialized();
}

std::mutex &ComponentRegistryMutex()
{
    // Constructed on first use, so a registration in any translation unit can lock it during
    // static initialisation.
    static std::mutex mutex;
    return mutex;
}

namespace
{
// Constant-initialised, so registrations from any translation unit's static initialisation find it ready.
StaticComponentRegistration *g_RegistrationHead = nullptr;
} // namespace

StaticComponentRegistration::StaticComponentRegistration(ComponentRegisterFunction func) : m_Func(func)
{
    std::lock_guard lock(ComponentRegistryMutex());
    m_Next = g_RegistrationHead;
    g_RegistrationHead = this;
}

void StaticComponentRegistration::RegisterAll(ComponentManager &manager)
{
    // Held during the calls and not recursive: a registration function that constructs another
    // registration would deadlock.
    std::lock_guard lock(ComponentRegistryMutex());
    for (StaticComponentRegistration *node = g_RegistrationHead; node; node = node->m_Next)
        node->m_Func(manager);
}

} // namespace zik
