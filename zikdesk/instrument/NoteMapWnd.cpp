/*
 * Draws one instrument's note and sample maps as a three-column list and edits them from keyboard,
 * mouse and context menu. A key press is tried as a shortcut first, then as navigation, then as a
 * typed character; shortcuts and menu entries come back in through OnKeyCommand and OnMenuCommand.
 * Typed edits store under the audio lock, whole-map edits go through NoteMapEdit, and both end in
 * Commit, which tells the owner and repaints. The current row sits in the middle of the window, so
 * changing the key scrolls the list. m_NewUndoGroup decides whether the next typed entry opens a
 * new undo step.
 */
#include "zikdesk/instrument/NoteMapWnd.h"

#include "common/Charset.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/ButtonFace.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/instrument/NoteMapEdit.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/keys/MainWindowKeys.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/views/ViewsHost.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QWheelEvent>

#include <cstring>
#include <memory>
#include <new>

namespace
{

// Commands this window does not carry out itself; they are handed to the owner through
// PostPaneCommand.
constexpr std::uint32_t kPreviousInstrument = 32797, kNextInstrument = 32796, kDuplicateInstrument = 32894,
                        kEditSampleMap = 32886;
// These key codes equal the character codes of space, 0 and 9, which lets EnterNoteKey pass a key
// code to HandleChar unchanged.
constexpr std::uint8_t kVirtualSpace = 0x20, kVirtualDigit0 = 0x30, kVirtualDigit9 = 0x39;

QString Text(const zik::ustring &text)
{
    return QString::fromStdU16String(text);
}

// Screen readers read the current row as the window's name.
class NoteMapAccessible final : public QAccessibleWidget
{
public:
    explicit NoteMapAccessible(CNoteMapWnd *window) : QAccessibleWidget(window, QAccessible::List) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
        {
            const QString name = static_cast<const CNoteMapWnd *>(widget())->AccessibleName();
            // The name is empty when no instrument is selected; the widget's ordinary name then
            // serves instead.
            if (!name.isEmpty())
                return name;
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *NoteMapAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("CNoteMapWnd") && object && object->isWidgetType())
        return new NoteMapAccessible(static_cast<CNoteMapWnd *>(object));
    return nullptr;
}

// The window class has no meta object of its own; the factory knows it by this property.
constexpr const char *kAccessibleClass = "CNoteMapWnd";

} // namespace

