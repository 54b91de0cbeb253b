/*
 * Drives the song properties dialog and the playback compatibility dialog through their widgets
 * and checks what they show, hand back and leave in the song. The properties tests build a small
 * song, open the dialog on it, set fields as a user would and close it. Accepting validates the
 * fields and fills the dialog's settings; the song takes them over when the test then calls
 * ApplyTo, whose result tells whether anything differed. Message boxes and nested modal dialogs
 * are answered by helpers that must be set up before the step that opens them. The compatibility
 * dialog works on a flag set and a type, without a song.
 */
#include "soundlib/model/FormatSpecification.h"
#include "tests/soundlib/SongBuilder.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "tests/zikdesk/songdlg/SongDialogTestSupport.h"
#include "zikdesk/songdlg/LegacyPlaybackSettingsDlg.h"
#include "zikdesk/songdlg/ModTypeDlg.h"
#include "zikdesk/songdlg/TempoSwingDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// Reads the entries in display order, so comparing the result with a list of texts checks both
// which choices are offered and how they are sorted.
QStringList Items(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// Picks the entry by the type held in its item data, not by its text, and the dialog has refilled
// its dependent fields by the time this returns. ASSERT_TRUE needs a void function, and a failure
// ends this helper, not the test that called it.
void ChooseType(CModTypeDlg &dialog, MODTYPE type)
{
    ASSERT_TRUE(CModTypeDlg::SelectData(dialog.TypeBox(), type));
}

// Finds a flag the type does not allow, for tests that need a legacy setting. The search starts at
// 1 because flag 0 is not the user's to change, which leaves 0 free to mean "none found"; callers
// assert a non-zero result before using it as an index.
std::size_t FirstFlagNotAllowed(MODTYPE type)
{
    const PlaybackCompatFlags allowed = CSoundFile::GetAllowedCompatFlags(type);
    for (std::size_t i = 1; i < PlaybackCompatFlags::Count; ++i)
    {
        if (!allowed[i])
            return i;
    }
    return 0;
}

// Opens one dialog for each starting type, since the offer depends on the chosen type and in
// places also on the song the dialog was opened with.
TEST(SongPropertiesDialog, TheTypeDecidesWhichFlagsAndModesAreOffered)
{
    SongBuilder xm(MOD_TYPE_XM, 4);
    xm->m_SongFlags = 0x10; // linear slides
    CModTypeDlg dialog(xm.Song());
    EXPECT_TRUE(dialog.FlagBox(CModTypeDlg::LinearSlides)->isChecked());
    // Unticked on purpose: after the way to MOD, where the box is locked, and back to XM, the tick
    // must come from the song's flags and not from this last state of the box.
    dialog.FlagBox(CModTypeDlg::LinearSlides)->setChecked(false);
    ChooseType(dialog, MOD_TYPE_MOD);
    EXPECT_FALSE(dialog.FlagBox(CModTypeDlg::LinearSlides)->isEnabled());
    EXPECT_FALSE(dialog.FlagBox(CModTypeDlg::ProTrackerMode)->isHidden());
    EXPECT_TRUE(dialog.FlagBox(CModTypeDlg::ExtendedFilter)->isHidden());
    ChooseType(dialog, MOD_TYPE_XM);
    EXPECT_TRUE(dialog.FlagBox(CModTypeDlg::LinearSlides)->isChecked()) << "back to the song's stored flags";
    EXPECT_EQ(Items(dialog.MixLevelsBox()).back(), "Compatible (FT2 Pan Law)");

    SongBuilder mod(MOD_TYPE_MOD, 4);
    // With this value the Amiga limits box starts ticked but locked. Clicking ProTracker mode
    // unlocks it, and the tick has to survive that.
    mod->m_SongFlags = 0x200000;
    CModTypeDlg modDialog(mod.Song());
    QCheckBox *amiga = modDialog.FlagBox(CModTypeDlg::AmigaLimits);
    EXPECT_TRUE(amiga->isChecked());
    EXPECT_FALSE(amiga->isEnabled());
    modDialog.FlagBox(CModTypeDlg::ProTrackerMode)->click();
    EXPECT_TRUE(amiga->isEnabled());
    EXPECT_TRUE(amiga->isChecked());
    EXPECT_FALSE(modDialog.TempoModeBox()->isEnabled()) << "MOD songs have no tempo settings";

    SongBuilder it(MOD_TYPE_IT, 4);
    it->m_TempoMode = TempoMode::Modern;
    // Mix level 1 must still be the chosen entry after the way through XM to the native type, even
    // though the native list begins with a different one.
    it->m_MixLevels = 1;
    CModTypeDlg itDialog(it.Song());
    EXPECT_TRUE(itDialog.SwingButton()->isEnabled());
    EXPECT_EQ(Items(itDialog.MixLevelsBox()), (QStringList{"Quaviro 1.17RC1", "Compatible"}));
    // An IT song that is already in modern mode keeps that mode on offer under XM. The native song
    // further down is in the same mode, but turning it into IT leaves classic alone in the list,
    // and the swing button goes with it.
    ChooseType(itDialog, MOD_TYPE_XM);
    EXPECT_EQ(Items(itDialog.TempoModeBox()), (QStringList{"Classic", "Modern (accurate)"}));
    EXPECT_EQ(itDialog.TempoModeBox()->currentData().toUInt(), 2u);
    ChooseType(itDialog, MOD_TYPE_NATIVE);
    EXPECT_EQ(Items(itDialog.MixLevelsBox()).front(), "Quaviro 1.17RC3");
    EXPECT_EQ(itDialog.MixLevelsBox()->currentData().toUInt(), 1u) << "the user's choice stays";

    SongBuilder native(MOD_TYPE_NATIVE, 4);
    native->m_TempoMode = TempoMode::Modern;
    CModTypeDlg nativeDialog(native.Song());
    EXPECT_EQ(Items(nativeDialog.TempoModeBox()).size(), 3);
    ChooseType(nativeDialog, MOD_TYPE_IT);
    EXPECT_EQ(Items(nativeDialog.TempoModeBox()), (QStringList{"Classic"}));
    EXPECT_FALSE(nativeDialog.SwingButton()->isEnabled());
    EXPECT_EQ(nativeDialog.ToolTipText(nativeDialog.SwingButton()),
              "Tempo swing is only available in modern tempo mode.");
}

TEST(SongPropertiesDialog, LeavingModernTempoConvertsTheTempo)
{
    struct Case
    {
        MODTYPE type;
        double bpm;
        std::uint32_t rowsPerBeat, speed;
        TempoMode mode;
        std::uint32_t stored;
    };
    // The expected values follow from bpm * rows per beat * speed, divided by 24 for classic and
    // by 60 for alternative. So 120 * 4 * 6 gives 120 or 48, and 91 * 5 * 6 / 60 gives 45.5. The
    // last case works out at 40 * 1 * 6 / 24 = 10 and is raised to 32.
    const Case cases[] = {
        {MOD_TYPE_NATIVE, 120, 4, 6, TempoMode::Classic, 1200000},
        {MOD_TYPE_NATIVE, 120, 4, 6, TempoMode::Alternative, 480000},
        {MOD_TYPE_NATIVE, 91, 5, 6, TempoMode::Alternative, 455000}, // keeps its fraction
        {MOD_TYPE_IT, 40, 1, 6, TempoMode::Classic, 320000},         // below the minimum
    };
    RecordingBoxes boxes;
    for (const Case &c : cases)
    {
        SongBuilder song(c.type, 4);
        song->m_TempoMode = TempoMode::Modern;
        // Tempos are stored in units of 1/10000, so 120 becomes 1200000 and 45.5 becomes 455000.
        song->m_DefaultTempo = static_cast<std::uint32_t>(c.bpm * 10000);
        song->m_DefaultSpeed = c.speed;
        song->m_DefaultRowsPerBeat = c.rowsPerBeat;
        song->m_DefaultRowsPerMeasure = 16;
        // A table that does swing, with factors that average to unity, so that finding it empty
        // afterwards shows that leaving the modern mode cleared it.
        song->m_TempoSwing = {0x1400000, 0xC00000, 0x1000000, 0x1000000};
        CModTypeDlg dialog(song.Song());
        ASSERT_TRUE(CModTypeDlg::SelectData(dialog.TempoModeBox(), static_cast<std::uint32_t>(c.mode)))
            << static_cast<int>(c.mode);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(song->m_TempoMode, TempoMode::Modern) << "OK alone writes nothing";
        EXPECT_TRUE(dialog.Settings().ApplyTo(song.Song()));
        EXPECT_EQ(song->m_DefaultTempo, c.stored) << c.bpm;
        EXPECT_TRUE(song->m_TempoSwing.empty()) << "only the modern mode swings";
    }
    // Neither the conversion nor the raise to the minimum asks the user anything.
    EXPECT_TRUE(boxes.boxes.empty());
}

// Each row of a beat gets a swing factor and a slider: no more rows than a pattern of the type holds.
TEST(SongPropertiesDialog, RowsPerBeatAndMeasureStopAtTheTypesRowLimit)
{
    SongBuilder song(MOD_TYPE_IT, 4);
    CModTypeDlg dialog(song.Song());
    const std::uint32_t itRows = ModSpecs::ForType(MOD_TYPE_IT).rowsMax;
    for (QLineEdit *edit : {dialog.RowsPerBeatEdit(), dialog.RowsPerMeasureEdit()})
    {
        // Typed key by key so that the input passes the field's own checks, as setText would not
        // be held to a validator.
        edit->clear();
        QTest::keyClicks(edit, "999999999");
        EXPECT_LE(edit->text().toUInt(), itRows);
        // An empty field reads as 0 and would pass the limit check above, so at least one digit
        // has to have been accepted.
        EXPECT_GE(edit->text().size(), 1);
    }
    dialog.RowsPerMeasureEdit()->setText(QString::number(itRows));
    ChooseType(dialog, MOD_TYPE_MOD);
    const std::uint32_t modRows = ModSpecs::ForType(MOD_TYPE_MOD).rowsMax;
    // The clamp can be seen only if the new type's limit is really lower than the value just
    // entered.
    ASSERT_LT(modRows, itRows);
    EXPECT_EQ(dialog.RowsPerMeasureEdit()->text().toUInt(), modRows) << "a smaller type's limit clamps the field";
}

// The fields show a song's rows per beat and measure cut to the type's limit; an OK that left them as they
// showed keeps the song's own values, and a field the user changed alone changes.
TEST(SongPropertiesDialog, AnUntouchedRowsFieldKeepsTheSongsValue)
{
    SongBuilder song(MOD_TYPE_IT, 4);
    const std::uint32_t limit = ModSpecs::ForType(MOD_TYPE_IT).rowsMax;
    // Both values lie above the limit by different amounts, so a mix-up of the two fields, or a
    // write of the clamped number, would show in the settings.
    song->m_DefaultRowsPerBeat = limit + 500;
    song->m_DefaultRowsPerMeasure = limit + 1000;
    {
        CModTypeDlg dialog(song.Song());
        EXPECT_EQ(dialog.RowsPerBeatEdit()->text().toUInt(), limit);
        dialog.accept();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.Settings().rowsPerBeat, limit + 500);
        EXPECT_EQ(dialog.Settings().rowsPerMeasure, limit + 1000);
        // ApplyTo compares before it reports: with the stored 500 and 1000 rows above the limit
        // handed back as they were, there is no change to tell of.
        EXPECT_FALSE(dialog.Settings().ApplyTo(song.Song())) << "nothing changed";
        EXPECT_EQ(song->m_DefaultRowsPerBeat, limit + 500);
    }
    CModTypeDlg dialog(song.Song());
    // Editing one field must not make the other count as edited: rows per beat becomes 8, while
    // rows per measure still hands back the song's value and not the clamped one on show.
    dialog.RowsPerBeatEdit()->clear();
    QTest::keyClicks(dialog.RowsPerBeatEdit(), "8");
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Settings().rowsPerBeat, 8u);
    EXPECT_EQ(dialog.Settings().rowsPerMeasure, limit + 1000);
}

