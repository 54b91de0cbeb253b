/*
 * Builds the sample page of the control pane and keeps its fields and the current sample in step.
 * Input from fields, spins, boxes, toolbar, menus, keys and messages ends in calls to m_Model,
 * which works on the song through m_Host; the way back is UpdateView, which runs ApplyLayout for
 * what depends on the format and FillFromSample for the sample's values. Code that writes the
 * controls holds a lock count meanwhile, and the edit, spin and combo handlers change nothing in
 * the song while it is held. The constructor takes one lock itself, so the page stays deaf until
 * OnInitDialog has built the controls and a first UpdateView has filled them.
 */
#include "zikdesk/sample/CtrlSamples.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/patternpane/PatternPaneHost.h"
#include "zikdesk/sample/SampleDialogs.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/ViewsHost.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

// A window over a song without its module document (tests): edits apply, but nothing is remembered.
class BareSongHost final : public ISampleEditHost
{
public:
    // Keeps only the address of the pane, to name it as the source of a hint. The pane is still
    // under construction when this runs, so nothing may be called on it here.
    BareSongHost(IViewDocument &document, const void *pane) : m_Document(document), m_Pane(pane) {}
    // False says that no step was stored, so a caller that must take back a failed edit does not
    // ask for RemoveLastUndoStep.
    bool PrepareUndo(SAMPLEINDEX, SampleUndoType, const char *, std::uint32_t, std::uint32_t) override { return false; }
    void RemoveLastUndoStep(SAMPLEINDEX) override {}
    bool Undo(SAMPLEINDEX) override { return false; }
    bool Redo(SAMPLEINDEX) override { return false; }
    bool CanUndo(SAMPLEINDEX, bool) const override { return false; }
    void SetModified() override {}
    // With fromPane set, the pane is passed as the source of the hint, and UpdateView of that pane
    // returns at once when it finds itself there. Otherwise the source is null and the pane
    // refreshes too.
    void UpdateAllViews(UpdateHint hint, bool fromPane) override
    {
        CChildFrame::UpdateAllViews(m_Document, nullptr, hint, fromPane ? m_Pane : nullptr);
    }
    SAMPLEINDEX AddSample() override
    {
        CSoundFile &song = m_Document.GetSoundFile();
        const SAMPLEINDEX slot = song.FindFreeSampleSlot();
        if (slot == kSampleIndexInvalid)
            return slot;
        // The song may be playing: the player reads the count and the header.
        AudioCriticalSection lock;
        // The free slot can be a gap below the count or the one after it: with 5 samples, slot 3
        // leaves the count at 5, slot 6 raises it to 6.
        song.m_NumSamples = std::max(song.m_NumSamples, slot);
        song.m_Samples[slot].ResetToDefaults(song.GetType());
        return slot;
    }
    // 0xFFFF means that there is no instrument; the pane tests for this value, not for 0.
    INSTRUMENTINDEX AddInstrument(SAMPLEINDEX) override { return 0xFFFF; }
    INSTRUMENTINDEX FindInstrumentUsingSample(SAMPLEINDEX sample) const override
    {
        // The document reports 0 when no instrument plays the sample; this is turned into the
        // 0xFFFF that users of the host expect.
        const INSTRUMENTINDEX found = m_Document.FindInstrumentUsingSample(sample);
        return found ? found : 0xFFFF;
    }
    zik::ustring DocumentBaseName() const override { return {}; }

private:
    IViewDocument &m_Document;
    const void *m_Pane;
};

// Both arrive as codes of OnModCtrlMsg, next to its small message numbers and the control ids, so
// they must not collide with either.
constexpr std::uint32_t kEditUndo = 57643, kEditRedo = 57644;

// Picks the host once, when the pane is made: a song with a module document gets undo and the
// modified mark, a bare one gets a host that ignores both.
std::unique_ptr<ISampleEditHost> MakeHost(IViewDocument &document, const void *pane)
{
    if (CModDoc *doc = document.GetModDoc())
        return std::make_unique<ModDocSampleHost>(*doc, pane);
    return std::make_unique<BareSongHost>(document, pane);
}

struct ToolButton
{
    std::uint32_t id;
    int image;
    const char *text;
    // 1 puts the button on the first bar and gives it a drop-down menu; any other value puts it on
    // the second bar without one.
    int bar;
};

// The buttons appear on their bar in the order of the table. A new button on bar 1 also needs its
// own branch in FillDropDown, which gives ids it does not name the menu of the save button.
constexpr ToolButton kToolButtons[] = {
    {CCtrlSamples::idNewSample, 6, "New", 1},    {CCtrlSamples::idImport, 12, "Load", 1},
    {CCtrlSamples::idSave, 13, "Save", 1},       {CCtrlSamples::idPlay, 14, "Play", 2},
    {CCtrlSamples::idNormalize, 8, "Norm", 2},   {CCtrlSamples::idAmplify, 9, "Amp", 2},
    {CCtrlSamples::idRemoveDC, 35, "DC", 2},     {CCtrlSamples::idStereoSeparation, 36, "Sep", 2},
    {CCtrlSamples::idResample, 10, "Rsmp", 2},   {CCtrlSamples::idReverse, 11, "Rev", 2},
    {CCtrlSamples::idSilence, 22, "Sil", 2},     {CCtrlSamples::idInvert, 33, "Inv", 2},
    {CCtrlSamples::idSignUnsign, 34, "Sign", 2}, {CCtrlSamples::idCrossfade, 5, "XFade", 2},
    {CCtrlSamples::idAutotune, 15, "Tune", 2},
};

// The button tips, followed by the key of their key command when one is bound.
struct ToolTip
{
    std::uint32_t id;
    const char16_t *text;
    // kcNull for a control without a key command; its tip then shows no key and OnKeyCommand skips
    // the row.
    int command;
};

// This table does more than supply tips: OnKeyCommand searches it for the button that belongs to a
// processing command. Removing a row such as the one of idReverse, or changing its command, also
// disconnects the key.
constexpr ToolTip kToolTips[] = {
    {CCtrlSamples::idKeepOnDisk, u"Keep a reference to the original waveform instead of saving it in the module.",
     kcNull},
    {CCtrlSamples::idPlay, u"Play Sample", kcNull},
    {CCtrlSamples::idNewSample, u"Insert Sample", kcNewSample},
    {CCtrlSamples::idImport, u"Import Sample", kcLoadSample},
    {CCtrlSamples::idSave, u"Save Sample", kcSaveSample},
    {CCtrlSamples::idNormalize, u"Normalize (hold shift to normalize all samples)", kcNormalizeSample},
    {CCtrlSamples::idAmplify, u"Amplify", kcAmplifySample},
    {CCtrlSamples::idResample, u"Resample", kcResample},
    {CCtrlSamples::idReverse, u"Reverse", kcReverseSample},
    {CCtrlSamples::idSilence, u"Silence", kcSilenceSampleSelection},
    {CCtrlSamples::idInvert, u"Invert Phase", kcInvertSamplePhase},
    {CCtrlSamples::idSignUnsign, u"Signed/Unsigned Conversion", kcSignedUnsignedConversion},
    {CCtrlSamples::idStereoSeparation, u"Change Stereo Separation / Stereo Width of the sample",
     kcChangeStereoSeparation},
    {CCtrlSamples::idRemoveDC, u"Remove DC Offset and Normalize (hold shift to process all samples)", kcRemoveDCOffset},
    {CCtrlSamples::idCrossfade, u"Crossfade Sample Loops", kcCrossfadeSampleLoop},
    {CCtrlSamples::idAutotune, u"Tune the sample to a given note", kcTuneSampleToGivenNote},
};

