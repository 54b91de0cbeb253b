/*
 * Builds a modal editor for the tunings of a song and drives it from one pair of pointers, the
 * active tuning and the active collection. UpdateView pushes that state to the tree, buttons and
 * fields; the field handlers carry typed values back into the tuning, mark its collection as
 * modified and redraw. Ratio, group and fine step edits go through RewriteActive, which exchanges
 * the finished tables under the audio lock. The note fields act as the user types, the other
 * tuning fields when they lose the focus. The widgets must be built before OnInitDialog fills
 * them.
 */
#include "zikdesk/tuning/TuningDialog.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/controls/NumberEdit.h"
#include "zikdesk/tuning/TuningRatioMapWnd.h"

#include "common/NumberText.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

#include <cmath>
#include <cstdlib>
#include <string>

namespace
{
QString Text(const zik::ustring &text)
{
    return QString::fromStdU16String(text);
}

zik::ustring Wide(const QString &text)
{
    return text.toStdU16String();
}

QString FloatText(RATIOTYPE value)
{
    return Text(zik::ToText<zik::ustring>(value));
}

// Limits what the user types and nothing else, so that a stored value longer than the limit is still shown in
// full (a line edit's maximum length would cut it).
class TypingLimit final : public QValidator
{
public:
    TypingLimit(int length, QObject *parent) : QValidator(parent), m_Length(length) {}
    // Invalid makes the line edit refuse the keystroke: with a limit of 2, "12" is accepted and
    // "123" is not. Only the length is checked, so the handlers still have to parse the text and
    // test its range.
    State validate(QString &input, int &) const override { return input.size() <= m_Length ? Acceptable : Invalid; }

private:
    int m_Length;
};
} // namespace

CTuningDialog::CTuningDialog(QWidget *parent, INSTRUMENTINDEX instrument, CSoundFile &song)
    : QDialog(parent), m_Song(song)
{
    // A song without a collection gets an empty one, so the first entry of m_Collections is never
    // null and RunTuningDialog can ask for its status afterwards.
    if (!m_Song.m_TuneSpecificTunings)
        m_Song.m_TuneSpecificTunings = std::make_unique<TuningCollection>();
    TuningCollection *own = m_Song.m_TuneSpecificTunings.get();
    m_Collections.push_back(own);
    m_CollectionNames[own] = u"Tunings";
    // Instruments are counted from 1. Number 0, a number past the last one or an empty slot opens
    // the dialog without picking a tuning.
    if (instrument >= 1 && instrument <= m_Song.GetNumInstruments() && m_Song.m_Instruments[instrument])
        m_ActiveTuning = m_Song.m_Instruments[instrument]->m_Tuning;
    setWindowTitle(QStringLiteral("Tuning Properties"));
    // The collection list and the active tuning must be set by now: OnInitDialog builds the tree
    // from the one and looks up the other, using the widgets BuildControls makes.
    BuildControls();
    OnInitDialog();
}

CTuningDialog::~CTuningDialog()
{
    // The child windows outlive the members they report to: nothing they do while they go may reach them.
    m_Tree->blockSignals(true);
    // The lambdas connected to these fields look into m_Edits and other members, and the
    // connections last until the base class is destroyed, which is after the members are gone.
    for (const auto &[id, edit] : m_Edits)
    {
        edit->removeEventFilter(this);
        edit->blockSignals(true);
    }
    m_RatioMap->Init(nullptr, nullptr);
}

