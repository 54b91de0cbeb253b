// Key files imported on the Keyboard page of the running program: a file without one usable line changes no
// binding, the FastTracker 2 map that comes with the program chooses the octave on F1-F7, and the Impulse Tracker
// map has its block keys.

#include "soundlib/Sndfile.h"
#include "tests/zikdesk/setup/SetupSheetWindowTest.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/VirtualKeys.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/setup/OptionsKeyboard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{

class KeyImportTest : public zik::test::SetupSheetWindowTest
{
protected:
    static const KeyCommandSet &Active() { return InputHandler::Instance()->GetKeyCommands(); }

    static std::vector<std::vector<KeyCombo>> AllBindings(const KeyCommandSet &set)
    {
        std::vector<std::vector<KeyCombo>> all;
        for (int cmd = 0; cmd < kcNumCommands; cmd++)
            all.push_back(set.GetKeys(static_cast<CommandID>(cmd)));
        return all;
    }

    // The Keyboard page's Import with the file dialog answered by `file`, then OK.
    void Import(const std::filesystem::path &file, const std::function<void(COptionsKeyboard &)> &after)
    {
        FileDialogAnswer answer;
        answer.paths = {zik::FilePath::FromStdPath(file).ToWide()};
        User().fileAnswers = {answer};
        OnSheetPage<COptionsKeyboard>(
            SetupPage::Keyboard,
            [&](COptionsKeyboard &page)
            {
                page.Control<QPushButton>(2103)->click();
                ASSERT_FALSE(User().fileRequests.empty());
                after(page);
            },
            true);
    }

    static std::vector<PatternCell> Cells(const CSoundFile &song)
    {
        std::vector<PatternCell> cells;
        for (PATTERNINDEX p = 0; p < song.m_Patterns.Size(); p++)
        {
            if (!song.m_Patterns.IsValidPat(p))
                continue;
            const auto &pattern = song.m_Patterns[p];
            for (std::uint32_t row = 0; row < pattern.GetNumRows(); row++)
                for (CHANNELINDEX chn = 0; chn < song.GetNumChannels(); chn++)
                    cells.push_back(pattern.GetCell(row, chn));
        }
        return cells;
    }
};

TEST_F(KeyImportTest, AFileWithoutOneUsableLineChangesNoBinding)
{
    ASSERT_NE(Open(WriteSong("keys.xm")), nullptr);
    WriteFile("broken.zkb", "version:1\nnonsense\n0:4242:0:65:1\n25:1349:2:83:1\n0:1349:2\n");
    WriteFile("empty.zkb", "//- nothing but a comment\n");
    const auto before = AllBindings(Active());
    const zik::FilePath keyFile = Frame().GetSettings().m_KeyConfigFile;
    for (const char *name : {"broken.zkb", "empty.zkb"})
    {
        SCOPED_TRACE(name);
        const std::size_t boxes = User().boxes.size();
        Import(Folder() / name,
               [&](COptionsKeyboard &page)
               {
                   EXPECT_EQ(AllBindings(page.WorkingSet()), before);
                   ASSERT_GT(User().boxes.size(), boxes) << "the user is told";
                   EXPECT_NE(User().boxes.back().text.find(u"the current key bindings are kept"), std::u16string::npos);
               });
        EXPECT_EQ(AllBindings(Active()), before);
        EXPECT_EQ(Frame().GetSettings().m_KeyConfigFile, keyFile);
    }
}

