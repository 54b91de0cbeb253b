/*
 * Shows a song's samples or instruments as a table in which only the name can be edited, with a
 * toolbar to switch between the two lists and keys to preview the selected entry. Document changes
 * arrive in UpdateView as hints, which rebuild the columns or refill the rows from the song. A
 * rename travels the other way, through OnItemChanged into the song and out to the document's
 * views, and m_Filling keeps the two directions apart. Keys caught on the list and MIDI
 * controllers are both looked up as bound commands that end in key commands for the view. The list
 * mode is also stored in the frame's view state, from which OnInitialUpdate restores it.
 */
#include "zikdesk/general/ViewComments.h"

#include "common/Charset.h"
#include "common/LocaleCut.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/controls/ToolbarIcons.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocMidi.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/ViewsHost.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <string_view>

namespace
{

// Describes one column, for the header and for the alignment of the cells under it.
struct Column
{
    const char *title;
    int width; // at 96 dpi
    bool right;
};

// The order is tied to SampleRow, which fills its cells by fixed index: moving an entry here means
// renumbering the cells there.
constexpr std::array<Column, 8> kSampleColumns{{{"Sample Name", 192, false},
                                                {"Num", 45, true},
                                                {"Size", 72, true},
                                                {"Type", 45, true},
                                                {"C-5 Freq", 80, true},
                                                {"Instr", 64, true},
                                                {"File Name", 128, true},
                                                {"Path", 256, false}}};
// The same tie holds with InstrumentRow. The array has another length and so another type than the
// sample table, which is why InsertColumns uses a generic lambda and FillRows copies into vectors.
constexpr std::array<Column, 6> kInstrumentColumns{{{"Instrument Name", 192, false},
                                                    {"Num", 45, true},
                                                    {"Samples", 64, true},
                                                    {"Envelopes", 128, true},
                                                    {"File Name", 128, true},
                                                    {"Plugin", 128, true}}};

// Places in the panes' shared image strip.
constexpr int kSamplesImage = 2, kInstrumentsImage = 3, kNoInstrumentsImage = 16;
// In pixels at 96 dpi; resizeEvent scales it to the view's real resolution.
constexpr int kToolbarHeight = 28;
// The page identifiers OnDblClick sends to the frame with ActivateView.
constexpr int kSamplesPage = 117, kInstrumentsPage = 118;
constexpr std::uint32_t kNoteKeys = 34;

// A fixed-size text field, which is not terminated when it is full.
QString FieldText(const char *field, std::size_t size)
{
    // The search for the zero ends at the field's size, so a full field gives all its bytes and
    // nothing beyond them is read.
    const std::string_view text(field, std::find(field, field + size, '\0') - field);
    return QString::fromStdU16String(zik::DecodeLocale(text));
}

// Pads to at least two digits and cuts nothing: 7 becomes "07", 123 stays "123".
QString Number(unsigned n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Takes both the vector of users and the set of samples; 1, 4 and 7 give "1,4,7", and an empty
// container gives an empty cell.
template <typename Numbers>
QString Joined(const Numbers &numbers)
{
    QStringList parts;
    for (const auto n : numbers)
        parts << QString::number(n);
    return parts.join(QLatin1Char(','));
}

// The other columns say what a slot holds; they are not edited.
class ReadOnlyDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // FillRows makes whole items editable, since Qt's item flags apply to a row and not to a
    // column. Refusing the editor here is what keeps the columns after the first read-only.
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return nullptr;
    }
};

// The edit field of a rename holds no more than the format's name takes.
class NameDelegate final : public QStyledItemDelegate
{
public:
    // The limit is a function because it depends on the document's format and on the list being
    // shown, which can change after the delegate is made. It is asked anew whenever an editor
    // opens.
    NameDelegate(QObject *parent, std::function<int()> limit) : QStyledItemDelegate(parent), m_Limit(std::move(limit))
    {
    }
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        // A limit of 0, as given without a document, leaves the line edit at its own default
        // length.
        if (auto *line = qobject_cast<QLineEdit *>(editor); line && m_Limit() > 0)
            line->setMaxLength(m_Limit());
        return editor;
    }

