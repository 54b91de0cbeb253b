/*
 * Runs module loads with a fake plug-in manager and a fake window to check when plug-ins are
 * created, how missing ones are reported and what search address is opened. Readers fill plug-in
 * slots in the song; after a successful read the loader asks the manager for instances and then
 * puts one question to the window about those it could not get. The fakes record each call, so a
 * test can also prove that nothing happened. Separate tests check the search address by itself,
 * and the last one checks that a rejected file has no side effects.
 */
#include "tests/soundlib/TestPlugin.h"

#include "soundlib/Sndfile.h"

#include "common/FileCursor.h"
#include "soundlib/load/LoadEnvironment.h"
#include "soundlib/load/LoadUnpackers.h"
#include "soundlib/load/PluginCreation.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct StubPlugin final : TestPluginBase
{
    bool IsResumed() const override { return false; }
    void RestoreAllParameters(int32_t program) override { restoredProgram = program; }
    // Starts at -1 so that a restore with program 0 can be told from no restore at all.
    int32_t restoredProgram = -1;
};

// Knows only the plug-in with the second identifier 0x1234.
struct FakeManager final : IPluginManager
{
    // Counts failed attempts too, so three used slots give 3 although one instance is made.
    int calls = 0;
    bool CreatePluginInstance(MixPluginSlot &slot, CSoundFile &) override
    {
        calls++;
        if (slot.info.pluginId2 != 0x1234)
            return false;
        slot.instance = new StubPlugin;
        return true;
    }
};

// Plays both the main window and the address opener. The answer member decides what the user
// replies, and the lists keep texts and addresses in call order.
struct FakeWindow final : ILoadUserInterface, IUrlOpener
{
    std::vector<zik::ustring> statusTexts;
    std::vector<zik::ustring> questions;
    std::vector<std::string> opened;
    bool answer = true;
    void SetStatusText(const zik::ustring &text) override { statusTexts.push_back(text); }
    bool ConfirmYesNo(const zik::ustring &text, const zik::ustring &caption) override
    {
        // A non-fatal check is needed here, since the ASSERT macros return without a value and
        // cannot be used in a function returning bool.
        EXPECT_EQ(caption, u"Quaviro - Plugins missing");
        questions.push_back(text);
        return answer;
    }
    bool OpenUrl(const std::string &address) override
    {
        opened.push_back(address);
        return true;
    }
};

// The first identifier is the same for every slot, so the second alone decides whether FakeManager
// knows the plug-in. Short names are padded with zeros by strncpy up to the size of the field.
void UsePlugin(CSoundFile &song, int slot, uint32_t id2, const char *name, const char *library)
{
    auto &info = song.m_MixPlugins[slot].info;
    info.pluginId1 = 0x56737445;
    info.pluginId2 = id2;
    std::strncpy(info.name, name, sizeof(info.name));
    std::strncpy(info.libraryName, library, sizeof(info.libraryName));
}

bool PluginSongReader(CSoundFile &song, zik::FileCursor &, LoadFlags flags)
{
    if (flags == LoadFlags::ProbeOnly)
        return true;
    song.InitializeForType(MOD_TYPE_IT);
    UsePlugin(song, 0, 0x1234, "Known", "known.so");
    // Slots 2 and 9 share identifier and library but differ in name: they are two uses of one
    // missing plug-in and must lead to a single entry in the question. The gaps between the slots
    // check that unused ones are passed over.
    UsePlugin(song, 2, 0xABCD, "Lost", "Lost Synth");
    UsePlugin(song, 9, 0xABCD, "Lost again", "Lost Synth");
    return true;
}

const std::array<ModuleReaderEntry, 1> kReaders{{{"PLUG", &PluginSongReader}}};

// A test sets withManager or the window's answer before calling Load, because the environment is
// put together anew inside each call.
class LoadPlugins : public ::testing::Test
{
protected:
    bool Load(LoadFlags flags)
    {
        LoadEnvironment environment;
        // A null manager stands for a program without plug-in support; the loader then has to
        // treat the used slots as missing.
        environment.pluginManager = withManager ? &manager : nullptr;
        environment.mainWindow = &window;
        environment.urlOpener = &window;
        environment.pluginSearchSite = "https://plugins.example.org";
        ScopedLoadEnvironment scoped(environment);
        ModuleLoadTables tables;
        tables.readers = kReaders;
        static const char data[] = "x";
        return song->LoadFromFile(zik::FileCursor(data, data + 1), flags, nullptr, tables);
    }

    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    FakeManager manager;
    FakeWindow window;
    bool withManager = true;
};

} // namespace

