// The Display page on settings over a private "zikdesk.ini": fonts, highlights and colours as stored, the colour
// list and its buttons, the preview's pixels, schemes and scheme files, and what OK stores.

#include "soundlib/Sndfile.h"
#include "tests/zikdesk/setup/ModalAnswer.h"
#include "tests/zikdesk/setup/SetupPageTestSupport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/doc/SongSettingsStore.h"
#include "zikdesk/pattern/PatternPalette.h"
#include "zikdesk/pattern/PatternViewSeams.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"
#include "zikdesk/setup/ColourSchemes.h"
#include "zikdesk/setup/OptionsColors.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace
{

using SetupPageTest::ModalAnswer;

// Types over a field as a user would: the selection makes the first key replace the old text, and
// key events raise textEdited, which setText() does not. An empty text sends no keys and leaves
// the field as it was.
void Type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// The set of distinct colours in an image. Converting to RGB32 and setting the top byte gives each
// entry full alpha, so it can be looked up with the values Colour() returns.
std::set<QRgb> ColoursOf(const QImage &image)
{
    std::set<QRgb> colours;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); y++)
        for (int x = 0; x < rgb.width(); x++)
            colours.insert(rgb.pixel(x, y) | 0xFF000000u);
    return colours;
}

// Runs the page on a sheet over the fixture's settings. Tests write m_Settings first and call
// Sheet() afterwards, so the page opens on those values; message boxes and file requests are then
// read back from m_User.
class DisplayPageTest : public SetupPageTest::SettingsFile
{
protected:
    // Builds a new sheet holding one page. The hook captures the fixture to count in m_Applied, so
    // the sheet must not outlive the test; each test keeps it in a local or a temporary.
    std::unique_ptr<OnSheet<COptionsColors>> Sheet()
    {
        return std::make_unique<OnSheet<COptionsColors>>(
            [&](QWidget *p)
            {
                COptionsColors::Hooks hooks;
                hooks.coloursApplied = [this] { m_Applied++; };
                hooks.configFolder = m_Paths.m_ConfigFolder;
                return new COptionsColors(*m_Settings, std::move(hooks), p);
            });
    }
    static QComboBox *List(COptionsColors &page) { return page.Control<QComboBox>(1201); }
    // The colour buttons have consecutive ids, so i runs from 0 to 2 for 1001 to 1003.
    static QPushButton *Button(COptionsColors &page, int i) { return page.Control<QPushButton>(1001 + i); }
    // Colours that tell every slot apart.
    static AppSettings::Colors Distinct()
    {
        // Slot i gets 0x0B0703 times (i + 1), cut to 24 bits: slot 0 is 0x0B0703, slot 1 is
        // 0x160E06, and slot 23 overflows from 0x108A848 to 0x08A848. The factor is odd, so the
        // cut cannot make two slots equal, and a colour found in the preview points to exactly one
        // slot.
        AppSettings::Colors colours{};
        for (std::size_t i = 0; i < colours.size(); i++)
            colours[i] = static_cast<std::uint32_t>(0x0B0703 * (i + 1)) & 0xFFFFFF;
        return colours;
    }
    // Turns a stored value into an opaque pixel value, the form in which ColoursOf() collects
    // them.
    static QRgb Colour(std::uint32_t stored) { return ColorFromStored(stored) | 0xFF000000u; }

    // Answers to file dialogs are queued here before the click that asks for them; a request that
    // finds the queue empty counts as cancelled.
    ScriptedUserInteraction m_User;
    int m_Applied = 0;
};