private:
    std::function<int()> m_Limit;
};

} // namespace

CViewComments::CViewComments()
{
    // The view itself does not scroll. The toolbar and the list fill its viewport, and the list
    // brings its own scroll bars.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);

    m_ToolBar = new CModControlBar(viewport());
    const double scale = ViewsHost::DpiX(this) / 96.0;
    const QImage images = ToolbarIcons::Strip(ToolbarIcons::PaneResource, scale, false);
    m_ToolBar->Init(images, ToolbarIcons::Strip(ToolbarIcons::PaneResource, scale, true));
    // Without an image strip the buttons would be blank, so they fall back to their text.
    m_ToolBar->setToolButtonStyle(images.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    m_SamplesButton = m_ToolBar->AddButton(kShowSamples, kSamplesImage, QStringLiteral("Samples"), true);
    m_InstrumentsButton =
        m_ToolBar->AddButton(kShowInstruments, kInstrumentsImage, QStringLiteral("Instruments"), true);
    // Connected to triggered and not to toggled: the setChecked calls in UpdateButtonState do not
    // emit triggered, so refreshing the buttons cannot start another switch.
    connect(m_SamplesButton, &QAction::triggered, this, [this] { OnShowSamples(); });
    connect(m_InstrumentsButton, &QAction::triggered, this, [this] { OnShowInstruments(); });

    m_List = new QTreeWidget(viewport());
    m_List->setObjectName(QStringLiteral("commentsList"));
    m_List->setRootIsDecorated(false);
    m_List->setUniformRowHeights(true);
    m_List->setSelectionMode(QAbstractItemView::SingleSelection);
    m_List->setSortingEnabled(false);
    m_List->header()->setSectionsClickable(false);
    m_List->header()->setStretchLastSection(false);
    // A click on the selected row or F2 renames; a double click opens the item in its page.
    m_List->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    m_List->setItemDelegate(new ReadOnlyDelegate(m_List));
    // Column 0 overrides the read-only delegate set for the whole list.
    m_List->setItemDelegateForColumn(
        0, new NameDelegate(m_List,
                            [this]
                            {
                                if (!m_Document)
                                    return 0;
                                const FormatSpecification &format = m_Document->GetSoundFile().GetModSpecifications();
                                return int(m_ListMode == kShowInstruments ? format.instrumentNameLength
                                                                          : format.sampleNameLength);
                            }));
    m_List->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list has the keyboard focus, so the view sees its keys only through this filter.
    m_List->installEventFilter(this);
    connect(m_List, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem *item, int column) { OnItemChanged(item, column); });
    connect(m_List, &QTreeWidget::itemDoubleClicked, this, [this] { OnDblClick(); });
    connect(m_List, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) { OnRightClick(pos); });
    // Focus given to the view goes on to the list, where the event filter picks up the keys.
    setFocusProxy(m_List);
}

CViewComments::~CViewComments()
{
    // A preview may still sound when the view goes away; it is faded out while the note and
    // channel needed to end it are still known.
    StopPreview(true);
}

// Null when there is no document or it has no CModDoc, so callers test the result before playing
// notes or sending updates.
CModDoc *CViewComments::Doc() const
{
    return m_Document ? m_Document->GetModDoc() : nullptr;
}

// Walks up the parents, as the frame need not be the direct one. Null when the view sits in no
// CChildFrame; callers then do without the stored state or the page switch.
CChildFrame *CViewComments::Frame() const
{
    for (QWidget *w = parentWidget(); w != nullptr; w = w->parentWidget())
    {
        if (auto *frame = dynamic_cast<CChildFrame *>(w))
            return frame;
    }
    return nullptr;
}

// IT and native songs start with samples even if they have instruments. Another type with 12
// instruments starts with the instruments, and with none it starts with the samples.
std::uint32_t CViewComments::DefaultMode(const CSoundFile &song)
{
    if (song.GetType() & (MOD_TYPE_IT | MOD_TYPE_NATIVE))
        return kShowSamples;
    return song.GetNumInstruments() > 0 ? kShowInstruments : kShowSamples;
}

