/*
 * Tests the set that ties key combinations to commands: adding, conflict reports, removal, the
 * lookup map built from it, and the bindings it derives from others. A test usually adds a few
 * combinations and then reads the command lists back, because a change to one command can add or
 * remove keys of several more. The later tests cover effect letters per format, the text and
 * packed form of a combination, and clashes in the default keymap.
 */
#include "common/Charset.h"
#include "soundlib/model/FormatSpecification.h"
#include "tests/zikdesk/keys/KeyTestSupport.h"
#include "zikdesk/keys/DerivedBindings.h"
#include "zikdesk/keys/KeyCommandSet.h"
#include "zikdesk/keys/VirtualKeys.h"

#include <gtest/gtest.h>

namespace VK = VirtualKeys;

namespace
{
constexpr std::uint8_t Down = kKeyEventDown;
// A combination can carry several event bits at once; this one stands for the first press and the
// repeats while the key is held.
constexpr std::uint8_t DownHold = kKeyEventDown | kKeyEventRepeat;

// Searches the command's whole list, so position does not matter. The entry has to equal kc as a
// whole: a key bound with DownHold must be asked for with DownHold.
bool Holds(const KeyCommandSet &set, CommandID cmd, KeyCombo kc)
{
    for (const KeyCombo &k : set.GetKeys(cmd))
    {
        if (k == kc)
            return true;
    }
    return false;
}

int CountKeyUps(const KeyCommandSet &set, CommandID cmd)
{
    int n = 0;
    // Counts entries whose event is exactly key-up; one that joins key-up with another event bit
    // is not counted.
    for (const KeyCombo &k : set.GetKeys(cmd))
        n += k.event == kKeyEventUp;
    return n;
}
} // namespace

TEST(KeyCommandSet, ConflictsAreReportedAndKeepBothOnlyWithOverwrite)
{
    // Declared before the set, so it is destroyed after it and the set lives entirely inside this
    // environment.
    ScopedKeyEnvironment env;
    KeyCommandSet set;
    const KeyCombo ctrlS(kCtxGlobal, ModCtrl, 'S', Down);
    EXPECT_EQ(set.AddKeyCombination(ctrlS, kcFileSave, true, -1, true), u"");
    // The same again changes nothing.
    EXPECT_EQ(set.AddKeyCombination(ctrlS, kcFileSave, true, -1, true), u"");
    EXPECT_EQ(set.GetKeyListSize(kcFileSave), 1);

    // Without overwrite the clash with File/Save leaves the new key out, yet the report is still
    // empty. An empty report therefore does not prove that the key was added; the list size does.
    EXPECT_EQ(set.AddKeyCombination(ctrlS, kcFileSaveAs, false, -1, true), u"");
    EXPECT_EQ(set.GetKeyListSize(kcFileSaveAs), 0);

    EXPECT_EQ(set.AddKeyCombination(ctrlS, kcFileSaveAs, true, -1, true),
              u"The following commands in same context share the same key combination:\r\n   >File/Save in Global "
              u"Context\r\n\r\n");
    EXPECT_EQ(set.GetKeyListSize(kcFileSave), 1);
    EXPECT_EQ(set.GetKeyListSize(kcFileSaveAs), 1);

    // The note column lies under the global context, so this clash crosses two contexts and gets
    // the milder "may conflict" wording, with both contexts named.
    const KeyCombo inPattern(kCtxViewPatternsNote, ModCtrl, 'S', Down);
    EXPECT_EQ(set.AddKeyCombination(inPattern, kcTransposeUp, true, -1, true),
              u"The following commands may conflict:\r\n   >File/Save in Global Context\r\n   >Transpose +1 in "
              u"Pattern Context [bottom] - Note Col\r\n\r\n");

    // Unrelated contexts and, with the event check, different events do not conflict.
    EXPECT_EQ(set.FindConflictingCommand(KeyCombo(kCtxViewSamples, ModCtrl, 'S', Down), kcNormalizeSample, true).first,
              kcFileSave);
    // The instrument column also lies under the global context, so the global Ctrl+S is found here
    // too. File/Save and its neighbour both hold that key, and kcFileSave is the one returned.
    EXPECT_EQ(set.FindConflictingCommand(KeyCombo(kCtxViewPatternsIns, ModCtrl, 'S', Down), kcClearRow, true).first,
              kcFileSave);
    // A second set without global bindings is needed here, since a global key would be found from
    // each editor and hide the difference between contexts.
    KeyCommandSet other;
    other.AddKeyCombination(KeyCombo(kCtxViewSamples, 0, 'T', Down), kcNormalizeSample, true, -1, true);
    EXPECT_EQ(other.FindConflictingCommand(KeyCombo(kCtxViewInstruments, 0, 'T', Down), kcSetLoopStart, true).first,
              kcNull);
    EXPECT_EQ(other.FindConflictingCommand(KeyCombo(kCtxViewSamples, 0, 'T', kKeyEventUp), kcSetLoopStart, true).first,
              kcNull);
    // With the last argument false the events are not compared, so a key-up clashes with the
    // key-down binding of the same key.
    EXPECT_EQ(other.FindConflictingCommand(KeyCombo(kCtxViewSamples, 0, 'T', kKeyEventUp), kcSetLoopStart, false).first,
              kcNormalizeSample);
    // Positions: inserted before an index, or appended.
    set.AddKeyCombination(KeyCombo(0, ModAlt, 'S', Down), kcFileSave, false, 0, true);
    // Index 0 puts Alt+S ahead of the older Ctrl+S, and FirstKeyText follows the list order, so
    // the text shown for the command changes with it.
    EXPECT_EQ(set.GetKey(kcFileSave, 0), KeyCombo(0, ModAlt, 'S', Down));
    EXPECT_EQ(set.FirstKeyText(kcFileSave), u"Alt+S");
    // Index 5 lies beyond the two entries; the call reports nothing and leaves the list as it was.
    EXPECT_EQ(set.RemoveKeyCombinationAt(5, kcFileSave), u"");
    EXPECT_EQ(set.GetKeyListSize(kcFileSave), 2);
}

