#include "zikdesk/keys/InputHandler.h"

#include "common/FileStreams.h"
#include "common/Format.h"
#include "plugins/PluginHost.h"
#include "soundlib/formats/ModuleFileSave.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/ShellHelpers.h"
#include "zikdesk/UserInteraction.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/appsettings/ConfigPaths.h"
#include "zikdesk/keys/KeyTranslator.h"
#include "zikdesk/keys/VirtualKeys.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <filesystem>
#include <system_error>

namespace
{
namespace VK = VirtualKeys;

InputHandler *g_Instance = nullptr;

// Scan code and extended flag of the right Alt key (AltGr), which the system reports after a left Ctrl.
constexpr std::uint32_t ScanRightAlt = 0x138;
constexpr std::uint32_t ScanRightShift = 0x36;

void ShowKeyMessage(KeyEnvironment::MessageKind kind, const zik::ustring &text)
{
    if (kind == KeyEnvironment::MessageKind::Error)
        ErrorBox(text, nullptr);
    else
        MessageReport::CustomMessageBox(text, u"Quaviro", MessageBoxFlags::IconWarning, nullptr);
}

bool IsRegularFile(const zik::FilePath &path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path.ToStdPath(), ec);
}

bool SamePath(const zik::FilePath &a, const zik::FilePath &b)
{
    std::error_code ec;
    return a == b || std::filesystem::equivalent(a.ToStdPath(), b.ToStdPath(), ec);
}

// The bytes of `from` as they are, in `to` (through a temporary file, so that an older copy stays whole until
// the new one is).
bool CopyFileBytes(const zik::FilePath &from, const zik::FilePath &to)
{
    zik::ifstream source(from, std::ios::binary);
    if (!source.is_open())
        return false;
    return WriteFileReplacingDetailed(to, zik::FlushMode::Flush,
                                      [&](std::ostream &file)
                                      {
                                          file << source.rdbuf();
                                          return !source.bad() && file.good();
                                      }) == ReplaceResult::Written;
}
} // namespace

InputHandlerSettings InputHandlerSettings::FromApp(AppSettings &settings, const ConfigPaths &paths)
{
    KeyEnvironment::SetOptionsSource(
        [&settings]
        {
            KeyOptions options;
            options.allowMultipleCommandsPerKey = settings.m_AllowMultipleCommandsPerKey.Get();
            options.distinguishModifiers = settings.m_DistinguishModifiers.Get();
            options.flushFileBuffersOnSave = settings.m_FlushFileBuffersOnSave.Get();
            return options;
        });
    InputHandlerSettings result;
    result.configFolder = paths.m_ConfigFolder;
    result.readKeyFile = [&settings] { return settings.m_KeyConfigFile; };
    result.writeKeyFile = [&settings](const zik::FilePath &path) { settings.m_KeyConfigFile = path; };
    return result;
}

InputHandler::InputHandler(IKeyCommandReceiver *mainWindow, InputHandlerSettings settings)
    : m_MainWindow(mainWindow), m_CommandSet(std::make_unique<KeyCommandSet>())
{
    g_Instance = this;
    KeyEnvironment::SetMessageSink(ShowKeyMessage);
    // Keys typed into a modal box or dialog are the dialog's.
    UserInteraction::SetInputBypass([] { return std::make_shared<InputHandlerBypass>(); });
    // Without a display there is no keymap to ask: the key files' scan codes then mean a US keyboard.
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        m_Layouts = XkbKeyboardLayouts::FromSystem();
    KeyEnvironment::SetLayouts(m_Layouts.get());

    m_DefaultKeyFile = zik::FilePath(settings.configFolder.ToWide() + u"Keybindings.zkb");
    const zik::FilePath configured = settings.readKeyFile ? settings.readKeyFile() : zik::FilePath();
    const bool wasEmpty = configured.empty();
    if (wasEmpty && settings.writeKeyFile)
        settings.writeKeyFile(m_DefaultKeyFile);

    // Everything that went wrong is told in one box at the end, with what was done instead.
    zik::ustring report;
    bool defaultFileDamaged = false;
    const auto load = [&](const zik::FilePath &path)
    {
        zik::ustring problems;
        const bool ok = m_CommandSet->LoadFile(path, &problems);
        if (!problems.empty())
        {
            report += zik::FormatPlaceholders(
                u"The following problems have been encountered while trying to load the key binding file %1:\n%2\n",
                path.ToWide(), problems);
            defaultFileDamaged = defaultFileDamaged || (SamePath(path, m_DefaultKeyFile) && IsRegularFile(path));
        }
        return ok;
    };
    bool loaded = !wasEmpty && load(configured);
    if (!loaded && (wasEmpty || !SamePath(configured, m_DefaultKeyFile)))
    {
        loaded = IsRegularFile(m_DefaultKeyFile) && load(m_DefaultKeyFile);
        if (loaded && !report.empty())
            report += zik::FormatPlaceholders(u"The key bindings kept in %1 are used instead.\n",
                                              m_DefaultKeyFile.ToWide());
    }
    if (!loaded)
    {
        if (!m_CommandSet->LoadDefaultKeymap())
            KeyEnvironment::Report(KeyEnvironment::MessageKind::Error,
                                   u"Loading keybindings failed. The keyboard won't work properly.");
        else if (!report.empty())
            report += u"The built-in key bindings are used.\n";
    }
    // The bindings are written to the default file later (when the program ends, say): a damaged one is kept as it
    // was first, and is not written over while that copy cannot be made.
    if (defaultFileDamaged)
    {
        m_DamagedFileCopy = zik::FilePath(m_DefaultKeyFile.ToWide() + u".bak");
        if (CopyFileBytes(m_DefaultKeyFile, m_DamagedFileCopy))
        {
            report += zik::FormatPlaceholders(u"The file as it was is kept as %1.\n", m_DamagedFileCopy.ToWide());
            m_DamagedFileCopy = {};
        }
        else
        {
            report += zik::FormatPlaceholders(u"The file could not be kept as %1; it is not written over.\n",
                                              m_DamagedFileCopy.ToWide());
        }
    }
    if (!loaded && wasEmpty && !defaultFileDamaged)
        m_CommandSet->SaveFile(m_DefaultKeyFile);
    if (!report.empty())
        KeyEnvironment::Report(KeyEnvironment::MessageKind::Warning, report);
    // A key file taken from elsewhere is kept in the default file from now on.
    if (settings.writeKeyFile)
        settings.writeKeyFile(m_DefaultKeyFile);

    m_CommandSet->BuildKeyMap(m_KeyMap);
    FindBoundSpecialKeys();
}