void CViewComments::OnInitialUpdate()
{
    CModScrollView::OnInitialUpdate();
    if (!m_Document)
        return;
    // Mode 0 means that no list has been chosen yet; UpdateView ignores hints until this is set.
    if (m_ListMode == 0)
        m_ListMode = DefaultMode(m_Document->GetSoundFile());
    if (CChildFrame *frame = Frame())
    {
        // A reference into the frame's state, so the assignment below stores the mode there. A
        // stored mode wins over the default one.
        CommentsViewState &kept = frame->GetViewState().comments;
        if (kept.stored)
            m_ListMode = kept.mode;
        // Kept from the start and at every switch: when the view ends, its frame may already be gone.
        kept = {true, m_ListMode};
    }
    UpdateButtonState();
    // The ModType hint makes UpdateView build both columns and rows.
    UpdateView(UpdateHint::ForGeneral(UpdateHint::ModType), nullptr);
}

void CViewComments::resizeEvent(QResizeEvent *event)
{
    CModScrollView::resizeEvent(event);
    const QRect area = viewport()->rect();
    if (area.width() <= 0 || area.height() <= 0)
        return;
    const int bar = ViewsHost::ScaleFrom96(kToolbarHeight, ViewsHost::DpiX(this));
    m_ToolBar->setGeometry(0, 0, area.width(), bar);
    // One pixel too wide on each side and one too tall, so that the list's outer edge falls
    // outside the viewport. At 96 dpi a viewport of 400 by 300 gives a list at (-1, 28), 402 wide
    // and 273 high. The max keeps the height positive when the viewport is lower than the toolbar.
    m_List->setGeometry(-1, bar, area.width() + 2, std::max(0, area.height() - bar) + 1);
}

void CViewComments::UpdateButtonState()
{
    m_SamplesButton->setEnabled(true);
    m_SamplesButton->setChecked(m_ListMode == kShowSamples);
    m_InstrumentsButton->setChecked(m_ListMode == kShowInstruments);
    m_InstrumentsButton->setEnabled(m_Document && m_Document->GetSoundFile().GetNumInstruments() > 0);
}

// Does nothing when the list is already shown or the song has no instruments. Callers that act on
// a switch must compare m_ListMode before and after, as the toggle command does.
void CViewComments::SwitchList(std::uint32_t mode)
{
    if (!m_Document || mode == m_ListMode)
        return;
    if (mode == kShowInstruments && m_Document->GetSoundFile().GetNumInstruments() == 0)
        return;
    m_ListMode = mode;
    // Kept as it changes: the frame may switch to another view at any moment.
    if (CChildFrame *frame = Frame())
        frame->GetViewState().comments = {true, m_ListMode};
    UpdateButtonState();
    // A hint for names alone would refill rows; ModType is the one that counts as a full rebuild.
    UpdateView(UpdateHint::ForGeneral(UpdateHint::ModType), nullptr);
}

void CViewComments::InsertColumns()
{
    // The rows go as well, and with them the selection. A caller that needs the selected row has
    // to read it before the rebuild.
    m_List->clear();
    const int dpi = ViewsHost::DpiX(this);
    QStringList titles;
    const auto put = [&](const auto &columns)
    {
        for (const Column &c : columns)
            titles << QString::fromLatin1(c.title);
        m_List->setColumnCount(int(columns.size()));
        m_List->setHeaderLabels(titles);
        for (int i = 0; i < int(columns.size()); i++)
        {
            m_List->setColumnWidth(i, ViewsHost::ScaleFrom96(columns[i].width, dpi));
            m_List->headerItem()->setTextAlignment(i, (columns[i].right ? Qt::AlignRight : Qt::AlignLeft) |
                                                          Qt::AlignVCenter);
        }
    };
    if (m_ListMode == kShowInstruments)
        put(kInstrumentColumns);
    else
        put(kSampleColumns);
    // Remembers which list the columns were built for, so that UpdateView can tell when they no
    // longer fit.
    m_ColumnsMode = m_ListMode;
}