TEST(KeyCommandSet, KeyMapReachesChildContextsAndKeepsOneCommandPerKeyUnlessAllowed)
{
    for (const bool allowMultiple : {false, true})
    {
        SCOPED_TRACE(allowMultiple);
        ScopedKeyEnvironment env(KeyOptions{allowMultiple, false, true});
        KeyCommandSet set;
        set.AddKeyCombination(KeyCombo(kCtxViewPatterns, ModCtrl, 'K', Down), kcTransposeUp, true, -1, true);
        set.AddKeyCombination(KeyCombo(kCtxViewPatterns, ModCtrl, 'K', Down), kcInterpolateNote, true, -1, true);
        set.AddKeyCombination(KeyCombo(kCtxCtrlPatterns, 0, 'X', DownHold), kcInsertOrder, true, -1, true);
        set.AddKeyCombination(KeyCombo(kCtxGlobal, ModShift, 'X', Down), kcChordModifier, true, -1, true);
        KeyMap map;
        set.BuildKeyMap(map);
        // The keys were bound to kCtxViewPatterns, but the map holds them under each of its column
        // contexts, so both ends of this range are included.
        for (std::uint8_t ctx = kCtxViewPatternsNote; ctx <= kCtxViewPatternsFXparam; ++ctx)
        {
            const auto [first, last] = map.equal_range(KeyCombo(ctx, ModCtrl, 'K', Down));
            std::vector<CommandID> found;
            for (auto it = first; it != last; ++it)
                found.push_back(it->second);
            // When several commands per key are allowed, both are found, in this order. Otherwise
            // one entry per context remains, and it is kcInterpolateNote, the one added second.
            if (allowMultiple)
                EXPECT_EQ(found, (std::vector<CommandID>{kcTransposeUp, kcInterpolateNote}));
            else
                EXPECT_EQ(found, std::vector<CommandID>{kcInterpolateNote});
        }
        // The parent context itself gets no entry once its keys are spread over the children, so a
        // lookup has to name the column context.
        EXPECT_EQ(map.count(KeyCombo(kCtxViewPatterns, ModCtrl, 'K', Down)), 0u);
        // One entry per event bit, under the order list.
        EXPECT_EQ(map.count(KeyCombo(kCtxCtrlOrderlist, 0, 'X', kKeyEventDown)), 1u);
        EXPECT_EQ(map.count(KeyCombo(kCtxCtrlOrderlist, 0, 'X', kKeyEventRepeat)), 1u);
        // The joined bits are not a key of the map; a lookup must ask for one event at a time.
        EXPECT_EQ(map.count(KeyCombo(kCtxCtrlOrderlist, 0, 'X', DownHold)), 0u);
        // Dummies start nothing.
        EXPECT_EQ(map.count(KeyCombo(kCtxGlobal, ModShift, 'X', Down)), 0u);
    }
}

