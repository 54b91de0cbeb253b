/*
 * Hands the sample pane's requests on to the module document, with the history calls going to its
 * sample undo object, and passes results and failures back unchanged, with no checks or state of
 * its own.
 */
#include "zikdesk/sample/SampleEditHost.h"

#include "zikdesk/doc/ModDoc.h"

bool ModDocSampleHost::PrepareUndo(SAMPLEINDEX slot, SampleUndoType type, const char *description, std::uint32_t first,
                                   std::uint32_t end)
{
    return m_Doc.GetSampleUndo().PrepareUndo(slot, type, description, first, end);
}

void ModDocSampleHost::RemoveLastUndoStep(SAMPLEINDEX slot)
{
    m_Doc.GetSampleUndo().RemoveLastUndoStep(slot);
}

bool ModDocSampleHost::Undo(SAMPLEINDEX slot)
{
    return m_Doc.GetSampleUndo().Undo(slot);
}

bool ModDocSampleHost::Redo(SAMPLEINDEX slot)
{
    return m_Doc.GetSampleUndo().Redo(slot);
}

bool ModDocSampleHost::CanUndo(SAMPLEINDEX slot, bool redo) const
{
    return redo ? m_Doc.GetSampleUndo().CanRedo(slot) : m_Doc.GetSampleUndo().CanUndo(slot);
}

void ModDocSampleHost::SetModified()
{
    m_Doc.SetModified(true);
}

void ModDocSampleHost::UpdateAllViews(UpdateHint hint, bool fromPane)
{
    // The stored pane goes along as sender only when the change came from it; with a null sender
    // no view is left out, so the pane refreshes as well.
    m_Doc.UpdateAllViews(nullptr, hint, fromPane ? m_Pane : nullptr);
}

SAMPLEINDEX ModDocSampleHost::AddSample()
{
    return m_Doc.AddSample();
}

INSTRUMENTINDEX ModDocSampleHost::AddInstrument(SAMPLEINDEX sample)
{
    return m_Doc.AddInstrument(sample);
}

INSTRUMENTINDEX ModDocSampleHost::FindInstrumentUsingSample(SAMPLEINDEX sample) const
{
    return m_Doc.FindInstrumentUsingSample(sample);
}

zik::ustring ModDocSampleHost::DocumentBaseName() const
{
    return m_Doc.GetPathName().StemPart().ToWide();
}
