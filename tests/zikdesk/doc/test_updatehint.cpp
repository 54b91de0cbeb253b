/*
 * Checks how a document change, packed with its category, kind and item number into one integer,
 * is filtered for its receivers. The first test reads such values directly. The others attach
 * fakes to a real CModDoc, call UpdateAllViews and count what reaches the views, the host's tree,
 * the channel manager and a plug-in editor. The fakes only add to their records, so the counts run
 * on through a test and depend on the calls before them.
 */
#include "tests/soundlib/TestPlugin.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/UpdateHint.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace
{

using Cat = UpdateHint::Category;

TEST(UpdateHint, ReceiversOfOtherCategoriesSeeOnlyTheGeneralKinds)
{
    // The item number starts at bit 10: 3 gives 0xC00, the instrument category adds 0x180 and
    // InstrumentInfo 0x10, together 0xD90.
    const UpdateHint instrument3 = UpdateHint::ForInstrument(3).With(UpdateHint::InstrumentInfo);
    EXPECT_EQ(instrument3.Raw(), 0xD90u);
    EXPECT_EQ(instrument3.TypeFor(Cat::Samples), 0u);
    EXPECT_EQ(instrument3.TypeFor(Cat::Instruments), 0x10u);
    EXPECT_EQ(instrument3.ReadAs(Cat::Instruments).Item(), 3u);

    const UpdateHint allSampleData = UpdateHint::ForSample(0).With(UpdateHint::SampleData);
    EXPECT_EQ(allSampleData.TypeFor(Cat::Samples), 0x20u);
    EXPECT_EQ(allSampleData.Item(), 0u);

    // An undo hint reaches every receiver, whatever category it carries.
    const UpdateHint undo = UpdateHint::ForPattern(7).With(UpdateHint::Undo | UpdateHint::PatternData);
    for (Cat c : {Cat::General, Cat::Samples, Cat::Instruments, Cat::Sequences, Cat::Plugins})
        EXPECT_EQ(undo.TypeFor(c), UpdateHint::Undo);
    // Only the pattern category's 0x80 and Undo's 0x04 are left: item 7 (0x1C00) and the
    // PatternData bit are dropped for a sample receiver.
    EXPECT_EQ(undo.ReadAs(Cat::Samples).Raw(), 0x084u);

    EXPECT_EQ(UpdateHint::ForSample(0xFFFF).Raw(), 0x3FFFD00u);
    // Ten low bits and a 16-bit item number make 26 bits; what lies above them is cut off.
    EXPECT_EQ(UpdateHint(0xFFFFFFFFu).Raw(), 0x3FFFFFFu);
}

struct RecordingView : QWidget, IDocumentView
{
    void OnDocumentUpdate(UpdateHint hint, const void *) override { hints.push_back(hint); }
    std::vector<UpdateHint> hints;
};

struct FakeChannelManager : IChannelManagerView
{
    const CModDoc *ShownDocument() const override { return document; }
    bool IsVisibleWindow() const override { return true; }
    void RebuildChannelData() override { rebuilds++; }
    const CModDoc *document = nullptr;
    int rebuilds = 0;
};

struct ManagerHost : FakeDocumentHost
{
    IChannelManagerView *ChannelManager() const override { return manager; }
    IChannelManagerView *manager = nullptr;
};

TEST(UpdateHint, TheBroadcastSkipsTheSenderAndAChannelManagerThatCausedIt)
{
    ManagerHost host;
    FakeChannelManager manager;
    host.manager = &manager;
    CModDoc doc(host);
    manager.document = &doc;
    RecordingView a, b;
    doc.AddView(&a);
    doc.AddView(&b);

    doc.UpdateAllViews(&a, UpdateHint::ForChannel(2), nullptr);
    EXPECT_TRUE(a.hints.empty());
    ASSERT_EQ(b.hints.size(), 1u);
    EXPECT_EQ(host.treeHints.size(), 1u);
    EXPECT_EQ(manager.rebuilds, 1);

    // The third argument names the receiver that caused the change: the manager stays at one
    // rebuild, while a, no longer the sender, gets its first hint.
    doc.UpdateAllViews(nullptr, UpdateHint::ForChannel(2), &manager);
    EXPECT_EQ(manager.rebuilds, 1);
    EXPECT_EQ(a.hints.size(), 1u);

    // Pattern data (0x10) is no business of the channel manager.
    doc.UpdateAllViews(nullptr, UpdateHint::ForPattern(0).With(UpdateHint::PatternData), nullptr);
    EXPECT_EQ(manager.rebuilds, 1);
    doc.UpdateAllViews(nullptr, UpdateHint::ForGeneral(UpdateHint::ModType), nullptr);
    EXPECT_EQ(manager.rebuilds, 2);
    // The views are declared after the document and so destroyed before it; they are taken out
    // while its pointers to them still hold.
    doc.RemoveView(&a);
    doc.RemoveView(&b);
}

struct HintedEditor final : IPluginEditor, IPluginEditorHints
{
    // The log belongs to the test and must outlive the calls to UpdateView.
    explicit HintedEditor(std::vector<UpdateHint> &log) : hints(log) {}
    bool HasWindow() const override { return false; }
    void DoClose() override {}
    void UpdateView(UpdateHint hint) override { hints.push_back(hint); }
    std::vector<UpdateHint> &hints;
};

TEST(UpdateHint, InstrumentPropertiesSkipSampleViewsButReachPluginEditors)
{
    FakeDocumentHost host;
    CModDoc doc(host);
    auto *plugin = new TestPluginBase;
    std::vector<UpdateHint> editorHints;
    plugin->m_EditorWindow = new HintedEditor(editorHints);
    doc.GetSoundFile().m_MixPlugins[3].instance = plugin;

    // The same value as instrument 3 with InstrumentInfo above. The editor gets it unchanged,
    // although its HasWindow says false.
    doc.UpdateAllViews(nullptr, UpdateHint(0xD90));
    ASSERT_EQ(editorHints.size(), 1u);
    EXPECT_EQ(editorHints[0].Raw(), 0xD90u);
    EXPECT_EQ(UpdateHint(0xD90).TypeFor(Cat::Samples), 0u);
    // Names of patterns are nothing to a plug-in editor.
    doc.UpdateAllViews(nullptr, UpdateHint::ForPattern(1).With(UpdateHint::PatternNames));
    EXPECT_EQ(editorHints.size(), 1u);
}

} // namespace
