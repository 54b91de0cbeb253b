/*
 * Drives the song dialogs through the running main window: each test writes a song file, opens it
 * and picks a menu command that brings up a modal dialog. A modal dialog holds up the code that
 * opened it, so a test hands OnNextModal a handler first, and a dialog opened from within another
 * gets its handler inside the outer one. Handlers note what they see in local variables, which the
 * test body checks after Choose has returned, along with the state of the song or its document.
 */
#include "soundlib/Sndfile.h"
#include "tests/zikdesk/MainWindowFixture.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/songdlg/EditHistoryDlg.h"
#include "zikdesk/songdlg/LegacyPlaybackSettingsDlg.h"
#include "zikdesk/songdlg/ModTypeDlg.h"
#include "zikdesk/songdlg/RemoveChannelsDlg.h"
#include "zikdesk/songdlg/TempoSwingDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// Adds a way to start from a song that is already playing; tests that need no playback open their
// file themselves.
class SongDialogsWindowTest : public zik::test::MainWindowTest
{
protected:
    // Returns nullptr when the file does not open or Play is refused, so callers must check the
    // result before they use it. The settings are written straight into the song, and
    // SetModified(false) comes after them so that a later modified mark can be put down to the
    // dialogs.
    CModDoc *OpenPlaying()
    {
        if (!Open(WriteSong("swing.xm")))
            return nullptr;
        CModDoc *doc = ActiveDocument();
        CSoundFile &song = doc->GetSoundFile();
        song.m_TempoMode = TempoMode::Modern;
        // Two rows per beat make a swing table of two entries, one for each slider the tests move.
        song.m_DefaultRowsPerBeat = 2;
        song.m_DefaultRowsPerMeasure = 8;
        // Clears the bit that the linear slides box controls, so that checking the box later is a
        // real change.
        song.m_SongFlags &= ~0x10u;
        doc->SetModified(false);
        if (!Choose(DocCommand::Play))
            return nullptr;
        Render();
        return doc;
    }
};

// Both nested dialogs run before the outer one is accepted. Rejecting the compatibility dialog
// must not keep the outer OK from storing the flag and the swing.
TEST_F(SongDialogsWindowTest, SongPropertiesWithLiveSwingStoresTheSongOnOk)
{
    CModDoc *doc = OpenPlaying();
    ASSERT_NE(doc, nullptr);
    CSoundFile &song = doc->GetSoundFile();
    ASSERT_TRUE(doc->IsSongRunning());

    bool heard = false, compatibilityListed = false;
    OnNextModal<CModTypeDlg>(
        [&](CModTypeDlg &dialog)
        {
            OnNextModal<CLegacyPlaybackSettingsDlg>(
                [&](CLegacyPlaybackSettingsDlg &settings)
                {
                    compatibilityListed = settings.List()->count() > 0;
                    settings.reject();
                });
            dialog.CompatButton()->click();
            dialog.FlagBox(CModTypeDlg::LinearSlides)->setChecked(true);
            OnNextModal<CTempoSwingDlg>(
                [&](CTempoSwingDlg &swing)
                {
                    swing.Slider(0)->setValue(500);
                    Render();
                    // Read while the swing dialog is still open and before either accept, so a
                    // match means the slider itself reaches the song, not the OK button.
                    heard = song.m_TempoSwing == swing.m_table && song.m_TempoSwing.size() == 2;
                    swing.accept();
                });
            dialog.SwingButton()->click();
            dialog.accept();
        });
    ASSERT_TRUE(Choose(DocCommand::SongProperties));
    ASSERT_TRUE(Answered());
    EXPECT_TRUE(compatibilityListed);
    EXPECT_TRUE(heard) << "the playing song took the swing at once";
    EXPECT_TRUE(song.m_SongFlags & 0x10u);
    ASSERT_EQ(song.m_TempoSwing.size(), 2u);
    // The first of two entries after slider 0 went to 500. The exact number pins the conversion
    // from slider to table, so a change of scale or rounding shows here.
    EXPECT_EQ(song.m_TempoSwing[0], 22369621u);
    EXPECT_TRUE(doc->IsModified());
    Render();
    Frame().GetPlayback().StopMod(nullptr);
}

