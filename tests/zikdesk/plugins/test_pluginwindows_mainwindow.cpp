// The plug-in manager and the plug-in editors as the user reaches them in the running program: View > Plugin
// Manager adds a plug-in file and puts the test synth into the song's first free slot, its editor opens, and a
// preset copied in one editor pastes into another instance's.

#include "tests/plugins/TestVstControl.h"
#include "tests/zikdesk/MainWindowFixture.h"

#include "common/Charset.h"
#include "common/ComponentManager.h"
#include "common/FileCursor.h"
#include "common/FilePath.h"
#include "plugins/PluginCache.h"
#include "plugins/PluginManager.h"
#include "plugins/bridge/BridgeWrapper.h"
#include "plugins/vst/VstPlugin.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/ViewGlobals.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/plugins/DefaultVstEditor.h"
#include "zikdesk/plugins/PluginEditorDialog.h"
#include "zikdesk/plugins/SelectPluginDlg.h"
#include "zikdesk/tree/ModTreeCommands.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <signal.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <gtest/gtest.h>

using zik::test::MainWindowTest;

namespace
{

void ConfigureTestSynth(const char (&uniqueId)[5] = "QSyn")
{
    static void *module = ::dlopen(ZIK_TEST_VST, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    TestVst::Setup setup;
    setup.synth = true;
    setup.numInputs = 0;
    setup.uniqueId = Vst::FourCC(uniqueId);
    setup.numParams = 4;
    reinterpret_cast<TestVst::SetupFunction>(::dlsym(module, "QuaviroTestVstSetup"))(&setup);
    // The program examines a new library in the bridge process, which takes its setup from the environment.
    std::string hex;
    const auto *bytes = reinterpret_cast<const unsigned char *>(&setup);
    for (std::size_t i = 0; i < sizeof(setup); i++)
    {
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
        hex += pair;
    }
    ::setenv("QUAVIRO_TEST_VST_SETUP", hex.c_str(), 1);
}

// The program with a plug-in loaded into it.
class PluginWindowsRoad : public MainWindowTest
{
};

constexpr uint32_t kSynthId = static_cast<uint32_t>(Vst::FourCC("QSyn"));

QPushButton *ButtonNamed(QDialog &dialog, const QString &text)
{
    for (QPushButton *button : dialog.findChildren<QPushButton *>())
    {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

QAction *MenuAction(QMenu &menu, const QString &text)
{
    emit menu.aboutToShow();
    for (QAction *action : menu.actions())
    {
        if (action->text().startsWith(text))
            return action;
    }
    return nullptr;
}

} // namespace

TEST_F(PluginWindowsRoad, PluginManagerPutsAPluginFileIntoTheFirstFreeSlot)
{
    ConfigureTestSynth();
    ASSERT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    CSoundFile &song = doc->GetSoundFile();

    // "New Plugin..." takes the library file, which the tree then selects; OK puts it into FX01.
    FileDialogAnswer file;
    file.paths = {zik::FilePath::FromStdPath(std::filesystem::path(ZIK_TEST_VST)).ToWide()};
    User().fileAnswers.push_back(file);
    OnNextModal<CSelectPluginDlg>(
        [](CSelectPluginDlg &dialog)
        {
            EXPECT_EQ(dialog.OkButton()->text(), QStringLiteral("&Put in FX01"));
            ButtonNamed(dialog, QStringLiteral("&New Plugin..."))->click();
            ASSERT_NE(dialog.SelectedLibrary(), nullptr);
            EXPECT_EQ(dialog.SelectedLibrary()->pluginId2, kSynthId);
            dialog.OkButton()->click();
        });
    ASSERT_TRUE(Choose(CMainFrame::kPluginManagerCommand));
    ASSERT_TRUE(Answered());
    ASSERT_NE(song.m_MixPlugins[0].instance, nullptr);
    EXPECT_TRUE(doc->IsModified());
    // A synth gets an instrument to be played through.
    EXPECT_NE(doc->FindInstrumentForPlugin(0), 0xFFFF);

    IMixPlugin &first = *song.m_MixPlugins[0].instance;
    PluginEditing::OpenOrCloseEditor(first);
    auto *editor = dynamic_cast<CDefaultVstEditor *>(first.m_EditorWindow);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->Window()));
    EXPECT_TRUE(editor->Window()->windowTitle().startsWith(QStringLiteral("FX 01: ")));
    EXPECT_EQ(editor->Window()->parentWidget(), &Frame());

    // The same plug-in again: the dialog now offers FX02 and selects the plug-in last put into a slot.
    OnNextModal<CSelectPluginDlg>(
        [](CSelectPluginDlg &dialog)
        {
            EXPECT_EQ(dialog.OkButton()->text(), QStringLiteral("&Put in FX02"));
            ASSERT_NE(dialog.SelectedLibrary(), nullptr);
            EXPECT_EQ(dialog.SelectedLibrary()->pluginId2, kSynthId);
            dialog.OkButton()->click();
        });
    ASSERT_TRUE(Choose(CMainFrame::kPluginManagerCommand));
    ASSERT_NE(song.m_MixPlugins[1].instance, nullptr);
    IMixPlugin &second = *song.m_MixPlugins[1].instance;

    // File > Copy Preset in the first editor, File > Paste Preset in the second one's.
    first.SetParameter(0, 0.25f);
    first.SetParameter(3, 0.75f);
    second.SetParameter(0, 0.9f);
    QAction *copy = MenuAction(*editor->FileMenu(), QStringLiteral("&Copy Preset"));
    ASSERT_NE(copy, nullptr);
    copy->trigger();
    PluginEditing::OpenOrCloseEditor(second);
    auto *secondEditor = dynamic_cast<CDefaultVstEditor *>(second.m_EditorWindow);
    ASSERT_NE(secondEditor, nullptr);
    QAction *paste = MenuAction(*secondEditor->FileMenu(), QStringLiteral("&Paste Preset"));
    ASSERT_NE(paste, nullptr);
    ASSERT_TRUE(paste->isEnabled());
    paste->trigger();
    for (uint32_t p = 0; p < first.GetNumParameters(); p++)
        EXPECT_FLOAT_EQ(second.GetParameter(p), first.GetParameter(p)) << p;
    EXPECT_EQ(secondEditor->GetRow(0).slider->value(), 250);

    // Escape closes a window; its position stays in the slot and the editor ends with it.
    QTest::keyClick(secondEditor->Window(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.m_EditorWindow == nullptr; }));
    EXPECT_NE(song.m_MixPlugins[1].editorX, int32_t(0x80000000));
}