TEST(SongPropertiesDialog, ValidationKeepsTheDialogOpen)
{
    RecordingBoxes boxes;
    // The 40 channels exceed the 32 that S3M offers, which is what brings up the question about
    // reducing them later on.
    SongBuilder song(MOD_TYPE_IT, 40);
    const std::uint32_t flags = song->m_SongFlags;
    CModTypeDlg dialog(song.Song());
    dialog.RowsPerBeatEdit()->setText("8");
    dialog.RowsPerMeasureEdit()->setText("4");
    dialog.accept();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"Error: Rows per measure must be greater than or equal to rows per beat.");
    EXPECT_NE(dialog.result(), QDialog::Accepted);

    // Puts the rows in order again, so the next box can come only from the channel question.
    dialog.RowsPerMeasureEdit()->setText("16");
    ChooseType(dialog, MOD_TYPE_S3M);
    // The answer is set before accept, because the box is answered while accept is still running.
    boxes.answer = MessageBoxResult::No;
    dialog.accept();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_NE(boxes.boxes[1].text.find(u"reducing channel number is required"), zik::ustring::npos);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(song->m_SongFlags, flags);
    EXPECT_EQ(song->m_DefaultRowsPerBeat, 4u) << "nothing written before the questions are through";

    // The same dialog is accepted again after the refusal: answering No must leave it usable, with
    // the type and fields as entered.
    boxes.answer = MessageBoxResult::Yes;
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_nType, MOD_TYPE_S3M);
    EXPECT_EQ(dialog.m_nChannels, 32) << "the list of the new type ends at its maximum";
}