// The edits whose focus starts a new undo step.
constexpr std::uint32_t kUndoFields[] = {
    CCtrlSamples::idLoopStart,    CCtrlSamples::idLoopEnd,     CCtrlSamples::idSustainStart,
    CCtrlSamples::idSustainEnd,   CCtrlSamples::idPitch,       CCtrlSamples::idDefaultVolume,
    CCtrlSamples::idGlobalVolume, CCtrlSamples::idPanning,     CCtrlSamples::idVibratoSweep,
    CCtrlSamples::idVibratoDepth, CCtrlSamples::idVibratoRate, CCtrlSamples::idName,
    CCtrlSamples::idFileName,
};

// The number edits and the control id of their spin.
constexpr std::pair<std::uint32_t, std::uint32_t> kSpinIds[] = {
    {CCtrlSamples::idLoopStart, 1851},    {CCtrlSamples::idLoopEnd, 1852},     {CCtrlSamples::idSustainStart, 1853},
    {CCtrlSamples::idSustainEnd, 1854},   {CCtrlSamples::idPitch, 1855},       {CCtrlSamples::idDefaultVolume, 1857},
    {CCtrlSamples::idGlobalVolume, 1858}, {CCtrlSamples::idPanning, 1859},     {CCtrlSamples::idVibratoSweep, 1861},
    {CCtrlSamples::idVibratoDepth, 1862}, {CCtrlSamples::idVibratoRate, 1863},
};

QString Text(const zik::ustring &text)
{
    return QString::fromStdU16String(text);
}

} // namespace

// The model is built on *m_Host, so the host has to be initialised first. Members are initialised
// in the order of their declaration in the class, whatever the order written here.
CCtrlSamples::CCtrlSamples(CModControlView &parent, IViewDocument &document)
    : CModControlDlg(parent, document), m_Host(MakeHost(document, this)), m_Model(m_SndFile, *m_Host)
{
    // The construction lock: released by the first refresh.
    m_nLockCount = 1;
}

CCtrlSamples::~CCtrlSamples() = default;

Setting<std::int32_t> *CCtrlSamples::GetSplitPosRef()
{
    AppSettings *settings = ViewsHost::Settings();
    return settings ? &settings->m_MDISampleHeight : nullptr;
}

// Null for an id without a button, so callers have to test the result.
QAction *CCtrlSamples::ToolbarAction(std::uint32_t id) const
{
    const auto it = m_Actions.find(id);
    return it == m_Actions.end() ? nullptr : it->second;
}

// ---- building

QLineEdit *CCtrlSamples::AddEdit(std::uint32_t id, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    SetControlId(*edit, id);
    edit->setObjectName(QString::number(id));
    m_Edits[id] = edit;
    // textEdited reports typing but not setText. A refresh therefore does not come back as an
    // edit, and code that writes a field on the user's behalf has to call OnEditChanged itself, as
    // OnSpinStep does.
    connect(edit, &QLineEdit::textEdited, this, [this, id] { OnEditChanged(id); });
    return edit;
}

// Makes the arrows that belong to a number edit. The spin has a control id of its own, taken from
// kSpinIds, but the pane finds it by the id of its edit.
CPaneSpinButton *CCtrlSamples::AddSpin(std::uint32_t editId, QWidget *parent)
{
    auto *spin = new CPaneSpinButton(parent);
    for (const auto &[edit, control] : kSpinIds)
    {
        if (edit == editId)
            SetControlId(*spin, control);
    }
    // Filed under the id of the edit, so that Edit(id) and Spin(id) give the two halves of one
    // field.
    m_Spins[editId] = spin;
    spin->m_OnChanged = [this, editId](int pos) { OnSpinStep(editId, pos); };
    return spin;
}

QComboBox *CCtrlSamples::AddCombo(std::uint32_t id, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    SetControlId(*combo, id);
    m_Combos[id] = combo;
    // activated comes from a choice of the user, not from setCurrentIndex, so refills stay silent
    // and StepTranspose has to call the handler itself.
    connect(combo, &QComboBox::activated, this, [this, id](int) { OnComboActivated(id); });
    return combo;
}

QCheckBox *CCtrlSamples::AddCheck(std::uint32_t id, const QString &text, QWidget *parent)
{
    auto *check = new QCheckBox(text, parent);
    SetControlId(*check, id);
    m_Checks[id] = check;
    // clicked, unlike toggled, is not sent by setChecked, so filling the box from the sample does
    // not change the sample.
    connect(check, &QCheckBox::clicked, this, [this, id](bool) { OnCheckClicked(id); });
    return check;
}

