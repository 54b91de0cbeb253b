// What the running program wires itself, each seen where the user meets it: a plug-in library opened like a
// song, Shift held while a plug-in parameter moves, the XM reader's ramping setting, the effect keys after a
// conversion, the folder Save As remembers, the page tabs' icons, a render the player refuses, and a start
// without files.

#include "tests/soundlib/TestPlugin.h"
#include "tests/soundlib/XMImage.h"
#include "tests/zikdesk/MainWindowFixture.h"

#include "platform/FailedAssertion.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "pluginabi/VstDefinitions.h"
#include "soundlib/Sndfile.h"
#include "soundlib/load/LoadEnvironment.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "tests/plugins/TestVstControl.h"
#include "zikdesk/app/CommandLine.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/MidiMappingDialog.h"
#include "zikdesk/general/PluginChoice.h"
#include "zikdesk/general/ViewGlobals.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/RenderFaults.h"
#include "zikdesk/songdlg/ModTypeDlg.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <string>

using zik::test::MainWindowTest;

namespace
{

// Handling one event can post another, so a single pass may not be enough. The fixed number of
// rounds ends even if events keep coming.
void Settle()
{
    for (int i = 0; i < 6; i++)
        QCoreApplication::processEvents();
}

// Looks for a part of the text in all boxes recorded so far, so a test that expects a text to be
// absent clears the list first.
bool AnyBoxSays(const ScriptedUserInteraction &user, std::u16string_view text)
{
    for (const auto &box : user.boxes)
    {
        if (box.text.find(text) != std::u16string::npos)
            return true;
    }
    return false;
}

TEST_F(MainWindowTest, APluginLibraryOpenedLikeASongJoinsThePluginList)
{
    // The library examined in the bridge process takes its setup from the environment.
    static void *module = ::dlopen(ZIK_TEST_VST, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    TestVst::Setup setup;
    setup.uniqueId = Vst::FourCC("QOpn");
    // The copy loaded into this process gets the setup by a direct call; the bridge process gets
    // the same bytes through the variable set below.
    reinterpret_cast<TestVst::SetupFunction>(::dlsym(module, "QuaviroTestVstSetup"))(&setup);
    std::string hex;
    // An environment value cannot hold zero bytes, so the structure travels as hex text, two
    // digits a byte: 10 becomes 0a. Reading it as unsigned char keeps bytes from 0x80 on from
    // being widened to eight digits.
    for (std::size_t i = 0; i < sizeof(setup); i++)
    {
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02x", reinterpret_cast<const unsigned char *>(&setup)[i]);
        hex += pair;
    }
    ::setenv("QUAVIRO_TEST_VST_SETUP", hex.c_str(), 1);

    const std::filesystem::path library = Folder() / "opened.so";
    // A copy under a new path, so that the list cannot already contain it from another source.
    std::filesystem::copy_file(ZIK_TEST_VST, library);
    auto *manager = dynamic_cast<PluginManager *>(GetLoadEnvironment().pluginManager);
    ASSERT_NE(manager, nullptr);
    const auto listed = [&]
    {
        for (const auto &entry : manager->Libraries())
        {
            if (entry->path == zik::FilePath::FromStdPath(library).ToWide())
                return true;
        }
        return false;
    };
    ASSERT_FALSE(listed());

    FileDialogAnswer answer;
    answer.paths = {zik::FilePath::FromStdPath(library).ToWide()};
    // Queued before the menu command, which asks for its file while it runs and would otherwise
    // find no answer.
    User().fileAnswers.push_back(answer);
    User().boxes.clear();
    ASSERT_TRUE(Choose(MenuCommand::FileOpen));
    Settle();
    EXPECT_TRUE(listed());
    EXPECT_FALSE(AnyBoxSays(User(), u"the file type was not recognised"));
    // The library went to the plug-in list only; no song window was opened for it.
    EXPECT_EQ(CChildFrame::GetFrameCount(), 0);

    // A file that only looks like a library goes on to the module readers, which say they cannot read it.
    const std::filesystem::path fake = Folder() / "fake.so";
    std::ofstream(fake) << "not a library";
    answer.paths = {zik::FilePath::FromStdPath(fake).ToWide()};
    User().fileAnswers.push_back(answer);
    ASSERT_TRUE(Choose(MenuCommand::FileOpen));
    Settle();
    EXPECT_TRUE(AnyBoxSays(User(), u"the file type was not recognised"));
    ::unsetenv("QUAVIRO_TEST_VST_SETUP");
}

// A plug-in whose own editor the test turns, as the user turns a knob in it.
struct KnobPlugin final : TestPluginBase
{
    KnobPlugin(CSoundFile &song, MixPluginSlot &slot) : TestPluginBase(nullptr, &song, &slot) {}
    uint32_t GetNumParameters() const override { return 2; }
    float GetParameter(uint32_t index) override { return index < 2 ? values[index] : 0.0f; }
    // Setting a value from outside is silent. Only Turn reports a change, as an editor does when
    // the user moves a control.
    void SetParameter(uint32_t index, float value) override
    {
        if (index < 2)
            values[index] = value;
    }
    void Turn(uint32_t index, float value)
    {
        // Stored before the report, so that whoever reacts to it reads the new value.
        values[index] = value;
        PluginEditing::ReportParameterChange(*this, index);
    }
    float values[2] = {0.25f, 0.5f};
};

class MidiMappingOfferTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Replaces the plug-in selection dialog: the Select button on the page then puts a
        // KnobPlugin into the slot without asking.
        PluginChoice::SetChooser(
            [this](QWidget *, CModDoc &doc, std::uint16_t index)
            {
                MixPluginSlot &slot = doc.GetSoundFile().m_MixPlugins[index];
                // Held until the slot is complete, so the audio side cannot meet a slot whose
                // plug-in is destroyed or only half set up.
                AudioCriticalSection lock;
                // The old content goes before the new details are written; the other way round,
                // they would be wiped again.
                slot.Destroy();
                slot.info.pluginId1 = 0x54657374;
                slot.info.pluginId2 = 2;
                std::strncpy(slot.info.name, "Knob", sizeof(slot.info.name) - 1);
                std::strncpy(slot.info.libraryName, "Knob", sizeof(slot.info.libraryName) - 1);
                plugin = new KnobPlugin(doc.GetSoundFile(), slot);
                slot.instance = plugin;
                return true;
            });
    }
    void TearDown() override
    {
        // The chooser captures this fixture, so it must be gone before the fixture is.
        PluginChoice::SetChooser(nullptr);
        MainWindowTest::TearDown();
    }
    // Only a second pointer to the plug-in in the slot; it stays null until the chooser has run.
    KnobPlugin *plugin = nullptr;
};

