/*
 * Shows notices that the user can switch off one by one, and remembers the choice as bits of a
 * single settings value. ShowHidableMessageBox looks up the entry, tests its bit, and has
 * UserInteraction show the text; the tick comes back through a bool and decides how the bits are
 * rewritten. ShowHidableNotice is the step that puts up the actual CMsgBoxHidable.
 */
#include "zikdesk/dialogs/MsgBoxHidable.h"

#include "zikdesk/UserInteraction.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/settings/SettingConverters.h"
#include "zikdesk/settings/SettingsContainer.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace
{

// The position in the table is the index callers pass, so the order must match the constants in
// HidableMessage. The bits are what the settings store: changing one would attach a user's earlier
// choice to another notice. Entries that start ticked are shown once and then switched off by a
// plain OK.
const std::array<HidableMessage::Entry, HidableMessage::Count> Entries = {{
    {0x1, true, u"Note: First two bytes of oneshot samples are silenced for ProTracker compatibility."},
    {0x2, false,
     u"Hint: To create IT-files without ZIK-specific extensions included, try compatibility export from File-menu."},
    {0x4, false,
     u"Press OK to apply signed/unsigned conversion\n (note: this often significantly increases volume level)"},
    {0x8, false,
     u"Hint: To create XM-files without ZIK-specific extensions included, try compatibility export from File-menu."},
    {0x10, true, u"Warning: The exported file will not contain any of ZIK's file format hacks."},
}};

// The compatibility export hint is one hint for every format: switched off for one, it is off for all.
constexpr std::uint32_t CompatibilityHintBits = 0x2 | 0x8;

constexpr const char16_t *Section = u"Display";
constexpr const char16_t *Key = u"MsgBoxVisibilityFlags";

} // namespace

const HidableMessage::Entry *HidableMessage::Get(int index)
{
    // The lower bound is tested as well, since a negative index would turn into a huge one in the
    // cast.
    return index >= 0 && index < Count ? &Entries[static_cast<std::size_t>(index)] : nullptr;
}

CMsgBoxHidable::CMsgBoxHidable(const QString &text, bool ticked, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CMsgBoxHidable"));
    setWindowTitle(QStringLiteral("Quaviro"));
    m_Text = new QLabel(text, this);
    m_Text->setObjectName(QStringLiteral("2342"));
    m_Text->setTextFormat(Qt::PlainText);
    m_Tick = new QCheckBox(QStringLiteral("Don't show this again."), this);
    m_Tick->setObjectName(QStringLiteral("2341"));
    m_Tick->setChecked(ticked);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_Text);
    layout->addWidget(m_Tick);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool CMsgBoxHidable::IsTicked() const
{
    return m_Tick->isChecked();
}

void IUserInteraction::ShowHidableNotice(const zik::ustring &text, const zik::ustring &caption, bool &dontShowAgain,
                                         QWidget *owner)
{
    CMsgBoxHidable box(QString::fromStdU16String(text), dontShowAgain, owner);
    box.setWindowTitle(QString::fromStdU16String(caption));
    box.exec();
    // The tick is read however the box was closed, so Escape after ticking hides the notice too.
    dontShowAgain = box.IsTicked();
}

void ShowHidableMessageBox(SettingsContainer &conf, int index)
{
    const HidableMessage::Entry *entry = HidableMessage::Get(index);
    // With nothing stored yet, the default has all bits set and each notice is shown.
    if (!entry || !(conf.Read<std::uint32_t>(Section, Key, 0xFFFFFFFFu) & entry->bit))
        return;
    // Goes in as the initial state of the tick box and comes out as the user's answer.
    bool hide = entry->tickedAtStart;
    {
        const auto bypass = UserInteraction::EnterInputBypass();
        UserInteraction::Get().ShowHidableNotice(entry->text, u"Quaviro", hide, nullptr);
    }
    // Read again: the box may have been open while something else changed other bits.
    std::uint32_t flags = conf.Read<std::uint32_t>(Section, Key, 0xFFFFFFFFu);
    const std::uint32_t bits = (entry->bit & CompatibilityHintBits) ? CompatibilityHintBits : entry->bit;
    // Ticking the notice with bit 0x2 clears 0xA, turning 0xFFFFFFFF into 0xFFFFFFF5, so the one
    // with bit 0x8 stays away too. Leaving it unticked sets just its own bit and does not bring
    // the other back.
    flags = hide ? (flags & ~bits) : (flags | entry->bit);
    conf.Write<std::uint32_t>(Section, Key, flags);
}

void ShowHidableMessageBox(int index)
{
    if (CMainFrame *frame = CMainFrame::GetMainFrame())
        ShowHidableMessageBox(frame->GetSettings().GetContainer(), index);
}
