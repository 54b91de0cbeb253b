/*
 * Plays the song through in a progress window, turns the recorded play lengths into a list of
 * cuts, asks once for the whole list and then shortens the listed samples one by one, with an undo
 * step for each where one can be made. A sample that can't be cut is passed over and the rest
 * still run. The document is marked modified, and its views told, only when at least one cut
 * succeeded.
 */
#include "zikdesk/sample/SampleTrimmer.h"

#include "common/Format.h"
#include "common/NumberText.h"
#include "soundlib/edit/SampleEdit.h"
#include "soundlib/edit/SamplePlayLength.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/sample/RenderProgressDlg.h"

namespace SampleTrimmer
{

zik::ustring Question(std::size_t samples, std::uint64_t bytes, bool partial)
{
    zik::NumberFormat grouped = zik::NumberFormat::Dec();
    grouped.groupSize = 3;
    grouped.groupSeparator = ',';
    zik::ustring text =
        zik::FormatPlaceholders(u"%1 sample%2 can be trimmed, saving %3 bytes.", samples,
                                zik::ustring(samples == 1 ? u"" : u"s"), zik::FormatInteger(bytes, grouped));
    if (partial)
        text += u"\n\nWARNING: Only partial results are available, possibly causing used sample parts to be "
                u"trimmed.\nContinue anyway?";
    else
        text += u" Continue?";
    return text;
}

} // namespace SampleTrimmer

void CModDoc::OnAutomaticSampleTrimmer()
{
    // Keys would reach the editors behind the progress window and the question.
    struct InputBypass
    {
        IDocumentHost &host;
        explicit InputBypass(IDocumentHost &h) : host(h) { host.BeginInputBypass(); }
        // Runs on every way out of the function, the early returns included, so the bypass never
        // outlives the command.
        ~InputBypass() { host.EndInputBypass(); }
    } bypass(m_Host);
    m_Host.StopMod(this);

    CSoundFile &song = *m_SndFile;
    SamplePlayLength::TrimPlan plan;
    bool partial = false;
    {
        CRenderProgressDlg dialog(m_Host.MainWindow(), song);
        dialog.exec();
        plan = SamplePlayLength::PlanTrim(song, dialog.PlayLengths());
        // A run that was broken off still yields a plan, from the lengths gathered so far; the
        // question then carries the warning.
        partial = !dialog.IsComplete();
    }
    if (plan.samples.empty())
    {
        MessageReport::Information(SampleTrimmer::NothingToTrim, m_Host.MainWindow());
        return;
    }
    // Zero is the answer that goes ahead; any other leaves the samples as they are.
    if (MessageReport::Confirm(SampleTrimmer::Question(plan.samples.size(), plan.bytes, partial), false, partial,
                               m_Host.MainWindow()) != 0)
        return;

    bool changed = false;
    for (const SamplePlayLength::Trim &trim : plan.samples)
    {
        Sample &sample = song.m_Samples[trim.sample];
        // Has to come before the cut, while the tail still exists: for a sample of length 10,000
        // that plays 6,000, the step covers 6,000 to 10,000.
        const bool undoable = m_SampleUndo.PrepareUndo(trim.sample, SampleUndoType::Delete, "Automatic Sample Trimming",
                                                       trim.newLength, sample.m_Length);
        if (SampleEdit::SetLength(sample, trim.newLength, song) != trim.newLength)
        {
            // Out of memory for the shorter copy: the sample stays whole, so its step would undo nothing.
            if (undoable)
                m_SampleUndo.RemoveLastUndoStep(trim.sample);
            continue;
        }
        sample.m_Flags |= SampleFlag::Modified;
        changed = true;
    }
    if (!changed)
        return;
    SetModified();
    UpdateAllViews(nullptr,
                   UpdateHint(UpdateHint::Category::Samples, 0, UpdateHint::SampleInfo | UpdateHint::SampleData));
}
