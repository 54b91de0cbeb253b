/*
 * Runs the upper pane of the pattern page: it builds the toolbar, the instrument, step, name and
 * sequence fields and the order list, and ties them to the song, the settings and the pattern
 * view. User input mostly ends in OnCommand or a field handler, which changes the song or a
 * setting and tells the view by a numbered message. Requests from elsewhere enter through
 * OnModCtrlMsg, and changes to the song come back through UpdateView. Code that writes to a field
 * holds the control lock, because the text handlers also run for text set by code and return early
 * while it is held. BuildControls must have run before the fields are touched; OnActivatePage and
 * OnDeactivatePage carry the cursor and selection across page changes in the child frame's state.
 */
#include "zikdesk/patternpane/CtrlPatterns.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/controls/ToolbarIcons.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/framework/CommandRouter.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/pattern/PatternEntry.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/ViewsHost.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace
{

// The song types for which a new pattern name marks the document as modified, and for which the
// macro, properties, expand and shrink buttons can be enabled.
constexpr std::uint32_t kExtendedTypes = MOD_TYPE_XM | MOD_TYPE_IT | MOD_TYPE_NATIVE;
// The largest edit step in rows of the step box. It bounds the stored setting, typed text, the
// spin button and steps set by message 22 alike.
constexpr std::uint32_t kMaxEditStep = 1024;

// The tool tips of the pane's buttons: the label, then the first key of the named key command when one is bound.
struct ToolTip
{
    std::uint32_t id;
    const char16_t *label;
    // kcNull stands for a button without a key command; its tip is then the label alone.
    int command;
};

// Searched by id, so the order is free. The last two entries belong to check boxes, not to toolbar
// buttons. An id missing here gets no tip, as GetToolTipText then returns false.
constexpr ToolTip kToolTips[] = {
    {CCtrlPatterns::idInsertPattern, u"Insert Pattern", kcInsertNewPattern},
    {CCtrlPatterns::idPlayPattern, u"Play Pattern", kcPlayPatternFromCursor},
    {CCtrlPatterns::idReplayPattern, u"Replay Pattern", kcPlayPatternFromStart},
    {CCtrlPatterns::idStop, u"Stop", kcPauseSong},
    {CCtrlPatterns::idPlayRow, u"Play Row", kcPlayRow},
    {CCtrlPatterns::idRecord, u"Record", kcEnableRecording},
    {CCtrlPatterns::idVUMeters, u"VU-Meters", kcNull},
    {CCtrlPatterns::idShowPlugins, u"Show Plugins", kcNull},
    {CCtrlPatterns::idChannelManager, u"Channel Manager", kcViewChannelManager},
    {CCtrlPatterns::idMacroConfig, u"Zxx Macro Configuration", kcViewZxxMacroConfiguration},
    {CCtrlPatterns::idChordEditor, u"Chord Editor", kcShowChordEditor},
    {CCtrlPatterns::idUndo, u"Undo", kcUndo},
    {CCtrlPatterns::idPatternProperties, u"Pattern Properties", kcShowPatternProperties},
    {CCtrlPatterns::idExpandPattern, u"Expand Pattern", kcNull},
    {CCtrlPatterns::idShrinkPattern, u"Shrink Pattern", kcNull},
    {CCtrlPatterns::idDetailLow, u"Low Pattern Detail Level", kcNull},
    {CCtrlPatterns::idDetailMedium, u"Medium Pattern Detail Level", kcNull},
    {CCtrlPatterns::idDetailHigh, u"High Pattern Detail Level", kcNull},
    {CCtrlPatterns::idOverflowPaste, u"Toggle Overflow Paste", kcToggleOverflowPaste},
    {CCtrlPatterns::idLoopPattern, u"Toggle Loop Pattern", kcToggleLoopPattern},
    {CCtrlPatterns::idFollowSong, u"Toggle Follow Song", kcToggleFollowSong},
};

// The toolbar: command, short text shown while the pane has no images, checkable; 0 is a separator.
struct ToolButton
{
    std::uint32_t id;
    // Position of the picture in the pane's image strip, which does not follow the button order:
    // Play Row is the fifth button but takes image 26.
    int image;
    const char *text;
    // Qt flips a checkable action before it reports the click, so OnCommand reads the new state
    // from the button instead of inverting a stored one.
    bool checkable;
};

// Listed from left to right. The three detail buttons are separate checkable actions; nothing in
// the toolbar makes them exclusive, SetDetailLevel does.
constexpr ToolButton kToolButtons[] = {
    {CCtrlPatterns::idInsertPattern, 0, "New", false},
    {CCtrlPatterns::idPlayPattern, 2, "Play", false},
    {CCtrlPatterns::idReplayPattern, 3, "Replay", false},
    {CCtrlPatterns::idStop, 1, "Stop", false},
    {CCtrlPatterns::idPlayRow, 26, "Row", false},
    {CCtrlPatterns::idRecord, 4, "Rec", true},
    {0, 0, nullptr, false},
    {CCtrlPatterns::idVUMeters, 16, "VU", true},
    {CCtrlPatterns::idShowPlugins, 31, "Plug", true},
    {CCtrlPatterns::idChannelManager, 32, "Chn", false},
    {0, 0, nullptr, false},
    {CCtrlPatterns::idMacroConfig, 17, "Zxx", false},
    {CCtrlPatterns::idChordEditor, 18, "Chord", false},
    {0, 0, nullptr, false},
    {CCtrlPatterns::idUndo, 24, "Undo", false},
    {CCtrlPatterns::idPatternProperties, 19, "Prop", false},
    {CCtrlPatterns::idExpandPattern, 20, "x2", false},
    {CCtrlPatterns::idShrinkPattern, 21, "/2", false},
    {0, 0, nullptr, false},
    {CCtrlPatterns::idDetailLow, 28, "1", true},
    {CCtrlPatterns::idDetailMedium, 29, "2", true},
    {CCtrlPatterns::idDetailHigh, 30, "3", true},
    {0, 0, nullptr, false},
    {CCtrlPatterns::idOverflowPaste, 23, "Ovf", true},
};

// Formats printf style, so the arguments must match the format in type and number. Text beyond 159
// characters is cut. "%02u: " with 5 gives "05: ".
QString Latin1(const char *format, auto... args)
{
    char buffer[160];
    std::snprintf(buffer, sizeof(buffer), format, args...);
    return QString::fromLatin1(buffer);
}

} // namespace

CCtrlPatterns::CCtrlPatterns(CModControlView &parent, IViewDocument &document)
    : CModControlDlg(parent, document), m_Doc(document)
{
    // Without settings the three switches keep the defaults of their declarations.
    if (AppSettings *settings = ViewsHost::Settings())
    {
        m_bRecord = settings->m_Record.Get();
        m_bVUMeters = settings->m_VUMeters.Get();
        m_bPluginNames = settings->m_PluginNames.Get();
    }
}

CCtrlPatterns::~CCtrlPatterns() = default;

// Without settings this is 0, so every flag tested in it reads as off.
std::uint32_t CCtrlPatterns::PatternSetup() const
{
    const AppSettings *settings = ViewsHost::Settings();
    return settings ? settings->m_PatternSetup.Get() : 0;
}

bool CCtrlPatterns::IsExtendedFormat() const
{
    return (m_SndFile.GetType() & kExtendedTypes) != 0;
}

