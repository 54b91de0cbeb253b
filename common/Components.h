#pragma once

// Optional parts of the program (sound-device back ends, decoders, the Wine wrapper, the plug-in bridges) are
// components: created on demand, initialised once, blockable in the settings and listed with their state in the
// About dialog. The manager that hands them out is in ComponentManager.h.

#include "common/LibraryHandle.h"
#include "common/Types.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zik
{

class ComponentManager;

using ComponentType = uint32_t;
inline constexpr ComponentType ComponentTypeUnknown = 0;
inline constexpr ComponentType ComponentTypeBuiltin = 1;
inline constexpr ComponentType ComponentTypeSystem = 2;
inline constexpr ComponentType ComponentTypeSystemInstallable = 3;
inline constexpr ComponentType ComponentTypeBundled = 4;
inline constexpr ComponentType ComponentTypeForeign = 5;

// "builtin", "system", "system, optional", "bundled", "foreign" or "unknown".
const char *ComponentTypeText(ComponentType type);

class IComponent
{
public:
    virtual ~IComponent() = default;
    virtual ComponentType GetType() const = 0;
    // Initialisation was attempted.
    virtual bool IsInitialized() const = 0;
    // Initialised and usable.
    virtual bool IsAvailable() const = 0;
    virtual ustring GetInfoText() const = 0;
    virtual bool EnsureInitialized() = 0;

protected:
    // The component's own initialisation; runs at most once, through EnsureInitialized.
    virtual bool DoInitialize() = 0;
};

class ComponentBase : public IComponent
{
public:
    explicit ComponentBase(ComponentType type) : m_Type(type) {}

    ComponentType GetType() const override { return m_Type; }
    bool IsInitialized() const override { return m_Initialized; }
    bool IsAvailable() const override { return m_Initialized && m_Available; }
    ustring GetInfoText() const override { return {}; }
    bool EnsureInitialized() override;

private:
    ComponentType m_Type;
    bool m_Initialized = false;
    bool m_Available = false;
};

// A component whose code is inside the program.
class ComponentBuiltin : public ComponentBase
{
public:
    ComponentBuiltin() : ComponentBase(ComponentTypeBuiltin) {}
};

// A component that loads shared libraries and binds their entry points.
class ComponentLibrary : public ComponentBase
{
public:
    explicit ComponentLibrary(ComponentType type) : ComponentBase(type) {}

    virtual std::shared_ptr<LibraryHandle> GetLibrary(const std::string &name) const;

protected:
    // Loads the library once under the name; true when the name holds a loaded library afterwards.
    bool LoadNamed(const std::string &name, const LibrarySpec &libSpec);

    // Resolves a symbol of a library loaded under libName; the pointer is null and the result false when the library
    // or the symbol is missing. Subclasses set m_BindFailed and report unavailability from DoInitialize.
    template <typename Func>
    bool Bind(Func *&f, const std::string &libName, const char *symbol) const
    {
        f = nullptr;
        const auto lib = GetLibrary(libName);
        if (!lib)
            return false;
        f = reinterpret_cast<Func *>(lib->GetProcAddress(symbol));
        return f != nullptr;
    }

    // How far loading got, for the component's info text: not tried yet, a library missing, a symbol missing, or
    // everything bound (the component may still fail to start its library; that is its own to report).
    enum class LoadState
    {
        NotTried,
        Missing,
        Incomplete,
        Bound,
    };
    LoadState GetLoadState() const;

    bool m_BindFailed = false;

private:
    std::map<std::string, std::shared_ptr<LibraryHandle>> m_Libraries;
    bool m_LoadFailed = false;
};

using ComponentStaticConstructor = std::shared_ptr<IComponent> (*)(ComponentManager &);

class IComponentFactory
{
public:
    virtual ~IComponentFactory() = default;
    virtual std::string GetID() const = 0;
    virtual std::string GetSettingsKey() const = 0;
    virtual std::shared_ptr<IComponent> Construct(ComponentManager &manager) const = 0;
    virtual ComponentStaticConstructor GetStaticConstructor() const = 0;
};

class ComponentFactoryBase : public IComponentFactory
{
public:
    ComponentFactoryBase(std::string id, std::string settingsKey)
        : m_ID(std::move(id)), m_SettingsKey(std::move(settingsKey))
    {
    }
    std::string GetID() const override { return m_ID; }
    std::string GetSettingsKey() const override { return m_SettingsKey; }

    // Initialises the component unless the user blocked this factory's settings key.
    void InitializeComponent(ComponentManager &manager, const std::shared_ptr<IComponent> &component) const;

private:
    std::string m_ID;
    std::string m_SettingsKey;
};

// T is default-constructible and names itself with static members ID and SettingsKey (an empty key: never blocked).
template <typename T>
class ComponentFactory final : public ComponentFactoryBase
{
public:
    ComponentFactory() : ComponentFactoryBase(T::ID, T::SettingsKey) {}

    std::shared_ptr<IComponent> Construct(ComponentManager &manager) const override { return StaticConstruct(manager); }
    ComponentStaticConstructor GetStaticConstructor() const override { return &StaticConstruct; }

    static std::shared_ptr<IComponent> StaticConstruct(ComponentManager &manager)
    {
        std::shared_ptr<IComponent> component = std::make_shared<T>();
        ComponentFactory<T>().InitializeComponent(manager, component);
        return component;
    }
};

// The components the program knows by id, with the settings key under which the user may block each one.
struct KnownComponent
{
    const char *m_ID;
    const char *m_SettingsKey;
    ComponentType m_Type;
};
inline constexpr KnownComponent KnownComponents[] = {
    {"ComponentWineWrapper", "WineWrapper", ComponentTypeBundled},
    {"ComponentPluginBridge_x86", "PluginBridge-x86", ComponentTypeBundled},
    {"ComponentPluginBridge_amd64", "PluginBridge-amd64", ComponentTypeBundled},
    {"ComponentASIO", "ASIO", ComponentTypeBuiltin},
    {"ComponentPortAudio", "PortAudio", ComponentTypeBuiltin},
    {"ComponentRtAudio", "RtAudio", ComponentTypeBuiltin},
    {"ComponentWaveOut", "WaveOut", ComponentTypeBuiltin},
    {"ComponentMPG123", "", ComponentTypeBuiltin},
    {"ComponentSoundTouch", "", ComponentTypeBuiltin},
    {"ComponentLame", "", ComponentTypeBuiltin},
    {"ComponentMediaFoundation", "MediaFoundation", ComponentTypeSystem},
};

// Guards the list of static registrations (made during static initialisation, walked at start-up).
std::mutex &ComponentRegistryMutex();

using ComponentRegisterFunction = void (*)(ComponentManager &);

// One node of the static registration list; constructing it pushes it at the front of the list. Nodes are static
// objects and live until exit.
class StaticComponentRegistration
{
public:
    explicit StaticComponentRegistration(ComponentRegisterFunction func);
    StaticComponentRegistration(const StaticComponentRegistration &) = delete;
    StaticComponentRegistration &operator=(const StaticComponentRegistration &) = delete;

    // Calls every registration function, head first (the reverse of registration order), under the registry mutex.
    static void RegisterAll(ComponentManager &manager);

private:
    StaticComponentRegistration *m_Next = nullptr;
    ComponentRegisterFunction m_Func;
};

// ComponentManager::AddFactory, callable where only this header is included.
void AddComponentFactory(ComponentManager &manager, const IComponentFactory &factory);

// Adds ComponentFactory<T> to the manager; the function a static registration of T holds.
template <typename T>
void RegisterComponentFactory(ComponentManager &manager)
{
    AddComponentFactory(manager, ComponentFactory<T>());
}

// Define one of these at namespace scope to register T at start-up.
template <typename T>
class ComponentRegistration
{
public:
    ComponentRegistration() : m_Node(&RegisterComponentFactory<T>) {}

private:
    StaticComponentRegistration m_Node;
};

} // namespace zik