TEST(SongPropertiesDialog, CompatibilityStateAndDefaults)
{
    SongBuilder song(MOD_TYPE_IT, 4);
    PlaybackCompatFlags flags = CSoundFile::GetDefaultCompatFlags(MOD_TYPE_IT);
    // Flags 0 and 4 are turned away from their defaults, whichever way those stand, to show that
    // the dialog leaves them out when it judges the settings.
    flags.Set(0, !flags[0]);
    flags.Set(4, !flags[4]);
    song->m_CompatFlags = flags;
    CModTypeDlg dialog(song.Song());
    EXPECT_FALSE(dialog.SetDefaultsButton()->isEnabled()) << "flags 0 and 4 are not the user's";
    EXPECT_EQ(dialog.CompatText()->text(),
              "Compatibility settings are currently optimal. It is advised to not edit them.");

    const std::size_t quirk = FirstFlagNotAllowed(MOD_TYPE_IT);
    ASSERT_NE(quirk, 0u);
    PlaybackCompatFlags legacy = CSoundFile::GetDefaultCompatFlags(MOD_TYPE_IT);
    // One flag outside the type's allowed set is enough to make the settings count as legacy,
    // which shows in the button, the text and the icon together.
    legacy.Set(quirk);
    song->m_CompatFlags = legacy;
    CModTypeDlg legacyDialog(song.Song());
    EXPECT_TRUE(legacyDialog.SetDefaultsButton()->isEnabled());
    EXPECT_TRUE(legacyDialog.CompatText()->text().startsWith("Playback settings have been set to legacy"));
    EXPECT_FALSE(legacyDialog.CompatIcon()->pixmap().isNull());
    legacyDialog.SetDefaultsButton()->click();
    EXPECT_FALSE(legacyDialog.SetDefaultsButton()->isEnabled());
    EXPECT_TRUE(legacyDialog.CompatIcon()->pixmap().isNull());
}

