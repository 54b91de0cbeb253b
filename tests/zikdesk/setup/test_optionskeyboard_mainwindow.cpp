// The Keyboard page of the options as the user reaches it in the running program: searching commands by name and
// by key, binding keys and MIDI controllers through the capture fields with the conflict question, the chord
// interval, files imported and exported, Cancel that leaves the program's bindings alone, and OK that makes the
// new key work at once and shows it in the menu.

#include "tests/zikdesk/setup/SetupSheetWindowTest.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/DocumentSystem.h"
#include "zikdesk/doc/ModDocTemplate.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/SetupSheet.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"
#include "zikdesk/settings/SettingsContainer.h"
#include "zikdesk/setup/CustEdit.h"
#include "zikdesk/setup/OptionsKeyboard.h"
#include "zikdesk/views/ViewsHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace
{

// Native scan codes sent along with Qt::Key_Control and Qt::Key_S in the search-by-key test; other
// simulated keys leave the native code at 0.
constexpr quint32 NativeLeftCtrl = 37, NativeS = 39;

// Runs each test against the real sheet. Two key sets matter throughout: page.WorkingSet(), the
// copy being edited while the sheet is open, and Active(), the set the program uses. A check
// inside the page callback normally reads the first, and a check after the sheet has closed reads
// the second to see whether the closing button carried the edits over.
class OptionsKeyboardWindowTest : public zik::test::SetupSheetWindowTest
{
protected:
    void SetUp() override
    {
        SetupSheetWindowTest::SetUp();
        // The hook is static and outlives the fixture, so the callable found here is kept for
        // TearDown to put back.
        m_SavedBeep = COptionsKeyboard::BeepHook();
        COptionsKeyboard::BeepHook() = [this] { m_Beeps++; };
    }
    void TearDown() override
    {
        // The lambda in the hook captured `this`, so it has to be gone before the fixture is
        // destroyed; a later beep would otherwise call into a dead object.
        COptionsKeyboard::BeepHook() = m_SavedBeep;
        SetupSheetWindowTest::TearDown();
    }

    // Options > Setup on the Keyboard page; `work` runs on it, then the sheet closes with OK or Cancel.
    void OnKeyboardPage(const std::function<void(COptionsKeyboard &)> &work, bool ok)
    {
        // Expectations written after this call see the state left by the closed sheet, while those
        // inside `work` see it still open.
        OnSheetPage<COptionsKeyboard>(SetupPage::Keyboard, work, ok);
    }

    // Returns a reference into the running program's set, not a snapshot. A test that needs the
    // bindings from before an edit copies the vector from GetKeys first.
    static const KeyCommandSet &Active() { return InputHandler::Instance()->GetKeyCommands(); }

    // Delivers the event directly and synchronously to `target`, whichever widget has the focus.
    // The event carries no text, so the receiver has just the key, the modifiers and the native
    // code to go by.
    static void Send(QWidget &target, QEvent::Type type, int key, Qt::KeyboardModifiers mods, quint32 native = 0)
    {
        QKeyEvent event(type, key, mods, native, 0, 0, QString());
        QApplication::sendEvent(&target, &event);
    }
    // A key pressed and let go in a field that has the focus.
    static void Tap(QWidget &target, int key)
    {
        Send(target, QEvent::KeyPress, key, Qt::NoModifier);
        Send(target, QEvent::KeyRelease, key, Qt::NoModifier);
    }
    // A widget gets the focus only in an active window, so the window is activated first. Pending
    // events are then processed, so that the focus has arrived before the caller sends keys or
    // asks for the MIDI target.
    static void Focus(QWidget *widget)
    {
        widget->window()->activateWindow();
        widget->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    }
    // Selects the last entry of the choice box, which is "<new>". Qt sends activated only when a
    // user picks an entry, not from setCurrentIndex, so the signal is emitted by hand to make the
    // page react.
    static void ChooseNew(COptionsKeyboard &page)
    {
        auto *choices = page.Control<QComboBox>(2090);
        choices->setCurrentIndex(choices->count() - 1);
        emit choices->activated(choices->count() - 1);
    }
    // Copies the row texts, so the result stays valid after a search refills the list.
    static std::vector<QString> Rows(COptionsKeyboard &page)
    {
        std::vector<QString> rows;
        auto *list = page.Control<QListWidget>(2129);
        for (int row = 0; row < list->count(); row++)
            rows.push_back(list->item(row)->text());
        return rows;
    }
    // Reads the settings file through a backend of its own, so the result comes from the file and
    // not from values the program holds in memory. `missing` is returned when the key is absent,
    // so pass something other than the expected value.
    template <typename T>
    T Stored(const zik::ustring &section, const zik::ustring &key, const T &missing)
    {
        IniFileSettingsBackend backend(App().GetPaths().m_SettingsFile);
        SettingsContainer conf(&backend);
        return conf.Read<T>(section, key, missing);
    }

    // Beeps since SetUp; each test gets its own fixture object, so counting starts at 0.
    int m_Beeps = 0;
    std::function<void()> m_SavedBeep;
};

TEST_F(OptionsKeyboardWindowTest, CommandsAreFoundByNameAndByKey)
{
    ASSERT_NE(Open(WriteSong("search.xm")), nullptr);
    OnKeyboardPage(
        [&](COptionsKeyboard &page)
        {
            auto *list = page.Control<QListWidget>(2129);
            const std::vector<QString> categoryRows = Rows(page);
            ASSERT_FALSE(categoryRows.empty());
            // No category has been chosen yet, so this checks the list as the page opens: its
            // first row is File > New.
            EXPECT_EQ(categoryRows.front(), QString::fromStdU16String(Active().GetCommandText(kcFileNew)));

            // A heading or a separator has nothing to set up.
            const auto separator = std::find(categoryRows.begin(), categoryRows.end(),
                                             QString::fromLatin1(COptionsKeyboard::SeparatorLine));
            ASSERT_NE(separator, categoryRows.end());
            // Unlike activated on a combo box, the list's row-change signal is also sent for
            // changes made in code, so nothing has to be emitted here.
            list->setCurrentRow(static_cast<int>(separator - categoryRows.begin()));
            EXPECT_FALSE(page.Control<QComboBox>(2090)->isEnabled());
            EXPECT_FALSE(page.Control<CCustEdit>(2098)->isEnabled());
            EXPECT_FALSE(page.Control<QCheckBox>(2094)->isEnabled());

            // "note" is in commands of several categories, hidden ones among them.
            auto *findText = page.Control<QLineEdit>(2438);
            Focus(findText);
            // Typed letter by letter as a user would, so the list is searched again while the word
            // grows.
            QTest::keyClicks(findText, "note");
            int headings = 0;
            for (int row = 0; row < list->count(); row++)
            {
                const QString text = list->item(row)->text();
                // Command rows carry their command ID as item data, and rows that are no command
                // carry a negative number. A row without data would read as 0 and be taken for a
                // command.
                const int cmd = list->item(row)->data(Qt::UserRole).toInt();
                if (cmd < 0)
                {
                    // The comparison with SeparatorLine keeps a plain separator from being counted
                    // as a category heading.
                    headings += text.startsWith("------ ") && text.endsWith(" ------") &&
                                text != QString::fromLatin1(COptionsKeyboard::SeparatorLine);
                    continue;
                }
                EXPECT_TRUE(text.toLower().contains("note")) << text.toStdString();
                EXPECT_FALSE(Active().IsHidden(static_cast<CommandID>(cmd))) << text.toStdString();
            }
            // Two headings or more show that the search goes beyond the category that was selected
            // before.
            EXPECT_GE(headings, 2);
            const std::vector<QString> searched = Rows(page);
            // A heading stands once above its category's matches, however many of them there are.
            EXPECT_EQ(std::count(searched.begin(), searched.end(), QString("------ Pattern Editor - Note Column ------")),
                      1);
            // The IsHidden check in the loop above would pass with nothing to prove if no hidden
            // command contained "note", so the test makes sure that at least one does.
            bool hiddenMatch = false;
            for (const auto &category : COptionsKeyboard::BuildCategories())
            {
                for (const CommandID cmd : category.commands)
                    hiddenMatch |= Active().IsHidden(cmd) &&
                                   QString::fromStdU16String(Active().GetCommandText(cmd)).toLower().contains("note");
            }
            EXPECT_TRUE(hiddenMatch) << "the search has hidden commands to leave out";

            // Emptying the text lists one category again.
            findText->clear();
            const std::vector<QString> again = Rows(page);
            EXPECT_EQ(std::count_if(again.begin(), again.end(),
                                    [](const QString &row) { return row.startsWith("------ ") && row.endsWith(" ------"); }),
                      0);

            // Ctrl+S in the key field of the search: every command bound to it, whatever the context or events.
            auto *findKey = page.Control<CCustEdit>(2411);
            Focus(findKey);
            ASSERT_TRUE(findKey->hasFocus());
            // Ctrl is held around S and let go last, with no modifier left on that final event.
            // The field must still read "Ctrl+S" once both keys are up.
            Send(*findKey, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, NativeLeftCtrl);
            Send(*findKey, QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, NativeS);
            Send(*findKey, QEvent::KeyRelease, Qt::Key_S, Qt::ControlModifier, NativeS);
            Send(*findKey, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, NativeLeftCtrl);
            EXPECT_EQ(findKey->text(), QString("Ctrl+S"));
            const std::vector<QString> found = Rows(page);
            EXPECT_NE(std::find(found.begin(), found.end(), QString::fromStdU16String(Active().GetCommandText(kcFileSave))),
                      found.end());
            // The check above shows that an expected command is found; this loop shows the
            // reverse, that each command listed really has a Ctrl+S binding.
            for (int row = 0; row < list->count(); row++)
            {
                const int cmd = list->item(row)->data(Qt::UserRole).toInt();
                if (cmd < 0)
                    continue;
                const auto &keys = Active().GetKeys(static_cast<CommandID>(cmd));
                EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [](const KeyCombo &kc)
                                        { return kc.mods == ModCtrl && kc.code == 'S'; }))
                    << list->item(row)->text().toStdString();
            }
            EXPECT_EQ(Active().GetKeyListSize(kcFileSave), 1) << "searching binds nothing";
        },
        false);
}