TEST_F(KeyImportTest, TheFT2MapChoosesTheOctaveOnTheFunctionKeys)
{
    CViewPattern *view = Open(WriteSong("ft2.xm"));
    ASSERT_NE(view, nullptr);
    const auto installed = std::filesystem::path(ZIK_QUAVIRO_EXE).parent_path() / "extraKeymaps";
    Import(installed / "US_zik-ft2_classic.zkb", [](COptionsKeyboard &) {});
    ASSERT_EQ(Active().GetKey(kcBaseOctaveC, 0), KeyCombo(kCtxViewPatternsNote, 0, 'Z', kKeyEventDown));

    // F1 to F7 set the base octave, as in FastTracker 2, and neither play nor write notes.
    CModDoc *doc = ActiveDocument();
    const std::vector<PatternCell> cells = Cells(doc->GetSoundFile());
    for (const Qt::Key key : {Qt::Key_F3, Qt::Key_F7, Qt::Key_F1, Qt::Key_F5, Qt::Key_F6, Qt::Key_F2})
    {
        view->window()->activateWindow();
        view->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        QTest::keyClick(view, key);
        QApplication::processEvents();
        const int octave = key - Qt::Key_F1 + 1;
        EXPECT_EQ(Frame().GetBaseOctave(), octave) << "F" << octave;
        EXPECT_EQ(Cells(doc->GetSoundFile()), cells) << "F" << octave;
        EXPECT_FALSE(Frame().IsSongRunning()) << "F" << octave;
    }
    // The play keys are FastTracker 2's right Ctrl and right Alt.
    EXPECT_EQ(Active().GetKey(kcPlaySongFromPatternStart, 0), KeyCombo(kCtxGlobal, ModRCtrl, VirtualKeys::Control, kKeyEventDown));
    EXPECT_EQ(Active().GetKey(kcPlayPatternFromStart, 0), KeyCombo(kCtxGlobal, ModRAlt, VirtualKeys::Menu, kKeyEventDown));
}