// The swing dialog is accepted but the outer one is rejected, so the outer Cancel has to take back
// a change that the inner OK had already confirmed.
TEST_F(SongDialogsWindowTest, CancelLeavesThePlayingSongAsItWas)
{
    CModDoc *doc = OpenPlaying();
    ASSERT_NE(doc, nullptr);
    CSoundFile &song = doc->GetSoundFile();
    // The player keeps bits of its own in the same word.
    constexpr std::uint32_t Edited = 0x21801E;
    // Taken before the dialog opens. The mask contains 0x10, the bit of the box checked below, so
    // a flag that survived the Cancel would show in the comparison.
    const std::uint32_t flags = song.m_SongFlags & Edited;
    OnNextModal<CModTypeDlg>(
        [&](CModTypeDlg &dialog)
        {
            dialog.FlagBox(CModTypeDlg::LinearSlides)->setChecked(true);
            OnNextModal<CTempoSwingDlg>(
                [&](CTempoSwingDlg &swing)
                {
                    swing.Slider(1)->setValue(-300);
                    Render();
                    swing.accept();
                });
            dialog.SwingButton()->click();
            dialog.reject();
        });
    ASSERT_TRUE(Choose(DocCommand::SongProperties));
    ASSERT_TRUE(Answered());
    EXPECT_EQ(song.m_SongFlags & Edited, flags);
    // The song had no swing table to begin with, so Cancel must bring back an empty one, not two
    // neutral entries.
    EXPECT_TRUE(song.m_TempoSwing.empty());
    EXPECT_FALSE(doc->IsModified());
    Frame().GetPlayback().StopMod(nullptr);
}

TEST_F(SongDialogsWindowTest, EditHistoryOpensFromTheMenu)
{
    ASSERT_NE(Open(WriteSong("history.xm")), nullptr);
    CModDoc *doc = ActiveDocument();
    FileHistory session;
    session.openTime = 182;
    doc->GetSoundFile().m_FileHistory = {session};
    bool shown = false;
    OnNextModal<CEditHistoryDlg>(
        [&](CEditHistoryDlg &dialog)
        {
            // The button is enabled when there is history to clear, so this tells that the entry
            // put into the song reached the dialog. If no dialog opens, shown stays false.
            shown = dialog.ClearButton()->isEnabled();
            dialog.accept();
        });
    ASSERT_TRUE(Choose(DocCommand::EditHistory));
    EXPECT_TRUE(shown);
}

// A conversion that loses something is asked about before Song Properties writes anything: declined, the song
// keeps its tempo and its IT-only compatibility flags and is not modified; agreed, it is converted and modified.
TEST_F(SongDialogsWindowTest, SongPropertiesAsksAboutTheConversionBeforeItChangesTheSong)
{
    ASSERT_NE(Open(WriteSong("convert.it", {MOD_TYPE_IT, 8, true})), nullptr);
    CModDoc *doc = ActiveDocument();
    CSoundFile &song = doc->GetSoundFile();
    song.m_TempoMode = TempoMode::Modern;
    song.m_DefaultTempo = 300 * 10000;
    song.m_DefaultRowsPerBeat = 4;
    song.m_DefaultRowsPerMeasure = 16;
    PlaybackCompatFlags flags = CSoundFile::GetDefaultCompatFlags(MOD_TYPE_IT);
    // Zero stands for "none found", which is why the search starts at 1. It stops at the first
    // flag that IT sets by default and MOD does not allow; the ASSERT below fails if there is
    // none.
    std::size_t itOnly = 0;
    const PlaybackCompatFlags modAllowed = CSoundFile::GetAllowedCompatFlags(MOD_TYPE_MOD);
    for (std::size_t i = 1; i < PlaybackCompatFlags::Count && itOnly == 0; ++i)
        itOnly = flags[i] && !modAllowed[i] ? i : 0;
    ASSERT_NE(itOnly, 0u);
    flags.Set(itOnly);
    song.m_CompatFlags = flags;
    doc->SetModified(false);

    // Sets up the handler without opening anything, and has to be called again before each Choose,
    // because a handler serves one dialog. The inner lambda returns nothing, as ASSERT_TRUE needs:
    // on failure it is a bare return.
    const auto chooseMod = [this]
    {
        OnNextModal<CModTypeDlg>(
            [](CModTypeDlg &dialog)
            {
                ASSERT_TRUE(CModTypeDlg::SelectData(dialog.TypeBox(), MOD_TYPE_MOD));
                dialog.accept();
            });
    };
    User().boxAnswers = {MessageBoxResult::No};
    chooseMod();
    ASSERT_TRUE(Choose(DocCommand::SongProperties));
    ASSERT_TRUE(Answered());
    // Must stop the test when no box came up, since back() on an empty container is undefined.
    ASSERT_FALSE(User().boxes.empty());
    EXPECT_NE(User().boxes.back().text.find(u"resize all patterns"), zik::ustring::npos);
    EXPECT_EQ(song.GetType(), MOD_TYPE_IT);
    EXPECT_EQ(song.m_DefaultTempo, 300u * 10000u);
    EXPECT_EQ(song.m_TempoMode, TempoMode::Modern);
    EXPECT_TRUE(song.m_CompatFlags == flags);
    EXPECT_FALSE(doc->IsModified());

    // The second run starts from the song the declined one left alone, still IT and unmodified, so
    // the modified mark at the end belongs to this conversion.
    User().boxAnswers = {MessageBoxResult::Yes};
    chooseMod();
    ASSERT_TRUE(Choose(DocCommand::SongProperties));
    ASSERT_TRUE(Answered());
    EXPECT_EQ(song.GetType(), MOD_TYPE_MOD);
    EXPECT_TRUE(doc->IsModified());
}