// Walks one conflict through its three answers: Cancel leaves both commands as they were, No lets
// them share the key, and Yes removes it from the other command.
TEST_F(OptionsKeyboardWindowTest, AKeyTakenInTheSameContextAsksFirst)
{
    ASSERT_NE(Open(WriteSong("conflict.xm")), nullptr);
    const std::vector<KeyCombo> findNext = Active().GetKeys(kcFindNext);
    // Find Next must start with exactly one key, since the checks below expect the added one at
    // index 1.
    ASSERT_EQ(findNext.size(), 1u);
    // Answers are used in order, one for each question: Cancel for the first F8 and No for the
    // second.
    User().boxAnswers = {MessageBoxResult::Cancel, MessageBoxResult::No};
    OnKeyboardPage(
        [&](COptionsKeyboard &page)
        {
            ASSERT_TRUE(page.SelectCommand(kcFindNext));
            auto *key = page.Control<CCustEdit>(2098);
            EXPECT_EQ(key->text(), QString("F3"));

            // F8 pauses the song.
            ChooseNew(page);
            Focus(key);
            ASSERT_TRUE(key->hasFocus());
            EXPECT_EQ(ViewsHost::MainFrame()->GetMidiRecordWnd(), key) << "MIDI input comes to the field";
            Tap(*key, Qt::Key_F8);
            // Asserted rather than expected, because the next lines index into the boxes.
            ASSERT_EQ(User().boxes.size(), 1u);
            EXPECT_EQ(User().boxes[0].caption, u"Shortcut Conflict");
            // Just the beginning is compared, so the wording after " in " is left open.
            EXPECT_TRUE(User().boxes[0].text.starts_with(u"New shortcut (F8) has the same key combination as " +
                                                         Active().GetCommandText(kcPauseSong) + u" in "))
                << zik::EncodeUTF8(User().boxes[0].text);
            EXPECT_EQ(page.WorkingSet().GetKeys(kcFindNext), findNext) << "Cancel binds nothing";
            EXPECT_EQ(key->text(), QString()) << "the field shows the new choice's key again: none";

            // No: both keep the key, and it becomes Find Next's second choice.
            Tap(*key, Qt::Key_F8);
            ASSERT_EQ(User().boxes.size(), 2u);
            ASSERT_EQ(page.WorkingSet().GetKeyListSize(kcFindNext), 2);
            // F8 arrives as code 119 with no modifiers. As no event box was ticked, the binding
            // gets the key-down event.
            EXPECT_EQ(page.WorkingSet().GetKey(kcFindNext, 1), KeyCombo(kCtxGlobal, 0, 119, kKeyEventDown));
            EXPECT_EQ(page.WorkingSet().GetKeyListSize(kcPauseSong), 1);
            // The page has moved from "<new>" to the stored choice, so the checkbox click below
            // edits choice 2 instead of adding a third.
            EXPECT_EQ(page.Control<QComboBox>(2090)->currentText(), QString("Choice 2 (of 2)"));

            // "On Key Up" re-applies the key with both events; the question comes again, and Yes takes the key
            // from the other command.
            User().boxAnswers = {MessageBoxResult::Yes};
            page.Control<QCheckBox>(2096)->click();
            EXPECT_EQ(User().boxes.size(), 3u);
            EXPECT_EQ(page.WorkingSet().GetKey(kcFindNext, 1),
                      KeyCombo(kCtxGlobal, 0, 119, kKeyEventDown | kKeyEventUp));
            EXPECT_EQ(page.WorkingSet().GetKeyListSize(kcPauseSong), 0);

            // Each key taken on "<new>" beeped: no event was ticked, so it became a key down.
            EXPECT_EQ(m_Beeps, 2);
            // Nothing to delete on "<new>".
            ChooseNew(page);
            page.Control<QPushButton>(2101)->click();
            EXPECT_EQ(m_Beeps, 3);
            EXPECT_EQ(page.WorkingSet().GetKeyListSize(kcFindNext), 2);
            // Deleting an existing choice.
            auto *choices = page.Control<QComboBox>(2090);
            // Choice 1 is the original F3. Selecting it in code needs the same hand-sent signal as
            // in ChooseNew before the delete button acts on it.
            choices->setCurrentIndex(0);
            emit choices->activated(0);
            page.Control<QPushButton>(2101)->click();
            EXPECT_EQ(page.WorkingSet().GetKeyListSize(kcFindNext), 1);
            EXPECT_EQ(m_Beeps, 3);
        },
        false);
    EXPECT_EQ(Active().GetKeys(kcFindNext), findNext) << "Cancel of the sheet";
    // Yes had taken F8 from this command in the working set; after Cancel the program's own set
    // still has it.
    EXPECT_EQ(Active().GetKeyListSize(kcPauseSong), 1);
}