// Decides whether the name field is enabled. It asks the format's specifications, while
// IsExtendedFormat tests the type; the two answers are used for different things and need not
// agree.
bool CCtrlPatterns::HasPatternNames() const
{
    return m_SndFile.GetModSpecifications().hasPatternNames;
}

// Hands out a pointer into the settings, so a write through it changes the stored pane height
// itself. Null when there are no settings.
Setting<std::int32_t> *CCtrlPatterns::GetSplitPosRef()
{
    AppSettings *settings = ViewsHost::Settings();
    return settings ? &settings->m_MDIPatternHeight : nullptr;
}

const char *CCtrlPatterns::GetAssociatedViewClass()
{
    return ViewClass::Pattern;
}

// Uses find, so an unknown id gives null. The bracket access used elsewhere would add an empty
// entry for such an id and is meant for ids the toolbar holds.
QAction *CCtrlPatterns::ToolbarAction(std::uint32_t id) const
{
    const auto it = m_Actions.find(id);
    return it == m_Actions.end() ? nullptr : it->second;
}

// ---- building

void CCtrlPatterns::BuildControls()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 2, 4, 2);
    outer->setSpacing(2);

    m_ToolBar = new CModControlBar(this);
    // The pane's own images, with the short texts as tool tips; the texts stand in when there are no images.
    const double scale = m_nDPIx / 96.0;
    // A null strip switches the toolbar to text. The scale is relative to 96 dpi, so 144 dpi asks
    // for images at 1.5 times the size.
    const QImage images = ToolbarIcons::Strip(ToolbarIcons::PaneResource, scale, false);
    m_ToolBar->Init(images, ToolbarIcons::Strip(ToolbarIcons::PaneResource, scale, true));
    m_ToolBar->setToolButtonStyle(images.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    for (const ToolButton &button : kToolButtons)
    {
        if (!button.id)
        {
            m_ToolBar->addSeparator();
            continue;
        }
        QAction *action = m_ToolBar->AddButton(button.id, button.image, QString::fromLatin1(button.text), button.checkable);
        const std::uint32_t id = button.id;
        // triggered reports a user's click and not setChecked, so the code that sets the check
        // marks does not come back into OnCommand.
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        m_Actions[id] = action;
    }
    outer->addWidget(m_ToolBar);

    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    m_SpinInstrument = new CPaneSpinButton(this);
    // One step each way is enough, as the position returns to 0 after every click.
    m_SpinInstrument->SetRange(-1, 1);
    SetControlId(*m_SpinInstrument, 2064);
    m_SpinInstrument->m_OnChanged = [this](int pos) {
        // The stepper stays at 0; its direction is all that counts.
        m_SpinInstrument->SetPos(0);
        // pos is the handler's own copy, so it still holds the direction after the reset.
        StepInstrument(pos);
    };
    row->addWidget(m_SpinInstrument);
    m_CbnInstrument = new QComboBox(this);
    m_CbnInstrument->setMinimumContentsLength(20);
    SetControlId(*m_CbnInstrument, idInstrument);
    // This signal also fires when code changes the index. StepInstrument and SelectInstrumentInBox
    // rely on that to reach OnInstrumentChanged; FillInstrumentBox has to block it.
    connect(m_CbnInstrument, &QComboBox::currentIndexChanged, this, [this](int) { OnInstrumentChanged(); });
    row->addWidget(m_CbnInstrument);
    m_BtnPlugin = new QPushButton(QStringLiteral("Plugin"), this);
    SetControlId(*m_BtnPlugin, idPlugin);
    connect(m_BtnPlugin, &QPushButton::clicked, this, [this] { OnCommand(idPlugin); });
    row->addWidget(m_BtnPlugin);

    row->addWidget(new QLabel(QStringLiteral("Edit Step"), this));
    m_EditSpacing = new CPatEdit(this);
    // Four digits let 9999 be typed; OnEditStepChanged then cuts the value to kMaxEditStep.
    m_EditSpacing->setMaxLength(4);
    m_EditSpacing->setFixedWidth(40);
    m_EditSpacing->setValidator(nullptr);
    SetControlId(*m_EditSpacing, idEditStep);
    connect(m_EditSpacing, &QLineEdit::textChanged, this, [this] { OnEditStepChanged(); });
    row->addWidget(m_EditSpacing);
    m_SpinSpacing = new CPaneSpinButton(this);
    m_SpinSpacing->SetRange(0, kMaxEditStep);
    SetControlId(*m_SpinSpacing, 2032);
    // Only writes the text. The text handler that follows stores the step and sends it to the
    // view, so typing and stepping take the same path.
    m_SpinSpacing->m_OnChanged = [this](int pos) { m_EditSpacing->setText(QString::number(pos)); };
    row->addWidget(m_SpinSpacing);

    m_LoopPattern = new QCheckBox(QStringLiteral("Loop Pattern"), this);
    SetControlId(*m_LoopPattern, idLoopPattern);
    // clicked is sent for the user's clicks but not for setChecked, so SetPatternLoop can set the
    // box without being called again.
    connect(m_LoopPattern, &QCheckBox::clicked, this, [this] { OnCommand(idLoopPattern); });
    row->addWidget(m_LoopPattern);
    m_FollowSong = new QCheckBox(QStringLiteral("Follow Song"), this);
    SetControlId(*m_FollowSong, idFollowSong);
    connect(m_FollowSong, &QCheckBox::clicked, this, [this] { OnCommand(idFollowSong); });
    row->addWidget(m_FollowSong);

    m_PatternNameLabel = new QLabel(QStringLiteral("Pattern Name"), this);
    SetControlId(*m_PatternNameLabel, 2412);
    row->addWidget(m_PatternNameLabel);
    m_EditPatName = new CPatEdit(this);
    m_EditPatName->setMaxLength(31);
    SetControlId(*m_EditPatName, idPatternName);
    connect(m_EditPatName, &QLineEdit::textChanged, this, [this] { OnPatternNameChanged(); });
    row->addWidget(m_EditPatName, 1);

    m_SequenceGroup = new QGroupBox(this);
    SetControlId(*m_SequenceGroup, 2391);
    auto *sequence = new QHBoxLayout(m_SequenceGroup);
    sequence->setContentsMargins(2, 0, 2, 0);
    m_SequenceLabel = new QLabel(QStringLiteral("Sequence"), m_SequenceGroup);
    SetControlId(*m_SequenceLabel, 2390);
    sequence->addWidget(m_SequenceLabel);
    m_EditSequence = new CPatEdit(m_SequenceGroup);
    m_EditSequence->setMaxLength(2);
    m_EditSequence->setFixedWidth(28);
    SetControlId(*m_EditSequence, idSequenceNumber);
    connect(m_EditSequence, &QLineEdit::textChanged, this, [this] { OnSequenceNumberChanged(); });
    sequence->addWidget(m_EditSequence);
    m_SpinSequence = new CPaneSpinButton(m_SequenceGroup);
    SetControlId(*m_SpinSequence, 2058);
    m_SpinSequence->m_OnChanged = [this](int pos) { m_EditSequence->setText(QString::number(pos)); };
    sequence->addWidget(m_SpinSequence);
    m_EditSeqName = new QLineEdit(m_SequenceGroup);
    SetControlId(*m_EditSeqName, idSequenceName);
    connect(m_EditSeqName, &QLineEdit::textChanged, this, [this] { OnSequenceNameChanged(); });
    sequence->addWidget(m_EditSeqName, 1);
    row->addWidget(m_SequenceGroup, 1);
    outer->addLayout(row);

    auto *orders = new QHBoxLayout;
    orders->setSpacing(ViewsHost::ScaleFrom96(4, m_nDPIx));
    m_BtnPrev = new QPushButton(QStringLiteral("<<"), this);
    m_BtnNext = new QPushButton(QStringLiteral(">>"), this);
    SetControlId(*m_BtnPrev, idPrevOrder);
    SetControlId(*m_BtnNext, idNextOrder);
    const std::vector<QIcon> icons = ToolbarIcons::Icons(ToolbarIcons::PaneResource, scale);
    // The "<<" and ">>" texts stay when the image list is too short to reach the next-pattern
    // icon.
    if (static_cast<int>(icons.size()) > ToolbarIcons::PaneNextPattern)
    {
        m_BtnPrev->setIcon(icons[ToolbarIcons::PanePreviousPattern]);
        m_BtnNext->setIcon(icons[ToolbarIcons::PaneNextPattern]);
        m_BtnPrev->setText({});
        m_BtnNext->setText({});
    }
    m_BtnPrev->setToolTip(QStringLiteral("Previous Order"));
    m_BtnNext->setToolTip(QStringLiteral("Next Order"));
    for (QPushButton *button : {m_BtnPrev, m_BtnNext})
    {
        // Clicking these buttons takes no keyboard focus; OnCommand gives it to the order list
        // instead.
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedWidth(32);
        orders->addWidget(button, 0, Qt::AlignTop);
    }
    connect(m_BtnPrev, &QPushButton::clicked, this, [this] { OnCommand(idPrevOrder); });
    connect(m_BtnNext, &QPushButton::clicked, this, [this] { OnCommand(idNextOrder); });
    m_OrderList = new COrderList(*this, this);
    m_OrderList->setFont(font());
    SetControlId(*m_OrderList, COrderList::ControlId);
    orders->addWidget(m_OrderList, 1);
    outer->addLayout(orders, 1);

    // The sequence name field is a plain line edit without this hook, so Tab there follows Qt's
    // usual focus order.
    for (CPatEdit *edit : {m_EditSpacing, m_EditPatName, m_EditSequence})
        edit->m_OnTab = [this] { SendViewMessage(2); };
}