// For the built-in fonts the entry is twice the zoom step, plus one for the large face: "@2" with
// size 1 gives 2 * 1 + 1 = 3. The step stops at 2, so "@2" with size 9 gives 5.
TEST_F(DisplayPageTest, StoredFontsSelectTheirEntry)
{
    struct Case
    {
        FontSetting font;
        int entry;
        const char *text;
    };
    const Case cases[] = {
        {{u"@1", 0, 0}, 0, "Built-in (small)"},
        {{u"", 1, 0}, 2, "Built-in (small, x2)"}, // what the pattern view draws for a font without a face
        {{u"@2", 1, 0}, 3, "Built-in (large, x2)"},
        {{u"@1", 2, 0}, 4, "Built-in (small, x3)"},
        {{u"@2", 9, 0}, 5, "Built-in (large, x3)"}, // a size no version wrote: the largest zoom
        {{u"Mono Face", 105, 1}, 6, "Mono Face, 10"},
    };
    for (const Case &c : cases)
    {
        // Names the failing case in the output, as the checks below are shared by the whole table.
        SCOPED_TRACE(c.text);
        m_Settings->m_PatternFont = c.font;
        // The page is built anew for each case, after the setting has changed, because the
        // selection under test is the one made on opening.
        auto sheet = Sheet();
        QComboBox *fonts = sheet->page->Control<QComboBox>(1202);
        EXPECT_EQ(fonts->currentIndex(), c.entry);
        EXPECT_EQ(fonts->currentText(), QString::fromUtf8(c.text));
        // A real face adds a seventh entry of its own; the built-in fonts leave the list at six.
        // Its size is kept in tenths of a point, so 105 is shown as 10.
        EXPECT_EQ(fonts->count(), c.entry == 6 ? 7 : 6);
    }
    // The pattern font is still "Mono Face" from the last case, so this button has to be showing a
    // different font setting. The temporary sheet lives until the end of the statement, long
    // enough for the text to be read.
    EXPECT_EQ(Sheet()->page->Control<QPushButton>(1010)->text(), QStringLiteral("Courier New, 12"));
}

// Each option is moved away from its starting value before OK, and the file is read with a
// fallback that differs from the expected value, so a key that was not written fails the check.
TEST_F(DisplayPageTest, OkStoresTheOptions)
{
    m_Settings->m_PatternFont = FontSetting{u"@1", 0, FontSetting::Italic};
    // The low byte 0x55 has both 0x04 and 0x40 set, which gives the clicks below two bits to
    // clear.
    m_Settings->m_PatternSetup = 0xD7037155u;
    auto sheet = Sheet();
    COptionsColors &page = *sheet->page;
    EXPECT_TRUE(page.Control<QCheckBox>(1701)->isChecked());
    EXPECT_TRUE(page.Control<QCheckBox>(1702)->isChecked());
    EXPECT_TRUE(page.Control<QCheckBox>(1704)->isChecked());
    EXPECT_TRUE(page.Control<QCheckBox>(1705)->isChecked());
    EXPECT_TRUE(page.Control<QRadioButton>(1401)->isChecked());
    EXPECT_EQ(page.Control<QLineEdit>(2226)->text(), QStringLiteral("16"));
    EXPECT_EQ(page.Control<QLineEdit>(2227)->text(), QStringLiteral("4"));
    // Filling the controls from the settings must not count as a change by the user.
    EXPECT_FALSE(page.IsModified());

    page.Control<QCheckBox>(1702)->click();
    page.Control<QCheckBox>(1701)->click();
    page.Control<QCheckBox>(1705)->click();
    page.Control<QRadioButton>(1402)->click();
    // Entry 5 is the large face at the highest zoom, stored as "@2" with size 2. Italic has no
    // place in the entry, so it has to be carried over from the old setting.
    page.Control<QComboBox>(1202)->setCurrentIndex(5);
    Type(page.Control<QLineEdit>(2226), QStringLiteral("12"));
    Type(page.Control<QLineEdit>(2227), QStringLiteral("3"));
    EXPECT_TRUE(page.IsModified());
    sheet->OK();

    // Only the two bits belonging to clicked boxes go: the low byte falls from 0x55 to 0x11, and
    // the bits this page does not show stay as they were.
    EXPECT_EQ(Stored<std::uint32_t>(u"Pattern Editor", u"PatternSetup", 0), 0xD7037155u & ~0x44u);
    EXPECT_FALSE(Stored<bool>(u"Display", u"RememberSongWindows", true));
    EXPECT_TRUE(Stored<bool>(u"Display", u"AccidentalFlats", false));
    EXPECT_EQ(Stored<FontSetting>(u"Pattern Editor", u"Font", FontSetting{}),
              (FontSetting{u"@2", 2, FontSetting::Italic}))
        << "a built-in font keeps the style flags";
    EXPECT_EQ(Stored<std::uint32_t>(u"Pattern Editor", u"RowSpacing", 0), 12u);
    EXPECT_EQ(Stored<std::uint32_t>(u"Pattern Editor", u"RowSpacing2", 0), 3u);
    // The hook runs once for the whole OK, not once for each changed option.
    EXPECT_EQ(m_Applied, 1);
    EXPECT_EQ(CSoundFile::GetNoteNames()[1], u"Db");
    // The note names are static in CSoundFile and outlive this test, so they are set back to
    // sharps for whatever runs next in the process. The checks above are EXPECTs, which do not
    // return early, so this line is reached even when one fails.
    CSoundFile::SetNoteNames(&CSoundFile::NoteNamesSharp());
}

