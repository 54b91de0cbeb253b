/*
 * Runs the window around a plug-in's editor: its menus, title, position, note keys and preset
 * commands. CreateWindow() makes the dialog and returns the layout for the content; ShowWindow()
 * has to follow once the content is in, because it attaches the key filter to the widgets present
 * then. Signals are connected through a context object owned by the editor, so they end with it.
 * Keys come in through the filter or as key messages and lead to OnKeyCommand(), which shares its
 * commands with the menus. DoClose() ends the window alone, while closing by the user deletes the
 * editor too.
 */
#include "zikdesk/plugins/VstEditorWindow.h"

#include "common/Clipboard.h"
#include "common/FileCursor.h"
#include "plugins/PluginPresetFile.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/dialogs/InputDlg.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/keys/KeyCombo.h"
#include "zikdesk/keys/KeyEnvironment.h"
#include "zikdesk/keys/KeyTranslator.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/plugins/DefaultVstEditor.h"
#include "zikdesk/plugins/OwnerVstEditor.h"
#include "zikdesk/plugins/PluginEditorDialog.h"
#include "zikdesk/plugins/PluginEditorMenus.h"
#include "zikdesk/views/ViewsHost.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include <cstring>
#include <functional>
#include <sstream>

namespace
{

// Marks an editor position that was never stored: the smallest 32-bit number, far from any real
// window coordinate.
constexpr int32_t kUnset = int32_t(0x80000000);
// Made on first use and shared by copying, pasting and the test for the Paste entry, so they agree
// on the format.
const zik::ClipboardFormat &PresetFormat()
{
    static const zik::ClipboardFormat format = zik::ClipboardFormat::Private("VST Preset Data");
    return format;
}

QString Wide(const zik::ustring &text)
{
    return QString::fromStdU16String(text);
}

// Pads to at least two digits: 7 gives "07", while 123 stays "123".
QString TwoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Null when the plug-in has no song or the song's document is not a CModDoc, so callers have to
// test it. A result that is not null also proves that there is a song.
CModDoc *DocumentOf(const IMixPlugin &plugin)
{
    CSoundFile *song = plugin.GetSoundFile();
    return song ? dynamic_cast<CModDoc *>(song->m_Document) : nullptr;
}

// The key handler builds the text for the command; without a handler the plain text is used.
QString MenuText(CommandID command, const QString &text)
{
    if (InputHandler *input = InputHandler::Instance())
        return Wide(input->MakeMenuItemText(command, text.toStdU16String()));
    return text;
}

// Empties a menu that is refilled each time it opens, submenus and all.
void ClearMenu(QMenu &menu)
{
    // clear() does not delete submenus, which are child widgets and would pile up with each
    // opening. Only direct children are deleted here, as deeper ones go with their parents.
    menu.clear();
    for (QMenu *submenu : menu.findChildren<QMenu *>(Qt::FindDirectChildrenOnly))
        delete submenu;
}

} // namespace

// Event filter for the editor window and its child widgets. Keys are handled wherever they arrive,
// while moves, drags and drops count only for the window itself. Returning true ends the event
// here, and false lets it go on to its widget.
class VstEditorWindow::KeyFilter final : public QObject
{
public:
    explicit KeyFilter(VstEditorWindow &editor) : m_Editor(editor) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type())
        {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: return m_Editor.HandleKeyEvent(*static_cast<QKeyEvent *>(event));
        case QEvent::Move:
            // The slot knows where the window stands at every moment, not only once it is closed.
            if (watched == m_Editor.Window() && m_Editor.Window()->isVisible())
                m_Editor.StorePosition();
            return false;
        case QEvent::DragEnter:
        {
            // Qt delivers a drop only after the drag was accepted, so this decides what can be
            // dropped at all.
            auto *drag = static_cast<QDragEnterEvent *>(event);
            if (watched != m_Editor.Window() || !drag->mimeData()->hasUrls())
                return false;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop:
        {
            // Dropped files are presets or banks for the plug-in.
            if (watched != m_Editor.Window())
                return false;
            for (const QUrl &url : static_cast<QDropEvent *>(event)->mimeData()->urls())
            {
                if (url.isLocalFile())
                    PluginPresetFile::ImportPreset(zik::FilePath(url.toLocalFile().toStdU16String()),
                                                   m_Editor.Plugin());
            }
            m_Editor.UpdateParamDisplays();
            return true;
        }
        default: return false;
        }
    }

private:
    VstEditorWindow &m_Editor;
};

// Shared by all editor windows for as long as the program runs: the amount last entered is offered
// the next time, and 10 at first.
double VstEditorWindow::s_RandomAmount = 10.0;

// No window is made yet. 0xFFFF marks a note without a channel, and the instrument is the one the
// song already has for this slot, if any.
VstEditorWindow::VstEditorWindow(IMixPlugin &plugin)
    : m_Plugin(plugin), m_Context(std::make_unique<QObject>()), m_KeyFilter(std::make_unique<KeyFilter>(*this))
{
    m_NoteChannels.fill(0xFFFF);
    FindInstrument();
}