// Builds the controls and fills them with the stored settings and the song's state. Painting is
// off meanwhile, and the lock keeps the text handlers from treating the first values as user
// input: without it, setting the step text would write the setting and message the view.
bool CCtrlPatterns::OnInitDialog()
{
    CModControlDlg::OnInitDialog();
    setUpdatesEnabled(false);
    LockControls();
    BuildControls();
    m_OrderList->MeasureColumns();
    m_OrderList->SelectOrder(0, true);

    std::uint32_t spacing = 0;
    if (const AppSettings *settings = ViewsHost::Settings())
        spacing = std::min(settings->m_Spacing.Get(), kMaxEditStep);
    m_SpinSpacing->SetPos(static_cast<int>(spacing));
    m_EditSpacing->setText(QString::number(spacing));
    m_SpinInstrument->SetPos(0);
    // The flag is negative: set means the box starts unchecked. Without settings PatternSetup
    // gives 0 and following starts switched on.
    m_FollowSong->setChecked(!(PatternSetup() & FollowSongOffByDefault));
    m_Actions[idRecord]->setChecked(m_bRecord);
    m_Actions[idVUMeters]->setChecked(m_bVUMeters);
    m_Actions[idShowPlugins]->setChecked(m_bPluginNames);
    m_Actions[idDetailHigh]->setChecked(true);
    m_Actions[idOverflowPaste]->setChecked((PatternSetup() & OverflowPaste) != 0);
    UpdateSequenceFields(true, true);

    m_OrderList->setFocus(Qt::OtherFocusReason);
    // The ModType bit makes UpdateView refresh the sequence fields, plugin button, instrument box,
    // pattern name and button states in one go. It needs the controls made above.
    UpdateView(UpdateHint(UpdateHint::ModType | 0xC0), nullptr);
    RecalcLayout();
    UnlockControls();
    setUpdatesEnabled(true);
    return true;
}

void CCtrlPatterns::RecalcLayout()
{
    // The layout sizes the order list; its scroll range follows the new width.
    if (m_OrderList)
        m_OrderList->UpdateScrollRange();
}

// ---- updates

void CCtrlPatterns::UpdateView(UpdateHint hint, const void *hintSource)
{
    // BuildControls creates the order list after all the other controls, so this test also covers
    // the toolbar and the fields used below.
    if (!m_OrderList)
        return;
    const std::uint32_t type = hint.Type();
    const UpdateHint::Category category = hint.GetCategory();
    // A change of song type refreshes everything below except the options part, which has its own
    // bit.
    const bool all = (type & UpdateHint::ModType) != 0;
    const bool sequenceHint = category == UpdateHint::Category::Sequences;
    // A hint the order list sent itself does not repaint it here. From others it takes a full
    // refresh or a sequence hint with the 0x10 bit.
    if (hintSource != m_OrderList && (all || (sequenceHint && (type & 0x10))))
    {
        m_OrderList->viewport()->update();
        m_OrderList->ShowPositionText();
    }
    if (type & UpdateHint::Options)
    {
        if (const AppSettings *settings = ViewsHost::Settings())
            m_OrderList->SetMargins(settings->m_DefaultSequenceMargins.Get());
        m_ToolBar->UpdateStyle();
        m_Actions[idOverflowPaste]->setChecked((PatternSetup() & OverflowPaste) != 0);
    }
    // For sequence hints 0x20 concerns the name and 0x10 the number and count. A renamed sequence,
    // sent with 0x20, thus leaves the number field alone.
    UpdateSequenceFields(all || (sequenceHint && (type & 0x20)), all || (sequenceHint && (type & 0x10)));
    if (all || (category == UpdateHint::Category::Plugins && (type & 0x10)))
        UpdatePluginButton();
    if (all)
    {
        m_PatternNameLabel->setEnabled(HasPatternNames());
        m_EditPatName->setEnabled(HasPatternNames());
    }

    // The 0x40 bit says that names changed; the category tells whose. Sample and instrument names
    // refill the box, pattern names the name field.
    const bool names = (type & 0x40) != 0;
    const bool patternNames = category == UpdateHint::Category::Patterns && names;
    const bool itemNames = (category == UpdateHint::Category::Samples || category == UpdateHint::Category::Instruments) && names;
    if (all || patternNames || itemNames)
    {
        LockControls();
        if (all || itemNames)
            FillInstrumentBox();
        if (all || patternNames)
        {
            // A pattern hint carries its pattern number. A full refresh has none, so the view is
            // asked which pattern it shows.
            const std::uint32_t pattern = patternNames ? hint.Item() : static_cast<std::uint32_t>(SendViewMessage(7));
            if (pattern < m_SndFile.m_Patterns.Size() && m_SndFile.m_Patterns.IsValidPat(static_cast<PATTERNINDEX>(pattern)))
            {
                const QString name = QString::fromLocal8Bit(m_SndFile.m_Patterns[pattern].GetName().c_str());
                // Setting the text would move the text cursor to the end, so an equal text is left
                // as it is.
                if (m_EditPatName->text() != name)
                    m_EditPatName->setText(name);
            }
            for (std::uint32_t id : {idMacroConfig, idPatternProperties, idExpandPattern, idShrinkPattern})
                m_Actions[id]->setEnabled(IsExtendedFormat());
            // Has to come after the loop above: it decides the macro button again, adding the
            // condition that the document can open the window. In the other order the loop would
            // enable the button by format alone.
            UpdateDocumentButtons();
        }
        UnlockControls();
    }
}