// Creates the widgets and files them in the maps from which Edit, Spin, Combo and Check take them.
// The values shown are placeholders, and most ranges are still unset, until the first UpdateView.
void CCtrlSamples::BuildControls()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 2, 4, 2);
    outer->setSpacing(2);

    auto *top = new QHBoxLayout;
    m_ToolBar1 = new CModControlBar(this);
    m_ToolBar2 = new CModControlBar(this);
    for (CModControlBar *bar : {m_ToolBar1, m_ToolBar2})
        bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const ToolButton &button : kToolButtons)
    {
        CModControlBar *bar = button.bar == 1 ? m_ToolBar1 : m_ToolBar2;
        QAction *action = bar->AddButton(button.id, button.image, QString::fromLatin1(button.text));
        const std::uint32_t id = button.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        m_Actions[id] = action;
        // The file buttons carry a menu of their other commands behind an arrow.
        if (auto *tool = qobject_cast<QToolButton *>(bar->widgetForAction(action)); tool && button.bar == 1)
        {
            // The tool button is the parent of the menu, so the menu is deleted along with it.
            auto *arrow = new QMenu(tool);
            tool->setMenu(arrow);
            tool->setPopupMode(QToolButton::MenuButtonPopup);
            // Filled now and again before each opening, because labels and enabled states depend
            // on the current sample, the key bindings and the type of the song.
            FillDropDown(id, *arrow);
            connect(arrow, &QMenu::aboutToShow, this, [this, id, arrow] { FillDropDown(id, *arrow); });
        }
    }
    top->addWidget(m_ToolBar1);
    top->addWidget(new QLabel(QStringLiteral("Sample"), this));
    QLineEdit *number = AddEdit(idSampleNumber, this);
    number->setMaximumWidth(60);
    top->addWidget(number);
    // This spin is not in m_Spins, since it selects a sample and does not write a value. That
    // keeps it away from OnSpinStep and from the loops over the number fields.
    m_SampleSpin = new CPaneSpinButton(this);
    SetControlId(*m_SampleSpin, 2039);
    m_SampleSpin->m_OnChanged = [this](int pos)
    {
        if (!IsLocked())
            SetCurrentSample(static_cast<SAMPLEINDEX>(pos), -1, true);
    };
    top->addWidget(m_SampleSpin);
    QComboBox *zoom = AddCombo(idZoom, this);
    for (const SamplePaneItem &item : SamplePaneModel::ZoomItems())
        zoom->addItem(Text(item.text), item.data);
    // SetCurrentSample with zoom -1 reads the data of the current entry, so the box needs one
    // before the first sample is selected.
    zoom->setCurrentIndex(0);
    top->addWidget(zoom);
    m_Info = new QLabel(QStringLiteral("Length: 000000 (16-bit)"), this);
    SetControlId(*m_Info, idInfo);
    top->addWidget(m_Info, 1);
    top->addWidget(m_ToolBar2);
    outer->addLayout(top);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    auto label = [this](const char *text) { return new QLabel(QString::fromLatin1(text), this); };
    // Name, file and volumes.
    grid->addWidget(label("Name"), 0, 0);
    grid->addWidget(AddEdit(idName, this), 0, 1, 1, 3);
    grid->addWidget(label("File"), 1, 0);
    grid->addWidget(AddEdit(idFileName, this), 1, 1, 1, 3);
    grid->addWidget(AddCheck(idKeepOnDisk, QStringLiteral("&Keep Sample Data on Disk"), this), 2, 0, 1, 4);
    grid->addWidget(label("Default Volume"), 3, 0);
    grid->addWidget(AddEdit(idDefaultVolume, this), 3, 1);
    grid->addWidget(AddSpin(idDefaultVolume, this), 3, 2);
    grid->addWidget(label("Global Volume"), 4, 0);
    grid->addWidget(AddEdit(idGlobalVolume, this), 4, 1);
    grid->addWidget(AddSpin(idGlobalVolume, this), 4, 2);
    grid->addWidget(AddCheck(idSetPan, QStringLiteral("Set Pan"), this), 5, 0);
    grid->addWidget(AddEdit(idPanning, this), 5, 1);
    grid->addWidget(AddSpin(idPanning, this), 5, 2);
    // Tuning.
    m_PitchLabel = label("Freq. (Hz)");
    SetControlId(*m_PitchLabel, idPitchLabel);
    grid->addWidget(m_PitchLabel, 0, 4);
    grid->addWidget(AddEdit(idPitch, this), 0, 5);
    grid->addWidget(AddSpin(idPitch, this), 0, 6);
    grid->addWidget(label("Transpose"), 1, 4);
    QComboBox *transpose = AddCombo(idTranspose, this);
    // The data of an entry is its position less 48: the first carries -48, the 49th carries 0.
    // SetTranspose is given this data, while TransposeIndex and the texts of the model speak of
    // positions.
    int index = 0;
    for (const zik::ustring &note : SamplePaneModel::TransposeItems())
        transpose->addItem(Text(note), index++ - 48);
    grid->addWidget(transpose, 1, 5, 1, 2);
    // Loops.
    grid->addWidget(label("Type"), 2, 4);
    grid->addWidget(AddCombo(idLoopType, this), 2, 5, 1, 2);
    grid->addWidget(label("Start"), 3, 4);
    grid->addWidget(AddEdit(idLoopStart, this), 3, 5);
    grid->addWidget(AddSpin(idLoopStart, this), 3, 6);
    grid->addWidget(label("End"), 4, 4);
    grid->addWidget(AddEdit(idLoopEnd, this), 4, 5);
    grid->addWidget(AddSpin(idLoopEnd, this), 4, 6);
    grid->addWidget(label("Sustain"), 2, 7);
    grid->addWidget(AddCombo(idSustainType, this), 2, 8, 1, 2);
    grid->addWidget(label("Start"), 3, 7);
    grid->addWidget(AddEdit(idSustainStart, this), 3, 8);
    grid->addWidget(AddSpin(idSustainStart, this), 3, 9);
    grid->addWidget(label("End"), 4, 7);
    grid->addWidget(AddEdit(idSustainEnd, this), 4, 8);
    grid->addWidget(AddSpin(idSustainEnd, this), 4, 9);
    // Auto-vibrato.
    grid->addWidget(label("Auto-Vibrato"), 0, 10);
    grid->addWidget(AddCombo(idVibratoType, this), 0, 11, 1, 2);
    grid->addWidget(label("Depth"), 1, 10);
    grid->addWidget(AddEdit(idVibratoDepth, this), 1, 11);
    grid->addWidget(AddSpin(idVibratoDepth, this), 1, 12);
    grid->addWidget(label("Sweep"), 2, 10);
    grid->addWidget(AddEdit(idVibratoSweep, this), 2, 11);
    grid->addWidget(AddSpin(idVibratoSweep, this), 2, 12);
    grid->addWidget(label("Rate"), 3, 10);
    grid->addWidget(AddEdit(idVibratoRate, this), 3, 11);
    grid->addWidget(AddSpin(idVibratoRate, this), 3, 12);
    // Column 13 is the first one free after the auto-vibrato group in columns 10 to 12; a column
    // added further left has to move this number as well.
    BuildStretchBox(*grid, 13);
    outer->addLayout(grid);
    outer->addStretch(1);

    // Has to follow the creation of the controls: findChildren returns only widgets that exist by
    // now. One added later would bypass eventFilter, and with it the key commands, the undo steps
    // and the pitch update.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
    // The two volume ranges are the same for each format; the ranges of the other number spins
    // come from the layout in ApplyLayout.
    Spin(idDefaultVolume).SetRange(0, 64);
    Spin(idGlobalVolume).SetRange(0, 64);
}

bool CCtrlSamples::OnInitDialog()
{
    CModControlDlg::OnInitDialog();
    // Makes the next UpdateView the first one for the new controls: it then applies the full
    // layout, whatever its hint says, and gives back the construction lock.
    m_Initialised = false;
    BuildControls();
    return true;
}

// Sees the events of the child widgets before they do. Keys are offered to the key commands first,
// and one taken there never reaches the widget; focus changes are only observed and go on as
// usual.
bool CCtrlSamples::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        RouteKey(watched, *static_cast<QKeyEvent *>(event)))
        return true;
    const auto *widget = qobject_cast<const QWidget *>(watched);
    // 0 when the watched object is not a widget; that matches none of the undo fields.
    const std::uint32_t id = widget ? GetControlId(*widget) : 0;
    if (event->type() == QEvent::FocusIn &&
        std::find(std::begin(kUndoFields), std::end(kUndoFields), id) != std::end(kUndoFields))
    {
        // The step starts on entering the field and not with each character, so typing 1, 2, 8
        // into a field is meant to be undone as one change.
        m_Model.BeginFieldEdit();
    }
    else if (event->type() == QEvent::FocusOut && watched == m_Edits[idPitch])
    {
        // Voices take a typed pitch once it is complete, not at every digit.
        m_Model.ApplyPitchToPlayingVoices();
    }
    return CModControlDlg::eventFilter(watched, event);
}

// ---- refresh

bool CCtrlSamples::SetCurrentSample(SAMPLEINDEX n, int zoom, bool updateNumberEdit)
{
    const SAMPLEINDEX before = m_Model.Current();
    // A number the model refuses leaves page and view untouched; OnActivatePage uses the false to
    // fall back to the sample already selected.
    if (!m_Model.SelectSample(n))
        return false;
    LockControls();
    // A full refill is needed only for another sample or a page not filled yet. The sample number
    // goes into the item part of the hint, so UpdateView finds it equal to the current one and
    // does not discard it.
    if (n != before || !m_Initialised)
        UpdateView(UpdateHint((std::uint32_t(n) << UpdateHint::ItemShift) | 0x110), nullptr);
    // False while the user is typing the number: rewriting the text would disturb the cursor in
    // the middle of the entry.
    if (updateNumberEdit)
    {
        Edit(idSampleNumber).setText(QString::number(n));
        m_SampleSpin->SetRange(1, m_SndFile.GetNumSamples());
        m_SampleSpin->SetPos(n);
    }
    QComboBox &zoomBox = Combo(idZoom);
    // -1 keeps the zoom chosen in the box. Another value is looked up among the entries' data, not
    // used as a position, and a value that no entry carries leaves the box without a selection.
    if (zoom == -1)
        zoom = zoomBox.currentData().toInt();
    else
        zoomBox.setCurrentIndex(zoomBox.findData(zoom));
    // One parameter carries both values, the zoom above the low 16 bits and the sample in them:
    // zoom 2 with sample 5 gives 0x20005.
    PostViewMessage(23, (MsgParam(zoom) << 16) | n);
    UnlockControls();
    return true;
}