VstEditorWindow::~VstEditorWindow()
{
    // Disconnected before it is deleted, so that no signal of the dialog calls back into an editor
    // that is being destroyed.
    if (m_Dialog)
    {
        m_Dialog->disconnect();
        delete m_Dialog.data();
    }
    // Cleared only if it still points here, so that another editor registered in the meantime
    // keeps its place.
    if (m_Plugin.m_EditorWindow == this)
        m_Plugin.m_EditorWindow = nullptr;
}

bool VstEditorWindow::HasWindow() const
{
    return m_Dialog != nullptr;
}

PluginEditorDialog *VstEditorWindow::Window() const
{
    return m_Dialog.data();
}

// HasEditor() decides which kind of window the plug-in gets. The object is newly allocated and
// passes to the caller.
IPluginEditor *VstEditorWindow::MakeEditor(IMixPlugin &plugin)
{
    if (plugin.HasEditor())
        return new COwnerVstEditor(plugin);
    return new CDefaultVstEditor(plugin);
}

// Gives IMixPlugin the function that makes its editors, so it has to run before the first one is
// opened.
void VstEditorWindow::Install()
{
    IMixPlugin::SetDefaultEditorFactory(&VstEditorWindow::MakeEditor);
}

// Creates the window without showing it and returns the empty layout, which the caller fills
// before ShowWindow().
QVBoxLayout *VstEditorWindow::CreateWindow()
{
    QWidget *mainWindow = IDocumentHost::Current().MainWindow();
    m_Dialog = new PluginEditorDialog(m_Plugin, mainWindow);
    // The main window is the parent and so owns the dialog; the flag keeps the dialog a window of
    // its own.
    m_Dialog->setWindowFlag(Qt::Window, true);
    m_Dialog->setAcceptDrops(true);
    m_MenuBar = new QMenuBar(m_Dialog);
    auto *layout = new QVBoxLayout(m_Dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(m_MenuBar);
    BuildMenus();
    // A dialog that finishes ends the editor as well. DoClose() and the destructor disconnect
    // first, so that this does not run for them.
    QObject::connect(m_Dialog, &QDialog::finished, Context(), [this] { OnWindowFinished(); });
    return layout;
}

// The stored position is used only if both coordinates are set, and it is applied before show() so
// that the window does not jump.
void VstEditorWindow::ShowWindow()
{
    if (const MixPluginSlot *slot = m_Plugin.GetSlot(); slot != nullptr && slot->editorX != kUnset &&
                                                         slot->editorY != kUnset)
        m_Dialog->move(slot->editorX, slot->editorY);
    SetTitle();
    UpdateMenus();
    WatchKeys();
    m_Dialog->show();
}

// Reaches only the widgets that exist at the time of the call; content added later needs another
// call. Calling it again does no harm, since Qt does not install the same filter twice on an
// object.
void VstEditorWindow::WatchKeys()
{
    m_Dialog->installEventFilter(m_KeyFilter.get());
    for (QWidget *child : m_Dialog->findChildren<QWidget *>())
        child->installEventFilter(m_KeyFilter.get());
}

// x() and y() include the window frame, and so does move() in ShowWindow(). A stored position
// therefore comes back without drifting by the size of the title bar.
void VstEditorWindow::StorePosition()
{
    if (MixPluginSlot *slot = m_Plugin.GetSlot(); slot != nullptr && m_Dialog)
    {
        slot->editorX = m_Dialog->x();
        slot->editorY = m_Dialog->y();
    }
}

// Closes the window but keeps the editor object, unlike OnWindowFinished(). The position is read
// first, while the dialog still exists.
void VstEditorWindow::DoClose()
{
    if (!m_Dialog)
        return;
    StorePosition();
    PluginEditorDialog *dialog = m_Dialog;
    dialog->disconnect();
    // Cleared before the delete, so that events sent during the destruction find no window.
    m_Dialog = nullptr;
    delete dialog;
}

void VstEditorWindow::OnWindowFinished()
{
    // The user closed the window: the editor ends with it.
    StorePosition();
    m_Dialog->disconnect();
    ViewsHost::ForgetMidiRecordWnd(m_Dialog);
    // The window goes once its signal has returned; what it could still send ends with the editor's context.
    m_Dialog->deleteLater();
    // With the member cleared, the destructor leaves the dialog alone; it is still sending its
    // signal and must live until deleteLater() takes effect.
    m_Dialog = nullptr;
    if (m_Plugin.m_EditorWindow == this)
        m_Plugin.m_EditorWindow = nullptr;
    // Has to be the last step: no member may be used after it.
    delete this;
}

// Rebuilds the menus only when m_UpdateMenus asks for it. The flag is lowered first, so a request
// raised during the rebuild is kept for the next call.
void VstEditorWindow::UpdateParamDisplays()
{
    if (m_UpdateMenus)
    {
        m_UpdateMenus = false;
        UpdateMenus();
    }
}

// Reacts to either of two type bits. The plug-in dialog's hint 0x2B0 contains both, being 0x200 +
// 0x80 + 0x20 + 0x10. The Info menu needs no work here, as it is filled again whenever it opens.
void VstEditorWindow::UpdateView(UpdateHint hint)
{
    // Names and routing of the slots show in the title and the Info menu.
    if (hint.HasAnyType(0x10 | 0x20))
        SetTitle();
}

void VstEditorWindow::SetTitle()
{
    if (m_Dialog && m_Plugin.GetSlot() != nullptr)
        m_Dialog->setWindowTitle(Wide(PluginEditorMenus::EditorTitle(m_Plugin)));
}

// ---- Menus -------------------------------------------------------------------------------------------------

void VstEditorWindow::BuildMenus()
{
    // The menus are filled as they open, so their ticks and names show the state at that moment.
    // File is also filled right away, since UpdateMenus() leaves it out.
    m_File = m_MenuBar->addMenu(QStringLiteral("&File"));
    QObject::connect(m_File, &QMenu::aboutToShow, Context(), [this] { FillFileMenu(); });
    m_Presets = m_MenuBar->addMenu(QStringLiteral("&Presets"));
    QObject::connect(m_Presets, &QMenu::aboutToShow, Context(), [this] { FillPresetsMenu(); });
    m_Info = m_MenuBar->addMenu(QStringLiteral("&Info"));
    QObject::connect(m_Info, &QMenu::aboutToShow, Context(), [this] { FillInfoMenu(); });
    m_Options = m_MenuBar->addMenu(QStringLiteral("&Options"));
    QObject::connect(m_Options, &QMenu::aboutToShow, Context(), [this] { FillOptionsMenu(); });
    FillFileMenu();
}

// The menus belong to the dialog, so they must not be touched without one. A plug-in without
// programs has its Presets menu disabled.
void VstEditorWindow::UpdateMenus()
{
    if (!m_Dialog)
        return;
    m_Presets->menuAction()->setEnabled(m_Plugin.GetNumPrograms() > 0);
    FillInfoMenu();
    FillOptionsMenu();
    UpdateProgramField();
}

void VstEditorWindow::FillFileMenu()
{
    m_File->clear();
    QObject::connect(m_File->addAction(QStringLiteral("&Copy Preset")), &QAction::triggered, Context(),
                     [this] { CopyPreset(); });
    QAction *paste = m_File->addAction(QStringLiteral("&Paste Preset"));
    {
        // The block closes the clipboard as soon as the test is done. Paste is offered only when
        // there is data in the preset format.
        zik::ClipboardAccess clipboard(PresetFormat(), 0);
        paste->setEnabled(!clipboard.empty());
    }
    QObject::connect(paste, &QAction::triggered, Context(), [this] { PastePreset(); });
    m_File->addSeparator();
    QObject::connect(m_File->addAction(QStringLiteral("&Load Preset / Bank...")), &QAction::triggered, Context(),
                     [this] { LoadPreset(); });
    QObject::connect(m_File->addAction(QStringLiteral("&Save Preset / Bank...")), &QAction::triggered, Context(),
                     [this] { SavePreset(); });
    m_File->addSeparator();
    QObject::connect(m_File->addAction(QStringLiteral("Create &instrument from plugin")), &QAction::triggered, Context(),
                     [this] { CreateInstrument(); });
    QObject::connect(m_File->addAction(MenuText(CommandID(1000), QStringLiteral("&Randomize Parameters"))),
                     &QAction::triggered, Context(), [this] { RandomizeParameters(); });
}

// Lists the programs directly or, when PresetBanks() returns banks, as one submenu per bank. The
// whole menu is rebuilt at each opening.
void VstEditorWindow::FillPresetsMenu()
{
    ClearMenu(*m_Presets);
    const int32_t count = m_Plugin.GetNumPrograms();
    const int32_t current = m_Plugin.GetCurrentProgram();
    auto fill = [this](QMenu *menu, int32_t first)
    {
        for (const PluginEditorMenus::MenuItem &item : PluginEditorMenus::ProgramItems(m_Plugin, first))
        {
            QAction *action = menu->addAction(Wide(item.text));
            action->setCheckable(true);
            action->setChecked(item.checked);
            // Copied, because item no longer exists when the action is triggered.
            const int32_t program = item.value;
            QObject::connect(action, &QAction::triggered, Context(), [this, program] { SetPreset(program); });
        }
    };
    const std::vector<PluginEditorMenus::MenuItem> banks = PluginEditorMenus::PresetBanks(count, current);
    if (banks.empty())
    {
        fill(m_Presets, 0);
        return;
    }
    for (const PluginEditorMenus::MenuItem &bank : banks)
    {
        // Program names are asked for only when the bank is opened: some plug-ins have thousands.
        QMenu *submenu = m_Presets->addMenu(Wide(bank.text));
        submenu->menuAction()->setCheckable(true);
        submenu->menuAction()->setChecked(bank.checked);
        // Turns a bank number into its first program: bank 0 starts at program 0, bank 2 at 2 *
        // kProgramsPerBank.
        const int32_t first = bank.value * PluginEditorMenus::kProgramsPerBank;
        // fill is captured by copy, since the local one ends with this function. The isEmpty()
        // test fills a submenu once, however often it is opened, until ClearMenu() deletes it.
        QObject::connect(submenu, &QMenu::aboutToShow, Context(),
                         [submenu, fill, first]
                         {
                             if (submenu->isEmpty())
                                 fill(submenu, first);
                         });
    }
}

// Shows what feeds the plug-in, where its output goes and the song's macros. Input plug-ins,
// channels and instruments share the first submenu, and any records whether something was listed
// there.
void VstEditorWindow::FillInfoMenu()
{
    ClearMenu(*m_Info);
    CSoundFile *song = m_Plugin.GetSoundFile();
    const uint32_t slot = m_Plugin.GetSlotIndex();

    QMenu *inputs = m_Info->addMenu(QStringLiteral("I&nputs"));
    std::vector<IMixPlugin *> plugins;
    m_Plugin.CollectInputPlugins(plugins);
    bool any = false;
    for (IMixPlugin *input : plugins)
    {
        const MixPluginSlot *inputSlot = input->GetSlot();
        // The length is limited to the 32 bytes read at most, so a name without a closing zero
        // does not run on into the data after it.
        const QString name = inputSlot ? QString::fromLocal8Bit(inputSlot->info.name, int(strnlen(inputSlot->info.name, 32)))
                                       : QString();
        const uint32_t index = input->GetSlotIndex();
        // The click looks the plug-in up again by its slot, because the instance may be gone or
        // replaced by then. For that reason the pointer itself is not captured.
        QObject::connect(inputs->addAction(QStringLiteral("FX%1: %2").arg(TwoDigits(index + 1), name)),
                         &QAction::triggered, Context(),
                         [song, index]
                         {
                             if (song && song->m_MixPlugins[index].instance)
                                 PluginEditing::OpenOrCloseEditor(*song->m_MixPlugins[index].instance);
                         });
        any = true;
    }
    if (song != nullptr)
    {
        // Puts one separator between two groups and none at the top. With one input plug-in and
        // two channels it starts false: the first channel adds the separator and sets it, and the
        // second adds none. With no input plug-in it starts true, so the first channel opens the
        // list.
        bool separated = !any;
        for (uint32_t channel = 0; channel < song->GetNumChannels(); channel++)
        {
            // Channels and instruments store the slot counted from 1, so the plug-in in slot 4 is
            // found by the number 5.
            if (song->m_ChannelSettings[channel].mixPlugin != slot + 1)
                continue;
            if (!separated)
                inputs->addSeparator();
            separated = true;
            const char *name = song->m_ChannelSettings[channel].name;
            inputs->addAction(QStringLiteral("Chn%1: %2").arg(TwoDigits(int(channel) + 1),
                                                              QString::fromLocal8Bit(name, int(strnlen(name, 20)))));
            any = true;
        }
        separated = !any;
        // Instruments are numbered from 1, and a number in the range may have no instrument behind
        // it.
        for (uint32_t i = 1; i <= song->GetNumInstruments(); i++)
        {
            const ::Instrument *instrument = song->m_Instruments[i];
            if (instrument == nullptr || instrument->m_MixPlugin != slot + 1)
                continue;
            if (!separated)
                inputs->addSeparator();
            separated = true;
            QAction *action = inputs->addAction(QStringLiteral("Ins%1: %2").arg(
                TwoDigits(int(i)), QString::fromLocal8Bit(instrument->m_Name, int(strnlen(instrument->m_Name, 32)))));
            // The tick marks the instrument that notes from this window play through, and choosing
            // another entry changes it. The number is captured by copy.
            action->setCheckable(true);
            action->setChecked(i == m_Instrument);
            const uint16_t chosen = static_cast<uint16_t>(i);
            QObject::connect(action, &QAction::triggered, Context(), [this, chosen] { m_Instrument = chosen; });
            any = true;
        }
    }
    // A disabled entry tells the user that nothing feeds the plug-in, where the submenu would
    // otherwise be empty.
    if (!any)
        inputs->addAction(QStringLiteral("None"))->setEnabled(false);

    QMenu *outputs = m_Info->addMenu(QStringLiteral("Ou&tputs"));
    plugins.clear();
    m_Plugin.CollectOutputPlugins(plugins);
    for (IMixPlugin *output : plugins)
    {
        // A null entry in the list stands for the master output, which has no editor to open.
        if (output == nullptr)
        {
            outputs->addAction(QStringLiteral("Master Output"))->setEnabled(false);
            continue;
        }
        const MixPluginSlot *outputSlot = output->GetSlot();
        const uint32_t index = output->GetSlotIndex();
        const QString name =
            outputSlot ? QString::fromLocal8Bit(outputSlot->info.name, int(strnlen(outputSlot->info.name, 32))) : QString();
        QObject::connect(outputs->addAction(QStringLiteral("FX%1: %2").arg(TwoDigits(int(index) + 1), name)),
                         &QAction::triggered, Context(),
                         [song, index]
                         {
                             if (song && song->m_MixPlugins[index].instance)
                                 PluginEditing::OpenOrCloseEditor(*song->m_MixPlugins[index].instance);
                         });
    }

    QMenu *macros = m_Info->addMenu(QStringLiteral("&Macros"));
    if (song != nullptr)
    {
        for (uint32_t i = 0; i < 16; i++)
        {
            // Macros are numbered by one hexadecimal digit: 0 gives "SF0: " and 10 gives "SFA: ".
            // Only the unused ones react to a click, by starting LearnMacro(); the others just
            // show their description.
            const QString prefix = QStringLiteral("SF%1: ").arg(i, 0, 16).toUpper();
            if (song->m_MidiCfg.ClassifySFxMacro(i) == ParameteredMacroType::Unused)
            {
                const int macro = static_cast<int>(i);
                QObject::connect(macros->addAction(prefix + QStringLiteral("Unused. Learn Param...")),
                                 &QAction::triggered, Context(), [this, macro] { LearnMacro(macro); });
            }
            else
            {
                macros->addAction(prefix + Wide(song->m_MidiCfg.DescribeSFxMacro(i, &m_Plugin)));
            }
        }
    }
}

// Texts and ticks are taken afresh at each opening, since key commands can change the same flags
// without touching the menu.
void VstEditorWindow::FillOptionsMenu()
{
    m_Options->clear();
    const MixPluginSlot *slot = m_Plugin.GetSlot();
    struct Option
    {
        CommandID key;
        const char *text;
        bool checked;
        std::function<void()> toggle;
    };
    // The bypass tick comes from the slot's flags and is off without a slot; the others come from
    // the plug-in itself.
    const Option options[] = {
        {CommandID(1004), "&Bypass Plugin", slot && (slot->info.routingFlags & MixPluginInfo::Bypass) != 0,
         [this] { ToggleBypass(); }},
        {CommandID(1001), "Record &Parameter Changes", m_Plugin.m_RecordParameterChanges,
         [this] { m_Plugin.m_RecordParameterChanges = !m_Plugin.m_RecordParameterChanges; }},
        {CommandID(1002), "Record &MIDI Out to Pattern Editor", m_Plugin.m_RecordMidiOut,
         [this] { m_Plugin.m_RecordMidiOut = !m_Plugin.m_RecordMidiOut; }},
        {CommandID(1003), "Pass &Keys to Plugin", m_Plugin.m_PassKeysToPlugin,
         [this] { m_Plugin.m_PassKeysToPlugin = !m_Plugin.m_PassKeysToPlugin; }},
    };
    for (const Option &option : options)
    {
        QAction *action = m_Options->addAction(MenuText(option.key, QString::fromUtf8(option.text)));
        action->setCheckable(true);
        action->setChecked(option.checked);
        // connect() keeps its own copy of the function, so the local table may end with this call.
        QObject::connect(action, &QAction::triggered, Context(), option.toggle);
    }
}

// Adds the program entries to the menu bar the first time the plug-in has programs, and afterwards
// only renews the name. Entries 0 to 3 step through the programs; entry 4 shows the current
// program and renames it when clicked.
void VstEditorWindow::UpdateProgramField()
{
    const int32_t count = m_Plugin.GetNumPrograms();
    if (count > 0 && m_ProgramActions[0] == nullptr)
    {
        static const char *const kTexts[] = {"<<", "<", ">", ">>"};
        static const PluginEditorMenus::ProgramStep kSteps[] = {
            PluginEditorMenus::ProgramStep::JumpBack, PluginEditorMenus::ProgramStep::Previous,
            PluginEditorMenus::ProgramStep::Next, PluginEditorMenus::ProgramStep::JumpAhead};
        for (int i = 0; i < 4; i++)
        {
            m_ProgramActions[i] = m_MenuBar->addAction(QString::fromLatin1(kTexts[i]));
            const PluginEditorMenus::ProgramStep step = kSteps[i];
            QObject::connect(m_ProgramActions[i], &QAction::triggered, Context(),
                             [this, step]
                             {
                                 // Both numbers are asked for at the click, as the program may
                                 // have changed since the entry was made.
                                 SetPreset(PluginEditorMenus::StepProgram(step, m_Plugin.GetCurrentProgram(),
                                                                          m_Plugin.GetNumPrograms()));
                             });
        }
        m_ProgramActions[4] = m_MenuBar->addAction(QString());
        QObject::connect(m_ProgramActions[4], &QAction::triggered, Context(),
                         [this]
                         {
                             const zik::ustring old = m_Plugin.GetCurrentProgramName();
                             CInputDlg dialog(m_Dialog, QStringLiteral("New program name:"), Wide(old));
                             if (dialog.DoModal() != QDialog::Accepted)
                                 return;
                             m_Plugin.SetCurrentProgramName(dialog.resultAsString.toStdU16String());
                             // The plug-in may not take the new name, so the song is marked only
                             // when the name it now reports differs from the old one.
                             if (m_Plugin.GetCurrentProgramName() != old)
                             {
                                 MarkModified();
                                 UpdateProgramField();
                             }
                         });
    }
    // A single ampersand in an action's text marks a shortcut letter and would not be shown, so
    // those in program names are escaped.
    if (count > 0 && m_ProgramActions[4] != nullptr)
        m_ProgramActions[4]->setText(
            Wide(PluginEditorMenus::EscapeAmpersands(m_Plugin.GetProgramLabel(m_Plugin.GetCurrentProgram()))));
}

// ---- Commands ----------------------------------------------------------------------------------------------

void VstEditorWindow::ToggleBypass()
{
    const MixPluginSlot *slot = m_Plugin.GetSlot();
    if (slot == nullptr)
        return;
    // Serves twice: a clear bypass bit asks for bypass and a set one ends it, and the comparison
    // afterwards shows whether the plug-in went along.
    const uint8_t before = slot->info.routingFlags.load();
    m_Plugin.Bypass((before & MixPluginInfo::Bypass) == 0);
    // A plug-in may refuse (one whose bridge ended stays bypassed): then the song is as it was.
    if (slot->info.routingFlags.load() != before)
        MarkModified();
}

void VstEditorWindow::MarkModified()
{
    CSoundFile *song = m_Plugin.GetSoundFile();
    CModDoc *document = DocumentOf(m_Plugin);
    // A document is only found through a song, so song can be used once document is known not to
    // be null. The song is marked only if its format supports plug-ins.
    if (document != nullptr && song->m_ModSpecs != nullptr && song->m_ModSpecs->supportsPlugins)
        document->SetModified();
}

// Ignores numbers outside 0 to count - 1: of 128 programs, 127 is taken and 128 is not. With no
// programs nothing is taken.
void VstEditorWindow::SetPreset(int32_t program)
{
    if (program < 0 || program >= m_Plugin.GetNumPrograms())
        return;
    m_Plugin.SetCurrentProgram(program);
    UpdateProgramField();
    MarkModified();
}

// Writes the preset to memory first, because the clipboard is opened with the size of the data.
// False when saving failed, gave no bytes or the clipboard did not provide a block of that size.
bool VstEditorWindow::CopyPreset()
{
    // Qt stacks override cursors, so each one needs its restore; keep early returns out of the
    // part between them.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::ostringstream stream;
    const bool saved = PluginPresetFile::Save(stream, m_Plugin, false);
    const std::string bytes = stream.str();
    bool copied = false;
    if (saved && !bytes.empty())
    {
        zik::ClipboardAccess clipboard(PresetFormat(), bytes.size());
        if (clipboard.size() == bytes.size())
        {
            std::memcpy(clipboard.begin(), bytes.data(), bytes.size());
            copied = true;
        }
    }
    QApplication::restoreOverrideCursor();
    return copied;
}

// Without preset data on the clipboard nothing happens and no message appears. Data that fails to
// load is reported.
void VstEditorWindow::PastePreset()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    PluginPresetFile::Error error = PluginPresetFile::NoError;
    bool had = false;
    {
        // The cursor reads from the clipboard's data, so loading has to happen while the clipboard
        // is open. The block closes it before a message can appear.
        zik::ClipboardAccess clipboard(PresetFormat(), 0);
        if (!clipboard.empty())
        {
            had = true;
            zik::FileCursor file(clipboard.Data());
            error = PluginPresetFile::Load(file, m_Plugin);
        }
    }
    QApplication::restoreOverrideCursor();
    if (!had)
        return;
    if (error == PluginPresetFile::NoError)
    {
        MarkModified();
        UpdateProgramField();
        UpdateParamDisplays();
    }
    else
    {
        MessageReport::Error(PluginPresetFile::ErrorMessage(error), m_Dialog);
    }
}

