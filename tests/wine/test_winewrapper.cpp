// The Wine wrapper component: natively it never finds a library and says why; given a library (the tests' own) it
// binds all 34 entry points or none.

#include "wine/ComponentWineWrapper.h"

#include "common/Charset.h"
#include "common/ComponentManager.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace zik;
using zik::Wine::ComponentWineWrapper;

namespace
{

// Returned by value from the test library through an untyped symbol, so fields and order must
// match the library's own struct; the compiler cannot check it.
struct WrapperStats
{
    int constructs, destructs, texts, frees, inits, finis, buffers;
};

// The library stays loaded for the whole run, so its counters outlive every component that loads it too.
WrapperStats Stats(const char *library)
{
    void *module = ::dlopen(library, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    const auto stats = reinterpret_cast<WrapperStats (*)()>(::dlsym(module, "TestWineWrapper_Stats"))();
    return stats;
}

// The reporter lambda captures nothing and so cannot reach the fixture; its texts are collected
// here and cleared before each test.
std::vector<std::string> g_Reports;

class WineWrapperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Reports.clear();
        Wine::SetWrapperErrorReporter([](const std::string &text, const std::string &caption)
                                      { g_Reports.push_back(caption + ": " + text); });
    }
    void TearDown() override
    {
        // Reporter and library path hold for the whole process, so both are reset for the tests
        // that follow.
        Wine::SetWrapperErrorReporter(nullptr);
        Wine::SetWineWrapperDllPath({});
    }
};

TEST_F(WineWrapperTest, NativelyThereIsNoLibraryAndNothingIsSaid)
{
    ComponentManagerSettingsMemory settings;
    // Asks for loading at startup, so the missing state below comes from a real attempt and not
    // from a component left alone.
    settings.m_LoadOnStartup = true;
    ComponentManager manager(settings);
    StaticComponentRegistration::RegisterAll(manager);
    manager.InstantiateAll();
    const ComponentInfo info = manager.DescribeComponent("ComponentWineWrapper");
    EXPECT_EQ(info.m_State, ComponentStateMissing);
    EXPECT_EQ(info.m_SettingsKey, "WineWrapper");
    EXPECT_EQ(info.m_Type, ComponentTypeBundled);
    // A missing library does not mean a null component: the object exists, answers that it is not
    // available, and carries the reason as text.
    const auto component = manager.Acquire(ComponentFactory<ComponentWineWrapper>());
    ASSERT_TRUE(component);
    EXPECT_FALSE(component->IsAvailable());
    EXPECT_EQ(component->GetInfoText(),
              u"The Wine wrapper is not available: this program runs natively, not under Wine.");
    EXPECT_TRUE(g_Reports.empty());
}

TEST_F(WineWrapperTest, ALibraryMissingOneEntryPointIsRefusedWhole)
{
    // The counters run on across tests in one process, so only the difference between two
    // snapshots says anything.
    const WrapperStats before = Stats(ZIK_TEST_WINE_WRAPPER_INCOMPLETE);
    Wine::SetWineWrapperDllPath(ToWide(Charset::UTF8, ZIK_TEST_WINE_WRAPPER_INCOMPLETE));
    {
        // The inner scope destroys the component before the second snapshot, so a finish call made
        // by its destructor would be counted too.
        ComponentWineWrapper component;
        EXPECT_FALSE(component.EnsureInitialized());
        EXPECT_FALSE(component.IsAvailable());
        EXPECT_EQ(g_Reports,
                  (std::vector<std::string>{"Quaviro Wine integration: Quaviro Wine integration failed loading."}));
    }
    const WrapperStats after = Stats(ZIK_TEST_WINE_WRAPPER_INCOMPLETE);
    // The library must be neither initialised nor finished when one entry point is missing,
    // because all are looked up before the first is called.
    EXPECT_EQ(after.inits, before.inits);
    EXPECT_EQ(after.finis, before.finis);

    Wine::SetWineWrapperDllPath(u"/nonexistent/quaviro_wine_wrapper.so");
    ComponentWineWrapper missing;
    EXPECT_FALSE(missing.EnsureInitialized());
    // A path to no file is reported as well, which adds a second text to the one from the
    // incomplete library.
    EXPECT_EQ(g_Reports.size(), 2u);
}

TEST_F(WineWrapperTest, AWholeLibraryIsBoundInitialisedAndFinished)
{
    const WrapperStats before = Stats(ZIK_TEST_WINE_WRAPPER);
    Wine::SetWineWrapperDllPath(ToWide(Charset::UTF8, ZIK_TEST_WINE_WRAPPER));
    {
        ComponentWineWrapper component;
        ASSERT_TRUE(component.EnsureInitialized());
        EXPECT_TRUE(component.IsAvailable());
        EXPECT_TRUE(component.GetInfoText().empty());
        // One bound entry point stands for the others: it tests as true once its function has been
        // found.
        EXPECT_TRUE(component.SoundDevice_OpenDriverSettings);

        // TakeString copies the text and gives the buffer back to the library to free. Two calls
        // raise the count by one, since null gives empty text and frees nothing.
        char *empty = static_cast<char *>(std::malloc(1));
        *empty = 0;
        EXPECT_EQ(component.TakeString(empty), "");
        EXPECT_EQ(component.TakeString(nullptr), "");
        EXPECT_EQ(Stats(ZIK_TEST_WINE_WRAPPER).frees, before.frees + 1);
    }
    const WrapperStats after = Stats(ZIK_TEST_WINE_WRAPPER);
    EXPECT_EQ(after.inits, before.inits + 1);
    // The component has left its scope by now, and its end must match the one initialisation with
    // exactly one finish call.
    EXPECT_EQ(after.finis, before.finis + 1);
    EXPECT_TRUE(g_Reports.empty());
}

} // namespace