bool InputHandler::SaveKeyBindings() const
{
    if (!m_DamagedFileCopy.empty())
    {
        if (!CopyFileBytes(m_DefaultKeyFile, m_DamagedFileCopy))
            return false;
        m_DamagedFileCopy = {};
    }
    return m_CommandSet->SaveFile(m_DefaultKeyFile);
}

InputHandler::~InputHandler()
{
    if (g_Instance == this)
    {
        g_Instance = nullptr;
        UserInteraction::SetInputBypass(nullptr);
    }
    KeyEnvironment::SetLayouts(nullptr);
    KeyEnvironment::SetMessageSink(nullptr);
}

bool InputHandler::Bypassed() const
{
    // A modal dialog keeps its keys (Escape closes it, Enter confirms it): none of them is also a command of the
    // main window behind it, which cannot have the focus meanwhile. The modifiers are still followed, for the key
    // fields of such a dialog and for the keys after it closes.
    return m_BypassCount > 0 || QApplication::activeModalWidget() != nullptr;
}

InputHandler *InputHandler::Instance()
{
    return g_Instance;
}

CommandID InputHandler::HandleKeyEvent(InputTargetContext context, int source, std::uint32_t key, std::uint32_t keyData)
{
    if (source == SourceMidiController)
        return SendCommands(m_MainWindow,
                            Lookup(KeyCombo(context, ModMidi, static_cast<std::uint8_t>(key), kKeyEventDown)));
    if (source != SourceKeyboard)
        return kcNull;

    const KeyEventType event = KeyTranslator::EventOfKeyData(keyData);
    if (event == kKeyEventDown || event == kKeyEventUp)
    {
        const bool distinguish = KeyEnvironment::Options().distinguishModifiers;
        const bool rightHand = ((keyData >> 24) & 1) || ((keyData >> 16) & 0xFF) == ScanRightShift;
        std::uint8_t bit = 0;
        switch (key)
        {
        case VK::Shift:
            bit = (distinguish && rightHand) ? ModRShift : ModShift;
            break;
        case VK::Control:
            bit = (distinguish && rightHand) ? ModRCtrl : ModCtrl;
            break;
        case VK::Menu:
            bit = (distinguish && rightHand) ? ModRAlt : ModAlt;
            break;
        case VK::LWin:
        case VK::RWin:
            bit = ModWin;
            break;
        default:
            break;
        }
        std::uint8_t mask = m_ModifierMask;
        if (event == kKeyEventDown)
            mask |= bit;
        else
            mask &= static_cast<std::uint8_t>(~bit);
        // AltGr arrives as left Ctrl and right Alt; the Ctrl is not the user's.
        if (event == kKeyEventDown && key == VK::Menu && ((keyData >> 16) & 0x1FF) == ScanRightAlt)
            mask &= static_cast<std::uint8_t>(~ModCtrl);
        SetModifierMask(mask);
    }

    if (SuppressLockAndWinKeys(key, keyData, true) || Bypassed())
        return kcNull;
    return SendCommands(m_MainWindow, Lookup(KeyCombo(context, m_ModifierMask, static_cast<std::uint8_t>(key), event)));
}

CommandID InputHandler::HandleEditorKey(const QKeyEvent &event, InputTargetContext context,
                                        IKeyCommandReceiver *receiver)
{
    const auto key = KeyTranslator::Translate(event, KeyEnvironment::Layouts());
    if (!key || SuppressLockAndWinKeys(key->virtualKey, key->KeyData(), false))
        return kcNull;
    return SendCommands(receiver, LookupOnPage(KeyCombo(context, m_ModifierMask, key->virtualKey, key->event)));
}

