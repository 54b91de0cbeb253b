/*
 * Builds the sample dialogs and turns their fields into numbers for the caller. The constructors
 * fill the widgets from arguments or from function-local statics, handlers keep linked widgets in
 * step while the user edits, and accept() stores the result. Results are read from public members
 * in the silence, grid and resample dialogs, and from the statics in the crossfade and mix
 * dialogs. Cancel skips accept(), so neither the results nor the remembered values take up the
 * edits.
 */
#include "zikdesk/sample/SampleDialogs.h"

#include "soundlib/model/Sample.h"
#include "zikdesk/DisplayNames.h"
#include "zikdesk/sample/SampleDialogMath.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

using namespace SampleDialogMath;

namespace
{

// Connects Ok to QDialog::accept, which is virtual, so the override of the dialog at hand runs and
// can store its values or refuse to close.
QDialogButtonBox *AddButtons(QDialog &dialog, QBoxLayout &layout)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout.addWidget(buttons);
    return buttons;
}

// Numbers that do not parse read as 0.
std::uint32_t Unsigned(const QLineEdit &edit)
{
    // Signs, fractions and values that do not fit count as not parsing: "-5", "1.5" and
    // "4294967296" all give 0.
    return edit.text().trimmed().toUInt();
}

// A spin beside a number field: its arrows step the number within the range, and what is typed moves it along.
QHBoxLayout *WithSpin(QWidget *parent, QLineEdit *edit, CPaneSpinButton *&spin, int low, int high)
{
    spin = new CPaneSpinButton(parent);
    spin->SetRange(low, high);
    CPaneSpinButton *button = spin;
    auto follow = [edit, button]
    {
        const qlonglong value = edit->text().trimmed().toLongLong();
        // Clamped as a 64-bit number before it is narrowed to int. With a range of 0 to
        // 2147483647, a typed 9999999999 puts the spin at 2147483647 instead of wrapping; the text
        // itself is not changed.
        button->SetPos(int(std::clamp<qlonglong>(value, button->Low(), button->High())));
    };
    // Matches the spin to text that is already in the field; an empty field counts as 0.
    follow();
    // textChanged also fires for setText(), so numbers set by code move the spin as well. With the
    // button as context, the connection ends when the button is destroyed.
    QObject::connect(edit, &QLineEdit::textChanged, button, follow);
    spin->m_OnChanged = [edit](int pos) { edit->setText(QString::number(pos)); };
    auto *row = new QHBoxLayout;
    row->addWidget(edit);
    row->addWidget(spin);
    return row;
}

} // namespace

// ---- add silence / resize

std::uint32_t &AddSilenceDlg::LastSilenceLength()
{
    // Handed out by reference: callers read it to open the dialog, accept() writes it.
    static std::uint32_t value = 32;
    return value;
}

std::uint32_t &AddSilenceDlg::LastResizeTarget()
{
    static std::uint32_t value = 64;
    return value;
}

