/*
 * Lists the settings container as a filterable tree and lets the user change single values in
 * place. ReFill builds the rows and m_Paths together; each setting row stores an index into
 * m_Paths, through which OnEditItem and Row get back to the setting. An edit is written at once
 * and also remembered in m_Edits, because the OK of another page may overwrite it. OnSetActive
 * connects to the sheet's accepted signal, whose handler writes the remembered edits once more.
 */
#include "zikdesk/setup/OptionsAdvanced.h"

#include "soundlib/Sndfile.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/InputDlg.h"
#include "zikdesk/mainwnd/SetupSheet.h"
#include "zikdesk/settings/SettingsContainer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

namespace
{

// Both roles are kept on column 0. PathRole is the row's index into m_Paths; section rows have
// none, and that is how the code tells them from settings.
constexpr int PathRole = Qt::UserRole;
constexpr int TintRole = Qt::UserRole + 1;

// The kind alone: the program type's tag is not the user's business here.
QString KindName(const SettingValue &value)
{
    const QString type = QString::fromStdU16String(value.FormatTypeAsString());
    // Keeps the part before the first colon, or the whole text if it has none.
    return type.section(u':', 0, 0);
}

QString ValueText(const SettingValue &value)
{
    return QString::fromStdU16String(value.FormatAsString());
}

} // namespace

COptionsAdvanced::COptionsAdvanced(AppSettings &settings, bool groups, QWidget *parent)
    : CSetupPageBase(SetupPage::Advanced, parent), m_Settings(settings), m_Groups(groups)
{
    auto *layout = new QVBoxLayout(this);
    auto *warning = new QLabel(tr("Warning:\nChanging advanced settings might cause stability problems.\nYou should "
                                  "only continue if you know what you are doing."),
                               this);
    layout->addWidget(warning);
    auto *filterRow = new QHBoxLayout;
    auto *filterLabel = new QLabel(tr("&Find:"), this);
    m_Filter = Named(new QLineEdit(this), 1101);
    filterLabel->setBuddy(m_Filter);
    auto *save = Named(new QPushButton(tr("&Save now"), this), 1001);
    save->setAutoDefault(false);
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(m_Filter, 1);
    filterRow->addWidget(save);
    layout->addLayout(filterRow);

    m_List = Named(new QTreeWidget(this), 2072);
    m_List->setColumnCount(4);
    m_List->setHeaderLabels({tr("Setting"), tr("Type"), tr("Value"), tr("Default")});
    m_List->header()->setSectionsClickable(false);
    m_List->setSelectionMode(QAbstractItemView::SingleSelection);
    m_List->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_List->setAllColumnsShowFocus(true);
    m_List->setRootIsDecorated(m_Groups);
    m_List->setUniformRowHeights(true);
    // Flat layout first, grouped second. Both add up to 392, but grouped rows show only the key,
    // so they give some of the name's width to the value columns.
    const int widths[2][4] = {{200, 40, 100, 52}, {150, 40, 140, 62}};
    for (int column = 0; column < 4; column++)
        m_List->setColumnWidth(column, Scaled(widths[m_Groups ? 1 : 0][column]));
    layout->addWidget(m_List, 1);

    // Enter is the page's on every control, "&Save now" included: a button that is not the default passes it on
    // to the sheet, whose OK would close the page unasked.
    installEventFilter(this);
    // Reaches the children that exist at this point, so controls must be created above this loop
    // to be covered. The input dialog opened by OnEditItem comes later and keeps its own Enter.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
    connect(m_Filter, &QLineEdit::textChanged, this, [this] { ReFill(); });
    connect(m_List, &QTreeWidget::itemDoubleClicked, this, [this] { OnEditItem(); });
    connect(save, &QPushButton::clicked, this,
            [this]
            {
                m_Settings.SaveSettings();
                m_Settings.GetContainer().WriteUnsavedChanges();
            });
    ReFill();
}

void COptionsAdvanced::OnSetActive()
{
    // The sheet's accepted signal comes after every page's OK.
    if (CSetupSheet *sheet = CSetupSheet::Of(this); sheet && !m_FollowsSheet)
    {
        connect(sheet, &QDialog::accepted, this, [this] { OnSheetAccepted(); });
        m_FollowsSheet = true;
    }
    // Filled again on each visit, so values changed elsewhere since the last one show up.
    ReFill();
    CSetupPageBase::OnSetActive();
}

void COptionsAdvanced::ReFill()
{
    SettingsContainer &conf = m_Settings.GetContainer();
    m_List->setUpdatesEnabled(false);
    m_List->clear();
    // Rows and paths have to be cleared together, since an old row's index would point at a
    // different setting in the new list.
    m_Paths.clear();
    m_Paths.reserve(conf.size());
    const QString filter = m_Filter->text().toLower();
    std::unordered_map<zik::ustring, QTreeWidgetItem *> groups;
    for (const auto &[path, state] : conf)
    {
        if (!filter.isEmpty())
        {
            // The "=" is part of the searched text, so a filter of "=1" finds settings whose value
            // begins with 1.
            const QString searched =
                QString::fromStdU16String(path.ToDottedString() + u"=" + state.value.FormatAsString()).toLower();
            if (!searched.contains(filter))
                continue;
        }
        QTreeWidgetItem *row = nullptr;
        if (m_Groups)
        {
            // A reference to the map's slot, which is null the first time a section is seen;
            // assigning to it below records the new group. Groups are created only for rows that
            // passed the filter, so no empty section appears.
            QTreeWidgetItem *&group = groups[path.section];
            if (!group)
            {
                group = new QTreeWidgetItem(m_List, {QString::fromStdU16String(path.section)});
                group->setFlags(Qt::ItemIsEnabled);
                group->setFirstColumnSpanned(true);
                group->setExpanded(true);
            }
            row = new QTreeWidgetItem(group, {QString::fromStdU16String(path.key)});
        }
        else
        {
            row = new QTreeWidgetItem(m_List, {QString::fromStdU16String(path.ToDottedString())});
        }
        // Taken before the push_back, so the first row gets 0 and its path lands at position 0.
        // The index moves with the row, which keeps it valid after the sort below.
        row->setData(0, PathRole, static_cast<qulonglong>(m_Paths.size()));
        m_Paths.push_back(path);
        ShowRow(*row, path);
    }
    m_List->sortItems(0, Qt::AscendingOrder);
    m_List->setUpdatesEnabled(true);
}

