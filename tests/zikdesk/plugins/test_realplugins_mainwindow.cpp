// The plug-in library as the user fills it in the running program: the Plugin Manager's folder scan over the
// folders where Debian puts third-party VST 2 plug-ins, the slots a scan fills, the list written at once, and what
// a song whose plug-in is missing tells on opening. Skipped, with the reason, where the plug-ins are not installed.

#include "tests/zikdesk/MainWindowFixture.h"
#include "tests/zikdesk/instrument/InstrumentTestSupport.h"

#include "plugins/PluginManager.h"
#include "common/NumberText.h"
#include "soundlib/Sndfile.h"
#include "tests/plugins/TestVstControl.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/ViewGlobals.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "plugins/PluginHost.h"
#include "zikdesk/plugins/PluginSelection.h"
#include "zikdesk/plugins/SelectPluginDlg.h"
#include "zikdesk/update/WelcomeDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QTreeWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

// Third-party plug-ins allocate in their own start-up code and never free it (LSP keeps about 12 kB a load), and
// LeakSanitizer reports that at the end of the process, with no frame of ours to suppress it by: the tests that
// load them run in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif
constexpr const char *kLeakCheckedReason = "third-party plug-ins' own start-up allocations would fail the leak check";

using zik::test::MainWindowTest;

