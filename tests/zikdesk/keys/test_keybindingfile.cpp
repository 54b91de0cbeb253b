/*
 * Tests how key binding sets are read from text and files, completed with built-in keys, and
 * written back. Text goes in through LoadFromText or LoadFile, and the resulting set is asked for
 * its keys or turned into text again. Problems don't throw but arrive as messages, which a
 * ScopedKeyEnvironment collects, so each test makes one before it loads anything. The later tests
 * cover saving to disk, including links and blocked paths, and the key maps installed beside the
 * program.
 */
#include "tests/zikdesk/keys/KeyTestSupport.h"
#include "zikdesk/keys/KeyCommandSet.h"
#include "zikdesk/keys/VirtualKeys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace
{
// Looks through all keys of the command, so it doesn't depend on their order, unlike the checks
// that ask for key 0.
bool Holds(const KeyCommandSet &set, CommandID cmd, KeyCombo kc)
{
    for (const KeyCombo &k : set.GetKeys(cmd))
    {
        if (k == kc)
            return true;
    }
    return false;
}

// For texts with at least one usable line. A failed ASSERT here leaves only this helper, and the
// calling test goes on. The name given to the stream is the one quoted in the warnings.
void Load(KeyCommandSet &set, const std::string &text)
{
    std::istringstream stream(text);
    ASSERT_TRUE(set.LoadFromText(stream, u"test.zkb"));
}

// The text of the latest message, or an empty string when there was none.
std::u16string Problems(const ScopedKeyEnvironment &env)
{
    return env.m_Messages.empty() ? std::u16string() : env.m_Messages.back().text;
}

// Counts the places where the text occurs; the search resumes one character after each find.
std::size_t Count(const std::u16string &text, std::u16string_view what)
{
    std::size_t n = 0;
    for (auto pos = text.find(what); pos != std::u16string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

// A layout on which the key at scan code 16 types "a" (as on French keyboards) and scan code 30 types "q".
class SwappedLayout final : public IKeyboardLayouts
{
public:
    // Scan codes other than these two have no key on this layout, which lets a test see what
    // happens to a key that can't be translated.
    std::optional<std::uint8_t> ScanCodeToVirtualKey(std::uint16_t scan) const override
    {
        if (scan == 16)
            return 'A';
        if (scan == 30)
            return 'Q';
        return std::nullopt;
    }
    // The way back from key to scan code, with 0 for keys the layout doesn't place.
    std::uint16_t VirtualKeyToScanCode(std::uint8_t vk) const override { return vk == 'A' ? 16 : vk == 'Q' ? 30 : 0; }
    std::optional<std::uint8_t> CharToVirtualKey(char16_t c) const override
    {
        // Letters map to the code of their capital: u'a' gives 65, which is 'A'.
        if (c >= u'a' && c <= u'z')
            return std::uint8_t(c - u'a' + 'A');
        return std::nullopt;
    }
};
} // namespace

// A file may still name commands that others have replaced. Their keys must move to the successors
// and leave the old commands empty.
TEST(KeyBindingFile, SupersededCommandsHandTheirKeysOn)
{
    ScopedKeyEnvironment env;
    KeyCommandSet set;
    // 1352 is the old export command on Ctrl+E (2 and 69). The other three lines put Alt (4) with
    // the keys 1, 2 and 3 (49 to 51) on the old note commands.
    Load(set, "version:1\n"
              "0:1352:2:69:1\n"
              "3:1667:4:49:1\n"
              "3:1668:4:50:1\n"
              "3:1792:4:51:1\n");
    EXPECT_TRUE(env.m_Messages.empty());
    EXPECT_EQ(set.GetKeyListSize(kcFileStreamExportOld), 0);
    EXPECT_TRUE(Holds(set, kcFileStreamExport, KeyCombo(0, ModCtrl, 'E', kKeyEventDown)));
    const CommandID olds[] = {kcNoteCutOld, kcNoteOffOld, kcNoteFadeOld};
    const CommandID news[] = {kcNoteCut, kcNoteOff, kcNoteFade};
    // The arrays run in step with the file: for i = 1 the key Alt+2 must have left kcNoteOffOld
    // for kcNoteOff.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(set.GetKeyListSize(olds[i]), 0);
        EXPECT_TRUE(Holds(set, news[i], KeyCombo(3, ModAlt, std::uint8_t('1' + i), kKeyEventDown)));
    }
}

// However many lines are bad, one load shows one warning that lists them, and the good lines still
// count.
TEST(KeyBindingFile, BadLinesAreReportedTogetherAndNeverStopTheLoad)
{
    struct Case
    {
        const char *name;
        std::string text;
        std::vector<std::u16string> expected;
        // How often "Line " may occur in the message, which catches reports beyond the expected
        // ones.
        std::size_t lineMessages;
    };
    // The bad lines are numbers 2 to 13, because the version takes the first. Nine are reported, 2
    // to 10, and then comes the note that there are too many. The good line at the end shows that
    // reading goes on after the reports have stopped.
    std::string twelveBad = "version:1\n";
    for (int i = 0; i < 12; ++i)
        twelveBad += "nonsense\n";
    twelveBad += "0:1349:2:83:1\n";
    const Case cases[] = {
        {"newer version",
         "version:2\n0:1349:2:83:1\n",
         {u"File version is 2, but your version of Quaviro only supports loading files up to version 1."},
         0},
        {"twelve bad lines",
         twelveBad,
         {u"Line 2 was not understood.", u"Line 10 was not understood.",
          u"Too many errors detected, not reporting any more."},
         9},
        {"contexts out of range",
         "25:1349:2:83:1\n-1:1349:2:83:1\n0:1349:2:83:1\n",
         {u"Line 1 named an unknown context.", u"Line 2 named an unknown context."},
         2},
        // A field that is no number would bind key 0, or no modifier.
        {"fields that are no numbers",
         "2:1045:0:abc:5\n0:1029:x:116:1\n0:1029:0:116:1a\n3:1064:0:81/zz:1\nc:1349:2:83:1\n0:1349:2:83:1\n",
         {u"Line 1 was not understood.", u"Line 2 was not understood.", u"Line 3 was not understood.",
          u"Line 4 was not understood.", u"Line 5 was not understood."},
         5},
        // Cut to a byte, these bound some other key, or every modifier at once.
        {"modifiers, key or events out of range",
         "0:1029:255:999999:1\n0:1029:256:116:1\n0:1029:-1:116:1\n0:1029:0:-3:1\n0:1029:0:116:8\n0:1349:2:83:1\n",
         {u"Line 1 was not understood.", u"Line 2 was not understood.", u"Line 3 was not understood.",
          u"Line 4 was not understood.", u"Line 5 was not understood."},
         5},
        {"unknown identifier and short lines",
         "0:4242:0:65:1\n0:1349:2\n0:0:0:65:1\n0:1349:2:83:1\n",
         {u"Line 1 contained an unknown command.", u"Line 2 was not understood.",
          u"Line 3 contained an unknown command."},
         3},
        // A line longer than any we write used to end the reading; it is one bad line now.
        {"overlong line",
         "0:1349:2:83:1" + std::string(5000, ' ') + "x\n0:1350:3:83:1\n",
         {u"Line 1 was not understood."},
         1},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new environment for each case, so that messages don't add up across the table.
        ScopedKeyEnvironment env;
        KeyCommandSet set;
        Load(set, c.text);
        ASSERT_EQ(env.m_Messages.size(), 1u);
        EXPECT_EQ(env.m_Messages[0].kind, KeyEnvironment::MessageKind::Warning);
        const auto text = Problems(env);
        // rfind with position 0 can match only at the start, so this checks the prefix.
        EXPECT_EQ(text.rfind(u"The following problems have been encountered while trying to load the key binding "
                             u"file test.zkb:\n",
                             0),
                  0u);
        for (const auto &line : c.expected)
            EXPECT_NE(text.find(line), std::u16string::npos) << std::string(line.begin(), line.end());
        // The summary at the top contains no "Line ", so only the reports are counted.
        EXPECT_EQ(Count(text, u"Line "), c.lineMessages);
        // What was good in the file still loads.
        if (c.text.find("0:1350:3:83:1") != std::string::npos)
        {
            EXPECT_TRUE(Holds(set, kcFileSaveAs, KeyCombo(0, ModShift | ModCtrl, 'S', kKeyEventDown)));
        }
        // The leading line break leaves out a text that begins with this binding: in the overlong
        // case that very line is the bad one and must not be expected to load.
        if (c.text.find("\n0:1349:2:83:1") != std::string::npos)
        {
            EXPECT_TRUE(Holds(set, kcFileSave, KeyCombo(0, ModCtrl, 'S', kKeyEventDown)));
        }
        // A skipped line leaves the command to its built-in key.
        if (c.text.starts_with("0:1029:"))
        {
            // The rejected lines name key 116, while the built-in key is 117, so a line taken by
            // mistake would show up here.
            ASSERT_EQ(set.GetKeyListSize(kcPlaySongFromStart), 1);
            EXPECT_EQ(set.GetKey(kcPlaySongFromStart, 0), KeyCombo(0, ModNone, 117, kKeyEventDown));
        }
    }
}

// A load that finds nothing usable must return false and keep the whole set, not clear it or fall
// back to the defaults.
TEST(KeyBindingFile, ATextWithoutOneUsableLineChangesNothing)
{
    // Bad lines only, nothing but comments and the version, nothing at all.
    const char *texts[] = {"nonsense\n0:4242:0:65:1\n25:1349:2:83:1\n0:1349:2\n", "version:1\n// nothing\n", ""};
    for (const char *text : texts)
    {
        SCOPED_TRACE(text);
        ScopedKeyEnvironment env;
        KeyCommandSet set;
        // Puts Save on key 123 instead of the usual Ctrl+S; a set quietly reset to the defaults
        // would then differ from the one kept.
        Load(set, "0:1349:0:123:1\n");
        // Copies taken before the bad load, to compare with afterwards.
        const std::vector<KeyCombo> save = set.GetKeys(kcFileSave), fileNew = set.GetKeys(kcFileNew);
        std::istringstream stream(text);
        EXPECT_FALSE(set.LoadFromText(stream, u"bad.zkb"));
        EXPECT_EQ(set.GetKeys(kcFileSave), save);
        EXPECT_EQ(set.GetKeys(kcFileNew), fileNew);
        ASSERT_EQ(env.m_Messages.size(), 1u);
        EXPECT_NE(Problems(env).find(u"the current key bindings are kept"), std::u16string::npos);
    }
}

// The file stores a note key as key/scan code. On loading, the scan code decides which key it is
// on the current layout; the key itself is only the fallback.
TEST(KeyBindingFile, NoteKeysFollowTheirScanCodeOnTheCurrentLayout)
{
    ScopedKeyEnvironment env;
    const SwappedLayout layout;
    // Has to be set before Load(), which translates the keys while reading.
    KeyEnvironment::SetLayouts(&layout);
    KeyCommandSet set;
    // Scan code 16 is "a" here: the note stays on the physical key. Without a mapped scan code the key stands.
    Load(set, "3:1064:0:81/16:1\n3:1065:0:87/17:1\n");
    // The file says Q (81) at scan code 16, and this layout has A there, so the note goes to A. W
    // (87) at 17 finds nothing in the layout and stays W.
    EXPECT_EQ(set.GetKey(kcBaseOctaveC, 0), KeyCombo(3, 0, 'A', kKeyEventDown));
    EXPECT_EQ(set.GetKey(kcBaseOctaveCSharp, 0), KeyCombo(3, 0, 'W', kKeyEventDown));
    // And it is written back with the scan code of this layout.
    EXPECT_NE(set.SaveToText().find("3:1064:0:65/16:1\t\t//Base octave C: A (KeyDown)\r\n"), std::string::npos);
}

// Built-in keys are filled in for each command the file leaves without one, and only for those.
TEST(KeyBindingFile, CommandsWithoutKeysGetTheBuiltInOnes)
{
    ScopedKeyEnvironment env;
    KeyCommandSet set;
    // The file binds only Save, and 3 to something unrelated to the pattern editor.
    Load(set, "0:1349:2:65:1\n8:1673:0:51:1\n");
    // Ctrl+A from the file is the only key: the built-in Ctrl+S is not added to a command that
    // already has one.
    EXPECT_EQ(set.GetKeyListSize(kcFileSave), 1);
    EXPECT_EQ(set.GetKey(kcFileSave, 0), KeyCombo(0, ModCtrl, 'A', kKeyEventDown));
    // Both built-in keys of "Set octave 3", not just the first.
    EXPECT_TRUE(Holds(set, kcSetOctave3, KeyCombo(3, 0, '3', kKeyEventDown)));
    // The file's own use of 3 (51) is in context 8, so it doesn't stand in the way of this command
    // in context 3.
    EXPECT_TRUE(Holds(set, kcSetOctave3, KeyCombo(3, 0, VirtualKeys::Numpad0 + 3, kKeyEventDown)));
    EXPECT_TRUE(Holds(set, kcFileOpen, KeyCombo(0, ModCtrl, 'O', kKeyEventDown)));
}

// A sample of the default map from several contexts, and it must load without a single complaint.
TEST(KeyBindingFile, DefaultMapBindsTheUsualKeys)
{
    ScopedKeyEnvironment env;
    KeyCommandSet set;
    ASSERT_TRUE(set.LoadDefaultKeymap());
    // Narrowed character by character for the failure output, which is enough for ASCII text.
    const auto problems = Problems(env);
    EXPECT_TRUE(env.m_Messages.empty()) << std::string(problems.begin(), problems.end());
    struct Row
    {
        CommandID cmd;
        KeyCombo kc;
    };
    const Row rows[] = {
        {kcPlaySongPauseSong, {0, 0, VirtualKeys::F1 + 4, kKeyEventDown}},
        {kcStopSong, {0, 0, VirtualKeys::Escape, kKeyEventDown}},
        {kcFileClose, {0, ModCtrl, 'W', kKeyEventDown | kKeyEventRepeat}},
        {kcPaste, {0, ModShift, VirtualKeys::Insert, kKeyEventDown}},
        {kcBaseOctaveC, {3, 0, 'Q', kKeyEventDown}},
        {kcBaseOctavePlus2A, {3, 0, VirtualKeys::Oem2, kKeyEventDown}},
        {kcChordModifier, {3, ModShift, VirtualKeys::Shift, kKeyEventDown}},
        {kcNoteCut, {3, 0, VirtualKeys::Oem3, kKeyEventDown}},
        {kcNoteFade, {3, ModShift, VirtualKeys::OemPlus, kKeyEventDown}},
        // Derived from the above.
        {kcVPStartNoteStops, {3, 0, 'Q', kKeyEventUp}},
        {kcSampStartNotes, {8, 0, 'Q', kKeyEventDown}},
        {kcNavigateDownSelect, {2, ModShift, VirtualKeys::Down, kKeyEventDown | kKeyEventRepeat}},
    };
    // Holds() is used since a command may have further keys besides the one listed.
    for (const Row &row : rows)
        EXPECT_TRUE(Holds(set, row.cmd, row.kc)) << row.cmd;
    EXPECT_EQ(set.FirstKeyText(kcFileSave), u"Ctrl+S");
}

// What is written has to be complete: loading it into a fresh set and saving that must give the
// same text, byte for byte.
TEST(KeyBindingFile, SavingWritesStoredCommandsOnlyAndLoadsBackTheSame)
{
    ScopedKeyEnvironment env;
    KeyCommandSet set;
    ASSERT_TRUE(set.LoadDefaultKeymap());
    const std::string text = set.SaveToText();
    // The heading has to stand at the very start, with CR LF line ends.
    EXPECT_EQ(text.rfind("//----------------- Quaviro key binding definition file  ---------------\r\n"
                         "//- Format is:                                                         -\r\n"
                         "//- Context:Command ID:Modifiers:Key:KeypressEventType     //Comments  -\r\n"
                         "//----------------------------------------------------------------------\r\n"
                         "version:1\r\n\r\n//----( Global Context )------------\r\n",
                         0),
              0u);
    EXPECT_NE(text.find("0:1349:2:83:1\t\t//File/Save: Ctrl+S (KeyDown)\r\n"), std::string::npos);
    // The event field adds up its flags: 5 is key down (1) plus hold (4).
    EXPECT_NE(text.find("0:1348:2:87:5\t\t//File/Close: Ctrl+W (KeyDown|KeyHold)\r\n"), std::string::npos);
    // Note keys get the scan code behind a slash: Q is key 81 at scan code 16.
    EXPECT_NE(text.find("3:1064:0:81/16:1\t\t//Base octave C: Q (KeyDown)\r\n"), std::string::npos);
    // The dummies are written, the hidden commands (note stops, chords, ...) never.
    EXPECT_NE(text.find("3:1316:1:16:1\t\t//Chord Modifier: Shift (KeyDown)"), std::string::npos);
    EXPECT_NE(text.find(":1317:"), std::string::npos);
    EXPECT_EQ(text.find("Stop base octave"), std::string::npos);
    EXPECT_EQ(text.find("kcNavigateDownSelect"), std::string::npos);
    // This would be a binding to key 0 without modifiers, which means no key at all.
    EXPECT_EQ(text.find(":0:0:"), std::string::npos);

    KeyCommandSet reloaded;
    Load(reloaded, text);
    EXPECT_TRUE(env.m_Messages.empty());
    // Comparing the texts covers all stored commands and their order at once.
    EXPECT_EQ(reloaded.SaveToText(), text);
}

// Saving and loading by path: the plain round trip first, then a missing file, a missing folder,
// and two places where the save can't succeed.
TEST(KeyBindingFile, FilesOnDisk)
{
    ScopedKeyEnvironment env;
    const auto folder = std::filesystem::temp_directory_path() / ("zik_keys_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto path = zik::FilePath::FromStdPath(folder / "Keybindings.zkb");

    KeyCommandSet set;
    ASSERT_TRUE(set.LoadDefaultKeymap());
    ASSERT_TRUE(set.SaveFile(path));
    KeyCommandSet loaded;
    EXPECT_TRUE(loaded.LoadFile(path));
    EXPECT_EQ(loaded.GetKeys(kcFileSave), set.GetKeys(kcFileSave));
    EXPECT_TRUE(env.m_Messages.empty());
    // The save must leave no temporary file behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "Keybindings.zkb.tmp"));

    // A missing file warns and leaves the set alone.
    EXPECT_FALSE(loaded.LoadFile(zik::FilePath::FromStdPath(folder / "missing.zkb")));
    ASSERT_EQ(env.m_Messages.size(), 1u);
    EXPECT_NE(env.m_Messages[0].text.find(u"Default key bindings will be used."), std::u16string::npos);
    // The failed load must not have touched what the earlier one read.
    EXPECT_EQ(loaded.GetKeys(kcFileSave), set.GetKeys(kcFileSave));

    // A folder that has gone is made again.
    env.m_Messages.clear();
    EXPECT_TRUE(set.SaveFile(zik::FilePath::FromStdPath(folder / "gone" / "again" / "k.zkb")));
    EXPECT_TRUE(env.m_Messages.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "gone" / "again" / "k.zkb"));
    // One that cannot be made is named, and the save is an error, not a success.
    std::ofstream(folder / "in the way") << "a file";
    // A plain file stands where the folder should be, so the folder can't be made and the save has
    // to say so.
    EXPECT_FALSE(set.SaveFile(zik::FilePath::FromStdPath(folder / "in the way" / "k.zkb")));
    ASSERT_EQ(env.m_Messages.size(), 1u);
    EXPECT_EQ(env.m_Messages[0].kind, KeyEnvironment::MessageKind::Error);
    EXPECT_EQ(env.m_Messages[0].text, u"Can't create the folder \"" +
                                          zik::FilePath::FromStdPath(folder / "in the way").ToWide() +
                                          u"\" for the keybindings file.");
    // Nor when the new file cannot take the old one's place.
    env.m_Messages.clear();
    // A folder with something in it can't be replaced by renaming a file onto it, so the last step
    // of the save fails.
    std::filesystem::create_directories(folder / "taken.zkb" / "inside");
    EXPECT_FALSE(set.SaveFile(zik::FilePath::FromStdPath(folder / "taken.zkb")));
    EXPECT_EQ(env.m_Messages.size(), 1u);
    // The failed save clears away its temporary file as well.
    EXPECT_FALSE(std::filesystem::exists(folder / "taken.zkb.tmp"));
    std::filesystem::remove_all(folder);
}

namespace
{
// The key maps installed beside the program, where the welcome dialog and the Keyboard page look for them.
std::filesystem::path ExtraKeymap(const char *name)
{
    return std::filesystem::path(ZIK_QUAVIRO_EXE).parent_path() / "extraKeymaps" / name;
}

// The keys of the note column that start more than one command, as text.
std::string SharedNoteColumnKeys(const KeyCommandSet &set)
{
    // The map turns the set round, from key to commands, and holds one entry for each pair; a key
    // with two entries starts two commands.
    KeyMap map;
    set.BuildKeyMap(map);
    std::string shared;
    // upper_bound jumps past all entries of the same key, so a shared key is named once and not
    // once per command.
    for (auto it = map.begin(); it != map.end(); it = map.upper_bound(it->first))
    {
        if (it->first.ctx == kCtxViewPatternsNote && map.count(it->first) > 1)
        {
            const std::u16string text = it->first.GetKeyText();
            shared += std::string(text.begin(), text.end()) + " ";
        }
    }
    return shared;
}
} // namespace

// A note key that also did something else would disturb playing, so the default map and both
// tracker maps must share no key in the note column.
TEST(KeyBindingFile, EveryNoteColumnKeyStartsOneCommand)
{
    ScopedKeyEnvironment env;
    KeyCommandSet defaults;
    ASSERT_TRUE(defaults.LoadDefaultKeymap());
    // Compared as text and not as a count, so that a failure names the keys.
    EXPECT_EQ(SharedNoteColumnKeys(defaults), "");
    for (const char *name : {"US_zik-it2_classic.zkb", "US_zik-ft2_classic.zkb"})
    {
        KeyCommandSet set;
        ASSERT_TRUE(set.LoadFile(zik::FilePath::FromStdPath(ExtraKeymap(name)))) << name;
        EXPECT_TRUE(env.m_Messages.empty()) << name << ": " << std::string(Problems(env).begin(), Problems(env).end());
        EXPECT_EQ(SharedNoteColumnKeys(set), "") << name;
    }
}

// The note commands are numbered in semitones from kcBaseOctaveC, so a key's place in the row
// gives its command.
TEST(KeyBindingFile, TheTrackerMapsPlayTheirPianoRows)
{
    ScopedKeyEnvironment env;
    struct Row
    {
        char key;
        CommandID note;
    };
    // Z S X D C V G B H N J M, then Q 2 W 3 E R 5 T 6 Y 7 U an octave up, then I 9 O 0 P.
    const Row rows[] = {{'Z', kcBaseOctaveC},
                        {'S', static_cast<CommandID>(kcBaseOctaveC + 1)},
                        {'M', static_cast<CommandID>(kcBaseOctaveC + 11)},
                        {'Q', static_cast<CommandID>(kcBaseOctaveC + 12)},
                        {'2', static_cast<CommandID>(kcBaseOctaveC + 13)},
                        {'U', static_cast<CommandID>(kcBaseOctaveC + 23)},
                        {'I', static_cast<CommandID>(kcBaseOctaveC + 24)},
                        {'P', static_cast<CommandID>(kcBaseOctaveC + 28)}};
    // Worked from the rows above: M is the twelfth key of the lower row, hence 11. Q begins the
    // next octave at 12, 2 is one semitone above it at 13, and P is four above I, 24 + 4 = 28.
    for (const char *name : {"US_zik-it2_classic.zkb", "US_zik-ft2_classic.zkb"})
    {
        KeyCommandSet set;
        ASSERT_TRUE(set.LoadFile(zik::FilePath::FromStdPath(ExtraKeymap(name)))) << name;
        for (const Row &row : rows)
            EXPECT_TRUE(Holds(set, row.note, KeyCombo(kCtxViewPatternsNote, 0, std::uint8_t(row.key), kKeyEventDown)))
                << name << " " << row.key;
        // The digits play notes now; the octave is on the numeric pad.
        EXPECT_FALSE(Holds(set, static_cast<CommandID>(kcSetOctave0 + 2),
                           KeyCombo(kCtxViewPatternsNote, 0, '2', kKeyEventDown)));
        EXPECT_TRUE(Holds(set, static_cast<CommandID>(kcSetOctave0 + 2),
                          KeyCombo(kCtxViewPatternsNote, 0, VirtualKeys::Numpad0 + 2, kKeyEventDown)));
        // What the file leaves out keeps the program's keys.
        EXPECT_EQ(set.FirstKeyText(kcFileNew), u"Ctrl+N") << name;
        // In the default map this key cuts notes; the tracker maps give it to note off.
        EXPECT_TRUE(Holds(set, kcNoteOff, KeyCombo(kCtxViewPatternsNote, 0, VirtualKeys::Oem3, kKeyEventDown)));
    }
}

// The two links call for opposite treatment: one under a temporary name must not be written
// through, while one at the target path must be followed.
TEST(KeyBindingFile, SavingFollowsNoLinkLeftBesideTheFileAndKeepsALinkAtIt)
{
    ScopedKeyEnvironment env;
    const auto folder = std::filesystem::temp_directory_path() / ("zik_keylinks_" + std::to_string(::getpid()));
    // Cleared first, because creating a link fails when its name is already taken.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Reads the whole file in binary, so line ends are compared as written; a file that can't be
    // opened gives an empty string.
    const auto read = [](const std::filesystem::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    KeyCommandSet set;
    ASSERT_TRUE(set.LoadDefaultKeymap());

    // A link where a fixed temporary name would go: the file it names is not written through it.
    std::ofstream(folder / "victim.txt", std::ios::binary) << "not yours";
    std::filesystem::create_symlink(folder / "victim.txt", folder / "Keybindings.zkb.tmp");
    ASSERT_TRUE(set.SaveFile(zik::FilePath::FromStdPath(folder / "Keybindings.zkb")));
    EXPECT_EQ(read(folder / "victim.txt"), "not yours");
    // The link is still there, so the save neither used that name nor cleared it away.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "Keybindings.zkb.tmp"));
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "Keybindings.zkb"));

    // A link at the file's own path stays a link, and the file it names gets the bindings.
    std::filesystem::create_symlink(folder / "kept.zkb", folder / "linked.zkb");
    ASSERT_TRUE(set.SaveFile(zik::FilePath::FromStdPath(folder / "linked.zkb")));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "linked.zkb"));
    KeyCommandSet loaded;
    EXPECT_TRUE(loaded.LoadFile(zik::FilePath::FromStdPath(folder / "kept.zkb")));
    EXPECT_EQ(loaded.GetKeys(kcFileSave), set.GetKeys(kcFileSave));
    // The same set saved by both routes must give identical files.
    EXPECT_EQ(read(folder / "Keybindings.zkb"), read(folder / "kept.zkb"));
    EXPECT_TRUE(env.m_Messages.empty());
    std::filesystem::remove_all(folder);
}
