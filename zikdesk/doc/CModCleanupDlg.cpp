/*
 * Builds the check boxes from one table and turns their ticks into an option set for the cleanup
 * run. The table, the box array and the option set share one index, the Option value. A user's
 * click passes through AfterChecking, which decides the resulting ticks, whereas presets and
 * remembered states are shown as they are. Nothing touches the document until accept, which stores
 * the ticks and then runs them.
 */
#include "zikdesk/doc/CModCleanupDlg.h"

#include "zikdesk/doc/ModDoc.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

using namespace ModCleanup;

namespace
{

struct OptionText
{
    const char16_t *group;
    const char16_t *label;
    const char16_t *toolTip;
};

// Indexed by Option, so the rows must stay in the order of that enumeration. Rows of one group
// must also be adjacent, because the constructor opens a new group box whenever the group text
// changes.
constexpr std::array<OptionText, OptionCount> kOptions{{
    {u"Patterns", u"Remove unused", u"Remove all unused patterns and rearrange them."},
    {u"Patterns", u"Remove all", u"Remove all patterns."},
    {u"Patterns", u"Rearrange", u"Number the patterns given by their order in the sequence."},
    {u"Patterns", u"Remove duplicates", u"Merge patterns with identical content."},
    {u"Orders / Sequences", u"Merge sequences", u"Merge multiple sequences into one."},
    {u"Orders / Sequences", u"Remove all orders", u"Reset the order list."},
    {u"Samples", u"Remove unused", u"Remove all unused samples."},
    {u"Samples", u"Remove all", u"Remove all samples."},
    {u"Samples", u"Rearrange", u"Reorder sample list by removing empty samples."},
    {u"Samples", u"Remove unused sample data", u"Remove unused data after the sample loop end."},
    {u"Instruments", u"Remove unused", u"Remove all unused instruments."},
    {u"Instruments", u"Remove all (convert to samples)", u"Remove all instruments and convert them to samples."},
    {u"Plugins", u"Remove unused", u"Remove all unused plugins."},
    {u"Plugins", u"Remove all", u"Remove all plugins."},
    {u"Miscellaneous", u"Reset all variables",
     u"Convert the module to .IT and reset song / sample / instrument variables"},
    {u"Miscellaneous", u"Remove unused channels", u"Removes all empty pattern channels."},
}};

QString Text(const char16_t *text)
{
    return QString::fromUtf16(text);
}

} // namespace

Options &CModCleanupDlg::RememberedOptions()
{
    // Created at the first call and shared by every dialog. The caller gets a reference, and
    // accept writes through it.
    static Options options{};
    return options;
}

const char16_t *CModCleanupDlg::ToolTip(Option option)
{
    // The bound check keeps OptionCount itself, or anything larger, from reading past the table.
    return option < OptionCount ? kOptions[option].toolTip : u"";
}

CModCleanupDlg::CModCleanupDlg(CModDoc &document, QWidget *parent) : QDialog(parent), m_Document(document)
{
    setWindowTitle(QStringLiteral("Cleanup"));
    auto *layout = new QVBoxLayout(this);
    auto *groups = new QGridLayout;
    layout->addLayout(groups);
    QGroupBox *group = nullptr;
    QVBoxLayout *groupLayout = nullptr;
    int groupIndex = 0;
    for (std::size_t i = 0; i < OptionCount; i++)
    {
        // Compares with the previous row's group only. The first row has no group yet, hence the
        // null test.
        if (!group || group->title() != Text(kOptions[i].group))
        {
            group = new QGroupBox(Text(kOptions[i].group), this);
            groupLayout = new QVBoxLayout(group);
            // Fills two columns row by row: the third group has index 2 and lands in row 1, column
            // 0.
            groups->addWidget(group, groupIndex / 2, groupIndex % 2);
            groupIndex++;
        }
        auto *box = new QCheckBox(Text(kOptions[i].label), group);
        box->setToolTip(Text(kOptions[i].toolTip));
        groupLayout->addWidget(box);
        m_Boxes[i] = box;
        // A copy made for this pass, so each lambda keeps its own option instead of the running
        // index.
        const auto option = static_cast<Option>(i);
        // Must be clicked, not toggled: setChecked does not emit clicked, so ShowOptions can
        // rewrite the ticks without calling OnOptionClicked again.
        connect(box, &QCheckBox::clicked, this, [this, option] { OnOptionClicked(option); });
    }

    auto *presets = new QGroupBox(QStringLiteral("Presets:"), this);
    auto *presetLayout = new QVBoxLayout(presets);
    auto *unused = new QPushButton(QStringLiteral("Remove all unused stuff"), presets);
    auto *samplePack = new QPushButton(QStringLiteral("Create samplepack"), presets);
    presetLayout->addWidget(unused);
    presetLayout->addWidget(samplePack);
    layout->addWidget(presets);
    // A preset only sets ticks; the user still has to press OK to run it.
    connect(unused, &QPushButton::clicked, this, [this] { ApplyPreset(RemoveAllUnusedPreset()); });
    connect(samplePack, &QPushButton::clicked, this, [this] { ApplyPreset(CreateSamplePackPreset()); });

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CModCleanupDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CModCleanupDlg::reject);

    // Disabling a box below leaves its tick in place, so a remembered choice survives opening the
    // dialog on a song that cannot use it.
    ShowOptions(RememberedOptions());
    const CSoundFile &song = document.GetSoundFile();
    m_Boxes[MergeSequences]->setEnabled(song.GetType() == MOD_TYPE_NATIVE);
    m_Boxes[RemoveAllSamples]->setEnabled(song.GetNumSamples() > 0);
    // Rearranging needs at least two samples, whereas removing all needs only one.
    m_Boxes[RearrangeSamples]->setEnabled(song.GetNumSamples() > 1);
    m_Boxes[UnusedInstruments]->setEnabled(song.GetNumInstruments() > 0);
    m_Boxes[RemoveAllInstruments]->setEnabled(song.GetNumInstruments() > 0);
}

Options CModCleanupDlg::CurrentOptions() const
{
    Options options{};
    for (std::size_t i = 0; i < OptionCount; i++)
        options[i] = m_Boxes[i]->isChecked();
    return options;
}

void CModCleanupDlg::ShowOptions(const Options &options)
{
    for (std::size_t i = 0; i < OptionCount; i++)
        m_Boxes[i]->setChecked(options[i]);
}

void CModCleanupDlg::OnOptionClicked(Option option)
{
    // The box has already changed when clicked arrives, so CurrentOptions includes the new state
    // of the option passed along.
    ShowOptions(AfterChecking(CurrentOptions(), option));
}

void CModCleanupDlg::ApplyPreset(const Options &options)
{
    // Replaces every tick and does not go through AfterChecking, so a preset has to be a
    // consistent set by itself.
    ShowOptions(options);
}

void CModCleanupDlg::accept()
{
    // Stored before the run and only here, so Cancel leaves the earlier choice as it was. The
    // dialog closes after Run returns.
    RememberedOptions() = CurrentOptions();
    Run(m_Document, RememberedOptions());
    QDialog::accept();
}
