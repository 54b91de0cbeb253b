#pragma once

// Every message box, confirmation and file or folder dialog of the program goes through one object, so that tests
// (and the crash handler) can take the place of the real windows. The Qt form shows QMessageBox and QFileDialog;
// ScriptedUserInteraction records what was asked and answers as a test scripts it.

#include "common/Types.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QMessageBox;
class QWidget;

namespace MessageBoxFlags
{
// The icon and button choices of a box, as the callers name them.
inline constexpr std::uint32_t OK = 0x00000000;
inline constexpr std::uint32_t OKCancel = 0x00000001;
inline constexpr std::uint32_t YesNoCancel = 0x00000003;
inline constexpr std::uint32_t YesNo = 0x00000004;
inline constexpr std::uint32_t IconError = 0x00000010;
inline constexpr std::uint32_t IconQuestion = 0x00000020;
inline constexpr std::uint32_t IconWarning = 0x00000030;
inline constexpr std::uint32_t IconInformation = 0x00000040;
inline constexpr std::uint32_t DefaultButton2 = 0x00000100;
} // namespace MessageBoxFlags

// What a box answers.
enum class MessageBoxResult
{
    None = 0,
    OK = 1,
    Cancel = 2,
    Yes = 6,
    No = 7,
};

class IMessageBoxPresenter
{
public:
    virtual MessageBoxResult Show(const zik::ustring &text, const zik::ustring &caption, std::uint32_t flags,
                                  QWidget *owner) = 0;
    virtual ~IMessageBoxPresenter() = default;
};

// What a file dialog is asked.
struct FileDialogRequest
{
    bool load = true;
    bool multiSelect = false;
    // The dialog reports the file under the cursor to `onCurrentFile` (only the non-native dialog can).
    bool preview = false;
    zik::ustring defaultExtension;
    zik::ustring fileName;
    // In Qt's form: "Description (*.a *.b)" entries.
    QStringList filters;
    // 1-based; 0 = the first.
    int filterIndex = 0;
    zik::ustring workingDirectory;
    std::vector<zik::ustring> places;
    std::function<void(const zik::ustring &)> onCurrentFile;
};

struct FileDialogAnswer
{
    std::vector<zik::ustring> paths;
    int filterIndex = 0;
};

class IUserInteraction : public IMessageBoxPresenter
{
public:
    // False when the user cancelled.
    virtual bool ShowFileDialog(const FileDialogRequest &request, FileDialogAnswer &answer, QWidget *owner) = 0;
    // The chosen folder in `path` (which holds the initial one); false when cancelled. `places`: folders the
    // dialog offers as shortcuts, first and in this order.
    virtual bool ShowFolderDialog(zik::ustring &path, const zik::ustring &title, QWidget *owner,
                                  const std::vector<zik::ustring> &places = {}) = 0;
    // A notice with the tick box "Don't show this again."; `dontShowAgain` holds the box's first state and takes
    // the user's. The Qt form shows CMsgBoxHidable (MsgBoxHidable.cpp).
    virtual void ShowHidableNotice(const zik::ustring &text, const zik::ustring &caption, bool &dontShowAgain,
                                   QWidget *owner);
};

namespace UserInteraction
{
// The object in use: the one installed, else the Qt form.
IUserInteraction &Get();
// Installs another (null restores the Qt form); it must outlive its use.
void Set(IUserInteraction *interaction);

// While a box or dialog is modal, typed keys must start no commands: the key handler installs a factory whose
// token keeps it quiet for as long as it lives.
void SetInputBypass(std::function<std::shared_ptr<void>()> factory);
std::shared_ptr<void> EnterInputBypass();

// The Qt box for the flags, not shown yet (the Qt form execs it).
std::unique_ptr<QMessageBox> MakeMessageBox(const zik::ustring &text, const zik::ustring &caption,
                                            std::uint32_t flags, QWidget *owner);
MessageBoxResult ResultOf(int standardButton);
} // namespace UserInteraction