// The capture fields take over MIDI input while focused, so a controller message sent to the
// current MIDI target stands for a moved knob. The edits are then followed through OK and a
// restart.
TEST_F(OptionsKeyboardWindowTest, MidiControllersAreBoundFromTheKeyField)
{
    ASSERT_NE(Open(WriteSong("midi.xm")), nullptr);
    // The count before the edit is also the index at which the new binding will appear.
    const int before = Active().GetKeyListSize(kcStopSong);
    // Remembered to check that closing the sheet returns MIDI input to whoever had it before.
    QWidget *const midiTarget = ViewsHost::MainFrame()->GetMidiRecordWnd();
    OnKeyboardPage(
        [&](COptionsKeyboard &page)
        {
            ASSERT_TRUE(page.SelectCommand(kcStopSong));
            ChooseNew(page);
            auto *key = page.Control<CCustEdit>(2098);
            Focus(key);
            QWidget *target = ViewsHost::MainFrame()->GetMidiRecordWnd();
            ASSERT_EQ(target, key);
            // Controller 7 back at 0 is no choice; moved to 64 it is.
            SendPrivateMessage(target, ViewMsg::MidiMsg, 0xB0 | (7 << 8) | (0 << 16), 0);
            EXPECT_EQ(key->text(), QString());
            EXPECT_EQ(page.WorkingSet().GetKeyListSize(kcStopSong), before);
            SendPrivateMessage(target, ViewMsg::MidiMsg, 0xB0 | (7 << 8) | (64 << 16), 0);
            EXPECT_EQ(key->text(), QString("MidiCC:7"));
            ASSERT_EQ(page.WorkingSet().GetKeyListSize(kcStopSong), before + 1);
            // ModMidi marks the code as a controller number, so this 7 cannot be mistaken for a
            // key with code 7.
            EXPECT_EQ(page.WorkingSet().GetKey(kcStopSong, before), KeyCombo(kCtxGlobal, ModMidi, 7, kKeyEventDown));

            // In the search's key field the controller is only searched for.
            auto *findKey = page.Control<CCustEdit>(2411);
            Focus(findKey);
            ASSERT_EQ(ViewsHost::MainFrame()->GetMidiRecordWnd(), findKey);
            // Status 0xB3 is the same kind of message on another MIDI channel. The field still
            // reads "MidiCC:7", because the channel is not part of a binding.
            SendPrivateMessage(findKey, ViewMsg::MidiMsg, 0xB3 | (7 << 8) | (10 << 16), 0);
            EXPECT_EQ(findKey->text(), QString("MidiCC:7"));
            const std::vector<QString> found = Rows(page);
            // The controller was bound a moment ago and OK has not been pressed, so the search has
            // to look in the working set to find this command.
            EXPECT_NE(std::find(found.begin(), found.end(), QString::fromStdU16String(Active().GetCommandText(kcStopSong))),
                      found.end());
            EXPECT_EQ(page.WorkingSet().GetKeyListSize(kcStopSong), before + 1);

            // The chord interval stops at 5000 ms.
            auto *interval = page.Control<QLineEdit>(2206);
            Focus(interval);
            // The old number is selected so that typing replaces it. 6, 60 and 600 are within the
            // limit, and the fourth digit takes the value past it.
            interval->selectAll();
            QTest::keyClicks(interval, "6000");
            EXPECT_EQ(interval->text(), QString("5000"));
        },
        true);
    EXPECT_EQ(ViewsHost::MainFrame()->GetMidiRecordWnd(), midiTarget) << "the fields gave MIDI input back";
    EXPECT_EQ(Active().GetKey(kcStopSong, before), KeyCombo(kCtxGlobal, ModMidi, 7, kKeyEventDown));
    // After a restart the interval and the binding can come only from what was written to disk.
    Restart();
    EXPECT_EQ(Stored<std::uint32_t>(u"Pattern Editor", u"AutoChordWaitTime", 0u), 5000u);
    EXPECT_EQ(Active().GetKey(kcStopSong, before), KeyCombo(kCtxGlobal, ModMidi, 7, kKeyEventDown))
        << "the key file kept the binding";
}

