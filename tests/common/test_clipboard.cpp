/*
 * Tests ClipboardAccess, which opens the installed clipboard backend, offers its data as a span of
 * bytes and closes it when the object goes away. A size above zero asks for a buffer to write,
 * zero asks for the stored data. The fixture installs a new MemoryClipboard for each test and
 * removes it afterwards, so no data passes between tests.
 */
#include "common/Clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>

namespace
{

using zik::ClipboardAccess;
using zik::ClipboardFormat;

class ClipboardTest : public ::testing::Test
{
protected:
    void SetUp() override { zik::SetClipboardBackend(std::make_shared<zik::MemoryClipboard>()); }
    void TearDown() override { zik::SetClipboardBackend(nullptr); }

    // Stores the text plus a zero byte, which counts as data: "Zumbrel" takes 8 bytes and Read
    // returns all 8. The ASSERT leaves the helper before the copy could run into an empty span.
    static void Write(const ClipboardFormat &format, std::string_view text)
    {
        ClipboardAccess access(format, text.size() + 1);
        ASSERT_EQ(access.size(), text.size() + 1);
        std::memcpy(access.begin(), text.data(), text.size());
        access.begin()[text.size()] = std::byte{0};
    }

    // The string is built before the access is destroyed, so the result does not depend on the
    // span.
    static std::string Read(const ClipboardFormat &format)
    {
        ClipboardAccess access(format, 0);
        return std::string(reinterpret_cast<const char *>(access.begin()), access.size());
    }
};

TEST_F(ClipboardTest, WrittenDataIsReadBackAfterTheAccessEnds)
{
    Write(ClipboardFormat::Text(), "Zumbrel");
    EXPECT_EQ(Read(ClipboardFormat::Text()), std::string("Zumbrel\0", 8));
}

TEST_F(ClipboardTest, NothingToReadGivesAnEmptySpan)
{
    ClipboardAccess access(ClipboardFormat::UnicodeText(), 0);
    // Open but empty means there is no data in this format; a busy clipboard has IsOpen() false
    // instead.
    EXPECT_TRUE(access.IsOpen());
    EXPECT_TRUE(access.empty());
    EXPECT_EQ(access.begin(), access.end());
}

TEST_F(ClipboardTest, WritingReplacesEveryFormat)
{
    const auto preset = ClipboardFormat::Private("VST Preset Data");
    Write(preset, "chunk");
    Write(ClipboardFormat::Text(), "text");
    EXPECT_TRUE(Read(preset).empty());
    EXPECT_FALSE(Read(ClipboardFormat::Text()).empty());
}

TEST_F(ClipboardTest, BusyClipboardLeavesTheSpanEmptyAndKeepsTheData)
{
    Write(ClipboardFormat::Text(), "keep");
    {
        // The outer access holds the clipboard until the block ends, so the inner one cannot open
        // it.
        ClipboardAccess outer(ClipboardFormat::Text(), 0);
        ASSERT_FALSE(outer.empty());
        ClipboardAccess inner(ClipboardFormat::Text(), 16);
        EXPECT_FALSE(inner.IsOpen());
        EXPECT_TRUE(inner.empty());
    }
    // The failed inner access must neither have emptied nor closed the clipboard under the outer one.
    EXPECT_EQ(Read(ClipboardFormat::Text()), std::string("keep\0", 5));
}

// A desktop clipboard that opens but then fails every transfer.
class BrokenClipboard final : public zik::IClipboardBackend
{
public:
    // Reports success, so each call obliges the access to call Close once, whatever fails in
    // between.
    bool Open() override { return ++opens, true; }
    void Close() override { ++closes; }
    void Empty() override { throw std::bad_alloc(); }
    std::optional<std::vector<std::byte>> GetData(const ClipboardFormat &) override { throw std::runtime_error("x"); }
    void SetData(const ClipboardFormat &, std::vector<std::byte>) override { throw std::runtime_error("x"); }
    int opens = 0, closes = 0;
};

TEST_F(ClipboardTest, FailingTransfersLeaveTheSpanEmptyAndCloseTheClipboard)
{
    auto broken = std::make_shared<BrokenClipboard>();
    zik::SetClipboardBackend(broken);
    {
        ClipboardAccess write(ClipboardFormat::Text(), 8);
        EXPECT_TRUE(write.empty());
        ClipboardAccess read(ClipboardFormat::Text(), 0);
        EXPECT_TRUE(read.empty());
    }
    // Counted after the block, when both destructors have run.
    EXPECT_EQ(broken->opens, 2);
    EXPECT_EQ(broken->closes, 2);
}

TEST_F(ClipboardTest, InstalledBackendIsUsed)
{
    auto mine = std::make_shared<zik::MemoryClipboard>();
    zik::SetClipboardBackend(mine);
    Write(ClipboardFormat::Text(), "x");
    // Asks the backend directly, which proves that the bytes went to this object and not to the
    // fixture's clipboard.
    ASSERT_TRUE(mine->Open());
    EXPECT_TRUE(mine->GetData(ClipboardFormat::Text()).has_value());
    mine->Close();
}

} // namespace