// Decides from the hint how much to redo: ModType rebuilds everything, while a name or info hint
// refills the rows only if it concerns the list on display. Rows are refilled for all slots, not
// just the one that changed.
void CViewComments::UpdateView(UpdateHint hint, const void *)
{
    if (!m_Document || !m_List || m_ListMode == 0)
        return;
    const std::uint32_t general = hint.Type() & UpdateHint::GeneralTypeMask;
    // Options only restyles the toolbar; without one of the changes tested below, the update ends
    // there.
    if (general & UpdateHint::Options)
        m_ToolBar->UpdateStyle();
    const bool all = (general & UpdateHint::ModType) != 0;
    const std::uint32_t names = UpdateHint::SampleInfo | UpdateHint::SampleNames;
    const bool samples = hint.GetCategory() == UpdateHint::Category::Samples && (hint.Type() & names);
    const bool instruments = hint.GetCategory() == UpdateHint::Category::Instruments &&
                             (hint.Type() & (UpdateHint::InstrumentInfo | UpdateHint::InstrumentNames));
    if (!all && !samples && !instruments)
        return;

    const CSoundFile &song = m_Document->GetSoundFile();
    const std::vector<QIcon> icons = ToolbarIcons::Icons(ToolbarIcons::PaneResource, ViewsHost::DpiX(this) / 96.0);
    // The instruments button has a second picture for a song without instruments. It is chosen
    // here because the count can change with the song.
    const int image = song.GetNumInstruments() > 0 ? kInstrumentsImage : kNoInstrumentsImage;
    if (image < int(icons.size()))
        m_InstrumentsButton->setIcon(icons[image]);
    UpdateButtonState();

    // Setting item texts emits itemChanged, which OnItemChanged would otherwise take for a rename
    // and write back to the song. The flag must cover both the column rebuild and the row filling.
    m_Filling = true;
    m_List->setUpdatesEnabled(false);
    if (m_ColumnsMode != m_ListMode || all)
        InsertColumns();
    if (m_ListMode == kShowSamples && (all || samples))
        FillRows(song.GetNumSamples(), true);
    else if (m_ListMode == kShowInstruments && (all || instruments))
        FillRows(song.GetNumInstruments(), false);
    m_List->setUpdatesEnabled(true);
    m_Filling = false;
}