TEST(DerivedBindings, NavigationWithTheSelectionKey)
{
    ScopedKeyEnvironment env;
    KeyCommandSet set;
    // A held Shift shows up both as the key and as a modifier, so the combination names it twice.
    // It is kept in a variable because the removal below must pass the same combination.
    const KeyCombo shift(kCtxViewPatterns, ModShift, VK::Shift, Down);
    set.AddKeyCombination(shift, kcSelectionKey, true, -1, true);
    set.AddKeyCombination(KeyCombo(kCtxViewPatterns, 0, VK::Down, DownHold), kcNavigateDownBy1Row, true, -1, true);
    set.AddKeyCombination(KeyCombo(kCtxViewPatterns, ModCtrl, VK::Down, DownHold), kcJumpDownByMeasure, true, -1, true);
    set.AddKeyCombination(KeyCombo(kCtxCtrlOrderlist, 0, VK::Right, DownHold), kcOrderlistNavigateRight, true, -1,
                          true);

    EXPECT_TRUE(Holds(set, kcNavigateDownSelect, KeyCombo(kCtxViewPatterns, ModShift, VK::Down, DownHold)));
    // The variant adds the selection modifier to those the jump already has: Ctrl+Down becomes
    // Shift+Ctrl+Down, with the same events.
    EXPECT_TRUE(
        Holds(set, kcPatternJumpDownh1Select, KeyCombo(kCtxViewPatterns, ModShift | ModCtrl, VK::Down, DownHold)));
    // The selection key is bound in the pattern context, yet the order list's key gets its variant
    // as well, in the order list's own context.
    EXPECT_TRUE(Holds(set, kcOrderlistNavigateRightSelect, KeyCombo(kCtxCtrlOrderlist, ModShift, VK::Right, DownHold)));
    // Shift pressed while Ctrl (of the jump) is held.
    EXPECT_TRUE(Holds(set, kcSelectWithNav, KeyCombo(kCtxViewPatterns, ModShift | ModCtrl, VK::Shift, Down)));
    EXPECT_EQ(CountKeyUps(set, kcDeselect), 16);

    // Changing the selection key to Alt takes every Shift variant away and makes the Alt ones.
    set.RemoveKeyCombination(shift, kcSelectionKey);
    EXPECT_EQ(set.GetKeyListSize(kcNavigateDownSelect), 0);
    EXPECT_EQ(set.GetKeyListSize(kcPatternJumpDownh1Select), 0);
    EXPECT_EQ(set.GetKeyListSize(kcDeselect), 0);
    // Here the navigation keys are already in the set, while above the selection key came first.
    // Both orders must lead to the same variants.
    set.AddKeyCombination(KeyCombo(kCtxViewPatterns, ModAlt, VK::Menu, Down), kcSelectionKey, true, -1, true);
    EXPECT_TRUE(Holds(set, kcNavigateDownSelect, KeyCombo(kCtxViewPatterns, ModAlt, VK::Down, DownHold)));
    EXPECT_TRUE(
        Holds(set, kcPatternJumpDownh1Select, KeyCombo(kCtxViewPatterns, ModAlt | ModCtrl, VK::Down, DownHold)));
}

TEST(DerivedBindings, DeselectCoversEveryModifierValueWithoutTheWindowsKey)
{
    for (const bool distinguish : {false, true})
    {
        ScopedKeyEnvironment env(KeyOptions{false, distinguish, true});
        KeyCommandSet set;
        set.AddKeyCombination(KeyCombo(kCtxViewPatterns, ModShift, VK::Shift, Down), kcSelectionKey, true, -1, true);
        // Each free modifier bit doubles the number of key-up entries: 16 is four bits, 128 is
        // seven. Turning the option on thus adds three bits, 16 * 8 = 128.
        EXPECT_EQ(CountKeyUps(set, kcDeselect), distinguish ? 128 : 16);
        EXPECT_FALSE(Holds(set, kcDeselect, KeyCombo(kCtxViewPatterns, ModWin, VK::Shift, kKeyEventUp)));
        // Releasing Shift must end the selection even while Ctrl and Alt are still down, so these
        // combinations need entries of their own.
        EXPECT_TRUE(Holds(set, kcDeselect, KeyCombo(kCtxViewPatterns, ModCtrl | ModAlt, VK::Shift, kKeyEventUp)));
    }
}

