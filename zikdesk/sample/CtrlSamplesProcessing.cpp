// The sample pane's data commands: normalise, DC removal, amplify and quick fade, reverse, invert, sign flip,
// silence, stereo separation, tuning, resampling, and the pitch-shift / time-stretch box. The data work is
// SampleProcessor's; this file asks the questions, runs the long edits in a progress window and reports.

#include "zikdesk/sample/CtrlSamples.h"

#include "common/ComponentManager.h"
#include "common/NumberText.h"
#include "soundlib/edit/ComponentSoundTouch.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/InputDlg.h"
#include "zikdesk/dialogs/MsgBoxHidable.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/WaitCursor.h"
#include "zikdesk/pattern/AmplifyDialog.h"
#include "zikdesk/patternpane/PatternPaneHost.h"
#include "zikdesk/sample/SampleDialogs.h"
#include "zikdesk/sample/SampleProcessingDialogs.h"
#include "zikdesk/views/ViewsHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <new>

namespace
{
// Frames beyond which resampling shows its progress window.
constexpr std::uint32_t kLongResample = 1u << 20;

// One settings object lives for the whole run and is shared by all sample panes. OnAmplify hands
// it to the dialog and reads the factors back from it, so the next call starts from whatever the
// last one left there.
PatternEdits::AmplifySettings &SampleAmplifySettings()
{
    static PatternEdits::AmplifySettings settings;
    return settings;
}

// Never shorter than 15 ms, whatever is stored: 5 gives 15, 40 stays 40. Without a settings object
// the 0 is lifted to 15 as well.
std::chrono::milliseconds UpdateInterval()
{
    AppSettings *settings = ViewsHost::Settings();
    return std::chrono::milliseconds(std::max(settings ? settings->m_GUIUpdateInterval.Get() : 0, 15));
}

} // namespace

// OnResample preselects this mode in its dialog and stores the accepted one back. The fixed 5
// counts only while there is no settings object.
std::uint8_t CCtrlSamples::DefaultResampler()
{
    AppSettings *settings = ViewsHost::Settings();
    return settings ? settings->m_SampleEditorDefaultResampler.Get() : std::uint8_t(5);
}

// Returned by reference because OnStereoSeparation also writes the accepted amount through it. The
// value is shared by all panes, lasts until the program ends, and starts at 100, which changes
// nothing.
double &CCtrlSamples::StereoSeparationAmount()
{
    static double amount = 100.0;
    return amount;
}

// The third field marks the range as valid only when it holds at least one frame: 100 to 100 is
// passed on as an invalid selection. Without a sink the call does nothing.
void CCtrlSamples::SetSelection(std::uint32_t start, std::uint32_t end)
{
    if (m_SelectionSink)
        m_SelectionSink({start, end, start < end});
}