TEST_F(MidiMappingOfferTest, AParameterMovedWithShiftHeldOffersAMidiMapping)
{
    ASSERT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);
    CViewGlobals *view = ShowGeneralPage();
    ASSERT_NE(view, nullptr);
    view->Plugins().select->click();
    Settle();
    ASSERT_NE(plugin, nullptr);
    // Opens the editor here; the same call near the end of the test closes it.
    PluginEditing::OpenOrCloseEditor(*plugin);
    ASSERT_NE(plugin->m_EditorWindow, nullptr);
    // The Shift key goes where the user's would: to the focus, or to the active window when nothing has it.
    const auto shift = [this](bool down)
    {
        if (QWidget *focus = QApplication::focusWidget())
            down ? QTest::keyPress(focus, Qt::Key_Shift, Qt::ShiftModifier)
                 : QTest::keyRelease(focus, Qt::Key_Shift, Qt::NoModifier);
        else
        {
            QWindow *window = (QApplication::activeWindow() ? QApplication::activeWindow() : &Frame())->windowHandle();
            down ? QTest::keyPress(window, Qt::Key_Shift, Qt::ShiftModifier)
                 : QTest::keyRelease(window, Qt::Key_Shift, Qt::NoModifier);
        }
    };

    // Without Shift the knob only moves.
    int offers = 0;
    const auto turn = [&](float value)
    {
        // The answer is registered before the knob turns, since the dialog could open during the
        // turn. It counts the offer and rejects the dialog, so no mapping is created.
        OnNextModal<CMIDIMappingDialog>(
            [&](CMIDIMappingDialog &dialog)
            {
                offers++;
                dialog.reject();
            });
        plugin->Turn(1, value);
        (void)QTest::qWaitFor([&] { return Answered(); }, 500);
        Settle();
    };
    turn(0.3f);
    EXPECT_EQ(offers, 0);

    // Shift held: the main window offers a mapping of that parameter.
    shift(true);
    // Makes sure that the program itself sees Shift as held; without this, a missing offer could
    // be the fault of the key press.
    ASSERT_TRUE(IsShiftKeyPressed());
    turn(0.4f);
    EXPECT_EQ(offers, 1);

    // Switched off in the settings, Shift offers nothing.
    Frame().GetSettings().m_MidiMappingInPluginEditor = false;
    turn(0.5f);
    EXPECT_EQ(offers, 1);
    Frame().GetSettings().m_MidiMappingInPluginEditor = true;

    // Shift let go: nothing either.
    shift(false);
    // The release is waited for, as a turn made while Shift still counted as held would bring up
    // an offer.
    ASSERT_TRUE(QTest::qWaitFor([] { return !IsShiftKeyPressed(); }));
    turn(0.6f);
    EXPECT_EQ(offers, 1);
    PluginEditing::OpenOrCloseEditor(*plugin);
    // Leaves nothing unsaved, so closing the song at the end has no reason to ask.
    ActiveDocument()->SetModified(false);
}