void VstEditorWindow::LoadPreset()
{
    AppSettings *settings = ViewsHost::Settings();
    FileDialogBuilder dialog;
    dialog.ExtensionFilter(u"VST Plugin Programs and Banks (*.fxp,*.fxb)|*.fxp;*.fxb|VST Plugin Programs "
                           u"(*.fxp)|*.fxp|VST Plugin Banks (*.fxb)|*.fxb|All Files|*.*||");
    if (settings != nullptr)
        dialog.WorkingDirectory(settings->m_PluginPresetsFolder.GetWorking().ToWide());
    if (!dialog.Show(m_Dialog))
        return;
    // Remembered as soon as a file is picked, whether or not it then loads.
    if (settings != nullptr)
        settings->m_PluginPresetsFolder.SetWorking(zik::FilePath(dialog.GetWorkingDirectory()), false);
    if (PluginPresetFile::ImportPreset(zik::FilePath(dialog.GetFirstFile()), m_Plugin))
    {
        // A loaded bank can bring other program names, so all the menus are renewed and not just
        // the program field.
        MarkModified();
        UpdateMenus();
    }
}

void VstEditorWindow::SavePreset()
{
    AppSettings *settings = ViewsHost::Settings();
    FileDialogBuilder dialog;
    dialog.Save().DefaultExtension(u"fxp").ExtensionFilter(
        u"VST Plugin Programs (*.fxp)|*.fxp|VST Plugin Banks (*.fxb)|*.fxb||");
    if (settings != nullptr)
        dialog.WorkingDirectory(settings->m_PluginPresetsFolder.GetWorking().ToWide());
    if (!dialog.Show(m_Dialog))
        return;
    if (settings != nullptr)
        settings->m_PluginPresetsFolder.SetWorking(zik::FilePath(dialog.GetWorkingDirectory()), false);
    // The extension alone decides: "fxb" in upper or lower case writes a bank, and anything else
    // writes a single program.
    const bool bank = QString::fromStdU16String(dialog.GetExtension()).compare(QStringLiteral("fxb"),
                                                                              Qt::CaseInsensitive) == 0;
    PluginPresetFile::SavePreset(zik::FilePath(dialog.GetFirstFile()), m_Plugin, bank);
}