// Brings the list to exactly count rows, where row r stands for slot r + 1. Existing items are
// reused, so a refill without InsertColumns keeps the selection and the scroll position.
void CViewComments::FillRows(int count, bool samples)
{
    const CSoundFile &song = m_Document->GetSoundFile();
    const auto &columns = samples ? std::vector<Column>(kSampleColumns.begin(), kSampleColumns.end())
                                  : std::vector<Column>(kInstrumentColumns.begin(), kInstrumentColumns.end());
    for (int r = 0; r < count; r++)
    {
        QTreeWidgetItem *item = m_List->topLevelItem(r);
        if (!item)
        {
            item = new QTreeWidgetItem;
            item->setFlags(item->flags() | Qt::ItemIsEditable);
            for (int c = 0; c < int(columns.size()); c++)
                item->setTextAlignment(c, (columns[c].right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
            m_List->addTopLevelItem(item);
        }
        const QStringList cells =
            samples ? SampleRow(song, std::uint16_t(r + 1)) : InstrumentRow(song, std::uint16_t(r + 1));
        for (int c = 0; c < int(cells.size()); c++)
        {
            // Unchanged cells are left alone, which saves needless change signals and repaints.
            if (item->text(c) != cells[c])
                item->setText(c, cells[c]);
        }
    }
    // Drops surplus rows from the end after the song has shrunk. takeTopLevelItem passes ownership
    // to the caller, hence the delete.
    while (m_List->topLevelItemCount() > count)
        delete m_List->takeTopLevelItem(m_List->topLevelItemCount() - 1);
}

// Builds the texts of one sample row; n counts from 1. Cells that do not apply stay empty.
QStringList CViewComments::SampleRow(const CSoundFile &song, std::uint16_t n)
{
    const Sample &sample = song.m_Samples[n];
    QStringList cells(int(kSampleColumns.size()));
    cells[0] = QString::fromStdU16String(zik::DecodeLocale(song.GetSampleName(n)));
    cells[1] = Number(n);
    if (sample.m_Length != 0 && !sample.IsOPL())
    {
        // The length counts frames, so it is multiplied by sample width and channels, in 64 bits
        // to avoid overflow. 1000 frames of 16-bit stereo are 4000 bytes, shown as "3 KB" because
        // the division rounds down; below 1024 the bytes are shown as they are.
        const std::uint64_t bytes = std::uint64_t(sample.m_Length) *
                                    ((sample.m_Flags & SampleFlag::SixteenBit) ? 2 : 1) *
                                    ((sample.m_Flags & SampleFlag::Stereo) ? 2 : 1);
        cells[2] = bytes < 1024 ? QStringLiteral("%1 B").arg(bytes) : QStringLiteral("%1 KB").arg(bytes / 1024);
    }
    // OPL is tested first, since such a sample has no bit depth to show. A slot with neither OPL
    // nor data has no type.
    if (sample.IsOPL())
        cells[3] = QStringLiteral("OPL");
    else if (sample.HasData())
        cells[3] = (sample.m_Flags & SampleFlag::SixteenBit) ? QStringLiteral("16 Bit") : QStringLiteral("8 Bit");
    if (sample.m_Length != 0)
        cells[4] = QStringLiteral("%1 Hz").arg(sample.PlaybackRate(song.GetType()));
    // The users play the sample from one of the 120 notes; map entries past them are never played.
    std::vector<unsigned> users;
    for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments(); i++)
    {
        // An instrument slot may be empty.
        const Instrument *instrument = song.m_Instruments[i];
        if (instrument && std::find(instrument->m_SampleMap.begin(), instrument->m_SampleMap.begin() + 120, n) !=
                              instrument->m_SampleMap.begin() + 120)
            users.push_back(i);
    }
    cells[5] = Joined(users);
    cells[6] = FieldText(sample.m_FileName, sizeof(sample.m_FileName));
    cells[7] = QString::fromStdU16String(song.GetExternalSamplePath(n));
    return cells;
}

// An empty instrument slot still gets a row, showing its number alone.
QStringList CViewComments::InstrumentRow(const CSoundFile &song, std::uint16_t n)
{
    QStringList cells(int(kInstrumentColumns.size()));
    cells[1] = Number(n);
    const Instrument *instrument = n < song.m_Instruments.size() ? song.m_Instruments[n] : nullptr;
    if (!instrument)
        return cells;
    cells[0] = FieldText(instrument->m_Name, sizeof(instrument->m_Name));
    // A set, so the numbers come out sorted and without duplicates however many notes use a
    // sample.
    std::set<std::uint16_t> samples = instrument->ReferencedSamples();
    // Sample slots count from 1; 0 is no sample to list.
    samples.erase(0);
    cells[2] = Joined(samples);
    QStringList envelopes;
    if (instrument->m_VolumeEnvelope.m_Flags & EnvelopeFlag::On)
        envelopes << QStringLiteral("Vol");
    if (instrument->m_PanningEnvelope.m_Flags & EnvelopeFlag::On)
        envelopes << QStringLiteral("Pan");
    // The pitch envelope can work as a filter envelope instead, so the label follows its Filter
    // flag.
    if (instrument->m_PitchEnvelope.m_Flags & EnvelopeFlag::On)
        envelopes << ((instrument->m_PitchEnvelope.m_Flags & EnvelopeFlag::Filter) ? QStringLiteral("Filter")
                                                                                   : QStringLiteral("Pitch"));
    cells[3] = envelopes.join(QStringLiteral(", "));
    cells[4] = FieldText(instrument->m_FileName, sizeof(instrument->m_FileName));
    // Counts from 1, with 0 for no plugin, while the song's array counts from 0: a value of 3
    // reads m_MixPlugins[2] and is shown with "FX03: ". Unused or out-of-range slots leave the
    // cell empty.
    const unsigned plugin = instrument->m_MixPlugin;
    if (plugin >= 1 && plugin <= kMaxMixPlugins && song.m_MixPlugins[plugin - 1].IsUsed())
    {
        const char *library = song.m_MixPlugins[plugin - 1].info.libraryName;
        const std::size_t size = sizeof(song.m_MixPlugins[plugin - 1].info.libraryName);
        cells[5] = QStringLiteral("FX%1: ").arg(plugin, 2, 10, QLatin1Char('0')) +
                   QString::fromUtf8(library, std::find(library, library + size, '\0') - library);
    }
    return cells;
}

// Receives the end of a rename, but also each text FillRows sets; the first test lets only real
// edits of the name column through.
void CViewComments::OnItemChanged(QTreeWidgetItem *item, int column)
{
    if (m_Filling || !m_Document || column != 0)
        return;
    const int r = m_List->indexOfTopLevelItem(item);
    if (r < 0)
        return;
    CSoundFile &song = m_Document->GetSoundFile();
    // The name fields hold 31 bytes and a terminating zero.
    const std::string name = zik::EncodeLocaleCut(item->text(0).toStdU16String(), 31);
    UpdateHint hint;
    if (m_ListMode == kShowSamples && r < song.GetNumSamples())
    {
        song.SetSampleName(SAMPLEINDEX(r + 1), name);
        hint = UpdateHint::ForSample(r + 1).With(UpdateHint::SampleInfo | UpdateHint::SampleNames);
    }
    else if (m_ListMode == kShowInstruments && r < song.GetNumInstruments() && song.m_Instruments[r + 1])
    {
        Instrument &instrument = *song.m_Instruments[r + 1];
        // Clearing the whole field removes the rest of a longer old name and leaves the zero after
        // the new one, because memcpy copies the characters without a terminator.
        std::memset(instrument.m_Name, 0, sizeof(instrument.m_Name));
        std::memcpy(instrument.m_Name, name.data(), name.size());
        hint = UpdateHint::ForInstrument(r + 1).With(UpdateHint::InstrumentInfo | UpdateHint::InstrumentNames);
    }
    else
    {
        return;
    }
    if (CModDoc *doc = Doc())
    {
        doc->UpdateAllViews(this, hint, this);
        doc->SetModified();
    }
}

void CViewComments::OnRightClick(const QPoint &pos)
{
    QMenu menu(this);
    QAction *copy = menu.addAction(QStringLiteral("&Copy Names"));
    connect(copy, &QAction::triggered, this, [this] { OnCopyNames(); });
    // The list reports the position in the coordinates of its viewport, so that is what it is
    // mapped from.
    menu.exec(m_List->viewport()->mapToGlobal(pos));
}

// Copies one line for each slot of the list on display, whatever is selected.
void CViewComments::OnCopyNames()
{
    if (!m_Document)
        return;
    const CSoundFile &song = m_Document->GetSoundFile();
    QString text;
    if (m_ListMode == kShowInstruments)
    {
        for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments(); i++)
        {
            if (const Instrument *instrument = song.m_Instruments[i])
                text += FieldText(instrument->m_Name, sizeof(instrument->m_Name));
            // Written for empty slots too, so that line n of the text is always instrument n.
            text += QStringLiteral("\r\n");
        }
    }
    else
    {
        for (SAMPLEINDEX s = 1; s <= song.GetNumSamples(); s++)
            text += QString::fromStdU16String(zik::DecodeLocale(song.GetSampleName(s))) + QStringLiteral("\r\n");
    }
    QGuiApplication::clipboard()->setText(text);
}