namespace
{

QPushButton *ButtonNamed(QDialog &dialog, const QString &text)
{
    for (QPushButton *button : dialog.findChildren<QPushButton *>())
    {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

std::size_t LibrariesUnder(const PluginManager &manager, const std::filesystem::path &folder)
{
    const zik::ustring prefix = zik::FilePath::FromStdPath(folder).ToWide() + u"/";
    std::size_t count = 0;
    for (const auto &library : manager.Libraries())
        count += library->path.starts_with(prefix) ? 1 : 0;
    return count;
}

class RealPluginsRoad : public MainWindowTest
{
protected:
    static void Settle()
    {
        for (int i = 0; i < 6; i++)
            QCoreApplication::processEvents();
    }
    // The Plugin Manager's "Scan Folder..." over each folder in turn; the libraries then in the list.
    void Scan(const std::vector<std::filesystem::path> &folders, std::function<void(CSelectPluginDlg &)> after = {})
    {
        for (const auto &folder : folders)
            User().folderAnswers.push_back(zik::FilePath::FromStdPath(folder).ToWide());
        OnNextModal<CSelectPluginDlg>(
            [&](CSelectPluginDlg &dialog)
            {
                for (std::size_t i = 0; i < folders.size(); i++)
                    ButtonNamed(dialog, QStringLiteral("&Scan Folder..."))->click();
                if (after)
                    after(dialog);
                dialog.reject();
            });
        ASSERT_TRUE(Choose(CMainFrame::kPluginManagerCommand));
        ASSERT_TRUE(Answered());
    }
};

} // namespace

TEST_F(RealPluginsRoad, OneScanOfTheSystemFoldersFindsEveryPluginAndAsksNothing)
{
    if (kLeakChecked)
        GTEST_SKIP() << kLeakCheckedReason;
    const std::filesystem::path vst = "/usr/lib/vst", lxvst = "/usr/lib/lxvst";
    if (!std::filesystem::is_directory(vst / "lsp-plugins") || !std::filesystem::is_directory(lxvst) ||
        !std::filesystem::exists(vst / "amsynth_vst.so") || !std::filesystem::exists(vst / "MVerb-vst.so"))
        GTEST_SKIP() << "needs lsp-plugins-vst, dpf-plugins-vst, dragonfly-reverb-vst and amsynth";
    std::size_t lsp = 0;
    for (const auto &entry : std::filesystem::directory_iterator(vst / "lsp-plugins"))
        lsp += entry.path().extension() == ".so" ? 1 : 0;
    std::size_t foundVst = 0, foundLxvst = 0;
    zik::ustring shownName;
    Scan({vst, lxvst},
         [&](CSelectPluginDlg &dialog)
         {
             foundVst = LibrariesUnder(dialog.Manager(), vst);
             foundLxvst = LibrariesUnder(dialog.Manager(), lxvst);
             for (const auto &library : dialog.Manager().Libraries())
             {
                 if (library->path.ends_with(u"/slap-delay-stereo.so"))
                     shownName = PluginSelection::ItemText(*library);
             }
         });
    // The list shows the plug-in's own name, not its file's.
    EXPECT_NE(shownName.find(u"Slap"), zik::ustring::npos) << zik::EncodeUTF8(shownName);
    // LSP's back-end library is among its files and is no plug-in; the 15 DPF plug-ins and amsynth beside it.
    EXPECT_EQ(foundVst, (lsp - 1) + 15 + 1);
    EXPECT_EQ(foundLxvst, 4u) << "the Dragonfly reverbs";
    ASSERT_EQ(User().boxes.size(), 2u) << "one report per scan, no question";
    EXPECT_EQ(User().boxes[0].text.rfind(u"Found " + zik::ToText(foundVst) + u" plugins.", 0), 0u);
    EXPECT_NE(User().boxes[0].text.find(u"Not loaded (1):"), zik::ustring::npos);
    EXPECT_NE(User().boxes[0].text.find(u"File is not a valid plugin"), zik::ustring::npos);
    EXPECT_EQ(User().boxes[1].text, u"Found 4 plugins.");

    // The list is on disk at once, not only after a clean exit.
    std::ifstream settings(App().GetPaths().m_SettingsFile.ToStdPath());
    const std::string text((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("DragonflyHallReverb-vst.so"), std::string::npos);
    EXPECT_NE(text.find("amsynth_vst.so"), std::string::npos);
}

TEST_F(RealPluginsRoad, AScanFillsTheSlotsThatWaitForALibraryKnownBefore)
{
    // The test synth, known to the list, whose file is gone when the song opens and back when the user scans.
    static void *module = ::dlopen(ZIK_TEST_VST, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    TestVst::Setup setup;
    setup.synth = true;
    setup.numInputs = 0;
    setup.uniqueId = Vst::FourCC("QWat");
    reinterpret_cast<TestVst::SetupFunction>(::dlsym(module, "QuaviroTestVstSetup"))(&setup);
    std::string hex;
    for (std::size_t i = 0; i < sizeof(setup); i++)
    {
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02x", reinterpret_cast<const unsigned char *>(&setup)[i]);
        hex += pair;
    }
    ::setenv("QUAVIRO_TEST_VST_SETUP", hex.c_str(), 1);
    const std::filesystem::path folder = Folder() / "plugs", file = folder / "waiting.so";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(ZIK_TEST_VST, file);
    PluginManager *manager = Parts().GetPluginManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->RegisterLibrary(zik::FilePath::FromStdPath(file), {}, false), nullptr);

    zik::test::InstrumentDocument source(MOD_TYPE_IT);
    MixPluginSlot &stored = source.Song().m_MixPlugins[0];
    stored.info.pluginId1 = static_cast<uint32_t>(Vst::kEffectMagic);
    stored.info.pluginId2 = static_cast<uint32_t>(Vst::FourCC("QWat"));
    std::strncpy(stored.info.name, "Waiting", sizeof(stored.info.name) - 1);
    std::strncpy(stored.info.libraryName, "waiting", sizeof(stored.info.libraryName) - 1);
    const auto path = Folder() / "waits.it";
    ASSERT_TRUE(source.doc.SaveModule(zik::FilePath::FromStdPath(path), false));

    std::filesystem::rename(file, folder / "away");
    ASSERT_NE(Open(path), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    MixPluginSlot &slot = doc->GetSoundFile().m_MixPlugins[0];
    ASSERT_TRUE(slot.IsUsed());
    ASSERT_EQ(slot.instance, nullptr);
    ASSERT_FALSE(User().boxes.empty()) << "the missing plug-in is named on opening";
    EXPECT_NE(User().boxes.back().text.find(u"waiting"), zik::ustring::npos) << zik::EncodeUTF8(User().boxes.back().text);
    User().boxes.clear();

    std::filesystem::rename(folder / "away", file);
    Scan({folder});
    EXPECT_NE(slot.instance, nullptr) << "the slot got its plug-in from the library known before the scan";
}

TEST_F(RealPluginsRoad, AnOpenEditorGetsIdleCallsWhileTheProgramWaits)
{
    static void *module = ::dlopen(ZIK_TEST_VST, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    TestVst::Setup setup;
    setup.uniqueId = Vst::FourCC("QIdl");
    reinterpret_cast<TestVst::SetupFunction>(::dlsym(module, "QuaviroTestVstSetup"))(&setup);
    const auto record = reinterpret_cast<TestVst::RecordFunction>(::dlsym(module, "QuaviroTestVstRecord"));
    const auto idleCalls = [&]
    {
        const TestVst::Record &r = *record();
        return std::count(r.opcodes, r.opcodes + r.opcodeCount, int32_t(Vst::effEditIdle));
    };
    ASSERT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);
    CModDoc *doc = ActiveDocument();
    PluginManager *manager = Parts().GetPluginManager();
    ASSERT_NE(manager, nullptr);
    PluginLibraryInfo *known = manager->RegisterLibrary(zik::FilePath::FromNative(ZIK_TEST_VST), {}, true);
    ASSERT_NE(known, nullptr);
    known->useBridge = false;
    MixPluginSlot &slot = doc->GetSoundFile().m_MixPlugins[0];
    slot.info.pluginId1 = known->pluginId1;
    slot.info.pluginId2 = known->pluginId2;
    ASSERT_TRUE(manager->CreatePluginInstance(slot, doc->GetSoundFile()));
    ASSERT_NE(slot.instance, nullptr);
    EXPECT_EQ(idleCalls(), 0) << "no editor, no editor idle";

    PluginEditing::OpenOrCloseEditor(*slot.instance);
    ASSERT_NE(slot.instance->m_EditorWindow, nullptr);
    // Nothing else happens in the program: the idle calls come all the same, again and again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return idleCalls() >= 5; }, 5000)) << idleCalls() << " idle calls";
    doc->SetModified(false);
}

TEST_F(RealPluginsRoad, TheWelcomeDialogsScanAsksAboutKnownProblemsAsThePluginManagersDoes)
{
    if (kLeakChecked)
        GTEST_SKIP() << kLeakCheckedReason;
    // The test plug-in as "MDA Degrade", which the known-problem list names, in the folder $VST_PATH gives.
    static void *module = ::dlopen(ZIK_TEST_VST, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    TestVst::Setup setup;
    setup.uniqueId = Vst::FourCC("mdaC");
    reinterpret_cast<TestVst::SetupFunction>(::dlsym(module, "QuaviroTestVstSetup"))(&setup);
    std::string hex;
    for (std::size_t i = 0; i < sizeof(setup); i++)
    {
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02x", reinterpret_cast<const unsigned char *>(&setup)[i]);
        hex += pair;
    }
    ::setenv("QUAVIRO_TEST_VST_SETUP", hex.c_str(), 1);
    const std::filesystem::path folder = Folder() / "welcome-vst";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(ZIK_TEST_VST, folder / "degrade.so");
    const char *oldPath = std::getenv("VST_PATH");
    const std::string restore = oldPath != nullptr ? oldPath : "";
    ::setenv("VST_PATH", folder.c_str(), 1);

    Parts().ProgramParts::ShowWelcome(Frame());
    WelcomeDlg *welcome = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
    {
        if (auto *dialog = dynamic_cast<WelcomeDlg *>(widget); dialog != nullptr && dialog->isVisible())
            welcome = dialog;
    }
    if (oldPath != nullptr)
        ::setenv("VST_PATH", restore.c_str(), 1);
    else
        ::unsetenv("VST_PATH");
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(welcome->PluginFolderField()->text().startsWith(QString::fromStdString(folder.string())))
        << welcome->PluginFolderField()->text().toStdString();
    User().boxAnswers = {MessageBoxResult::Yes};
    welcome->ScanButton()->click();
    Settle();
    ASSERT_FALSE(User().boxes.empty());
    EXPECT_NE(User().boxes.front().text.find(u"MDA Degrade"), zik::ustring::npos)
        << "the known-problem question comes first: " << zik::EncodeUTF8(User().boxes.front().text);
    EXPECT_EQ(LibrariesUnder(*Parts().GetPluginManager(), folder), 1u) << "kept on Yes";
    welcome->reject();
}

TEST_F(RealPluginsRoad, TheGeneralPageShowsAnEmptySlotAsEmptyAfterARealPlugin)
{
    if (kLeakChecked)
        GTEST_SKIP() << kLeakCheckedReason;
    constexpr const char *lspDelay = "/usr/lib/vst/lsp-plugins/slap-delay-stereo.so";
    if (!std::filesystem::exists(lspDelay))
        GTEST_SKIP() << "lsp-plugins-vst is not installed";
    PluginManager *manager = Parts().GetPluginManager();
    ASSERT_NE(manager, nullptr);
    PluginLibraryInfo *library = manager->RegisterLibrary(zik::FilePath::FromNative(lspDelay), {}, true);
    ASSERT_NE(library, nullptr);
    ASSERT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    CSoundFile &song = doc->GetSoundFile();
    ASSERT_TRUE(ShowPage(IDD_CONTROL_GLOBALS));
    CViewGlobals *view = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&]
        {
            CChildFrame *child = CChildFrame::GetActiveFrame();
            view = child ? dynamic_cast<CViewGlobals *>(child->GetEditorView()) : nullptr;
            return view != nullptr && view->LockCount() == 0;
        }));
    const CViewGlobals::PluginControls &c = view->Plugins();
    // Through the selection dialog, as the user puts the delay into slot 1.
    OnNextModal<CSelectPluginDlg>(
        [&](CSelectPluginDlg &dialog)
        {
            ASSERT_TRUE(dialog.SelectLibrary(library));
            dialog.accept();
        });
    c.select->click();
    ASSERT_TRUE(Answered());
    Settle();
    ASSERT_NE(song.m_MixPlugins[0].instance, nullptr);
    const QString name = c.name->text();
    ASSERT_FALSE(name.isEmpty());
    ASSERT_TRUE(c.editor->isEnabled());

    // ">>" to the empty slot 2: no name, nothing to edit; "<<" back.
    c.next->click();
    Settle();
    EXPECT_EQ(c.slot->currentIndex(), 1);
    EXPECT_EQ(c.name->text(), "");
    EXPECT_FALSE(c.editor->isEnabled());
    c.previous->click();
    Settle();
    EXPECT_EQ(c.name->text(), name);
    EXPECT_TRUE(c.editor->isEnabled());

    // Channel 1 through the delay; then the delay removed with the dialog's empty-slot item. The channel still
    // routes to slot 1, which reads as the slot list shows an empty slot.
    QComboBox &effect = *view->GetBlock(0).effect;
    const int fx1 = effect.findData(1);
    ASSERT_GE(fx1, 0);
    effect.setCurrentIndex(fx1);
    emit effect.activated(fx1);
    Settle();
    ASSERT_EQ(song.m_ChannelSettings[0].mixPlugin, 1);
    OnNextModal<CSelectPluginDlg>(
        [&](CSelectPluginDlg &dialog)
        {
            dialog.Tree()->setCurrentItem(dialog.Tree()->topLevelItem(0));
            dialog.accept();
        });
    c.select->click();
    ASSERT_TRUE(Answered());
    Settle();
    ASSERT_FALSE(song.m_MixPlugins[0].IsUsed());
    EXPECT_EQ(song.m_ChannelSettings[0].mixPlugin, 1);
    EXPECT_EQ(effect.currentText(), "FX1: --");
    EXPECT_EQ(c.slot->currentText(), "FX1: --");
    EXPECT_FALSE(c.editor->isEnabled());
    doc->SetModified(false);
}
