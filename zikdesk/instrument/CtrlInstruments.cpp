/*
 * Builds the instrument page's controls and carries values between them and the instrument model.
 * User actions arrive through widget signals, toolbar and menu commands, key commands or messages
 * from other windows, and end in a setter of m_Model or in a call on m_Host, which handles undo,
 * the modified flag and the updates of other views. UpdateView goes the other way and refills the
 * controls from the current instrument. A lock count keeps such refills from being taken for
 * edits; it starts at one, so handlers that test it stay quiet until the first refresh has
 * finished.
 */
#include "zikdesk/instrument/CtrlInstruments.h"
#include "zikdesk/instrument/ViewInstrument.h"

#include "common/Charset.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/DisplayNames.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/NoteLists.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/WaitCursor.h"
#include "zikdesk/instrument/SampleMapDialog.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/patternpane/PatternPaneHost.h"
#include "zikdesk/tuning/TuningDialog.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/ViewsHost.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace Id = InstrumentPaneId;

namespace
{

// A window over a song without its module document (tests): edits apply, but nothing is remembered.
class BareSongInstrumentHost final : public IInstrumentEditHost
{
public:
    BareSongInstrumentHost(IViewDocument &document, const void *pane) : m_Document(document), m_Pane(pane) {}
    // False tells callers that no step was stored, so EditSampleMap won't ask for one to be
    // deleted after a cancel.
    bool PrepareUndo(INSTRUMENTINDEX, const char *) override { return false; }
    void DeleteNewestUndoStep(INSTRUMENTINDEX) override {}
    void SetModified() override {}
    void UpdateAllViews(UpdateHint hint, bool fromPane) override
    {
        // The pane's address goes along as the source of the hint. UpdateView compares it with
        // itself and skips the changes it made.
        CChildFrame::UpdateAllViews(m_Document, nullptr, hint, fromPane ? m_Pane : nullptr);
    }
    // The invalid index makes InsertInstrument give up, so a bare song gets no new instruments
    // through this host.
    INSTRUMENTINDEX AddInstrument(INSTRUMENTINDEX) override { return kInstrumentIndexInvalid; }
    bool ConfirmYesNo(const zik::ustring &text) override { return MessageReport::Confirm(text) == 0; }
    zik::ustring DocumentBaseName() const override { return {}; }

private:
    IViewDocument &m_Document;
    const void *m_Pane;
};

// The choice is made once, in the constructor. Afterwards the pane talks to the interface and
// needs no test for a document when it marks changes or updates views.
std::unique_ptr<IInstrumentEditHost> MakeHost(IViewDocument &document, const void *pane)
{
    if (CModDoc *doc = document.GetModDoc())
        return std::make_unique<ModDocInstrumentHost>(*doc, pane);
    return std::make_unique<BareSongInstrumentHost>(document, pane);
}

constexpr std::uint32_t kSpinNumber = 2064, kSpinFadeOut = 1857, kSpinGlobalVolume = 1858;
constexpr std::uint32_t kSamplePane = 117;
constexpr std::uint32_t kEditUndo = 57643, kEditRedo = 57644;
// A command posted to the pane (by the note map), handled once the current event is done.
constexpr std::uint32_t kPaneCommand = 0x0111;

// The edits whose focus starts a new undo step.
constexpr std::uint32_t kUndoFields[] = {Id::Ramping, 1107, 1108, 1109, 1110, 1111, Id::Separation,
                                         Id::Name,    Id::FileName, 2278, 2439};

struct ToolButton
{
    std::uint32_t id;
    int image;
    const char *text;
    int command; // key command whose key the tip names
};

// BuildControls makes the buttons in this order, and GetToolTipText looks here for the key to
// name. An entry with kcNull gets a tip without a key.
constexpr ToolButton kToolButtons[] = {
    {Id::NewInstrument, 7, "New", kcInsEnvNew},
    {Id::Import, 12, "Load", kcInsEnvLoad},
    {Id::Save, 13, "Save", kcInsEnvSave},
    {Id::Play, 14, "Play", kcNull},
};

QString Text(const zik::ustring &text)
{
    return QString::fromStdU16String(text);
}

// Taking the array by reference keeps its size of 32 known to sizeof. The length search stops
// there, so a name that fills the field without a terminator is still read correctly.
QString FixedText(const char (&field)[32])
{
    return Text(zik::ToWide(zik::Charset::Locale, std::string(field, strnlen(field, sizeof(field)))));
}

} // namespace

// Members are initialised in the order the class declares them, not in the order written here.
// m_Host must therefore be declared before m_Model, which receives a reference to the host it
// points to.
CCtrlInstruments::CCtrlInstruments(CModControlView &parent, IViewDocument &document)
    : CModControlDlg(parent, document), m_Host(MakeHost(document, this)), m_Model(m_SndFile, *m_Host)
{
    // The construction lock: released by the first refresh.
    m_nLockCount = 1;
}

CCtrlInstruments::~CCtrlInstruments() = default;

Setting<std::int32_t> *CCtrlInstruments::GetSplitPosRef()
{
    AppSettings *settings = ViewsHost::Settings();
    return settings ? &settings->m_MDIInstrumentHeight : nullptr;
}

QAction *CCtrlInstruments::ToolbarAction(std::uint32_t id) const
{
    const auto it = m_Actions.find(id);
    return it == m_Actions.end() ? nullptr : it->second;
}

// The input handler is asked first and Qt's own modifier state second, so the test also works when
// no handler exists.
bool CCtrlInstruments::ShiftHeld() const
{
    if (InputHandler *input = InputHandler::Instance(); input && (input->GetModifierMask() & 0x21))
        return true;
    return (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0;
}

// ---- building

QLineEdit *CCtrlInstruments::AddEdit(std::uint32_t id, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    SetControlId(*edit, id);
    edit->setObjectName(QString::number(id));
    m_Edits[id] = edit;
    // textEdited fires for typing but not for setText. A refill thus raises no edit, and code that
    // writes a field and wants it stored has to call OnEditChanged itself.
    connect(edit, &QLineEdit::textEdited, this, [this, id] { OnEditChanged(id); });
    return edit;
}

CPaneSpinButton *CCtrlInstruments::AddSpin(std::uint32_t id, std::uint32_t editId, QWidget *parent)
{
    auto *spin = new CPaneSpinButton(parent);
    SetControlId(*spin, id);
    m_Spins[id] = spin;
    spin->m_OnChanged = [this, editId](int pos)
    {
        // A refresh may set the spin's range and position while the controls are locked, and that
        // must not come back as an edit.
        if (IsLocked())
            return;
        // The number field selects an instrument instead of changing one, so this spin goes
        // straight to the selection.
        if (editId == Id::Number)
        {
            SetCurrentInstrument(static_cast<INSTRUMENTINDEX>(pos), true);
            return;
        }
        // A spin writes its field, and the field's own rule takes the value.
        SetEditText(editId, QString::number(pos));
        OnEditChanged(editId);
    };
    return spin;
}

QComboBox *CCtrlInstruments::AddCombo(std::uint32_t id, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    SetControlId(*combo, id);
    m_Combos[id] = combo;
    // activated reports a choice by the user, not a change made by setCurrentIndex or clear, so
    // lists can be refilled without triggering a handler.
    connect(combo, &QComboBox::activated, this, [this, id](int) { OnComboActivated(id); });
    return combo;
}

QCheckBox *CCtrlInstruments::AddCheck(std::uint32_t id, const QString &text, QWidget *parent)
{
    auto *check = new QCheckBox(text, parent);
    SetControlId(*check, id);
    m_Checks[id] = check;
    // clicked isn't emitted by setChecked, which is what a refresh uses.
    connect(check, &QCheckBox::clicked, this, [this, id](bool) { OnCheckClicked(id); });
    return check;
}

QSlider *CCtrlInstruments::AddSlider(std::uint32_t id, int low, int high, QWidget *parent)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    SetControlId(*slider, id);
    slider->setRange(low, high);
    m_Sliders[id] = slider;
    // Unlike the signals of the other controls, valueChanged also fires when code calls setValue.
    // OnSliderMoved depends on the lock to tell a refresh from a drag.
    connect(slider, &QSlider::valueChanged, this, [this, id](int pos) { OnSliderMoved(id, pos); });
    connect(slider, &QSlider::sliderReleased, this, [this] { OnSliderReleased(); });
    return slider;
}