// Exports an edited set, restores the defaults and imports the file again, all in the working set,
// then checks that Cancel drops everything except the exported file.
TEST_F(OptionsKeyboardWindowTest, CancelForgetsImportsAndRestoredDefaults)
{
    ASSERT_NE(Open(WriteSong("files.xm")), nullptr);
    const std::vector<KeyCombo> fileNew = Active().GetKeys(kcFileNew);
    const std::vector<KeyCombo> noteKeys = Active().GetKeys(kcVPStartNotes);
    const auto exported = Folder() / "mine.zkb";
    FileDialogAnswer answer;
    answer.paths = {zik::FilePath::FromStdPath(exported).ToWide()};
    // The same path serves twice: the first answer goes to the export, the second to the import.
    User().fileAnswers = {answer, answer};
    // The single answer is meant for the question about restoring defaults, so binding F12 below
    // must not raise a conflict question.
    User().boxAnswers = {MessageBoxResult::Yes};
    OnKeyboardPage(
        [&](COptionsKeyboard &page)
        {
            ASSERT_TRUE(page.SelectCommand(kcFileNew));
            auto *key = page.Control<CCustEdit>(2098);
            Focus(key);
            Tap(*key, Qt::Key_F12);
            // SelectCommand shows the command's first choice, so the tap replaces that key rather
            // than adding one.
            ASSERT_EQ(page.WorkingSet().GetKey(kcFileNew, 0), KeyCombo(kCtxGlobal, 0, 123, kKeyEventDown));
            page.Control<QPushButton>(2102)->click();
            EXPECT_TRUE(User().fileRequests.back().filters.join(";").contains("*.zkb"));

            page.Control<QPushButton>(2436)->click();
            EXPECT_EQ(User().boxes.back().text, u"Discard all custom changes and restore default key configuration?");
            // Comparing with the keys from before the sheet works because the program started with
            // the default bindings for this command.
            EXPECT_EQ(page.WorkingSet().GetKeys(kcFileNew), fileNew);

            page.Control<QPushButton>(2103)->click();
            EXPECT_EQ(page.WorkingSet().GetKey(kcFileNew, 0), KeyCombo(kCtxGlobal, 0, 123, kKeyEventDown))
                << "the exported file came back";

            // The note keys repeat on hold, and stop again; the pressed-in button shows which holds.
            auto *yes = page.Control<QPushButton>(2108);
            auto *no = page.Control<QPushButton>(2109);
            EXPECT_TRUE(no->isChecked());
            EXPECT_FALSE(yes->isChecked());
            yes->click();
            EXPECT_TRUE(yes->isChecked());
            EXPECT_FALSE(no->isChecked());
            yes->click();
            EXPECT_TRUE(yes->isChecked()) << "a second click changes nothing";
            // Without any key on the first note command, the loops below would have nothing to
            // check for it.
            ASSERT_GT(page.WorkingSet().GetKeyListSize(kcVPStartNotes), 0);
            // Covers 34 consecutive note commands, and each key of each command, not just the
            // first choice.
            for (int note = kcVPStartNotes; note <= kcVPStartNotes + 33; note++)
            {
                for (const KeyCombo &kc : page.WorkingSet().GetKeys(static_cast<CommandID>(note)))
                    EXPECT_TRUE(kc.event & kKeyEventRepeat) << note;
            }
            no->click();
            EXPECT_TRUE(no->isChecked());
            EXPECT_FALSE(yes->isChecked());
            for (int note = kcVPStartNotes; note <= kcVPStartNotes + 33; note++)
            {
                for (const KeyCombo &kc : page.WorkingSet().GetKeys(static_cast<CommandID>(note)))
                    EXPECT_FALSE(kc.event & kKeyEventRepeat) << note;
            }
        },
        false);
    EXPECT_EQ(Active().GetKeys(kcFileNew), fileNew);
    EXPECT_EQ(Active().GetKeys(kcVPStartNotes), noteKeys);
    // The file was written during the export itself, so cancelling the sheet does not take it
    // back.
    const std::string text = Contents(exported);
    // The fragment matches the F12 binding by its modifiers 0 and key code 123.
    EXPECT_NE(text.find(":0:123:1"), std::string::npos);
}