CNoteMapWnd::CNoteMapWnd(CSoundFile &song, CModDoc *document, INoteMapOwner &owner, QWidget *parent)
    : QWidget(parent), m_Song(song), m_Doc(document), m_Owner(owner)
{
    // The static makes the installation run once for the whole program, however many note maps are
    // opened; a second factory would only repeat the first one's test. The factory recognises a
    // window by the property set below and returns null for other objects, which leaves them to
    // Qt.
    static const bool factoryInstalled = []
    {
        QAccessible::installFactory(
            [](const QString &, QObject *object) -> QAccessibleInterface *
            {
                if (object && object->property(kAccessibleClass).toBool())
                    return NoteMapAccessibleFactory(QStringLiteral("CNoteMapWnd"), object);
                return nullptr;
            });
        return true;
    }();
    (void)factoryInstalled;
    setProperty(kAccessibleClass, true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the background of an opaque widget, so paintEvent has to cover the whole
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CNoteMapWnd::~CNoteMapWnd()
{
    // The frame must not route keys to a window that is gone.
    if (CMainFrame *main = CMainFrame::GetMainFrame(); main && m_RoutedHere)
        main->SetNoteMapFocus(nullptr);
}

// Number 0 means no instrument, and the range is tested before the table is read. The result is
// also null for an empty slot, so callers test it before touching a map.
Instrument *CNoteMapWnd::CurrentInstrumentPtr() const
{
    if (m_Instrument == 0 || m_Instrument >= kMaxInstruments)
        return nullptr;
    return m_Song.m_Instruments[m_Instrument];
}

namespace
{
// The player reads the maps at every new note, under the audio lock.
template <typename T>
void StoreMapEntry(T &entry, T value)
{
    AudioCriticalSection lock;
    entry = value;
}
} // namespace

void CNoteMapWnd::SetCurrentInstrument(INSTRUMENTINDEX n)
{
    // A number past the table is ignored and the former instrument stays current. 0 is accepted
    // and leaves the window without an instrument.
    if (n != m_Instrument && n < kMaxInstruments)
        m_Instrument = n;
    // An empty slot within the song's count gets a fresh instrument, so that the maps have
    // something to edit. Slots beyond the count are left empty.
    if (m_Instrument != 0 && m_Instrument <= m_Song.GetNumInstruments() && !CurrentInstrumentPtr())
    {
        // The player reads the instrument table while it plays: the instrument is made beside it and appears in its
        // slot under a short hold of the lock.
        std::unique_ptr<Instrument> created(new (std::nothrow) Instrument(0));
        // If memory runs out, the slot stays empty and the window goes on showing placeholders.
        if (!created)
            return;
        const AppSettings *settings = ViewsHost::Settings();
        created->m_PluginVolumeHandling =
            static_cast<std::uint8_t>(settings ? settings->m_DefaultPlugVolumeHandling.Get() : PlugVolumeHandling(2));
        AudioCriticalSection lock;
        // The table takes over the pointer; without release the unique_ptr would delete the
        // instrument at the end of this block.
        m_Song.m_Instruments[m_Instrument] = created.release(); // within the count already
    }
    update();
    NameChanged();
}

void CNoteMapWnd::SetCurrentKey(int key)
{
    // Keys outside 0..119 are dropped here, so the wheel and the space key can ask for the key
    // before or after the current one without checking for an edge. An unchanged key causes no
    // repaint and no announcement.
    if (key == m_CurrentKey || key < 0 || key >= NoteMapEdit::kKeys)
        return;
    m_CurrentKey = key;
    update();
    NameChanged();
}

void CNoteMapWnd::NameChanged()
{
    // While a song plays the readers would hear every change; they catch up once it stops.
    if (CMainFrame *main = CMainFrame::GetMainFrame())
    {
        const CSoundFile *playing = main->GetPlayback().GetSoundFilePlaying();
        // A paused song counts as stopped, so changes are announced then.
        if (playing && !(playing->m_SongFlags & SongFlag::Paused))
            return;
    }
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

bool CNoteMapWnd::PrepareUndo(const char *description)
{
    return m_Owner.PrepareUndo(m_Instrument, description);
}

void CNoteMapWnd::Commit(bool nameChange)
{
    // Runs after the map has been changed, so that the owner and the repaint see the new entries.
    // Callers pass false for nameChange when the text read out for the current row is still the
    // same.
    m_Owner.NoteMapChanged(m_Instrument);
    update();
    if (nameChange)
        NameChanged();
}

void CNoteMapWnd::StopPreview()
{
    // A preview note of 0 means that nothing is sounding. Clearing it makes a second call
    // harmless, for example when a stop command and a key release both arrive for one key.
    if (m_PreviewNote >= 1 && m_PreviewNote <= 120)
    {
        if (m_Doc)
            m_Doc->NoteOff(m_PreviewNote, true, m_Instrument, m_PreviewChannel);
        m_PreviewNote = 0;
    }
}

void CNoteMapWnd::PreviewKey(int key)
{
    // One preview sounds at a time: the previous note is released on its remembered channel before
    // that channel number is overwritten below.
    if (m_PreviewNote >= 1 && m_PreviewNote <= 120 && m_Doc)
        m_Doc->NoteOff(m_PreviewNote, true, m_Instrument, m_PreviewChannel);
    if (!m_Doc)
        return;
    NotePlayParams params;
    params.instrument = m_Instrument;
    // The key's own note is played, not its map entry, because the player looks the entry up
    // itself. Key 60 is sent as note 61 whatever the map holds for it.
    params.note = static_cast<std::uint8_t>(key + 1);
    m_PreviewChannel = m_Doc->PlayNote(params);
    m_PreviewNote = static_cast<std::uint8_t>(key + 1);
}

// ---- drawing

void CNoteMapWnd::Measure()
{
    // Sizes already measured are kept, which makes this cheap enough to call before each paint and
    // each mouse press. Mouse handling divides by the row height, so it has to be measured by
    // then.
    if (m_ColumnWidth >= 1 && m_RowHeight >= 1)
        return;
    const QFontMetrics metrics(font());
    m_RowHeight = metrics.height() + 2;
    // A window less than three pixels wide would give 0, which the test above takes for not yet
    // measured.
    m_ColumnWidth = std::max(1, width() / 3);
}

int CNoteMapWnd::VisibleRows() const
{
    // Rounds up so that a partly visible last row is drawn too: a height of 100 with rows of 18
    // gives 117 / 18 = 6. Before the first measurement the answer is 0.
    return m_RowHeight > 0 ? (height() + m_RowHeight - 1) / m_RowHeight : 0;
}

int CNoteMapWnd::KeyAt(int y) const
{
    if (m_RowHeight <= 0 || y < 0)
        return -1;
    // The current key is drawn half the visible rows down. With six rows of 18 pixels and key 60
    // current, y = 40 is row 2 and gives 2 + 60 - 3 = 59. Places above key 0 or below key 119 give
    // -1.
    const int key = y / m_RowHeight + m_CurrentKey - VisibleRows() / 2;
    return key >= 0 && key < NoteMapEdit::kKeys ? key : -1;
}

QString CNoteMapWnd::KeyText(int key) const
{
    // Near either end of the map the window shows rows that have no key; their heading stays
    // blank.
    if (key < 0 || key >= NoteMapEdit::kKeys)
        return {};
    return Text(m_Song.NoteDisplayName(static_cast<std::uint8_t>(key + 1), m_Instrument)).left(4);
}

QString CNoteMapWnd::NoteText(int key) const
{
    const Instrument *instrument = CurrentInstrumentPtr();
    // The key is tested before it is used as an index, since paintEvent also asks for rows outside
    // the map. An entry of 0 is shown as empty, and one above 120 as question marks because it
    // names no playable note.
    if (key < 0 || key >= NoteMapEdit::kKeys || !instrument || instrument->m_NoteMap[key] == 0)
        return QStringLiteral("...");
    const int entry = instrument->m_NoteMap[key];
    if (entry > 120)
        return QStringLiteral("???");
    return Text(m_Song.NoteDisplayName(static_cast<std::uint8_t>(entry), m_Instrument)).left(4);
}

QString CNoteMapWnd::SampleText(int key) const
{
    const Instrument *instrument = CurrentInstrumentPtr();
    if (key < 0 || key >= NoteMapEdit::kKeys || !instrument || instrument->m_SampleMap[key] == 0)
        return QStringLiteral(" ..");
    // Padding to three places keeps short numbers aligned with each other.
    return QStringLiteral("%1").arg(instrument->m_SampleMap[key], 3);
}

void CNoteMapWnd::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Measure();
    const QPalette &colours = palette();
    const int rows = VisibleRows();
    // This can be negative: with key 2 current and six rows, drawing starts at key -1, and the
    // text functions supply the blank row.
    const int first = m_CurrentKey - rows / 2;
    const int cw = m_ColumnWidth;
    for (int row = 0; row < rows; row++)
    {
        const int key = first + row;
        const int top = row * m_RowHeight, bottom = top + m_RowHeight;
        // The highlight needs the keyboard focus, while the dotted frame further down is drawn
        // without it, so the current cell can still be found when another control is active.
        const bool selected = hasFocus() && key == m_CurrentKey;
        DrawButtonFace(painter, QRect(0, top, cw, m_RowHeight), false, false, KeyText(key).toStdU16String());
        const QRect noteCell(cw, top, cw - 1, bottom - top);
        // The cells leave four pixels free for the divider drawn after the loop. With a column
        // width of 50 the note cell covers 50..98, the divider 99..102, and the sample cell starts
        // at 103.
        const QRect sampleCell(2 * cw + 3, top, width() - (2 * cw + 3), bottom - top);
        for (const auto &[cell, text] : {std::pair{noteCell, NoteText(key)}, std::pair{sampleCell, SampleText(key)}})
        {
            painter.fillRect(cell, selected ? colours.highlight() : colours.base());
            painter.setPen(selected ? colours.highlightedText().color() : colours.text().color());
            painter.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, text);
        }
        if (key == m_CurrentKey)
        {
            const QRect focus = (m_SampleColumn ? sampleCell : noteCell).adjusted(1, 1, -2, -2);
            painter.setPen(QPen(colours.text().color(), 1, Qt::DotLine));
            painter.drawRect(focus);
        }
    }
    const int rowsBottom = rows * m_RowHeight;
    DrawButtonFace(painter, QRect(2 * cw - 1, 0, 4, rowsBottom), false, false, zik::ustring());
    if (rowsBottom < height())
        painter.fillRect(QRect(0, rowsBottom, width(), height() - rowsBottom), colours.button());
}

// ---- mouse and focus

void CNoteMapWnd::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
    if (CMainFrame *main = CMainFrame::GetMainFrame())
    {
        // From here on the frame directs note map commands to this window. m_RoutedHere records
        // that, so focus loss and the destructor take back a registration this window made.
        main->SetNoteMapFocus(this);
        m_RoutedHere = true;
    }
    // Entries typed after coming back must not join the undo step of those typed before leaving.
    m_NewUndoGroup = true;
}