// The two highlights are checked together when the page is left: 4 over 8 is refused with a
// warning, 8 over 8 is accepted.
TEST_F(DisplayPageTest, APrimaryHighlightBelowTheSecondaryKeepsThePage)
{
    auto sheet = Sheet();
    COptionsColors &page = *sheet->page;
    Type(page.Control<QLineEdit>(2226), QStringLiteral("4"));
    Type(page.Control<QLineEdit>(2227), QStringLiteral("8"));
    sheet->OK();
    ASSERT_EQ(m_User.boxes.size(), 1u);
    EXPECT_EQ(m_User.boxes[0].text, u"Error: Primary highlight must be greater than or equal secondary highlight.");
    // The mask keeps the icon part of the flags, so the check does not depend on which buttons the
    // box had.
    EXPECT_EQ(m_User.boxes[0].flags & 0xF0, MessageBoxFlags::IconWarning);
    // The fallback of 99 comes back only if the key is missing from the file, which shows that the
    // refused OK stopped before writing.
    EXPECT_EQ(Stored<std::uint32_t>(u"Pattern Editor", u"RowSpacing", 99), 99u) << "nothing stored";
    // The secondary field was typed in last, so the focus can only be here because the refusal
    // moved it to the primary one.
    EXPECT_EQ(sheet->sheet->focusWidget(), page.Control<QLineEdit>(2226));

    Type(page.Control<QLineEdit>(2226), QStringLiteral("8"));
    EXPECT_TRUE(page.OnKillActive()) << "equal values pass";
    // The count still holds the first warning alone; the accepted values added none.
    EXPECT_EQ(m_User.boxes.size(), 1u);
}

TEST_F(DisplayPageTest, EachEntryShowsItsSlots)
{
    auto sheet = Sheet();
    COptionsColors &page = *sheet->page;
    QComboBox *list = List(page);
    ASSERT_EQ(list->count(), 13);
    list->setCurrentIndex(list->findText(QStringLiteral("Invalid Commands")));
    // isHidden() tells whether the page hid the button itself, whereas isVisible() would also
    // depend on the windows around it being shown.
    EXPECT_FALSE(Button(page, 0)->isHidden());
    EXPECT_TRUE(Button(page, 1)->isHidden());
    EXPECT_TRUE(Button(page, 2)->isHidden());
    EXPECT_EQ(page.Control<QLabel>(1301)->text(), QStringLiteral("Invalid Note:"));
    list->setCurrentIndex(list->findText(QStringLiteral("Instrument Editor")));
    for (int i = 0; i < 3; i++)
        EXPECT_FALSE(Button(page, i)->isHidden()) << i;
    EXPECT_EQ(page.Control<QLabel>(1302)->text(), QStringLiteral("Envelopes (Release):"));

    // The spin walks the list and stops at its ends.
    QSpinBox *spin = page.Control<QSpinBox>(1851);
    // The spin runs against the list index: stepping down moves towards the last entry, stepping
    // up towards the first. From 12, down stays at 12 and up goes to 11.
    list->setCurrentIndex(12);
    spin->stepDown();
    EXPECT_EQ(list->currentIndex(), 12);
    spin->stepUp();
    EXPECT_EQ(list->currentIndex(), 11);
    // The spin holds no position of its own. Its value is back at 0 after a step, and the list's
    // index is what counts.
    EXPECT_EQ(spin->value(), 0);
    list->setCurrentIndex(0);
    spin->stepUp();
    EXPECT_EQ(list->currentIndex(), 0);
}