void VstEditorWindow::CreateInstrument()
{
    if (CModDoc *document = DocumentOf(m_Plugin))
    {
        const uint16_t instrument = document->AddInstrumentForPlugin(m_Plugin.GetSlotIndex());
        // 0xFFFF means that no instrument was added, and the earlier choice then stays.
        if (instrument != 0xFFFF)
            m_Instrument = instrument;
    }
}

// Cancelling leaves both the parameters and the remembered amount as they were.
void VstEditorWindow::RandomizeParameters()
{
    CInputDlg dialog(m_Dialog,
                     QStringLiteral("Input parameter randomization amount (0 = no change, 100 = completely random)"),
                     0.0, 100.0, s_RandomAmount);
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    s_RandomAmount = dialog.resultAsDouble;
    PluginEditorMenus::RandomizeParameters(m_Plugin, s_RandomAmount);
    UpdateParamDisplays();
}

// ---- Notes and keys ----------------------------------------------------------------------------------------

bool VstEditorWindow::InstrumentIsValid() const
{
    const CSoundFile *song = m_Plugin.GetSoundFile();
    // These tests come before the array access. 0 means no instrument, and the 0xFFFF of a search
    // without result fails here too.
    if (song == nullptr || m_Instrument == 0 || m_Instrument > song->GetNumInstruments() || m_Instrument >= 256)
        return false;
    const ::Instrument *instrument = song->m_Instruments[m_Instrument];
    // The instrument may have been given to another plug-in since it was chosen, so its slot,
    // counted from 1, has to match as well.
    return instrument != nullptr && instrument->m_MixPlugin == m_Plugin.GetSlotIndex() + 1;
}

