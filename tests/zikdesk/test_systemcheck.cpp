/*
 * Runs CheckSystem on made-up facts and on those of the running machine, then reads back the
 * message boxes it raised. A recording presenter takes the place of the real boxes and answers at
 * once, so the tests need no user. MessageReport holds just a pointer to that recorder, a local of
 * the test, so each test sets it before the first check and clears it before the recorder goes out
 * of scope.
 */
#include "zikdesk/update/SystemCheck.h"

#include "common/ProcessorInfo.h"
#include "zikdesk/MessageReport.h"

#include <gtest/gtest.h>

namespace
{

struct Boxes : IMessageBoxPresenter
{
    std::vector<zik::ustring> texts;
    std::vector<std::uint32_t> flags;
    // Yes is the answer even to a box that offers only OK, as the plain error box does.
    MessageBoxResult Show(const zik::ustring &text, const zik::ustring &, std::uint32_t f, QWidget *) override
    {
        texts.push_back(text);
        flags.push_back(f);
        return MessageBoxResult::Yes;
    }
};

TEST(SystemCheck, AProcessorWithoutARequiredFeatureEndsTheStartUp)
{
    Boxes boxes;
    MessageReport::SetPresenter(&boxes);
    std::vector<zik::ustring> opened;
    const auto open = [&](const zik::ustring &url) {
        opened.push_back(url);
        return true;
    };
    SystemCheckFacts facts;
    facts.current.m_RequiredLevel = 2;
    facts.availableFeatures = zik::ProcessorFeatures::SSE; // no SSE2
    facts.recommended = {u"win32old"};
    EXPECT_FALSE(CheckSystem(facts, true, nullptr, open));
    ASSERT_EQ(boxes.texts.size(), 1u);
    // rfind from position 0 can match only at the very start, so this compares a prefix: the
    // address that follows "visit " is left out.
    EXPECT_EQ(boxes.texts[0].rfind(u"Your CPU is too old to run this variant of Quaviro.\nThe following Quaviro variants "
                                   u"are supported on your system:\nwin32old\nQuaviro will exit now.\nDo you want to visit ",
                                   0),
              0u);
    EXPECT_EQ(boxes.flags[0], MessageBoxFlags::YesNo | MessageBoxFlags::IconError);
    EXPECT_EQ(opened.size(), 1u) << "Yes opens the builds page";

    // No variant fits: a plain error box, no question.
    facts.recommended.clear();
    EXPECT_FALSE(CheckSystem(facts, true, nullptr, open));
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(boxes.texts[1], u"Your CPU is too old to run this variant of Quaviro.\nQuaviro will exit now.\n");
    EXPECT_EQ(boxes.flags[1], MessageBoxFlags::OK | MessageBoxFlags::IconError);
    // Still the one address of the first check: the plain error box opens nothing, although the
    // recorder answered Yes to it as well.
    EXPECT_EQ(opened.size(), 1u);
    MessageReport::SetPresenter(nullptr);
}

TEST(SystemCheck, OnThisSystemOnlyTheProcessorDecides)
{
    Boxes boxes;
    MessageReport::SetPresenter(&boxes);
    zik::ProcessorInfo::Detect();
    // The variants describe no system version here, so a failed version test is never reached.
    SystemCheckFacts facts = SystemCheckFacts::Current();
    EXPECT_FALSE(facts.systemSupported);
    facts.canRunCurrent = false;
    EXPECT_TRUE(CheckSystem(facts, true, nullptr, [](const zik::ustring &) { return true; }));
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_TRUE(CheckSystem(true, nullptr)) << "this machine runs this build";
    EXPECT_EQ(LegacyBuildNotice(), u"");
    MessageReport::SetPresenter(nullptr);
}

} // namespace