// Copies the current sequence's name and number into the fields. The lock keeps these writes from
// reaching OnSequenceNumberChanged and OnSequenceNameChanged, which would otherwise take them for
// edits.
void CCtrlPatterns::UpdateSequenceFields(bool names, bool numbers)
{
    const SequenceSet &set = m_SndFile.m_Sequences;
    LockControls();
    if (names)
    {
        const QString name = QString::fromStdU16String(set.GetCurrent().GetName());
        if (m_EditSeqName->text() != name)
            m_EditSeqName->setText(name);
    }
    if (numbers)
    {
        m_SpinSequence->SetRange(1, set.GetNumSequences());
        // Indices count from 0, the user's numbers from 1: index 0 shows as 1, and
        // OnSequenceNumberChanged subtracts the 1 again.
        m_SpinSequence->SetPos(set.GetCurrentIndex() + 1);
        const QString number = QString::number(set.GetCurrentIndex() + 1);
        if (m_EditSequence->text() != number)
            m_EditSequence->setText(number);
        // A song that already holds several sequences keeps the fields usable even if its format
        // allows only one, so the others stay reachable.
        const bool enable = m_SndFile.GetModSpecifications().maxSequences > 1 || set.GetNumSequences() > 1;
        for (QWidget *w : std::initializer_list<QWidget *>{m_SequenceLabel, m_EditSeqName, m_EditSequence, m_SpinSequence})
            w->setEnabled(enable);
    }
    UnlockControls();
}

void CCtrlPatterns::OnPluginButton()
{
    CModDoc *doc = m_Doc.ModDoc();
    if (!doc || !m_SndFile.GetPluginForInstrument(m_nInstrument))
        return;
    // m_MixPlugin counts from 1 and the slot from 0: a value of 3 opens slot 2.
    const std::uint32_t slot = m_SndFile.m_Instruments[m_nInstrument]->m_MixPlugin - 1u;
    IPatternPaneHost &host = IPatternPaneHost::Current();
    host.OpenOrClosePluginEditor(*doc, slot, (host.ModifierState() & 1) != 0);
}

void CCtrlPatterns::UpdatePluginButton()
{
    // Item 0, " No Instrument", never has a plugin to open, so it disables the button without
    // asking the song.
    m_BtnPlugin->setEnabled(m_nInstrument && m_SndFile.GetPluginForInstrument(m_nInstrument) != nullptr);
}

// ---- the instrument box

QString CCtrlPatterns::ItemName(std::uint32_t item) const
{
    // A song without instruments plays its samples directly, so item numbers then mean samples. In
    // both cases 0, a number past the end or an unused instrument slot gives an empty name.
    if (m_SndFile.GetNumInstruments() == 0)
    {
        if (item == 0 || item > m_SndFile.GetNumSamples() || item >= kMaxSamples)
            return {};
        return QString::fromLocal8Bit(m_SndFile.GetSampleName(static_cast<SAMPLEINDEX>(item)).c_str());
    }
    if (item == 0 || item > m_SndFile.GetNumInstruments() || item >= kMaxInstruments || !m_SndFile.m_Instruments[item])
        return {};
    const Instrument *instrument = m_SndFile.m_Instruments[item];
    // The name is a fixed array that may be filled to its last character. The search ends at the
    // first zero or at the array's end, so no terminator is required.
    const std::string name(instrument->m_Name, std::find(instrument->m_Name, instrument->m_Name + sizeof(instrument->m_Name), '\0'));
    return QString::fromLocal8Bit(name.c_str());
}

void CCtrlPatterns::FillInstrumentBox()
{
    // Adding the first item to an empty box makes it current. Unblocked, that would run
    // OnInstrumentChanged with item 0 and reset m_nInstrument on every refill.
    const QSignalBlocker block(m_CbnInstrument);
    m_CbnInstrument->clear();
    m_CbnInstrument->addItem(QStringLiteral(" No Instrument"), 0);
    // While the keyboard split is in use every item says what its lower zone plays: the split instrument below the
    // split note, the item above it.
    CModDoc *doc = m_Doc.ModDoc();
    const SplitKeyboardSettings *split = doc ? &doc->GetSplitKeyboardSettings() : nullptr;
    const bool splitInUse = PatternEntry::IsSplitActive(split);
    const auto addItem = [&](std::uint32_t item)
    {
        QString text;
        if (splitInUse)
        {
            // The upper zone starts one note above the split note. The sum is limited to 255
            // because the name function takes a byte: 255 + 1 would otherwise become 0.
            const auto noteName = QString::fromStdU16String(
                CSoundFile::FormatNoteName(static_cast<std::uint8_t>(std::min(split->splitNote + 1, 255))));
            // With split instrument 3 and item 5 the text is "03 ", the note name, " 05: ", the
            // name of 5, "/" and the name of 3.
            text = Latin1("%02u ", unsigned(split->splitInstrument)) + noteName + Latin1(" %02u: ", unsigned(item)) +
                   ItemName(item) + QStringLiteral("/") + ItemName(split->splitInstrument);
        } else
        {
            text = Latin1("%02u: ", unsigned(item)) + ItemName(item);
        }
        m_CbnInstrument->addItem(text, item);
    };
    if (m_SndFile.GetNumInstruments() == 0)
    {
        for (SAMPLEINDEX i = 1; i <= m_SndFile.GetNumSamples() && i < kMaxSamples; i++)
        {
            const Sample &sample = m_SndFile.m_Samples[i];
            // Empty samples are left out unless they are OPL ones, so an item's place in the box
            // is not its number. With only samples 1 and 3 filled, places 0, 1 and 2 carry 0, 1
            // and 3. Look items up by their data.
            if (sample.HasData() || (sample.m_Flags & SampleFlag::OPL))
                addItem(i);
        }
    } else
    {
        for (INSTRUMENTINDEX i = 1; i <= m_SndFile.GetNumInstruments() && i < kMaxInstruments; i++)
        {
            if (m_SndFile.m_Instruments[i])
                addItem(i);
        }
    }
    // Still under the signal block, so restoring the selection neither changes m_nInstrument nor
    // messages the view.
    SelectInstrumentInBox(m_nInstrument);
}

// Selects by item number, not by place, and returns false when the box does not list the number. A
// real change of index runs OnInstrumentChanged before this returns, unless signals are blocked.
bool CCtrlPatterns::SelectInstrumentInBox(std::uint16_t instrument)
{
    const int index = m_CbnInstrument->findData(instrument);
    if (index < 0)
        return false;
    if (index != m_CbnInstrument->currentIndex())
        m_CbnInstrument->setCurrentIndex(index);
    return true;
}