// Sets what depends on the format: text lengths, loop types, ranges and which fields exist at all.
// It empties the loop boxes, so FillFromSample has to follow, and the caller holds the lock.
void CCtrlSamples::ApplyLayout()
{
    const SamplePaneLayout layout = m_Model.Layout();
    // A format that stores no name reports a length of 0; the limit is kept at 1 or more.
    Edit(idName).setMaxLength(std::max(layout.nameLength, 1));
    Edit(idFileName).setMaxLength(std::max(layout.fileNameLength, 1));
    for (const std::uint32_t id : {std::uint32_t(idLoopType), std::uint32_t(idSustainType)})
    {
        // Both boxes get the same list. Clearing it loses the selection, which is set again from
        // the sample's loop types in FillFromSample.
        QComboBox &combo = Combo(id);
        combo.clear();
        for (const SamplePaneItem &item : layout.loopTypes)
            combo.addItem(Text(item.text), item.data);
    }
    for (const std::uint32_t id : {idLoopStart, idLoopEnd, idSustainStart, idSustainEnd})
    {
        // These spins do not hold a frame number. Resting at 0 between -1 and 1, a click yields
        // just a direction, and OnSpinStep puts them back to 0 for the next one.
        Spin(id).SetRange(-1, 1);
        Spin(id).SetPos(0);
    }
    Spin(idPitch).SetRange(-1, 1);
    m_PitchLabel->setText(Text(layout.pitchLabel));
    Edit(idFileName).setEnabled(layout.fileNameEnabled);
    for (const std::uint32_t id : {idVibratoSweep, idVibratoDepth, idVibratoRate})
    {
        Edit(id).setEnabled(layout.vibratoEnabled);
        Spin(id).setEnabled(layout.vibratoEnabled);
    }
    Combo(idVibratoType).setEnabled(layout.vibratoEnabled);
    Spin(idVibratoSweep).SetRange(0, layout.sweepMax);
    Spin(idVibratoDepth).SetRange(0, layout.depthMax);
    Spin(idVibratoRate).SetRange(0, layout.rateMax);
    Edit(idGlobalVolume).setEnabled(layout.globalVolumeEnabled);
    Spin(idGlobalVolume).setEnabled(layout.globalVolumeEnabled);
    Check(idSetPan).setEnabled(layout.setPanEnabled);
    Edit(idPanning).setEnabled(layout.panningEnabled);
    Spin(idPanning).setEnabled(layout.panningEnabled);
    Spin(idPanning).SetRange(0, layout.panningMax);
    Combo(idTranspose).setEnabled(layout.transposeEnabled);
}

// Writes the current sample as the model describes it into the controls and enables those that
// apply to it. Callers hold the lock. It is also the way to take back an entry the model did not
// accept, since it shows the state of the song and not what was typed.
void CCtrlSamples::FillFromSample()
{
    const SamplePaneLayout layout = m_Model.Layout();
    const SamplePaneTexts texts = m_Model.Texts();
    m_Info->setText(Text(texts.info));
    auto set = [this](std::uint32_t id, const zik::ustring &text)
    {
        QLineEdit &edit = Edit(id);
        // Rewriting an unchanged text would move the cursor of a field being typed in.
        if (edit.text() != Text(text))
            edit.setText(Text(text));
    };
    set(idName, texts.name);
    set(idFileName, texts.fileName);
    set(idDefaultVolume, texts.volume);
    set(idGlobalVolume, texts.globalVolume);
    Check(idSetPan).setChecked(texts.panFlag);
    set(idPanning, texts.panning);
    set(idPitch, texts.pitch);
    // The entry is set only when it differs, like the texts above.
    if (Combo(idTranspose).currentIndex() != texts.transposeIndex)
        Combo(idTranspose).setCurrentIndex(texts.transposeIndex);
    QComboBox &vibrato = Combo(idVibratoType);
    // The entries come with the sample's texts and not with the layout, so they are rebuilt at
    // each fill. The index has to be set after that, because clear drops it.
    vibrato.clear();
    for (const SamplePaneItem &item : texts.vibratoTypes)
        vibrato.addItem(Text(item.text), item.data);
    vibrato.setCurrentIndex(texts.vibratoIndex);
    set(idVibratoSweep, texts.sweep);
    set(idVibratoDepth, texts.depth);
    set(idVibratoRate, texts.rate);
    Combo(idLoopType).setCurrentIndex(texts.loopType);
    set(idLoopStart, texts.loopStart);
    set(idLoopEnd, texts.loopEnd);
    Combo(idSustainType).setCurrentIndex(texts.sustainType);
    set(idSustainStart, texts.sustainStart);
    set(idSustainEnd, texts.sustainEnd);
    Check(idKeepOnDisk).setChecked(texts.keepOnDisk);
    Check(idKeepOnDisk).setEnabled(layout.keepOnDiskEnabled);
    // The number spins step from the value shown.
    for (const std::uint32_t id :
         {idDefaultVolume, idGlobalVolume, idPanning, idVibratoSweep, idVibratoDepth, idVibratoRate})
        Spin(id).SetPos(EditValue(id));

    // The processing buttons follow the same flag as the loop fields. New, Load, Save, Play and
    // Tune are not in the list and stay as they are.
    for (const std::uint32_t id : {idNormalize, idAmplify, idRemoveDC, idStereoSeparation, idResample, idReverse,
                                   idSilence, idInvert, idSignUnsign, idCrossfade})
    {
        if (QAction *action = ToolbarAction(id))
            action->setEnabled(layout.loopEnabled);
    }
    Combo(idLoopType).setEnabled(layout.loopEnabled);
    for (const std::uint32_t id : {idLoopStart, idLoopEnd})
    {
        Edit(id).setEnabled(layout.loopEnabled);
        Spin(id).setEnabled(layout.loopEnabled);
    }
    Combo(idSustainType).setEnabled(layout.sustainEnabled);
    // Sustain loops have a flag of their own, so a sample can offer an ordinary loop while these
    // fields are disabled.
    for (const std::uint32_t id : {idSustainStart, idSustainEnd})
    {
        Edit(id).setEnabled(layout.sustainEnabled);
        Spin(id).setEnabled(layout.sustainEnabled);
    }
    FillStretchBox();
}

void CCtrlSamples::ShowLoopPoint(LoopPoint point, std::optional<std::uint32_t> frame)
{
    // Before the first refresh the fields have no valid contents to update, and that refresh will
    // show the loop points anyway.
    if (!m_Initialised)
        return;
    LockControls();
    // With a frame given, just the one number is shown and the song is not consulted; without one,
    // the page returns to the stored values. The sum below needs the four loop ids to be
    // consecutive and in the order of LoopPoint: loop start, loop end, sustain start, sustain end.
    if (frame)
        Edit(idLoopStart + static_cast<std::uint32_t>(point)).setText(QString::number(*frame));
    else
        FillFromSample();
    UnlockControls();
}

