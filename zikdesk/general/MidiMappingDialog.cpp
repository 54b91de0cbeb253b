/*
 * Edits the MIDI mappings of a document, each change marking it modified at once. m_Setting is the
 * directive being composed: the controls write to it through ReadControls, selecting a row loads
 * it, and Add or Replace store it in m_Mapping. Row i of the list stands for directive i of
 * m_Mapping, so each change to one has to be matched in the other. While the dialog exists it
 * receives incoming MIDI, which Learn turns into control settings. m_Filling marks changes made by
 * code, so that the list's handlers and ReadControls ignore them.
 */
#include "zikdesk/general/MidiMappingDialog.h"

#include "common/Charset.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/controls/PluginLists.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/GeneralRules.h"
#include "zikdesk/patternpane/PaneControls.h"
#include "zikdesk/views/ViewsHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{

using D = MidiMappingDirective;

// The starting point for a new mapping, and also the value the constructor compares with to see
// whether the caller asked for a particular parameter. pluginSlot counts from 1, so 1 is the first
// slot.
MidiMappingDirective DefaultDirective()
{
    MidiMappingDirective d;
    d.parameter = 0;
    d.pluginSlot = 1;
    d.controller = 0;
    d.SetEvent(D::kController, 0);
    d.flags = D::Active | D::Record | D::AnyChannel;
    return d;
}

// Takes the zero-based slot, unlike a directive's pluginSlot. The name ends at its terminator or
// at the end of the array, whichever comes first.
QString SlotName(const CSoundFile &song, int slot)
{
    const MixPluginInfo &info = song.m_MixPlugins[std::size_t(slot)].info;
    return QString::fromStdU16String(
        zik::DecodeLocale(std::string(info.name, std::find(info.name, info.name + sizeof(info.name), '\0'))));
}

} // namespace