void CTuningDialog::BuildControls()
{
    auto *layout = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    m_Tree = new CTuningTreeCtrl(*this, this);
    left->addWidget(m_Tree, 1);
    auto *buttons = new QGridLayout;
    // Buttons are kept by id, so that UpdateView can enable them without a member for each.
    // Auto-default is turned off because Return in a field would otherwise click one of them.
    const auto addButton = [&](std::uint32_t id, const char *text, int row, int column) {
        auto *button = new QPushButton(QString::fromLatin1(text), this);
        button->setAutoDefault(false);
        m_Buttons[id] = button;
        buttons->addWidget(button, row, column);
        return button;
    };
    connect(addButton(IdNew, "New...", 0, 0), &QPushButton::clicked, this, [this] { OnNewButton(); });
    connect(addButton(IdRemove, "Remove", 0, 1), &QPushButton::clicked, this, [this] { OnRemoveButton(); });
    connect(addButton(IdLoad, "Load...", 1, 0), &QPushButton::clicked, this, [this] { OnImport(); });
    connect(addButton(IdSave, "Save As...", 1, 1), &QPushButton::clicked, this, [this] { OnExport(); });
    left->addLayout(buttons);
    layout->addLayout(left, 1);

    auto *right = new QGridLayout;
    // Every field made here reports to eventFilter, which is how the handlers learn that the focus
    // has left it.
    const auto addEdit = [&](std::uint32_t id, QLineEdit *edit) {
        m_Edits[id] = edit;
        edit->installEventFilter(this);
        return edit;
    };
    int row = 0;
    right->addWidget(new QLabel(QStringLiteral("Name:"), this), row, 0);
    right->addWidget(addEdit(IdName, new QLineEdit(this)), row++, 1, 1, 3);
    right->addWidget(new QLabel(QStringLiteral("Tuning Type:"), this), row, 0);
    m_TypeList = new QComboBox(this);
    right->addWidget(m_TypeList, row++, 1, 1, 3);
    right->addWidget(new QLabel(QStringLiteral("Group Size:"), this), row, 0);
    right->addWidget(addEdit(IdGroupSize, new QLineEdit(this)), row, 1);
    right->addWidget(new QLabel(QStringLiteral("Group Ratio:"), this), row, 2);
    m_GroupRatio = new CNumberEdit(this);
    right->addWidget(addEdit(IdGroupRatio, m_GroupRatio), row++, 3);
    right->addWidget(new QLabel(QStringLiteral("Finetune Steps:"), this), row, 0);
    right->addWidget(addEdit(IdFineSteps, new QLineEdit(this)), row++, 1);
    right->addWidget(new QLabel(QStringLiteral("Multiply all ratios by"), this), row, 0);
    right->addWidget(addEdit(IdFactor, new QLineEdit(this)), row, 1, 1, 2);
    auto *apply = new QPushButton(QStringLiteral("Apply"), this);
    apply->setAutoDefault(false);
    m_Buttons[IdApply] = apply;
    connect(apply, &QPushButton::clicked, this, [this] { OnApply(); });
    right->addWidget(apply, row++, 3);

    auto *captions = new QHBoxLayout;
    for (const char *caption : {"Note", "Name", "Ratio", "Cents"})
        captions->addWidget(new QLabel(QString::fromLatin1(caption), this), 1, Qt::AlignHCenter);
    right->addLayout(captions, row++, 0, 1, 4);
    m_RatioMap = new CTuningRatioMapWnd(this);
    m_RatioMap->setMinimumSize(240, 200);
    right->addWidget(m_RatioMap, row++, 0, 1, 4);
    right->addWidget(new QLabel(QStringLiteral("Name"), this), row, 0, 1, 2);
    right->addWidget(new QLabel(QStringLiteral("Ratio"), this), row++, 2, 1, 2);
    right->addWidget(addEdit(IdNoteName, new QLineEdit(this)), row, 0, 1, 2);
    m_NoteRatio = new CNumberEdit(this);
    right->addWidget(addEdit(IdNoteRatio, m_NoteRatio), row++, 2, 1, 2);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    // Return in a field must not close the dialog: the fields act when they lose the focus.
    ok->setAutoDefault(false);
    m_Buttons[IdOK] = ok;
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    right->addWidget(ok, row++, 3);
    layout->addLayout(right, 1);

    connect(m_Tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *) { OnTreeSelChanged(current); });
    // textEdited comes from the user's typing only, not from setText. ShowNote can therefore fill
    // both note fields without the value being written back into the tuning.
    connect(m_Edits[IdNoteName], &QLineEdit::textEdited, this, [this] { OnNoteNameEdited(); });
    connect(m_Edits[IdNoteRatio], &QLineEdit::textEdited, this, [this] { OnNoteRatioEdited(); });
}