// Imports a key map from the folder beside the program's executable and keeps it with OK, so it
// also depends on the maps having been put there.
TEST_F(OptionsKeyboardWindowTest, TheImportOffersTheTrackerMapsThatComeWithTheProgram)
{
    ASSERT_NE(Open(WriteSong("maps.it")), nullptr);
    const auto installed = std::filesystem::path(ZIK_QUAVIRO_EXE).parent_path() / "extraKeymaps";
    FileDialogAnswer answer;
    answer.paths = {zik::FilePath::FromStdPath(installed / "US_zik-it2_classic.zkb").ToWide()};
    User().fileAnswers = {answer};
    OnKeyboardPage(
        [&](COptionsKeyboard &page)
        {
            page.Control<QPushButton>(2103)->click();
            ASSERT_FALSE(User().fileRequests.empty());
            // The imported keys belong to the note column's context, not to the global one.
            EXPECT_EQ(page.WorkingSet().GetKey(kcBaseOctaveC, 0),
                      KeyCombo(kCtxViewPatternsNote, 0, 'Z', kKeyEventDown));
        },
        true);
    EXPECT_EQ(Active().GetKey(kcBaseOctaveC, 0), KeyCombo(kCtxViewPatternsNote, 0, 'Z', kKeyEventDown));
    // Command IDs of neighbouring notes follow one another, so adding 1 gives the next note, which
    // this map puts on S.
    EXPECT_EQ(Active().GetKey(static_cast<CommandID>(kcBaseOctaveC + 1), 0),
              KeyCombo(kCtxViewPatternsNote, 0, 'S', kKeyEventDown));
}