void CCtrlInstruments::BuildControls()
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 2, 4, 2);
    auto *left = new QVBoxLayout;
    outer->addLayout(left, 1);

    auto *top = new QHBoxLayout;
    m_ToolBar = new CModControlBar(this);
    m_ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const ToolButton &button : kToolButtons)
    {
        QAction *action = m_ToolBar->AddButton(button.id, button.image, QString::fromLatin1(button.text));
        const std::uint32_t id = button.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        m_Actions[id] = action;
        if (id != Id::NewInstrument && id != Id::Save)
            continue;
        // New and Save carry their other command behind an arrow.
        if (auto *tool = qobject_cast<QToolButton *>(m_ToolBar->widgetForAction(action)))
        {
            auto *arrow = new QMenu(tool);
            tool->setMenu(arrow);
            tool->setPopupMode(QToolButton::MenuButtonPopup);
            // Filled once now and again each time the menu is about to open, so that the key names
            // in its items follow the current key bindings.
            FillDropDown(id, *arrow);
            connect(arrow, &QMenu::aboutToShow, this, [this, id, arrow] { FillDropDown(id, *arrow); });
        }
    }
    top->addWidget(m_ToolBar);
    top->addWidget(new QLabel(QStringLiteral("Instrument"), this));
    QLineEdit *number = AddEdit(Id::Number, this);
    number->setMaximumWidth(60);
    top->addWidget(number);
    top->addWidget(AddSpin(kSpinNumber, Id::Number, this));
    top->addWidget(new QLabel(QStringLiteral("Name"), this));
    top->addWidget(AddEdit(Id::Name, this), 2);
    top->addWidget(new QLabel(QStringLiteral("File"), this));
    top->addWidget(AddEdit(Id::FileName, this), 1);
    left->addLayout(top);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    auto label = [this](const char *text) { return new QLabel(QString::fromLatin1(text), this); };
    // Volumes and panning.
    grid->addWidget(label("Global &Volume"), 0, 0);
    grid->addWidget(AddEdit(Id::GlobalVolume, this), 0, 1);
    grid->addWidget(AddSpin(kSpinGlobalVolume, Id::GlobalVolume, this), 0, 2);
    grid->addWidget(label("&Fade Out"), 1, 0);
    grid->addWidget(AddEdit(Id::FadeOut, this), 1, 1);
    grid->addWidget(AddSpin(kSpinFadeOut, Id::FadeOut, this), 1, 2);
    grid->addWidget(AddCheck(Id::SetPan, QStringLiteral("Set &Pan"), this), 2, 0);
    grid->addWidget(AddEdit(Id::Panning, this), 2, 1);
    grid->addWidget(AddSpin(Id::PanningSpin, Id::Panning, this), 2, 2);
    grid->addWidget(label("Sep"), 3, 0);
    QLineEdit *separation = AddEdit(Id::Separation, this);
    // An empty field or a lone minus sign passes while typing; EditValue reads both as 0.
    separation->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*")), separation));
    grid->addWidget(separation, 3, 1);
    grid->addWidget(AddSpin(Id::SeparationSpin, Id::Separation, this), 3, 2);
    grid->addWidget(label("Centre"), 4, 0);
    grid->addWidget(AddCombo(Id::Centre, this), 4, 1, 1, 2);
    // New note actions.
    grid->addWidget(label("Action"), 0, 3);
    grid->addWidget(AddCombo(Id::NewNoteAction, this), 0, 4);
    grid->addWidget(label("&Duplicate Check"), 1, 3);
    grid->addWidget(AddCombo(Id::DuplicateCheck, this), 1, 4);
    grid->addWidget(label("Dupl&icate Action"), 2, 3);
    grid->addWidget(AddCombo(Id::DuplicateAction, this), 2, 4);
    grid->addWidget(label("Rampi&ng"), 3, 3);
    grid->addWidget(AddSlider(Id::RampingSlider, 0, 2000, this), 3, 4);
    grid->addWidget(AddEdit(Id::Ramping, this), 3, 5);
    grid->addWidget(AddSpin(Id::RampingSpin, Id::Ramping, this), 3, 6);
    grid->addWidget(label("Resamplin&g"), 4, 3);
    grid->addWidget(AddCombo(Id::Resampling, this), 4, 4);
    grid->addWidget(label("Alternative &Tuning"), 5, 0);
    grid->addWidget(AddCombo(Id::Tuning, this), 5, 1, 1, 4);
    // Filter.
    grid->addWidget(AddCheck(Id::CutoffEnabled, QStringLiteral("&Cutoff"), this), 0, 7);
    grid->addWidget(AddSlider(Id::Cutoff, 0, 127, this), 0, 8);
    grid->addWidget(AddCheck(Id::ResonanceEnabled, QStringLiteral("&Reso"), this), 1, 7);
    grid->addWidget(AddSlider(Id::Resonance, 0, 127, this), 1, 8);
    m_FilterText = label("No Change");
    SetControlId(*m_FilterText, Id::FilterText);
    grid->addWidget(m_FilterText, 2, 7, 1, 2);
    grid->addWidget(label("Mode"), 3, 7);
    grid->addWidget(AddCombo(Id::FilterMode, this), 3, 8);
    // Random variation.
    grid->addWidget(label("V&olume"), 0, 9);
    grid->addWidget(AddSlider(Id::VolumeVariation, 0, 100, this), 0, 10);
    grid->addWidget(label("P&anning"), 1, 9);
    grid->addWidget(AddSlider(Id::PanningVariation, 0, 64, this), 1, 10);
    grid->addWidget(label("C&utoff"), 2, 9);
    grid->addWidget(AddSlider(Id::CutoffVariation, 0, 64, this), 2, 10);
    grid->addWidget(label("R&eso"), 3, 9);
    grid->addWidget(AddSlider(Id::ResonanceVariation, 0, 64, this), 3, 10);
    left->addLayout(grid);
    BuildPluginControls(*this, *left);
    left->addStretch(1);

    m_NoteMap = new CNoteMapWnd(m_SndFile, m_ModDoc.GetModDoc(), *this, this);
    SetControlId(*m_NoteMap, 1213);
    m_NoteMap->setMinimumWidth(150);
    outer->addWidget(m_NoteMap);

    // The position in these three lists is the value stored in the instrument: the handlers pass
    // the index on and FillFromInstrument selects by the stored number. Reordering or inserting
    // items would change what existing instruments mean.
    for (const char *item : {"Note Cut", "Continue", "Note Off", "Note Fade"})
        Combo(Id::NewNoteAction).addItem(QString::fromLatin1(item));
    for (const char *item : {"Disabled", "Note", "Sample", "Instrument", "Plugin"})
        Combo(Id::DuplicateCheck).addItem(QString::fromLatin1(item));
    for (const char *item : {"Note Cut", "Note Off", "Note Fade"})
        Combo(Id::DuplicateAction).addItem(QString::fromLatin1(item));
    // These two lists carry their value as item data because position and value differ. Resampling
    // mode 4 stands before mode 3, and the channel default of the filter mode is 255 although it
    // comes first.
    Combo(Id::Resampling).addItem(QStringLiteral("Default"), int(Instrument::ResamplingDefault));
    for (const int mode : {0, 1, 2, 4, 3})
        Combo(Id::Resampling).addItem(Text(ResamplingModeDisplayName(mode, 2, true)), mode);
    Combo(Id::FilterMode).addItem(QStringLiteral("Channel default"), 255);
    Combo(Id::FilterMode).addItem(QStringLiteral("Force lowpass"), 0);
    Combo(Id::FilterMode).addItem(QStringLiteral("Force highpass"), 1);
    Spin(kSpinNumber).SetRange(0, 0);
    Spin(kSpinNumber).setEnabled(false);
    Spin(kSpinFadeOut).SetRange(0, 8192);
    Spin(kSpinGlobalVolume).SetRange(0, 64);
    // Starting ranges for panning and fade-out; ApplyLayout replaces them with the limits of the
    // song's format at the first refresh.
    Spin(Id::PanningSpin).SetRange(0, (m_SndFile.GetType() & MOD_TYPE_IT) ? 64 : 256);
    Spin(Id::SeparationSpin).SetRange(-32, 32);
    Spin(Id::RampingSpin).SetRange(0, 2000);

    // This has to come last: findChildren sees the widgets that exist at this moment, including
    // nested ones. A control created later would miss key routing, undo steps on focus and the
    // rounding on leaving a field.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
}