// Qt can keep a current item that is not selected; it does not count, and the result is -1, the
// same as for no item.
int CViewComments::SelectedRow() const
{
    QTreeWidgetItem *item = m_List->currentItem();
    return item && item->isSelected() ? m_List->indexOfTopLevelItem(item) : -1;
}

// A row outside the list has no item, and the call then changes nothing, not even the focus.
void CViewComments::SelectRow(int row)
{
    if (QTreeWidgetItem *item = m_List->topLevelItem(row))
    {
        m_List->setCurrentItem(item);
        item->setSelected(true);
        m_List->scrollToItem(item);
        m_List->setFocus();
    }
}

void CViewComments::OnDblClick()
{
    const int r = SelectedRow();
    CChildFrame *frame = Frame();
    if (r < 0 || !m_Document || !frame)
        return;
    const bool instruments = m_ListMode == kShowInstruments;
    // The page receives the slot number, which counts from 1: row 0 opens sample or instrument 1.
    SendPrivateMessage(frame, ViewMsg::ActivateView, instruments ? kInstrumentsPage : kSamplesPage, r + 1);
}

bool CViewComments::OnCommand(std::uint32_t command)
{
    switch (command)
    {
    case kShowSamples:
        OnShowSamples();
        return true;
    case kShowInstruments:
        OnShowInstruments();
        return true;
    // Reported as handled although nothing is done.
    case kReserved:
        return true;
    case kCopyNames:
        OnCopyNames();
        return true;
    default:
        return false;
    }
}