// Number and plugin button change together here, as the button's state depends on the number.
void CCtrlPatterns::SetCurrentInstrument(std::uint16_t instrument)
{
    m_nInstrument = instrument;
    UpdatePluginButton();
}

// Takes the box's selection over as the current instrument. It may run twice for one change; the
// second time the number is already equal and only the message to the view is repeated.
void CCtrlPatterns::OnInstrumentChanged()
{
    const int index = m_CbnInstrument->currentIndex();
    if (index < 0)
        return;
    const int item = m_CbnInstrument->itemData(index).toInt();
    const int count = m_SndFile.GetNumInstruments() ? m_SndFile.GetNumInstruments() : m_SndFile.GetNumSamples();
    // A box filled earlier may list a number the song no longer has; such a number is not taken
    // over.
    if (item >= 0 && item <= count && item != m_nInstrument)
    {
        SetCurrentInstrument(static_cast<std::uint16_t>(item));
        // OnActivatePage selects this number once more and then resets it to -1.
        m_RememberedInstrument = item;
    }
    SendViewMessage(2);
}

// Steps through the listed entries and wraps at both ends. With four entries, forward from index 3
// goes to 0 and back from 0 goes to 3; with no selection, forward starts at the first entry and
// back at the last.
void CCtrlPatterns::StepInstrument(int direction)
{
    const int n = m_CbnInstrument->count();
    if (n <= 0)
        return;
    int index = m_CbnInstrument->currentIndex();
    if (direction < 0)
        index = index <= 0 ? n - 1 : index - 1;
    else
        index = index < 0 || index >= n - 1 ? 0 : index + 1;
    // With a single entry the wrap ends where it began. The box sends no signal for an unchanged
    // index, so the handler is called directly.
    if (index == m_CbnInstrument->currentIndex())
        OnInstrumentChanged();
    else
        m_CbnInstrument->setCurrentIndex(index);
}

// ---- fields

void CCtrlPatterns::OnEditStepChanged()
{
    // An empty field is a normal stage of typing a new number; the last step stays in force until
    // digits appear.
    const QString text = m_EditSpacing->text();
    if (text.isEmpty() || IsLocked())
        return;
    bool ok = false;
    std::uint32_t step = text.toUInt(&ok);
    // The field has no validator, so letters or a minus sign can arrive here. They change nothing.
    if (!ok)
        return;
    if (step > kMaxEditStep)
    {
        // Typing 5000 gives 1024. The lock stops the text change from running this handler a
        // second time inside itself.
        step = kMaxEditStep;
        LockControls();
        m_EditSpacing->setText(QString::number(step));
        UnlockControls();
    }
    if (AppSettings *settings = ViewsHost::Settings())
        settings->m_Spacing = step;
    m_SpinSpacing->SetPos(static_cast<int>(step));
    SendViewMessage(12, step);
}

// Sends the step without storing it and without looking at the control lock, unlike
// OnEditStepChanged.
void CCtrlPatterns::SendEditStep()
{
    // A new view starts with no step: it gets the box's whatever the pane is busy with, as the box is what the
    // user reads.
    const std::uint32_t step = std::min(m_EditSpacing->text().toUInt(), kMaxEditStep);
    // An empty or non-numeric text counts as 0 here, because toUInt returns 0 when it fails.
    SendViewMessage(12, step);
}

CChildFrame *CCtrlPatterns::OwnFrame() const
{
    // The pane sits somewhere below its frame, so the parents are climbed until one is a child
    // frame. Null when none is; callers have to check.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
    {
        if (auto *frame = dynamic_cast<CChildFrame *>(w))
            return frame;
    }
    return nullptr;
}

// Runs on every keystroke and renames the pattern the view shows, which it asks for each time
// instead of keeping a number of its own.
void CCtrlPatterns::OnPatternNameChanged()
{
    if (IsLocked())
        return;
    const auto pattern = static_cast<PATTERNINDEX>(SendViewMessage(7));
    if (!m_SndFile.m_Patterns.IsValidPat(pattern))
        return;
    const std::string name = m_EditPatName->text().left(31).toLocal8Bit().toStdString();
    Pattern &target = m_SndFile.m_Patterns[pattern];
    // Without this test, text that changes nothing in the stored name would still mark the
    // document and update all views.
    if (name == target.GetName())
        return;
    target.SetName(name);
    // Only these formats store pattern names; renaming in the others changes nothing that is saved.
    if (IsExtendedFormat())
        m_Doc.SetModified();
    // Passes the pattern number along, so UpdateView in another pane takes the name from this
    // pattern without asking its view.
    m_Doc.UpdateAllViews(UpdateHint(UpdateHint::Category::Patterns, pattern, 0x40), this);
}

void CCtrlPatterns::OnSequenceNumberChanged()
{
    const QString text = m_EditSequence->text();
    if (text.isEmpty() || IsLocked())
        return;
    bool ok = false;
    const unsigned value = text.toUInt(&ok);
    if (!ok)
        return;
    auto n = static_cast<SEQUENCEINDEX>(value - 1);
    const SequenceSet &set = m_SndFile.m_Sequences;
    if (n == set.GetCurrentIndex())
        return;
    // A number past the last sequence selects the last one. With three sequences, 7 becomes index
    // 6, is cut to 2, and the field is corrected to 3 under the lock.
    if (n >= set.GetNumSequences())
    {
        n = static_cast<SEQUENCEINDEX>(set.GetNumSequences() - 1);
        LockControls();
        m_EditSequence->setText(QString::number(n + 1));
        UnlockControls();
    }
    m_OrderList->OnSequenceCommand(n);
    // The number field is already right at this point; the 0x20 bit fetches the name of the
    // sequence just selected.
    UpdateView(UpdateHint(UpdateHint::Category::Sequences, n, 0x20), nullptr);
}

void CCtrlPatterns::OnSequenceNameChanged()
{
    if (IsLocked())
        return;
    Sequence &sequence = m_SndFile.m_Sequences.GetCurrent();
    const zik::ustring name = m_EditSeqName->text().toStdU16String();
    if (name == sequence.GetName())
        return;
    sequence.SetName(name);
    m_Doc.SetModified();
    m_Doc.UpdateAllViews(UpdateHint(UpdateHint::Category::Sequences, m_SndFile.m_Sequences.GetCurrentIndex(), 0x20), this);
}

void CCtrlPatterns::OnSequenceChanged()
{
    UpdateSequenceFields(true, true);
}

// ---- switches

bool CCtrlPatterns::IsFollowSong() const
{
    // False while the check box has not been built yet.
    return m_FollowSong && m_FollowSong->isChecked();
}

// Takes 0 for off, -1 for toggle and other values for on. Song flag and check box are set
// together, whether the request came from the box or from a message.
void CCtrlPatterns::SetPatternLoop(MsgParam param)
{
    bool loop = param != 0;
    {
        // The audio thread sets other bits of the same word (end of song, stepping): change it under the lock.
        AudioCriticalSection lock;
        // The old state is read under the same lock as the write, so a toggle cannot be based on a
        // flag that has changed in between.
        if (param == -1)
            loop = !(m_SndFile.m_SongFlags & SongFlag::PatternLoop);
        if (loop)
            m_SndFile.m_SongFlags |= SongFlag::PatternLoop;
        else
            m_SndFile.m_SongFlags &= ~SongFlag::PatternLoop;
    }
    // Done after the lock is released, so the audio thread does not wait for the user interface.
    m_LoopPattern->setChecked(loop);
}