bool CCtrlInstruments::OnInitDialog()
{
    CModControlDlg::OnInitDialog();
    // Forces the first UpdateView to apply the layout as well as the values, whatever its hint
    // says.
    m_Initialised = false;
    BuildControls();
    return true;
}

// ---- refresh

void CCtrlInstruments::SetEditText(std::uint32_t id, const QString &text)
{
    QLineEdit &edit = Edit(id);
    // Rewriting an unchanged text would move the cursor of a field being typed in.
    if (edit.text() != text)
        edit.setText(text);
}

// Text that isn't a number counts as 0. The ramping field relies on this: its word "default" reads
// as 0, the value it stands for.
int CCtrlInstruments::EditValue(std::uint32_t id) const
{
    return Edit(id).text().trimmed().toInt();
}

// Selects an instrument and brings the pane, the note map and the lower view along. Instruments
// count from 1; for 0, a number beyond the count or a song without instruments it returns false
// and changes nothing, which OnActivatePage uses to try another number.
bool CCtrlInstruments::SetCurrentInstrument(INSTRUMENTINDEX n, bool updateNumberEdit)
{
    const INSTRUMENTINDEX count = m_SndFile.GetNumInstruments();
    if (count == 0 || n == 0 || n > count)
        return false;
    LockControls();
    // With the instrument already on show, telling the note map is enough. Before the first
    // refresh this shortcut must not be taken, since the controls are still empty and locked.
    if (n == m_Model.Current() && m_Initialised)
    {
        m_NoteMap->SetCurrentInstrument(n);
    }
    else
    {
        // The model has to switch first. UpdateView drops a hint for an instrument other than the
        // current one, so the call below would otherwise do nothing.
        m_Model.SetCurrent(n);
        m_NoteMap->SetCurrentInstrument(n);
        UpdateView(UpdateHint((std::uint32_t(n) << UpdateHint::ItemShift) | 0x1B0), nullptr);
    }
    // OnNumberChanged passes false here, as the user is still typing in the field that would be
    // rewritten.
    if (updateNumberEdit)
    {
        SetEditText(Id::Number, QString::number(n));
        Spin(kSpinNumber).SetRange(1, count);
        Spin(kSpinNumber).SetPos(n);
        Spin(kSpinNumber).setEnabled(true);
    }
    PostViewMessage(26, n);
    // OnActivatePage reads this number back when the page is opened without an explicit
    // instrument.
    m_Parent.RememberedInstrument() = n;
    UnlockControls();
    return true;
}

// Applies what depends on the song's format: text lengths, value ranges and which groups of
// controls can be used. UpdateView calls it when the hint contains ModType, before the values are
// filled in, so that they meet the right ranges.
void CCtrlInstruments::ApplyLayout()
{
    const InstrumentPaneLayout layout = m_Model.Layout();
    Edit(Id::Name).setMaxLength(std::max(layout.nameLength, 1));
    Edit(Id::FileName).setMaxLength(std::max(layout.fileNameLength, 1));
    Edit(Id::FadeOut).setMaxLength(layout.isIT ? 4 : 5);
    Spin(kSpinFadeOut).SetRange(0, layout.fadeOutMax);
    Spin(Id::PanningSpin).SetRange(0, layout.panningMax);
    for (const std::uint32_t id : {Id::Name})
        Edit(id).setEnabled(layout.groupA);
    Edit(Id::FadeOut).setEnabled(layout.groupA);
    Spin(kSpinFadeOut).setEnabled(layout.groupA);
    m_NoteMap->setEnabled(layout.groupA);
    for (const std::uint32_t id : {Id::FileName, Id::GlobalVolume, Id::Panning, Id::Separation})
        Edit(id).setEnabled(layout.groupB);
    for (const std::uint32_t id : {kSpinGlobalVolume, Id::PanningSpin, Id::SeparationSpin})
        Spin(id).setEnabled(layout.groupB);
    for (const std::uint32_t id : {Id::SetPan, Id::CutoffEnabled, Id::ResonanceEnabled})
        Check(id).setEnabled(layout.groupB);
    for (const std::uint32_t id : {Id::Centre, Id::NewNoteAction, Id::DuplicateCheck, Id::DuplicateAction})
        Combo(id).setEnabled(layout.groupB);
    for (const std::uint32_t id : {Id::Cutoff, Id::Resonance, Id::VolumeVariation, Id::PanningVariation})
        Slider(id).setEnabled(layout.groupB);
    ApplyPluginLayout();
}

