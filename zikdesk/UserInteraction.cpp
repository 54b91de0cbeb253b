#include "zikdesk/UserInteraction.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QTreeView>
#include <QUrl>

#include <atomic>

namespace
{

// Shortcuts a dialog offers in its side bar, first and in this order, for as long as it lives. Qt keeps the side
// bar a dialog ends with for every later one (and in its own settings), so they go again before the dialog does:
// later dialogs keep what the user has.
class OfferedPlaces
{
public:
    OfferedPlaces(QFileDialog &dialog, const std::vector<zik::ustring> &places) : m_Dialog(dialog)
    {
        if (places.empty())
            return;
        const QList<QUrl> own = dialog.sidebarUrls();
        QList<QUrl> urls;
        for (const auto &place : places)
        {
            const QUrl url = QUrl::fromLocalFile(QString::fromStdU16String(place));
            if (urls.contains(url))
                continue;
            urls.append(url);
            if (!own.contains(url))
                m_Added.append(url);
        }
        for (const QUrl &url : own)
        {
            if (!urls.contains(url))
                urls.append(url);
        }
        dialog.setSidebarUrls(urls);
    }
    ~OfferedPlaces()
    {
        if (m_Added.isEmpty())
            return;
        QList<QUrl> urls = m_Dialog.sidebarUrls();
        for (const QUrl &url : m_Added)
            urls.removeAll(url);
        m_Dialog.setSidebarUrls(urls);
    }
    OfferedPlaces(const OfferedPlaces &) = delete;
    OfferedPlaces &operator=(const OfferedPlaces &) = delete;

private:
    QFileDialog &m_Dialog;
    QList<QUrl> m_Added;
};

class QtUserInteraction final : public IUserInteraction
{
public:
    MessageBoxResult Show(const zik::ustring &text, const zik::ustring &caption, std::uint32_t flags,
                          QWidget *owner) override
    {
        auto box = UserInteraction::MakeMessageBox(text, caption, flags, owner);
        return UserInteraction::ResultOf(box->exec());
    }

    bool ShowFileDialog(const FileDialogRequest &request, FileDialogAnswer &answer, QWidget *owner) override
    {
        QFileDialog dialog(owner);
        // Qt's own dialog deletes the selected entry, a whole folder with all in it, after a single question: a
        // dialog for choosing a file changes nothing on disk.
        dialog.setOption(QFileDialog::ReadOnly);
        dialog.setAcceptMode(request.load ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        if (request.load)
            dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        else
            dialog.setFileMode(QFileDialog::AnyFile);
        // Only Qt's own dialog tells which file is under the cursor.
        if (request.preview)
            dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (!request.defaultExtension.empty())
            dialog.setDefaultSuffix(QString::fromStdU16String(request.defaultExtension));
        if (!request.workingDirectory.empty())
            dialog.setDirectory(QString::fromStdU16String(request.workingDirectory));
        // Each filter's last group holds the case-blind patterns the dialog matches with; the user reads the
        // description before it.
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        if (!request.filters.isEmpty())
        {
            dialog.setNameFilters(request.filters);
            const int index = request.filterIndex > 0 ? request.filterIndex - 1 : 0;
            if (index < request.filters.size())
                dialog.selectNameFilter(request.filters[index]);
        }
        // After the filter: choosing a filter in a save dialog rewrites the name's extension to the filter's
        // pattern, which for our case-blind patterns would read "song.[xX][mM]".
        if (!request.fileName.empty())
            dialog.selectFile(QString::fromStdU16String(request.fileName));
        // Each place goes before those already there: the last one comes first.
        const OfferedPlaces places(dialog,
                                   std::vector<zik::ustring>(request.places.rbegin(), request.places.rend()));
        if (request.preview && request.onCurrentFile)
        {
            QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog,
                             [&request](const QString &path) { request.onCurrentFile(path.toStdU16String()); });
        }
        // Qt's own dialog: size, type and date as wide as their texts, the name takes what is left; the last column
        // stretched into what the name left it would cut the date.
        if (auto *details = dialog.findChild<QTreeView *>(QStringLiteral("treeView")))
        {
            QHeaderView *header = details->header();
            header->setStretchLastSection(false);
            for (int column = 1; column < header->count(); column++)
                header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
            if (header->count() > 0)
                header->setSectionResizeMode(0, QHeaderView::Stretch);
        }
        if (dialog.exec() != QDialog::Accepted)
            return false;
        answer.paths.clear();
        for (const QString &file : dialog.selectedFiles())
            answer.paths.push_back(QDir::toNativeSeparators(file).toStdU16String());
        answer.filterIndex = static_cast<int>(request.filters.indexOf(dialog.selectedNameFilter())) + 1;
        return !answer.paths.empty();
    }