// Leaves 0xFFFF when there is no document or no instrument for the slot.
void VstEditorWindow::FindInstrument()
{
    const CModDoc *document = DocumentOf(m_Plugin);
    m_Instrument = document ? document->FindInstrumentForPlugin(m_Plugin.GetSlotIndex()) : 0xFFFF;
}

// Looks for an instrument to play through: the chosen one if it still fits, else one the document
// finds for the slot. Failing both, it may ask to create one, and even then returns false.
bool VstEditorWindow::CheckInstrument()
{
    if (InstrumentIsValid())
        return true;
    FindInstrument();
    if (m_Instrument != 0xFFFF)
        return true;
    CModDoc *document = DocumentOf(m_Plugin);
    if (document == nullptr || !m_Plugin.CanReceiveMidi())
        return false;
    if (m_Dialog)
        m_Dialog->raise();
    const CSoundFile &song = document->GetSoundFile();
    // Asked only for an instrument plug-in in a format that has instruments. 0 is the confirming
    // answer.
    if (m_Plugin.IsInstrument() && song.m_ModSpecs != nullptr && song.m_ModSpecs->maxInstruments > 0 &&
        MessageReport::Confirm(u"You need to assign an instrument to this plugin before you can play notes from "
                               u"here.\nCreate a new instrument and assign this plugin to the instrument?",
                               false, false, m_Dialog) == 0)
        CreateInstrument();
    // The key that led to the question plays nothing.
    return false;
}