// The controls whose state is settled at each refill, not just on a change of format.
// FillFromInstrument calls this before it looks for an instrument, so they are also updated when
// there is none.
void CCtrlInstruments::EnableControls()
{
    const InstrumentPaneLayout layout = m_Model.Layout();
    Slider(Id::CutoffVariation).setEnabled(layout.cutoffVariation);
    Slider(Id::ResonanceVariation).setEnabled(layout.resonanceVariation);
    Combo(Id::FilterMode).setEnabled(layout.filterMode);
    Combo(Id::Resampling).setEnabled(layout.resampling);
    Combo(Id::Tuning).setEnabled(layout.groupN);
    Slider(Id::RampingSlider).setEnabled(layout.ramping);
    Edit(Id::Ramping).setEnabled(layout.ramping);
}

void CCtrlInstruments::FillFromInstrument()
{
    const INSTRUMENTINDEX count = m_SndFile.GetNumInstruments();
    // Without instruments the range collapses to 0..0 and the spin is disabled.
    Spin(kSpinNumber).SetRange(count ? 1 : 0, count);
    Spin(kSpinNumber).setEnabled(count > 0);
    EnableControls();
    const Instrument *instrument = m_Model.CurrentInstrument();
    if (!instrument)
    {
        SetEditText(Id::Name, {});
        SetEditText(Id::FileName, {});
        // After instruments were removed the selection may lie past the end: with 5 selected and 4
        // left, instrument 4 is chosen. That call comes back into this method through UpdateView,
        // but by then the selection is in range, so it goes no deeper.
        if (m_Model.Current() > count && count > 0)
            SetCurrentInstrument(count, true);
        m_NoteMap->update();
        return;
    }
    SetEditText(Id::Name, FixedText(instrument->m_Name));
    SetEditText(Id::FileName, FixedText(instrument->m_FileName));
    SetEditText(Id::FadeOut, QString::number(instrument->m_FadeOut));
    SetEditText(Id::GlobalVolume, QString::number(instrument->m_GlobalVolume));
    SetEditText(Id::Panning, QString::number(m_Model.PanningShown()));
    Spin(kSpinFadeOut).SetPos(int(instrument->m_FadeOut));
    Spin(kSpinGlobalVolume).SetPos(int(instrument->m_GlobalVolume));
    Spin(Id::PanningSpin).SetPos(m_Model.PanningShown());
    Check(Id::SetPan).setChecked(instrument->m_Flags & InstrumentFlag::Panning);
    QComboBox &resampling = Combo(Id::Resampling);
    // A stored mode that the list lacks gives index -1, which leaves the combo without a selection
    // instead of showing a wrong one.
    resampling.setCurrentIndex(resampling.findData(int(instrument->m_ResamplingMode)));
    QComboBox &filterMode = Combo(Id::FilterMode);
    filterMode.setCurrentIndex(filterMode.findData(int(instrument->m_FilterMode)));
    Combo(Id::NewNoteAction).setCurrentIndex(instrument->m_NewNoteAction);
    Combo(Id::DuplicateCheck).setCurrentIndex(instrument->m_DuplicateCheckType);
    Combo(Id::DuplicateAction).setCurrentIndex(instrument->m_DuplicateCheckAction);
    // The centre list names notes as the instrument's tuning does; rebuilt only when that changes.
    QComboBox &centre = Combo(Id::Centre);
    // A null tuning is a regular state, so comparing tunings can't tell whether the list was ever
    // filled; the separate flag does. Skipping the rebuild matters because this runs at every
    // refill and the list holds a long row of notes.
    if (!m_CentreListBuilt || m_CentreTuning != instrument->m_Tuning)
    {
        centre.setUpdatesEnabled(false);
        centre.clear();
        FillNoteComboBoxForSong(centre, m_SndFile, m_Model.Current(), 1, 120);
        m_CentreTuning = instrument->m_Tuning;
        m_CentreListBuilt = true;
        centre.setUpdatesEnabled(true);
    }
    centre.setCurrentIndex(instrument->m_PitchPanCentre);
    UpdateTuningList();
    SetEditText(Id::Separation, QString::number(instrument->m_PitchPanSeparation));
    Spin(Id::SeparationSpin).SetPos(instrument->m_PitchPanSeparation);
    if (m_SndFile.GetType() & (MOD_TYPE_IT | MOD_TYPE_NATIVE))
    {
        // Cutoff and resonance each share a byte with their switch: the top bit is the checkbox
        // and the low seven bits are the slider. 0xC0 shows as switched on with the slider at 64.
        Check(Id::CutoffEnabled).setChecked(instrument->m_FilterCutoff & 0x80);
        Check(Id::ResonanceEnabled).setChecked(instrument->m_FilterResonance & 0x80);
        Slider(Id::VolumeVariation).setValue(instrument->m_VolumeRandomVariation);
        Slider(Id::PanningVariation).setValue(instrument->m_PanningRandomVariation);
        Slider(Id::ResonanceVariation).setValue(instrument->m_ResonanceRandomVariation);
        Slider(Id::CutoffVariation).setValue(instrument->m_CutoffRandomVariation);
        Slider(Id::Cutoff).setValue(instrument->m_FilterCutoff & 0x7F);
        Slider(Id::Resonance).setValue(instrument->m_FilterResonance & 0x7F);
        m_FilterText->setText(Text(m_Model.FilterText()));
    }
    Slider(Id::RampingSlider).setValue(instrument->m_VolumeRamping);
    // A ramping of 0 means the default and is shown as that word.
    SetEditText(Id::Ramping,
                instrument->m_VolumeRamping ? QString::number(instrument->m_VolumeRamping) : QStringLiteral("default"));
    Spin(Id::RampingSpin).SetPos(instrument->m_VolumeRamping);
    FillPluginControls();
    m_NoteMap->update();
}

void CCtrlInstruments::UpdateView(UpdateHint hint, const void *hintSource)
{
    // The pane has already shown its own change. Refilling now could disturb the field the user is
    // working in.
    if (hintSource == this)
        return;
    std::uint32_t raw = hint.Raw();
    // Changed options are treated like a change of format, so that layout and values are both
    // renewed.
    if (raw & UpdateHint::Options)
    {
        m_ToolBar->UpdateStyle();
        raw |= UpdateHint::ModType;
    }
    const bool instrumentHint = hint.GetCategory() == UpdateHint::Category::Instruments;
    if (!instrumentHint)
        raw &= 0x387;
    if (!m_Initialised)
        raw |= UpdateHint::ModType;
    // Item 0 names no particular instrument and concerns whichever is shown. With instrument 5 on
    // show, a hint for item 3 is dropped, unless it carries ModType, which affects the pane as a
    // whole.
    const bool refresh = raw & (UpdateHint::ModType | UpdateHint::InstrumentInfo | UpdateHint::Envelopes);
    const std::uint32_t item = instrumentHint ? (raw >> UpdateHint::ItemShift) : 0;
    if (!refresh || (item != 0 && item != m_Model.Current() && !(raw & UpdateHint::ModType)))
        return;

    LockControls();
    if (raw & UpdateHint::ModType)
        ApplyLayout();
    if (raw & (UpdateHint::ModType | UpdateHint::InstrumentInfo))
        FillFromInstrument();
    // On the first refresh the count goes from 1 to 2 at the top of this block, then back to 1
    // here and to 0 below. Later refreshes go from 0 to 1 and back. Releasing the first lock
    // twice, or not at all, would leave the handlers working during refills or deaf for good.
    if (!m_Initialised)
    {
        m_Initialised = true;
        // The lock taken when the pane was made.
        UnlockControls();
    }
    UnlockControls();
}