// The third button of "Note Highlight" stands for slot 12. A cancelled dialog must leave that slot
// and the modified mark alone, even though a colour had been picked in it.
TEST_F(DisplayPageTest, AChosenColourGoesToItsSlotAndItsButton)
{
    auto sheet = Sheet();
    COptionsColors &page = *sheet->page;
    QComboBox *list = List(page);
    list->setCurrentIndex(list->findText(QStringLiteral("Note Highlight")));
    const std::uint32_t before = page.Colours()[12];
    {
        // The answer has to be in place before the click, because the click opens a modal dialog
        // and does not return until that is closed. The block ends this helper before the next one
        // is set up.
        ModalAnswer<QColorDialog> cancel(
            [](QColorDialog &dialog)
            {
                dialog.setCurrentColor(QColor(1, 2, 3));
                dialog.reject();
            });
        Button(page, 2)->click();
        EXPECT_TRUE(cancel.Answered());
    }
    EXPECT_EQ(page.Colours()[12], before);
    EXPECT_FALSE(page.IsModified());

    ModalAnswer<QColorDialog> choose(
        [](QColorDialog &dialog)
        {
            dialog.setCurrentColor(QColor(0x12, 0x34, 0x56));
            dialog.accept();
        });
    Button(page, 2)->click();
    ASSERT_TRUE(choose.Answered());
    // Stored colours hold blue in the high byte and red in the low one, so red 0x12, green 0x34,
    // blue 0x56 becomes 0x563412.
    EXPECT_EQ(page.Colours()[12], 0x563412u) << "volume";
    EXPECT_TRUE(page.IsModified());
    QPushButton *button = Button(page, 2);
    const QImage face = button->grab().toImage();
    // The middle of the button is sampled, away from the edge its frame is drawn on.
    EXPECT_EQ(QColor(face.pixel(face.width() / 2, face.height() / 2)), QColor(0x12, 0x34, 0x56));
    sheet->OK();
    // The choice was made on the page's working copy; OK is what carries it into the settings.
    EXPECT_EQ(m_Settings->m_Colors[12], 0x563412u);
}

TEST_F(DisplayPageTest, SchemesStartFromTheDefault)
{
    // Starting from colours unlike any scheme exposes leftovers: a slot that a scheme does not set
    // must come from the default, not from the user's old value.
    m_Settings->m_Colors = Distinct();
    auto sheet = Sheet();
    COptionsColors &page = *sheet->page;
    QComboBox *presets = page.Control<QComboBox>(1203);
    ASSERT_EQ(presets->count(), 67);
    EXPECT_EQ(presets->itemText(0), QStringLiteral("Choose a Colour Scheme..."));
    presets->setCurrentIndex(5);
    // Two entries precede the built-in schemes in the list, so list index 5 is scheme 5 - 2 = 3.
    const auto &scheme = ColourSchemes::BuiltIn()[3];
    EXPECT_EQ(presets->currentText(), QString::fromStdString(scheme.name));
    EXPECT_EQ(page.Colours(), ColourSchemes::Apply(scheme));
    presets->setCurrentIndex(presets->findText(QStringLiteral("Quaviro (Default)")));
    AppSettings::Colors defaults;
    AppSettings::DefaultColourScheme(defaults);
    EXPECT_EQ(page.Colours(), defaults) << "every slot";
    EXPECT_TRUE(page.IsModified());
}