// Ends the note remembered by OnKeyCommand, if there is one. A note of 0 means that nothing is
// being previewed, so repeated calls do no harm.
void CViewComments::StopPreview(bool fade)
{
    if (m_PreviewNote == 0)
        return;
    // The members hold -1 for no instrument or channel, which NoteOff is given as 0xFFFF.
    if (CModDoc *doc = Doc())
        doc->NoteOff(m_PreviewNote, fade, m_PreviewInstrument < 0 ? 0xFFFF : INSTRUMENTINDEX(m_PreviewInstrument),
                     m_PreviewChannel < 0 ? 0xFFFF : CHANNELINDEX(m_PreviewChannel));
    m_PreviewNote = 0;
}

// Carries out a view command and returns it, or -1 when it was not handled; the key and MIDI
// receivers test for that -1. Without a selected row no command is taken, not even the list
// toggle.
MsgParam CViewComments::OnKeyCommand(std::uint32_t command, std::uint32_t)
{
    const int r = SelectedRow();
    CModDoc *doc = Doc();
    if (r < 0 || !m_Document)
        return -1;
    const CMainFrame *main = CMainFrame::GetMainFrame();
    // Octave 4 stands in when there is no main window or it reports a negative octave.
    const std::uint32_t octave = main && main->GetBaseOctave() >= 0 ? std::uint32_t(main->GetBaseOctave()) : 4;
    if (command >= kcCommentsStartNotes && command < kcCommentsStartNotes + kNoteKeys)
    {
        if (!doc)
            return -1;
        // Notes count from 1: with octave 4 the first key gives 0 + 48 + 1 = 49, and the key
        // twelve places on gives 61.
        const std::uint32_t note = (command - kcCommentsStartNotes) + 12 * octave + 1;
        // Must come before the preview members are overwritten, since it ends the old note with
        // the old instrument and channel.
        StopPreview(false);
        NotePlayParams params;
        params.note = std::uint8_t(std::min<std::uint32_t>(note, 120));
        if (m_ListMode == kShowInstruments)
        {
            params.instrument = std::uint16_t(r + 1);
            m_PreviewInstrument = r + 1;
        }
        else
        {
            params.sample = std::uint16_t(r + 1);
            // Marks a plain sample preview, so that its note-off names no instrument.
            m_PreviewInstrument = -1;
        }
        const CHANNELINDEX channel = doc->PlayNote(params);
        m_PreviewChannel = channel == CHANNELINDEX(0xFFFF) ? -1 : int(channel);
        m_PreviewNote = params.note;
        return command;
    }
    if (command >= kcCommentsStartNoteStops && command < kcCommentsStartNoteStops + kNoteKeys)
    {
        if (!doc)
            return -1;
        const std::uint32_t note = (command - kcCommentsStartNoteStops) + 12 * octave + 1;
        doc->NoteOff(note, false, m_PreviewInstrument < 0 ? 0xFFFF : INSTRUMENTINDEX(m_PreviewInstrument),
                     m_PreviewChannel < 0 ? 0xFFFF : CHANNELINDEX(m_PreviewChannel));
        // Releasing an earlier key must not forget a newer preview that has replaced it.
        if (note == m_PreviewNote)
            m_PreviewNote = 0;
        return command;
    }
    if (command == kcToggleBetweenLists)
    {
        // The switch can be refused when the song has no instruments; the row is moved only if the
        // mode really changed.
        const std::uint32_t before = m_ListMode;
        SwitchList(before == kShowSamples ? kShowInstruments : kShowSamples);
        if (m_ListMode != before)
        {
            int row = 0;
            // Follows the entry into the other list. The row r was read before the switch cleared
            // the list. If instrument 3 first maps sample 5, row 2 leads to row 4; a lookup result
            // of 0 gives -1, which is raised to the first row.
            if (m_ListMode == kShowSamples && doc)
                row = int(doc->FirstMappedSample(INSTRUMENTINDEX(r + 1))) - 1;
            else if (m_ListMode == kShowInstruments)
                row = int(m_Document->FindInstrumentUsingSample(SAMPLEINDEX(r + 1))) - 1;
            SelectRow(std::max(row, 0));
        }
        return command;
    }
    if (command == kcOpenItemInEditor)
    {
        OnDblClick();
        return command;
    }
    return -1;
}

