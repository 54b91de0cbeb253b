/*
 * Runs the INI settings backend against real files in a folder given to each test and compares
 * both the values read and the bytes left on disk. Values mostly pass through a SettingsContainer,
 * which holds changes as dirty until Flush, or its own end, hands them to the backend. A backend
 * is therefore declared before the containers that point to it. The ANSI code page and the
 * before-replace hook are process-wide, so a test that sets one must have it put back.
 */
#include "zikdesk/settings/IniFileSettingsBackend.h"
#include "zikdesk/settings/SettingConverters.h"

#include "common/NumberText.h"
#include "platform/AnsiCodePage.h"
#include "platform/PrivateProfile.h"
#include "tests/common/FileTestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <vector>

namespace
{

class IniFileBackendTest : public zik::test::FileTestFolder
{
protected:
    // Runs after a failed assertion too, so a test that pins the code page cannot pass it on to
    // the next one.
    void TearDown() override
    {
        zik::SetAnsiCodePage(zik::AnsiCodePage::ProcessLocale);
        FileTestFolder::TearDown();
    }
    std::filesystem::path Ini() const { return Folder() / "zikdesk.ini"; }
};

TEST_F(IniFileBackendTest, ReadsGiveDefaultsAndNumbersAsTheFileHasThem)
{
    IniFileSettingsBackend backend(zik::FilePath::FromStdPath(Ini()));
    {
        SettingsContainer conf(&backend);
        EXPECT_EQ(conf.Read<std::int32_t>(u"Misc", u"X", 5), 5);
        // The first read registered 5 for this path, so the later default of 7 has no effect.
        EXPECT_EQ(conf.Read<std::int32_t>(u"Misc", u"X", 7), 5);
        // Even an unstored default comes back with six significant digits, so 0.123456789 reads as
        // 0.123457.
        EXPECT_DOUBLE_EQ(conf.Read<double>(u"Misc", u"F", 0.123456789), 0.123457);
        EXPECT_EQ(conf.Read<zik::ustring>(u"Misc", u"S", u"text"), u"text");
        const SettingValue::Bytes record = {1, 2, 3};
        EXPECT_EQ(conf.Read(SettingPath(u"Misc", u"B"), SettingValue(record, "tag")), SettingValue(record, "tag"));
    }
    // The container has ended by now, so this covers its closing save as well as the reads.
    EXPECT_FALSE(std::filesystem::exists(Ini())) << "reading alone writes nothing";

    // B is hex text: the bytes 01 02 03, then a checksum byte, 1 + 2 + 3 = 06.
    WriteFile("zikdesk.ini", "[Misc]\r\nNeg=-8\r\nWord=abc\r\nB=01020306\r\n");
    // A new container is needed because the first one already holds B and would not ask the file
    // again.
    SettingsContainer conf(&backend);
    EXPECT_EQ(conf.Read<std::int32_t>(u"Misc", u"Neg", 0), -8);
    // The stored sign wraps into the unsigned type: 2^32 - 8 is 0xFFFFFFF8.
    EXPECT_EQ(conf.Read<std::uint32_t>(u"Misc", u"Neg", 0), 0xFFFFFFF8u);
    // The default is for a missing key. This key exists, so text without a number gives 0.0 and
    // not 1.5.
    EXPECT_EQ(conf.Read<double>(u"Misc", u"Word", 1.5), 0.0);
    // A record is read as long as its default: three bytes stored, four asked for, the default stays.
    const SettingValue::Bytes four = {9, 9, 9, 9};
    EXPECT_EQ(conf.Read(SettingPath(u"Misc", u"B"), SettingValue(four)).AsBinary(), four);
    // Asks the backend directly, since the container now holds the four-byte default for B. Only
    // the length of the default matters here: three bytes match the record.
    EXPECT_EQ(backend.ReadSetting(SettingPath(u"Misc", u"B"), SettingValue(SettingValue::Bytes(3))).AsBinary(),
              (SettingValue::Bytes{1, 2, 3}));
}

// A result of size - 1 characters may have been cut off, so it is read again with a buffer half as
// large again. 126 characters fit in 128 with room to spare; 127 fill it exactly and need a second
// call with 192; 400 pass through 128, 192 and 288 before 432 holds them.
TEST(IniFileBackend, LongValuesAreReadWithGrowingBuffers)
{
    const struct
    {
        std::size_t length;
        std::vector<std::uint32_t> sizes;
    } cases[] = {{126, {128}}, {127, {128, 192}}, {400, {128, 192, 288, 432}}};
    for (const auto &c : cases)
    {
        const zik::ustring value(c.length, u'v');
        std::vector<std::uint32_t> sizes;
        const zik::ustring read = IniFileSettingsBackend::ReadGrowing(
            [&](char16_t *buffer, std::uint32_t size)
            {
                sizes.push_back(size);
                // Behaves like the Windows profile call: one place is kept for the terminator, and
                // the returned count leaves it out.
                const auto count = std::min<std::size_t>(value.size(), size - 1);
                std::copy_n(value.data(), count, buffer);
                buffer[count] = 0;
                return static_cast<std::uint32_t>(count);
            },
            u"");
        EXPECT_EQ(read, value);
        EXPECT_EQ(sizes, c.sizes);
    }
}

TEST_F(IniFileBackendTest, TextTheCodePageLacksTurnsTheFileIntoUnicodeOnce)
{
    zik::SetAnsiCodePage(zik::AnsiCodePage::Windows1252);
    const std::string original = "; mine\r\n[Misc]\r\nName=Caf\xE9\r\n";
    WriteFile("zikdesk.ini", original);
    IniFileSettingsBackend backend(zik::FilePath::FromStdPath(Ini()));
    backend.WriteSetting(SettingPath(u"Misc", u"Plain"), SettingValue(u"ascii and \u00E9"));
    EXPECT_FALSE(std::filesystem::exists(Folder() / "zikdesk.ini.ansi.bak"));
    // Taken after the first write, because the backup must match the file just before conversion,
    // Plain included, and not the text the test began with.
    const std::string before = ReadFile(Ini());

    backend.WriteSetting(SettingPath(u"Misc", u"Greek"), SettingValue(u"\u03B1\u03B2\u03B3"));
    EXPECT_EQ(ReadFile(Folder() / "zikdesk.ini.ansi.bak"), before);
    const std::string converted = ReadFile(Ini());
    EXPECT_EQ(converted.substr(0, 2), "\xFF\xFE");
    // The length is given because the text contains zero bytes, at which a plain literal would
    // end: 9 characters of two bytes make 18. The single byte E9 has become the UTF-16 unit 00E9.
    EXPECT_NE(converted.find(std::string("N\0a\0m\0e\0=\0C\0a\0f\0\xE9\0", 18)), std::string::npos);
    EXPECT_NE(converted.find(std::string(";\0 \0m\0i\0n\0e\0", 12)), std::string::npos);
    SettingsContainer conf(&backend);
    EXPECT_EQ(conf.Read<zik::ustring>(u"Misc", u"Greek", u""), u"\u03B1\u03B2\u03B3");
    EXPECT_EQ(conf.Read<zik::ustring>(u"Misc", u"Name", u""), u"Caf\u00E9");

    // Once Unicode, the backup is never made again.
    std::filesystem::remove(Folder() / "zikdesk.ini.ansi.bak");
    backend.WriteSetting(SettingPath(u"Misc", u"Greek2"), SettingValue(u"\u03B4"));
    EXPECT_FALSE(std::filesystem::exists(Folder() / "zikdesk.ini.ansi.bak"));
}

TEST_F(IniFileBackendTest, AFailedFlushKeepsTheValueForTheNextOne)
{
    // A plain file takes the folder's name, so creating the folder must fail. Constructing the
    // backend still succeeds; the error appears at the flush.
    WriteFile("config", "a file where the folder should be");
    IniFileSettingsBackend backend(zik::FilePath::FromStdPath(Folder() / "config" / "zikdesk.ini"));
    SettingsContainer conf(&backend);
    conf.Write<std::int32_t>(u"Misc", u"X", 3);
    EXPECT_FALSE(conf.Flush());
    // The error names the folder that could not be made.
    EXPECT_NE(conf.LastFlushError().find("\"" + (Folder() / "config").string() + "\""), std::string::npos)
        << conf.LastFlushError();
    EXPECT_TRUE(conf.Find(SettingPath(u"Misc", u"X"))->dirty);

    // With the obstacle gone, the same container saves X without a second Write, which works only
    // because the value stayed dirty.
    std::filesystem::remove(Folder() / "config");
    std::filesystem::create_directory(Folder() / "config");
    EXPECT_TRUE(conf.Flush());
    EXPECT_EQ(ReadFile(Folder() / "config" / "zikdesk.ini"), "[Misc]\r\nX=3\r\n");
}

TEST_F(IniFileBackendTest, AFolderThatWentIsMadeAgainWithEverySettingTheProgramHolds)
{
    IniFileSettingsBackend backend(zik::FilePath::FromStdPath(Folder() / "config" / "zikdesk.ini"));
    SettingsContainer conf(&backend);
    conf.Write<std::int32_t>(u"Misc", u"Stored", 3);
    ASSERT_TRUE(conf.Flush());
    std::filesystem::remove_all(Folder() / "config");

    // A read of its default is not written; a changed value and what was stored before are.
    EXPECT_EQ(conf.Read<std::int32_t>(u"Misc", u"Default", 5), 5);
    conf.Write<std::int32_t>(u"Misc", u"Changed", 4);
    ASSERT_TRUE(conf.Flush()) << conf.LastFlushError();
    EXPECT_EQ(ReadFile(Folder() / "config" / "zikdesk.ini"), "[Misc]\r\nChanged=4\r\nStored=3\r\n");

    // A single write that goes straight through makes it again too; the rest follows with the next flush.
    std::filesystem::remove_all(Folder() / "config");
    conf.Write<std::int32_t>(u"Misc", u"Now", 1, SettingFlushMode::WriteThrough);
    EXPECT_EQ(ReadFile(Folder() / "config" / "zikdesk.ini"), "[Misc]\r\nNow=1\r\n");
    // Changed and Stored were saved before the folder went and have not been altered since, yet
    // this flush must write them again. Now keeps its place at the top because it is already in
    // the file.
    ASSERT_TRUE(conf.Flush());
    EXPECT_EQ(ReadFile(Folder() / "config" / "zikdesk.ini"), "[Misc]\r\nNow=1\r\nChanged=4\r\nStored=3\r\n");
}

// At namespace scope, so the hook needs no capture and the counter outlives every call to it.
std::atomic<int> g_Replacements{0};

TEST_F(IniFileBackendTest, AFlushRewritesTheFileOnceAndKeepsWhatItCouldNotStoreDirty)
{
    zik::SetAnsiCodePage(zik::AnsiCodePage::Windows1252);
    zik::SetProfileBeforeReplaceHookForTesting([] { ++g_Replacements; });
    IniFileSettingsBackend backend(zik::FilePath::FromStdPath(Ini()));
    {
        SettingsContainer conf(&backend);
        for (int i = 0; i < 40; ++i)
            conf.Write<std::int32_t>(u"Chords", u"K" + zik::ToText(i), i);
        // The one value outside the code page, which forces the conversion. The next key contains
        // the separator '=' and cannot be stored, so it alone must fail while the others are
        // saved.
        conf.Write<zik::ustring>(u"Misc", u"Greek", u"\u03B1");
        conf.Write<bool>(u"Misc", u"bad=key", true);
        // Counting starts here and runs until the hook is cleared, past the container's end, so an
        // extra rewrite on closing would show up too.
        g_Replacements = 0;
        EXPECT_FALSE(conf.Flush());
        EXPECT_NE(conf.LastFlushError().find("1 setting could not be saved"), std::string::npos)
            << conf.LastFlushError();
        EXPECT_TRUE(conf.Find(SettingPath(u"Misc", u"bad=key"))->dirty);
        EXPECT_FALSE(conf.Find(SettingPath(u"Chords", u"K39"))->dirty);
        // Left in place, the dirty value would be tried again when the container ends.
        conf.Remove(u"Misc", u"bad=key");
    }
    zik::SetProfileBeforeReplaceHookForTesting(nullptr);
    EXPECT_EQ(g_Replacements, 2) << "one conversion to Unicode, one rewrite for all values";
    SettingsContainer conf(&backend);
    EXPECT_EQ(conf.Read<std::int32_t>(u"Chords", u"K39", 0), 39);
    EXPECT_EQ(conf.Read<zik::ustring>(u"Misc", u"Greek", u""), u"\u03B1");
}

TEST_F(IniFileBackendTest, AHandWrittenFileReadsBackAndKeepsItsComments)
{
    // Mixes LF and CRLF, spaces around '=' and names in another case than the reads use.
    // EQ_Settings is 60 zero bytes as 120 hex digits, followed by their checksum byte 00.
    WriteFile("zikdesk.ini", "; my settings, edited by hand\n"
                             "[display]\r\n"
                             "MDIMAXIMIZE = 0\r\n"
                             "vumeterdecayspeeddecibelpersecond=44.5\n"
                             "; the font I like\n"
                             "comments font=Courier New,100|1\n"
                             "\n"
                             "[Misc]\n"
                             "defaultmodtype=.XM\n"
                             "[Effects]\r\n"
                             "EQ_Settings=" +
                                 std::string(120, '0') + "00\r\n");
    {
        IniFileSettingsContainer conf(zik::FilePath::FromStdPath(Ini()));
        // The defaults here differ from the file's values, so a lookup that missed a key because
        // of case or spaces would fail.
        EXPECT_FALSE(conf.Read<bool>(u"Display", u"MDIMaximize", true));
        EXPECT_FLOAT_EQ(conf.Read<float>(u"Display", u"VuMeterDecaySpeedDecibelPerSecond", 88.0f), 44.5f);
        EXPECT_EQ(conf.Read<FontSetting>(u"Display", u"Comments Font", FontSetting{}),
                  (FontSetting{u"Courier New", 100, 1}));
        EXPECT_EQ(conf.Read<ModTypeSetting>(u"Misc", u"DefaultModType", {MOD_TYPE_IT}).type, MOD_TYPE_XM);
        EXPECT_EQ(conf.Read<EQPreset>(u"Effects", u"EQ_Settings", EQPreset::Flat()).gains[0], 0u);
        // No Flush follows: the end of the scope saves it, before the file is read below.
        conf.Write<std::int32_t>(u"Display", u"MDITreeWidth", 200);
    }
    const std::string after = ReadFile(Ini());
    EXPECT_NE(after.find("; my settings, edited by hand\n"), std::string::npos);
    EXPECT_NE(after.find("; the font I like\ncomments font=Courier New,100|1\n"), std::string::npos);
    EXPECT_NE(after.find("MDIMAXIMIZE = 0\r\n"), std::string::npos);
    // The new key goes in with CRLF, while the existing lines keep their own endings, spacing and
    // case.
    EXPECT_NE(after.find("MDITreeWidth=200\r\n"), std::string::npos);
    IniFileSettingsContainer again(zik::FilePath::FromStdPath(Ini()));
    EXPECT_EQ(again.Read<std::int32_t>(u"DISPLAY", u"mditreewidth", 160), 200);
    EXPECT_EQ(again.Read<ModTypeSetting>(u"Misc", u"DefaultModType", {MOD_TYPE_IT}).type, MOD_TYPE_XM);
}

} // namespace