TEST_F(MainWindowTest, TheSmoothRampingSettingReachesFastTracker2Songs)
{
    XMImage image;
    image.AddPattern(64, {});
    const auto bytes = image.Build();
    const std::filesystem::path ft2 = Folder() / "ft2.xm";
    std::ofstream(ft2, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());

    ASSERT_NE(Open(ft2), nullptr);
    // Flag 4 is off with the default setting, which makes its later value a result of the setting
    // and not of the file.
    EXPECT_FALSE(ActiveDocument()->GetSoundFile().m_CompatFlags[4]);
    ASSERT_TRUE(Choose(MenuCommand::FileClose));
    ASSERT_TRUE(QTest::qWaitFor([] { return CChildFrame::GetFrameCount() == 0; }));

    // [Misc] "SmoothFT2Ramping" as the user sets it in the settings file for the next start.
    Frame().GetSettings().m_SmoothFT2Ramping = true;
    // The changed setting takes effect with a new start. The window and its documents are replaced
    // here, so no reference to them may be kept across this call.
    Restart();
    ASSERT_NE(Open(ft2), nullptr);
    EXPECT_TRUE(ActiveDocument()->GetSoundFile().m_CompatFlags[4]);
}

TEST_F(MainWindowTest, TheEffectKeysFollowAConversionAtOnce)
{
    ASSERT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);
    // Looks the key up anew on each call, so the second check sees the bindings after the
    // conversion and not a remembered value.
    const auto arpeggioKey = [] { return InputHandler::Instance()->GetKeyCommands().GetKey(kcFixedFXStart, 0).code; };
    EXPECT_EQ(arpeggioKey(), 'J');
    OnNextModal<CModTypeDlg>(
        [](CModTypeDlg &dialog)
        {
            ASSERT_TRUE(CModTypeDlg::SelectData(dialog.TypeBox(), MOD_TYPE_XM));
            dialog.accept();
        });
    // Any question the conversion asks is answered with Yes, so it goes through.
    User().defaultBoxAnswer = MessageBoxResult::Yes;
    ASSERT_TRUE(Choose(DocCommand::SongProperties));
    // Confirms that the properties dialog did appear and was handled; otherwise the type check
    // below would fail without showing why.
    ASSERT_TRUE(Answered());
    ASSERT_EQ(ActiveDocument()->GetSoundFile().GetType(), MOD_TYPE_XM);
    EXPECT_EQ(arpeggioKey(), '0');
    ActiveDocument()->SetModified(false);
}