// The session in which an IT file is saved is part of its history when it is opened again.
TEST_F(SongDialogsWindowTest, AnITFileSavedAndReopenedListsTheSessionInItsEditHistory)
{
    const auto path = WriteSong("session.it", {MOD_TYPE_IT, 8, true});
    ASSERT_NE(Open(path), nullptr);
    CModDoc *doc = ActiveDocument();
    // The fixture writes its songs through a document as well: each save so far is a session.
    const int before = static_cast<int>(doc->GetSoundFile().m_FileHistory.size());
    doc->SetModified();
    ASSERT_TRUE(Choose(MenuCommand::FileSave));
    ASSERT_FALSE(doc->IsModified());
    ASSERT_TRUE(Choose(MenuCommand::FileClose));
    // Closing may finish after Choose has returned. qWaitFor keeps events running until no
    // document is active, or gives up after its timeout and fails the ASSERT.
    ASSERT_TRUE(QTest::qWaitFor([] { return ActiveDocument() == nullptr; }));

    ASSERT_NE(Open(path), nullptr);
    QString text;
    OnNextModal<CEditHistoryDlg>(
        [&](CEditHistoryDlg &dialog)
        {
            text = dialog.HistoryText()->toPlainText();
            dialog.accept();
        });
    ASSERT_TRUE(Choose(DocCommand::EditHistory));
    ASSERT_TRUE(Answered());
    EXPECT_TRUE(text.startsWith("Loaded ")) << text.toStdString();
    // Each entry begins with "Loaded ", so counting the word counts sessions: with one session
    // before, the save makes it two.
    EXPECT_EQ(text.count("Loaded "), before + 1);
}

TEST_F(SongDialogsWindowTest, FewerChannelsInSongPropertiesAskWhichGo)
{
    ASSERT_NE(Open(WriteSong("channels.xm")), nullptr);
    CModDoc *doc = ActiveDocument();
    CSoundFile &song = doc->GetSoundFile();
    const CHANNELINDEX before = song.GetNumChannels();
    // With two channels or more, one can go and at least one remains.
    ASSERT_GE(before, 2);
    bool listed = false;
    OnNextModal<CModTypeDlg>(
        [&](CModTypeDlg &dialog)
        {
            ASSERT_TRUE(CModTypeDlg::SelectData(dialog.ChannelsBox(), before - 1u));
            // Has to be in place before dialog.accept(), because accepting a smaller channel count
            // is what opens the list of channels.
            OnNextModal<CRemoveChannelsDlg>(
                [&](CRemoveChannelsDlg &remove)
                {
                    listed = remove.List()->count() == before;
                    // The list may open with a suggestion already selected. Clearing it leaves row
                    // 0 as the sole choice, which matches the one channel that has to go.
                    remove.List()->clearSelection();
                    remove.List()->item(0)->setSelected(true);
                    remove.accept();
                });
            dialog.accept();
        });
    ASSERT_TRUE(Choose(DocCommand::SongProperties));
    EXPECT_TRUE(listed);
    EXPECT_EQ(song.GetNumChannels(), before - 1);
}

} // namespace
