/*
 * Tests number entry and several small helpers around lists, settings and links. The number rules
 * are first checked as plain functions on DecimalSupport, with text and selection passed in, and
 * then once through a real CNumberEdit driven by key events and the clipboard. The remaining tests
 * cover column widths, the plug-in slot list, conversions between settings and typed values, and
 * the resolving of symbolic links.
 */
#include "zikdesk/controls/NumberEdit.h"
#include "zikdesk/controls/PluginLists.h"
#include "zikdesk/controls/SettingConversions.h"
#include "zikdesk/views/ViewsHost.h"

#include "soundlib/Sndfile.h"
#include "tests/settings/MemoryBackend.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace
{

// Fixing the separator and the minus sign makes the expected texts independent of the locale of
// the machine that runs the tests.
DecimalSupport Comma()
{
    DecimalSupport d;
    d.separator = QStringLiteral(",");
    d.minus = QStringLiteral("-");
    return d;
}

TEST(NumberEdit, TypingSeparatorsAndMinusSigns)
{
    const DecimalSupport d = Comma();
    struct Case
    {
        const char *text;
        int selStart, selEnd;
        char typed;
        // An empty result only means that no other text takes the key's place. It does not tell
        // whether the key is accepted: the digit 7 and a misplaced minus sign both give it.
        std::optional<QString> result;
    };
    const Case cases[] = {
        {"12", 2, 2, '.', QStringLiteral(",")},  // a full stop becomes the locale's separator
        {"12,", 3, 3, '.', std::nullopt},        // a second one is the edit's to refuse
        {"12,5", 2, 3, ',', QStringLiteral(",")}, // the selected separator is replaced
        {"12", 2, 2, '-', std::nullopt},          // a minus sign only goes in front
        {"5", 0, 0, '-', QStringLiteral("-")},
        {"-5", 0, 0, '-', std::nullopt},
        {"55", 0, 2, '-', QStringLiteral("-")},
        {"5", 1, 1, '7', std::nullopt},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(d.TypedReplacement(QString::fromLatin1(c.text), c.selStart, c.selEnd, QChar::fromLatin1(c.typed)),
                  c.result)
            << c.text << " " << c.typed;
    }
    DecimalSupport whole = d;
    whole.allowFractions = false;
    whole.allowNegative = false;
    EXPECT_EQ(whole.TypedReplacement(QStringLiteral("1"), 1, 1, u'.'), std::nullopt);
    EXPECT_EQ(whole.TypedReplacement(QStringLiteral("1"), 0, 0, u'-'), std::nullopt);
}

TEST(NumberEdit, PastingNumbers)
{
    const DecimalSupport d = Comma();
    // A full stop and a comma both count as separators in pasted text, and the one pasted is kept
    // as it is. That is why "1.2,5" is refused below for having two.
    EXPECT_EQ(d.PasteReplacement(QString(), 0, 0, QStringLiteral("12.5")), QStringLiteral("12.5"));
    EXPECT_EQ(d.PasteReplacement(QString(), 0, 0, QStringLiteral("1.2,5")), std::nullopt);
    EXPECT_EQ(d.PasteReplacement(QString(), 0, 0, QStringLiteral("12a")), std::nullopt);
    // Only the text before the first line break is used.
    EXPECT_EQ(d.PasteReplacement(QString(), 0, 0, QStringLiteral("12\r\n34")), QStringLiteral("12"));
    EXPECT_EQ(d.PasteReplacement(QStringLiteral("5"), 1, 1, QStringLiteral("-1")), std::nullopt);
    EXPECT_EQ(d.PasteReplacement(QStringLiteral("5"), 0, 0, QStringLiteral("-1")), QStringLiteral("-1"));
    // The text already in the edit counts too: "1,5" has its separator, so a paste that brings
    // another one is refused.
    EXPECT_EQ(d.PasteReplacement(QStringLiteral("1,5"), 0, 0, QStringLiteral("2,")), std::nullopt);
    double value = 0;
    EXPECT_TRUE(d.GetDecimalValue(QStringLiteral("12.5"), value));
    EXPECT_DOUBLE_EQ(value, 12.5);
    EXPECT_TRUE(d.GetDecimalValue(QStringLiteral("-12,25"), value));
    EXPECT_DOUBLE_EQ(value, -12.25);
    // Empty text is a valid zero.
    EXPECT_TRUE(d.GetDecimalValue(QString(), value));
    EXPECT_EQ(value, 0.0);
    // Trailing characters make the call return false, but the number read up to there is still
    // stored in the output.
    EXPECT_FALSE(d.GetDecimalValue(QStringLiteral("3x"), value));
    EXPECT_EQ(value, 3.0);
}

TEST(NumberEdit, TempoTexts)
{
    const DecimalSupport d = Comma();
    // Tempos are whole numbers in units of 1/10000, so 1255000 is 125.5. Zeros at the end of the
    // fraction are dropped, and so is the separator when no fraction is left.
    EXPECT_EQ(d.TempoText(1250000), QStringLiteral("125"));
    EXPECT_EQ(d.TempoText(1255000), QStringLiteral("125,5"));
    EXPECT_EQ(d.TempoText(5000), QStringLiteral("0,5"));
    EXPECT_EQ(d.TempoText(0), QStringLiteral("0"));
    // The -2 places the decimal point relative to the start of the digits: two zeros stand between
    // the separator and the 5. The last argument adds the minus sign.
    EXPECT_EQ(d.DecimalText(QStringLiteral("5"), -2, true), QStringLiteral("-0,005"));
}

TEST(NumberEdit, TheControlFollowsTheRules)
{
    CNumberEdit edit;
    edit.Decimal() = Comma();
    edit.show();
    // The first full stop is turned into a comma and the second is refused, since the text then
    // has its separator.
    QTest::keyClicks(&edit, QStringLiteral("12.5."));
    EXPECT_EQ(edit.text(), QStringLiteral("12,5"));
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClick(&edit, Qt::Key_Right);
    // The cursor now stands between the 2 and the comma, where neither a minus sign nor a letter
    // may go.
    QTest::keyClick(&edit, Qt::Key_Right);
    QTest::keyClicks(&edit, QStringLiteral("-x"));
    EXPECT_EQ(edit.text(), QStringLiteral("12,5"));
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClicks(&edit, QStringLiteral("-"));
    EXPECT_EQ(edit.text(), QStringLiteral("-12,5"));
    edit.SetTempoValue(1255000);
    EXPECT_EQ(edit.text(), QStringLiteral("125,5"));
    QApplication::clipboard()->setText(QStringLiteral("7\n8"));
    // Moves the cursor to the end without selecting, so the paste appends. Only the 7 before the
    // line break arrives, which makes 125,57.
    edit.end(false);
    edit.Paste();
    EXPECT_EQ(edit.text(), QStringLiteral("125,57"));
}

TEST(ListColumns, WidthsScaleWithTheScreenAndNegativeOnesFit)
{
    // 144 dpi is one and a half times the usual 96, so a width of 100 becomes 150. The override is
    // static, so it is put back to 0 right after the insertion and does not carry over into later
    // tests.
    ViewsHost::SetDpiOverride(144);
    QTreeWidget list;
    CListCtrlEx::InsertColumns(list, {{QStringLiteral("Name"), 100}, {QStringLiteral("A rather long title"), -2}});
    ViewsHost::SetDpiOverride(0);
    EXPECT_EQ(list.columnCount(), 2);
    EXPECT_EQ(list.columnWidth(0), 150);
    EXPECT_EQ(list.columnWidth(1), list.header()->sectionSizeHint(1));
    EXPECT_EQ(list.headerItem()->text(1), QStringLiteral("A rather long title"));
}

TEST(PluginLists, AnEmptySongListsEverySlot)
{
    CSoundFile song;
    song.InitializeForType(MOD_TYPE_IT);
    std::strcpy(song.m_MixPlugins[1].info.name, "Reverb");
    // Fills the whole name field and leaves no terminating zero, so the reader has to stop at the
    // field's size. The expected text has exactly 32 letters.
    std::memset(song.m_MixPlugins[2].info.name, 'A', sizeof(song.m_MixPlugins[2].info.name));
    QComboBox combo;
    FillPluginSlotComboBox(combo, song, false);
    ASSERT_EQ(combo.count(), 250);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("FX1: --"));
    EXPECT_EQ(combo.itemText(1), QStringLiteral("FX2: Reverb"));
    EXPECT_EQ(combo.itemText(2), QStringLiteral("FX3: ") + QString(32, u'A'));
    EXPECT_EQ(combo.itemText(249), QStringLiteral("FX250: --"));
    // The item data is the slot number counted from 1, so the last item, at index 249, carries
    // 250.
    EXPECT_EQ(combo.itemData(249).toInt(), 250);
}

