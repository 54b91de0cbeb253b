/*
 * Replaces the document and the pane around a pattern view with recorders, so that a test can work
 * the view and then read what it asked for. Undo steps, hints, previews and note-offs pile up in
 * public members in call order, while mute, solo, record group and follow state are kept and
 * answered back to the view. No cells are saved for undo, so edits stay in the song whatever Undo
 * answers. A test calls Start with its song, which is referenced and not copied, and then acts on
 * the view.
 */
#pragma once

// A pattern view over a song built in memory, with a document and a pane that record what the view asks of them.

#include "soundlib/Sndfile.h"
#include "tests/soundlib/SongBuilder.h"
#include "zikdesk/pattern/PatternFont.h"
#include "zikdesk/pattern/ViewPattern.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QResizeEvent>

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class FakePatternDocument : public IPatternDocument
{
public:
    explicit FakePatternDocument(CSoundFile &song) : m_Song(song) {}

    CSoundFile &GetSoundFile() override { return m_Song; }
    void SetModified() override { ++m_ModifiedCalls; }
    void UpdateAllViews(const void *, std::uint32_t hint) override { m_Hints.push_back(hint); }
    bool IsPlaying() const override { return m_Playing; }
    const void *GetFollowWnd() const override { return m_Follow; }
    void SetFollowWnd(const void *view, std::uint32_t kind) override
    {
        m_Follow = view;
        m_NotifyKind = kind;
    }
    void StartPlayback() override { m_Playing = true; }
    bool IsChannelMuted(std::uint32_t ch) const override { return m_Muted.count(ch) != 0; }
    void MuteChannel(std::uint32_t ch, bool mute) override
    {
        if (mute)
            m_Muted.insert(ch);
        else
            m_Muted.erase(ch);
    }
    bool IsChannelSolo(std::uint32_t ch) const override { return m_Solo.count(ch) != 0; }
    void SoloChannel(std::uint32_t ch, bool solo) override
    {
        if (solo)
            m_Solo.insert(ch);
        else
            m_Solo.erase(ch);
    }
    std::uint32_t GetChannelRecordGroup(std::uint32_t ch) const override
    {
        // A const method cannot use operator[], which would add an entry for a channel merely
        // asked about. A channel that was given no group answers 0.
        const auto found = m_RecordGroups.find(ch);
        return found == m_RecordGroups.end() ? 0 : found->second;
    }
    void SetChannelRecordGroup(std::uint32_t ch, std::uint32_t group) override { m_RecordGroups[ch] = group; }
    // Recorded; refused unless the test accepts channel changes.
    std::uint32_t RearrangeChannels(const std::vector<std::uint16_t> &order) override
    {
        m_Rearranged.push_back(order);
        // An accepted order answers its own length, so four entries give 4, and 0xFFFF is the
        // refusal. The song's channels stay as they are either way.
        return m_AcceptRearrange ? static_cast<std::uint32_t>(order.size()) : 0xFFFF;
    }
    bool PrepareUndo(std::uint16_t pattern, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                     const char *description, bool linked) override
    {
        // The three lists grow together, so one index finds a step's pattern, description and
        // link. Undo takes from m_UndoSteps alone: after two edits and one Undo there is one step
        // left and still two descriptions.
        m_UndoSteps.push_back(pattern);
        m_UndoDescriptions.push_back(description);
        m_UndoLinked.push_back(linked);
        return true;
    }
    // The steps of edits beyond cells, recorded as the rectangles are.
    bool PrepareOrderUndo(std::uint16_t show, const char *description, bool linked) override
    {
        return PrepareUndo(show, 0, 0, 0, 0, description, linked);
    }
    bool PrepareWholePatternUndo(std::uint16_t pattern, const char *description, bool linked) override
    {
        return PrepareUndo(pattern, 0, 0, 0, 0, description, linked);
    }
    bool PrepareNewPatternUndo(std::uint16_t pattern, const char *description) override
    {
        return PrepareUndo(pattern, 0, 0, 0, 0, description, true);
    }
    void ClearRedo() override {}
    std::uint16_t Undo() override
    {
        if (m_UndoSteps.empty())
            return 0xFFFF;
        const std::uint16_t p = m_UndoSteps.back();
        m_UndoSteps.pop_back();
        return p;
    }
    std::uint16_t Redo() override { return 0xFFFF; }
    std::uint32_t PlayNote(std::uint8_t note, std::uint16_t, int, std::uint32_t channel,
                           std::array<std::uint16_t, 120> *noteChannels) override
    {
        m_Previews.push_back(note);
        // Notes 1 to 120 use slots 0 to 119; values outside that range and a null table are passed
        // over. Note 49 on channel 2 stores 102 in slot 48 and answers 102.
        if (noteChannels && note >= 1 && note <= 120)
            (*noteChannels)[note - 1] = static_cast<std::uint16_t>(channel + 100);
        return channel + 100;
    }
    // Only the note is kept here. A test that needs the instrument or the voice overrides this and
    // calls it as well.
    void NoteOff(std::uint8_t note, bool, std::uint16_t, std::uint32_t) override { m_NoteOffs.push_back(note); }

    CSoundFile &m_Song;
    int m_ModifiedCalls = 0;
    std::vector<std::uint32_t> m_Hints;
    bool m_Playing = false;
    const void *m_Follow = nullptr;
    std::uint32_t m_NotifyKind = 0;
    std::set<std::uint32_t> m_Muted, m_Solo;
    std::vector<std::uint16_t> m_UndoSteps;
    std::vector<std::uint8_t> m_Previews, m_NoteOffs;
    std::vector<std::string> m_UndoDescriptions;
    std::vector<bool> m_UndoLinked;
    std::map<std::uint32_t, std::uint32_t> m_RecordGroups;
    std::vector<std::vector<std::uint16_t>> m_Rearranged;
    bool m_AcceptRearrange = false;
};

class RecordingPane : public IPatternPane
{
public:
    std::intptr_t SendPaneMessage(std::uint32_t code, std::intptr_t param) override
    {
        m_Messages.emplace_back(code, param);
        return 0;
    }
    std::vector<std::pair<std::uint32_t, std::intptr_t>> m_Messages;
};

// A view of 800 x 400 pixels with the large built-in font and no highlighting, over `song`.
class PatternViewTest : public ::testing::Test
{
protected:
    void Start(CSoundFile &song, std::uint32_t patternSetup = 0)
    {
        // A second Start replaces the document, so the view that points to the old one has to go
        // first.
        m_View.reset();
        m_Document = std::make_unique<FakePatternDocument>(song);
        m_View = std::make_unique<CViewPattern>();
        m_View->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_View->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_View->resize(800, 400);
        // A hidden scroll area lays its viewport out only when told of its size.
        QResizeEvent resize(m_View->size(), QSize());
        QCoreApplication::sendEvent(m_View.get(), &resize);
        PatternViewOptions options = PatternViewOptions::Defaults();
        options.patternSetup = patternSetup;
        options.font = FontSetting{u"@2", 0, 0};
        m_View->SetOptions(options);
        m_View->SetPane(&m_Pane);
        m_View->SetPatternDocument(m_Document.get());
    }

    // Members are destroyed in reverse order, the pane first. Letting the view go here means that
    // it still finds both its pane and its document.
    void TearDown() override { m_View.reset(); }

    std::unique_ptr<FakePatternDocument> m_Document;
    std::unique_ptr<CViewPattern> m_View;
    // Start does not clear this, so messages from an earlier view of the same test stay in the
    // list.
    RecordingPane m_Pane;
};