TEST_F(MainWindowTest, PluginManagerWithoutASongOnlyManagesTheList)
{
    OnNextModal<CSelectPluginDlg>(
        [](CSelectPluginDlg &dialog)
        {
            EXPECT_FALSE(dialog.OkButton()->isEnabled());
            // The built-in plug-ins are listed; a filter that matches none leaves the empty-slot item alone.
            EXPECT_GT(dialog.Tree()->topLevelItemCount(), 1);
            dialog.FilterEdit()->setText(QStringLiteral("no such plugin anywhere"));
            EXPECT_EQ(dialog.Tree()->topLevelItemCount(), 1);
            EXPECT_EQ(dialog.Tree()->topLevelItem(0)->text(0), QStringLiteral("No plugin (empty slot)"));
            dialog.reject();
        });
    ASSERT_TRUE(Choose(CMainFrame::kPluginManagerCommand));
    EXPECT_TRUE(Answered());
}

TEST_F(PluginWindowsRoad, TheGeneralPagesSelectButtonOpensTheDialogForItsSlot)
{
    ConfigureTestSynth();
    ASSERT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);
    ASSERT_TRUE(ShowPage(IDD_CONTROL_GLOBALS));
    CChildFrame *child = CChildFrame::GetActiveFrame();
    ASSERT_NE(child, nullptr);
    CViewGlobals *view = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (view = dynamic_cast<CViewGlobals *>(child->GetEditorView())); }));
    ASSERT_NE(view->Plugins().select, nullptr);

    OnNextModal<CSelectPluginDlg>(
        [](CSelectPluginDlg &dialog)
        {
            EXPECT_EQ(dialog.OkButton()->text(), QStringLiteral("&Put in FX01"));
            dialog.reject();
        });
    QTest::mouseClick(view->Plugins().select, Qt::LeftButton);
    EXPECT_TRUE(Answered());
    EXPECT_EQ(ActiveDocument()->GetSoundFile().m_MixPlugins[0].instance, nullptr) << "cancelled, nothing chosen";
}