// Starts or ends the note of a key, counted from the main window's base octave, or 4 without a
// main window. A note of 0 means none and has to be ruled out before 1 is subtracted for the
// channel table.
void VstEditorWindow::PlayNoteKey(int index, bool on)
{
    CMainFrame *frame = CMainFrame::GetMainFrame();
    const uint8_t note = PluginEditorMenus::NoteForKey(index, frame ? frame->GetBaseOctave() : 4);
    CModDoc *document = DocumentOf(m_Plugin);
    if (note == 0 || document == nullptr || !CheckInstrument())
        return;
    if (on)
    {
        NotePlayParams params;
        params.note = note;
        params.instrument = m_Instrument;
        // The table goes along with the note, and the release reads the note's entry from it: note
        // 61 uses entry 60.
        document->PlayNote(params, &m_NoteChannels);
    }
    else
    {
        document->NoteOff(note, false, m_Instrument, m_NoteChannels[note - 1]);
    }
}

// Returns the command's number when it was handled here, else -1. Note commands form two ranges of
// equal length, one for pressing and one for releasing: kcVSTGUIStartNotes + 3 starts the note of
// key 3, and kcVSTGUIStartNoteStops + 3 ends it.
int VstEditorWindow::OnKeyCommand(CommandID cmd, KeyCombo)
{
    const int id = static_cast<int>(cmd);
    const int32_t current = m_Plugin.GetCurrentProgram(), count = m_Plugin.GetNumPrograms();
    if (id >= kcVSTGUIStartNotes && id < kcVSTGUIStartNotes + kcNumNotesPerContext)
    {
        PlayNoteKey(id - kcVSTGUIStartNotes, true);
        return id;
    }
    if (id >= kcVSTGUIStartNoteStops && id < kcVSTGUIStartNoteStops + kcNumNotesPerContext)
    {
        PlayNoteKey(id - kcVSTGUIStartNoteStops, false);
        return id;
    }
    using PluginEditorMenus::ProgramStep;
    // The numbers 1000, 1001, 1003 and 1004 are also given to entries of the File and Options
    // menus, so they have to be changed in both places.
    switch (id)
    {
    case 996: SetPreset(PluginEditorMenus::StepProgram(ProgramStep::Previous, current, count)); return id;
    case 997: SetPreset(PluginEditorMenus::StepProgram(ProgramStep::Next, current, count)); return id;
    case 998: SetPreset(PluginEditorMenus::StepProgram(ProgramStep::JumpBack, current, count)); return id;
    case 999: SetPreset(PluginEditorMenus::StepProgram(ProgramStep::JumpAhead, current, count)); return id;
    case 1000: RandomizeParameters(); return id;
    case 1001: m_Plugin.m_RecordParameterChanges = !m_Plugin.m_RecordParameterChanges; return id;
    case 1003: m_Plugin.m_PassKeysToPlugin = !m_Plugin.m_PassKeysToPlugin; return id;
    case 1004:
    {
        ToggleBypass();
        return id;
    }
    default: return -1;
    }
}