void CCtrlInstruments::OnActivatePage(MsgParam param)
{
    // The instrument the pages remember between them (the Samples page sets it to one that plays its sample).
    const int remembered = m_Parent.RememberedInstrument();
    // An explicit number wins over the remembered one, which wins over the pane's current one. In
    // a fresh pane all three may be 0, and then instrument 1 is tried.
    INSTRUMENTINDEX wanted = param > 0        ? static_cast<INSTRUMENTINDEX>(param)
                             : remembered > 0 ? static_cast<INSTRUMENTINDEX>(remembered)
                                              : m_Model.Current();
    if (wanted == 0)
        wanted = 1;
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
    {
        if (auto *frame = dynamic_cast<CChildFrame *>(w))
        {
            // A restored window layout names the instrument to show.
            ChildFrameViewState &state = frame->GetViewState();
            // The restored number replaces a remembered one but yields to an explicit request.
            if (state.pendingInstrument != 0 && param <= 0)
                wanted = state.pendingInstrument;
            // Cleared whether used or not, so a restored layout affects one activation at most.
            state.pendingInstrument = 0;
            break;
        }
    }
    // The wanted instrument may be gone by now; the current one is then selected again to bring
    // the number field and the view up to date.
    if (!SetCurrentInstrument(wanted, true))
        SetCurrentInstrument(m_Model.Current(), true);
    // The envelope view shows the envelope it showed when the page was left.
    if (CChildFrame *frame = OwnFrame(); frame && dynamic_cast<CViewInstrument *>(GetViewWnd()))
        SendViewMessage(5, reinterpret_cast<MsgParam>(&frame->GetViewState().instruments));
    // In a song without instruments both selections above fail and no refresh has happened yet.
    // This one still ends the construction lock and sets the controls to their disabled state.
    if (!m_Initialised)
        UpdateView(UpdateHint((std::uint32_t(m_Model.Current()) << UpdateHint::ItemShift) | 0x1B1), nullptr);
    ActivateView();
    update();
}

// Walks up the parent chain to the enclosing child frame. The result is null when the pane stands
// outside such a frame, and callers skip the view state then.
CChildFrame *CCtrlInstruments::OwnFrame() const
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
    {
        if (auto *frame = dynamic_cast<CChildFrame *>(w))
            return frame;
    }
    return nullptr;
}

void CCtrlInstruments::OnDeactivatePage()
{
    // The view gets the address of the frame's instrument state here, the same object that
    // OnActivatePage hands back with message 5. The state belongs to the frame, so it outlasts the
    // view. The type test keeps the pointer from a view of another kind.
    if (CChildFrame *frame = OwnFrame(); frame && dynamic_cast<CViewInstrument *>(GetViewWnd()))
        SendViewMessage(4, reinterpret_cast<MsgParam>(&frame->GetViewState().instruments));
    if (CModDoc *doc = m_ModDoc.GetModDoc())
        doc->NoteOff(0, true);
}

// ---- what the user does

void CCtrlInstruments::OnEditChanged(std::uint32_t id)
{
    // While locked, the text comes from a refill and is already stored.
    if (IsLocked())
        return;
    const QString text = Edit(id).text();
    switch (id)
    {
    case Id::Number:
        OnNumberChanged();
        return;
    case Id::Name:
        m_Model.SetName(text.toStdU16String());
        break;
    case Id::FileName:
        m_Model.SetFileName(text.toStdU16String());
        break;
    case Id::FadeOut:
        m_Model.SetFadeOut(EditValue(id));
        break;
    case Id::GlobalVolume:
        m_Model.SetGlobalVolume(EditValue(id));
        break;
    case Id::Panning:
        m_Model.SetPanning(EditValue(id));
        break;
    case Id::Separation:
        m_Model.SetSeparation(EditValue(id));
        break;
    case Id::Ramping:
    {
        // A negative result means that nothing was stored, and the slider and spin are left as
        // they are.
        const int stored = m_Model.SetRamping(EditValue(id), false);
        if (stored < 0)
            break;
        // setValue would emit valueChanged and bring the same value back through OnSliderMoved as
        // if it were a drag.
        Slider(Id::RampingSlider).blockSignals(true);
        Slider(Id::RampingSlider).setValue(stored);
        Slider(Id::RampingSlider).blockSignals(false);
        Spin(Id::RampingSpin).SetPos(stored);
        // Once 0 is typed the field changes to the word used for it, the same one
        // FillFromInstrument shows.
        if (stored == 0)
        {
            LockControls();
            Edit(id).setText(QStringLiteral("default"));
            UnlockControls();
        }
        break;
    }
    default:
        OnPluginEditChanged(id);
        break;
    }
}

// Selects while the user types, leaving the field itself alone. With 20 instruments, typing 12
// first selects 1 and then 12; a number outside the range or an empty field keeps the current
// instrument.
void CCtrlInstruments::OnNumberChanged()
{
    const int n = EditValue(Id::Number);
    if (n >= 1 && n <= m_SndFile.GetNumInstruments() && n != m_Model.Current())
        SetCurrentInstrument(static_cast<INSTRUMENTINDEX>(n), false);
}

// Runs when the fade-out field loses focus, so that rounding doesn't interfere with digits still
// being typed. A negative result from the model means there is nothing to write back.
void CCtrlInstruments::OnFadeOutLeft()
{
    if (IsLocked())
        return;
    const int rounded = m_Model.RoundedFadeOut(Edit(Id::FadeOut).text().trimmed().toStdU16String());
    if (rounded < 0)
        return;
    // Written back as if typed, so that the field's own rule stores it.
    Edit(Id::FadeOut).setText(QString::number(rounded));
    // setText alone emits no textEdited, so the handler is called directly.
    OnEditChanged(Id::FadeOut);
}

void CCtrlInstruments::OnComboActivated(std::uint32_t id)
{
    if (IsLocked())
        return;
    QComboBox &combo = Combo(id);
    // Most cases hand on the position in the list; resampling and filter mode use the item data
    // instead, as their values don't match their positions.
    const int index = combo.currentIndex();
    if (index < 0)
        return;
    switch (id)
    {
    case Id::NewNoteAction:
        m_Model.SetNewNoteAction(index);
        break;
    case Id::DuplicateCheck:
        m_Model.SetDuplicateCheckType(index);
        break;
    case Id::DuplicateAction:
        m_Model.SetDuplicateCheckAction(index);
        break;
    case Id::Centre:
        m_Model.SetCentre(index);
        break;
    case Id::Resampling:
        m_Model.SetResampling(combo.currentData().toInt());
        break;
    case Id::FilterMode:
        m_Model.SetFilterMode(combo.currentData().toInt());
        break;
    case Id::Tuning:
        OnTuningChosen(index);
        break;
    default:
        OnPluginComboActivated(id);
        break;
    }
}