TEST(SongPropertiesDialog, OkWritesTheSongWhileItPlaysAndCancelLeavesIt)
{
    SongBuilder song(MOD_TYPE_NATIVE, 4);
    song->m_TempoMode = TempoMode::Modern;
    song->m_DefaultRowsPerBeat = 2;
    song->m_DefaultRowsPerMeasure = 8;
    song->m_SongFlags = 0;
    // Keeps reading the song while the dialogs open, edit and write; the block count at the end
    // proves that it ran. Declared after the song, it is destroyed before it.
    RenderReader render(song.Song());
    {
        CModTypeDlg dialog(song.Song());
        dialog.FlagBox(CModTypeDlg::LinearSlides)->setChecked(true);
        dialog.reject();
        EXPECT_EQ(song->m_SongFlags, 0u);
    }
    CModTypeDlg dialog(song.Song());
    dialog.RowsPerBeatEdit()->setText("3");
    dialog.RowsPerMeasureEdit()->setText("12");
    bool swingSeen = false;
    // Registered before the click, because click() does not return until the swing dialog has
    // closed.
    auto answer = AnswerNextModal<CTempoSwingDlg>(
        [&](CTempoSwingDlg &swing)
        {
            // The song has to hold the typed 3 rows at this moment, though its own value is 2.
            // Both are checked inside the callback, since the loan ends with the dialog.
            swingSeen = swing.NumRows() == 3 && song->m_DefaultRowsPerBeat == 3;
            // Row 0 goes to twice unity while the other two stay at one, a sum of 4. Scaled back
            // to a sum of 3, the factors are 1.5, 0.75 and 0.75, so the first ends above unity.
            swing.Slider(0)->setValue(500);
            swing.accept();
        });
    dialog.SwingButton()->click();
    ASSERT_TRUE(swingSeen) << "the swing edits as many rows as typed";
    EXPECT_EQ(song->m_DefaultRowsPerBeat, 2u) << "lent only while the swing dialog is open";
    EXPECT_TRUE(song->m_TempoSwing.empty());
    EXPECT_EQ(dialog.WorkingSwing().size(), 3u);
    EXPECT_TRUE(dialog.ToolTipText(dialog.SwingButton()).startsWith("Swing setting: "));

    auto compat =
        AnswerNextModal<CLegacyPlaybackSettingsDlg>([&](CLegacyPlaybackSettingsDlg &settings) { settings.accept(); });
    dialog.CompatButton()->click();
    // The refresh after the compatibility settings starts the ticks again from the song's flags.
    EXPECT_FALSE(dialog.FlagBox(CModTypeDlg::LinearSlides)->isChecked());
    dialog.FlagBox(CModTypeDlg::LinearSlides)->setChecked(true);
    dialog.FlagBox(CModTypeDlg::CompatibleGxx)->setChecked(true);
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.Settings().ApplyTo(song.Song()));
    // The mask covers the two boxes ticked above: 0x10 for linear slides and 0x08 for the other.
    EXPECT_EQ(song->m_SongFlags & 0x18, 0x18u);
    EXPECT_EQ(song->m_DefaultRowsPerBeat, 3u);
    EXPECT_EQ(song->m_DefaultRowsPerMeasure, 12u);
    EXPECT_EQ(song->m_TempoSwing, dialog.WorkingSwing());
    EXPECT_GT(song->m_TempoSwing[0], TempoSwing::Unity);
    EXPECT_GT(render.Blocks(), 0u);
}