// Builds the controls that FillStretchBox enables and OnPitchShiftTimeStretch reads. The order of
// the list entries is part of the contract: for quality and FFT the index is handed to the
// processor, not the text.
void CCtrlSamples::BuildStretchBox(QGridLayout &grid, int column)
{
    auto *box = new QGroupBox(QStringLiteral("Pitch shifting / Time stretching"), this);
    auto *inner = new QGridLayout(box);
    inner->setContentsMargins(4, 2, 4, 2);
    inner->setVerticalSpacing(2);
    inner->addWidget(AddCheck(idTimeStretchCheck, QStringLiteral("Time stretching"), box), 0, 0, 1, 2);
    inner->addWidget(new QLabel(QStringLiteral("Pitch"), box), 1, 0);
    QComboBox *pitch = AddCombo(idPitchShiftBox, box);
    pitch->setEditable(true);
    // Gives 25 entries with "none" at index 12, the one selected below. The box is editable and is
    // later read as text, so an amount that is not in the list, such as 1.5, can be typed.
    for (int s = -12; s <= 12; s++)
        pitch->addItem(s == 0 ? QStringLiteral("none") : (s > 0 ? QStringLiteral("+%1").arg(s) : QString::number(s)));
    pitch->setCurrentIndex(12);
    inner->addWidget(pitch, 1, 1);
    inner->addWidget(new QLabel(QStringLiteral("Quality"), box), 2, 0);
    QComboBox *quality = AddCombo(idStretchQuality, box);
    // The index is the shown value minus 4, so 32 sits at index 28. PitchShift is given the index,
    // so starting the list at another number would change the meaning of every entry.
    for (int q = 4; q <= 128; q++)
        quality->addItem(QString::number(q));
    quality->setCurrentIndex(32 - 4);
    inner->addWidget(quality, 2, 1);
    inner->addWidget(new QLabel(QStringLiteral("FFT"), box), 3, 0);
    QComboBox *fft = AddCombo(idStretchFFT, box);
    // Doubling gives six entries, 256, 512, 1024, 2048, 4096 and 8192, and index 4 selects 4096.
    // Here too the index is what reaches the processor.
    for (int size = 256; size <= 8192; size *= 2)
        fft->addItem(QString::number(size));
    fft->setCurrentIndex(4);
    inner->addWidget(fft, 3, 1);
    inner->addWidget(new QLabel(QStringLiteral("Ratio (%)"), box), 4, 0);
    auto *ratio = new QLineEdit(QStringLiteral("100"), box);
    SetControlId(*ratio, idStretchRatio);
    // This edit is created by hand, so it has to be given its id and entered in the map here. The
    // Parameters edit below needs the same two steps.
    m_Edits[idStretchRatio] = ratio;
    inner->addWidget(ratio, 4, 1);
    auto *calculator = new QPushButton(QStringLiteral("..."), box);
    SetControlId(*calculator, idRatioCalculator);
    connect(calculator, &QPushButton::clicked, this, [this] { OnCommand(idRatioCalculator); });
    inner->addWidget(calculator, 4, 2);
    inner->addWidget(new QLabel(QStringLiteral("Parameters"), box), 5, 0);
    auto *parameters = new QLineEdit(QStringLiteral("0 0 0"), box);
    parameters->setToolTip(QStringLiteral("Sequence, seek window and overlap in ms (0: automatic). Longer values "
                                          "are lowered to %1, %2 and %3 ms. The overlap may be at most a quarter "
                                          "of the sequence, and the sequence a quarter of what is stretched.")
                               .arg(SampleEdit::StretchParameters::MaxSequenceMs)
                               .arg(SampleEdit::StretchParameters::MaxSeekWindowMs)
                               .arg(SampleEdit::StretchParameters::MaxOverlapMs));
    SetControlId(*parameters, idStretchParameters);
    m_Edits[idStretchParameters] = parameters;
    inner->addWidget(parameters, 5, 1, 1, 2);
    auto *run = new QPushButton(QStringLiteral("Pitch Shift"), box);
    SetControlId(*run, idPitchShiftButton);
    run->setObjectName(QStringLiteral("PitchShiftButton"));
    connect(run, &QPushButton::clicked, this, [this] { OnCommand(idPitchShiftButton); });
    inner->addWidget(run, 6, 0, 1, 3);
    // Kept because FillStretchBox changes the caption when the check box switches between the two
    // operations.
    m_StretchButton = run;
    grid.addWidget(box, 0, column, 6, 1);
}

// One check box chooses the operation, and just the controls which that operation reads are
// enabled. OnPitchShiftTimeStretch tests the same box, so the caption, the enabled controls and
// the action agree as long as this runs after each change of the box.
void CCtrlSamples::FillStretchBox()
{
    const bool stretch = Check(idTimeStretchCheck).isChecked();
    if (m_StretchButton)
        m_StretchButton->setText(stretch ? QStringLiteral("Time Stretch") : QStringLiteral("Pitch Shift"));
    Combo(idPitchShiftBox).setEnabled(!stretch);
    Combo(idStretchQuality).setEnabled(!stretch);
    Combo(idStretchFFT).setEnabled(!stretch);
    Edit(idStretchRatio).setEnabled(stretch);
    Edit(idStretchParameters).setEnabled(stretch);
}

// The common end of the editing commands, which several of them also reach after a cancelled
// dialog. An out-of-memory state noted by the processor is reported first, then the controls are
// filled from the sample as it is now and the focus goes back to the view.
void CCtrlSamples::RefreshAfterProcessing()
{
    if (m_Processor.TakeOutOfMemory())
        MessageReport::Error(u"Out of memory.", this);
    LockControls();
    FillFromSample();
    UnlockControls();
    ActivateView();
}