TEST(DerivedBindings, NoteKeysGiveChordsReleasesAndTheOtherEditorsKeys)
{
    ScopedKeyEnvironment env;
    KeyCommandSet set;
    set.AddKeyCombination(KeyCombo(kCtxViewPatternsNote, ModShift, VK::Shift, Down), kcChordModifier, true, -1, true);
    // Shift+W already belongs to another command in a related context: the chord variant of W stays out.
    set.AddKeyCombination(KeyCombo(kCtxViewPatterns, ModShift, 'W', Down), kcTransposeUp, true, -1, true);
    set.AddKeyCombination(KeyCombo(kCtxViewPatternsNote, 0, 'Q', Down), kcBaseOctaveC, true, -1, true);
    set.AddKeyCombination(KeyCombo(kCtxViewPatternsNote, 0, 'W', Down), kcBaseOctaveCSharp, true, -1, true);

    // Context 3 is the note column: the plain W added under kCtxViewPatternsNote is found again
    // below as context 3. The chord takes the modifier of kcChordModifier and the key of the note,
    // giving Shift+Q.
    EXPECT_TRUE(Holds(set, kcBaseOctaveChordC, KeyCombo(3, ModShift, 'Q', Down)));
    EXPECT_TRUE(Holds(set, kcStopBaseOctaveChordC, KeyCombo(3, ModShift, 'Q', kKeyEventUp)));
    EXPECT_EQ(set.GetKeyListSize(kcBaseOctaveChordCSharp), 0);
    // Only the chord variant gives way to the other command; the note itself keeps its plain W.
    EXPECT_TRUE(Holds(set, kcBaseOctaveCSharp, KeyCombo(3, 0, 'W', Down)));
    EXPECT_TRUE(Holds(set, kcStopBaseOctaveC, KeyCombo(3, 0, 'Q', kKeyEventUp)));
    // Runs parallel to NoteCopyRows from row 1 on, which is why 10 stands last. The loop length
    // comes from that table, so each row after the first needs an entry here.
    const std::uint8_t contexts[] = {8, 9, 11, 12, 13, 10};
    for (std::size_t row = 1; row < NoteCopyRows.size(); ++row)
    {
        EXPECT_TRUE(Holds(set, NoteCopyRows[row].firstNote, KeyCombo(contexts[row - 1], 0, 'Q', Down)));
        EXPECT_TRUE(Holds(set, NoteCopyRows[row].firstNoteStop, KeyCombo(contexts[row - 1], 0, 'Q', kKeyEventUp)));
    }

    // Removing the note key takes all of it away again.
    set.RemoveKeyCombination(KeyCombo(kCtxViewPatternsNote, 0, 'Q', Down), kcBaseOctaveC);
    EXPECT_EQ(set.GetKeyListSize(kcBaseOctaveChordC), 0);
    EXPECT_EQ(set.GetKeyListSize(kcStopBaseOctaveC), 0);
    EXPECT_EQ(set.GetKeyListSize(kcSampStartNotes), 0);
    EXPECT_EQ(set.GetKeyListSize(kcCommentsStartNoteStops), 0);
}

TEST(DerivedBindings, ModifierCommandsMustHoldModifiers)
{
    ScopedKeyEnvironment env;
    KeyCommandSet set;
    const zik::ustring report =
        set.AddKeyCombination(KeyCombo(kCtxViewPatternsNote, 0, 'K', Down), kcChordModifier, true, -1, true);
    EXPECT_EQ(report, u"Error! Chord Modifier must be a modifier (shift/ctrl/alt), but is currently K\r\n");
    // Stops the test if the list is empty, because the next check reads entry 0.
    ASSERT_EQ(set.GetKeyListSize(kcChordModifier), 1);
    // The refused K is not simply dropped: the command ends up with a bare Shift in the same
    // context, with key code 0 and no event.
    EXPECT_EQ(set.GetKey(kcChordModifier, 0), KeyCombo(kCtxViewPatternsNote, ModShift, 0, kKeyEventNone));
    // A proper modifier is accepted silently.
    EXPECT_EQ(set.AddKeyCombination(KeyCombo(2, ModAlt, VK::Menu, Down), kcSetEditStepOnNoteEntry, true, -1, true),
              u"");
}