// Two copies of a library known to cause trouble: the first is refused in the question, and the count tells only
// the one added.
TEST_F(PluginWindowsRoad, AFolderScanCountsOnlyTheLibrariesKeptAfterTheKnownProblemQuestion)
{
    ConfigureTestSynth("mdaC");
    const std::filesystem::path folder = Folder() / "scanned";
    std::filesystem::create_directories(folder / "deeper");
    std::filesystem::copy_file(ZIK_TEST_VST, folder / "degrade.so");
    std::filesystem::copy_file(ZIK_TEST_VST, folder / "deeper" / "degrade2.so");
    ASSERT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);

    User().folderAnswers.push_back(zik::FilePath::FromStdPath(folder).ToWide());
    User().boxAnswers = {MessageBoxResult::No, MessageBoxResult::Yes};
    std::size_t libraries = 0;
    OnNextModal<CSelectPluginDlg>(
        [&](CSelectPluginDlg &dialog)
        {
            ButtonNamed(dialog, QStringLiteral("&Scan Folder..."))->click();
            for (const auto &library : dialog.Manager().Libraries())
                libraries += library->path.starts_with(zik::FilePath::FromStdPath(folder).ToWide()) ? 1 : 0;
            dialog.reject();
        });
    ASSERT_TRUE(Choose(CMainFrame::kPluginManagerCommand));
    ASSERT_TRUE(Answered());
    EXPECT_EQ(libraries, 1u);
    std::vector<zik::ustring> texts;
    for (const auto &box : User().boxes)
        texts.push_back(box.text);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_NE(texts[0].find(u"MDA Degrade"), zik::ustring::npos);
    EXPECT_NE(texts[1].find(u"MDA Degrade"), zik::ustring::npos);
    EXPECT_EQ(texts[2], u"Found 1 plugin.");
}

TEST_F(PluginWindowsRoad, UsePluginBridgeIsOnDiskAtOnce)
{
    // The program's own bridge, beside the program.
    PluginBridge::ComponentPluginBridge::SetFolders(
        std::filesystem::path(ZIK_QUAVIRO_EXE).parent_path().string() + "/",
        std::filesystem::path(ZIK_QUAVIRO_EXE).parent_path().string() + "/");
    struct Folders
    {
        ~Folders() { PluginBridge::ComponentPluginBridge::SetFolders({}, {}); }
    } folders;
    ASSERT_NE(zik::ReloadComponent<PluginBridge::ComponentPluginBridge_amd64>(), nullptr);
    ConfigureTestSynth("QBrg");
    ASSERT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);
    PluginManager *manager = Parts().GetPluginManager();
    ASSERT_NE(manager, nullptr);
    PluginLibraryInfo *library = manager->RegisterLibrary(zik::FilePath::FromNative(ZIK_TEST_VST), {}, false);
    ASSERT_NE(library, nullptr);
    ASSERT_FALSE(library->useBridge);
    const std::filesystem::path cacheFile = App().GetPaths().m_PluginCacheFile.ToStdPath();
    const auto flagsOnDisk = [&]
    {
        // The library's flags line, as the next start reads it.
        std::ifstream in(cacheFile);
        const std::string key = zik::FromWide(zik::Charset::UTF8,
                                              PluginCache::MakeKey(library->pluginId1, library->pluginId2, library->path)) +
                                ".Flags=";
        for (std::string line; std::getline(in, line);)
        {
            if (line.rfind(key, 0) == 0)
                return std::stoi(line.substr(key.size()));
        }
        return -1;
    };

    OnNextModal<CSelectPluginDlg>(
        [&](CSelectPluginDlg &dialog)
        {
            ASSERT_TRUE(dialog.SelectLibrary(library));
            ASSERT_TRUE(dialog.BridgeBox()->isEnabled()) << "the bridge is found beside the program";
            dialog.BridgeBox()->click();
            EXPECT_TRUE(library->useBridge);
            // Before the dialog closes, and without a clean exit after it.
            const int flags = flagsOnDisk();
            EXPECT_GE(flags, 0) << "the library's entry is in " << cacheFile;
            EXPECT_TRUE(flags & 0x100) << "use bridge";
            dialog.reject();
        });
    ASSERT_TRUE(Choose(CMainFrame::kPluginManagerCommand));
    ASSERT_TRUE(Answered());
}

