// Names longer than their byte field, entered the ways a user enters them in the running program: a WAV file
// dragged from the library tree onto a sample slot, a name and a file name typed into the Samples page, a name
// typed in place in the comments view. In a multi-byte locale charset the stored name keeps whole characters only,
// and as many of them as the field holds.

#include "tests/zikdesk/MainWindowFixture.h"

#include "common/Charset.h"
#include "common/FilePath.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/ViewComments.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/ModTreeBar.h"
#include "zikdesk/sample/CtrlSamples.h"
#include "zikdesk/tree/ModTree.h"
#include "zikdesk/tree/ModTreeCore.h"
#include "zikdesk/tree/ModTreeLabels.h"
#include "zikdesk/views/ChildFrm.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace
{

// A text and how many of its UTF-16 units a field of `bytes` bytes keeps in UTF-8.
struct NameCase
{
    QString text;
    int kept;
};

QString Times(const QString &unit, int count)
{
    QString text;
    for (int i = 0; i < count; i++)
        text += unit;
    return text;
}

const QString kAcute = QString::fromUtf8("\xC3\xA9");         // 2 bytes
const QString kEuro = QString::fromUtf8("\xE2\x82\xAC");      // 3 bytes
const QString kSmile = QString::fromUtf8("\xF0\x9F\x98\x80"); // 4 bytes, a surrogate pair

// Each text fills a field of 22 characters (an XM name); 31 bytes keep:
std::vector<NameCase> NameCases()
{
    return {
        {Times(kAcute, 22), 15},                       // 30 bytes; a 16th would be half in
        {Times(kEuro, 22), 10},                        // 30 bytes
        {QStringLiteral("a") + Times(kAcute, 21), 16}, // 31 bytes, the whole field
        {Times(kAcute + kEuro, 11), 12},               // 30 bytes; the next two-byte one would overflow
        {Times(kSmile, 11), 14},                       // 28 bytes: seven pairs, never half a pair
    };
}

class NameCutRoadTest : public zik::test::MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (zik::EncodeLocale(kAcute.toStdU16String()) != "\xC3\xA9")
            GTEST_SKIP() << "the locale charset is not UTF-8";
    }
    static void Settle()
    {
        for (int i = 0; i < 4; i++)
        {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    // What the stored bytes must be: the kept units, and nothing broken in them.
    static void ExpectCut(const std::string &stored, const NameCase &c, std::size_t bytes)
    {
        const std::string expected = zik::EncodeLocale(c.text.left(c.kept).toStdU16String());
        EXPECT_LE(stored.size(), bytes);
        EXPECT_EQ(stored, expected) << c.text.toStdString();
        EXPECT_EQ(zik::EncodeLocale(zik::DecodeLocale(stored)), stored) << "no character cut in half";
    }
    // Typed as a keyboard layout or an input method delivers it: one key event per character.
    static void Type(QWidget &widget, const QString &text)
    {
        for (int i = 0; i < text.size(); i++)
        {
            const int units = text.at(i).isHighSurrogate() ? 2 : 1;
            const QString character = text.mid(i, units);
            i += units - 1;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
            QCoreApplication::sendEvent(&widget, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, character);
            QCoreApplication::sendEvent(&widget, &release);
        }
    }
    static void TypeInto(QLineEdit &edit, const QString &text)
    {
        QTest::mouseClick(&edit, Qt::LeftButton);
        edit.selectAll();
        QTest::keyClick(&edit, Qt::Key_Delete);
        Type(edit, text);
        Settle();
    }
    CModDoc &OpenWithSample(MODTYPE type)
    {
        const std::string file = "song" + std::to_string(m_Songs++) + (type == MOD_TYPE_IT ? ".it" : ".xm");
        EXPECT_NE(Open(WriteSong(file, SongShape{type})), nullptr);
        CModDoc *doc = ActiveDocument();
        CSoundFile &song = doc->GetSoundFile();
        song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, 1);
        return *doc;
    }
    // 8-bit mono PCM, 8000 Hz, 40 frames, with no name of its own.
    static void WriteWav(const std::filesystem::path &path)
    {
        std::string wav = "RIFF____WAVEfmt ";
        const auto le = [&wav](std::uint32_t value, int bytes)
        {
            for (int i = 0; i < bytes; i++)
                wav += static_cast<char>((value >> (8 * i)) & 0xFF);
        };
        le(16, 4);
        le(1, 2);
        le(1, 2);
        le(8000, 4);
        le(8000, 4);
        le(1, 2);
        le(8, 2);
        wav += "data";
        le(40, 4);
        for (int i = 0; i < 40; i++)
            wav += static_cast<char>(128 + i);
        const std::uint32_t riff = static_cast<std::uint32_t>(wav.size() - 8);
        for (int i = 0; i < 4; i++)
            wav[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xFF);
        std::ofstream(path, std::ios::binary) << wav;
    }

    int m_Songs = 0;
};

