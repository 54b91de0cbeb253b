// A song cut in half opens with what is there, and File > Open says that the file is truncated.
#include "tests/zikdesk/MainWindowFixture.h"

#include "zikdesk/doc/ModDoc.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
class TruncatedOpenTest : public zik::test::MainWindowTest
{
};

// Looks for a part of a box's text, so other boxes and the rest of the wording do not matter; with
// no boxes the answer is false.
bool Mentions(const std::vector<ScriptedUserInteraction::Box> &boxes, const std::u16string &text)
{
    for (const auto &box : boxes)
    {
        if (box.text.find(text) != std::u16string::npos)
            return true;
    }
    return false;
}
} // namespace

TEST_F(TruncatedOpenTest, FileOpenWarnsOfACutFileAndNotOfAWholeOne)
{
    const auto whole = WriteSong("whole.xm");
    const std::string bytes = Contents(whole);
    const auto cut = Folder() / "cut.xm";
    // The stream is a temporary, closed at the end of this statement, so the half is on disk
    // before Open reads it.
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));

    // Nothing here clears the boxes between the two opens, so the whole file goes first.
    ASSERT_NE(Open(whole), nullptr);
    EXPECT_FALSE(Mentions(User().boxes, u"truncated"));

    ASSERT_NE(Open(cut), nullptr) << "what is there still opens";
    EXPECT_TRUE(Mentions(User().boxes, u"The file is truncated: some of its data is missing."));
    EXPECT_TRUE(Mentions(User().boxes, u"cut.xm")) << "the notice names the file";
}