// Keeps the member, the button, the setting and the view in step. Change the recording state
// through here, or one of them falls behind.
void CCtrlPatterns::SetRecord(bool record)
{
    m_bRecord = record;
    m_Actions[idRecord]->setChecked(record);
    if (AppSettings *settings = ViewsHost::Settings())
        settings->m_Record = record;
    SendViewMessage(11, record);
}

// Level 1 is low, 2 is medium, and every other value lights the high button, which itself sends 4.
void CCtrlPatterns::SetDetailLevel(std::int32_t level)
{
    const std::uint32_t chosen = level == 1 ? idDetailLow : level == 2 ? idDetailMedium : idDetailHigh;
    // Comes before the comparison on purpose of the click itself: clicking the button of the
    // current level unchecks it, and this checks it again although the level has not changed.
    m_Actions[chosen]->setChecked(true);
    if (level != m_nDetailLevel)
    {
        m_nDetailLevel = level;
        for (std::uint32_t id : {idDetailLow, idDetailMedium, idDetailHigh})
        {
            if (id != chosen)
                m_Actions[id]->setChecked(false);
        }
        SendViewMessage(22, level);
    }
}

// -2 plays the song from the cursor, -1 the pattern from its start, and any other value the
// pattern from the cursor.
void CCtrlPatterns::PlayCommand(MsgParam mode)
{
    if (CModDoc *doc = m_Doc.ModDoc())
    {
        if (mode == -2)
            doc->OnPlaySongFromCursor();
        else if (mode == -1)
            doc->PlayPatternFromStart(true);
        else
            doc->OnPlayPatternFromCursor();
    }
    SendViewMessage(2);
}

// ---- requests and commands

MsgParam CCtrlPatterns::SendViewMessage(std::uint32_t code, MsgParam param)
{
    return CModControlDlg::SendViewMessage(code, param);
}

// Runs the command once control is back in the event loop, not inside the caller. The guarded
// pointer drops it if the pane has been destroyed by then.
void CCtrlPatterns::PostPaneCommand(std::uint32_t command)
{
    QPointer<CCtrlPatterns> self(this);
    QTimer::singleShot(0, this, [self, command] {
        if (self)
            self->OnCommand(command);
    });
}

void CCtrlPatterns::ForwardKeyCommand(std::uint32_t command)
{
    SendPrivateMessage(m_hWndView, ViewMsg::KeyCommand, command, 0);
}

MsgParam CCtrlPatterns::OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam)
{
    return CModControlDlg::OnPrivateMessage(msg, wParam, lParam);
}

MsgParam CCtrlPatterns::OnModCtrlMsg(std::uint32_t code, MsgParam param)
{
    // Refers to the sequence that is current on entry. Case 17 switches sequences, so code after
    // such a switch has to fetch it anew.
    const Sequence &sequence = m_SndFile.m_Sequences();
    switch (code)
    {
    case CtrlMsg::SetViewWnd:
        // The base class handles the new view first; the messages that follow are meant for that
        // view. They hand it the switches, step and detail level, which the pane keeps across
        // views.
        CModControlDlg::OnModCtrlMsg(code, param);
        SendViewMessage(8, IsFollowSong());
        // The player writes the song's flags on every tick: they are read under the lock.
        SendViewMessage(9, [this]
                        {
                            AudioCriticalSection lock;
                            return (m_SndFile.m_SongFlags & SongFlag::PatternLoop) != 0;
                        }());
        SendEditStep();
        SendViewMessage(22, m_nDetailLevel);
        SendViewMessage(11, m_bRecord);
        SendViewMessage(14, m_bVUMeters);
        SendViewMessage(15, m_bPluginNames);
        return 0;
    case CtrlMsg::ActivatePage:
    case CtrlMsg::DeactivatePage:
        return CModControlDlg::OnModCtrlMsg(code, param);
    case 4:
        m_OrderList->setFocus(Qt::OtherFocusReason);
        return 0;
    case 5:
        SendViewMessage(6, param);
        return 0;
    case 6:
    {
        const ORDERINDEX order = m_OrderList->GetCurrentOrder();
        // Gives the pattern at the selected order, or 0 when the selection lies past the end of
        // the list.
        return order < sequence.size() ? sequence[order] : 0;
    }
    case 7:
        // The list moves to the given order only while no range is selected and nothing is being
        // dragged; otherwise a repaint has to do, so the user's selection survives.
        if (m_OrderList->GetSelectionEnd() == COrderList::kNone && !m_OrderList->IsDragging())
            m_OrderList->SelectOrder(static_cast<ORDERINDEX>(param), false, 0, true);
        else
            m_OrderList->viewport()->update();
        return 0;
    case 8:
        m_OrderList->SelectOrder(static_cast<ORDERINDEX>(param), false, 0, true);
        return 0;
    case 9:
        return m_OrderList->GetCurrentOrder();
    case 10:
        m_OrderList->viewport()->update();
        return 0;
    case 11:
    case 12:
        // Code 11 steps back and 12 forward.
        StepInstrument(code == 11 ? -1 : 1);
        return 0;
    case CtrlMsg::SetCurrentInstrument:
    case 19:
        // The answer is 1 when the requested instrument is current afterwards and 0 when it cannot
        // be selected.
        if (param == m_nInstrument)
            return 1;
        // The range is tested before the cast to 16 bits, which would turn 65537 into 1 and select
        // a wrong entry.
        if (param < 0 || param > 0xFFFF || !SelectInstrumentInBox(static_cast<std::uint16_t>(param)))
            return 0;
        // Needed when the box already stands on the item while m_nInstrument differs, as no signal
        // comes then. After a signal it only repeats the message to the view.
        OnInstrumentChanged();
        return 1;
    case 14:
        // 1 toggles following; every other value switches it off. The view has to be told
        // separately, since setChecked does not run the click handler.
        m_FollowSong->setChecked(param == 1 ? !m_FollowSong->isChecked() : false);
        SendViewMessage(8, IsFollowSong());
        SendViewMessage(2);
        return 0;
    case 15:
        SetPatternLoop(param);
        return 0;
    case 16:
        OnCommand(idInsertPattern);
        return 0;
    case 17:
        m_OrderList->OnSequenceCommand(static_cast<std::uint8_t>(param));
        UpdateView(UpdateHint(UpdateHint::Category::Sequences, static_cast<std::uint32_t>(param), 0x20), nullptr);
        return 0;
    case 18:
        return m_nInstrument;
    case 20:
        PlayCommand(param);
        return 0;
    case 21:
        return m_EditSpacing->text().toUInt();
    case 22:
    {
        // Limits both ends: -3 becomes 0 and 5000 becomes 1024. The changed text then runs
        // OnEditStepChanged, which stores the step and sends it to the view.
        const auto step = static_cast<std::uint32_t>(std::clamp<MsgParam>(param, 0, kMaxEditStep));
        m_EditSpacing->setText(QString::number(step));
        return 0;
    }
    case 23:
        return m_bRecord;
    case 24:
        UpdateView(UpdateHint(UpdateHint::Category::Patterns, static_cast<std::uint32_t>(param), 0x40), nullptr);
        return 0;
    case 25:
        m_OrderList->SelectOrder(sequence.PreviousNonSkipOrder(m_OrderList->GetCurrentOrder()), true);
        return 0;
    case 26:
        m_OrderList->SelectOrder(sequence.NextNonSkipOrder(m_OrderList->GetCurrentOrder()), true);
        return 0;
    case 27:
        // -1 toggles, 0 switches off, other values switch on.
        SetRecord(param == -1 ? !m_bRecord : param != 0);
        return 0;
    case 28:
        OnCommand(COrderList::cmdDuplicatePatterns);
        return 0;
    default:
        return 0;
    }
}