TEST_F(LoadPlugins, CreatesInstancesAndAsksOnceAboutEachMissingPlugin)
{
    ASSERT_TRUE(Load(LoadFlags::Complete));
    ASSERT_NE(song->m_MixPlugins[0].instance, nullptr);
    // A created plug-in gets its stored parameters back with the slot's default program.
    EXPECT_EQ(static_cast<StubPlugin *>(song->m_MixPlugins[0].instance)->restoredProgram,
              song->m_MixPlugins[0].defaultProgram);
    EXPECT_EQ(song->m_MixPlugins[2].instance, nullptr);
    // The manager is asked once per used slot, even for slot 9, whose plug-in had already failed
    // in slot 2. Only the question is freed of duplicates.
    EXPECT_EQ(manager.calls, 3);
    // One line for each plug-in as it loads, and the status bar cleared when the loading ends.
    ASSERT_EQ(window.statusTexts.size(), 4u);
    EXPECT_EQ(window.statusTexts[0], u"Loading Plugin FX01: Known (known.so)");
    // Slots count from 0 but are shown from 1 with two digits, so slot 9 appears as FX10.
    EXPECT_EQ(window.statusTexts[2], u"Loading Plugin FX10: Lost again (Lost Synth)");
    EXPECT_EQ(window.statusTexts[3], u"");
    ASSERT_EQ(window.questions.size(), 1u);
    EXPECT_EQ(window.questions[0], u"The following plugin has not been found:\n\nLost Synth\n\n"
                                   u"Do you want to search for it online?");
    ASSERT_EQ(window.opened.size(), 1u);
    // The entry consists of the second identifier as eight hexadecimal digits, the library name
    // and a line feed, with each byte written as a percent sign and two digits. 0xABCD is padded
    // to 0000ABCD before it is encoded.
    EXPECT_EQ(window.opened[0], "https://plugins.example.org/plugins/search.php?p=" +
                                    std::string("%30%30%30%30%41%42%43%44") + // "0000ABCD"
                                    "%4C%6F%73%74%20%53%79%6E%74%68" +        // "Lost Synth"
                                    "%0A");
    // The stored slot data stays for saving.
    EXPECT_TRUE(song->m_MixPlugins[2].IsUsed());
}

// The plug-in in slot 0 is now missing as well, which makes two different libraries and thus the
// plural text, listed in slot order. Since the answer is no, no address may be opened.
TEST_F(LoadPlugins, WithoutManagerEveryUsedSlotIsMissing)
{
    withManager = false;
    window.answer = false;
    ASSERT_TRUE(Load(LoadFlags::Complete));
    EXPECT_EQ(song->m_MixPlugins[0].instance, nullptr);
    ASSERT_EQ(window.questions.size(), 1u);
    EXPECT_EQ(window.questions[0], u"The following plugins have not been found:\n\nknown.so\nLost Synth\n\n"
                                   u"Do you want to search for them online?");
    EXPECT_TRUE(window.opened.empty());
}

TEST_F(LoadPlugins, OnlyCreatedWhenBothPluginFlagsAreSet)
{
    // PluginSettings is given without its companion flag. The reader ignores this and fills the
    // slots anyway, so it is the loader that must hold back the creation, the status texts and the
    // question.
    ASSERT_TRUE(Load(LoadFlags::Patterns | LoadFlags::Samples | LoadFlags::PluginSettings));
    EXPECT_EQ(manager.calls, 0);
    EXPECT_TRUE(window.questions.empty());
    EXPECT_TRUE(window.statusTexts.empty());
}

