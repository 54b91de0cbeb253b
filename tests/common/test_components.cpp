/*
 * Tests ComponentManager, which creates components from factories, shares them between clients and
 * reports their state, and ComponentLibrary, which loads a shared library and binds its symbols.
 * The fixture's components count constructions, initialisations and living instances, so a test
 * can see what the manager did behind an Acquire or Recreate. The settings decide whether the
 * manager holds instances itself, refuses to initialise some or creates them all at startup. Most
 * tests use a manager of their own; GlobalManager goes through the process-wide one, which has to
 * be initialised first and released at the end.
 */
#include "common/ComponentManager.h"
#include "common/Components.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace zik;

namespace
{

// constructed and initialised only grow, while alive falls again in the destructor; constructed 1
// with alive 0 therefore means created and let go.
struct Counts
{
    int constructed = 0;
    int initialised = 0;
    int alive = 0;
};

// The flag fixes the result of DoInitialize, and with it the id and the settings key, so the two
// variants can be registered side by side.
template <bool Succeeds>
class TestComponent : public ComponentBuiltin
{
public:
    static constexpr const char *ID = Succeeds ? "TestComponentGood" : "TestComponentBad";
    static constexpr const char *SettingsKey = Succeeds ? "TestGood" : "TestBad";
    // One set per variant, as each instantiation has its own static. It outlives the instances, so
    // a test can read it after the last one is gone.
    static inline Counts counts;

    TestComponent()
    {
        ++counts.constructed;
        ++counts.alive;
    }
    ~TestComponent() override { --counts.alive; }

protected:
    bool DoInitialize() override
    {
        ++counts.initialised;
        return Succeeds;
    }
};
using Good = TestComponent<true>;
using Bad = TestComponent<false>;

// A different class under Good's id: the manager keeps whichever registered first.
class Impostor final : public ComponentBuiltin
{
public:
    static constexpr const char *ID = "TestComponentGood";
    static constexpr const char *SettingsKey = "TestGood";

protected:
    bool DoInitialize() override { return true; }
};

// Never blocked: an empty settings key.
class Unblockable final : public ComponentBuiltin
{
public:
    static constexpr const char *ID = "TestUnblockable";
    static constexpr const char *SettingsKey = "";

protected:
    bool DoInitialize() override { return true; }
};

class ComponentManagerTest : public ::testing::Test
{
protected:
    // The counters are static and would otherwise carry over from the previous test.
    void SetUp() override
    {
        Good::counts = {};
        Bad::counts = {};
    }
    // Creates the manager on first use, so a test can fill in m_Settings before the manager
    // exists. Both test components are registered at that point.
    ComponentManager &Manager()
    {
        if (!m_Manager)
        {
            m_Manager = std::make_unique<ComponentManager>(m_Settings);
            m_Manager->AddFactory(ComponentFactory<Good>());
            m_Manager->AddFactory(ComponentFactory<Bad>());
        }
        return *m_Manager;
    }

    // Declared before the manager and so destroyed after it. The manager works from this object,
    // as InstantiateAllFollowsTheSettings shows by changing it between two calls.
    ComponentManagerSettingsMemory m_Settings;
    std::unique_ptr<ComponentManager> m_Manager;
};

} // namespace

TEST_F(ComponentManagerTest, KeepLoadedSharesOneInstance)
{
    m_Settings.m_KeepLoaded = true;
    // No client needs to register anything here; the factory passed in is matched with the
    // registered one by its id.
    const auto first = Manager().Acquire(ComponentFactory<Good>());
    const auto second = Manager().Acquire(ComponentFactory<Good>());
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(Good::counts.constructed, 1);
    EXPECT_EQ(Good::counts.initialised, 1);
    EXPECT_TRUE(first->IsAvailable());

    // The manager keeps it alive when no client holds it.
    const ComponentInfo info = Manager().DescribeComponent("TestComponentGood");
    EXPECT_EQ(info.m_State, ComponentStateOk);
    EXPECT_EQ(info.m_Type, ComponentTypeBuiltin);
    EXPECT_EQ(info.m_SettingsKey, "TestGood");
}