// Blocks in exec() until the window closes, which is why callers may pass lambdas that capture
// their locals by reference. The return value tells only whether the user aborted; the callers
// here go by the result variables their lambdas set. A hook, if set, gets the dialog before it
// starts.
bool CCtrlSamples::RunWork(const QString &caption, const QString &textFormat,
                           const std::function<void(const SampleEdit::Progress &)> &work)
{
    CSampleWorkDlg dialog(this, caption, textFormat, work, UpdateInterval());
    if (m_OnWorkDialog)
        m_OnWorkDialog(dialog);
    dialog.exec();
    return !dialog.IsAborted();
}

// Works as a toggle: if a preview of the current sample is already sounding, the command stops it
// and starts nothing new. Without a document there is nothing to play on.
void CCtrlSamples::PlaySample()
{
    CModDoc *doc = m_ModDoc.GetModDoc();
    if (!doc)
        return;
    const SAMPLEINDEX sample = m_Model.Current();
    if (doc->IsPreviewNoteActive(0, sample))
    {
        doc->NoteOff(0, true);
        return;
    }
    NotePlayParams params;
    params.sample = sample;
    params.note = 61;
    doc->PlayNote(params);
}

void CCtrlSamples::Normalize(bool all)
{
    // Only the run over all samples asks first, and an answer of 0 is the consent; anything else
    // leaves the samples untouched.
    if (all && MessageReport::ConfirmWithCaption(u"This will normalize all samples independently. Continue?",
                                                 u"Normalize", false, false, this) != 0)
        return;
    {
        // The inner scope ends the wait cursor before RefreshAfterProcessing, which may open a
        // message box. The other commands with such a block follow the same pattern.
        WaitCursor wait;
        m_Processor.Normalize(all, GetSelection());
    }
    RefreshAfterProcessing();
}

void CCtrlSamples::RemoveDCOffset(bool all)
{
    if (all && MessageReport::ConfirmWithCaption(u"This will process all samples independently. Continue?",
                                                 u"DC Offset Removal", false, false, this) != 0)
        return;
    // Declared outside the block so that the result is still there for the status text once the
    // wait cursor is gone.
    SampleProcessor::DCReport report;
    {
        WaitCursor wait;
        report = m_Processor.RemoveDCOffset(all, GetSelection());
    }
    IPatternPaneHost::Current().SetPositionText(report.Text());
    RefreshAfterProcessing();
}

// The dialog works on the shared settings, which hold percentages while the processor takes
// factors: 150 becomes 1.5, and the fade start and end are scaled the same way. A cancelled dialog
// skips the edit but still refreshes.
void CCtrlSamples::OnAmplify()
{
    PatternEdits::AmplifySettings &settings = SampleAmplifySettings();
    CAmpDlg dialog(settings, this, -32768);
    if (RunDialog(dialog))
    {
        WaitCursor wait;
        m_Processor.ApplyAmplify(GetSelection(), settings.factor / 100.0, settings.fadeInStart / 100.0,
                                 settings.fadeOutEnd / 100.0, settings.fadeIn, settings.fadeOut, settings.curve);
    }
    RefreshAfterProcessing();
}

void CCtrlSamples::OnQuickFade()
{
    if (!m_Model.CurrentSample().HasData() || m_Model.CurrentSample().IsOPL())
        return;
    // When the processor declines the quick fade, the full amplify dialog is offered in its place.
    // OnAmplify refreshes by itself, so returning here avoids doing that twice.
    if (!m_Processor.QuickFade(GetSelection()))
    {
        OnAmplify();
        return;
    }
    RefreshAfterProcessing();
}

void CCtrlSamples::OnStereoSeparation()
{
    if (!m_Processor.CanSeparateStereo())
    {
        QApplication::beep();
        ActivateView();
        return;
    }
    const zik::ustring text = u"Stereo separation amount\n0% = mono, 100% = no change, 200% = double "
                              u"separation\nNegative values swap channels";
    // Stays empty when the input is cancelled, and then nothing is applied. Zero is a real answer
    // (mono), so it could not serve as the sign for "no input".
    std::optional<double> amount;
    // A callback, if set, answers in place of the dialog and is given the same text, limits and
    // starting value.
    if (m_AskNumber)
        amount = m_AskNumber(text, -200.0, 200.0, StereoSeparationAmount());
    else
    {
        CInputDlg dialog(this, QString::fromStdU16String(text), -200.0, 200.0, StereoSeparationAmount());
        if (dialog.DoModal() == QDialog::Accepted)
            amount = dialog.resultAsDouble;
    }
    if (amount)
    {
        // The callback's answer need not respect the limits, so it is clamped before being stored:
        // 250 becomes 200. The stored value is both what is applied now and what the next question
        // starts from.
        StereoSeparationAmount() = std::clamp(*amount, -200.0, 200.0);
        m_Processor.StereoSeparation(GetSelection(), StereoSeparationAmount());
    }
    RefreshAfterProcessing();
}