void CCtrlSamples::UpdateView(UpdateHint hint, const void *hintSource)
{
    // A change made through this page comes back as a hint with the page as its source. Refilling
    // then would overwrite fields while the user is still typing in them.
    if (hintSource == this)
        return;
    std::uint32_t raw = hint.Raw();
    if (raw & UpdateHint::Options)
    {
        m_ToolBar1->UpdateStyle();
        m_ToolBar2->UpdateStyle();
    }
    const bool sampleHint = hint.GetCategory() == UpdateHint::Category::Samples;
    // The bits of a hint mean different things in each category, so only part of them is kept for
    // a hint that is not about samples.
    if (!sampleHint)
        raw &= 0x387;
    // Until the page has been filled once, a hint of whatever kind counts as a change of format,
    // so the first refresh always includes the layout.
    if (!m_Initialised)
        raw |= UpdateHint::ModType;
    if (!(raw & (UpdateHint::ModType | UpdateHint::SampleInfo)))
        return;
    // 0 stands for no particular sample. A hint for sample 7 is dropped while sample 3 is shown,
    // unless it also reports a change of format, which concerns the whole page.
    const std::uint32_t item = sampleHint ? (raw >> UpdateHint::ItemShift) : 0;
    if (item != 0 && item != m_Model.Current() && !(raw & UpdateHint::ModType))
        return;

    LockControls();
    // The song may have lost samples: with 12 selected and 8 left, sample 8 is shown.
    // SetCurrentSample calls UpdateView again for the new number, but the current sample is within
    // the count by then, so the call does not repeat.
    if (m_Model.Current() > m_SndFile.GetNumSamples() && m_SndFile.GetNumSamples() > 0)
        SetCurrentSample(m_SndFile.GetNumSamples(), -1, true);
    // An empty song still has sample 1 selected, so the model has a current number to describe.
    if (m_SndFile.GetNumSamples() == 0)
        m_Model.SelectSample(1);
    // The layout goes first: it sets the limits and the box entries that the values are then
    // written into.
    if (raw & UpdateHint::ModType)
        ApplyLayout();
    m_SampleSpin->SetRange(1, m_SndFile.GetNumSamples());
    FillFromSample();
    if (!m_Initialised)
    {
        // Set before unlocking, so the construction lock is given back just once, even when
        // SetCurrentSample above has run a nested first refresh. The count goes from 1 to 2 at the
        // top of this function, and the two unlocks bring it to 0.
        m_Initialised = true;
        // The lock taken when the pane was made.
        UnlockControls();
    }
    UnlockControls();
}

void CCtrlSamples::OnActivatePage(MsgParam param)
{
    // The instrument page and this one remember one instrument between them: a sample of it is shown here, and
    // a sample shown here makes an instrument playing it the remembered one.
    int &remembered = m_Parent.RememberedInstrument();
    // Null for a song without a module document; the lookups of instruments below are then
    // skipped.
    CModDoc *doc = m_ModDoc.GetModDoc();
    const bool instruments = m_SndFile.GetNumInstruments() > 0;
    // Negative asks for no certain sample and lets the remembered instrument decide, a positive
    // number names the sample, and 0 keeps the current one.
    if (param < 0)
    {
        if (!instruments)
        {
            // In a song without instruments the remembered number is itself a sample number. It is
            // used once and then cleared to -1.
            if (remembered > 0)
                param = remembered;
            remembered = -1;
        }
        else if (remembered > 0 && doc &&
                 !doc->InstrumentUsesSample(static_cast<INSTRUMENTINDEX>(remembered), m_Model.Current()))
        {
            // The remembered instrument does not play the sample shown, so its first mapped sample
            // is shown instead; 0 means that it has none, and the current sample stays.
            if (const SAMPLEINDEX first = doc->FirstMappedSample(static_cast<INSTRUMENTINDEX>(remembered)); first != 0)
                param = first;
        }
    }
    else if (param > 0)
    {
        if (!instruments)
            remembered = static_cast<int>(param);
        else if (doc && (remembered <= 0 || !doc->InstrumentUsesSample(static_cast<INSTRUMENTINDEX>(remembered),
                                                                      static_cast<SAMPLEINDEX>(param))))
        {
            // The remembered instrument is replaced only when it does not play the sample, so one
            // chosen among several that share the sample is kept. If no instrument plays it, the
            // old number remains.
            const INSTRUMENTINDEX found = doc->FindInstrumentUsingSample(static_cast<SAMPLEINDEX>(param));
            if (found != 0xFFFF)
                remembered = found;
        }
    }
    // A restored window layout names the sample to show once.
    CChildFrame *frame = OwnFrame();
    if (frame)
    {
        // Held by reference, so that setting it to 0 below clears the frame's own record and the
        // next activation goes by its parameter again.
        SAMPLEINDEX &pending = frame->GetViewState().pendingSample;
        if (pending != 0)
        {
            param = pending;
            pending = 0;
        }
    }
    const SAMPLEINDEX wanted = param > 0 ? static_cast<SAMPLEINDEX>(param) : m_Model.Current();
    // When the wanted number is refused, the current one is selected again, so that the number
    // field, its range and the zoom sent to the view are still brought up to date.
    if (!SetCurrentSample(wanted, -1, true))
        SetCurrentSample(m_Model.Current(), -1, true);
    // Still unfilled here only when both selections were refused. The first refresh has to happen
    // all the same, because it gives back the construction lock.
    if (!m_Initialised)
        UpdateView(UpdateHint((std::uint32_t(m_Model.Current()) << UpdateHint::ItemShift) | 0x111), nullptr);
    // The view gets back the selection and scroll position it had when the page was left (after the zoom above,
    // posted before it); the view ignores a record of another sample.
    if (frame)
        PostViewMessage(5, reinterpret_cast<MsgParam>(frame->GetViewState().samples.fields.data()));
    ActivateView();
}

// Climbs the parent widgets to the frame around this pane. Null when the pane stands outside such
// a frame; both callers then leave out the saved view state.
CChildFrame *CCtrlSamples::OwnFrame() const
{
    for (QWidget *widget = parentWidget(); widget; widget = widget->parentWidget())
    {
        if (auto *frame = dynamic_cast<CChildFrame *>(widget))
            return frame;
    }
    return nullptr;
}

void CCtrlSamples::OnDeactivatePage()
{
    // Hands the view the same record that OnActivatePage passes back with message 5, so both have
    // to use the same fields.
    if (CChildFrame *frame = OwnFrame())
        SendViewMessage(4, reinterpret_cast<MsgParam>(frame->GetViewState().samples.fields.data()));
    if (CModDoc *doc = m_ModDoc.GetModDoc())
        doc->NoteOff(0, true);
}

// Gives a range inside the sample in each case; valid tells whether the user really selected it or
// whether it stands for the whole sample.
SampleSelection CCtrlSamples::GetSelection() const
{
    const std::uint32_t length = m_Model.CurrentSample().m_Length;
    SampleSelection selection = m_SelectionSource ? m_SelectionSource() : SampleSelection{};
    // The selection may be older than the last change of length. With 1000 frames, 800 to 1200
    // becomes 800 to 1000, while 1000 to 1200 becomes empty and is replaced below by 0 to 1000
    // with valid false.
    selection.end = std::min(selection.end, length);
    if (!selection.valid || selection.start >= selection.end)
        return {0, length, false};
    return selection;
}