    bool ShowFolderDialog(zik::ustring &path, const zik::ustring &title, QWidget *owner,
                          const std::vector<zik::ustring> &places) override
    {
        QFileDialog dialog(owner, QString::fromStdU16String(title), QString::fromStdU16String(path));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setOption(QFileDialog::ReadOnly);
        const OfferedPlaces offered(dialog, places);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        const QString chosen = dialog.selectedFiles().front();
        if (chosen.isEmpty())
            return false;
        path = QDir::toNativeSeparators(chosen).toStdU16String();
        return true;
    }
};

std::atomic<IUserInteraction *> g_Interaction{nullptr};
std::function<std::shared_ptr<void>()> g_BypassFactory;

} // namespace

namespace UserInteraction
{

IUserInteraction &Get()
{
    static QtUserInteraction qtForm;
    IUserInteraction *installed = g_Interaction.load();
    return installed ? *installed : qtForm;
}

void Set(IUserInteraction *interaction)
{
    g_Interaction.store(interaction);
}

void SetInputBypass(std::function<std::shared_ptr<void>()> factory)
{
    g_BypassFactory = std::move(factory);
}

std::shared_ptr<void> EnterInputBypass()
{
    return g_BypassFactory ? g_BypassFactory() : nullptr;
}

std::unique_ptr<QMessageBox> MakeMessageBox(const zik::ustring &text, const zik::ustring &caption,
                                            std::uint32_t flags, QWidget *owner)
{
    auto box = std::make_unique<QMessageBox>(owner);
    box->setText(QString::fromStdU16String(text));
    box->setWindowTitle(QString::fromStdU16String(caption));
    switch (flags & 0xF0)
    {
    case MessageBoxFlags::IconError:
        box->setIcon(QMessageBox::Critical);
        break;
    case MessageBoxFlags::IconQuestion:
        box->setIcon(QMessageBox::Question);
        break;
    case MessageBoxFlags::IconWarning:
        box->setIcon(QMessageBox::Warning);
        break;
    case MessageBoxFlags::IconInformation:
        box->setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    QList<QMessageBox::StandardButton> buttons;
    switch (flags & 0x0F)
    {
    case MessageBoxFlags::OKCancel:
        buttons = {QMessageBox::Ok, QMessageBox::Cancel};
        break;
    case MessageBoxFlags::YesNoCancel:
        buttons = {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
        break;
    case MessageBoxFlags::YesNo:
        buttons = {QMessageBox::Yes, QMessageBox::No};
        break;
    default:
        buttons = {QMessageBox::Ok};
        break;
    }
    QMessageBox::StandardButtons set;
    for (auto button : buttons)
        set |= button;
    box->setStandardButtons(set);
    const int defaultIndex = (flags & MessageBoxFlags::DefaultButton2) ? 1 : 0;
    if (defaultIndex < buttons.size())
        box->setDefaultButton(buttons[defaultIndex]);
    return box;
}

MessageBoxResult ResultOf(int standardButton)
{
    switch (standardButton)
    {
    case QMessageBox::Ok:
        return MessageBoxResult::OK;
    case QMessageBox::Cancel:
        return MessageBoxResult::Cancel;
    case QMessageBox::Yes:
        return MessageBoxResult::Yes;
    case QMessageBox::No:
        return MessageBoxResult::No;
    default:
        return MessageBoxResult::None;
    }
}

} // namespace UserInteraction