// Loading works the other way round from the preset list: a file's entries are laid over the
// current working colours, and slots it does not name are kept. The expected array is carried from
// step to step, so the order of the loads matters.
TEST_F(DisplayPageTest, SchemeFilesLoadAndSaveThroughTheFileDialog)
{
    m_Settings->m_Colors = Distinct();
    auto sheet = Sheet();
    COptionsColors &page = *sheet->page;
    const auto file = Folder() / "only0.zikcolor";
    WriteFile("only0.zikcolor", "[Colors]\nColor00=65280\n");
    // The dialog's answer is queued before the click, since the click asks for it at once.
    m_User.fileAnswers.push_back(FileDialogAnswer{{zik::FilePath::FromStdPath(file).ToWide()}, 0});
    page.Control<QPushButton>(2387)->click();
    ASSERT_EQ(m_User.fileRequests.size(), 1u);
    EXPECT_TRUE(m_User.fileRequests[0].load);
    EXPECT_EQ(m_User.fileRequests[0].defaultExtension, u"zikcolor");
    EXPECT_EQ(m_User.fileRequests[0].workingDirectory, m_Paths.m_ConfigFolder.ToWide());
    AppSettings::Colors expected = Distinct();
    expected[0] = 65280;
    EXPECT_EQ(page.Colours(), expected) << "the file's one colour over the user's";
    EXPECT_TRUE(m_User.boxes.empty());

    // A damaged file says what it could not read and leaves those slots; one with nothing usable changes nothing.
    WriteFile("damaged.zikcolor", "[Colors]\nColor01=-5\nColor02=12\nColor03=99999999\nColor0");
    m_User.fileAnswers.push_back(
        FileDialogAnswer{{zik::FilePath::FromStdPath(Folder() / "damaged.zikcolor").ToWide()}, 0});
    page.Control<QPushButton>(2387)->click();
    // Of the four entries only Color02 is usable. -5 is negative, 99999999 is above the 24-bit
    // limit of 16777215, and the last line has no value, so slots 1 and 3 keep their earlier
    // colours.
    expected[2] = 12;
    EXPECT_EQ(page.Colours(), expected);
    ASSERT_EQ(m_User.boxes.size(), 1u);
    EXPECT_NE(m_User.boxes[0].text.find(u"Line 2: \"-5\" is not a colour."), zik::ustring::npos);
    EXPECT_NE(m_User.boxes[0].text.find(u"Line 5: \"Color0\" is not an entry."), zik::ustring::npos);
    WriteFile("random.zikcolor", "just some text\n[Other]\nColor00=1\n");
    m_User.fileAnswers.push_back(
        FileDialogAnswer{{zik::FilePath::FromStdPath(Folder() / "random.zikcolor").ToWide()}, 0});
    page.Control<QPushButton>(2387)->click();
    // The file does contain a Color00 entry, but under another section, so it must not be taken.
    EXPECT_EQ(page.Colours(), expected);
    ASSERT_EQ(m_User.boxes.size(), 2u);
    EXPECT_NE(m_User.boxes[1].text.find(u"no colour was changed"), zik::ustring::npos);
    // Emptied so that the failed save at the end can expect exactly one box.
    m_User.boxes.clear();

    // Cancel leaves the working copy; a save then load gives every slot back.
    page.Control<QPushButton>(2387)->click();
    // No answer was queued for this click, which the scripted dialog treats as Cancel.
    EXPECT_EQ(page.Colours(), expected);
    const auto saved = Folder() / "saved.zikcolor";
    m_User.fileAnswers.push_back(FileDialogAnswer{{zik::FilePath::FromStdPath(saved).ToWide()}, 0});
    page.Control<QPushButton>(2388)->click();
    EXPECT_FALSE(m_User.fileRequests.back().load);
    // An empty second argument is passed instead of the expected colours, so a slot left out of
    // the saved file could not be filled in from the very values it is compared with.
    EXPECT_EQ(ColourSchemes::LoadFile(zik::FilePath::FromStdPath(saved), {}).colors, expected);

    // A save that fails says so.
    std::ofstream(Folder() / "in the way") << "a file";
    // "in the way" was just written as a plain file, so a path that uses it as a folder cannot be
    // opened and the save has to fail.
    m_User.fileAnswers.push_back(
        FileDialogAnswer{{zik::FilePath::FromStdPath(Folder() / "in the way/x.zikcolor").ToWide()}, 0});
    page.Control<QPushButton>(2388)->click();
    ASSERT_EQ(m_User.boxes.size(), 1u);
    EXPECT_NE(m_User.boxes[0].text.find(u"Unable to save the colour scheme"), zik::ustring::npos);
}