void CCtrlSamples::OnAutotune()
{
    if (!m_Processor.CanTune())
        return;
    CAutotuneDlg dialog(this);
    if (RunDialog(dialog))
    {
        WaitCursor wait;
        // Without a selection source a default-constructed selection is passed and GetSelection is
        // not called.
        const SampleSelection selection = m_SelectionSource ? GetSelection() : SampleSelection{};
        // Note and reference come from static functions of the dialog class, not from this dialog
        // object.
        m_Processor.Autotune(selection, CAutotuneDlg::TargetNote(), CAutotuneDlg::PitchReference());
    }
    RefreshAfterProcessing();
}

void CCtrlSamples::OnResample()
{
    const Sample &sample = m_Model.CurrentSample();
    if (!sample.HasData() || sample.IsOPL())
        return;
    // The rate is taken before the dialog opens, so it serves both as the starting value and as
    // the test for whether anything was changed.
    const std::uint32_t oldRate = m_Processor.OldRate();
    CResamplingDlg dialog(this, oldRate, DefaultResampler());
    // An unchanged rate counts as a cancel: no resampling takes place, and a newly chosen mode is
    // not remembered either.
    if (!RunDialog(dialog) || dialog.m_Rate == oldRate)
    {
        ActivateView();
        return;
    }
    if (AppSettings *settings = ViewsHost::Settings())
        settings->m_SampleEditorDefaultResampler = dialog.m_Mode;
    Resample(dialog.m_Rate, dialog.m_Mode);
}

// Does the resampling without asking, for a rate and mode already chosen. It repeats the data and
// OPL checks of OnResample, so it can also be called by itself.
void CCtrlSamples::Resample(std::uint32_t newRate, std::uint8_t mode)
{
    const Sample &sample = m_Model.CurrentSample();
    if (!sample.HasData() || sample.IsOPL())
        return;
    const SampleSelection selection = GetSelection();
    SampleSelection resampled;
    // The lambda reports through these locals because its own call returns nothing. They start as
    // failure, so a run that never gets to set them is not taken for success.
    bool done = false, outOfMemory = false;
    auto work = [&](const SampleEdit::Progress &progress)
    {
        // Caught here: an exception must not travel through the progress dialog's event loop.
        try
        {
            done = m_Processor.Resample(selection, newRate, mode, progress, resampled);
        }
        catch (const std::bad_alloc &)
        {
            outOfMemory = true;
        }
    };
    // Exactly 1,048,576 frames still run directly under a wait cursor; one more opens the progress
    // window. The direct call passes an empty Progress.
    if (selection.end - selection.start > kLongResample)
        RunWork(QStringLiteral("Resampling"), QStringLiteral("Resampling... %1%"), work);
    else
    {
        WaitCursor wait;
        work({});
    }
    // Memory has to be tested first, since done is false in that case too and the user would only
    // hear a beep. The selection is replaced only when the processor returned a valid new range,
    // because the old frame positions no longer fit the new rate.
    if (outOfMemory)
        MessageReport::Error(u"Out of memory.");
    else if (!done)
        QApplication::beep();
    else if (resampled.valid)
        SetSelection(resampled.start, resampled.end);
    RefreshAfterProcessing();
}