CMIDIMappingDialog::CMIDIMappingDialog(CModDoc &doc, std::uint8_t pluginSlot, std::uint32_t parameter, QWidget *parent)
    : QDialog(parent), m_Doc(doc), m_Mapping(doc.GetSoundFile().m_MidiMapping), m_Setting(DefaultDirective())
{
    setWindowTitle(QStringLiteral("MIDI Mapping"));
    // The argument is zero-based and the directive one-based: slot 4 is stored as 5. A value of
    // kMaxMixPlugins or more means no preselection and leaves the defaults.
    if (pluginSlot < kMaxMixPlugins)
    {
        m_Setting.pluginSlot = static_cast<std::uint8_t>(pluginSlot + 1);
        m_Setting.parameter = parameter;
    }
    m_Filling = true;
    CSoundFile &song = doc.GetSoundFile();

    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    m_Active = new QCheckBox(QStringLiteral("&Active"), this);
    m_Active->setToolTip(QStringLiteral("The MIDI mapping is enabled and can be processed."));
    m_Capture = new QCheckBox(QStringLiteral("&Capture"), this);
    m_Capture->setToolTip(
        QStringLiteral("The event is not passed to any further MIDI mappings or recording facilities."));
    m_Record = new QCheckBox(QStringLiteral("Pattern &Record"), this);
    m_Record->setToolTip(QStringLiteral("Parameter changes are recorded into patterns as Parameter Control events."));
    m_Learn = new QCheckBox(QStringLiteral("&MIDI Learn"), this);
    m_Learn->setToolTip(QStringLiteral("Listens to incoming MIDI data to automatically fill in the appropriate data."));
    m_Learn->setChecked(true);
    // Greyed for other formats, but the box still shows the directive's flag and ReadControls
    // still passes it on.
    m_Record->setEnabled(song.GetType() == MOD_TYPE_NATIVE);
    grid->addWidget(m_Active, 0, 0);
    grid->addWidget(m_Capture, 0, 1);
    grid->addWidget(m_Record, 0, 2);
    grid->addWidget(m_Learn, 0, 3);

    // Entry 0 is "Any"; entries 1 to 16 stand for the stored channels 0 to 15. ShowDirective adds
    // the one and ReadControls takes it off again.
    m_Channel = new QComboBox(this);
    m_Channel->setToolTip(QStringLiteral("The MIDI channel to listen on for this event."));
    m_Channel->addItem(QStringLiteral("Any"));
    for (int c = 1; c <= 16; c++)
        m_Channel->addItem(QString::number(c));
    m_Event = new QComboBox(this);
    m_Event->setToolTip(QStringLiteral("The MIDI event to listen for."));
    // The item data is the upper half of the MIDI status byte: 11 is 0xB, controller change. MIDI
    // Learn looks entries up by that value, so an event not listed here cannot be learned.
    m_Event->addItem(QStringLiteral("Controller Change"), 11);
    m_Event->addItem(QStringLiteral("Polyphonic Aftertouch"), 10);
    m_Event->addItem(QStringLiteral("Channel Aftertouch"), 13);
    m_Controller = new QComboBox(this);
    m_Controller->setToolTip(QStringLiteral("The MIDI controler to listen for."));
    // All 128 controllers in order, so that the entry's index is the controller number;
    // ReadControls relies on this.
    for (int c = 0; c < 128; c++)
        m_Controller->addItem(
            QStringLiteral("%1 %2").arg(c, 3).arg(QString::fromLatin1(general::MidiCCName(std::uint8_t(c)))));
    m_Plugin = new QComboBox(this);
    FillPluginSlotComboBox(*m_Plugin, song, false);
    m_Parameter = new QComboBox(this);
    m_Order = new CPaneSpinButton(this);
    // Rests at 0 with one step to either side, so the spin button gives a direction rather than a
    // position.
    m_Order->SetRange(-1, 1);
    m_Order->setToolTip(QStringLiteral("Change the processing order of the current selected MIDI mapping."));
    grid->addWidget(new QLabel(QStringLiteral("Channel:"), this), 1, 0);
    grid->addWidget(m_Channel, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Event:"), this), 1, 2);
    grid->addWidget(m_Event, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Controller:"), this), 2, 0);
    grid->addWidget(m_Controller, 2, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Plugin:"), this), 3, 0);
    grid->addWidget(m_Plugin, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Parameter:"), this), 3, 2);
    grid->addWidget(m_Parameter, 3, 3);
    layout->addLayout(grid);

    m_List = new QTreeWidget(this);
    m_List->setRootIsDecorated(false);
    m_List->setSelectionMode(QAbstractItemView::SingleSelection);
    m_List->setHeaderLabels({QStringLiteral("Channel"), QStringLiteral("Event / Controller"), QStringLiteral("Plugin"),
                             QStringLiteral("Parameter"), QStringLiteral("Capture"), QStringLiteral("Pattern Record")});
    // Widths in pixels at 96 dpi, scaled to the screen below; one per column, in the order in
    // which RowText builds its strings.
    const int widths[] = {58, 176, 120, 120, 40, 40};
    const int dpi = ViewsHost::DpiX(this);
    for (int i = 0; i < 6; i++)
        m_List->setColumnWidth(i, ViewsHost::ScaleFrom96(widths[i], dpi));
    auto *listRow = new QHBoxLayout;
    listRow->addWidget(m_List, 1);
    listRow->addWidget(m_Order);
    layout->addLayout(listRow, 1);

    auto *buttons = new QHBoxLayout;
    m_AddButton = new QPushButton(QStringLiteral("A&dd"), this);
    auto *replace = new QPushButton(QStringLiteral("Rep&lace"), this);
    auto *remove = new QPushButton(QStringLiteral("Remo&ve"), this);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    for (QPushButton *b : {m_AddButton, replace, remove, close})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(m_AddButton, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(replace, &QPushButton::clicked, this, [this] { OnReplace(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // clicked and activated are emitted for the user's actions only, so ShowDirective can set
    // these controls without triggering ReadControls.
    for (QCheckBox *box : {m_Active, m_Capture, m_Record})
        connect(box, &QCheckBox::clicked, this, [this] { ReadControls(); });
    for (QComboBox *combo : {m_Channel, m_Event, m_Controller, m_Parameter})
        connect(combo, &QComboBox::activated, this, [this] { ReadControls(); });
    // The first read stores the new slot, which RebuildParameters takes from m_Setting; the second
    // picks up the parameter selected in the new list. With a single read before the rebuild, the
    // setting could miss that selection; with one after it, the list would still be the old
    // plug-in's.
    connect(m_Plugin, &QComboBox::activated, this,
            [this]
            {
                ReadControls();
                RebuildParameters();
                ReadControls();
            });
    // Loads a copy of the chosen directive. Changing the controls then alters only m_Setting, and
    // the stored directive stays as it was until Replace.
    connect(m_List, &QTreeWidget::currentItemChanged, this,
            [this]
            {
                if (m_Filling)
                    return;
                const int row = SelectedRow();
                if (row >= 0 && std::size_t(row) < m_Mapping.Count())
                {
                    m_Setting = m_Mapping.m_Directives[std::size_t(row)];
                    ShowDirective(row);
                }
            });
    connect(m_List, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem *item, int column) { OnRowChanged(item, column); });
    // Returns to 0 before acting, so that the next click has a step left in either direction. The
    // blocker keeps the reset from being signalled as a change.
    m_Order->m_OnChanged = [this](int pos)
    {
        const QSignalBlocker blocker(m_Order);
        m_Order->SetPos(0);
        OnOrder(pos);
    };

    FillList();
    // Starts on the first mapping only if the caller's slot and parameter left the setting at its
    // defaults; otherwise no row is selected and the requested parameter is shown, ready for Add.
    if (m_Mapping.Count() > 0 && m_Setting == DefaultDirective())
    {
        m_Setting = m_Mapping.m_Directives[0];
        SelectRow(0);
    }
    else
    {
        ShowDirective(-1);
    }

    // Remembers who received MIDI before taking over, so that the destructor can hand it back.
    m_SavedMidiTarget = ViewsHost::MainFrame() ? ViewsHost::MainFrame()->GetMidiRecordWnd() : nullptr;
    ViewsHost::SetMidiRecordWnd(this);
    // Controllers the dialog learns must not also run the commands bound to them.
    m_Doc.Host().BeginInputBypass();
    m_Filling = false;
}

// Ends the bypass begun in the constructor; the two calls must stay paired. The former MIDI target
// is restored only if this dialog still holds the role, so a window that has taken it over since
// then keeps it.
CMIDIMappingDialog::~CMIDIMappingDialog()
{
    m_Doc.Host().EndInputBypass();
    if (IViewsMainFrame *frame = ViewsHost::MainFrame(); frame && frame->GetMidiRecordWnd() == this)
        frame->SetMidiRecordWnd(m_SavedMidiTarget.data());
}

// Gives exactly one string per list column, in header order. A stored channel 0 reads "Ch 1".
QStringList CMIDIMappingDialog::RowText(const CSoundFile &song, const MidiMappingDirective &d)
{
    QStringList text;
    text << ((d.flags & D::AnyChannel) ? QStringLiteral("Any") : QStringLiteral("Ch %1").arg(d.Channel() + 1));
    switch (d.Event())
    {
    case D::kPolyAftertouch:
        text << QStringLiteral("Polyphonic Aftertouch");
        break;
    case D::kController:
        text << QStringLiteral("CC %1: %2")
                    .arg(d.controller)
                    .arg(QString::fromLatin1(general::MidiCCName(d.controller)));
        break;
    case D::kChannelAftertouch:
        text << QStringLiteral("Channel Aftertouch");
        break;
    default:
        // toUpper also affects the prefix, which is then put back: event 14 goes from "0x0e" to
        // "0X0E" to "0x0E".
        text << QStringLiteral("0x%1")
                    .arg(d.Event(), 2, 16, QLatin1Char('0'))
                    .toUpper()
                    .replace(QLatin1String("0X"), QLatin1String("0x"));
        break;
    }
    if (d.pluginSlot >= 1 && d.pluginSlot <= kMaxMixPlugins)
    {
        text << QStringLiteral("FX%1: %2").arg(d.pluginSlot).arg(SlotName(song, d.pluginSlot - 1));
        IMixPlugin *plugin = song.m_MixPlugins[std::size_t(d.pluginSlot - 1)].instance;
        text << (plugin ? QString::fromStdU16String(plugin->GetParameterLabel(d.parameter)) : QString());
    }
    else
    {
        // Two empty strings keep the Capture and Record texts in their own columns when the slot
        // number is out of range.
        text << QString() << QString();
    }
    text << ((d.flags & D::Capture) ? QStringLiteral("Capt") : QString());
    text << ((d.flags & D::Record) ? QStringLiteral("Rec") : QString());
    return text;
}

// Clearing the list changes its current item, and the flag keeps that from loading a directive
// into m_Setting. The former value is restored so that a caller that is filling too stays
// protected.
void CMIDIMappingDialog::FillList()
{
    const bool filling = m_Filling;
    m_Filling = true;
    m_List->clear();
    for (std::size_t i = 0; i < m_Mapping.Count(); i++)
        InsertRow(int(i));
    m_Filling = filling;
}

// The directive must already be at this index in m_Mapping. Inserting at the same place keeps the
// rows below in step with their directives.
void CMIDIMappingDialog::InsertRow(int index)
{
    const bool filling = m_Filling;
    m_Filling = true;
    const MidiMappingDirective &d = m_Mapping.m_Directives[std::size_t(index)];
    auto *item = new QTreeWidgetItem(RowText(m_Doc.GetSoundFile(), d));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, (d.flags & D::Active) ? Qt::Checked : Qt::Unchecked);
    m_List->insertTopLevelItem(index, item);
    m_Filling = filling;
}

// Gives -1 when nothing is current; callers check for it before using the row as an index.
int CMIDIMappingDialog::SelectedRow() const
{
    QTreeWidgetItem *item = m_List->currentItem();
    return item ? m_List->indexOfTopLevelItem(item) : -1;
}

// The selection handler is held off by m_Filling, so the directive is loaded here instead. For a
// row that does not exist m_Setting stays as it is, but the controls are still refreshed.
void CMIDIMappingDialog::SelectRow(int row)
{
    const bool filling = m_Filling;
    m_Filling = true;
    if (QTreeWidgetItem *item = m_List->topLevelItem(row))
    {
        m_List->setCurrentItem(item);
        m_Setting = m_Mapping.m_Directives[std::size_t(row)];
    }
    m_Filling = filling;
    ShowDirective(row);
}

// Shows m_Setting, not the stored directive; the row serves only to decide whether the order
// button is usable, and -1 disables it.
void CMIDIMappingDialog::ShowDirective(int row)
{
    const bool filling = m_Filling;
    m_Filling = true;
    m_Active->setChecked(m_Setting.flags & D::Active);
    m_Capture->setChecked(m_Setting.flags & D::Capture);
    m_Record->setChecked(m_Setting.flags & D::Record);
    m_Channel->setCurrentIndex((m_Setting.flags & D::AnyChannel) ? 0 : m_Setting.Channel() + 1);
    // An event that is not in the list leaves the combo empty, and ReadControls then keeps the
    // event from m_Setting instead of changing it.
    m_Event->setCurrentIndex(m_Event->findData(int(m_Setting.Event())));
    const bool controller = m_Setting.Event() == D::kController;
    m_Controller->setEnabled(controller);
    m_Controller->setCurrentIndex(controller ? m_Setting.controller : 0);
    // The slot list's items carry the slot numbers from 1, as the mapping stores them.
    m_Plugin->setCurrentIndex(m_Plugin->findData(int(m_Setting.pluginSlot)));
    RebuildParameters();
    UpdateOrderSpin(row);
    m_Filling = filling;
}

// A slot without a loaded plug-in gives an empty list. Nothing is then selected, and ReadControls
// leaves the stored parameter number alone, so it is not lost.
void CMIDIMappingDialog::RebuildParameters()
{
    const QSignalBlocker blocker(m_Parameter);
    m_Parameter->setUpdatesEnabled(false);
    m_Parameter->clear();
    const int slot = int(m_Setting.pluginSlot) - 1;
    if (slot >= 0 && slot < kMaxMixPlugins)
    {
        if (IMixPlugin *plugin = m_Doc.GetSoundFile().m_MixPlugins[std::size_t(slot)].instance)
            FillPluginParameterComboBox(*m_Parameter, *plugin);
    }
    m_Parameter->setCurrentIndex(m_Parameter->findData(int(m_Setting.parameter)));
    m_Parameter->setUpdatesEnabled(true);
}

// Only neighbours with the same controller can change places, the same rule that OnOrder applies.
// With controllers 7, 7, 10 the button works on the first two rows and is disabled on the third.
void CMIDIMappingDialog::UpdateOrderSpin(int row)
{
    const auto &list = m_Mapping.m_Directives;
    bool neighbour = false;
    if (row >= 0 && std::size_t(row) < list.size())
    {
        const std::uint8_t cc = list[std::size_t(row)].controller;
        neighbour = (row > 0 && list[std::size_t(row) - 1].controller == cc) ||
                    (std::size_t(row) + 1 < list.size() && list[std::size_t(row) + 1].controller == cc);
    }
    m_Order->setEnabled(neighbour);
}

// Builds m_Setting from the controls without touching m_Mapping. Where a combo has no selection,
// the field keeps its former value. It returns at once while m_Filling is set, so code that fills
// the controls and wants them read must clear the flag first.
void CMIDIMappingDialog::ReadControls()
{
    if (m_Filling)
        return;
    std::uint8_t flags = m_Setting.flags & D::AnyChannel;
    if (m_Active->isChecked())
        flags |= D::Active;
    if (m_Capture->isChecked())
        flags |= D::Capture;
    if (m_Record->isChecked())
        flags |= D::Record;
    // Entry 5 gives stored channel 4. With "Any" the flag decides, and the former channel number
    // is kept beside it.
    const int channelEntry = m_Channel->currentIndex();
    std::uint8_t channel = m_Setting.Channel();
    if (channelEntry >= 1 && channelEntry <= 16)
    {
        flags &= ~D::AnyChannel;
        channel = std::uint8_t(channelEntry - 1);
    }
    else
    {
        flags |= D::AnyChannel;
    }
    // The event has to fit the four bits of a status byte's upper half, hence the limit of 15.
    const int event =
        std::min(m_Event->currentData().isValid() ? m_Event->currentData().toInt() : m_Setting.Event(), 15);
    m_Setting.flags = flags;
    m_Setting.SetEvent(std::uint8_t(event), channel);
    const bool controller = event == D::kController;
    m_Controller->setEnabled(controller);
    // Only controller changes carry a controller number. For other events the combo goes to entry
    // 0 first, so the line that reads its index stores 0.
    if (!controller)
    {
        const QSignalBlocker blocker(m_Controller);
        m_Controller->setCurrentIndex(0);
    }
    m_Setting.controller = std::uint8_t(std::clamp(m_Controller->currentIndex(), 0, 127));
    const int plugin = m_Plugin->currentData().isValid() ? m_Plugin->currentData().toInt() : 0;
    if (plugin >= 1 && plugin <= kMaxMixPlugins)
        m_Setting.pluginSlot = std::uint8_t(plugin);
    if (m_Parameter->currentIndex() >= 0)
        m_Setting.parameter = std::uint32_t(m_Parameter->currentData().toInt());
}

// The number of directives is limited by the song's format. AddDirective tells where the directive
// ended up, which need not be the end, and the new row goes to that same index.
void CMIDIMappingDialog::OnAdd()
{
    const std::size_t max = m_Doc.GetSoundFile().GetModSpecifications().maxMidiMappingDirectives;
    if (m_Mapping.Count() >= max)
    {
        MessageReport::Information(u"Maximum amount of MIDI Mapping directives reached.", this);
        return;
    }
    const int index = int(m_Mapping.AddDirective(m_Setting));
    m_Doc.SetModified();
    InsertRow(index);
    SelectRow(index);
}

void CMIDIMappingDialog::OnReplace()
{
    const int row = SelectedRow();
    if (row < 0 || std::size_t(row) >= m_Mapping.Count())
        return;
    // Changing the controller can move the directive, so the old row is taken out and a new one
    // inserted at the returned index instead of being rewritten in place.
    const int index = int(m_Mapping.SetDirective(std::size_t(row), m_Setting));
    m_Doc.SetModified();
    m_Filling = true;
    // takeTopLevelItem hands the item over to the caller, so it must be deleted here. Taking out
    // the current row also moves the selection, which the flag keeps from overwriting m_Setting
    // before the new row is in.
    delete m_List->takeTopLevelItem(row);
    m_Filling = false;
    InsertRow(index);
    SelectRow(index);
}

void CMIDIMappingDialog::OnRemove()
{
    const int row = SelectedRow();
    if (row < 0 || std::size_t(row) >= m_Mapping.Count())
        return;
    m_Mapping.RemoveDirective(std::size_t(row));
    m_Doc.SetModified();
    m_Filling = true;
    delete m_List->takeTopLevelItem(row);
    m_Filling = false;
    // Selects the row that moved up, or the new last one: after removing row 2 of three, min(2, 1)
    // gives row 1. When no directive is left, m_Setting keeps the removed one, and Add can put it
    // back.
    if (m_Mapping.Count() > 0)
        SelectRow(std::min(row, int(m_Mapping.Count()) - 1));
}

// Moves by one place whatever the size of delta, and only past a directive with the same
// controller; at either end of the list nothing happens.
void CMIDIMappingDialog::OnOrder(int delta)
{
    const int row = SelectedRow();
    auto &list = m_Mapping.m_Directives;
    if (row < 0 || std::size_t(row) >= list.size() || delta == 0)
        return;
    const int other = row + (delta > 0 ? 1 : -1);
    if (other < 0 || std::size_t(other) >= list.size() ||
        list[std::size_t(other)].controller != list[std::size_t(row)].controller)
        return;
    // Selecting the other index afterwards relies on Sort leaving directives of the same
    // controller in their swapped order. The list is rebuilt in full, as the sort may touch more
    // than these two rows.
    std::swap(list[std::size_t(row)], list[std::size_t(other)]);
    m_Mapping.Sort();
    m_Doc.SetModified();
    FillList();
    SelectRow(other);
}

// The check box in the first column is the only part of a row that the user can change.
void CMIDIMappingDialog::OnRowChanged(QTreeWidgetItem *item, int column)
{
    if (m_Filling || column != 0)
        return;
    const int row = m_List->indexOfTopLevelItem(item);
    if (row < 0 || std::size_t(row) >= m_Mapping.Count())
        return;
    MidiMappingDirective d = m_Mapping.m_Directives[std::size_t(row)];
    const bool active = item->checkState(0) == Qt::Checked;
    // itemChanged also reports changes other than the check state; comparing with the stored flag
    // avoids marking the document modified for nothing.
    if (((d.flags & D::Active) != 0) == active)
        return;
    d.flags = active ? (d.flags | D::Active) : (d.flags & ~D::Active);
    m_Mapping.SetDirective(std::size_t(row), d);
    m_Doc.SetModified();
    // Keeps the setting in step with the tick in the list; otherwise a later Replace would write
    // the old Active state back.
    if (row == SelectedRow())
    {
        m_Setting.flags = d.flags;
        const QSignalBlocker blocker(m_Active);
        m_Active->setChecked(active);
    }
}

// The status byte is the lowest of the message and the first data byte follows it. For 0x4007B2
// the status is 0xB2: event 11, channel entry 3, controller 7. Learning thus always sets a
// specific channel, even if "Any" was chosen.
MsgParam CMIDIMappingDialog::OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam)
{
    if (msg != ViewMsg::MidiMsg || !m_Learn->isChecked())
        return 1;
    const auto message = static_cast<std::uint32_t>(wParam);
    const std::uint8_t status = message & 0xFF;
    // Messages with no entry in the event list, such as notes (0x9), are ignored and leave the
    // controls as they are.
    const int entry = m_Event->findData(int(status >> 4));
    if (entry < 0)
        return 1;
    m_Filling = true;
    m_Channel->setCurrentIndex((status & 0x0F) + 1);
    m_Event->setCurrentIndex(entry);
    // Controllers 0 to 31 have their fine halves at 32 to 63. After controller 1, a 33 directly
    // following is taken as its fine half and 1 stays selected; a 33 after any other controller is
    // selected itself.
    if ((status >> 4) == D::kController)
    {
        const std::uint8_t cc = (message >> 8) & 0x7F;
        // The fine half of a coarse/fine pair keeps the coarse controller selected.
        if (!(m_LastCC < 32 && cc == m_LastCC + 32))
            m_Controller->setCurrentIndex(cc);
        m_LastCC = cc;
    }
    // The flag must be cleared before ReadControls, which would otherwise return without taking
    // over the learned values.
    m_Filling = false;
    ReadControls();
    return 1;
}