TEST_F(DisplayPageTest, ThePreviewPaintsWithTheWorkingColours)
{
    m_Settings->m_Colors = Distinct();
    const AppSettings::Colors c = Distinct();
    auto sheet = Sheet();
    COptionsColors &page = *sheet->page;
    // Effect highlighting is on at this point, so the band holds the separate colours of notes,
    // instruments, volumes and effects.
    const QImage lit = page.PreviewBand();
    ASSERT_EQ(lit.size(), QSize(88, 39));
    const std::set<QRgb> litColours = ColoursOf(lit);
    for (const std::size_t slot : {0u, 1u, 9u, 10u, 11u, 12u, 13u, 14u, 15u})
        EXPECT_TRUE(litColours.count(Colour(c[slot]))) << "slot " << slot;

    // Without effect highlighting, notes, instruments, volumes and effects are text.
    page.Control<QCheckBox>(1702)->click();
    const QImage plain = page.PreviewBand();
    const std::set<QRgb> plainColours = ColoursOf(plain);
    for (const std::size_t slot : {10u, 11u, 12u, 13u, 14u, 15u})
        EXPECT_FALSE(plainColours.count(Colour(c[slot]))) << "slot " << slot;
    // Compares both bands pixel by pixel. Each one that differs must now have the text colour of
    // slot 1, so switching the option off may recolour glyphs but not move them or touch the
    // background.
    int changed = 0;
    for (int y = 0; y < 39; y++)
        for (int x = 0; x < 88; x++)
            if (lit.pixel(x, y) != plain.pixel(x, y))
            {
                changed++;
                EXPECT_EQ(plain.pixel(x, y) | 0xFF000000u, Colour(c[1])) << x << "," << y;
            }
    // Guards the loop above, which would pass without checking anything if the two bands were
    // identical.
    EXPECT_GT(changed, 50);

    // The marked row takes the entry's colours; the editors show their own bands.
    QComboBox *list = List(page);
    list->setCurrentIndex(list->findText(QStringLiteral("Play Cursor")));
    EXPECT_TRUE(ColoursOf(page.PreviewBand()).count(Colour(c[7])));
    EXPECT_TRUE(ColoursOf(page.PreviewBand()).count(Colour(c[8])));
    list->setCurrentIndex(list->findText(QStringLiteral("Sample Editor")));
    for (const std::size_t slot : {6u, 25u, 26u})
        EXPECT_TRUE(ColoursOf(page.PreviewBand()).count(Colour(c[slot]))) << "slot " << slot;
    list->setCurrentIndex(list->findText(QStringLiteral("Instrument Editor")));
    for (const std::size_t slot : {16u, 27u, 31u})
        EXPECT_TRUE(ColoursOf(page.PreviewBand()).count(Colour(c[slot]))) << "slot " << slot;

    // The widget shows the band twice as large inside a one-pixel edge (96 dpi).
    QWidget *preview = page.findChild<QWidget *>(QStringLiteral("1004"));
    ASSERT_NE(preview, nullptr);
    const QImage band = page.PreviewBand();
    const QImage shown = preview->grab().toImage();
    // The edge takes one pixel on each side. At 96 dpi the width is 178, so the scale is 176 / 88
    // = 2.
    const double scale = (shown.width() - 2) / 88.0;
    // Adding 0.5 aims at the middle of an enlarged pixel, clear of its borders: band point (10,
    // 10) is read at 1 + int(10.5 * 2) = 22 in both directions.
    for (const QPoint p : {QPoint(10, 10), QPoint(40, 20), QPoint(80, 30)})
        EXPECT_EQ(shown.pixel(1 + int((p.x() + 0.5) * scale), 1 + int((p.y() + 0.5) * scale)) | 0xFF000000u,
                  band.pixel(p) | 0xFF000000u);
}