void CTuningDialog::OnInitDialog()
{
    m_GroupRatio->AllowNegative(false);
    m_NoteRatio->AllowNegative(false);
    m_RatioMap->Init(this, nullptr);
    // Without a tuning the note list has nothing to show until one is chosen.
    m_RatioMap->setVisible(false);
    m_Tree->ClearRecords();
    for (TuningCollection *collection : m_Collections)
        AddCollectionItem(collection);
    // An instrument may use a tuning that is in none of the listed collections. It is dropped
    // here, since there is no collection to show it under or to mark as modified.
    m_ActiveCollection = FindCollection(m_ActiveTuning);
    if (!m_ActiveCollection)
        m_ActiveTuning = nullptr;
    // The order matters: SetTypeSelection picks entries by index, 0 for General, 1 for
    // GroupGeometric and 2 for Geometric.
    m_TypeList->addItem(QStringLiteral("General"), int(TuningType::General));
    m_TypeList->addItem(QStringLiteral("GroupGeometric"), int(TuningType::GroupGeometric));
    m_TypeList->addItem(QStringLiteral("Geometric"), int(TuningType::Geometric));
    m_TypeList->setEnabled(false);
    m_Buttons[IdApply]->setEnabled(false);
    // At most two characters for the group size and three for the fine steps, so 99 and 999 are
    // the largest numbers that can be typed. Each validator is owned by its field.
    m_Edits[IdGroupSize]->setValidator(new TypingLimit(2, m_Edits[IdGroupSize]));
    m_Edits[IdFineSteps]->setValidator(new TypingLimit(3, m_Edits[IdFineSteps]));
    if (m_ActiveTuning)
    {
        // Selects the note just above the middle of the range. The difference is taken in 32 bits:
        // for -64 to 63 it is 127, half of that is 63, and -64 + 63 + 1 gives note 0.
        const NoteRange range = m_ActiveTuning->GetNoteRange();
        m_RatioMap->SetSelectedNote(
            static_cast<NOTEINDEXTYPE>(range.first + (std::int32_t(range.last) - range.first) / 2 + 1));
    }
    UpdateView(HintAll);
}

bool CTuningDialog::GetModifiedStatus(const TuningCollection *collection) const
{
    // A collection without an entry counts as unmodified. The lookup uses find because operator[]
    // would add an entry and is not available in a const method.
    const auto it = m_Modified.find(collection);
    return it != m_Modified.end() && it->second;
}

void CTuningDialog::SetModified(TuningCollection *collection)
{
    // Null is accepted because MarkActiveModified passes on whatever FindCollection returns, which
    // is null when no collection holds the tuning.
    if (collection)
        m_Modified[collection] = true;
}

void CTuningDialog::MarkActiveModified()
{
    SetModified(FindCollection(m_ActiveTuning));
}

bool CTuningDialog::IsLoaded(const TuningCollection *collection) const
{
    for (const auto &loaded : m_LoadedCollections)
    {
        if (loaded.get() == collection)
            return true;
    }
    return false;
}

TuningCollection *CTuningDialog::FindCollection(const Tuning *tuning) const
{
    if (!tuning)
        return nullptr;
    for (TuningCollection *collection : m_Collections)
    {
        // An index below the number of tunings means the collection holds this one. The song's
        // collection is first in the list, so it is also searched first.
        if (collection->IndexOf(tuning) < collection->GetNumTunings())
            return collection;
    }
    return nullptr;
}

void CTuningDialog::SetTypeSelection()
{
    // Needs an active tuning; the callers test for one. A type list with fewer than three entries
    // sets m_Error, which the next UpdateView turns into a message and the end of the dialog.
    const TuningType type = m_ActiveTuning->GetType();
    m_TypeList->setCurrentIndex(type == TuningType::Geometric ? 2 : type == TuningType::GroupGeometric ? 1 : 0);
    if (m_TypeList->count() < 3)
        m_Error = true;
}

