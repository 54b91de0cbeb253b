/*
 * Drives a pattern view against a real module document and checks on the document that following,
 * editing and muting arrive there. The seam passed to SetPatternDocument is their only link here.
 */
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "tests/zikdesk/pattern/PatternViewFixture.h"
#include "zikdesk/pattern/ModDocPatternDocument.h"

// The view over a module document: following, the edit tail and channel switches reach the document.
TEST(ModDocPatternDocument, TheViewFollowsAndEditsThroughTheDocument)
{
    FakeDocumentHost host;
    CModDoc doc(host);
    ASSERT_TRUE(doc.OnNewDocument());
    CSoundFile &song = doc.GetSoundFile();
    ASSERT_GT(song.GetNumChannels(), 1u);
    ASSERT_TRUE(song.m_Patterns.IsValidPat(0));
    auto seam = MakeModDocPatternDocument(doc);
    {
        CViewPattern view;
        view.resize(600, 300);
        view.SetPatternDocument(seam.get());
        view.OnModViewMsg(8, 1);
        EXPECT_EQ(doc.GetFollowWnd(), static_cast<void *>(&view));
        EXPECT_EQ(doc.GetNotificationType(), CViewPattern::NotifyKind);

        view.SetModified(true);
        EXPECT_TRUE(doc.IsModified());

        view.SetMenuCursor(PatternCursor(0, 1, 0));
        view.OnMuteFromClick();
        EXPECT_TRUE(doc.IsChannelMuted(1));
        view.OnUnmuteAll();
        EXPECT_FALSE(doc.IsChannelMuted(1));
        // Detached while view and seam are both alive; the inner scope then destroys the view
        // before the seam and the document it was using.
        view.SetPatternDocument(nullptr);
    }
}