void COptionsAdvanced::ShowRow(QTreeWidgetItem &row, const SettingPath &path)
{
    const SettingState *state = m_Settings.GetContainer().Find(path);
    if (!state)
        return;
    row.setText(1, KindName(state->value));
    row.setText(2, ValueText(state->value));
    row.setText(3, ValueText(state->defaultValue));
    // Compares the values themselves, not the texts shown in the two columns.
    const bool changed = !(state->value == state->defaultValue);
    row.setData(0, TintRole, changed);
    // A tenth of the text colour over the background, channel by channel.
    const QPalette palette = m_List->palette();
    // Black text on white gives (0 + 255 * 9) / 10 = 229 for each channel, a light grey. An
    // unchanged row gets an empty brush, which removes the tint after a value returns to its
    // default.
    const QColor text = palette.color(QPalette::Text), base = palette.color(QPalette::Base);
    const QColor tint((text.red() + base.red() * 9) / 10, (text.green() + base.green() * 9) / 10,
                      (text.blue() + base.blue() * 9) / 10);
    for (int column = 0; column < 4; column++)
        row.setBackground(column, changed ? QBrush(tint) : QBrush());
}

bool COptionsAdvanced::IsTinted(const QTreeWidgetItem &row)
{
    return row.data(0, TintRole).toBool();
}

QTreeWidgetItem *COptionsAdvanced::Row(const SettingPath &path) const
{
    for (QTreeWidgetItemIterator it(m_List); *it; ++it)
    {
        const QVariant index = (*it)->data(0, PathRole);
        // The validity test matters: an invalid QVariant converts to 0, so a section row would
        // otherwise pass for the first setting.
        if (index.isValid() && index.toULongLong() < m_Paths.size() && m_Paths[index.toULongLong()] == path)
            return *it;
    }
    return nullptr;
}

void COptionsAdvanced::OnEditItem()
{
    QTreeWidgetItem *row = m_List->currentItem();
    if (!row || !row->isSelected() || !row->data(0, PathRole).isValid())
        return;
    const std::size_t index = row->data(0, PathRole).toULongLong();
    if (index >= m_Paths.size())
        return;
    // Path and value are copied, so nothing from the container is held across the dialog or the
    // write.
    const SettingPath path = m_Paths[index];
    SettingsContainer &conf = m_Settings.GetContainer();
    const SettingState *state = conf.Find(path);
    if (!state)
        return;
    SettingValue value = state->value;
    if (value.GetType() == SettingType::Bool)
    {
        // The type tag is passed along, so the flipped value keeps the tag of the one it replaces.
        value = SettingValue(!value.AsBool(), value.GetTypeTag());
    }
    else
    {
        CInputDlg dialog(this,
                         QStringLiteral("Enter new value for ") + QString::fromStdU16String(path.ToDottedString()),
                         ValueText(value));
        if (dialog.DoModal() != QDialog::Accepted)
            return;
        value.SetFromString(dialog.resultAsString.toStdU16String());
    }
    m_Settings.WriteStoredValue(path, value);
    // One entry for each path, holding the latest value: setting A to 1, B to 2 and then A to 3
    // leaves A = 3 and B = 2.
    const auto edit = std::find_if(m_Edits.begin(), m_Edits.end(), [&](const auto &e) { return e.first == path; });
    if (edit != m_Edits.end())
        edit->second = value;
    else
        m_Edits.emplace_back(path, value);
    ShowRow(*row, path);
    SetModified();
}

bool COptionsAdvanced::eventFilter(QObject *watched, QEvent *event)
{
    // Enter edits the selected row wherever it is pressed on the page, never the sheet's OK.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)
    {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
        {
            // One key stroke can arrive first as ShortcutOverride and then as KeyPress. Both are
            // consumed, but only the second edits; otherwise a bool could flip twice and end where
            // it started.
            if (event->type() == QEvent::KeyPress)
                OnEditItem();
            event->accept();
            return true;
        }
    }
    return CSetupPageBase::eventFilter(watched, event);
}

void COptionsAdvanced::OnOK()
{
    // The edits themselves are already in the container, so what remains is to apply the sharp or
    // flat note names, which may have been changed on this page.
    CSoundFile::SetNoteNames(m_Settings.m_AccidentalFlats.Get() ? &CSoundFile::NoteNamesFlat()
                                                                : &CSoundFile::NoteNamesSharp());
    SetModified(false);
}

void COptionsAdvanced::OnSheetAccepted()
{
    // If a key was set to 5 here and another page's OK stored 3, this puts 5 back. Clearing the
    // list afterwards keeps a later accept from repeating old edits.
    for (const auto &[path, value] : m_Edits)
        m_Settings.WriteStoredValue(path, value);
    m_Edits.clear();
}