void CNoteMapWnd::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
    if (CMainFrame *main = CMainFrame::GetMainFrame(); main && m_RoutedHere)
        main->SetNoteMapFocus(nullptr);
    m_RoutedHere = false;
}

void CNoteMapWnd::mousePressEvent(QMouseEvent *event)
{
    Measure();
    const int x = event->position().toPoint().x(), y = event->position().toPoint().y();
    if (event->button() == Qt::RightButton)
    {
        // A right click leaves the current row and column alone, so the menu acts on the row
        // selected before, not on the one under the pointer. Without an instrument there is no
        // menu.
        if (QMenu *menu = BuildContextMenu())
        {
            menu->exec(event->globalPosition().toPoint());
            // exec returns once the menu has closed. The menu is a child of this window, so
            // without the delete each right click would leave one more behind until the window
            // goes.
            delete menu;
        }
        return;
    }
    if (event->button() != Qt::LeftButton && event->button() != Qt::MiddleButton)
        return QWidget::mousePressEvent(event);
    // A click on the key column or exactly on the divider at twice the column width selects a row
    // but keeps the active column. With a width of 50, x = 50..99 picks notes and 101..150 picks
    // samples.
    if (x >= m_ColumnWidth && x < 2 * m_ColumnWidth)
    {
        m_SampleColumn = false;
        update();
    }
    else if (x > 2 * m_ColumnWidth && x <= 3 * m_ColumnWidth)
    {
        m_SampleColumn = true;
        update();
    }
    if (x >= 0 && m_RowHeight > 0)
    {
        // The row must be worked out before SetCurrentKey moves the list, because the formula
        // depends on the key that is current now. SetCurrentKey turns away keys past the last one.
        const int key = y / m_RowHeight + m_CurrentKey - VisibleRows() / 2;
        if (key >= 0)
            SetCurrentKey(key);
    }
    setFocus(Qt::MouseFocusReason);
}