// A sample file without a name of its own takes its file name, as much of it as the sample name holds.
TEST_F(NameCutRoadTest, ALibraryWavDraggedOntoASampleSlotIsNamedAfterItsFileInWholeCharacters)
{
    ASSERT_NE(Open(WriteSong("song.it", SongShape{MOD_TYPE_IT})), nullptr);
    CModDoc &doc = *ActiveDocument();
    CSoundFile &song = doc.GetSoundFile();
    CModTree &tree = *Frame().GetTreeBar()->ModuleTree();
    CModTree &libraryTree = *Frame().GetTreeBar()->LibraryTree();
    const auto library = Folder() / "waves";
    std::filesystem::create_directories(library);
    for (const NameCase &c : NameCases())
    {
        const QString file = c.text + QStringLiteral(".wav");
        WriteWav(library / std::filesystem::path(file.toStdU16String()));
        tree.SetLibraryFolder(zik::FilePath::FromStdPath(library));
        tree.RefreshInstrumentLibrary();
        QTreeWidgetItem *item = nullptr;
        for (int i = 0; i < libraryTree.topLevelItemCount(); i++)
        {
            if (libraryTree.topLevelItem(i)->text(0) == file)
                item = libraryTree.topLevelItem(i);
        }
        ASSERT_NE(item, nullptr) << "the library tree lists " << file.toStdString();

        // Released over the song's "Samples" folder the file loads into the first free slot; over that slot
        // once it is there, into that slot again.
        for (int i = 0; i < tree.topLevelItemCount(); i++)
            tree.topLevelItem(i)->setExpanded(false);
        DocumentNodes *nodes = tree.Core().Nodes(doc);
        ASSERT_NE(nodes, nullptr);
        ModTreeWidgetStore::ItemOf(nodes->root)->setExpanded(true);
        QTreeWidgetItem *samples = ModTreeWidgetStore::ItemOf(nodes->samples);
        ASSERT_NE(samples, nullptr);
        samples->setExpanded(true);
        QTreeWidgetItem *target = samples->childCount() > 0 ? samples->child(0) : samples;
        tree.scrollToItem(target);
        const QPoint onTarget =
            libraryTree.viewport()->mapFromGlobal(tree.viewport()->mapToGlobal(tree.visualItemRect(target).center()));
        libraryTree.scrollToItem(item);
        const QPoint from = libraryTree.visualItemRect(item).center();

        QWidget *viewport = libraryTree.viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        QTest::mouseMove(viewport, from + QPoint(0, 8));
        QTest::mouseMove(viewport, (from + onTarget) / 2);
        QTest::mouseMove(viewport, onTarget);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, onTarget);
        Settle();
        ASSERT_EQ(song.GetNumSamples(), 1);
        ASSERT_EQ(song.m_Samples[1].m_Length, 40u) << "the file loaded into the slot";
        ExpectCut(song.GetSampleName(1), c, 31);
        std::filesystem::remove(library / std::filesystem::path(file.toStdU16String()));
    }
}

// The name holds 31 bytes, the file name 21; the fields of the page count characters, not bytes.
TEST_F(NameCutRoadTest, NamesTypedIntoTheSamplesPageKeepWholeCharacters)
{
    CModDoc &doc = OpenWithSample(MOD_TYPE_XM);
    CSoundFile &song = doc.GetSoundFile();
    ASSERT_TRUE(ShowPage(IDD_CONTROL_SAMPLES));
    Settle();
    auto *pane = dynamic_cast<CCtrlSamples *>(CChildFrame::GetActiveFrame()->GetPaneHost()->GetCurrentControlDlg());
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->GetCurrentSample(), 1);
    QLineEdit &name = pane->Edit(CCtrlSamples::idName);
    ASSERT_EQ(name.maxLength(), 22);
    for (const NameCase &c : NameCases())
    {
        TypeInto(name, c.text);
        ASSERT_EQ(name.text(), c.text) << "the field holds the 22 characters";
        ExpectCut(song.GetSampleName(1), c, 31);
    }

    // The file name of an IT sample: 12 characters in the field, 21 bytes in the song.
    CModDoc &it = OpenWithSample(MOD_TYPE_IT);
    ASSERT_TRUE(ShowPage(IDD_CONTROL_SAMPLES));
    Settle();
    pane = dynamic_cast<CCtrlSamples *>(CChildFrame::GetActiveFrame()->GetPaneHost()->GetCurrentControlDlg());
    ASSERT_NE(pane, nullptr);
    QLineEdit &fileName = pane->Edit(CCtrlSamples::idFileName);
    ASSERT_EQ(fileName.maxLength(), 12);
    const Sample &sample = it.GetSoundFile().m_Samples[1];
    for (const NameCase &c :
         {NameCase{Times(kAcute, 12), 10}, NameCase{Times(kEuro, 12), 7}, NameCase{Times(kSmile, 6), 10}})
    {
        TypeInto(fileName, c.text);
        ExpectCut(std::string(sample.m_FileName, strnlen(sample.m_FileName, sizeof(sample.m_FileName))), c, 21);
    }
}