// "Quaviro IT behaviour" (no tuning), the song's tunings, and the entry that opens the tuning dialog.
void CCtrlInstruments::UpdateTuningList()
{
    // Only a user's choice signals, so refilling needs no lock.
    QComboBox &combo = Combo(Id::Tuning);
    // OnTuningChosen depends on this order: no tuning first, the song's tunings next, the dialog
    // entry last.
    combo.clear();
    combo.addItem(QStringLiteral("Quaviro IT behaviour"));
    const TuningCollection *tunings = m_SndFile.m_TuneSpecificTunings.get();
    if (tunings)
    {
        for (const auto &tuning : *tunings)
            combo.addItem(Text(tuning->GetName()));
    }
    combo.addItem(QStringLiteral("Control Tunings..."));
    UpdateTuningSelection();
}

// Maps a list position to a tuning. With two tunings, 0 clears it, 1 and 2 pick tunings 0 and 1 of
// the collection, and 3 opens the dialog.
void CCtrlInstruments::OnTuningChosen(int index)
{
    Instrument *instrument = m_Model.CurrentInstrument();
    TuningCollection *tunings = m_SndFile.m_TuneSpecificTunings.get();
    if (!instrument || !tunings)
        return;
    const int count = int(tunings->GetNumTunings());
    if (index <= count)
    {
        m_Model.SetTuning(index == 0 ? nullptr : tunings->GetTuning(std::size_t(index - 1)));
        return;
    }
    CModDoc *doc = m_ModDoc.GetModDoc();
    // The callback passes a tuning reported by the dialog on to the instrument undo, which then
    // lets go of it. The document pointer is tested inside because a bare song has no undo to
    // tell.
    const bool modified = RunTuningDialog(this, m_Model.Current(), m_SndFile, [doc](const Tuning *tuning) {
        if (doc)
            doc->GetInstrumentUndo().ForgetTuning(tuning);
    });
    if (modified)
        m_Host->SetModified();
    // Done even when nothing was modified, as the combo still stands on the entry that opened the
    // dialog. Rebuilding it takes in new tunings and returns the selection to the instrument's
    // own.
    UpdateTuningList();
    m_Host->UpdateAllViews(UpdateHint::ForGeneral(UpdateHint::Tunings), false);
    // Passing false leaves the pane out as the source, so this update reaches its own controls
    // too.
    m_Host->UpdateAllViews(UpdateHint(UpdateHint::Category::Instruments, 0, 0x190 & UpdateHint::TypeMask), false);
}

void CCtrlInstruments::OnCheckClicked(std::uint32_t id)
{
    const bool checked = Check(id).isChecked();
    // The filter switches apply whatever the lock says: they are never set by a refresh through a signal.
    if (id == Id::CutoffEnabled || id == Id::ResonanceEnabled)
    {
        // Which switch was clicked decides which toggle runs. The filter text is rewritten when
        // the model reports a change.
        if (id == Id::CutoffEnabled ? m_Model.ToggleCutoff(checked) : m_Model.ToggleResonance(checked))
            m_FilterText->setText(Text(m_Model.FilterText()));
        ActivateView();
        return;
    }
    if (IsLocked())
        return;
    if (id == Id::SetPan)
        m_Model.SetPanFlag(checked);
    else if (id == 2307)
        OnVelocityClicked();
    else if (id == 2279)
        OnLoopTempoClicked();
}

void CCtrlInstruments::OnSliderMoved(std::uint32_t id, int position)
{
    // The lock test is essential here: FillFromInstrument moves the sliders with setValue, which
    // arrives in this handler like a drag. Instrument 0 means that there is nothing to edit.
    if (IsLocked() || m_Model.Current() == 0)
        return;
    switch (id)
    {
    case Id::RampingSlider:
    {
        // The second argument is true for a slider and false for the text field, so the model can
        // tell a drag from typing.
        const int stored = m_Model.SetRamping(position, true);
        if (stored >= 0)
        {
            // Locked so that the spin's handler returns at once should setting its position call
            // it.
            LockControls();
            Edit(Id::Ramping).setText(stored ? QString::number(stored) : QStringLiteral("default"));
            Spin(Id::RampingSpin).SetPos(stored);
            UnlockControls();
        }
        break;
    }
    case Id::VolumeVariation:
        m_Model.SetVolumeVariation(position);
        break;
    case Id::PanningVariation:
        m_Model.SetPanningVariation(position);
        break;
    case Id::CutoffVariation:
        m_Model.SetCutoffVariation(position);
        break;
    case Id::ResonanceVariation:
        m_Model.SetResonanceVariation(position);
        break;
    case Id::Cutoff:
        if (m_Model.SetCutoff(position))
            m_FilterText->setText(Text(m_Model.FilterText()));
        break;
    case Id::Resonance:
        if (m_Model.SetResonance(position))
            m_FilterText->setText(Text(m_Model.FilterText()));
        break;
    default:
        break;
    }
    // A slider moved by a key is a whole drag in itself.
    if (auto *slider = m_Sliders.count(id) ? m_Sliders.at(id) : nullptr; slider && !slider->isSliderDown())
        m_Model.EndSliderDrag();
}

// Dragging with the mouse calls OnSliderMoved many times while the slider is held down. Those
// calls leave the drag open in the model, and the release closes it here.
void CCtrlInstruments::OnSliderReleased()
{
    m_Model.EndSliderDrag();
    ActivateView();
}

// Adds an instrument, blank or as a copy of the current one, and selects it. The result matters to
// messages 41 and 44, which must not load or copy over the current instrument when nothing was
// added.
bool CCtrlInstruments::InsertInstrument(bool duplicate)
{
    const bool hadInstruments = m_SndFile.GetNumInstruments() > 0;
    // Duplicating in a song without instruments has no source, so the invalid index asks for a
    // blank one instead.
    const INSTRUMENTINDEX copyFrom = duplicate && hadInstruments ? m_Model.Current() : kInstrumentIndexInvalid;
    const INSTRUMENTINDEX added = m_Host->AddInstrument(copyFrom);
    if (added == kInstrumentIndexInvalid)
        return false;
    // The count was taken before the insertion. A song's first instrument gets an extra update,
    // sent before the new one is selected.
    if (!hadInstruments)
        m_Host->UpdateAllViews(UpdateHint(0x1D1), false);
    SetCurrentInstrument(added, true);
    m_Host->UpdateAllViews(UpdateHint((std::uint32_t(added) << UpdateHint::ItemShift) | 0x1F0), false);
    return true;
}

// Steps around the ends: from the last instrument forwards to 1, and from 1 backwards to the last.
// If the current number exceeds the count, a forward step also lands on 1.
void CCtrlInstruments::StepInstrument(int direction, bool focusView)
{
    const INSTRUMENTINDEX count = m_SndFile.GetNumInstruments();
    if (count == 0)
        return;
    const INSTRUMENTINDEX current = m_Model.Current();
    INSTRUMENTINDEX n;
    if (direction < 0)
        n = current > 1 ? current - 1 : count;
    else
        n = current < count ? current + 1 : 1;
    SetCurrentInstrument(n, true);
    if (focusView)
        ActivateView();
}