AddSilenceDlg::AddSilenceDlg(QWidget *parent, std::uint32_t value, std::uint32_t resizeTarget, Mode mode,
                             std::uint32_t rate, bool oplAllowed)
    : QDialog(parent), m_Value(value), m_ResizeTarget(resizeTarget), m_Mode(mode), m_Rate(rate), m_ShownMode(mode)
{
    setWindowTitle(QStringLiteral("Add Silence / Resize"));
    auto *layout = new QVBoxLayout(this);
    auto *group = new QButtonGroup(this);
    m_AtStart = new QRadioButton(QStringLiteral("Add at &beginning of sample"), this);
    m_AtEnd = new QRadioButton(QStringLiteral("Add at &end of sample"), this);
    m_Resize = new QRadioButton(QStringLiteral("&Resize to"), this);
    m_OPL = new QRadioButton(QStringLiteral("OPL &Instrument"), this);
    for (QRadioButton *radio : {m_AtStart, m_AtEnd, m_Resize, m_OPL})
    {
        group->addButton(radio);
        layout->addWidget(radio);
        // clicked comes from the user, not from setChecked(), so preselecting a button below does
        // not run OnModeClicked().
        connect(radio, &QRadioButton::clicked, this, [this] { OnModeClicked(); });
    }
    auto *row = new QHBoxLayout;
    m_Edit = new QLineEdit(this);
    m_UnitBox = new QComboBox(this);
    m_UnitBox->addItem(QStringLiteral("samples"));
    m_UnitBox->addItem(QStringLiteral("ms"));
    m_UnitBox->setCurrentIndex(m_Unit);
    // Without a rate there is no conversion between frames and milliseconds, so the unit stays at
    // samples.
    m_UnitBox->setEnabled(rate != 0);
    connect(m_UnitBox, &QComboBox::activated, this, [this](int) { OnUnitChanged(); });
    row->addLayout(WithSpin(this, m_Edit, m_Spin, 0, 2147483647));
    row->addWidget(m_UnitBox);
    layout->addLayout(row);
    AddButtons(*this, *layout);

    (mode == AddAtStart ? m_AtStart : mode == Resize ? m_Resize : m_AtEnd)->setChecked(true);
    // Taken from the buttons and not from the argument, because MakeOPL as the starting mode
    // checks "Add at end". OnModeClicked() needs the kind of number that the field really shows.
    m_ShownMode = CheckedMode();
    m_Edit->setText(QString::number(m_ShownMode == Resize ? m_ResizeTarget : m_Value));
    m_OPL->setEnabled(oplAllowed);
}

AddSilenceDlg::Mode AddSilenceDlg::CheckedMode() const
{
    if (m_AtStart->isChecked())
        return AddAtStart;
    if (m_AtEnd->isChecked())
        return AddAtEnd;
    if (m_Resize->isChecked())
        return Resize;
    if (m_OPL->isChecked())
        return MakeOPL;
    return AddAtEnd;
}

std::uint32_t AddSilenceDlg::EditNumber() const
{
    return Unsigned(*m_Edit);
}

void AddSilenceDlg::OnModeClicked()
{
    // Swaps the number only when the choice crosses between Resize and the other modes. With 32
    // and 64 as starting values, typing 100 and clicking Resize stores 100 in m_Value and shows
    // 64; going back to either add mode shows 100 again. Moving between the two add modes leaves
    // the field alone.
    const Mode mode = CheckedMode();
    m_Edit->setEnabled(mode != MakeOPL);
    // The field shows the number of the kind chosen; the other kind keeps what was typed for it.
    if (mode == Resize && m_ShownMode != Resize)
    {
        m_Value = EditNumber();
        m_Edit->setText(QString::number(m_ResizeTarget));
    }
    else if (mode != Resize && m_ShownMode == Resize)
    {
        m_ResizeTarget = EditNumber();
        m_Edit->setText(QString::number(m_Value));
    }
    m_ShownMode = mode;
}

void AddSilenceDlg::OnUnitChanged()
{
    const int unit = m_UnitBox->currentIndex();
    // activated also fires when the current entry is picked again; converting then would scale the
    // number twice.
    if (unit == m_Unit || m_Rate == 0)
        return;
    // m_Unit still names the old unit here and is changed last. At 44100 Hz, 441 samples become 10
    // ms, and 10 ms become 441 samples again. Both directions round to whole numbers, so other
    // values can shift slightly on a round trip.
    const std::uint32_t n = EditNumber();
    m_Edit->setText(QString::number(unit == 1 ? FramesToMilliseconds(n, m_Rate) : MillisecondsToFrames(n, m_Rate)));
    m_Unit = unit;
}

void AddSilenceDlg::accept()
{
    std::uint32_t n = EditNumber();
    // Callers get frames whatever unit was shown. m_Unit can only become 1 through
    // OnUnitChanged(), which requires a rate other than 0.
    if (m_Unit == 1)
        n = MillisecondsToFrames(n, m_Rate);
    m_Mode = CheckedMode();
    // The field holds the number of the chosen kind: a resize target is read from m_ResizeTarget, silence from
    // m_Value.
    if (m_Mode == Resize)
    {
        m_ResizeTarget = n;
        LastResizeTarget() = n;
    }
    else
    {
        m_Value = n;
        // MakeOPL adds no silence, so it leaves the remembered length alone.
        if (m_Mode == AddAtStart || m_Mode == AddAtEnd)
            LastSilenceLength() = n;
    }
    QDialog::accept();
}