// Turns the outcome of either operation into at most one message. Each listed case returns, so
// only a value missing from the switch reaches the last line; a new result needs its own case
// here.
void CCtrlSamples::ReportStretchResult(SampleEdit::StretchResult result)
{
    using SampleEdit::StretchResult;
    switch (result)
    {
    case StretchResult::Done:
    case StretchResult::Nothing:
        return;
    case StretchResult::RatioTooLow:
        MessageReport::Error(u"Stretch ratio is too low. Must be between 50% and 200%.");
        return;
    case StretchResult::RatioTooHigh:
        MessageReport::Error(u"Stretch ratio is too high. Must be between 50% and 200%.");
        return;
    case StretchResult::OutOfMemory:
        MessageReport::Error(u"Out of memory.");
        return;
    case StretchResult::TooShort:
        MessageReport::Error(u"Sample too short.");
        return;
    case StretchResult::RateTooHigh:
        MessageReport::Error(u"Sample rate must be 192,000 Hz or lower.");
        return;
    case StretchResult::OverlapTooLong:
        // The limit shown is a quarter of the sequence actually used, which is a separate field
        // from the one typed in: with 80 ms used, the overlap may be 20 ms.
        MessageReport::Error(QStringLiteral("The overlap of %1 ms is too long for the sequence of %2 ms: it may be at "
                                            "most a quarter of it (%3 ms), or the stretched sound fades in and out. "
                                            "The sample was not changed.")
                                 .arg(m_StretchParameters.overlapMs)
                                 .arg(m_StretchParameters.usedSequenceMs)
                                 .arg(m_StretchParameters.usedSequenceMs / 4)
                                 .toStdU16String());
        return;
    case StretchResult::SequenceTooLong:
        // Here the limit comes from the length being stretched: a range of 200 ms allows a
        // sequence of 50 ms.
        MessageReport::Error(
            QStringLiteral("The sequence of %1 ms is too long for the %2 ms being stretched: it may be "
                           "at most a quarter of it (%3 ms), or the stretched sound runs on past the "
                           "end. The sample was not changed.")
                .arg(m_StretchParameters.sequenceMs)
                .arg(m_StretchParameters.rangeMs)
                .arg(m_StretchParameters.rangeMs / 4)
                .toStdU16String());
        return;
    case StretchResult::Incomplete:
        MessageReport::Error(u"The time stretch gave back less than the stretched length. The sample was not "
                             u"changed; try a shorter seek window or sequence.");
        return;
    }
    MessageReport::Error(u"Unknown Error.");
}

void CCtrlSamples::OnPitchShiftTimeStretch()
{
    if (!m_Model.CurrentSample().HasData())
        return;
    using SampleEdit::StretchResult;
    // Starts as Nothing, which ReportStretchResult passes over in silence, so work that never sets
    // a result causes no message.
    StretchResult result = StretchResult::Nothing;
    if (Check(idTimeStretchCheck).isChecked())
    {
        const double percent = zik::ParseNumber<double>(Edit(idStretchRatio).text().trimmed().toStdString());
        // The box holds a percentage and the processor takes a factor: 150 becomes 1.5. The range
        // is not checked here; a ratio outside it comes back as RatioTooLow or RatioTooHigh.
        const float ratio = float(percent * 0.01);
        unsigned values[3] = {0, 0, 0};
        const std::string text = Edit(idStretchParameters).text().toStdString();
        // Fields that cannot be read keep their 0, which means automatic. "40 15" sets sequence
        // and seek window and leaves the overlap automatic; an empty box leaves all three so.
        std::sscanf(text.c_str(), "%u %u %u", &values[0], &values[1], &values[2]);
        m_StretchParameters = {values[0], values[1], values[2]};
        const auto component = zik::GetComponent<ComponentSoundTouch>();
        // Checked before the progress window opens. The component may be missing altogether or be
        // present without its library; only in the second case can it supply the message itself.
        // The local also keeps hold of it while the lambda uses its Api().
        if (!component || !component->IsAvailable())
        {
            MessageReport::Error(component ? component->GetInfoText()
                                           : zik::ustring(u"Time stretching is not available: the library "
                                                          u"quaviro-soundtouch or libsoundtouch is missing."));
            return;
        }
        const SampleSelection selection = GetSelection();
        SampleSelection stretched;
        RunWork(QStringLiteral("Time Stretch"), QStringLiteral("Time Stretch... %1%"),
                [&](const SampleEdit::Progress &progress)
                {
                    WaitCursor wait;
                    result = m_Processor.TimeStretch(component->Api(), selection, ratio, m_StretchParameters,
                                                     progress, stretched);
                });
        // Writes the parameters back after the run, whatever its result, so the box shows the
        // values as the processor left them, for instance after lowering one that was too long.
        Edit(idStretchParameters)
            .setText(QStringLiteral("%1 %2 %3")
                         .arg(m_StretchParameters.sequenceMs)
                         .arg(m_StretchParameters.seekWindowMs)
                         .arg(m_StretchParameters.overlapMs));
        // The frame positions change with the length, so the selection is moved to the stretched
        // range, but only after a complete run.
        if (result == StretchResult::Done && stretched.valid)
            SetSelection(stretched.start, stretched.end);
    }
    else
    {
        const QString text = Combo(idPitchShiftBox).currentText().trimmed();
        const float semitones = zik::ParseNumber<float>(text.toStdString());
        // No shift means no work: neither the progress window nor the refresh is needed.
        if (semitones == 0.0f)
            return;
        const float factor = SampleEdit::PitchShiftFactor(semitones);
        // These are list positions: the preset entries 32 and 4096 are passed as 28 and 4. Unlike
        // the stretch above, this call hands over no selection.
        const int quality = Combo(idStretchQuality).currentIndex(), fft = Combo(idStretchFFT).currentIndex();
        RunWork(QStringLiteral("Pitch Shift"), QStringLiteral("Pitch Shift... %1%"),
                [&](const SampleEdit::Progress &progress)
                {
                    WaitCursor wait;
                    result = m_Processor.PitchShift(factor, quality, fft, progress);
                });
    }
    ReportStretchResult(result);
    RefreshAfterProcessing();
}

