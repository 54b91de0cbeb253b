/*
 * Fills a combo box with notes and compares the items' data, in order, with a list built from the
 * format's specification. A range of 0 to 0 asks for all the format has, special notes included;
 * an explicit range gives ordinary notes only.
 */
#include "zikdesk/dialogs/NoteLists.h"

#include <QComboBox>

#include <gtest/gtest.h>

TEST(NoteLists, TheFormatsRangeEndsWithTheSpecialNotesItOffers)
{
    for (const MODTYPE type : {MOD_TYPE_IT, MOD_TYPE_NATIVE, MOD_TYPE_XM})
    {
        CSoundFile song;
        song.InitializeForType(type);
        const FormatSpecification &limits = song.GetModSpecifications();
        QComboBox combo;
        FillNoteComboBoxForSong(combo, song, 0, 0, 0);
        std::vector<int> expected;
        for (int note = limits.noteMin; note <= limits.noteMax; note++)
            expected.push_back(note);
        // The special notes follow in rising order, 251 to 255, and 251 and 252 are expected for
        // the native type alone.
        if (type == MOD_TYPE_NATIVE)
            expected.insert(expected.end(), {251, 252});
        if (limits.hasNoteFade)
            expected.push_back(253);
        if (limits.hasNoteCut)
            expected.push_back(254);
        if (limits.hasNoteOff)
            expected.push_back(255);
        std::vector<int> listed;
        for (int i = 0; i < combo.count(); i++)
            listed.push_back(combo.itemData(i).toInt());
        EXPECT_EQ(listed, expected) << type;
        EXPECT_EQ(combo.itemText(0).toStdU16String(), song.NoteDisplayName(limits.noteMin, 0));
    }
    CSoundFile it;
    it.InitializeForType(MOD_TYPE_IT);
    EXPECT_TRUE(it.GetModSpecifications().hasNoteCut && it.GetModSpecifications().hasNoteOff);
}

TEST(NoteLists, AnExplicitRangeListsOnlyRealNotes)
{
    CSoundFile song;
    song.InitializeForType(MOD_TYPE_IT);
    QComboBox combo;
    // The upper end 200 lies beyond the last note: 120 items remain, the last holding 120, and
    // IT's note cut and note off are left out.
    FillNoteComboBoxForSong(combo, song, 0, 1, 200);
    EXPECT_EQ(combo.count(), 120);
    EXPECT_EQ(combo.itemData(119).toInt(), 120);
}