TEST(PluginSearchAddress, SiteMustBeAPlainWebHost)
{
    struct Case
    {
        const char *site;
        bool valid;
    };
    // Accepted is a web scheme in either case, a host and an optional numeric port, and nothing
    // after that. The rejected entries each break one part: scheme, host, port, or an added path,
    // query or user name.
    const Case cases[] = {
        {"https://plugins.example.org", true},
        {"HTTP://localhost:8080", true},
        {"https://a-b.c", true},
        {"", false},
        {"https://", false},
        {"ftp://example.org", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://example.org/path", false},
        {"https://user@example.org", false},
        {"https://example.org:", false},
        {"https://example.org:80a", false},
        {"https://exa mple.org", false},
        {"https://-example.org", false},
        {"https://example.org?q", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsPlainWebSite(c.site), c.valid) << c.site;
    const MissingPlugin one{1, 2, "x"};
    // A refused site yields an empty address instead of one with the bad part removed.
    EXPECT_EQ(BuildPluginSearchAddress("file:///tmp", {&one, 1}), "");
}

TEST(PluginSearchAddress, EveryQueryByteIsEncoded)
{
    // Names come from the file: nothing in them may end the query or add to the address.
    const MissingPlugin plugins[] = {{0, 0xDEADBEEF, "a&b=c#d/e?\"'`;|$(x)\xC3\xA9"}, {0, 1, ""}};
    const std::string address = BuildPluginSearchAddress("http://h", plugins);
    const std::string prefix = "http://h/plugins/search.php?p=";
    ASSERT_EQ(address.compare(0, prefix.size(), prefix), 0);
    const std::string query = address.substr(prefix.size());
    // Each source byte becomes three characters, so any other length would mean that a byte went
    // through unencoded.
    ASSERT_EQ(query.size() % 3, 0u);
    for (std::size_t i = 0; i < query.size(); i += 3)
        EXPECT_EQ(query[i], '%') << i;
    // Eight identifier digits take 8 * 3 = 24 characters.
    EXPECT_EQ(query.substr(0, 24), "%44%45%41%44%42%45%45%46"); // "DEADBEEF"
    // The accented letter is two bytes in UTF-8 and is encoded byte by byte; the line feed after
    // it closes the first entry.
    EXPECT_NE(query.find("%C3%A9%0A"), std::string::npos);
    // The second plug-in has no name, so its entry is eight digits and a line feed: 9 * 3 = 27
    // characters.
    EXPECT_EQ(query.substr(query.size() - 27), "%30%30%30%30%30%30%30%31%0A"); // "00000001\n"
}

namespace
{
// The importer is a plain function without an object to hold a counter, so the count is global and
// the test has to reset it before loading.
int g_ImporterCalls = 0;
bool CountingImporter(CSoundFile &, uint16_t, zik::FileCursor &)
{
    g_ImporterCalls++;
    return false;
}

// Reads plug-in slots and an external sample path, then finds the file broken.
bool GivesUpHalfWay(CSoundFile &song, zik::FileCursor &file, LoadFlags flags)
{
    // Leaves the song with a type, three used plug-in slots and a sample path before failing, so
    // there is something to undo and something that could wrongly be acted on.
    PluginSongReader(song, file, flags);
    song.m_NumSamples = 1;
    song.m_Samples[1].m_Flags |= SampleFlag::External;
    song.SetExternalSamplePath(1, u"/etc/passwd");
    return false;
}
const std::array<ModuleReaderEntry, 1> kBrokenReaders{{{"HALF", &GivesUpHalfWay}}};
} // namespace

// Manager, window and importer are all supplied, so zero calls can't be explained by a missing
// hook. Creation and import must wait until the reader has returned true, and the song must be
// back in its empty state after the failure, although the reader had already set a type, a sample
// count and plug-in slots.
TEST_F(LoadPlugins, NothingOfARejectedFileIsActedOn)
{
    LoadEnvironment environment;
    environment.pluginManager = &manager;
    environment.mainWindow = &window;
    environment.importSample = &CountingImporter;
    ScopedLoadEnvironment scoped(environment);
    ModuleLoadTables tables;
    tables.readers = kBrokenReaders;
    static const char data[] = "x";
    g_ImporterCalls = 0;
    EXPECT_FALSE(song->LoadFromFile(zik::FileCursor(data, data + 1), LoadFlags::Complete, nullptr, tables));
    EXPECT_EQ(song->GetType(), MOD_TYPE_NONE);
    EXPECT_EQ(manager.calls, 0);
    EXPECT_EQ(g_ImporterCalls, 0);
    EXPECT_TRUE(window.questions.empty());
    EXPECT_EQ(song->GetNumSamples(), 0);
    EXPECT_FALSE(song->m_MixPlugins[0].IsUsed());
}
