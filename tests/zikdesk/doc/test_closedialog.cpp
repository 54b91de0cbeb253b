/*
 * Puts the dialog that handles modified documents on closing through its outcomes, calling its
 * slots directly instead of clicking. The fixture owns the documents and the host; a test adds
 * documents, hands plain pointers to the dialog and then reads its result and the documents'
 * modified flags. Documents have to be added before the dialog is built, since it takes its list
 * in the constructor.
 */
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/doc/CloseMainDialog.h"
#include "zikdesk/doc/ModDoc.h"

#include <QCheckBox>
#include <QListWidget>

#include <gtest/gtest.h>

namespace
{

// The count is bypasses begun minus bypasses ended, so 1 means one is still open and 0 that they
// balance.
struct BypassHost : FakeDocumentHost
{
    void BeginInputBypass() override { bypass++; }
    void EndInputBypass() override { bypass--; }
    int bypass = 0;
};

struct CloseFixture : ::testing::Test
{
    BypassHost host;
    RecordingBoxes boxes;
    ScratchFolder folder;
    // Declared after the host, so the documents are destroyed while the host they were built with
    // still exists. Holding pointers keeps references from AddDoc() valid when the vector grows.
    std::vector<std::unique_ptr<CModDoc>> docs;

    CModDoc &AddDoc(const char16_t *title, bool modified, const zik::FilePath &path = {})
    {
        host.settings.defaultDocType = MOD_TYPE_IT;
        auto doc = std::make_unique<CModDoc>(host);
        EXPECT_TRUE(doc->OnNewDocument());
        if (!path.empty())
        {
            EXPECT_TRUE(doc->DoSaveFile(path, true));
        }
        doc->SetTitle(title);
        doc->GetSoundFile().m_SongName = "song";
        // Comes last, so that neither the save nor the edits above decide the state the test asked
        // for.
        doc->SetModified(modified);
        docs.push_back(std::move(doc));
        return *docs.back();
    }
    std::vector<CModDoc *> All() const
    {
        std::vector<CModDoc *> list;
        for (const auto &d : docs)
            list.push_back(d.get());
        return list;
    }
};

TEST_F(CloseFixture, WithNothingModifiedClosingGoesOnUnasked)
{
    AddDoc(u"a", false);
    CloseMainDialog dialog(All(), host);
    // The bypass is already open after construction, before DoModal() runs.
    EXPECT_EQ(host.bypass, 1);
    EXPECT_EQ(dialog.List()->count(), 0);
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
}

TEST_F(CloseFixture, SaveNoneClosesEveryModifiedDocumentWithoutSaving)
{
    CModDoc &a = AddDoc(u"a", true);
    CModDoc &b = AddDoc(u"b", true);
    {
        // The inner scope destroys the dialog, so the count checked below is the one left after
        // its whole life.
        CloseMainDialog dialog(All(), host);
        ASSERT_EQ(dialog.List()->count(), 2);
        dialog.OnSaveNone();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(host.bypass, 0);
    EXPECT_FALSE(a.IsModified());
    EXPECT_FALSE(b.IsModified());
    EXPECT_TRUE(host.dialogRequests.empty());
}

TEST_F(CloseFixture, AFailedSaveCancelsAndLeavesTheOthersModified)
{
    CModDoc &unsaved = AddDoc(u"a", true);
    CModDoc &other = AddDoc(u"b", true);
    CloseMainDialog dialog(All(), host);
    // Only "a" is selected; its save dialog is cancelled.
    dialog.List()->clearSelection();
    // Found by text, so the test does not depend on the order of the list.
    for (int i = 0; i < dialog.List()->count(); i++)
    {
        if (dialog.List()->item(i)->text().startsWith(QStringLiteral("a")))
            dialog.List()->item(i)->setSelected(true);
    }
    host.saveAnswer.reset();
    dialog.OnSaveSelected();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(unsaved.IsModified());
    EXPECT_TRUE(other.IsModified());
}

TEST_F(CloseFixture, ItemsShowPathsOrTitlesAndKeepTheirSelection)
{
    const zik::FilePath path = folder.File("saved.it");
    AddDoc(u"saved.it", true, path);
    AddDoc(u"Module1", true);
    CloseMainDialog dialog(All(), host);
    EXPECT_TRUE(dialog.FullPaths()->isChecked());
    QStringList texts;
    for (int i = 0; i < dialog.List()->count(); i++)
        texts << dialog.List()->item(i)->text();
    EXPECT_TRUE(texts.contains(QString::fromStdU16String(path.ToWide() + u" (song)")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Module1 (song)")));

    dialog.List()->item(0)->setSelected(false);
    const QString deselected = dialog.List()->item(0)->text().section(u' ', 0, 0);
    dialog.FullPaths()->setChecked(false);
    for (int i = 0; i < dialog.List()->count(); i++)
    {
        QListWidgetItem *item = dialog.List()->item(i);
        EXPECT_FALSE(item->text().startsWith(u'/'));
        // The text kept above may be a full path, while the item now shows a bare name:
        // "/x/saved.it" ends with "saved.it", which marks the same document. Cutting at the first
        // space drops " (song)" and requires a scratch path without spaces.
        const bool wasDeselected = deselected.endsWith(item->text().section(u' ', 0, 0));
        EXPECT_EQ(item->isSelected(), !wasDeselected) << item->text().toStdString();
    }
}

} // namespace