TEST_F(OptionsKeyboardWindowTest, ARebindWorksAtOnceAndShowsInTheMenu)
{
    CViewPattern *view = Open(WriteSong("rebind.xm"));
    ASSERT_NE(view, nullptr);
    CModDoc *first = ActiveDocument();
    ASSERT_FALSE(Frame().GetFileMenu()->actions().isEmpty());
    // Looked up once and read again after OK, so this same action has to receive the new shortcut
    // text.
    QAction *newItem = Frame().GetFileMenu()->actions().front();
    // A menu text holds the label, a tab and then the shortcut, so comparing the end tests the
    // shortcut alone.
    EXPECT_TRUE(newItem->text().endsWith("\tCtrl+N")) << newItem->text().toStdString();
    OnKeyboardPage(
        [&](COptionsKeyboard &page)
        {
            // The first choice of File > New becomes F12.
            ASSERT_TRUE(page.SelectCommand(kcFileNew));
            auto *key = page.Control<CCustEdit>(2098);
            Focus(key);
            Tap(*key, Qt::Key_F12);
            EXPECT_EQ(page.WorkingSet().FirstKeyText(kcFileNew), u"F12");
            EXPECT_EQ(Active().FirstKeyText(kcFileNew), u"Ctrl+N") << "nothing before OK";
        },
        true);
    EXPECT_TRUE(newItem->text().endsWith("\tF12")) << newItem->text().toStdString();
    // F12 took the place of Ctrl+N; had it been added, there would be two keys.
    ASSERT_EQ(Active().GetKeyListSize(kcFileNew), 1);

    // The new key works in the pattern view at once.
    Focus(view);
    // The rebound key must work from the pattern view, where the user normally is, so the test
    // insists on the focus being there.
    ASSERT_TRUE(view->hasFocus());
    const std::size_t documents = DocumentSystem::Template().Documents().size();
    Tap(*view, Qt::Key_F12);
    QApplication::processEvents();
    // One more document, and a different active one, show that F12 ran File > New.
    EXPECT_EQ(DocumentSystem::Template().Documents().size(), documents + 1);
    EXPECT_NE(ActiveDocument(), first);
}

} // namespace