TEST_F(DisplayPageTest, ACustomFontBecomesTheSeventhEntry)
{
    QString family;
    // Takes the first installed family that has a bold style. The test asks for bold, and a family
    // without it might not give the flag back.
    for (const QString &name : QFontDatabase::families())
        if (family.isEmpty() && QFontDatabase::styles(name).contains(QStringLiteral("Bold")))
            family = name;
    ASSERT_FALSE(family.isEmpty()) << "a font with a bold face";
    auto sheet = Sheet();
    COptionsColors &page = *sheet->page;
    ModalAnswer<QFontDialog> choose(
        [&](QFontDialog &dialog)
        {
            QFont font(family);
            font.setPointSize(14);
            font.setBold(true);
            dialog.setCurrentFont(font);
            dialog.accept();
        });
    page.Control<QPushButton>(1009)->click();
    ASSERT_TRUE(choose.Answered());
    QComboBox *fonts = page.Control<QComboBox>(1202);
    EXPECT_EQ(fonts->count(), 7);
    // Indexes 0 to 5 are the built-in fonts, so the chosen face lands at 6 and is selected.
    EXPECT_EQ(fonts->currentIndex(), 6);
    EXPECT_EQ(fonts->currentText(), family + QStringLiteral(", 14"));
    sheet->OK();
    const FontSetting stored = Stored<FontSetting>(u"Pattern Editor", u"Font", FontSetting{});
    EXPECT_EQ(QString::fromStdU16String(stored.name), family);
    // Sizes of real faces are stored in tenths of a point: 14 points become 140.
    EXPECT_EQ(stored.size, 140);
    EXPECT_EQ(stored.flags, FontSetting::Bold);
}

TEST_F(DisplayPageTest, ClearSongCacheForgetsEveryLayout)
{
    const zik::FilePath file = m_Paths.m_ConfigFolder + zik::FilePath(u"SongSettings.ini");
    {
        // The first container is flushed and destroyed within this block, so the one opened next
        // has to get the value from the file.
        IniFileSettingsContainer songs(file);
        songs.Write<std::int32_t>(u"song.it", u"Layout", 5);
        songs.Flush();
    }
    IniFileSettingsContainer songs(file);
    // Besides checking the file, this read brings the value into the container, so the button has
    // both a file and a loaded value to forget.
    EXPECT_EQ(songs.Read<std::int32_t>(u"song.it", u"Layout", 0), 5);
    // The store is handed the address of a local container, so Withdraw() must come before that
    // goes out of scope.
    SongSettingsStore::Install({&songs, {}, false});
    auto sheet = Sheet();
    COptionsColors &page = *sheet->page;
    page.Control<QPushButton>(1011)->click();
    SongSettingsStore::Withdraw();
    EXPECT_FALSE(std::filesystem::exists(file.ToStdPath()));
    // Deleting the file is not enough: a value left in memory would still be returned, and could
    // be written out again later.
    EXPECT_EQ(songs.size(), 0u);
    EXPECT_EQ(songs.Read<std::int32_t>(u"song.it", u"Layout", 0), 0);
    EXPECT_TRUE(m_User.boxes.empty()) << "no question";
    // The button acts at once, so nothing is left waiting for OK.
    EXPECT_FALSE(page.IsModified());
}

} // namespace