TEST(PlaybackCompatibilityDialog, SearchTicksAndDefaults)
{
    const std::size_t quirk = FirstFlagNotAllowed(MOD_TYPE_XM);
    ASSERT_NE(quirk, 0u);
    PlaybackCompatFlags flags = CSoundFile::GetDefaultCompatFlags(MOD_TYPE_XM);
    flags.Set(quirk);
    CLegacyPlaybackSettingsDlg dialog(nullptr, flags, MOD_TYPE_XM);
    QListWidgetItem *item = nullptr;
    for (int row = 0; row < dialog.List()->count(); ++row)
    {
        // The flag's index is kept in the item's user data; the row number says nothing about it,
        // as the list leaves flags out and can be filtered.
        if (dialog.List()->item(row)->data(Qt::UserRole).toInt() == static_cast<int>(quirk))
            item = dialog.List()->item(row);
    }
    ASSERT_NE(item, nullptr) << "a flag set but not allowed is listed";
    // The partial tick marks a flag that is set although the type does not allow it.
    EXPECT_EQ(item->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(dialog.Flags()[quirk]);
    EXPECT_TRUE(dialog.DefaultsButton()->isEnabled());
    // One click on its box clears it; another sets it back as it was.
    dialog.show();
    QListWidget &list = *dialog.List();
    // Scrolled into view first, because the item's rectangle is taken in viewport coordinates and
    // a click outside the visible part would miss.
    list.scrollToItem(item);
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.rect = list.visualItemRect(item);
    // The style reserves room for the tick box only if the option says there is one. Without this
    // feature the computed point would not be the box.
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = item->text();
    const QPoint box = list.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &list).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, box);
    EXPECT_EQ(item->checkState(), Qt::Unchecked);
    EXPECT_FALSE(dialog.Flags()[quirk]);
    EXPECT_FALSE(dialog.DefaultsButton()->isEnabled());
    // The second click must bring back the partial tick, not a full one, and the third shows that
    // the cycle goes on from there.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, box);
    EXPECT_EQ(item->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(dialog.Flags()[quirk]);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, box);
    EXPECT_FALSE(dialog.Flags()[quirk]);

    // The filter is case-sensitive and leaves the hidden flags alone.
    CLegacyPlaybackSettingsDlg it(nullptr, CSoundFile::GetDefaultCompatFlags(MOD_TYPE_IT), MOD_TYPE_IT);
    const PlaybackCompatFlags beforeFilter = it.Flags();
    it.SearchBox()->setText("IT");
    const int upper = it.List()->count();
    ASSERT_GT(upper, 0);
    for (int row = 0; row < upper; ++row)
        EXPECT_TRUE(it.List()->item(row)->text().contains("IT")) << it.List()->item(row)->text().toStdString();
    // Acts on whatever item is first at the time of the call, so the filter in force decides which
    // flag is flipped.
    const auto flip = [&it]
    {
        QListWidgetItem *first = it.List()->item(0);
        first->setCheckState(first->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    };
    flip();
    EXPECT_TRUE(it.DefaultsButton()->isEnabled());
    it.SearchBox()->setText("it");
    // The same letters in lower case find a different number of flags, which they could not do if
    // case were ignored.
    EXPECT_NE(it.List()->count(), upper);
    it.SearchBox()->clear();
    std::size_t changed = 0;
    // Each differing flag adds 1. The sum must be exactly 1: the flip made under the filter
    // outlives two changes of the search text, and no hidden flag moved with it.
    for (std::size_t i = 0; i < PlaybackCompatFlags::Count; ++i)
        changed += it.Flags()[i] != beforeFilter[i];
    EXPECT_EQ(changed, 1u);

    it.DefaultsButton()->click();
    EXPECT_EQ(it.Flags(), CSoundFile::GetDefaultCompatFlags(MOD_TYPE_IT));
    EXPECT_FALSE(it.DefaultsButton()->isEnabled());
    flip();
    EXPECT_TRUE(it.DefaultsButton()->isEnabled()) << "a tick away from the defaults";

    // The text of a flag can depend on the type: flag 40 gets a condition added for IT.
    EXPECT_EQ(CLegacyPlaybackSettingsDlg::FlagText(40, MOD_TYPE_XM),
              "Reset note-off on portamento if there is an instrument number");
    EXPECT_EQ(CLegacyPlaybackSettingsDlg::FlagText(40, MOD_TYPE_IT),
              "Reset note-off on portamento if there is an instrument number in Compatible Gxx mode");
}

} // namespace