namespace
{

// The parameter list the saved song keeps for a slot, read as the next opening reads it, without making plug-ins.
std::vector<float> SavedParameters(const std::filesystem::path &file, std::size_t slot)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CSoundFile loaded;
    EXPECT_TRUE(loaded.LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()),
                                    LoadFlags::Patterns | LoadFlags::Samples | LoadFlags::PluginSettings));
    const std::vector<uint8_t> &state = loaded.m_MixPlugins[slot].state;
    if (state.size() < 4)
        return {};
    std::vector<float> values((state.size() - 4) / 4);
    std::memcpy(values.data(), state.data() + 4, values.size() * 4);
    return values;
}

} // namespace

// Remove in the Plugin Manager takes a library out of the list, and with it the plug-in out of every song that plays
// it: asked first, since the songs use it; No leaves all as it was. Yes keeps the plug-in's settings of now (changed
// after the last save) in its slot, marks the song, and the next save writes them. Opened again, the library fills
// the slot.
TEST_F(PluginWindowsRoad, RemovingALibraryInUseAsksAndKeepsTheSettingsInTheSong)
{
    ConfigureTestSynth();
    const std::filesystem::path file = WriteSong("song.it", {MOD_TYPE_IT, 8, true});
    ASSERT_NE(Open(file), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    CSoundFile &song = doc->GetSoundFile();
    FileDialogAnswer library;
    library.paths = {zik::FilePath::FromStdPath(std::filesystem::path(ZIK_TEST_VST)).ToWide()};
    User().fileAnswers.push_back(library);
    OnNextModal<CSelectPluginDlg>(
        [](CSelectPluginDlg &dialog)
        {
            ButtonNamed(dialog, QStringLiteral("&New Plugin..."))->click();
            dialog.OkButton()->click();
        });
    ASSERT_TRUE(Choose(CMainFrame::kPluginManagerCommand));
    ASSERT_NE(song.m_MixPlugins[0].instance, nullptr);
    song.m_MixPlugins[0].instance->SetParameter(0, 0.25f);
    ASSERT_TRUE(Choose(MenuCommand::FileSave));
    ASSERT_FALSE(doc->IsModified());
    ASSERT_EQ(SavedParameters(file, 0), (std::vector<float>{0.25f, 0.5f, 0.5f, 0.5f}));

    // Changed since the save, as its editor would.
    song.m_MixPlugins[0].instance->SetParameter(1, 0.125f);
    User().boxes.clear();
    User().boxAnswers = {MessageBoxResult::No, MessageBoxResult::Yes};
    bool keptAfterNo = false;
    OnNextModal<CSelectPluginDlg>(
        [&](CSelectPluginDlg &dialog)
        {
            ASSERT_NE(dialog.SelectedLibrary(), nullptr);
            ASSERT_EQ(dialog.SelectedLibrary()->pluginId2, kSynthId);
            dialog.RemoveButton()->click();
            keptAfterNo = song.m_MixPlugins[0].instance != nullptr && dialog.SelectedLibrary() != nullptr;
            dialog.RemoveButton()->click();
            dialog.reject();
        });
    ASSERT_TRUE(Choose(CMainFrame::kPluginManagerCommand));
    ASSERT_TRUE(Answered());
    EXPECT_TRUE(keptAfterNo);
    ASSERT_EQ(User().boxes.size(), 2u);
    EXPECT_NE(User().boxes[0].text.find(u"is used in 1 plugin slot of the open songs"), zik::ustring::npos);
    EXPECT_EQ(song.m_MixPlugins[0].instance, nullptr);
    EXPECT_TRUE(song.m_MixPlugins[0].IsUsed()) << "the slot keeps its plug-in's identity";
    EXPECT_TRUE(doc->IsModified());

    ASSERT_TRUE(Choose(MenuCommand::FileSave));
    EXPECT_EQ(SavedParameters(file, 0), (std::vector<float>{0.25f, 0.125f, 0.5f, 0.5f}));

    // File > Open of the library puts it back into the slot that waits for it, with the settings the slot kept.
    User().fileAnswers.push_back(library);
    ASSERT_TRUE(Choose(MenuCommand::FileOpen));
    ASSERT_NE(song.m_MixPlugins[0].instance, nullptr);
    EXPECT_FLOAT_EQ(song.m_MixPlugins[0].instance->GetParameter(1), 0.125f);
    EXPECT_EQ(ActiveDocument(), doc) << "no document for the library";
}

// A bridged plug-in whose bridge ended refuses to be taken out of bypass (it would silence its channel): the general
// page's Bypass box stays checked, and the song, which did not change, is not marked.
TEST_F(PluginWindowsRoad, UnbypassingAPluginWhoseBridgeEndedLeavesTheSongUnmodified)
{
    PluginBridge::ComponentPluginBridge::SetFolders(
        std::filesystem::path(ZIK_QUAVIRO_EXE).parent_path().string() + "/",
        std::filesystem::path(ZIK_QUAVIRO_EXE).parent_path().string() + "/");
    struct Folders
    {
        ~Folders() { PluginBridge::ComponentPluginBridge::SetFolders({}, {}); }
    } folders;
    ASSERT_NE(zik::ReloadComponent<PluginBridge::ComponentPluginBridge_amd64>(), nullptr);
    ConfigureTestSynth("QByp");
    ASSERT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    MixPluginSlot &slot = doc->GetSoundFile().m_MixPlugins[0];
    PluginManager *manager = Parts().GetPluginManager();
    ASSERT_NE(manager, nullptr);
    PluginLibraryInfo *library = manager->RegisterLibrary(zik::FilePath::FromNative(ZIK_TEST_VST), {}, false);
    ASSERT_NE(library, nullptr);
    OnNextModal<CSelectPluginDlg>(
        [&](CSelectPluginDlg &dialog)
        {
            ASSERT_TRUE(dialog.SelectLibrary(library));
            if (!dialog.BridgeBox()->isChecked())
                dialog.BridgeBox()->click();
            dialog.OkButton()->click();
        });
    ASSERT_TRUE(Choose(CMainFrame::kPluginManagerCommand));
    auto *plugin = dynamic_cast<CVstPlugin *>(slot.instance);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->IsBridged());
    auto *wrapper = reinterpret_cast<PluginBridge::BridgeWrapper *>(
        plugin->Dispatch(Vst::effVendorSpecific, Vst::FourCC("QVRO"), 2, nullptr, 0.0f));
    ASSERT_NE(wrapper, nullptr);
    ::kill(wrapper->BridgePid(), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return plugin->HasEnded(); }, 20000));

    ASSERT_TRUE(ShowPage(IDD_CONTROL_GLOBALS));
    CChildFrame *child = CChildFrame::GetActiveFrame();
    ASSERT_NE(child, nullptr);
    CViewGlobals *view = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (view = dynamic_cast<CViewGlobals *>(child->GetEditorView())); }));
    QCheckBox *bypass = view->Plugins().bypass;
    ASSERT_NE(bypass, nullptr);
    ASSERT_FALSE(bypass->isChecked());
    bypass->click();
    ASSERT_TRUE(slot.info.routingFlags.load() & MixPluginInfo::Bypass);
    EXPECT_TRUE(doc->IsModified());
    doc->SetModified(false);
    bypass->click();
    EXPECT_TRUE(slot.info.routingFlags.load() & MixPluginInfo::Bypass);
    EXPECT_TRUE(bypass->isChecked());
    EXPECT_FALSE(doc->IsModified());

    // The same from the editor window's Options menu and from the tree's command.
    PluginEditing::OpenOrCloseEditor(*plugin);
    auto *editor = dynamic_cast<CDefaultVstEditor *>(plugin->m_EditorWindow);
    ASSERT_NE(editor, nullptr);
    QAction *toggle = MenuAction(*editor->OptionsMenu(), QStringLiteral("&Bypass Plugin"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isChecked());
    toggle->trigger();
    EXPECT_TRUE(slot.info.routingFlags.load() & MixPluginInfo::Bypass);
    EXPECT_FALSE(doc->IsModified()) << "the editor's Bypass Plugin";
    EXPECT_TRUE(ModTreeCommands::ToggleBypass(*doc, 0));
    EXPECT_TRUE(slot.info.routingFlags.load() & MixPluginInfo::Bypass);
    EXPECT_FALSE(doc->IsModified()) << "the tree's command";
    PluginEditing::OpenOrCloseEditor(*plugin);
}
