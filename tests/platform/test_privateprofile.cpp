/*
 * Exercises INI-file access at two levels: ProfileDocument, which parses, edits and serialises
 * text in memory, and the zik functions that work on a file given by its path. The document tests
 * need no disk, while the file tests share a fixture that gives each a fresh temporary folder and
 * a file name in it. Many expectations compare exact bytes, so line endings, quotes and untouched
 * lines count as much as the values read. The write functions return an error code, so a false
 * result from them means success.
 */
#include "platform/AnsiCodePage.h"
#include "platform/PrivateProfile.h"
#include "platform/ProfileDocument.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using zik::ProfileDocument;

// A file that cannot be opened reads as an empty string.
std::string ReadBytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path &path, const std::string &bytes)
{
    // The temporary stream closes at the end of this statement, so a read that follows sees all
    // the bytes.
    std::ofstream(path, std::ios::binary) << bytes;
}

class PrivateProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "profiletest.XXXXXX").string();
        // mkdtemp replaces the X's inside pattern itself, so the string holds the real folder name
        // only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_Folder = pattern;
        m_File = m_Folder / "test.ini";
    }
    void TearDown() override
    {
        // The code page and the hook outlive the fixture, so they are put back here lest one
        // test's choice reach the next.
        zik::SetAnsiCodePage(zik::AnsiCodePage::ProcessLocale);
        zik::SetProfileBeforeReplaceHookForTesting(nullptr);
        std::error_code ec;
        // ReadOnlyFolderRefusesTheWrite takes the write permission away, and without it an
        // ordinary user could not delete the folder's contents. The error code keeps a failure in
        // either call from throwing.
        std::filesystem::permissions(m_Folder, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(m_Folder, ec);
    }

    std::u16string Get(std::u16string_view section, std::u16string_view key, std::u16string_view def = u"<none>")
    {
        std::array<char16_t, 256> buffer{};
        zik::GetPrivateProfileString(m_File, section, key, def, buffer.data(), buffer.size());
        return buffer.data();
    }

    std::filesystem::path m_Folder, m_File;
};

TEST(AnsiCodePage, Windows1252WhenPinnedAndTheLocaleOtherwise)
{
    zik::SetAnsiCodePage(zik::AnsiCodePage::Windows1252);
    // Byte 0x80 is the euro sign in Windows-1252, while 0x81 is unassigned there and comes through
    // as U+0081.
    EXPECT_EQ(zik::AnsiToWide("\x80\x81\xE9z"), u"\u20AC\u0081\u00E9z");
    // Alpha has no Windows-1252 byte and becomes a question mark; U+0178 lies outside Latin-1 and
    // still has one, 0x9F.
    EXPECT_EQ(zik::WideToAnsi(u"\u20AC\u00E9\u03B1\u0178"), "\x80\xE9?\x9F");
    zik::SetAnsiCodePage(zik::AnsiCodePage::ProcessLocale);
    // Plain ASCII is used here, as the mapping of other characters depends on the locale the test
    // runs under.
    EXPECT_EQ(zik::AnsiToWide("plain"), u"plain");
    EXPECT_EQ(zik::WideToAnsi(u"plain"), "plain");
}