// ---- grid size

CSampleGridDlg::CSampleGridDlg(QWidget *parent, std::uint32_t segments, std::uint32_t maximum)
    : QDialog(parent), m_Segments(segments)
{
    setWindowTitle(QStringLiteral("Sample Grid Size"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Grid Segments:"), this));
    m_Edit = new QLineEdit(QString::number(segments), this);
    m_Edit->setToolTip(QString::number(maximum));
    // The spin works with int positions, so a larger maximum is cut to the int limit before the
    // cast.
    layout->addLayout(WithSpin(this, m_Edit, m_Spin, 0, int(std::min<std::uint32_t>(maximum, 0x7FFFFFFF))));
    layout->addWidget(
        new QLabel(QStringLiteral("Input the number of grid segments, or input \"0\" to disable the grid."), this));
    AddButtons(*this, *layout);
    m_Edit->setFocus();
}

void CSampleGridDlg::accept()
{
    m_Segments = Unsigned(*m_Edit);
    QDialog::accept();
}

// ---- loop crossfade

std::uint32_t &CSampleXFadeDlg::FadeLength()
{
    static std::uint32_t value = 20000;
    return value;
}

std::uint32_t &CSampleXFadeDlg::FadeLaw()
{
    static std::uint32_t value = 50000;
    return value;
}

bool &CSampleXFadeDlg::AfterLoop()
{
    static bool value = true;
    return value;
}

bool &CSampleXFadeDlg::UseSustainLoop()
{
    static bool value = false;
    return value;
}

CSampleXFadeDlg::CSampleXFadeDlg(QWidget *parent, const Sample &sample) : QDialog(parent), m_Sample(sample)
{
    setWindowTitle(QStringLiteral("Sample Crossfader"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Apply to:"), this));
    auto *group = new QButtonGroup(this);
    m_Loop = new QRadioButton(QStringLiteral("S&ample Loop"), this);
    m_Sustain = new QRadioButton(QStringLiteral("S&ustain Loop"), this);
    for (QRadioButton *radio : {m_Loop, m_Sustain})
    {
        group->addButton(radio);
        layout->addWidget(radio);
        connect(radio, &QRadioButton::clicked, this, [this] { OnLoopChosen(); });
    }
    layout->addWidget(new QLabel(QStringLiteral("&Samples used for fading:"), this));
    auto *row = new QHBoxLayout;
    m_Edit = new QLineEdit(this);
    m_Spin = new CPaneSpinButton(this);
    // setText() does not emit textEdited, so the slider has to be updated by an explicit call
    // after an arrow step.
    m_Spin->m_OnChanged = [this](int pos)
    {
        m_Edit->setText(QString::number(pos));
        OnEditChanged();
    };
    row->addWidget(m_Edit);
    row->addWidget(m_Spin);
    layout->addLayout(row);
    // textEdited reports typing only. The setText() in ShowFrames() therefore does not come back
    // here as if it were user input.
    connect(m_Edit, &QLineEdit::textEdited, this, [this] { OnEditChanged(); });
    m_LengthSlider = new QSlider(Qt::Horizontal, this);
    m_LawSlider = new QSlider(Qt::Horizontal, this);
    for (QSlider *slider : {m_LengthSlider, m_LawSlider})
    {
        slider->setRange(0, 100000);
        layout->addWidget(slider);
    }
    m_LawSlider->setToolTip(QStringLiteral("Slide towards constant power for fixing badly looped samples."));
    auto *lawLabels = new QHBoxLayout;
    lawLabels->addWidget(new QLabel(QStringLiteral("&Constant Volume"), this));
    lawLabels->addStretch(1);
    lawLabels->addWidget(new QLabel(QStringLiteral("Constant Power"), this));
    layout->addLayout(lawLabels);
    m_PostLoop = new QCheckBox(QStringLiteral("&Post-loop fade"), this);
    layout->addWidget(m_PostLoop);
    AddButtons(*this, *layout);

    // Both positions are set before valueChanged is connected: m_LoopLength is still 0 at this
    // point, and the handler would compute a fade of 0 frames from it.
    m_LengthSlider->setValue(static_cast<int>(std::min<std::uint32_t>(FadeLength(), 100000)));
    m_LawSlider->setValue(static_cast<int>(std::min<std::uint32_t>(FadeLaw(), 100000)));
    connect(m_LengthSlider, &QSlider::valueChanged, this,
            [this](int)
            {
                // Changes made by the code itself skip OnSliderMoved(), but the tip is refreshed
                // for every change of position.
                if (!m_Updating)
                    OnSliderMoved();
                UpdateLengthTip();
            });

    const bool loopUsable = IsUsableLoop(sample, false), sustainUsable = IsUsableLoop(sample, true);
    // There is something to choose only when both loops are usable; otherwise the selection below
    // is fixed. The sustain loop is taken if it is usable and was used last, or if the normal loop
    // is not usable.
    m_Loop->setEnabled(loopUsable && sustainUsable);
    m_Sustain->setEnabled(loopUsable && sustainUsable);
    ((sustainUsable && UseSustainLoop()) || !loopUsable ? m_Sustain : m_Loop)->setChecked(true);
    OnLoopChosen();
}

void CSampleXFadeDlg::UpdateLengthTip()
{
    const auto position = static_cast<std::uint32_t>(m_LengthSlider->value());
    char text[96];
    // Position 20000 in a loop of 1000 frames reads "20.000% of the loop (200 samples)". The
    // padded remainder keeps 20005 from showing as 20.5.
    std::snprintf(text, sizeof(text), "%u.%03u%% of the loop (%u samples)", position / 1000, position % 1000,
                  FadeFrames(position, m_LoopLength));
    m_LengthSlider->setToolTip(QString::fromLatin1(text));
}

void CSampleXFadeDlg::ShowFrames(std::uint32_t frames)
{
    // While the flag is set, OnEditChanged() returns at once, so showing a rounded frame count
    // cannot push the slider off its position. The flag is cleared at the end, not restored, so a
    // caller that needs it afterwards must set it again.
    m_Updating = true;
    m_Spin->SetPos(static_cast<int>(std::min<std::uint32_t>(frames, 0x7FFFFFFF)));
    m_Edit->setText(QString::number(frames));
    m_Updating = false;
}

void CSampleXFadeDlg::OnLoopChosen()
{
    // The slider holds a share of the loop, so it keeps its position when the loop changes and the
    // frame count is worked out anew. For a loop from 300 to 1300 in a sample of 2000 frames, the
    // length is 1000 and the longest fade is the 300 frames before the loop; position 20000 then
    // shows 200.
    const FadeLimits limits = LimitsOf(m_Sample, m_Sustain->isChecked());
    m_LoopLength = limits.loopLength;
    m_LongestFade = limits.longestFade;
    m_Spin->SetRange(0, static_cast<int>(std::min({m_LongestFade, m_LoopLength, 0x7FFFFFFFu})));
    m_Edit->setFocus();
    m_PostLoop->setChecked(AfterLoop());
    ShowFrames(std::min(
        {FadeFrames(static_cast<std::uint32_t>(m_LengthSlider->value()), m_LoopLength), m_LoopLength, m_LongestFade}));
    UpdateLengthTip();
}

void CSampleXFadeDlg::OnEditChanged()
{
    if (m_Updating)
        return;
    // With a loop of 1000 frames and a longest fade of 300, a typed 500 counts as 300 and moves
    // the slider to 30000.
    const std::uint32_t frames = std::min({Unsigned(*m_Edit), m_LoopLength, m_LongestFade});
    // The slider follows; the field keeps what was typed until the slider moves.
    m_Updating = true;
    m_LengthSlider->setValue(static_cast<int>(std::min<std::uint32_t>(FadeSlider(frames, m_LoopLength), 100000)));
    m_Updating = false;
}

void CSampleXFadeDlg::OnSliderMoved()
{
    std::uint32_t frames = FadeFrames(static_cast<std::uint32_t>(m_LengthSlider->value()), m_LoopLength);
    // Pulls the slider back to the longest fade. With a loop of 1000 and a limit of 300, position
    // 50000 means 500 frames, so the slider returns to 30000 and the field shows 300. The flag
    // stops the nested valueChanged from entering this method again.
    if (frames > m_LongestFade)
    {
        frames = m_LongestFade;
        m_Updating = true;
        m_LengthSlider->setValue(static_cast<int>(std::min<std::uint32_t>(FadeSlider(frames, m_LoopLength), 100000)));
        m_Updating = false;
    }
    ShowFrames(frames);
}

void CSampleXFadeDlg::accept()
{
    // The length is stored as a share of the loop and not in frames, so it carries over to samples
    // with loops of another size.
    FadeLength() = static_cast<std::uint32_t>(std::min(m_LengthSlider->value(), 100000));
    FadeLaw() = static_cast<std::uint32_t>(m_LawSlider->value());
    AfterLoop() = m_PostLoop->isChecked();
    UseSustainLoop() = m_Sustain->isChecked();
    QDialog::accept();
}

// ---- resample

int &CResamplingDlg::LastChoice()
{
    static int value = 0;
    return value;
}

std::uint32_t &CResamplingDlg::LastCustomRate()
{
    static std::uint32_t value = 0;
    return value;
}

CResamplingDlg::CResamplingDlg(QWidget *parent, std::uint32_t rate, std::uint8_t mode)
    : QDialog(parent), m_Rate(rate), m_Mode(mode)
{
    setWindowTitle(QStringLiteral("Resample"));
    auto *layout = new QVBoxLayout(this);
    auto *group = new QButtonGroup(this);
    // Widened before doubling so that the label cannot wrap at 32 bits.
    m_Up = new QRadioButton(QStringLiteral("&Upsample (%1 Hz)").arg(std::uint64_t(rate) * 2), this);
    m_Down = new QRadioButton(QStringLiteral("&Downsample (%1 Hz)").arg(rate / 2), this);
    m_Custom = new QRadioButton(QStringLiteral("Custom rate"), this);
    for (QRadioButton *radio : {m_Up, m_Down, m_Custom})
    {
        group->addButton(radio);
        layout->addWidget(radio);
    }
    (LastChoice() == 0 ? m_Up : LastChoice() == 1 ? m_Down : m_Custom)->setChecked(true);
    // 0 means that no rate was entered yet, so the current sample's rate becomes the first
    // suggestion.
    if (LastCustomRate() == 0)
        LastCustomRate() = rate;
    // The rates the resamplers handle: a field that takes no more than six digits cannot ask for billions of
    // frames per second of sample.
    LastCustomRate() = std::clamp<std::uint32_t>(LastCustomRate(), 1, MaxCustomRate);
    m_Edit = new QLineEdit(QString::number(LastCustomRate()), this);
    m_Edit->setMaxLength(6);
    m_Edit->setValidator(new QIntValidator(0, int(MaxCustomRate), m_Edit));
    m_Edit->installEventFilter(this);
    layout->addLayout(WithSpin(this, m_Edit, m_Spin, 1, int(MaxCustomRate)));
    m_Filter = new QComboBox(this);
    m_Filter->setUpdatesEnabled(false);
    // The list order differs from the mode numbers, so each entry carries its mode as item data.
    // Selecting and reading go by that data, never by the index.
    for (const std::uint32_t filter : {0u, 1u, 2u, 4u, 3u})
        m_Filter->addItem(QString::fromStdU16String(ResamplingModeDisplayName(filter, 1, true)), filter);
    // The high-quality resampler of the library the program stands on.
    m_Filter->addItem(QStringLiteral("High Quality"), 5);
    m_Filter->setUpdatesEnabled(true);
    // findData() gives -1 for a mode that is not listed. Nothing is selected then, and accept()
    // keeps m_Mode.
    m_Filter->setCurrentIndex(m_Filter->findData(mode));
    layout->addWidget(m_Filter);
    AddButtons(*this, *layout);
}

bool CResamplingDlg::eventFilter(QObject *watched, QEvent *event)
{
    // Entering the number field selects the custom rate, so a typed rate is not ignored in favour
    // of up or down. The event is passed on, and the field still receives its focus.
    if (watched == m_Edit && event->type() == QEvent::FocusIn)
        m_Custom->setChecked(true);
    return QDialog::eventFilter(watched, event);
}

void CResamplingDlg::accept()
{
    if (m_Up->isChecked())
    {
        LastChoice() = 0;
        // m_Rate enters as the sample's rate and leaves as the new one: 48000 gives 96000 here and
        // 24000 in the branch below. Doubling stops at the 32-bit limit.
        m_Rate = Saturate(std::uint64_t(m_Rate) * 2);
    }
    else if (m_Down->isChecked())
    {
        LastChoice() = 1;
        m_Rate /= 2;
    }
    else
    {
        LastChoice() = 2;
        const std::uint32_t rate = Unsigned(*m_Edit);
        // An empty field reads as 0 and is refused here too. The early return skips
        // QDialog::accept(), which keeps the dialog open with m_Rate unchanged.
        if (rate == 0 || rate > MaxCustomRate)
        {
            m_Beeps++;
            QApplication::beep();
            m_Edit->setFocus();
            return;
        }
        LastCustomRate() = rate;
        m_Rate = rate;
    }
    // Without a chosen filter the preselected mode stays.
    if (m_Filter->currentIndex() >= 0)
        m_Mode = static_cast<std::uint8_t>(m_Filter->currentData().toUInt());
    QDialog::accept();
}

// ---- mix paste

std::uint32_t &CMixSampleDlg::Offset()
{
    // The three statics are both the starting values of the fields and the results that accept()
    // leaves for the caller.
    static std::uint32_t value = 0;
    return value;
}

std::int32_t &CMixSampleDlg::SourceAmplify()
{
    static std::int32_t value = 50;
    return value;
}

std::int32_t &CMixSampleDlg::ClipboardAmplify()
{
    static std::int32_t value = 50;
    return value;
}

CMixSampleDlg::CMixSampleDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Mix Samples"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_SourceAmp = new QLineEdit(QString::number(SourceAmplify()), this);
    m_ClipboardAmp = new QLineEdit(QString::number(ClipboardAmplify()), this);
    m_Offset = new QLineEdit(QString::number(Offset()), this);
    // Negative factors are allowed. The limits of the spins are repeated in accept(), because the
    // spin does not restrict what is typed; a change of range has to be made in both places.
    form->addRow(QStringLiteral("Amplify source by:"), WithSpin(this, m_SourceAmp, m_SourceSpin, -10000, 10000));
    form->addRow(QStringLiteral("Amplify clipboard by:"),
                 WithSpin(this, m_ClipboardAmp, m_ClipboardSpin, -10000, 10000));
    form->addRow(QStringLiteral("Offset clipboard by:"), WithSpin(this, m_Offset, m_OffsetSpin, 0, 268435456));
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("samples"), this));
    AddButtons(*this, *layout);
}

void CMixSampleDlg::accept()
{
    Offset() = std::min<std::uint32_t>(static_cast<std::uint32_t>(m_Offset->text().trimmed().toLongLong()), 268435456u);
    // A typed 20000 becomes 10000, and text that is not a whole number becomes 0.
    SourceAmplify() = std::clamp(m_SourceAmp->text().trimmed().toInt(), -10000, 10000);
    ClipboardAmplify() = std::clamp(m_ClipboardAmp->text().trimmed().toInt(), -10000, 10000);
    QDialog::accept();
}