TEST_F(ComponentManagerTest, WithoutKeepLoadedTheLastUserDestroysIt)
{
    m_Settings.m_KeepLoaded = false;
    auto first = Manager().Acquire(ComponentFactory<Good>());
    EXPECT_EQ(Manager().Acquire(ComponentFactory<Good>()), first); // still alive: shared
    // Without KeepLoaded the manager has only a weak reference, so this drops the last owner and
    // runs the destructor at once.
    first.reset();
    EXPECT_EQ(Good::counts.alive, 0);
    EXPECT_EQ(Manager().DescribeComponent("TestComponentGood").m_State, ComponentStateNotLoaded);
    const auto again = Manager().Acquire(ComponentFactory<Good>());
    EXPECT_TRUE(again);
    EXPECT_EQ(Good::counts.constructed, 2);
}

TEST_F(ComponentManagerTest, RecreateWhileHeldThrowsWhenKeptLoaded)
{
    // The manager owns one reference and held another. Recreate can replace the instance only when
    // its own is the last, or two copies of the component would exist at once.
    m_Settings.m_KeepLoaded = true;
    auto held = Manager().Acquire(ComponentFactory<Good>());
    try
    {
        Manager().Recreate(ComponentFactory<Good>());
        FAIL() << "Recreate must refuse while a client holds the instance";
    }
    catch (const std::runtime_error &e)
    {
        EXPECT_STREQ(e.what(), "Component not completely unloaded. Cannot reload.");
    }
    // The refusal comes before a new instance is built, and the old one remains usable.
    EXPECT_EQ(Good::counts.constructed, 1);

    held.reset();
    const auto fresh = Manager().Recreate(ComponentFactory<Good>());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(Good::counts.constructed, 2);
    // Two were constructed and one is alive, so the old instance went away.
    EXPECT_EQ(Good::counts.alive, 1);
    EXPECT_EQ(Manager().Acquire(ComponentFactory<Good>()), fresh);
}

TEST_F(ComponentManagerTest, RecreateWithoutKeepLoadedAlwaysMakesANewOne)
{
    m_Settings.m_KeepLoaded = false;
    // Held on purpose: without KeepLoaded this does not stop Recreate, and the old instance lives
    // on beside the new one.
    const auto old = Manager().Acquire(ComponentFactory<Good>());
    const auto fresh = Manager().Recreate(ComponentFactory<Good>());
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(Manager().Acquire(ComponentFactory<Good>()), fresh); // the weak reference moved to the new one
}

TEST_F(ComponentManagerTest, BlockedComponentIsHandedOutUninitialised)
{
    // Blocking goes by the settings key, not by the component's id.
    m_Settings.m_Blocked = {"TestGood"};
    const auto component = Manager().Acquire(ComponentFactory<Good>());
    // A blocked component is still a valid pointer, so a client has to ask IsAvailable() and not
    // just test for null.
    ASSERT_TRUE(component);
    EXPECT_FALSE(component->IsInitialized());
    EXPECT_FALSE(component->IsAvailable());
    EXPECT_EQ(Good::counts.initialised, 0);
    const ComponentInfo info = Manager().DescribeComponent("TestComponentGood");
    EXPECT_EQ(info.m_State, ComponentStateBlocked);
    EXPECT_EQ(info.m_SettingsKey, "TestGood");
}

TEST_F(ComponentManagerTest, DescribesEveryState)
{
    EXPECT_EQ(Manager().DescribeComponent("TestComponentGood").m_State, ComponentStateNotLoaded);

    // Held in a variable so that the instance is still there when DescribeComponent asks for it.
    const auto bad = Manager().Acquire(ComponentFactory<Bad>());
    // IsInitialized() says that the attempt was made, IsAvailable() that it succeeded. A failed
    // attempt gives true and false, which is reported as missing.
    EXPECT_TRUE(bad->IsInitialized());
    EXPECT_FALSE(bad->IsAvailable());
    EXPECT_EQ(Manager().DescribeComponent("TestComponentBad").m_State, ComponentStateMissing);

    // An unknown id is not an error; the description carries the id back as the name.
    const ComponentInfo unknown = Manager().DescribeComponent("NoSuchComponent");
    EXPECT_EQ(unknown.m_State, ComponentStateUnregistered);
    EXPECT_EQ(unknown.m_Name, "NoSuchComponent");
    EXPECT_TRUE(unknown.m_SettingsKey.empty());

    EXPECT_STREQ(ComponentStateText(ComponentStateMissing), "missing");
    EXPECT_STREQ(ComponentStateText(ComponentStateNotLoaded), "not loaded");
    EXPECT_STREQ(ComponentTypeText(ComponentTypeSystemInstallable), "system, optional");
    EXPECT_STREQ(ComponentTypeText(99), "unknown");
}