// The common entry for toolbar buttons, check boxes and order list commands. It returns true for a
// command dealt with here and false for one the caller has to pass on; ids it does not know go to
// the order list.
bool CCtrlPatterns::OnCommand(std::uint32_t id)
{
    switch (id)
    {
    case idPrevOrder:
    case idNextOrder:
    {
        const ORDERINDEX current = m_OrderList->GetCurrentOrder();
        // At order 0 there is nothing before, so the previous button only moves the focus.
        if (id == idPrevOrder && current > 0)
            m_OrderList->SelectOrder(static_cast<ORDERINDEX>(current - 1), true);
        else if (id == idNextOrder)
            m_OrderList->SelectOrder(static_cast<ORDERINDEX>(current + 1), true);
        m_OrderList->setFocus(Qt::OtherFocusReason);
        return true;
    }
    case idInsertPattern:
    case COrderList::cmdNewPattern:
    case COrderList::cmdDuplicatePatterns:
    case COrderList::cmdMergePatterns:
    {
        // The toolbar button has an id of its own and is mapped to the list's command, so both
        // ways run the same code. When m_PatternCommands is set, it replaces the built-in handling
        // of all three commands.
        const std::uint32_t command = id == idInsertPattern ? std::uint32_t(COrderList::cmdNewPattern) : id;
        if (m_PatternCommands)
            m_PatternCommands(*this, command);
        else if (command == COrderList::cmdNewPattern)
            OnNewPattern();
        else if (command == COrderList::cmdDuplicatePatterns)
            OnDuplicatePatterns();
        else
            OnMergePatterns();
        SendViewMessage(2);
        return true;
    }
    case idPlayPattern:
        PlayCommand(0);
        return true;
    case idReplayPattern:
        PlayCommand(-1);
        return true;
    case idStop:
        if (CModDoc *doc = m_Doc.ModDoc())
        {
            // Playback is paused first and the voices still sounding are then stopped under the
            // audio lock. The lock ends with this block, so the view is not messaged while it is
            // held.
            doc->Host().PauseMod(doc);
            AudioCriticalSection lock;
            m_SndFile.StopAllVoices();
        }
        SendViewMessage(2);
        return true;
    case 32779:
        if (CModDoc *doc = m_Doc.ModDoc())
            doc->Host().PauseMod(nullptr);
        return true;
    case idRecord:
        SetRecord(m_Actions[idRecord]->isChecked());
        SendViewMessage(2);
        return true;
    case idVUMeters:
    case idShowPlugins:
    {
        // The button already shows the new state. The member keeps it for views attached later,
        // the setting for later panes, and the message reaches the present view.
        const bool on = m_Actions[id]->isChecked();
        AppSettings *settings = ViewsHost::Settings();
        if (id == idVUMeters)
        {
            m_bVUMeters = on;
            if (settings)
                settings->m_VUMeters = on;
        } else
        {
            m_bPluginNames = on;
            if (settings)
                settings->m_PluginNames = on;
        }
        SendViewMessage(id == idVUMeters ? 14 : 15, on);
        SendViewMessage(2);
        return true;
    }
    case idPatternProperties:
    case idExpandPattern:
    case idShrinkPattern:
    case 32874:
    case 32875:
    case 32895:
    {
        // The view carries out these commands; the table gives the message for each. The id
        // outlives neither a change of view message numbers nor of the table, so both must be
        // changed together.
        static const std::map<std::uint32_t, std::uint32_t> requests = {
            {idPatternProperties, 13}, {idExpandPattern, 17}, {idShrinkPattern, 18},
            {32874, 19},           {32875, 20},           {32895, 21}};
        if (const auto it = requests.find(id); it != requests.end())
            SendViewMessage(it->second);
        SendViewMessage(2);
        return true;
    }
    case idPlayRow:
    case idUndo:
        // The cast gives null when there is no view or it is of another kind; the command then has
        // no effect but still counts as handled.
        if (auto *view = dynamic_cast<CModScrollView *>(m_hWndView.data()))
            view->OnCommand(id);
        SendViewMessage(2);
        return true;
    case idChordEditor:
        // The view runs the chord editor, as its key command does.
        if (auto *view = dynamic_cast<CModScrollView *>(m_hWndView.data()))
            view->OnCommand(id);
        SendViewMessage(2);
        return true;
    case idMacroConfig:
    case idChannelManager:
        // The document's own commands; the view keeps the focus meanwhile.
        if (CModDoc *doc = m_Doc.ModDoc())
            doc->OnDocumentCommand(DocumentCommandFor(id));
        SendViewMessage(2);
        return true;
    case idDetailLow:
    case idDetailMedium:
    case idDetailHigh:
        // The high button sends 4, not 3.
        SetDetailLevel(id == idDetailLow ? 1 : id == idDetailMedium ? 2 : 4);
        SendViewMessage(2);
        return true;
    case idOverflowPaste:
        // The exclusive or flips just this bit and leaves the other pattern options alone.
        if (AppSettings *settings = ViewsHost::Settings())
            settings->m_PatternSetup = settings->m_PatternSetup.Get() ^ OverflowPaste;
        // Sets the button from the stored option, not from the click. Without settings nothing was
        // stored, and the button goes back to unchecked.
        UpdateView(UpdateHint(UpdateHint::Options), nullptr);
        SendViewMessage(2);
        return true;
    case idFollowSong:
        SendViewMessage(8, IsFollowSong());
        SendViewMessage(2);
        return true;
    case idLoopPattern:
        SetPatternLoop(m_LoopPattern->isChecked());
        SendViewMessage(2);
        return true;
    case idPlugin:
        OnPluginButton();
        return true;
    case 32776:
    case 32777:
        // Song play commands the list passes on; they belong to the main frame.
        return false;
    default:
        // Commands of the order list's own menu that have no case above end here.
        return m_OrderList->OnCommand(id);
    }
}

// Every id but the channel manager's maps to the macro window, so only the two buttons handled
// with it may be passed.
std::uint32_t CCtrlPatterns::DocumentCommandFor(std::uint32_t button)
{
    return button == idChannelManager ? DocCommand::ChannelManager : DocCommand::ZxxMacros;
}

void CCtrlPatterns::UpdateDocumentButtons()
{
    // A button whose window the program cannot open stays disabled rather than doing nothing.
    CModDoc *doc = m_Doc.ModDoc();
    for (std::uint32_t id : {idMacroConfig, idChannelManager})
    {
        CommandUI ui;
        // ui.enabled is looked at only after the document has accepted the command and filled it
        // in. Without a document both buttons are disabled.
        const bool enabled = doc && doc->OnUpdateDocumentCommand(DocumentCommandFor(id), ui) && ui.enabled;
        m_Actions[id]->setEnabled(enabled && (id != idMacroConfig || IsExtendedFormat()));
    }
}