TEST(DerivedBindings, EditStepDigitsAndSampleFileKeys)
{
    ScopedKeyEnvironment env;
    KeyCommandSet set;
    set.AddKeyCombination(KeyCombo(kCtxViewPatternsNote, 0, '4', Down), kcSetOctave4, true, -1, true);
    set.AddKeyCombination(KeyCombo(kCtxViewPatterns, ModAlt, VK::Menu, Down), kcSetEditStepOnNoteEntry, true, -1, true);
    EXPECT_TRUE(Holds(set, kcSetSpacing0, KeyCombo(2, ModAlt, '0', Down)));
    // The ten spacing commands lie in a row, so digit 9 is kcSetSpacing0 + 9. Each digit is looked
    // for on the main row or on the number pad, with the modifier of the edit step command.
    EXPECT_TRUE(Holds(set, static_cast<CommandID>(kcSetSpacing0 + 9), KeyCombo(2, ModAlt, VK::Numpad0 + 9, Down)));
    EXPECT_TRUE(Holds(set, kcSetOctaveStop4, KeyCombo(3, 0, '4', kKeyEventUp)));

    // A freed digit serves the edit step again.
    set.RemoveKeyCombination(KeyCombo(2, ModAlt, '4', Down), static_cast<CommandID>(kcSetSpacing0 + 4));
    EXPECT_FALSE(Holds(set, static_cast<CommandID>(kcSetSpacing0 + 4), KeyCombo(2, ModAlt, '4', Down)));
    // Alt+4 was just taken from the edit step. Removing the octave command's plain 4 makes the set
    // derive the digit again, and Alt+4 returns.
    set.RemoveKeyCombination(KeyCombo(kCtxViewPatternsNote, 0, '4', Down), kcSetOctave4);
    EXPECT_TRUE(Holds(set, static_cast<CommandID>(kcSetSpacing0 + 4), KeyCombo(2, ModAlt, '4', Down)));

    // The instrument editor's copies of the sample file keys grow with every change and keep what they have.
    set.AddKeyCombination(KeyCombo(kCtxCtrlSamples, ModCtrl, 'L', Down), kcLoadSample, true, -1, true);
    set.AddKeyCombination(KeyCombo(kCtxCtrlSamples, ModAlt, 'L', Down), kcLoadSample, true, -1, true);
    // Each change appends the current keys of kcLoadSample: the first adds Ctrl+L, the second adds
    // Ctrl+L and Alt+L, 1 + 2 = 3.
    EXPECT_EQ(set.GetKeyListSize(kcInsEnvLoad), 3);
    set.RemoveKeyCombination(KeyCombo(kCtxCtrlSamples, ModCtrl, 'L', Down), kcLoadSample);
    // The removal leaves Alt+L as the only source key, and that is appended once more: 3 + 1 = 4,
    // with the newest copy at index 3.
    EXPECT_EQ(set.GetKeyListSize(kcInsEnvLoad), 4);
    EXPECT_EQ(set.GetKey(kcInsEnvLoad, 3), KeyCombo(kCtxViewInstruments, ModAlt, 'L', Down));
}

TEST(KeyCommandSet, EffectLettersFollowTheFormat)
{
    ScopedKeyEnvironment env;
    KeyCommandSet set;
    EXPECT_TRUE(set.SetEffectLetters(ModSpecs::it));
    // False means that the set already follows this format and nothing had to be rebuilt.
    EXPECT_FALSE(set.SetEffectLetters(ModSpecs::it));
    // Each effect command gets the letter the format shows for it, on the letter key; digits also on the pad.
    for (int cmd = kcFixedFXStart; cmd <= kcFixedFXEnd; ++cmd)
    {
        // Entry 0 of the letters belongs to no command in this range, so the first command reads
        // entry 1.
        const char c = ModSpecs::it.effectLetters[cmd - kcFixedFXStart + 1];
        const auto id = static_cast<CommandID>(cmd);
        if (c >= 'A' && c <= 'Z')
            EXPECT_EQ(set.GetKeys(id), (std::vector<KeyCombo>{KeyCombo(6, 0, std::uint8_t(c), DownHold)})) << cmd;
        else if (c >= '0' && c <= '9')
            EXPECT_EQ(set.GetKeyListSize(id), 2) << cmd;
        else
            EXPECT_EQ(set.GetKeyListSize(id), 0) << cmd;
    }
    EXPECT_TRUE(set.SetEffectLetters(ModSpecs::mod));
    const char c = ModSpecs::mod.effectLetters[1];
    EXPECT_TRUE(Holds(set, kcFXArpeggio, KeyCombo(6, 0, std::uint8_t(c), DownHold)));

    // A copy is bound to no format.
    KeyCommandSet copy = set;
    // The source set already follows this format and would answer false; the copy answers true,
    // because the remembered format is not copied along.
    EXPECT_TRUE(copy.SetEffectLetters(ModSpecs::mod));
}