// Only fills in the ratio box; stretching still takes a press of the button. The result is written
// with up to ten significant digits, so a third more length reads 133.3333333. Cancelling leaves
// the text alone.
void CCtrlSamples::OnRatioCalculator()
{
    const Sample &sample = m_Model.CurrentSample();
    if (!sample.HasData())
        return;
    const double ratio = zik::ParseNumber<double>(Edit(idStretchRatio).text().trimmed().toStdString());
    CPSRatioCalc dialog(this, m_SndFile, m_Model.Current(), ratio);
    if (RunDialog(dialog))
        Edit(idStretchRatio).setText(QString::number(dialog.m_Ratio, 'g', 10));
}

// Returns false only for ids it does not know, so the caller can try them elsewhere. True means
// the id was recognised, not that the sample changed. Shift matters for normalising and DC removal
// alone, where it extends the command to all samples.
bool CCtrlSamples::OnProcessingCommand(std::uint32_t id, bool shift)
{
    switch (id)
    {
    case idPlay:
        PlaySample();
        break;
    case idNormalize:
        Normalize(shift);
        break;
    case idRemoveDC:
        RemoveDCOffset(shift);
        break;
    case idAmplify:
        OnAmplify();
        break;
    case idQuickFade:
        OnQuickFade();
        break;
    case idReverse:
    case idInvert:
    case idSignUnsign:
    case idSilence:
    {
        using Simple = SampleProcessor::Simple;
        // The last branch takes whatever is left, so an id added to the case labels above without
        // a branch of its own would run as a sign flip.
        const Simple command = id == idReverse  ? Simple::Reverse
                               : id == idInvert ? Simple::Invert
                               : id == idSilence ? Simple::Silence
                                                 : Simple::SignFlip;
        // Flipping the sign of a sample being heard often makes it much louder: the user is warned first.
        if (command == Simple::SignFlip && m_Model.CurrentSample().HasData())
        {
            const CModDoc *doc = m_ModDoc.GetModDoc();
            // The box only informs: its result is not used, and the flip goes ahead afterwards.
            if (doc && doc->IsPreviewNoteActive(0, m_Model.Current()))
                ShowHidableMessageBox(HidableMessage::SignUnsign);
        }
        {
            WaitCursor wait;
            m_Processor.Apply(command, GetSelection());
        }
        RefreshAfterProcessing();
        break;
    }
    case idStereoSeparation:
        OnStereoSeparation();
        break;
    case idAutotune:
        OnAutotune();
        break;
    case idResample:
        OnResample();
        break;
    case idPitchShiftButton:
        OnPitchShiftTimeStretch();
        break;
    case idRatioCalculator:
        OnRatioCalculator();
        break;
    default:
        return false;
    }
    return true;
}