void CNoteMapWnd::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    m_NewUndoGroup = true;
    m_Owner.PostPaneCommand(kEditSampleMap);
}

void CNoteMapWnd::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    // Each wheel event moves one key, however large its delta. It is accepted even at the ends of
    // the map, so that the surrounding pane does not start to scroll there.
    if (delta < 0)
        SetCurrentKey(m_CurrentKey + 1);
    else if (delta > 0)
        SetCurrentKey(m_CurrentKey - 1);
    event->accept();
}

// ---- keys

bool CNoteMapWnd::RouteKey(QKeyEvent &event)
{
    InputHandler *input = InputHandler::Instance();
    if (!input)
        return false;
    CMainFrame *main = CMainFrame::GetMainFrame();
    // Without the main window (a pane on its own) the window serves its own commands.
    struct Direct final : IKeyCommandReceiver
    {
        explicit Direct(CNoteMapWnd &window) : m_Window(window) {}
        int OnKeyCommand(CommandID cmd, KeyCombo kc) override
        {
            // The key combination travels as a plain number, and EnterNoteKey unpacks it again
            // with FromUint32.
            return static_cast<int>(m_Window.OnKeyCommand(cmd, kc.AsUint32()));
        }
        CNoteMapWnd &m_Window;
    } direct(*this);
    // Declared outside the block because receiver points into it during both calls below.
    std::unique_ptr<MessageWindowKeyReceiver> toMain;
    IKeyCommandReceiver *receiver = &direct;
    if (main)
    {
        toMain = std::make_unique<MessageWindowKeyReceiver>(*main);
        receiver = toMain.get();
    }
    // The note map's own shortcuts come before those of the instrument pane, so a key bound in
    // both contexts acts on the map.
    if (input->HandleEditorKey(event, kCtxInsNoteMap, receiver) != kcNull)
        return true;
    return input->HandleEditorKey(event, kCtxCtrlInstruments, receiver) != kcNull;
}