TEST(KeyCombo, Texts)
{
    struct Case
    {
        std::uint8_t key, mods;
        const char16_t *text;
    };
    // A modifier key pressed alone is named once, "Ctrl" and not "Ctrl+Ctrl". With ModMidi the
    // code is shown as a controller number instead of a key name.
    const Case cases[] = {
        {'S', ModCtrl, u"Ctrl+S"},       {'S', ModShift | ModCtrl | ModAlt, u"Shift+Ctrl+Alt+S"},
        {VK::Control, ModCtrl, u"Ctrl"}, {VK::Shift, ModShift, u"Shift"},
        {VK::Menu, ModRAlt, u"RAlt"},    {VK::Down, ModRCtrl | ModWin, u"RCtrl+Win+Down"},
        {7, ModMidi, u"MidiCC:7"},       {VK::F1 + 11, 0, u"F12"},
        {VK::Numpad0 + 3, 0, u"Num 3"},  {VK::Oem7, 0, u"'"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KeyCombo::ToText(c.key, c.mods), c.text);
    // The names come in a fixed order, press, hold, release, whatever order the bits are joined
    // in.
    EXPECT_EQ(KeyCombo::EventText(kKeyEventDown | kKeyEventUp | kKeyEventRepeat), u"KeyDown|KeyHold|KeyUp");
    EXPECT_EQ(KeyCombo::ContextName(11), u"Unknown Context");
    EXPECT_EQ(KeyCombo::ContextName(19), u"Orderlist");
    EXPECT_EQ(KeyCombo::ContextName(200), u"Unknown Context");
    // The context is the lowest byte, then modifiers, key code and event: 3 + (2 << 8) + (1 << 16)
    // + (4 << 24) = 0x04010203.
    EXPECT_EQ(KeyCombo(3, 2, 1, 4).AsUint32(), 0x04010203u);
    // The context counts least in the ordering: packed, the left side is 0xFF and the right side
    // 0x100.
    EXPECT_LT(KeyCombo(255, 0, 0, 0), KeyCombo(0, 1, 0, 0));
}

// In the built-in map the clipboard's commands, which act in every editor, keep their keys there: no editor's own
// command takes the same key (the sample editor's Amplify and Mix Paste once shared Ctrl+M, so the menu named one
// while the key ran the other).
TEST(KeyCommandSet, TheClipboardKeysMeanOneThingInEveryEditor)
{
    ScopedKeyEnvironment env;
    KeyCommandSet set;
    ASSERT_TRUE(set.LoadDefaultKeymap());
    for (const CommandID cmd : {kcMixPaste, kcMixPasteITStyle})
    {
        // Without a key for the command the loop below would check nothing and the test would pass
        // without meaning.
        ASSERT_GT(set.GetKeyListSize(cmd), 0);
        for (const KeyCombo &kc : set.GetKeys(cmd))
        {
            for (int otherSlot = 0; otherSlot < kcNumCommands; otherSlot++)
            {
                const auto other = static_cast<CommandID>(otherSlot);
                // Dummy commands start nothing when their key is pressed, so sharing a key with
                // one is no clash.
                if (other == cmd || set.IsDummy(other))
                    continue;
                for (const KeyCombo &key : set.GetKeys(other))
                {
                    // One common event bit is enough to clash, so press-and-hold meets press. The
                    // contexts need only be related, because a key bound in a parent context also
                    // works in its children.
                    EXPECT_FALSE(key.mods == kc.mods && key.code == kc.code && (key.event & kc.event) &&
                                 set.IsContextRelated(key.ctx, kc.ctx))
                        << zik::EncodeUTF8(set.GetCommandText(cmd)) << " and "
                        << zik::EncodeUTF8(set.GetCommandText(other)) << " share "
                        << zik::EncodeUTF8(kc.GetKeyText()) << " in " << zik::EncodeUTF8(KeyCombo::ContextName(key.ctx));
                }
            }
        }
    }
}