// Offers a key to the bindings of this view's context and returns whether a command took it. The
// receiver lives on the stack, which is enough as it is used only during the call.
bool CViewComments::RouteKey(QKeyEvent &event)
{
    InputHandler *input = InputHandler::Instance();
    if (!input || !m_Document)
        return false;
    struct Receiver final : IKeyCommandReceiver
    {
        explicit Receiver(CViewComments &view) : m_View(view) {}
        int OnKeyCommand(CommandID cmd, KeyCombo) override
        {
            // Translates between two conventions: the message returns -1 for not handled, the
            // input handler expects 1 or -1.
            return SendPrivateMessage(&m_View, ViewMsg::KeyCommand, cmd, 0) != MsgParam(-1) ? 1 : -1;
        }
        CViewComments &m_View;
    } receiver(*this);
    return input->HandleEditorKey(event, kCtxViewComments, &receiver) != kcNull;
}

bool CViewComments::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_List)
    {
        switch (event->type())
        {
        // Only the list itself: keys typed into a rename's edit field go to that field.
        case QEvent::ShortcutOverride:
        {
            const InputHandler *input = InputHandler::Instance();
            // Qt asks with ShortcutOverride before it tries shortcuts. Accepting it for a bound
            // key makes the key arrive as an ordinary KeyPress, so a menu shortcut on the same key
            // does not take it.
            if (input && m_Document && input->IsBoundKey(*static_cast<QKeyEvent *>(event), kCtxViewComments))
            {
                event->accept();
                return true;
            }
            break;
        }
        case QEvent::KeyPress:
        // Releases are routed as well, because the note stop commands depend on them. Keys without
        // a binding fall through to the list, which keeps its own navigation and F2.
        case QEvent::KeyRelease:
            if (RouteKey(*static_cast<QKeyEvent *>(event)))
                return true;
            break;
        default:
            break;
        }
    }
    return CModScrollView::eventFilter(watched, event);
}

MsgParam CViewComments::OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam)
{
    if (msg == ViewMsg::MidiMsg)
        return OnMidiMsg(std::uint32_t(wParam));
    return CModScrollView::OnPrivateMessage(msg, wParam, lParam);
}

// Lets a MIDI controller trigger commands like a key; returns 1 when one was carried out and 0
// otherwise.
MsgParam CViewComments::OnMidiMsg(std::uint32_t message)
{
    const MidiShortMessage msg(message);
    InputHandler *handler = InputHandler::Instance();
    // A controller value of 0, which many buttons send on release, is ignored, so that one press
    // does not trigger twice.
    if (!handler || msg.event != MidiShortMessage::Controller || msg.data2 == 0)
        return 0;
    struct Receiver final : IKeyCommandReceiver
    {
        explicit Receiver(CViewComments &view) : m_View(view) {}
        int OnKeyCommand(CommandID cmd, KeyCombo kc) override
        {
            return m_View.OnKeyCommand(std::uint32_t(cmd), kc.AsUint32()) != MsgParam(-1) ? 1 : -1;
        }
        CViewComments &m_View;
    } receiver(*this);
    // The controller number takes the place of the key code, and ModMidi sets it apart from a real
    // key with the same number.
    const auto commands = handler->Lookup(KeyCombo(kCtxViewComments, ModMidi, msg.data1, kKeyEventDown));
    if (handler->SendCommands(&receiver, commands) != kcNull)
        return 1;
    // Global bindings come second, so a binding of this view wins for the same controller.
    return handler->HandleMidiController(kCtxGlobal, msg.data1) != kcNull ? 1 : 0;
}
