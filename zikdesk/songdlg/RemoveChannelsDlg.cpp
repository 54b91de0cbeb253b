/*
 * Shows one list row per channel and turns the user's selection back into a keep mask. The
 * constructor preselects the rows whose mask entry is false; after that, each selection change
 * runs SelectionFits to decide whether OK is enabled. Accepting rebuilds the mask from the
 * selection, and RemoveChannelsQuestion copies it into the request only after an accepted dialog,
 * so a refusal leaves the caller's mask as it was.
 */
#include "zikdesk/songdlg/RemoveChannelsDlg.h"

#include "common/Charset.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/FormatSpecification.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <string_view>

CRemoveChannelsDlg::CRemoveChannelsDlg(const CSoundFile *song, std::vector<bool> keepMask, std::uint16_t requiredCount,
                                       bool showCancel, QWidget *parent)
    : QDialog(parent), m_KeepMask(std::move(keepMask)), m_RequiredCount(requiredCount)
{
    setWindowTitle(tr("Remove Channels"));
    if (song)
        m_MinChannels = song->GetModSpecifications().channelsMin;
    auto *layout = new QVBoxLayout(this);
    m_Instruction = new QLabel(this);
    m_Instruction->setWordWrap(true);
    layout->addWidget(m_Instruction);
    m_List = new QListWidget(this);
    m_List->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(m_List, 1);
    layout->addWidget(new QLabel(tr("Detected unused channels are already selected"), this));
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_OK = box->button(QDialogButtonBox::Ok);
    m_Cancel = box->button(QDialogButtonBox::Cancel);
    layout->addWidget(box);

    for (std::size_t i = 0; i < m_KeepMask.size(); ++i)
    {
        QString text = tr("Channel %1").arg(i + 1);
        if (song && i < song->m_ChannelSettings.size())
        {
            const char(&name)[20] = song->m_ChannelSettings[i].name;
            const auto first = static_cast<unsigned char>(name[0]);
            // Names that do not start with a printable character are not names a user gave.
            if (first >= 0x20 && first <= 0x7F)
            {
                // The name may fill all 20 bytes without a terminator, so its length is capped at
                // the array size.
                const std::string_view bytes(name, strnlen(name, sizeof(name)));
                text += QStringLiteral(": ") + QString::fromStdU16String(zik::ToWide(zik::Charset::Locale, bytes));
            }
        }
        auto *item = new QListWidgetItem(text, m_List);
        // The channel index travels with the item, so accept() depends neither on the row order
        // nor on the text.
        item->setData(Qt::UserRole, static_cast<int>(i));
        item->setSelected(!m_KeepMask[i]);
    }
    if (m_RequiredCount > 0)
        m_Instruction->setText(tr("Select %1 channel%2 to remove:")
                                   .arg(m_RequiredCount)
                                   .arg(m_RequiredCount == 1 ? QString() : QStringLiteral("s")));
    else
        m_Instruction->setText(
            tr("Select channels to remove (the minimum number of remaining channels is %1)").arg(m_MinChannels));
    // Without Cancel, Escape and the close box still end the dialog as a refusal.
    m_Cancel->setVisible(showCancel);

    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected only after the preselection, which would otherwise already call OnSelChange; the
    // direct call below sets OK once for the initial state.
    connect(m_List, &QListWidget::itemSelectionChanged, this, [this] { OnSelChange(); });
    OnSelChange();
}

// An empty selection does not fit. With a required count the number must match exactly; otherwise
// enough channels must remain: of 8 channels with a minimum of 4, selecting 4 fits and 5 does not.
bool CRemoveChannelsDlg::SelectionFits() const
{
    const auto selected = static_cast<std::size_t>(m_List->selectedItems().size());
    if (selected == 0)
        return false;
    if (m_RequiredCount > 0)
        return selected == m_RequiredCount;
    // The first comparison keeps the unsigned subtraction from wrapping round.
    return m_KeepMask.size() >= selected && m_KeepMask.size() - selected >= m_MinChannels;
}

void CRemoveChannelsDlg::OnSelChange()
{
    m_OK->setEnabled(SelectionFits());
}

// The mask restarts as all true and loses just the selected channels, whatever was suggested
// before. The fit is tested again because accept() can be called without the OK button; a
// selection that does not fit ends the dialog as a refusal.
void CRemoveChannelsDlg::accept()
{
    std::fill(m_KeepMask.begin(), m_KeepMask.end(), true);
    for (const QListWidgetItem *item : m_List->selectedItems())
    {
        const int channel = item->data(Qt::UserRole).toInt();
        if (channel >= 0 && static_cast<std::size_t>(channel) < m_KeepMask.size())
            m_KeepMask[static_cast<std::size_t>(channel)] = false;
    }
    if (SelectionFits())
        QDialog::accept();
    else
        QDialog::reject();
}

bool RemoveChannelsQuestion::Ask(RemoveChannelsRequest &request, QWidget *owner)
{
    CRemoveChannelsDlg dialog(request.song, request.keepMask, request.channelsToRemove, request.showCancel, owner);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    request.keepMask = dialog.KeepMask();
    return true;
}