TEST_F(MainWindowTest, SaveAsStartsWhereTheLastSongWasSaved)
{
    const std::filesystem::path folder = Folder() / "my songs";
    std::filesystem::create_directories(folder);
    // File > New from its key, Ctrl+N.
    const auto newSong = [this]
    {
        Frame().activateWindow();
        // Sent to the focused widget, as a real key press would be, or to the main window when
        // nothing has the focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &Frame(), Qt::Key_N,
                        Qt::ControlModifier);
    };
    newSong();
    ASSERT_TRUE(QTest::qWaitFor([] { return CChildFrame::GetFrameCount() == 1; }));
    FileDialogAnswer answer;
    answer.paths = {zik::FilePath::FromStdPath(folder / "first.it").ToWide()};
    User().fileAnswers.push_back(answer);
    ASSERT_TRUE(Choose(MenuCommand::FileSaveAs));
    ASSERT_TRUE(std::filesystem::exists(folder / "first.it"));

    newSong();
    ASSERT_TRUE(QTest::qWaitFor([] { return CChildFrame::GetFrameCount() == 2; }));
    // An empty answer cancels the dialog: only the folder it was opened with matters, and no
    // second file is written.
    User().fileAnswers.push_back(std::nullopt);
    ASSERT_TRUE(Choose(MenuCommand::FileSaveAs));
    ASSERT_FALSE(User().fileRequests.empty());
    // Both sides get a trailing separator, so the same folder written with and without one
    // compares equal.
    EXPECT_EQ(zik::FilePath(User().fileRequests.back().workingDirectory).WithTrailingSeparator().ToWide(),
              zik::FilePath::FromStdPath(folder).WithTrailingSeparator().ToWide());
    ActiveDocument()->SetModified(false);
}

TEST_F(MainWindowTest, EveryPageTabHasItsIcon)
{
    ASSERT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);
    CModTabCtrl &tabs = CChildFrame::GetActiveFrame()->GetPaneHost()->GetTabCtrl();
    ASSERT_EQ(tabs.count(), 5);
    for (int i = 0; i < tabs.count(); i++)
    {
        EXPECT_FALSE(tabs.tabIcon(i).isNull()) << tabs.tabText(i).toStdString();
        // Comparing each tab with the ones before it covers every pair once, ten for five tabs.
        // The drawn pixels are compared, so the same picture used twice is noticed even in
        // separate icon objects.
        for (int j = 0; j < i; j++)
            EXPECT_NE(tabs.tabIcon(i).pixmap(16).toImage(), tabs.tabIcon(j).pixmap(16).toImage()) << i << " " << j;
    }
}

zik::AssertionSite g_Reported{};
std::string g_ReportedExpression;
void CaptureReport(const zik::AssertionSite &site, const char *expression)
{
    g_Reported = site;
    // A std::string must not be built from a null pointer, so a report without an expression is
    // stored as empty.
    g_ReportedExpression = expression ? expression : "";
}

TEST_F(MainWindowTest, ARenderThePlayerRefusesIsReportedOnce)
{
    ASSERT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);
    // The note that a fault was already reported lasts for the whole process, so one left by an
    // earlier test would suppress the report expected here.
    RenderFaults::ResetForTesting();
    // The report box itself is the crash handler's; here it is only read.
    const zik::FailedAssertionHandler previous = zik::SetFailedAssertionHandler(&CaptureReport);
    g_ReportedExpression.clear();
    ASSERT_TRUE(Choose(MenuCommand::PlayFromStart));
    CSoundFile &song = ActiveDocument()->GetSoundFile();
    {
        AudioCriticalSection lock;
        // A mix rate of 0 makes the mixer settings invalid. It is changed under the lock because
        // rendering reads the same settings.
        song.m_MixerSettings.mixRate = 0;
    }
    Render();
    // The report need not have arrived when Render returns, so the event loop runs until it does.
    EXPECT_TRUE(QTest::qWaitFor([] { return !g_ReportedExpression.empty(); }));
    EXPECT_EQ(g_ReportedExpression, "m_MixerSettings.IsValid()");
    g_ReportedExpression.clear();
    // The settings are still invalid, so both renders are refused again; Settle then lets a queued
    // second report arrive before the check.
    Render();
    Render();
    Settle();
    EXPECT_TRUE(g_ReportedExpression.empty()) << "once per run";
    zik::SetFailedAssertionHandler(previous);
    Choose(MenuCommand::Stop);
}

TEST_F(MainWindowTest, AStartWithoutFilesOpensNoSongAsTheHelpSays)
{
    EXPECT_EQ(CChildFrame::GetFrameCount(), 0);
    const std::string help = CZIKCommandLineInfo::UsageText();
    // Checked from both sides: the help has to describe the start without a song and must not
    // promise a new one.
    EXPECT_NE(help.find("with none, it starts without a song"), std::string::npos) << help;
    EXPECT_EQ(help.find("a new song when none is given"), std::string::npos);
}

} // namespace