// A name typed in place in the comments view's sample and instrument lists.
TEST_F(NameCutRoadTest, NamesRenamedInTheCommentsViewKeepWholeCharacters)
{
    CModDoc &doc = OpenWithSample(MOD_TYPE_XM);
    CSoundFile &song = doc.GetSoundFile();
    ASSERT_TRUE(ShowPage(IDD_CONTROL_COMMENTS));
    Settle();
    auto *view = dynamic_cast<CViewComments *>(CChildFrame::GetActiveFrame()->GetEditorView());
    ASSERT_NE(view, nullptr);
    QToolBar *bar = view->findChild<QToolBar *>();
    ASSERT_NE(bar, nullptr);
    QTreeWidget &list = view->List();
    struct List
    {
        QAction *button;
        std::function<std::string()> stored;
    };
    const List lists[] = {
        {&view->SamplesButton(), [&song] { return song.GetSampleName(1); }},
        {&view->InstrumentsButton(),
         [&song] { return std::string(song.m_Instruments[1]->m_Name, strnlen(song.m_Instruments[1]->m_Name, 32)); }},
    };
    ASSERT_GE(song.GetNumInstruments(), 1);
    ASSERT_NE(song.m_Instruments[1], nullptr);
    for (const List &shown : lists)
    {
        QTest::mouseClick(bar->widgetForAction(shown.button), Qt::LeftButton);
        Settle();
        ASSERT_TRUE(shown.button->isChecked());
        for (const NameCase &c : NameCases())
        {
            list.setCurrentItem(list.topLevelItem(0));
            list.setFocus();
            QTest::keyClick(&list, Qt::Key_F2);
            auto *edit = list.viewport()->findChild<QLineEdit *>();
            ASSERT_NE(edit, nullptr);
            ASSERT_EQ(edit->maxLength(), 22);
            edit->selectAll();
            Type(*edit, c.text);
            QTest::keyClick(edit, Qt::Key_Return);
            Settle();
            ExpectCut(shown.stored(), c, 31);
        }
    }
}

// A name typed in place in the module tree is stored in as many bytes as the format's name holds (22 in XM).
TEST_F(NameCutRoadTest, ASampleRenamedInTheTreeKeepsWholeCharacters)
{
    CModDoc &doc = OpenWithSample(MOD_TYPE_XM);
    CSoundFile &song = doc.GetSoundFile();
    CModTree &tree = *Frame().GetTreeBar()->ModuleTree();
    DocumentNodes *nodes = tree.Core().Nodes(doc);
    ASSERT_NE(nodes, nullptr);
    ModTreeWidgetStore::ItemOf(nodes->root)->setExpanded(true);
    QTreeWidgetItem *samples = ModTreeWidgetStore::ItemOf(nodes->samples);
    ASSERT_NE(samples, nullptr);
    samples->setExpanded(true);
    ASSERT_GT(samples->childCount(), 0);
    QTreeWidgetItem *item = samples->child(0);
    const std::size_t bytes = song.GetModSpecifications().sampleNameLength;
    ASSERT_EQ(bytes, 22u);
    // 22 bytes keep: eleven two-byte ones, seven three-byte ones, five pairs and not a sixth half of one, four
    // two-and-three pairs and one two-byte one more.
    const NameCase cases[] = {
        {Times(kAcute, 22), 11},
        {Times(kEuro, 22), 7},
        {Times(kSmile, 11), 10},
        {Times(kAcute + kEuro, 11), 9},
    };
    for (const NameCase &c : cases)
    {
        tree.scrollToItem(item);
        tree.setFocus();
        tree.setCurrentItem(item);
        ASSERT_TRUE(tree.EditLabel(CModTree::Handle(item)));
        QLineEdit *editor = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = tree.viewport()->findChild<QLineEdit *>()) != nullptr; }));
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        Type(*editor, c.text);
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tree.Labels().IsEditing(); }));
        Settle();
        ExpectCut(song.GetSampleName(1), c, bytes);
        // The rename rebuilds the song's items.
        samples = ModTreeWidgetStore::ItemOf(tree.Core().Nodes(doc)->samples);
        ASSERT_NE(samples, nullptr);
        item = samples->child(0);
    }
}

} // namespace