TEST(ProfileDocument, ReadsHandWrittenFilesTheWayTheSystemDoes)
{
    const ProfileDocument doc = ProfileDocument::Parse("\xEF\xBB\xBF[Misc]\r\n"
                                                       "First=1\n"
                                                       "; Key=comment\r\n"
                                                       "  MixedCase  =  spaced value  \r\n"
                                                       "Quoted=\"  kept  \"\n"
                                                       "Single='x'\n"
                                                       "Half=\"x\n"
                                                       "Empty=\n"
                                                       "NoEquals\n"
                                                       "Twice=first\n"
                                                       "twice=second\n"
                                                       "[misc]\n"
                                                       "Later=second section of the same name\n"
                                                       "[  Other ]\n"
                                                       "A=1");
    // Names match without regard to case and the first match wins: TWICE gives "first", and Later
    // is absent because the second [misc] is not searched. One matching pair of quotes is
    // stripped, which keeps the spaces inside it, while the lone quote of Half stays part of the
    // value. Empty is present with no text, whereas NoEquals does not count as a key.
    const struct
    {
        const char16_t *section, *key;
        std::optional<std::u16string> value;
    } cases[] = {
        {u"MISC", u"mixedcase", u"spaced value"},
        {u"Misc", u"First", u"1"},
        {u"Misc", u"Quoted", u"  kept  "},
        {u"Misc", u"Single", u"x"},
        {u"Misc", u"Half", u"\"x"},
        {u"Misc", u"Empty", u""},
        {u"Misc", u"Key", std::nullopt},
        {u"Misc", u"NoEquals", std::nullopt},
        {u"Misc", u"TWICE", u"first"},
        {u"Misc", u"Later", std::nullopt},
        {u"other", u"a", u"1"},
        {u"Missing", u"A", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(doc.Get(c.section, c.key), c.value) << "key " << std::string(c.key, c.key + 1);
    // Keys above the first section belong to none.
    EXPECT_EQ(ProfileDocument::Parse("Before=1\n[S]\nK=2").Get(u"S", u"Before"), std::nullopt);
}

TEST(ProfileDocument, EditsKeepWhatTheyDoNotTouchAndValuesReadBackAsWritten)
{
    // 0xE9 alone decodes in no locale we run under (ASCII or UTF-8): its line must keep its byte.
    const std::string original = "; settings\n[A]\nName=caf\xE9\nX = 1\n\n; about B\n[B]\nY=2";
    ProfileDocument doc = ProfileDocument::Parse(original);
    // Set returns whether the document changed, and it finds [A] and X although both are asked for
    // in lower case.
    EXPECT_FALSE(doc.Set(u"a", u"x", u"1")); // same value: nothing to write
    EXPECT_EQ(doc.Serialize(), original);

    // A value with outer spaces, or one already in quotes, is stored inside an extra pair, since
    // reading trims spaces and strips one pair: "quoted" stands in the file as ""quoted"" and
    // comes back whole.
    EXPECT_TRUE(doc.Set(u"A", u"New", u"  padded "));
    EXPECT_TRUE(doc.Set(u"B", u"Y", u"\"quoted\""));
    EXPECT_TRUE(doc.Set(u"C", u"Z", u"3"));
    // New goes in after the last filled line of [A], so the blank line and the comment above [B]
    // keep their place. Lines the edits wrote end in CR LF, untouched ones keep their bare LF, and
    // the missing section C is added at the end.
    EXPECT_EQ(doc.Serialize(), "; settings\n[A]\nName=caf\xE9\nX = 1\nNew=\"  padded \"\r\n\n; about B\n[B]\n"
                               "Y=\"\"quoted\"\"\r\n[C]\r\nZ=3\r\n");
    const ProfileDocument again = ProfileDocument::Parse(doc.Serialize());
    EXPECT_EQ(again.Get(u"A", u"New"), u"  padded ");
    EXPECT_EQ(again.Get(u"B", u"Y"), u"\"quoted\"");

    EXPECT_TRUE(doc.Remove(u"A", u"x"));
    EXPECT_FALSE(doc.Remove(u"A", u"x"));
    // Replacing with an empty list drops the keys but leaves the header.
    EXPECT_TRUE(doc.ReplaceSection(u"B", {}));
    EXPECT_EQ(doc.Serialize(), "; settings\n[A]\nName=caf\xE9\nNew=\"  padded \"\r\n\n; about B\n[B]\n[C]\r\nZ=3\r\n");
}

TEST(ProfileDocument, RefusesNamesAndValuesThatWouldReadBackAsSomethingElse)
{
    EXPECT_TRUE(ProfileDocument::IsValidKeyName(u"Color00"));
    EXPECT_TRUE(ProfileDocument::IsValidSectionName(u"Sound Settings"));
    EXPECT_TRUE(ProfileDocument::IsValidValue(u"a=b;[c]"));
    // Each of these would be misread on the way back: an equals sign ends the key early, a leading
    // bracket or semicolon makes the line a header or a comment, outer spaces are trimmed, and a
    // line feed splits the line.
    for (const char16_t *key : {u"", u"a=b", u"[x", u";x", u" x", u"x\n"})
        EXPECT_FALSE(ProfileDocument::IsValidKeyName(key));
    for (const char16_t *section : {u"a]b", u" a", u"a\r"})
        EXPECT_FALSE(ProfileDocument::IsValidSectionName(section));
    // Written as it stands, this value would start new lines in the file and so add a [Paths]
    // section with a key of its own.
    EXPECT_FALSE(ProfileDocument::IsValidValue(u"x\r\n[Paths]\r\nY=evil"));
    // The explicit length keeps the embedded null in the view; built from the literal alone, it
    // would end after the first letter.
    EXPECT_FALSE(ProfileDocument::IsValidValue(std::u16string_view(u"a\0b", 3)));
}

TEST_F(PrivateProfileTest, StringAndIntegerReads)
{
    WriteBytes(m_File, "[Misc]\nLong=" + std::string(127, 'x') + "\nNeg=-8\nTail=12abc\nWord=abc\nBig=4294967295\n");
    std::array<char16_t, 128> buffer{};
    // The size passed in counts the terminator and the result does not: 127 characters just fit
    // 128 units, a size of 4 cuts "default" to "def" and returns 3, and a size of 0 returns 0.
    EXPECT_EQ(zik::GetPrivateProfileString(m_File, u"misc", u"long", u"", buffer.data(), 128), 127u);
    EXPECT_EQ(zik::GetPrivateProfileString(m_File, u"misc", u"absent", u"default", buffer.data(), 4), 3u);
    EXPECT_EQ(std::u16string(buffer.data()), u"def");
    EXPECT_EQ(zik::GetPrivateProfileString(m_File, u"misc", u"absent", u"dflt", buffer.data(), 0), 0u);

    // Conversion stops at the first character that is no digit, so "12abc" gives 12 and "abc"
    // gives 0. The default is kept for absent keys and missing files. 4294967295 wraps round 32
    // bits to -1.
    EXPECT_EQ(zik::GetPrivateProfileInt(m_File, u"Misc", u"Neg", 5), -8);
    EXPECT_EQ(zik::GetPrivateProfileInt(m_File, u"Misc", u"Tail", 5), 12);
    EXPECT_EQ(zik::GetPrivateProfileInt(m_File, u"Misc", u"Word", 5), 0);
    EXPECT_EQ(zik::GetPrivateProfileInt(m_File, u"Misc", u"Big", 5), -1);
    EXPECT_EQ(zik::GetPrivateProfileInt(m_File, u"Misc", u"Absent", 5), 5);
    EXPECT_EQ(zik::GetPrivateProfileInt(m_Folder / "missing.ini", u"Misc", u"Neg", 7), 7);
}

TEST_F(PrivateProfileTest, BinaryRecordsCarryAChecksum)
{
    const std::array<unsigned char, 3> bytes = {0x0A, 0xFF, 0x01};
    ASSERT_FALSE(zik::WritePrivateProfileStruct(m_File, u"Bin", u"Rec", bytes.data(), bytes.size()));
    // The last two digits are the checksum, the sum of the bytes modulo 256: 0x0A + 0xFF + 0x01 =
    // 0x10A, which leaves 0A.
    EXPECT_EQ(Get(u"Bin", u"Rec"), u"0AFF010A");
    std::array<unsigned char, 3> read{};
    EXPECT_TRUE(zik::GetPrivateProfileStruct(m_File, u"Bin", u"Rec", read.data(), read.size()));
    EXPECT_EQ(read, bytes);

    // A bad checksum, a wrong length or a non-hex digit leave the caller's bytes alone.
    for (const char16_t *stored : {u"0AFF010B", u"0AFF0109FF", u"0AFG010A"})
    {
        ASSERT_FALSE(zik::WritePrivateProfileString(m_File, u"Bin", u"Rec", stored));
        std::array<unsigned char, 3> untouched = {1, 2, 3};
        EXPECT_FALSE(zik::GetPrivateProfileStruct(m_File, u"Bin", u"Rec", untouched.data(), untouched.size()));
        EXPECT_EQ(untouched, (std::array<unsigned char, 3>{1, 2, 3}));
    }
}

TEST_F(PrivateProfileTest, WritesDeletesAndSections)
{
    // std::nullopt in place of a value deletes the key, and having nothing to delete counts as
    // success.
    EXPECT_FALSE(zik::WritePrivateProfileString(m_File, u"S", u"K", std::nullopt));
    EXPECT_FALSE(std::filesystem::exists(m_File)) << "deleting from a missing file creates none";

    ASSERT_FALSE(zik::WritePrivateProfileString(m_File, u"S", u"K", u"v"));
    // Section s matches the existing [S], so k2 joins it under the header as first written instead
    // of starting a second section.
    ASSERT_FALSE(zik::WritePrivateProfileString(m_File, u"s", u"k2", u"w"));
    EXPECT_EQ(ReadBytes(m_File), "[S]\r\nK=v\r\nk2=w\r\n");
    ASSERT_FALSE(zik::WritePrivateProfileString(m_File, u"S", u"k", std::nullopt));
    EXPECT_EQ(Get(u"S", u"K"), u"<none>");
    ASSERT_FALSE(zik::WritePrivateProfileSection(m_File, u"S", {}));
    EXPECT_EQ(ReadBytes(m_File), "[S]\r\n");

    // The line feed makes the value invalid, and the refusal must come before the file is touched.
    EXPECT_EQ(zik::WritePrivateProfileString(m_File, u"S", u"K", u"a\nb=c"),
              std::make_error_code(std::errc::invalid_argument));
    EXPECT_EQ(ReadBytes(m_File), "[S]\r\n");
}

TEST_F(PrivateProfileTest, UnicodeFilesStayUnicodeAndConversionKeepsABackup)
{
    // Pinned so that byte 0xE9 converts to the same letter whatever locale the test runs under.
    zik::SetAnsiCodePage(zik::AnsiCodePage::Windows1252);
    WriteBytes(m_File, "; comment\r\n[Misc]\r\nName=Caf\xE9\r\n");
    EXPECT_FALSE(zik::IsProfileFileUnicode(m_File));
    const auto backup = m_Folder / "test.ini.ansi.bak";
    ASSERT_FALSE(zik::ConvertProfileToUnicode(m_File, backup));
    EXPECT_EQ(ReadBytes(backup), "; comment\r\n[Misc]\r\nName=Caf\xE9\r\n");
    const std::string converted = ReadBytes(m_File);
    ASSERT_GE(converted.size(), 2u);
    // FF FE is the byte-order mark of little-endian UTF-16.
    EXPECT_EQ(converted.substr(0, 2), "\xFF\xFE");
    EXPECT_TRUE(zik::IsProfileFileUnicode(m_File));
    EXPECT_EQ(Get(u"misc", u"name"), u"Caf\u00E9");

    // Greek letters have no Windows-1252 byte, so they read back only if the write kept the file
    // in Unicode.
    ASSERT_FALSE(zik::WritePrivateProfileString(m_File, u"Misc", u"Greek", u"\u03B1\u03B2"));
    EXPECT_EQ(Get(u"Misc", u"Greek"), u"\u03B1\u03B2");
    EXPECT_TRUE(zik::IsProfileFileUnicode(m_File));
    // Converting again leaves file and backup alone.
    WriteBytes(backup, "old");
    ASSERT_FALSE(zik::ConvertProfileToUnicode(m_File, backup));
    EXPECT_EQ(ReadBytes(backup), "old");

    const auto fresh = m_Folder / "fresh.ini";
    // With no file to convert, one holding just the byte-order mark is created, and there is
    // nothing to back up.
    ASSERT_FALSE(zik::ConvertProfileToUnicode(fresh, m_Folder / "fresh.ini.ansi.bak"));
    EXPECT_EQ(ReadBytes(fresh), "\xFF\xFE");
    EXPECT_FALSE(std::filesystem::exists(m_Folder / "fresh.ini.ansi.bak"));
}

TEST_F(PrivateProfileTest, HandEditsBetweenReadsAreSeen)
{
    WriteBytes(m_File, "[A]\nK=1\n");
    EXPECT_EQ(Get(u"A", u"K"), u"1");
    WriteBytes(m_File, "[A]\nK=2\n"); // same size, written behind the cache's back
    EXPECT_EQ(Get(u"A", u"K"), u"2");
    ASSERT_FALSE(zik::WritePrivateProfileString(m_File, u"A", u"K", u"3"));
    EXPECT_EQ(Get(u"A", u"K"), u"3");
}

TEST_F(PrivateProfileTest, FailedWritesReportAndLeaveTheOldFileWhole)
{
    EXPECT_TRUE(zik::WritePrivateProfileString(m_Folder / "no such folder" / "x.ini", u"S", u"K", u"v"));
    WriteBytes(m_Folder / "plain", "a file, not a folder");
    EXPECT_TRUE(zik::WritePrivateProfileString(m_Folder / "plain" / "x.ini", u"S", u"K", u"v"));
    // Opening a FIFO normally blocks until its other end is opened, so code that opened it like a
    // plain file would hang the test here.
    ASSERT_EQ(::mkfifo((m_Folder / "fifo.ini").c_str(), 0600), 0);
    EXPECT_EQ(Get(u"S", u"K"), u"<none>"); // a FIFO is never waited on
    EXPECT_TRUE(zik::WritePrivateProfileString(m_Folder / "fifo.ini", u"S", u"K", u"v"));

    const std::string original = "[S]\r\nK=old\r\n";
    WriteBytes(m_File, original);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The child ends inside the hook, after the new text is prepared and before it replaces
        // the old file, much as a crash at that moment would. Exit status 0 shows that the hook
        // ran; 1 means the write returned without reaching it.
        zik::SetProfileBeforeReplaceHookForTesting([] { ::_exit(0); });
        (void)zik::WritePrivateProfileString(m_File, u"S", u"K", u"new value that never lands");
        ::_exit(1);
    }
    int status = 0;
    // The child's status is checked before the bytes, since an unchanged file alone could also
    // mean that the write gave up early.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write reached its rename";
    EXPECT_EQ(ReadBytes(m_File), original);
}

TEST_F(PrivateProfileTest, ReadOnlyFolderRefusesTheWrite)
{
    WriteBytes(m_File, "[S]\r\nK=old\r\n");
    // The file itself stays writable, so a refusal has to come from the folder. Users such as root
    // may write whatever the mode says, and the check below skips the test for them.
    std::filesystem::permissions(m_Folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (::access(m_Folder.c_str(), W_OK) == 0)
        GTEST_SKIP() << "this user may write into read-only folders";
    EXPECT_TRUE(zik::WritePrivateProfileString(m_File, u"S", u"K", u"new"));
    EXPECT_EQ(ReadBytes(m_File), "[S]\r\nK=old\r\n");
}

TEST_F(PrivateProfileTest, ConcurrentWritersLoseNothing)
{
    constexpr int Keys = 40;
    // Both threads add 40 keys to one section of one file. A write has to read the file, change it
    // and replace it as one step, or a thread would put back a copy that lacks the key the other
    // has just added.
    auto writer = [&](char16_t prefix)
    {
        for (int i = 0; i < Keys; ++i)
        {
            std::u16string key(1, prefix);
            // Tens, then units, so that 7 gives "07" and 17 gives "17".
            key += static_cast<char16_t>(u'0' + i / 10);
            key += static_cast<char16_t>(u'0' + i % 10);
            EXPECT_FALSE(zik::WritePrivateProfileString(m_File, u"S", key, u"v"));
        }
    };
    std::thread a(writer, u'a'), b(writer, u'b');
    a.join();
    b.join();
    for (const char16_t *key : {u"a00", u"a39", u"b00", u"b39", u"a17", u"b22"})
        EXPECT_EQ(Get(u"S", key), u"v");
    for (const auto &entry : std::filesystem::directory_iterator(m_Folder))
        EXPECT_EQ(entry.path().filename(), "test.ini") << "temporary files are gone";
}

TEST_F(PrivateProfileTest, SymbolicLinksAreFollowed)
{
    const auto real = m_Folder / "real.ini";
    WriteBytes(real, "[S]\r\nK=1\r\n");
    // The target is relative, so it resolves against the link's own folder and not the working
    // directory.
    std::filesystem::create_symlink("real.ini", m_File);
    ASSERT_FALSE(zik::WritePrivateProfileString(m_File, u"S", u"K", u"2"));
    // Renaming a new file over the link's path would turn the link into a plain file and leave
    // real.ini with the old value.
    EXPECT_TRUE(std::filesystem::is_symlink(m_File));
    EXPECT_EQ(ReadBytes(real), "[S]\r\nK=2\r\n");
}

} // namespace
