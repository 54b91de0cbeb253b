/*
 * Checks the command table through an empty set: sample rows compare slot, stored identifier, name
 * and flags, then a pass over all slots checks rules that hold for the whole table. Names and
 * identifiers come with the set itself, before any key is bound.
 */
#include "zikdesk/keys/KeyCommandSet.h"

#include <gtest/gtest.h>

#include <set>

TEST(KeyCommandTable, EverySlotHasItsNameAndIdentifier)
{
    const KeyCommandSet set;
    struct Row
    {
        CommandID slot;
        std::uint32_t id;
        const char16_t *name;
        // The two flags are independent of the identifier: a hidden command may still have one, as
        // 1352 does.
        bool hidden, dummy;
    };
    const Row rows[] = {
        {kcFileNew, 1347, u"File/New", false, false},
        {kcFileStreamExportOld, 1352, u"File/Stream Export", true, false},
        {kcPatternJumpDownh1Select, 0, u"kcPatternJumpDownh1Select", true, false},
        {kcSetEditStepOnNoteEntry, 1317, u"Set edit step on note entry", false, true},
        {kcSetSpacing0, 0, u"", true, false},
        {kcChordModifier, 1316, u"Chord Modifier", false, true},
        {kcNoteCutOld, 1667, u"Note Cut", true, false},
        {kcNoteFade, 1791, u"Note Fade", false, false},
        {kcStartSampleCues, 1924, u"Preview Sample Cue 1", false, false},
        {static_cast<CommandID>(kcStartSampleCues + 8), 1932, u"Preview Sample Cue 9", false, false},
        {kcSampStartNotes, 0, u"Base octave C", true, false},
        {static_cast<CommandID>(kcCommentsStartNoteStops + 33), 0, u"Stop base octave +3 A", true, false},
        {kcOrderlistPatIndexIncrease, 1817, u"Increase pattern index ", false, false},
        {kcOpenItemInEditor, 2001, u"Open item in editor", false, false},
    };
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.slot);
        EXPECT_EQ(set.GetCommandID(row.slot), row.id);
        EXPECT_EQ(set.GetCommandText(row.slot), row.name);
        EXPECT_EQ(set.IsHidden(row.slot), row.hidden);
        EXPECT_EQ(set.IsDummy(row.slot), row.dummy);
        EXPECT_EQ(set.GetKeyListSize(row.slot), 0);
    }

    // A stored identifier names one command only, so that a file line can never reach two.
    std::set<std::uint32_t> ids;
    int named = 0;
    for (int slot = 0; slot < kcNumCommands; ++slot)
    {
        const auto cmd = static_cast<CommandID>(slot);
        // Identifier 0 is shared by many slots and is left out of the uniqueness check, but such a
        // slot must be hidden. For the others, insert reports false in second if the number was
        // seen before.
        if (set.GetCommandID(cmd) != 0)
            EXPECT_TRUE(ids.insert(set.GetCommandID(cmd)).second) << slot;
        else
            EXPECT_TRUE(set.IsHidden(cmd)) << slot;
        named += !set.GetCommandText(cmd).empty();
    }
    // Exactly 20 slots have an empty name, kcSetSpacing0 among them; adding or naming a slot
    // without a name changes this number.
    EXPECT_EQ(named, kcNumCommands - 20);
}