// Works as a switch: if the preview note of this instrument is sounding it is stopped, otherwise
// it is started. The same note number has to be used in the query, the stop and the start, or a
// second press wouldn't find the note.
void CCtrlInstruments::PlayInstrument()
{
    CModDoc *doc = m_ModDoc.GetModDoc();
    const INSTRUMENTINDEX current = m_Model.Current();
    if (doc && current != 0)
    {
        if (doc->IsPreviewNoteActive(61, 0, current))
        {
            doc->NoteOff(61, true, current);
        }
        else
        {
            NotePlayParams params;
            params.instrument = current;
            params.note = 61;
            doc->PlayNote(params);
        }
    }
    ActivateView();
}

void CCtrlInstruments::EditSampleMap()
{
    const INSTRUMENTINDEX current = m_Model.Current();
    if (!m_Model.CurrentInstrument())
        return;
    // The undo step must be stored before the dialog opens, while the sample map is still
    // unchanged.
    const bool prepared = m_Model.PrepareUndo("Edit Sample Map");
    std::unique_ptr<ISampleMapDialog> dialog = SampleMapDialog::Create(this, m_SndFile, current);
    if (dialog && dialog->DoModal() == QDialog::Accepted)
    {
        m_Host->SetModified();
        m_Host->UpdateAllViews(UpdateHint((std::uint32_t(current) << UpdateHint::ItemShift) | 0x190), false);
        m_NoteMap->update();
    }
    else if (prepared)
    {
        // A cancelled dialog leaves no step behind. The flag is needed because, when no step was
        // stored, deleting the newest one would remove an earlier edit.
        m_Host->DeleteNewestUndoStep(current);
    }
}

// The parameter is the address of a pair of source song and instrument number, owned by the
// sender. It is read during this call and not kept, so a sender may use a local variable as long
// as it waits for the result. Null or a failed copy returns 0 without any update.
MsgParam CCtrlInstruments::CopyFromSong(MsgParam param)
{
    const auto *source = reinterpret_cast<const std::pair<const CSoundFile *, INSTRUMENTINDEX> *>(param);
    if (!source)
        return 0;
    WaitCursor wait;
    bool madeFirst = false;
    if (!m_Model.CopyFromSong(source->first, source->second, madeFirst))
        return 0;
    // The model reports when the song had to be given its first instrument for the copy. Nothing
    // was selected until then, so number 1 is selected before the hints below name the current
    // instrument.
    if (madeFirst)
        SetCurrentInstrument(1, true);
    // Going from no instruments to one changes which controls can be used, so the ModType bit
    // makes the receivers renew their layout too.
    const std::uint32_t first = madeFirst ? UpdateHint::ModType : 0;
    m_Host->SetModified();
    m_Host->UpdateAllViews(UpdateHint((std::uint32_t(m_Model.Current()) << UpdateHint::ItemShift) | 0x1F0 | first),
                           false);
    // The first hint also reaches this pane and refills it; this second one names the pane as its
    // source and passes it by.
    m_Host->UpdateAllViews(UpdateHint(0x170 | first), true);
    return 1;
}

void CCtrlInstruments::FillDropDown(std::uint32_t id, QMenu &menu)
{
    // Clearing also deletes the actions the menu owns, and their connections with them, so
    // repeated filling doesn't pile up handlers.
    menu.clear();
    InputHandler *input = InputHandler::Instance();
    auto add = [this, &menu, input](const char16_t *text, std::uint32_t command, CommandID key)
    {
        const zik::ustring label = input && key != kcNull ? input->MakeMenuItemText(key, text) : zik::ustring(text);
        QAction *item = menu.addAction(Text(label));
        // The action lives longer than this call, so the command is captured by value.
        connect(item, &QAction::triggered, this, [this, command] { OnCommand(command); });
    };
    if (id == Id::NewInstrument)
        add(u"Duplicate &Instrument", Id::Duplicate, kcDuplicateInstrument);
    else
        add(u"Save &All...", Id::SaveAll, kcNull);
}

// The common end of toolbar buttons, their drop-down items and commands posted by the note map. An
// unknown id returns false, so the sender can tell that nothing was done.
bool CCtrlInstruments::OnCommand(std::uint32_t id)
{
    switch (id)
    {
    case Id::NewInstrument:
        // Shift turns New into Duplicate, provided there is an instrument to copy. Save further
        // down reads Shift in the same way to store all instruments.
        InsertInstrument(m_SndFile.GetNumInstruments() > 0 && ShiftHeld());
        ActivateView();
        return true;
    case Id::Duplicate:
        InsertInstrument(true);
        return true;
    case Id::Import:
        OnImport();
        return true;
    case Id::Save:
        SaveInstrument(ShiftHeld());
        return true;
    case Id::SaveCurrent:
        SaveInstrument(false);
        return true;
    case Id::SaveAll:
        SaveInstrument(true);
        return true;
    case Id::Play:
        PlayInstrument();
        return true;
    case Id::EditSampleMap:
        EditSampleMap();
        return true;
    case Id::Previous:
        StepInstrument(-1, false);
        return true;
    case Id::Next:
        StepInstrument(1, false);
        return true;
    default:
        return false;
    }
}

// Serves requests from other windows. What param holds depends on the code: an instrument number
// for 19, the address of a file path for 40 and 41, the address of a source pair for 43 and 44,
// and a query flag for undo and redo. A sender that mixes these up makes the cast read foreign
// memory.
MsgParam CCtrlInstruments::OnModCtrlMsg(std::uint32_t code, MsgParam param)
{
    switch (code)
    {
    case 18:
        return m_Model.Current();
    case 19:
        SetCurrentInstrument(static_cast<INSTRUMENTINDEX>(param), true);
        return 0;
    case 38:
        StepInstrument(-1, false);
        return 0;
    case 39:
        StepInstrument(1, false);
        return 0;
    case 40:
    case 41:
    {
        const auto *path = reinterpret_cast<const zik::FilePath *>(param);
        // Code 41 loads into a newly added instrument, which InsertInstrument has made the current
        // one. If none could be added, loading stops so that the present instrument isn't
        // overwritten.
        if (code == 41 && !InsertInstrument(false))
            return 0;
        return path ? (OpenInstrument(*path) ? 1 : 0) : 0;
    }
    case 42:
    case Id::NewInstrument:
        InsertInstrument(m_SndFile.GetNumInstruments() > 0 && ShiftHeld());
        ActivateView();
        return 1;
    case 43:
        return CopyFromSong(param);
    case 44:
        // The copy goes to the current instrument, hence the insertion first.
        if (!InsertInstrument(false))
            return 0;
        return CopyFromSong(param);
    case 45:
        EditSampleMap();
        return 1;
    case Id::Import:
        OnImport();
        return 1;
    case Id::Save:
        SaveInstrument(ShiftHeld());
        return 1;
    case kEditUndo:
    case kEditRedo:
    {
        CModDoc *doc = m_ModDoc.GetModDoc();
        const INSTRUMENTINDEX current = m_Model.Current();
        const bool redo = code == kEditRedo;
        if (!doc)
            return 0;
        InstrumentUndo &undo = doc->GetInstrumentUndo();
        // With 1 as parameter the message merely asks whether a step is available, as a menu needs
        // for enabling its item, and changes nothing.
        if (param == 1)
            return (redo ? undo.CanRedo(current) : undo.CanUndo(current)) ? 1 : 0;
        if (!(redo ? undo.Redo(current) : undo.Undo(current)))
            return 0;
        // The step changed the instrument without going through the controls. A null source keeps
        // UpdateView from skipping the refill.
        UpdateView(UpdateHint((std::uint32_t(current) << UpdateHint::ItemShift) | 0x1B0), nullptr);
        return 1;
    }
    default:
        return CModControlDlg::OnModCtrlMsg(code, param);
    }
}