TEST_F(ComponentManagerTest, InitialisationRunsOnce)
{
    const auto bad = Manager().Acquire(ComponentFactory<Bad>());
    EXPECT_TRUE(bad->EnsureInitialized()); // attempted before: reports done, does not retry
    EXPECT_EQ(Bad::counts.initialised, 1);
    EXPECT_FALSE(bad->IsAvailable());
}

TEST_F(ComponentManagerTest, UnregisteredFactoriesAreNotRemembered)
{
    // Unblockable was not added to this manager, so each call builds a new instance, even while
    // the first is alive.
    const auto a = Manager().Acquire(ComponentFactory<Unblockable>());
    const auto b = Manager().Acquire(ComponentFactory<Unblockable>());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->IsAvailable());
    // The ids come sorted, as Good was added before Bad. StaticallyRegistered is absent: a manager
    // built directly does not pick up the static registrations.
    EXPECT_EQ(Manager().RegisteredIds(), (std::vector<std::string>{"TestComponentBad", "TestComponentGood"}));
}

TEST_F(ComponentManagerTest, FirstRegistrationOfAnIdWins)
{
    // The id is taken by Good, so this registration is ignored and the Acquire below finds Good's
    // factory.
    Manager().AddFactory(ComponentFactory<Impostor>());
    const auto component = Manager().Acquire(ComponentFactory<Impostor>());
    EXPECT_TRUE(std::dynamic_pointer_cast<Good>(component));
    EXPECT_FALSE(std::dynamic_pointer_cast<Impostor>(component));
}

TEST_F(ComponentManagerTest, EmptySettingsKeyIsNeverBlocked)
{
    // Puts the empty key on the blocked list, so a plain lookup of the key would find it.
    m_Settings.m_Blocked = {""};
    Manager().AddFactory(ComponentFactory<Unblockable>());
    EXPECT_TRUE(Manager().Acquire(ComponentFactory<Unblockable>())->IsAvailable());
    EXPECT_EQ(Manager().DescribeComponent("TestUnblockable").m_State, ComponentStateOk);
}

TEST_F(ComponentManagerTest, InstantiateAllFollowsTheSettings)
{
    // With this off, InstantiateAll returns without creating anything.
    m_Settings.m_LoadOnStartup = false;
    Manager().InstantiateAll();
    EXPECT_EQ(Good::counts.constructed, 0);

    m_Settings.m_LoadOnStartup = true;
    m_Settings.m_KeepLoaded = true;
    Manager().InstantiateAll();
    // No client holds the component, so the one living instance belongs to the manager.
    EXPECT_EQ(Good::counts.alive, 1);
    EXPECT_EQ(Manager().DescribeComponent("TestComponentGood").m_State, ComponentStateOk);
    EXPECT_EQ(Manager().DescribeComponent("TestComponentBad").m_State, ComponentStateMissing);
}

TEST_F(ComponentManagerTest, InstantiateAllWithoutKeepLoadedLetsThemGo)
{
    m_Settings.m_LoadOnStartup = true;
    m_Settings.m_KeepLoaded = false;
    Manager().InstantiateAll();
    // Constructed once and already gone: with no client and no KeepLoaded nothing owns the
    // instance after the call.
    EXPECT_EQ(Good::counts.constructed, 1);
    EXPECT_EQ(Good::counts.alive, 0);
    EXPECT_EQ(Manager().DescribeComponent("TestComponentGood").m_State, ComponentStateNotLoaded);
}

TEST(ComponentManagerSettings, DefaultView)
{
    // Pins the defaults: nothing is created at startup, instances are kept, nothing is blocked.
    const ComponentManagerSettingsDefault settings;
    EXPECT_FALSE(settings.LoadOnStartup());
    EXPECT_TRUE(settings.KeepLoaded());
    EXPECT_FALSE(settings.IsBlocked("ASIO"));
    EXPECT_TRUE(settings.GetPath().empty());
}

namespace
{

class StaticallyRegistered final : public ComponentBuiltin
{
public:
    static constexpr const char *ID = "TestStaticallyRegistered";
    static constexpr const char *SettingsKey = "TestStatic";

protected:
    bool DoInitialize() override { return true; }
};
// Its constructor runs before main and announces the class; the global manager learns of it in
// Init, without an AddFactory call.
const ComponentRegistration<StaticallyRegistered> g_RegisterTestComponent;

} // namespace