// ---- what the user does

int CCtrlSamples::EditValue(std::uint32_t id) const
{
    // An empty field, one with other characters or a number too large for int reads as 0, so the
    // setters of the model receive 0 while a field is being cleared.
    return Edit(id).text().trimmed().toInt();
}

void CCtrlSamples::OnEditChanged(std::uint32_t id)
{
    // The handler is also called directly, by OnSpinStep, so the lock is tested here and not left
    // to the signal.
    if (IsLocked())
        return;
    const QString text = Edit(id).text();
    switch (id)
    {
    // The number field chooses a sample and edits nothing, so it does not go through the setters
    // of the model.
    case idSampleNumber:
        OnSampleNumberChanged();
        return;
    case idName:
        m_Model.SetName(text.toStdU16String());
        break;
    case idFileName:
        m_Model.SetFileName(text.toStdU16String());
        break;
    case idDefaultVolume:
        m_Model.SetDefaultVolume(EditValue(id));
        break;
    case idGlobalVolume:
        m_Model.SetGlobalVolume(EditValue(id));
        break;
    case idPanning:
        m_Model.SetPanning(EditValue(id));
        break;
    case idPitch:
        // Pitch and transposition show the same tuning, so the box follows the typed number. In a
        // finetune format the box is left alone.
        if (m_Model.SetPitchValue(EditValue(id)) && !m_Model.Layout().finetuneFormat)
        {
            LockControls();
            Combo(idTranspose).setCurrentIndex(m_Model.TransposeIndex());
            UnlockControls();
        }
        break;
    case idVibratoDepth:
        m_Model.SetVibratoDepth(EditValue(id));
        break;
    case idVibratoSweep:
        m_Model.SetVibratoSweep(EditValue(id));
        break;
    case idVibratoRate:
        m_Model.SetVibratoRate(EditValue(id));
        break;
    case idLoopStart:
    case idLoopEnd:
        // Start and end go in together whichever was typed, with the selected type, so that the
        // model can judge them as a pair. A field that is not an unsigned number counts as 0.
        m_Model.SetLoopPoints(false, Edit(idLoopStart).text().toUInt(), Edit(idLoopEnd).text().toUInt(),
                              Combo(idLoopType).currentIndex());
        break;
    case idSustainStart:
    case idSustainEnd:
        m_Model.SetLoopPoints(true, Edit(idSustainStart).text().toUInt(), Edit(idSustainEnd).text().toUInt(),
                              Combo(idSustainType).currentIndex());
        break;
    default:
        break;
    }
}

void CCtrlSamples::OnSampleNumberChanged()
{
    const int n = EditValue(idSampleNumber);
    // Runs at each character: with 30 samples, typing 25 selects sample 2 and then 25, while 99
    // selects 9, and the second 9 changes nothing. The false keeps the text as typed.
    if (n >= 1 && n <= m_SndFile.GetNumSamples() && n != m_Model.Current())
        SetCurrentSample(static_cast<SAMPLEINDEX>(n), -1, false);
    else
        return;
    // The sample chosen here decides the instrument the pages remember: itself without instruments, else an
    // instrument playing it when the remembered one does not.
    int &remembered = m_Parent.RememberedInstrument();
    CModDoc *doc = m_ModDoc.GetModDoc();
    if (m_SndFile.GetNumInstruments() == 0)
        remembered = n;
    else if (doc && (remembered <= 0 ||
                     !doc->InstrumentUsesSample(static_cast<INSTRUMENTINDEX>(remembered), static_cast<SAMPLEINDEX>(n))))
    {
        // The remembered instrument stays as it was when none plays the sample.
        if (const INSTRUMENTINDEX found = doc->FindInstrumentUsingSample(static_cast<SAMPLEINDEX>(n)); found != 0xFFFF)
            remembered = found;
    }
}

void CCtrlSamples::OnSpinStep(std::uint32_t spinOf, int position)
{
    CPaneSpinButton &spin = Spin(spinOf);
    // The loop and pitch spins only say which way to go; they rest at 0 whatever happens.
    const bool stepper = spinOf == idPitch || (spinOf >= idLoopStart && spinOf <= idSustainEnd);
    // Done before the lock is tested, so that a step ignored under the lock does not leave the
    // spin at an end of its range, where it could not move further that way.
    if (stepper)
        spin.SetPos(0);
    if (IsLocked())
        return;
    bool changed = false;
    switch (spinOf)
    {
    case idLoopStart:
    case idLoopEnd:
    case idSustainStart:
    case idSustainEnd:
    {
        // Indexed by the distance from idLoopStart, so the ids of the four fields have to be
        // consecutive and in this order.
        static constexpr LoopPoint kPoints[] = {LoopPoint::LoopStart, LoopPoint::LoopEnd, LoopPoint::SustainStart,
                                                LoopPoint::SustainEnd};
        changed = m_Model.StepLoopPoint(kPoints[spinOf - idLoopStart], position);
        break;
    }
    case idPitch:
    {
        const AppSettings *settings = ViewsHost::Settings();
        // The position is just the direction here; the size of the step comes from the settings,
        // or is 10 when there are none.
        changed = m_Model.StepFinetune(position, settings ? settings->m_FinetuneStep.Get() : 10);
        break;
    }
    default:
        // The number spins write their field, and the field's own rule takes the value.
        Edit(spinOf).setText(QString::number(position));
        // setText does not emit textEdited, so the handler is called by hand; without this the
        // number would change on the screen but not in the sample.
        OnEditChanged(spinOf);
        return;
    }
    if (changed)
    {
        LockControls();
        FillFromSample();
        UnlockControls();
    }
}

void CCtrlSamples::OnComboActivated(std::uint32_t id)
{
    if (IsLocked())
        return;
    QComboBox &combo = Combo(id);
    switch (id)
    {
    case idZoom:
        // Selecting the same sample again with zoom -1 takes the new entry from the box and sends
        // it to the view, without refilling the page.
        SetCurrentSample(m_Model.Current(), -1, true);
        ActivateView();
        break;
    case idTranspose:
        // Without a selected entry the data would read as 0 and be taken for a transposition of 0,
        // so that case is excluded first.
        if (combo.currentIndex() >= 0 && m_Model.SetTranspose(combo.currentData().toInt()))
        {
            LockControls();
            // Only the pitch text has to follow. The lock marks the write as the page's own.
            Edit(idPitch).setText(Text(m_Model.PitchText()));
            UnlockControls();
        }
        break;
    case idVibratoType:
        if (combo.currentIndex() >= 0)
            m_Model.SetVibratoType(combo.currentData().toInt());
        break;
    case idLoopType:
    case idSustainType:
        // The selection goes along, or the whole sample with valid false when there is none. The
        // loop points may differ afterwards, so the page is refilled and not just the box.
        m_Model.SetLoopType(id == idSustainType, combo.currentIndex(), GetSelection());
        LockControls();
        FillFromSample();
        UnlockControls();
        break;
    default:
        break;
    }
}