void CNoteMapWnd::keyPressEvent(QKeyEvent *event)
{
    if (RouteKey(*event))
        return event->accept();
    // Navigation comes before characters because Return also carries text, which HandleChar would
    // otherwise take for a request to preview the key.
    if (HandleNavigationKey(event->key(), (event->modifiers() & Qt::KeypadModifier) != 0))
        return event->accept();
    const QString text = event->text();
    // Repeats of a held key are dropped here, as each one would append a further digit to the
    // sample entry. Keys such as Shift have no text and fail the size test.
    if (!event->isAutoRepeat() && text.size() == 1 && HandleChar(text.at(0).unicode()))
        return event->accept();
    QWidget::keyPressEvent(event);
}

void CNoteMapWnd::keyReleaseEvent(QKeyEvent *event)
{
    if (!event->isAutoRepeat() && RouteKey(*event))
        return event->accept();
    // Qt can report releases while a key is still held and marks them as repeats. Acting on those
    // would cut the preview short, so only the real release ends it.
    if (!event->isAutoRepeat() && ((event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9) ||
                                   event->key() == Qt::Key_Space))
    {
        StopPreview();
        return event->accept();
    }
    QWidget::keyReleaseEvent(event);
}

bool CNoteMapWnd::HandleNavigationKey(int qtKey, bool keypad)
{
    using NoteMapEdit::NavKey;
    NavKey nav;
    switch (qtKey)
    {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter copies the current entry without changing the map. HandleChar writes the copy back
        // when space is typed, with a separate memory for each column.
        if (const Instrument *instrument = CurrentInstrumentPtr())
        {
            if (m_SampleColumn)
                m_RememberedSample = instrument->m_SampleMap[m_CurrentKey];
            else
                m_RememberedNote = instrument->m_NoteMap[m_CurrentKey];
        }
        return true;
    case Qt::Key_PageUp: nav = NavKey::PageUp; break;
    case Qt::Key_PageDown: nav = NavKey::PageDown; break;
    case Qt::Key_Home: nav = NavKey::Home; break;
    case Qt::Key_End: nav = NavKey::End; break;
    case Qt::Key_Left: nav = NavKey::Left; break;
    case Qt::Key_Right: nav = NavKey::Right; break;
    case Qt::Key_Up: nav = NavKey::Up; break;
    case Qt::Key_Down: nav = NavKey::Down; break;
    default:
        // Keypad digits are typed input, not navigation, so they are passed on as characters.
        if (keypad && qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return HandleChar(static_cast<char16_t>(u'0' + (qtKey - Qt::Key_0)));
        return false;
    }
    // At an edge Navigate returns nothing and the cursor stays, but the key still counts as used.
    // The fields are set directly because a move may change the column alone, which SetCurrentKey
    // would treat as no change.
    if (const auto moved = NoteMapEdit::Navigate({m_CurrentKey, m_SampleColumn}, nav))
    {
        m_CurrentKey = moved->key;
        m_SampleColumn = moved->sampleColumn;
    }
    m_NewUndoGroup = true;
    update();
    NameChanged();
    return true;
}

bool CNoteMapWnd::HandleChar(char16_t c)
{
    Instrument *instrument = CurrentInstrumentPtr();
    if (!instrument || m_CurrentKey < 0 || m_CurrentKey >= NoteMapEdit::kKeys)
        return false;
    const bool digit = c >= u'0' && c <= u'9';
    if (m_SampleColumn)
    {
        if (!digit && c != u' ')
            return false;
        const int entry = instrument->m_SampleMap[m_CurrentKey];
        // With 50 samples, typing 4, 2, 7 into an empty entry gives 4, then 42, then 427 folded to
        // 27. Space puts in the sample remembered by Enter, which may be 0 and then clears the
        // entry.
        const int v = c == u' ' ? m_RememberedSample : NoteMapEdit::FoldSampleEntry(entry, c - u'0', m_Song.GetNumSamples());
        if (v != entry)
        {
            // The first change of a run saves the undo state and later ones share it. Moving with
            // the navigation keys starts a new run, but the step made by space does not, so
            // filling several rows with space is undone at once.
            if (m_NewUndoGroup)
            {
                PrepareUndo("Enter Instrument");
                m_NewUndoGroup = false;
            }
            // The sounding note is released while the map still holds the entry it was started
            // with; the preview after the store then plays the new one.
            StopPreview();
            StoreMapEntry(instrument->m_SampleMap[m_CurrentKey], static_cast<std::uint16_t>(v));
            Commit();
            PreviewKey(m_CurrentKey);
        }
        if (c == u' ')
        {
            // On the last key the cursor cannot move, and that same key is previewed again.
            SetCurrentKey(m_CurrentKey + 1);
            PreviewKey(m_CurrentKey);
        }
        return true;
    }
    // Only these song types let the note column be edited; for others the character is reported as
    // unused.
    if (!(m_Song.GetType() & (MOD_TYPE_IT | MOD_TYPE_NATIVE)))
        return false;
    const int entry = instrument->m_NoteMap[m_CurrentKey];
    int wanted;
    if (digit)
        wanted = NoteMapEdit::NoteEntryForDigit(entry, c - u'0', m_CurrentKey);
    else if (c == u' ')
        wanted = m_RememberedNote != 0 ? m_RememberedNote : m_CurrentKey + 1;
    else
    {
        // Other characters leave the map alone and just sound the current key.
        PreviewKey(m_CurrentKey);
        return true;
    }
    if (wanted != entry)
    {
        if (m_NewUndoGroup)
        {
            PrepareUndo("Enter Note");
            m_NewUndoGroup = false;
        }
        StopPreview();
        StoreMapEntry(instrument->m_NoteMap[m_CurrentKey], static_cast<std::uint8_t>(wanted));
        Commit();
    }
    if (c == u' ')
        SetCurrentKey(m_CurrentKey + 1);
    PreviewKey(m_CurrentKey);
    return true;
}

bool CNoteMapWnd::EnterNoteKey(std::uint32_t command, std::uint32_t keyEvent)
{
    const std::uint8_t virtualKey = KeyCombo::FromUint32(keyEvent).code;
    // Digits and space may also be bound as note keys. In the sample column they have to type a
    // number, so this test comes before the note is worked out.
    if (m_SampleColumn && ((virtualKey >= kVirtualDigit0 && virtualKey <= kVirtualDigit9) || virtualKey == kVirtualSpace))
        return HandleChar(static_cast<char16_t>(virtualKey));
    Instrument *instrument = CurrentInstrumentPtr();
    if (!instrument || m_CurrentKey < 0 || m_CurrentKey >= NoteMapEdit::kKeys || m_SampleColumn ||
        !(m_Song.GetType() & (MOD_TYPE_IT | MOD_TYPE_NATIVE)))
        return false;
    int octave = 4;
    if (CMainFrame *main = CMainFrame::GetMainFrame(); main && main->GetBaseOctave() >= 0)
        octave = main->GetBaseOctave();
    // Entries count from 1, with twelve to an octave: the third note command at octave 4 gives 2 +
    // 1 + 48 = 51. Notes outside the range of the song's format are refused below.
    const int note = static_cast<int>(command - kcInsNoteMapStartNotes) + 1 + 12 * octave;
    const FormatSpecification &limits = m_Song.GetModSpecifications();
    if (note < limits.noteMin || note > limits.noteMax)
        return false;
    if (note != instrument->m_NoteMap[m_CurrentKey])
    {
        StopPreview();
        StoreMapEntry(instrument->m_NoteMap[m_CurrentKey], static_cast<std::uint8_t>(note));
        Commit();
    }
    PreviewKey(m_CurrentKey);
    return true;
}

void CNoteMapWnd::WholeMap(std::uint32_t command)
{
    Instrument *instrument = CurrentInstrumentPtr();
    if (!instrument)
        return;
    // Whatever is typed next must not be merged into the undo step of this operation, nor into the
    // typing that went before it.
    m_NewUndoGroup = true;
    // Wraps the undo call instead of making it: the map functions run it just before their first
    // real change. Resetting a map that is already reset therefore adds no undo step.
    const auto prepare = [this](const char *description) { return [this, description] { PrepareUndo(description); }; };
    bool changed = false;
    bool nameChange = true;
    switch (command)
    {
    case cmdMapNotes:
        changed = NoteMapEdit::FillNotes(*instrument, instrument->m_NoteMap[m_CurrentKey], prepare("Map Notes"));
        // The fill value is the current row's own note, so the text read out for that row does not
        // change.
        nameChange = false;
        break;
    case cmdMapSamples:
        changed =
            NoteMapEdit::FillSamples(*instrument, instrument->m_SampleMap[m_CurrentKey], prepare("Map Samples"));
        break;
    case cmdResetMap:
        changed = NoteMapEdit::ResetNotes(*instrument, prepare("Reset Note Map"));
        break;
    case cmdRemoveSamples:
        // Sample 0 stands for no sample, so filling with it clears the whole column.
        changed = NoteMapEdit::FillSamples(*instrument, 0, prepare("Remove Sample Assocations"));
        break;
    default:
    {
        if (m_Song.GetType() == MOD_TYPE_XM)
            return;
        int t = 0;
        switch (command)
        {
        case cmdTransposeUp: t = 1; break;
        case cmdTransposeDown: t = -1; break;
        // With a tuning whose group has 19 notes, an octave moves each entry by 19 instead of 12.
        case kcTransposePlus1OctaveNoteMap: t = NoteMapEdit::OctaveSize(instrument); break;
        case kcTransposeMinus1OctaveNoteMap: t = -NoteMapEdit::OctaveSize(instrument); break;
        default: return;
        }
        changed = NoteMapEdit::TransposeMap(*instrument, t, prepare("Transpose Map"));
        break;
    }
    }
    if (changed)
        Commit(nameChange);
}

bool CNoteMapWnd::OnMenuCommand(std::uint32_t command)
{
    switch (command)
    {
    case kEditSampleMap:
    case kDuplicateInstrument:
        m_NewUndoGroup = true;
        m_Owner.PostPaneCommand(command);
        return true;
    case cmdMapNotes:
    case cmdMapSamples:
    case cmdResetMap:
    case cmdRemoveSamples:
    case cmdTransposeUp:
    case cmdTransposeDown:
        WholeMap(command);
        return true;
    default:
        // The sample number is carried in the command itself: cmdEditSampleFirst + 12 opens sample
        // 12. The range leaves out 0, the empty entry, and anything from 4000 up.
        if (command > cmdEditSampleFirst && command < cmdEditSampleFirst + 4000)
        {
            m_Owner.EditSample(static_cast<SAMPLEINDEX>(command - cmdEditSampleFirst));
            return true;
        }
        return false;
    }
}

std::intptr_t CNoteMapWnd::OnKeyCommand(std::uint32_t command, std::uintptr_t event)
{
    // The answer is the command itself when it was dealt with here and -1 when it was not.
    switch (command)
    {
    case kcPreviousInstrument:
        m_Owner.PostPaneCommand(kPreviousInstrument);
        return command;
    case kcNextInstrument:
        m_Owner.PostPaneCommand(kNextInstrument);
        return command;
    case kcDuplicateInstrument:
        OnMenuCommand(kDuplicateInstrument);
        return command;
    case kcEditSampleMap:
        OnMenuCommand(kEditSampleMap);
        return command;
    case kcEditCurrentSample:
        if (const Instrument *instrument = CurrentInstrumentPtr())
        {
            const int s = instrument->m_SampleMap[m_CurrentKey];
            // An empty entry opens nothing, yet the command still counts as handled.
            if (s > 0 && s < 4000)
                m_Owner.EditSample(static_cast<SAMPLEINDEX>(s));
        }
        return command;
    case kcMapAllNotesToSelectedNote: WholeMap(cmdMapNotes); return command;
    case kcMapAllNotesToSelectedSample: WholeMap(cmdMapSamples); return command;
    case kcResetNoteMapping: WholeMap(cmdResetMap); return command;
    case kcRemoveAllSamples: WholeMap(cmdRemoveSamples); return command;
    case kcTransposePlus1NoteMap: WholeMap(cmdTransposeUp); return command;
    case kcTransposeMinus1NoteMap: WholeMap(cmdTransposeDown); return command;
    case kcTransposePlus1OctaveNoteMap:
    case kcTransposeMinus1OctaveNoteMap: WholeMap(command); return command;
    default:
        break;
    }
    // The 34 note commands have consecutive numbers, and the offset from the first one is the
    // semitone. The command is reported as handled even when EnterNoteKey turns the note down.
    if (command >= kcInsNoteMapStartNotes && command < kcInsNoteMapStartNotes + 34)
    {
        EnterNoteKey(command, static_cast<std::uint32_t>(event));
        return command;
    }
    if (command >= kcInsNoteMapStartNoteStops && command < kcInsNoteMapStartNoteStops + 34)
    {
        // There is a single preview, so it does not matter which of the stop commands arrives.
        StopPreview();
        return command;
    }
    return -1;
}

QMenu *CNoteMapWnd::BuildContextMenu()
{
    const Instrument *instrument = CurrentInstrumentPtr();
    // The caller has to test for null and delete the menu after use.
    if (!instrument)
        return nullptr;
    InputHandler *input = InputHandler::Instance();
    const auto label = [input](CommandID cmd, const char16_t *text)
    { return Text(input ? input->MakeMenuItemText(cmd, text) : zik::ustring(text)); };
    auto *menu = new QMenu(this);
    const auto add = [this, menu](const QString &text, std::uint32_t command)
    {
        QAction *action = menu->addAction(text);
        action->setData(command);
        connect(action, &QAction::triggered, this, [this, command] { OnMenuCommand(command); });
        return action;
    };
    menu->setDefaultAction(add(label(kcEditSampleMap, u"Edit Sample &Map"), kEditSampleMap));
    QMenu *samples = menu->addMenu(label(kcEditCurrentSample, u"&Edit Sample"));
    for (const std::uint16_t s : instrument->ReferencedSamples())
    {
        // Leaving the loop here relies on the sample numbers coming in ascending order: the first
        // one past the song's count ends the list.
        if (s > m_Song.GetNumSamples())
            break;
        const QString name = Text(zik::ToWide(zik::Charset::Locale, m_Song.GetSampleName(s)));
        QAction *action = samples->addAction(QStringLiteral("%1: %2").arg(s).arg(name));
        const std::uint32_t command = cmdEditSampleFirst + s;
        action->setData(command);
        connect(action, &QAction::triggered, this, [this, command] { OnMenuCommand(command); });
    }
    menu->addSeparator();
    // Kept in a variable so that the text outlives the c_str pointer passed to label.
    const zik::ustring mapSample = u"Map all notes to &sample " +
                                   QString::number(instrument->m_SampleMap[m_CurrentKey]).toStdU16String();
    add(label(kcMapAllNotesToSelectedSample, mapSample.c_str()), cmdMapSamples);
    // WholeMap refuses to transpose in this song type, so those entries are not offered.
    if (m_Song.GetType() != MOD_TYPE_XM)
    {
        const int note = instrument->m_NoteMap[m_CurrentKey];
        // Only entries 1..120 have a note name to show in the menu text.
        if (note >= 1 && note <= 120)
        {
            const zik::ustring mapNote =
                u"Map all &notes to " + m_Song.NoteDisplayName(static_cast<std::uint8_t>(note), m_Instrument);
            add(label(kcMapAllNotesToSelectedNote, mapNote.c_str()), cmdMapNotes);
        }
        add(label(kcTransposePlus1NoteMap, u"Transpose map &up"), cmdTransposeUp);
        add(label(kcTransposeMinus1NoteMap, u"Transpose map &down"), cmdTransposeDown);
    }
    add(label(kcResetNoteMapping, u"&Reset note mapping"), cmdResetMap);
    add(label(kcRemoveAllSamples, u"Remo&ve all samples"), cmdRemoveSamples);
    add(label(kcDuplicateInstrument, u"Duplicate &Instrument"), kDuplicateInstrument);
    return menu;
}

// Builds the sentence a screen reader speaks for the current row: the key's name, then either the
// sample number and the note it plays at, or that there is no sample. NameChanged announces that
// this text has changed.
QString CNoteMapWnd::AccessibleName() const
{
    const Instrument *instrument = CurrentInstrumentPtr();
    if (!instrument || m_CurrentKey >= 128)
        return {};
    zik::ustring text = m_Song.NoteDisplayName(static_cast<std::uint8_t>(m_CurrentKey + 1), m_Instrument) + u": ";
    const int sample = instrument->m_SampleMap[m_CurrentKey];
    if (sample != 0)
    {
        text += u"sample " + QString::number(sample).toStdU16String() + u" at " +
                m_Song.NoteDisplayName(instrument->m_NoteMap[m_CurrentKey], m_Instrument);
    }
    else
    {
        text += u"no sample";
    }
    return Text(text);
}