// param says what to show. -1 keeps the present place; other negative values pack a sequence in
// bits 16 to 23 and an order in the low 16 bits, so a value ending in 0x80020005 means sequence 2,
// order 5. A value from 0 up is a pattern number.
void CCtrlPatterns::OnActivatePage(MsgParam param)
{
    UpdateDocumentButtons();
    if (m_RememberedInstrument > 0)
    {
        if (SelectInstrumentInBox(static_cast<std::uint16_t>(m_RememberedInstrument)))
            OnInstrumentChanged();
    }
    m_RememberedInstrument = -1;

    if (param < 0 && param != -1)
    {
        const auto sequence = static_cast<SEQUENCEINDEX>((param >> 16) & 0xFF);
        const auto order = static_cast<ORDERINDEX>(param & 0xFFFF);
        // The sequence is switched before the order is checked, because the order has to exist in
        // the new sequence. Either part is ignored when out of range.
        if (sequence < m_SndFile.m_Sequences.GetNumSequences())
            m_OrderList->OnSequenceCommand(sequence);
        if (order < m_SndFile.m_Sequences().size())
        {
            m_OrderList->SelectOrder(order, true);
            SendViewMessage(6, m_SndFile.m_Sequences()[order]);
        }
        UpdateView(UpdateHint(UpdateHint::Category::Sequences, sequence, 0x20), nullptr);
    } else if (param >= 0 && param < m_SndFile.m_Patterns.Size())
    {
        const auto pattern = static_cast<PATTERNINDEX>(param);
        // The first sequence that holds the pattern wins, and its order becomes the selected one.
        // If none holds it, the order list stays as it is and the view shows the pattern all the
        // same.
        for (SEQUENCEINDEX s = 0; s < m_SndFile.m_Sequences.GetNumSequences(); s++)
        {
            const Sequence &seq = m_SndFile.m_Sequences(s);
            const ORDERINDEX found = seq.empty() ? kOrderIndexInvalid : seq.SearchPattern(pattern, 0, true);
            if (found == kOrderIndexInvalid)
                continue;
            m_OrderList->OnSequenceCommand(s);
            m_OrderList->SelectOrder(found, true);
            UpdateView(UpdateHint(UpdateHint::Category::Sequences, s, 0x20), nullptr);
            break;
        }
        SendViewMessage(6, pattern);
    }

    // Comes after the order has been chosen above, as the state restored here is completed with
    // the pattern the view shows by then.
    if (m_hWndView)
    {
        SendEditStep();
        if (m_bRecord)
            SendViewMessage(11, 1);
        if (CChildFrame *frame = OwnFrame())
        {
            ChildFrameViewState &state = frame->GetViewState();
            // A stored layout may name an order the list no longer has (the file was changed elsewhere):
            // selecting it would grow the song's order list.
            if (state.pendingOrder != 0xFFFF && !m_Doc.IsPlaying() &&
                state.pendingOrder < m_SndFile.m_Sequences().GetLength())
                m_OrderList->SelectOrder(state.pendingOrder, true);
            // Cleared whether or not it was used, so a stored order is tried at one activation
            // only.
            state.pendingOrder = 0xFFFF;
            // The view shows the pattern of the selected order; the cursor and selection come back from where the
            // page was left.
            PatternViewState &kept = state.patterns;
            if (dynamic_cast<CViewPattern *>(m_hWndView.data()) != nullptr)
            {
                // Replaces the stored pattern before the state is handed back; otherwise restoring
                // the cursor would also bring back the pattern of the last visit.
                kept.pattern = static_cast<PATTERNINDEX>(SendViewMessage(7));
                // Only a view made anew since the page was left takes the kept place; the view of a page shown
                // again while it showed keeps its own.
                if (kept.initialized && std::exchange(m_RestoreViewState, false))
                {
                    // The view gets the address of this local object, so it must have taken what
                    // it needs when the call returns. The cursor values were saved as plain
                    // numbers and are wrapped again here.
                    CViewPattern::SavedState restored{true,
                                                      kept.pattern,
                                                      PatternCursor(kept.cursor),
                                                      PatternCursor(kept.selectionStart),
                                                      PatternCursor(kept.selectionEnd),
                                                      static_cast<std::int32_t>(kept.detailLevel),
                                                      kept.order};
                    SendViewMessage(5, reinterpret_cast<MsgParam>(&restored));
                }
            }
        }
        SendViewMessage(2);
    }
    update();
}

void CCtrlPatterns::OnDeactivatePage()
{
    // The play commands of another page start where the pattern editor was left.
    CChildFrame *frame = OwnFrame();
    // Without a frame there is nowhere to keep the state, and only a pattern view can supply it.
    if (frame == nullptr || dynamic_cast<CViewPattern *>(m_hWndView.data()) == nullptr)
        return;
    CViewPattern::SavedState saved;
    // The view fills the local object through the address passed. If it leaves it invalid, the
    // state saved earlier stays untouched.
    SendViewMessage(4, reinterpret_cast<MsgParam>(&saved));
    if (!saved.valid)
        return;
    // Allows one restore; OnActivatePage clears it when it hands the state to the view.
    m_RestoreViewState = true;
    frame->GetViewState().patterns = {true,
                                      saved.pattern,
                                      saved.cursor.value,
                                      saved.selectionStart.value,
                                      saved.selectionEnd.value,
                                      static_cast<std::uint32_t>(saved.detailLevel),
                                      saved.order};
}

// Builds the label, for Undo the name of the step to be undone, and the first bound key. A step
// named "Paste" and the key "Ctrl+Z" give "Undo Paste (Ctrl+Z)". For an id without a tip it
// returns false and leaves text alone.
bool CCtrlPatterns::GetToolTipText(std::uint32_t id, zik::ustring &text)
{
    for (const ToolTip &tip : kToolTips)
    {
        if (tip.id != id)
            continue;
        text = tip.label;
        if (id == idUndo)
        {
            if (const CModDoc *doc = m_Doc.ModDoc(); doc && doc->GetPatternUndo().CanUndo())
                text += u" " + doc->GetPatternUndo().GetUndoName();
        }
        if (tip.command != kcNull)
        {
            const zik::ustring key = IPatternPaneHost::Current().FirstKeyText(static_cast<std::uint32_t>(tip.command));
            if (!key.empty())
                text += u" (" + key + u")";
        }
        return true;
    }
    return false;
}

void CCtrlPatterns::wheelEvent(QWheelEvent *event)
{
    // Only a plain wheel turn scrolls the pattern view from here; with a modifier key or a mouse
    // button held the base class decides.
    if (event->modifiers() == Qt::NoModifier && event->buttons() == Qt::NoButton)
    {
        PostViewMessage(27, event->angleDelta().y());
        event->accept();
        return;
    }
    CModControlDlg::wheelEvent(event);
}

void CCtrlPatterns::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::BackButton || event->button() == Qt::ForwardButton)
    {
        // The side buttons of the mouse use the same requests as the messages 25 and 26, so they
        // pass over skip entries, while the pane's "<<" and ">>" buttons move by exactly one
        // order.
        OnModCtrlMsg(event->button() == Qt::BackButton ? 25 : 26, 0);
        return;
    }
    CModControlDlg::mouseReleaseEvent(event);
}