void CTuningDialog::UpdateView(int hint)
{
    if (m_Error)
    {
        // The state is reset before the message appears: an UpdateView reached while it is open
        // does not report again, and with no active tuning a field losing the focus changes
        // nothing.
        m_Error = false;
        m_ActiveTuning = nullptr;
        m_ActiveCollection = nullptr;
        MessageReport::Message(MessageKind::Information, u"Dialog encountered an error and needs to close", this);
        accept();
        return;
    }
    // HintFields leaves the tree alone; any other hint also selects the active item and renews its
    // text, which is how a changed name gets there.
    if (hint != HintFields)
    {
        // An active tuning takes precedence over the collection, so the collection's own item is
        // looked up only when no tuning is chosen.
        const TuningRelation relation = m_ActiveTuning ? TuningRelation{m_ActiveTuning, nullptr}
                                                       : TuningRelation{nullptr, m_ActiveCollection};
        if (QTreeWidgetItem *item = m_Tree->GetItem(relation))
        {
            // Selecting the item makes its collection the active one, as a click on it would.
            if (m_ActiveTuning)
                m_ActiveCollection = FindCollection(m_ActiveTuning);
            // Without the blocker, setCurrentItem would emit currentItemChanged and run
            // OnTreeSelChanged from inside this update.
            const QSignalBlocker quiet(m_Tree);
            m_Tree->setCurrentItem(item);
            if (m_ActiveTuning)
                item->setText(0, Text(m_ActiveTuning->GetName()));
            else
                item->setText(0, Text((IsLoaded(m_ActiveCollection) ? zik::ustring(u"loaded: ") : zik::ustring()) +
                                      m_CollectionNames[m_ActiveCollection]));
        }
    }
    if (!m_ActiveCollection)
        return;

    m_Buttons[IdNew]->setEnabled(true);
    m_Buttons[IdLoad]->setEnabled(true);
    m_Buttons[IdSave]->setEnabled(true);
    // Tunings can be removed only from the song's collection, while a collection can be removed
    // only if it is not the song's.
    m_Buttons[IdRemove]->setEnabled(m_ActiveTuning ? IsSongCollection(FindCollection(m_ActiveTuning))
                                                   : !IsSongCollection(m_ActiveCollection));

    if (m_ActiveTuning)
    {
        // An even hint other than HintAll ends here, with the tree and buttons up to date and the
        // fields untouched.
        if (hint % 2 == 0 && hint != HintAll)
            return;
        SetTypeSelection();
        m_Edits[IdName]->setText(Text(m_ActiveTuning->GetName()));
        m_Edits[IdFineSteps]->setText(QString::number(m_ActiveTuning->GetFineStepCount()));
        m_RatioMap->SetTuning(m_ActiveTuning);
        m_RatioMap->show();
        m_RatioMap->update();
        ShowNote(m_RatioMap->GetSelectedNote());

        const TuningType type = m_ActiveTuning->GetType();
        // A General tuning has no group, so both group fields are emptied and disabled rather than
        // showing a meaningless number.
        const bool groups = type == TuningType::GroupGeometric || type == TuningType::Geometric;
        m_Edits[IdGroupSize]->setEnabled(groups);
        m_Edits[IdGroupRatio]->setEnabled(groups);
        m_Edits[IdGroupSize]->setText(groups ? QString::number(m_ActiveTuning->GetGroupSize()) : QString());
        m_Edits[IdGroupRatio]->setText(groups ? FloatText(m_ActiveTuning->GetGroupRatio()) : QString());

        const bool readOnly = !IsSongCollection(m_ActiveCollection);
        for (std::uint32_t id : {IdGroupSize, IdGroupRatio, IdNoteName, IdFineSteps, IdName})
            m_Edits[id]->setReadOnly(readOnly);
        // The ratios of a Geometric tuning all follow from its group size and group ratio. A
        // single ratio or a common factor would break that, so those two fields stay locked even
        // in the song's collection.
        const bool geometric = type == TuningType::Geometric;
        m_Edits[IdNoteRatio]->setReadOnly(readOnly || geometric);
        m_Edits[IdFactor]->setReadOnly(readOnly || geometric);
        m_Buttons[IdApply]->setEnabled(!readOnly && !geometric);
        m_TypeList->setEnabled(false);
    }
    else
    {
        // With only a collection chosen there is nothing to edit. The map is hidden and given a
        // null tuning, so it does not keep pointing at the previous one.
        for (std::uint32_t id : {IdName, IdGroupSize, IdGroupRatio, IdNoteRatio, IdNoteName, IdFactor, IdFineSteps})
            m_Edits[id]->clear();
        m_TypeList->setCurrentIndex(-1);
        m_RatioMap->hide();
        m_RatioMap->SetTuning(nullptr);
    }
}