void CCtrlSamples::OnCheckClicked(std::uint32_t id)
{
    const bool checked = Check(id).isChecked();
    if (id == idKeepOnDisk)
    {
        // Shift is passed on as a variant of the command. The refill then sets the box to what the
        // model holds, which need not be what was clicked.
        m_Model.SetKeepOnDisk(checked, (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0);
        LockControls();
        FillFromSample();
        UnlockControls();
        return;
    }
    if (id == idTimeStretchCheck)
    {
        // This box only changes which controls of the stretch group apply; nothing in the song is
        // touched.
        FillStretchBox();
        return;
    }
    if (IsLocked())
        return;
    if (id == idSetPan)
        m_Model.SetPanFlag(checked);
}

bool CCtrlSamples::RunDialog(QDialog &dialog)
{
    // A function set here answers in place of the modal loop, so dialogs of the page have to be
    // run through this method and not by exec directly.
    if (m_RunDialog)
        return m_RunDialog(dialog);
    return dialog.exec() == QDialog::Accepted;
}

void CCtrlSamples::OnCrossfade()
{
    using Start = SamplePaneModel::CrossfadeStart;
    // The conditions are checked before the dialog opens, so it appears only for a sample that can
    // be crossfaded.
    switch (m_Model.PrepareCrossfade(GetSelection()))
    {
    case Start::NoData:
        QApplication::beep();
        ActivateView();
        return;
    case Start::NoLoop:
        MessageReport::Error(u"Crossfade requires a sample loop to work.", this);
        return;
    case Start::NoDataBeforeLoop:
        MessageReport::Error(u"Crossfade requires the sample to have data before the loop start.", this);
        return;
    case Start::Ready:
        break;
    }
    CSampleXFadeDlg dialog(this, m_Model.CurrentSample());
    // The chosen values are read from static functions of the dialog class and not from this
    // object. They are read only after it was accepted; on cancel the sample stays as it is and
    // the page is merely refilled.
    if (RunDialog(dialog))
    {
        if (m_Model
                .Crossfade(CSampleXFadeDlg::FadeLength(), static_cast<int>(CSampleXFadeDlg::FadeLaw()),
                           CSampleXFadeDlg::AfterLoop(), CSampleXFadeDlg::UseSustainLoop())
                .OutOfMemory())
            MessageReport::Error(u"Out of memory.", this);
    }
    LockControls();
    FillFromSample();
    UnlockControls();
    ActivateView();
}

void CCtrlSamples::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::BackButton || event->button() == Qt::ForwardButton)
    {
        // The back and forward buttons of the mouse take the same path as the commands for the
        // previous and next sample, including the wrap at both ends.
        OnModCtrlMsg(event->button() == Qt::BackButton ? 29 : 30, 0);
        ActivateView();
        event->accept();
        return;
    }
    CModControlDlg::mouseReleaseEvent(event);
}

void CCtrlSamples::StepTranspose(int delta)
{
    // The box is disabled in formats without transposition; its keys then do nothing, as the box
    // itself would.
    QComboBox &combo = Combo(idTranspose);
    if (!combo.isEnabled())
        return;
    // The step stops at the ends and does not wrap: 12 down from entry 5 lands on entry 0. At the
    // end already, the index stays the same and the sample is left alone.
    const int index = std::clamp(combo.currentIndex() + delta, 0, combo.count() - 1);
    if (index == combo.currentIndex())
        return;
    combo.setCurrentIndex(index);
    // setCurrentIndex does not emit activated, so the change is applied by calling the handler.
    OnComboActivated(idTranspose);
}

bool CCtrlSamples::OnKeyCommand(std::uint32_t command)
{
    switch (command)
    {
    case kcLoadSample:
        OnImport(0);
        break;
    case kcSaveSample:
        // False saves the current sample only; true would save all of them.
        SaveSample(false);
        break;
    case kcNewSample:
        InsertSample(false);
        break;
    case kcDuplicateSample:
        InsertSample(true);
        break;
    case kcInitializeOPLInstrument:
        InitializeOPL();
        break;
    case kcSampleTransposeUp:
        StepTranspose(1);
        break;
    case kcSampleTransposeDown:
        StepTranspose(-1);
        break;
    case kcSampleTransposeOctUp:
        StepTranspose(12);
        break;
    case kcSampleTransposeOctDown:
        StepTranspose(-12);
        break;
    case kcUpsample:
        // Doubled in 64 bits and then capped: a rate of 3000000000 gives 4294967295, where a
        // 32-bit product would wrap to 1705032704.
        Resample(std::uint32_t(std::min<std::uint64_t>(std::uint64_t(m_Processor.OldRate()) * 2, 0xFFFFFFFFu)),
                 DefaultResampler());
        break;
    case kcDownsample:
        // Whole-number division, so an odd rate is rounded down: 11025 becomes 5512.
        Resample(m_Processor.OldRate() / 2, DefaultResampler());
        break;
    case kcResample:
        OnResample();
        break;
    default:
        // The processing commands have a button each; their keys do what the button does.
        for (const ToolTip &tip : kToolTips)
        {
            // A key works on the current sample: Shift may be part of the key itself (Ctrl+Shift+D).
            if (tip.command != kcNull && static_cast<std::uint32_t>(tip.command) == command)
                return OnCommand(tip.id, false);
        }
        // Tells the caller that the command is not one of this page, so that it can be handled
        // elsewhere.
        return false;
    }
    return true;
}