bool InputHandler::IsBoundKey(const QKeyEvent &event, InputTargetContext context) const
{
    const auto key = KeyTranslator::Translate(event, KeyEnvironment::Layouts());
    if (!key || Bypassed())
        return false;
    return !LookupOnPage(KeyCombo(context, m_ModifierMask, key->virtualKey, key->event)).empty();
}

InputHandler::CommandList InputHandler::LookupOnPage(KeyCombo kc) const
{
    CommandList found = Lookup(kc);
    if (!found.empty())
        return found;
    // A page is its editor view and the pane above it: a key the list binds in the pane's context is the page's
    // too while the view has the focus, and so comes before a program-wide binding of the same key. The sample
    // and envelope views hand the pane's commands on to their pane.
    if (kc.ctx == kCtxViewSamples)
        return Lookup(KeyCombo(kCtxCtrlSamples, kc.mods, kc.code, kc.event));
    if (kc.ctx == kCtxViewInstruments)
        return Lookup(KeyCombo(kCtxCtrlInstruments, kc.mods, kc.code, kc.event));
    return found;
}

InputHandler::CommandList InputHandler::Lookup(KeyCombo kc) const
{
    CommandList found;
    const auto [first, last] = m_KeyMap.equal_range(kc);
    for (auto it = first; it != last; ++it)
        found.emplace_back(it->first, it->second);
    return found;
}

CommandID InputHandler::SendCommands(IKeyCommandReceiver *receiver, const CommandList &commands) const
{
    if (!receiver)
        return kcNull;
    CommandID handled = kcNull;
    for (const auto &[kc, cmd] : commands)
    {
        if (receiver->OnKeyCommand(cmd, kc) != -1)
            handled = cmd;
    }
    return handled;
}

bool InputHandler::SuppressLockAndWinKeys(std::uint32_t virtualKey, std::uint32_t, bool) const
{
    // Nothing here injects keys, so only our own placeholder key can arrive to be ignored.
    return virtualKey == VK::Unassigned;
}

void InputHandler::FindBoundSpecialKeys()
{
    m_InterceptBits = 0;
    for (const auto &[kc, cmd] : m_KeyMap)
    {
        if (kc.mods == ModWin)
            m_InterceptBits |= 0x1;
        if (kc.code == VK::NumLock)
            m_InterceptBits |= 0x2;
        if (kc.code == VK::Capital)
            m_InterceptBits |= 0x4;
        if (kc.code == VK::Scroll)
            m_InterceptBits |= 0x8;
    }
}

bool InputHandler::IsEditWidget(const QWidget *widget)
{
    if (!widget)
        return false;
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget) ||
        qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return true;
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    // The text views give the focus to their viewport.
    if (const QWidget *parent = widget->parentWidget())
        return (qobject_cast<const QTextEdit *>(parent) || qobject_cast<const QPlainTextEdit *>(parent)) &&
               widget == static_cast<const QAbstractScrollArea *>(parent)->viewport();
    return false;
}

bool InputHandler::IsEditKey(std::uint32_t vk, const QWidget *focus) const
{
    if (focus && !IsEditWidget(focus))
        return false;
    if (m_ModifierMask == ModNone || m_ModifierMask == ModShift)
    {
        if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || vk == VK::Space || vk == VK::Return ||
            vk == VK::Capital || vk == VK::Multiply || vk == VK::Divide || (vk >= 186 && vk <= 192) ||
            (vk >= 219 && vk <= 223))
            return true;
    }
    if (vk == VK::Back || vk == VK::Insert || vk == VK::Delete || vk == VK::Home || vk == VK::End ||
        (vk >= VK::Left && vk <= VK::Down))
        return true;
    if (m_ModifierMask == ModCtrl)
        return vk == 'A' || vk == 'C' || vk == 'V' || vk == 'X' || vk == 'Y' || vk == 'Z';
    return false;
}

void InputHandler::SetModifierMask(std::uint8_t mask)
{
    m_ModifierMask = mask;
    SetShiftKeyState((mask & (ModShift | ModRShift)) != 0);
}

bool InputHandler::SetEffectLettersForFormat(const FormatSpecification &format)
{
    if (!m_CommandSet->SetEffectLetters(format))
        return false;
    m_CommandSet->BuildKeyMap(m_KeyMap);
    return true;
}

void InputHandler::SetNewCommandSet(const KeyCommandSet &set)
{
    *m_CommandSet = set;
    m_CommandSet->BuildKeyMap(m_KeyMap);
    FindBoundSpecialKeys();
}

InputHandlerBypass::InputHandlerBypass() : m_Handler(InputHandler::Instance())
{
    if (m_Handler)
        ++m_Handler->m_BypassCount;
}

InputHandlerBypass::~InputHandlerBypass()
{
    if (m_Handler && InputHandler::Instance() == m_Handler)
        --m_Handler->m_BypassCount;
}