// Key commands and control commands are numbered separately, so each message has its own
// dispatcher. Both return 1 when the command was handled, which the key receiver in RouteKey
// relies on.
MsgParam CCtrlInstruments::OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam)
{
    if (msg == ViewMsg::KeyCommand)
        return OnKeyCommand(static_cast<std::uint32_t>(wParam)) ? 1 : 0;
    if (msg == kPaneCommand)
        return OnCommand(static_cast<std::uint32_t>(wParam)) ? 1 : 0;
    return CModControlDlg::OnPrivateMessage(msg, wParam, lParam);
}

// Shift isn't consulted here, unlike in OnCommand: the key combination may contain Shift itself.
// Saving therefore means the current instrument, and duplicating has a command of its own.
bool CCtrlInstruments::OnKeyCommand(std::uint32_t command)
{
    switch (command)
    {
    case kcInstrumentLoad:
        OnImport();
        return true;
    case kcInstrumentSave:
        SaveInstrument(false);
        return true;
    case kcInstrumentNew:
        InsertInstrument(false);
        return true;
    case kcDuplicateInstrument:
        InsertInstrument(true);
        return true;
    case kcEditSampleMap:
        EditSampleMap();
        return true;
    case kcPreviousInstrument:
        StepInstrument(-1, false);
        return true;
    case kcNextInstrument:
        StepInstrument(1, false);
        return true;
    default:
        return false;
    }
}

// Offers a key event to the key command table of this pane and returns true when a command took
// it. eventFilter then stops the event, so the focused control doesn't react to the same key a
// second time.
bool CCtrlInstruments::RouteKey(QObject *watched, QKeyEvent &event)
{
    InputHandler *input = InputHandler::Instance();
    // The note map receives its keys unfiltered and deals with them itself.
    if (!input || watched == m_NoteMap)
        return false;
    // Text typed into a field stays there; combinations with Ctrl or Alt are commands.
    const auto *widget = qobject_cast<const QWidget *>(watched);
    if (widget && InputHandler::IsEditWidget(widget) && !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    // The receiver lives on the stack and refers to the pane, so it is valid for the one
    // HandleEditorKey call below and must not be stored.
    struct Receiver final : IKeyCommandReceiver
    {
        explicit Receiver(CCtrlInstruments &pane) : m_Pane(pane) {}
        int OnKeyCommand(CommandID cmd, KeyCombo) override
        {
            // Going through the private message leads to OnKeyCommand by the same route as a key
            // command sent from elsewhere; -1 reports that the pane had no use for it.
            return SendPrivateMessage(&m_Pane, ViewMsg::KeyCommand, cmd, 0) ? 1 : -1;
        }
        CCtrlInstruments &m_Pane;
    } receiver(*this);
    return input->HandleEditorKey(event, kCtxCtrlInstruments, &receiver) != kcNull;
}

// Sees the events of the child controls before they do. Key presses and releases may be consumed
// by a command; focus events trigger their rule and still travel on to the base class and the
// control.
bool CCtrlInstruments::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        RouteKey(watched, *static_cast<QKeyEvent *>(event)))
        return true;
    const auto *widget = qobject_cast<const QWidget *>(watched);
    const std::uint32_t id = widget ? GetControlId(*widget) : 0;
    // Entering one of the listed fields starts a new edit in the model, so typing in two fields in
    // a row doesn't merge into one undo step.
    if (event->type() == QEvent::FocusIn &&
        std::find(std::begin(kUndoFields), std::end(kUndoFields), id) != std::end(kUndoFields))
    {
        m_Model.BeginFieldEdit();
    }
    else if (event->type() == QEvent::FocusOut && id == Id::FadeOut)
    {
        OnFadeOutLeft();
    }
    else if (event->type() == QEvent::FocusOut && id == Id::MidiProgram)
    {
        // This and the next branch follow the fade-out pattern: the final correction waits until
        // the user has left the field.
        OnMidiProgramLeft();
    }
    else if (event->type() == QEvent::FocusOut && id == 2278)
    {
        OnLockTempoLeft();
    }
    return CModControlDlg::eventFilter(watched, event);
}

void CCtrlInstruments::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::BackButton || event->button() == Qt::ForwardButton)
    {
        // Reuses the messages for previous and next instrument, so the mouse buttons wrap around
        // at the ends as the commands do.
        OnModCtrlMsg(event->button() == Qt::BackButton ? 38 : 39, 0);
        event->accept();
        return;
    }
    CModControlDlg::mouseReleaseEvent(event);
}

bool CCtrlInstruments::GetToolTipText(std::uint32_t id, zik::ustring &text)
{
    if (!m_Model.CurrentInstrument())
        return false;
    // An id without a matching child widget keeps this default and counts as enabled.
    bool enabled = true;
    const QWidget *control = nullptr;
    for (QWidget *child : findChildren<QWidget *>())
    {
        if (GetControlId(*child) == id)
            control = child;
    }
    if (control)
        enabled = control->isEnabled();
    // The state goes along so that the model can word the tip of a disabled control differently.
    text = m_Model.ToolTip(id, enabled);
    for (const ToolButton &button : kToolButtons)
    {
        if (button.id != id || button.command == kcNull)
            continue;
        // The key is looked up at the moment the tip is shown, so it follows the current bindings.
        // A command with no key leaves the text as it is, without empty brackets.
        const zik::ustring key = IPatternPaneHost::Current().FirstKeyText(static_cast<std::uint32_t>(button.command));
        if (!key.empty())
            text += u" (" + key + u")";
    }
    return !text.empty();
}

// ---- the note map's requests

void CCtrlInstruments::PostPaneCommand(std::uint32_t command)
{
    // Returns through OnPrivateMessage and OnCommand after the note map's own event handler has
    // finished, so a command may open a dialog or change the selection without doing so in the
    // middle of that handler.
    PostPrivateMessage(this, kPaneCommand, command, 0);
}

// The map has already drawn its own change, so the hint names this pane as its source and leaves
// its controls alone.
void CCtrlInstruments::NoteMapChanged(INSTRUMENTINDEX instrument)
{
    m_Host->SetModified();
    m_Host->UpdateAllViews(UpdateHint((std::uint32_t(instrument) << UpdateHint::ItemShift) | 0x190), true);
}

void CCtrlInstruments::EditSample(SAMPLEINDEX sample)
{
    // Switching pages is the parent's task. The message is posted, so the switch happens after the
    // note map's handler has returned.
    PostPrivateMessage(&m_Parent, ViewMsg::ActivateView, kSamplePane, sample);
}

bool CCtrlInstruments::PrepareUndo(INSTRUMENTINDEX instrument, const char *description)
{
    // The note map shares the pane's undo this way. In a bare song the answer is false and the
    // map's edit goes unrecorded.
    return m_Host->PrepareUndo(instrument, description);
}
