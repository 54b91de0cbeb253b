/*
 * Builds a module document of a chosen format on a fake host and gives tests a short way to its
 * song, instrument slots and undo steps. A recording host stands between the pane model and the
 * real document host: it notes undo descriptions, hint values and questions in call order and
 * passes the calls on, except for yes/no questions, which it answers from a preset flag. The model
 * fixture joins the two, so an edit made through the model changes the document and leaves a trace
 * to check.
 */
#pragma once

// A module document of a chosen type with instruments made in the test, and a host that records what the
// instrument pane's model broadcasts and asks, forwarding the histories to the document.

#include "soundlib/model/Instrument.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/instrument/InstrumentPaneModel.h"

#include <cstring>
#include <deque>
#include <vector>

namespace zik::test
{

struct InstrumentDocument
{
    explicit InstrumentDocument(MODTYPE type) : doc(host)
    {
        // The type has to be in the host's settings before OnNewDocument, which is not handed one.
        host.settings.defaultDocType = type;
        doc.OnNewDocument();
    }
    CSoundFile &Song() { return doc.GetSoundFile(); }
    // Instrument `slot` mapping every key to `sample`; the count grows to it.
    Instrument &AddInstrument(INSTRUMENTINDEX slot, SAMPLEINDEX sample = 1, const char *name = "")
    {
        CSoundFile &song = Song();
        Instrument &instrument = *song.CreateInstrumentSlot(slot, sample);
        // Slots may be filled in any order: 5 and then 2 leaves the count at 5.
        song.m_NumInstruments = std::max(song.m_NumInstruments, slot);
        std::strncpy(instrument.m_Name, name, sizeof(instrument.m_Name) - 1);
        return instrument;
    }
    std::size_t UndoSteps(INSTRUMENTINDEX slot)
    {
        const auto *steps = doc.GetInstrumentUndo().Slot(UndoList::Undo, slot);
        return steps ? steps->size() : 0;
    }

    // Declared before doc, which is built on it and must be destroyed first.
    FakeDocumentHost host;
    CModDoc doc;
};

class RecordingInstrumentHost final : public IInstrumentEditHost
{
public:
    explicit RecordingInstrumentHost(CModDoc &doc) : m_Inner(doc, this) {}
    bool PrepareUndo(INSTRUMENTINDEX slot, const char *description) override
    {
        // Noted before forwarding, so a step that PrepareUndo refuses is listed too.
        descriptions.push_back(description);
        return m_Inner.PrepareUndo(slot, description);
    }
    void DeleteNewestUndoStep(INSTRUMENTINDEX slot) override { m_Inner.DeleteNewestUndoStep(slot); }
    void SetModified() override { m_Inner.SetModified(); }
    void UpdateAllViews(UpdateHint hint, bool fromPane) override
    {
        hints.push_back(hint.Raw());
        m_Inner.UpdateAllViews(hint, fromPane);
    }
    INSTRUMENTINDEX AddInstrument(INSTRUMENTINDEX copyFrom) override { return m_Inner.AddInstrument(copyFrom); }
    bool ConfirmYesNo(const zik::ustring &text) override
    {
        // The question stops here; set answerYes to false beforehand to test a refusal.
        questions.push_back(text);
        return answerYes;
    }
    zik::ustring DocumentBaseName() const override { return m_Inner.DocumentBaseName(); }
    CModDoc *ModDoc() override { return m_Inner.ModDoc(); }

    std::vector<std::uint32_t> hints;
    std::vector<std::string> descriptions;
    std::vector<zik::ustring> questions;
    bool answerYes = true;

private:
    ModDocInstrumentHost m_Inner;
};

struct InstrumentModelFixture : InstrumentDocument
{
    explicit InstrumentModelFixture(MODTYPE type) : InstrumentDocument(type), recorder(doc), model(Song(), recorder) {}
    // The order matters: doc comes from the base, and the model is built on the recorder.
    RecordingInstrumentHost recorder;
    InstrumentPaneModel model;
};

} // namespace zik::test