// Offers a key of a child widget to the key bindings of the sample page. True means that it was
// used up, and eventFilter then withholds it from the widget.
bool CCtrlSamples::RouteKey(QObject *watched, QKeyEvent &event)
{
    InputHandler *input = InputHandler::Instance();
    if (!input)
        return false;
    // Text typed into a field stays there; combinations with Ctrl or Alt are commands.
    const auto *widget = qobject_cast<const QWidget *>(watched);
    if (widget && InputHandler::IsEditWidget(widget) && !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    // Passes a bound command on to the pane as a message, which reaches OnKeyCommand by way of
    // OnPrivateMessage. The object lives on the stack and holds a reference to the pane, so it
    // must not be kept beyond the call below.
    struct Receiver final : IKeyCommandReceiver
    {
        explicit Receiver(CCtrlSamples &pane) : m_Pane(pane) {}
        int OnKeyCommand(CommandID cmd, KeyCombo) override
        {
            return SendPrivateMessage(&m_Pane, ViewMsg::KeyCommand, cmd, 0) ? 1 : -1;
        }
        CCtrlSamples &m_Pane;
    } receiver(*this);
    // kcNull means that no command took the key; it then goes on to the widget.
    return input->HandleEditorKey(event, kCtxViewSamples, &receiver) != kcNull;
}

// For buttons and menu entries, where holding Shift selects the variant of a command. Keys and
// messages call the other overload and pass false.
bool CCtrlSamples::OnCommand(std::uint32_t id)
{
    return OnCommand(id, (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0);
}

bool CCtrlSamples::OnCommand(std::uint32_t id, bool shift)
{
    switch (id)
    {
    case idNewSample:
        // With Shift the new sample is a duplicate of the current one, without it an empty slot is
        // inserted.
        InsertSample(shift);
        ActivateView();
        return true;
    case idDuplicate:
        InsertSample(true);
        return true;
    case idImport:
        OnImport(0);
        return true;
    case idImportFormats:
        OnImport(1);
        return true;
    case idImportRaw:
        OnImport(2);
        return true;
    case idSave:
        // With Shift all samples are saved, as with the menu entry idSaveAll.
        SaveSample(shift);
        return true;
    case idSaveOne:
        SaveSample(false);
        return true;
    case idSaveAll:
        SaveSample(true);
        return true;
    case idInitOPL:
        InitializeOPL();
        return true;
    case idCrossfade:
        OnCrossfade();
        return true;
    case idPreviousSample:
        OnModCtrlMsg(29, 0);
        return true;
    case idNextSample:
        OnModCtrlMsg(30, 0);
        return true;
    default:
        // Ids not handled above are taken for processing commands; the result tells callers
        // whether the id was known there.
        return OnProcessingCommand(id, shift);
    }
}

void CCtrlSamples::FillDropDown(std::uint32_t id, QMenu &menu)
{
    // The menu is refilled at each opening. clear also deletes the old entries, which belong to
    // the menu, and their connections, so no command runs twice.
    menu.clear();
    auto add = [this, &menu](const QString &text, std::uint32_t command, bool enabled = true)
    {
        QAction *item = menu.addAction(text);
        item->setEnabled(enabled);
        connect(item, &QAction::triggered, this, [this, command] { OnCommand(command); });
    };
    if (id == idNewSample)
    {
        // Both can be reached by a key as well; the menu shows which, as it is bound now.
        const auto keyed = [](const QString &label, CommandID key)
        {
            // Qt shows the part of a menu text after a tab as the key, in a column of its own.
            // Without a bound key the label is left bare.
            const zik::ustring bound = IPatternPaneHost::Current().FirstKeyText(static_cast<std::uint32_t>(key));
            return bound.empty() ? label : label + QLatin1Char('\t') + QString::fromStdU16String(bound);
        };
        add(keyed(m_Model.CurrentSample().IsOPL() ? QStringLiteral("&Duplicate Instrument")
                                                  : QStringLiteral("&Duplicate Sample"),
                  kcDuplicateSample),
            idDuplicate);
        // Always listed, but enabled only for the song types named in the mask.
        add(keyed(QStringLiteral("Initialize &OPL Instrument"), kcInitializeOPLInstrument), idInitOPL,
            (m_SndFile.GetType() & (MOD_TYPE_S3M | MOD_TYPE_NATIVE)) != 0);
    }
    else if (id == idImport)
    {
        add(QStringLiteral("Import &Sample..."), idImportFormats);
        add(QStringLiteral("Import &RAW Sample..."), idImportRaw);
    }
    else
    {
        // Reached for the save button, the remaining button of the first bar.
        add(QStringLiteral("Save &All..."), idSaveAll);
    }
}

// Handles the numbered messages of the other panes and also accepts control ids as codes. The
// meaning of the result depends on the code: the current sample for 18, otherwise mostly 1 for
// done and 0 for not done.
MsgParam CCtrlSamples::OnModCtrlMsg(std::uint32_t code, MsgParam param)
{
    const SAMPLEINDEX count = m_SndFile.GetNumSamples();
    switch (code)
    {
    case 18:
        return m_Model.Current();
    case 19:
        SetCurrentSample(static_cast<SAMPLEINDEX>(param), -1, true);
        return 0;
    case 29:
        // Wraps round: before sample 1 comes the last one, and in the next case sample 1 follows
        // the last.
        SetCurrentSample(m_Model.Current() > 1 ? m_Model.Current() - 1 : count, -1, true);
        return 0;
    case 30:
        SetCurrentSample(m_Model.Current() < count ? m_Model.Current() + 1 : 1, -1, true);
        return 0;
    case 33:
        // The parameter is the zoom here. The sample stays the same, so the number field needs no
        // update.
        SetCurrentSample(m_Model.Current(), static_cast<int>(param), false);
        return 0;
    case 31:
    case 32:
    {
        const auto *path = reinterpret_cast<const zik::FilePath *>(param);
        // 31 loads into the current sample, 32 into a new slot. When no slot can be made, loading
        // stops here, as it would otherwise overwrite the current sample.
        if (!path || (code == 32 && !InsertSample(false)))
            return 0;
        return OpenSample(*path, 3) ? 1 : 0;
    }
    case 35:
    case 36:
    {
        const auto *source = reinterpret_cast<const std::pair<const CSoundFile *, SAMPLEINDEX> *>(param);
        // As with the files above, 36 needs a new slot first and gives up without one, so that the
        // sample selected before is not replaced.
        if (!source || !source->first || (code == 36 && !InsertSample(false)))
            return 0;
        if (source->second >= 1 && source->second <= source->first->GetNumSamples())
        {
            m_Model.MarkUndoPrepared();
            // Taken before the copy, while the old sample is still there. If the copy fails, the
            // step is removed again, since undoing it would change nothing; a host without undo
            // returns false and is not asked to.
            const bool prepared = m_Host->PrepareUndo(m_Model.Current(), SampleUndoType::Replace, "Replace");
            if (m_SndFile.CopySampleFromSong(m_Model.Current(), *source->first, source->second))
                m_Model.SetModified(0x170, true, false);
            else if (prepared)
                m_Host->RemoveLastUndoStep(m_Model.Current());
        }
        return 1;
    }
    case 37:
        InitializeOPL();
        return 1;
    case idCrossfade:
        OnCrossfade();
        return 1;
    case kEditUndo:
    case kEditRedo:
    {
        // The menu asks first (param 1), then runs the command.
        const bool redo = code == kEditRedo;
        // A question only: nothing is changed, and the answer refers to the history of the current
        // sample.
        if (param == 1)
            return m_Host->CanUndo(m_Model.Current(), redo) ? 1 : 0;
        if (!m_Model.UndoRedo(redo))
            return 0;
        LockControls();
        FillFromSample();
        UnlockControls();
        return 1;
    }
    case idNewSample:
        InsertSample(false);
        return 1;
    case idSave:
        // Shift is read here because the default case below passes commands on without it.
        SaveSample((QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0);
        return 1;
    default:
        // Remaining codes are tried as commands of the page first, and only an unknown one goes to
        // the base class.
        if (OnCommand(static_cast<std::uint32_t>(code), false))
            return 1;
        return CModControlDlg::OnModCtrlMsg(code, param);
    }
}

MsgParam CCtrlSamples::OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam)
{
    // The end of the way that RouteKey starts; the result becomes the receiver's 1 or -1.
    if (msg == ViewMsg::KeyCommand)
        return OnKeyCommand(static_cast<std::uint32_t>(wParam)) ? 1 : 0;
    return CModControlDlg::OnPrivateMessage(msg, wParam, lParam);
}

bool CCtrlSamples::GetToolTipText(std::uint32_t id, zik::ustring &text)
{
    for (const ToolTip &tip : kToolTips)
    {
        if (tip.id != id)
            continue;
        text = tip.text;
        if (tip.command != kcNull)
        {
            // Looked up each time, so the tip shows the current binding: Amplify bound to X reads
            // "Amplify (X)", unbound just "Amplify".
            const zik::ustring key = IPatternPaneHost::Current().FirstKeyText(static_cast<std::uint32_t>(tip.command));
            if (!key.empty())
                text += u" (" + key + u")";
        }
        return true;
    }
    // Spins explain the value of their field.
    std::uint32_t field = id;
    // Turns the id of a spin into that of its edit, so both show the same tip: 1857 becomes
    // idDefaultVolume. The pitch spin 1855 is left out and asks the model under its own id.
    for (const auto &[edit, control] : kSpinIds)
    {
        if (control == id && id != 1855)
            field = edit;
    }
    // An id without an edit, such as that of a combo box, has no number to explain and passes 0.
    const int value = m_Edits.count(field) ? EditValue(field) : 0;
    text = m_Model.ToolTip(id == 1855 ? id : field, value);
    // An empty text means that there is no tip for this control.
    return !text.empty();
}