TEST(GlobalManager, GetAndReloadComponent)
{
    // Relies on no earlier test leaving a global manager behind, which is why this one ends with
    // Release.
    EXPECT_FALSE(ComponentManager::Instance());
    EXPECT_FALSE(GetComponent<StaticallyRegistered>()); // no manager yet: nothing, not a crash

    // Has to outlive the global manager, so Release comes before the end of the scope.
    ComponentManagerSettingsMemory settings;
    settings.m_KeepLoaded = true;
    ComponentManager::Init(settings);
    ASSERT_TRUE(ComponentManager::Instance());

    auto component = GetComponent<StaticallyRegistered>();
    ASSERT_TRUE(component);
    EXPECT_TRUE(component->IsAvailable());
    EXPECT_EQ(GetComponent<StaticallyRegistered>(), component);
    // component still holds the instance and the manager keeps it loaded, so the reload is refused
    // until the reset below.
    EXPECT_THROW(ReloadComponent<StaticallyRegistered>(), std::runtime_error);
    component.reset();
    const auto reloaded = ReloadComponent<StaticallyRegistered>();
    EXPECT_TRUE(reloaded);

    ComponentManager::Release();
    EXPECT_FALSE(ComponentManager::Instance());
}

namespace
{

using CosFunction = double (*)(double);

// A library component as the decoders and the Wine wrapper build them: load, bind, report.
template <int Variant>
class MathComponent final : public ComponentLibrary
{
public:
    // All three variants share this id. That works because none is registered, so each Acquire
    // builds exactly the type it was given.
    static constexpr const char *ID = "TestMath";
    static constexpr const char *SettingsKey = "";

    MathComponent() : ComponentLibrary(ComponentTypeSystem) {}
    CosFunction m_Cos = nullptr;

protected:
    bool DoInitialize() override
    {
        // Variant 0 loads and binds, variant 1 fails at the symbol, variant 2 already at the
        // library.
        const char16_t *name = Variant == 2 ? u"libzik-no-such-library.so.7" : u"libm.so.6";
        if (!LoadNamed("m", LibrarySpec(LibrarySpec::SearchDefault, name)))
            return false;
        if (!LoadNamed("m", LibrarySpec(LibrarySpec::SearchDefault, u"libzik-no-such-library.so.7")))
            return false; // already loaded under the name: the second LibrarySpec is not tried
        // A failed bind is noted in m_BindFailed instead of returning, and the last line turns the
        // flag into the result.
        if (!Bind(m_Cos, "m", Variant == 1 ? "zik_no_such_symbol" : "cos"))
            m_BindFailed = true;
        return !m_BindFailed;
    }
};

} // namespace

TEST(ComponentLibrary, LoadsAndBindsASystemLibrary)
{
    ComponentManagerSettingsMemory settings;
    ComponentManager manager(settings);

    // Acquire returns a pointer to the base type; the cast gives access to m_Cos.
    const auto good =
        std::dynamic_pointer_cast<MathComponent<0>>(manager.Acquire(ComponentFactory<MathComponent<0>>()));
    ASSERT_TRUE(good);
    EXPECT_TRUE(good->IsAvailable());
    ASSERT_NE(good->m_Cos, nullptr);
    // Calls through the bound pointer, as a pointer that is merely not null could belong to
    // another symbol.
    EXPECT_DOUBLE_EQ(good->m_Cos(0.0), 1.0);
    ASSERT_TRUE(good->GetLibrary("m"));
    EXPECT_FALSE(good->GetLibrary("other"));

    const auto unbound =
        std::dynamic_pointer_cast<MathComponent<1>>(manager.Acquire(ComponentFactory<MathComponent<1>>()));
    // The library loaded and the symbol did not bind: the attempt counts as made, the component is
    // not available.
    EXPECT_TRUE(unbound->IsInitialized());
    EXPECT_FALSE(unbound->IsAvailable());
    EXPECT_EQ(unbound->m_Cos, nullptr);

    const auto missing =
        std::dynamic_pointer_cast<MathComponent<2>>(manager.Acquire(ComponentFactory<MathComponent<2>>()));
    EXPECT_FALSE(missing->IsAvailable());
    EXPECT_FALSE(missing->GetLibrary("m")); // a failed load stores nothing
}