TEST_F(KeyImportTest, TheITMapMarksCopiesAndTransposesBlocksAndKeepsTheKeypadSlashForTheOctave)
{
    CViewPattern *view = Open(WriteSong("it.it", {MOD_TYPE_IT, 8, true}));
    ASSERT_NE(view, nullptr);
    const auto installed = std::filesystem::path(ZIK_QUAVIRO_EXE).parent_path() / "extraKeymaps";
    Import(installed / "US_zik-it2_classic.zkb", [](COptionsKeyboard &) {});
    CModDoc *doc = ActiveDocument();
    const CSoundFile &song = doc->GetSoundFile();
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        view->window()->activateWindow();
        view->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        QTest::keyClick(view, key, modifiers);
        QApplication::processEvents();
    };

    // The keypad's "/" is the pad's own key (X key code 106), not the main keyboard's "/" that plays E.
    const std::vector<PatternCell> before = Cells(song);
    Frame().SetBaseOctave(5);
    view->window()->activateWindow();
    view->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
    {
        QKeyEvent slash(type, Qt::Key_Slash, Qt::KeypadModifier, 106, 0xffaf, 0x10, QStringLiteral("/"));
        QApplication::sendEvent(view, &slash);
        QApplication::processEvents();
    }
    EXPECT_EQ(Frame().GetBaseOctave(), 4);
    EXPECT_EQ(Cells(song), before);

    // Alt+B on row 1, two rows down, Alt+E: rows 1 to 3 of the note column are the block.
    press(Qt::Key_Down, Qt::NoModifier);
    press(Qt::Key_B, Qt::AltModifier);
    press(Qt::Key_Down, Qt::NoModifier);
    press(Qt::Key_Down, Qt::NoModifier);
    press(Qt::Key_E, Qt::AltModifier);
    EXPECT_EQ(view->GetSelection(), PatternRect(PatternCursor(1, 0, 0), PatternCursor(3, 0, 0)));
    // Alt+Q raises its notes by a semitone, Alt+A lowers them again.
    const int note = song.m_Patterns[0].GetCell(2, 0).note;
    press(Qt::Key_Q, Qt::AltModifier);
    EXPECT_EQ(song.m_Patterns[0].GetCell(2, 0).note, note + 1);
    EXPECT_EQ(song.m_Patterns[0].GetCell(0, 0).note, before[0].note) << "outside the block";
    press(Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(song.m_Patterns[0].GetCell(2, 0).note, note);
    // Alt+U unmarks; Alt+L marks the whole column.
    press(Qt::Key_U, Qt::AltModifier);
    EXPECT_EQ(view->GetSelection().GetNumRows(), 1u);
    press(Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(view->GetSelection(), PatternRect(PatternCursor(0, 0, 0), PatternCursor(7, 0, 0)));
    // Alt+C copies the block and Alt+P pastes it in the next channel.
    press(Qt::Key_C, Qt::AltModifier);
    press(Qt::Key_Tab, Qt::NoModifier);
    press(Qt::Key_Home, Qt::ControlModifier);
    press(Qt::Key_P, Qt::AltModifier);
    for (std::uint32_t row = 0; row < 8; row++)
        EXPECT_EQ(song.m_Patterns[0].GetCell(row, 1).note, song.m_Patterns[0].GetCell(row, 0).note) << row;
    doc->SetModified(false);
}

TEST_F(KeyImportTest, UnmuteAllIsOnAKeyTheDesktopLeavesToProgramsInEveryScheme)
{
    CViewPattern *view = Open(WriteSong("it.it", {MOD_TYPE_IT, 8, true}));
    ASSERT_NE(view, nullptr);
    const auto installed = std::filesystem::path(ZIK_QUAVIRO_EXE).parent_path() / "extraKeymaps";
    const KeyCombo shiftCtrlF9(kCtxViewPatterns, ModShift | ModCtrl, VirtualKeys::F1 + 8, kKeyEventDown);
    for (const char *scheme : {"", "US_zik-it2_classic.zkb", "US_zik-ft2_classic.zkb"})
    {
        SCOPED_TRACE(scheme);
        if (*scheme)
            Import(installed / scheme, [](COptionsKeyboard &) {});
        EXPECT_EQ(Active().GetKey(kcUnmuteAllChannels, 0), shiftCtrlF9);
        // Ctrl+Alt+F1 to F12 switch the Linux console: no command of the scheme is bound there.
        for (int cmd = 0; cmd < kcNumCommands; cmd++)
        {
            for (const KeyCombo &kc : Active().GetKeys(static_cast<CommandID>(cmd)))
                EXPECT_FALSE((kc.mods & (ModCtrl | ModAlt)) == (ModCtrl | ModAlt) && kc.code >= VirtualKeys::F1 &&
                             kc.code < VirtualKeys::F1 + 12)
                    << cmd;
        }

        // The key unmutes in the pattern editor.
        ActiveDocument()->MuteChannel(1, true);
        view->window()->activateWindow();
        view->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        QTest::keyClick(view, Qt::Key_F9, Qt::ShiftModifier | Qt::ControlModifier);
        QApplication::processEvents();
        EXPECT_FALSE(ActiveDocument()->IsChannelMuted(1));
    }
    ActiveDocument()->SetModified(false);
}

// A key file damaged between two runs: the next start says once what is wrong and what it does instead, keeps
// the file as it was beside it, and only then (when the program ends) writes the bindings in use over it.
TEST_F(KeyImportTest, ADamagedKeyFileAtStartUpIsReportedOnceAndKeptBeforeItIsWrittenOver)
{
    const std::filesystem::path keyFile = Frame().GetSettings().m_KeyConfigFile.ToStdPath();
    ASSERT_TRUE(std::filesystem::is_regular_file(keyFile));
    const std::filesystem::path copy = keyFile.string() + ".bak";
    const std::string damaged = "version:1\n0:1349:2:abc:5\n2:1045:0:abc:5\n25:1349:2:83:1\n\x01\x02garbage\n";
    Restart(true,
            [&]
            {
                std::ofstream(keyFile, std::ios::binary) << damaged;
                User().boxes.clear();
            });
    ASSERT_EQ(User().boxes.size(), 1u);
    const zik::ustring &text = User().boxes[0].text;
    std::string shown(text.begin(), text.end());
    for (const char16_t *said : {u"Line 2 was not understood.", u"Line 3 was not understood.",
                                 u"Line 4 named an unknown context.", u"No key binding could be read from it.",
                                 u"The built-in key bindings are used.", u"The file as it was is kept as "})
        EXPECT_NE(text.find(said), zik::ustring::npos) << std::string(said, said + std::char_traits<char16_t>::length(said))
                                                       << " in " << shown;
    EXPECT_EQ(text.find(u"current key bindings are kept"), zik::ustring::npos) << shown;
    EXPECT_EQ(Active().FirstKeyText(kcFileSave), u"Ctrl+S");
    EXPECT_EQ(Contents(copy), damaged);
    EXPECT_EQ(Contents(keyFile), damaged) << "not written over yet";

    // Then the bindings in use are written (OK on the Keyboard page, as when the program ends); the copy stays,
    // and the next start finds nothing to say.
    OnSheetPage<COptionsKeyboard>(SetupPage::Keyboard, [](COptionsKeyboard &) {}, true);
    EXPECT_NE(Contents(keyFile).find("0:1349:2:83:1"), std::string::npos);
    EXPECT_EQ(Contents(copy), damaged);
    Restart(true, [&] { User().boxes.clear(); });
    EXPECT_TRUE(User().boxes.empty());
}

} // namespace