void CTuningDialog::ShowNote(NOTEINDEXTYPE note)
{
    if (!m_ActiveTuning)
        return;
    // A note outside the tuning's range is shown with the ratio 1 instead of being looked up in
    // the table.
    m_Edits[IdNoteRatio]->setText(
        FloatText(m_ActiveTuning->IsValidNote(note) ? m_ActiveTuning->GetRatio(note) : RATIOTYPE(1)));
    m_Edits[IdNoteName]->setText(Text(m_ActiveTuning->GetNoteName(note, false)));
}

bool CTuningDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The handlers use m_ActiveTuning without testing it, so this condition is what protects them
    // from null. The note fields have already been applied while typing; leaving them only shows
    // the stored values again, such as a name cut to its limit. The event is then passed on, as
    // the field needs it too.
    if (event->type() == QEvent::FocusOut && m_ActiveTuning)
    {
        if (watched == m_Edits[IdName])
            OnNameLeft();
        else if (watched == m_Edits[IdFineSteps])
            OnFineStepsLeft();
        else if (watched == m_Edits[IdGroupSize])
            OnGroupSizeLeft();
        else if (watched == m_Edits[IdGroupRatio])
            OnGroupRatioLeft();
        else if (watched == m_Edits[IdNoteName] || watched == m_Edits[IdNoteRatio])
            UpdateView(HintFields);
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Field handlers.

void CTuningDialog::OnNameLeft()
{
    // A tuning outside the song's collection cannot be edited, so leaving its fields changes nothing.
    if (m_Edits[IdName]->isReadOnly())
        return;
    m_ActiveTuning->SetName(Wide(m_Edits[IdName]->text()));
    MarkActiveModified();
    // Two calls are needed: HintFields skips the tree, and the second call renews the name on the
    // tuning's item.
    UpdateView(HintFields);
    UpdateView(HintTreeItem);
}

void CTuningDialog::OnFineStepsLeft()
{
    if (m_Edits[IdFineSteps]->isReadOnly())
        return;
    std::int32_t steps = zik::ParseNumber<std::int32_t>(Wide(m_Edits[IdFineSteps]->text()));
    // Negative numbers end up at the maximum, just like numbers that are too large. The field is
    // filled from the tuning afterwards, so the user sees the count actually in use.
    if (steps < 0 || steps > std::int32_t(Tuning::kMaxFineSteps))
        steps = std::int32_t(Tuning::kMaxFineSteps);
    RewriteActive([steps](Tuning &tuning) {
        tuning.SetFineStepCount(std::uint32_t(steps));
        return true;
    });
    m_Edits[IdFineSteps]->setText(QString::number(m_ActiveTuning->GetFineStepCount()));
    MarkActiveModified();
}

void CTuningDialog::OnGroupSizeLeft()
{
    if (m_Edits[IdGroupSize]->isReadOnly())
        return;
    // The text is read as unsigned 16 bits and then made signed, so 40000 becomes -25536 and is
    // turned away together with 0.
    const auto size = static_cast<std::int16_t>(zik::ParseNumber<std::uint16_t>(Wide(m_Edits[IdGroupSize]->text())));
    if (size <= 0)
        return;
    // The group ratio is kept and the table is built anew for the new size. For a General tuning
    // the edit returns false, and RewriteActive discards the copy.
    RewriteActive([size](Tuning &tuning) {
        if (tuning.GetType() == TuningType::GroupGeometric)
            return tuning.MakeGroupGeometric(size, tuning.GetGroupRatio(), 0);
        if (tuning.GetType() == TuningType::Geometric)
            return tuning.MakeGeometric(size, tuning.GetGroupRatio(), tuning.GetNoteRange());
        return false;
    });
    MarkActiveModified();
    UpdateView(HintFields);
}

void CTuningDialog::OnGroupRatioLeft()
{
    if (m_Edits[IdGroupRatio]->isReadOnly())
        return;
    double value = 0;
    if (!m_GroupRatio->GetDecimalValue(value))
        return;
    const auto ratio = static_cast<RATIOTYPE>(value);
    // A ratio of 0 leaves the tuning's table alone, and the UpdateView below puts the stored ratio
    // back into the field.
    if (ratio > 0)
    {
        RewriteActive([ratio](Tuning &tuning) {
            if (tuning.GetType() == TuningType::GroupGeometric)
                return tuning.MakeGroupGeometric(tuning.GetGroupSize(), ratio, 0);
            if (tuning.GetType() == TuningType::Geometric)
                return tuning.MakeGeometric(tuning.GetGroupSize(), ratio, tuning.GetNoteRange());
            return false;
        });
    }
    MarkActiveModified();
    UpdateView(HintFields);
}

void CTuningDialog::OnNoteNameEdited()
{
    if (!m_ActiveTuning || m_Edits[IdNoteName]->isReadOnly())
        return;
    zik::ustring name = Wide(m_Edits[IdNoteName]->text());
    if (name.size() > 3)
        name.resize(3);
    const NOTEINDEXTYPE note = m_RatioMap->GetSelectedNote();
    // Tunings with groups name the positions in the group.
    std::int32_t key = note;
    if (m_ActiveTuning->GetGroupSize() > 0)
    {
        const std::int32_t size = m_ActiveTuning->GetGroupSize();
        // The % operator keeps the sign of the note, so the size is added before the second one.
        // With 12 notes, note -1 gives -1, then 11, and stays 11; note 12 gives 0, then 12, then
        // 0.
        key = ((note % size) + size) % size;
    }
    m_ActiveTuning->SetNoteName(static_cast<NOTEINDEXTYPE>(key), name);
    MarkActiveModified();
    m_RatioMap->update();
}

void CTuningDialog::OnNoteRatioEdited()
{
    if (!m_ActiveTuning || m_Edits[IdNoteRatio]->isReadOnly())
        return;
    double value = 0;
    if (!m_NoteRatio->GetDecimalValue(value))
        return;
    const TuningType type = m_ActiveTuning->GetType();
    if (type == TuningType::General || type == TuningType::GroupGeometric)
        EnterRatio(m_RatioMap->GetSelectedNote(), static_cast<RATIOTYPE>(value));
    // Only the type and the map are refreshed. UpdateView would rewrite the ratio field, and with
    // it the text the user is still typing.
    MarkActiveModified();
    SetTypeSelection();
    m_RatioMap->update();
}

// The player reads the tuning's tables while they change: the edit works on a copy, which is swapped in under the
// audio lock, so that the lock is held for no allocation and the old tables are freed after it.
bool CTuningDialog::RewriteActive(const std::function<bool(Tuning &)> &edit)
{
    if (!m_ActiveTuning)
        return false;
    Tuning edited(*m_ActiveTuning);
    // A rejected edit has touched only the copy, so the active tuning keeps its old tables.
    if (!edit(edited))
        return false;
    {
        AudioCriticalSection lock;
        // The contents are swapped, not the object: instruments and collections that point at this
        // tuning keep a valid pointer.
        std::swap(*m_ActiveTuning, edited);
    }
    return true;
}

// The group-geometric table is its group repeated: a new ratio for one note is a new ratio for its place in the
// group, and the table is rebuilt from the group so every repetition follows.
void CTuningDialog::EnterRatio(NOTEINDEXTYPE note, RATIOTYPE value)
{
    RewriteActive([note, value](Tuning &tuning) {
        // A tuning read without ratios first gets the default table, so that the note has a place in it.
        const bool filled = tuning.FillEmptyRatios();
        // Returning filled keeps a newly made default table even when the note itself cannot be
        // set; plain false would throw it away with the copy.
        if (!tuning.IsValidNote(note))
            return filled;
        if (tuning.GetType() == TuningType::General)
            return tuning.SetRatio(note, value) || filled;
        const std::int32_t size = tuning.GetGroupSize();
        // A damaged file may give a group of no notes: then only the note itself could change, and the table
        // cannot hold a ratio of its own for it, so nothing does.
        if (size <= 0)
            return filled;
        const RATIOTYPE groupRatio = tuning.GetGroupRatio();
        // Division rounded down, also below zero, so that the position is always from 0 to size -
        // 1. With 12 notes, note 14 is group 1, position 2; note -1 is group -(12 / 12) = -1,
        // position 11; note -12 is group -1, position 0.
        const std::int32_t group = note >= 0 ? note / size : -((-note + size - 1) / size);
        const std::int32_t position = note - group * size;
        std::vector<RATIOTYPE> ratios(static_cast<std::size_t>(size));
        for (std::int32_t i = 0; i < size; i++)
            ratios[std::size_t(i)] = tuning.GetRatio(static_cast<NOTEINDEXTYPE>(i));
        // The table wants the ratio as it is in group 0, so the group's share is divided out. With
        // a group ratio of 2, entering 3 for note 14 stores 3 * 2^-1 = 1.5 at position 2, and note
        // 14 comes out as 3 again.
        ratios[std::size_t(position)] = value * std::pow(groupRatio, float(-group));
        return tuning.MakeGroupGeometric(ratios, groupRatio, tuning.GetNoteRange(), 0) || filled;
    });
}

void CTuningDialog::OnApply()
{
    if (!m_ActiveTuning || m_Edits[IdFactor]->text().isEmpty())
        return;
    const float factor = zik::ParseNumber<float>(Wide(m_Edits[IdFactor]->text()));
    if (factor > 0)
    {
        RewriteActive([factor](Tuning &tuning) {
            const NoteRange range = tuning.GetNoteRange();
            if (tuning.GetType() == TuningType::General)
            {
                // The last note belongs to the range, hence the <=.
                for (std::int32_t note = range.first; note <= range.last; note++)
                    tuning.SetRatio(static_cast<NOTEINDEXTYPE>(note),
                                    tuning.GetRatio(static_cast<NOTEINDEXTYPE>(note)) * factor);
                return true;
            }
            if (tuning.GetType() == TuningType::GroupGeometric && tuning.GetGroupSize() > 0)
            {
                // Scaling one group is enough: the group ratio stays the same, so each repetition
                // built from it carries the factor once. Multiplying the group ratio too would
                // apply it again with every group.
                std::vector<RATIOTYPE> ratios(static_cast<std::size_t>(tuning.GetGroupSize()));
                for (std::size_t i = 0; i < ratios.size(); i++)
                    ratios[i] = tuning.GetRatio(static_cast<NOTEINDEXTYPE>(i)) * factor;
                return tuning.MakeGroupGeometric(ratios, tuning.GetGroupRatio(), range, 0);
            }
            return false;
        });
    }
    MarkActiveModified();
    // The field is emptied so that a second click on Apply does not multiply the ratios again.
    m_Edits[IdFactor]->clear();
    m_RatioMap->update();
}

bool RunTuningDialog(QWidget *parent, INSTRUMENTINDEX instrument, CSoundFile &song,
                     std::function<void(const Tuning *)> onRemoved)
{
    CTuningDialog dialog(parent, instrument, song);
    // The handler has to be set before exec, which returns only when the dialog is closed;
    // removals happen in between.
    dialog.SetTuningRemovedHandler(std::move(onRemoved));
    dialog.exec();
    // Only the song's own collection is reported. Changes to the list of loaded collections do not
    // make the result true.
    return dialog.GetModifiedStatus(song.m_TuneSpecificTunings.get());
}