// True stops the event at the filter, and false lets it reach its widget. When keys are passed to
// the plug-in, it returns before any command is looked up.
bool VstEditorWindow::HandleKeyEvent(QKeyEvent &event)
{
    if (m_Plugin.m_PassKeysToPlugin)
        return false;
    InputHandler *input = InputHandler::Instance();
    if (input == nullptr)
        return false;
    // Typing into a field of the window stays typing.
    QWidget *focus = QApplication::focusWidget();
    if (InputHandler::IsEditWidget(focus))
    {
        // Only keys that the field itself uses are left to it. Others still work as commands while
        // the field has the focus.
        const auto key = KeyTranslator::Translate(event, KeyEnvironment::Layouts());
        if (key && input->IsEditKey(key->virtualKey, focus))
            return false;
    }
    if (input->HandleEditorKey(event, kCtxVSTGUI, this) != kcNull)
        return true;
    // Held keys repeat nothing here.
    return event.isAutoRepeat();
}

// Makes the same decisions for keys that arrive as Windows-style messages with a virtual key code,
// instead of as Qt events.
bool VstEditorWindow::HandleKeyMessage(uint32_t message, uint32_t virtualKey, uint32_t keyData)
{
    constexpr uint32_t keyDown = 0x100, keyUp = 0x101, sysKeyDown = 0x104, sysKeyUp = 0x105;
    if (m_Plugin.m_PassKeysToPlugin)
        return false;
    // Anything but the four key messages is refused, and so is a code above 0xFF, since it is cut
    // to 8 bits for the lookup.
    if ((message != keyDown && message != keyUp && message != sysKeyDown && message != sysKeyUp) || virtualKey > 0xFF)
        return false;
    InputHandler *input = InputHandler::Instance();
    if (input == nullptr)
        return false;
    if (QWidget *focus = QApplication::focusWidget(); InputHandler::IsEditWidget(focus) && input->IsEditKey(virtualKey, focus))
        return false;
    const KeyEventType event = KeyTranslator::EventOfKeyData(keyData);
    if (!input->SuppressLockAndWinKeys(virtualKey, keyData, false))
    {
        // Looked up in this window's key context, with the modifiers held at the moment.
        const KeyCombo combo(kCtxVSTGUI, input->GetModifierMask(), static_cast<uint8_t>(virtualKey), event);
        if (input->SendCommands(this, input->Lookup(combo)) != kcNull)
            return true;
    }
    // A repeat counts as handled even when no command took it, the same rule as for Qt events in
    // HandleKeyEvent().
    return event == kKeyEventRepeat;
}