TEST(SettingConversions, PlacementsAndTimes)
{
    zik::test::MemoryBackend backend;
    SettingsContainer conf(&backend);
    WindowPlacement def;
    // A non-zero byte tells the caller's default apart from the all-zero placement that a failed
    // conversion gives.
    def.bytes[0] = 44;
    EXPECT_EQ(conf.Read<WindowPlacement>(u"Display", u"WindowPlacement", def), def);
    // A stored value that is too short, here 43 bytes, does not fall back to the default: it reads
    // as an all-zero placement. The default is used only while nothing is stored.
    conf.Write(SettingPath(u"Display", u"WindowPlacement"), SettingValue(SettingValue::Bytes(43, 7), "WINDOWPLACEMENT"));
    EXPECT_EQ(conf.Read<WindowPlacement>(u"Display", u"WindowPlacement", def), WindowPlacement{});
    // Longer data is accepted and its leading bytes are used.
    SettingValue::Bytes longer(50, 9);
    conf.Write(SettingPath(u"Display", u"WindowPlacement"), SettingValue(longer, "WINDOWPLACEMENT"));
    EXPECT_EQ(conf.Read<WindowPlacement>(u"Display", u"WindowPlacement", def).bytes[43], 9);
    EXPECT_EQ(SettingConverter<WindowPlacement>::From(SettingValue(std::int32_t(5))), WindowPlacement{});

    // 2020-01-02 03:04:05 UTC
    const SettingValue time = SettingConverter<UTCTime>::To(UTCTime{1577934245});
    // The text form ends at the minutes, so the 5 seconds are lost.
    EXPECT_EQ(time.AsString(), u"2020-01-02 03:04");
    EXPECT_EQ(time.GetTypeTag(), "UTC");

    // Nothing is stored under this path yet, so the setting starts from its default: 0xFF & 0x0F
    // leaves 0x0F.
    Setting<std::uint32_t> flags(conf, u"Pattern Editor", u"PatternSetup", 0xFFu);
    AndAssign(flags, 0x0Fu);
    EXPECT_EQ(flags.Get(), 0x0Fu);
    EXPECT_EQ(LocaleToWide(nullptr), u"");
}

TEST(ShellLinks, OnlySymbolicLinksResolve)
{
    const auto dir = std::filesystem::temp_directory_path() / "zik_shelllink_test";
    // The folder has a fixed name, so leftovers of an interrupted run are removed first; otherwise
    // creating the links would throw.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "target.wav") << "x";
    std::filesystem::create_symlink(dir / "target.wav", dir / "link.wav");
    // Creating a link does not require its target to exist. An ordinary file and a dangling link
    // both resolve to an empty string.
    std::filesystem::create_symlink(dir / "gone.wav", dir / "dangling.wav");
    EXPECT_EQ(ShellLinkResolver::Resolve(QString::fromStdString((dir / "link.wav").string())),
              QString::fromStdString((dir / "target.wav").string()));
    EXPECT_EQ(ShellLinkResolver::Resolve(QString::fromStdString((dir / "target.wav").string())), QString());
    EXPECT_EQ(ShellLinkResolver::Resolve(QString::fromStdString((dir / "dangling.wav").string())), QString());
    std::filesystem::remove_all(dir);
}

} // namespace
