#pragma once

// File and folder choosers and the folder scanner. Every open and save command describes what it asks for in a
// FileDialogBuilder; the dialog itself runs through UserInteraction.

#include "common/Types.h"

#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

class FileDialogBuilder
{
public:
    FileDialogBuilder &DefaultExtension(const zik::ustring &ext) { m_DefaultExtension = ext; return *this; }
    FileDialogBuilder &DefaultFilename(const zik::ustring &name) { m_FileName = name; return *this; }
    // "Description|*.a;*.b|Other|*.c||"
    FileDialogBuilder &ExtensionFilter(const zik::ustring &filter) { m_Filter = filter; return *this; }
    FileDialogBuilder &WorkingDirectory(const zik::ustring &dir) { m_WorkingDirectory = dir; return *this; }
    FileDialogBuilder &AddPlace(const zik::ustring &folder) { m_Places.push_back(folder); return *this; }
    // In: the 1-based filter to preselect (0 = the first); out: the filter chosen.
    FileDialogBuilder &FilterIndex(int *index) { m_FilterIndex = index; return *this; }
    FileDialogBuilder &AllowMultiSelect() { m_MultiSelect = true; return *this; }
    FileDialogBuilder &EnableAudioPreview() { m_Preview = true; return *this; }
    FileDialogBuilder &Load() { m_Load = true; return *this; }
    FileDialogBuilder &Save() { m_Load = false; return *this; }

    // True when the user chose at least one file.
    bool Show(QWidget *parent = nullptr);

    const zik::ustring &GetFirstFile() const;
    const std::vector<zik::ustring> &GetFilenames() const { return m_Files; }
    // After OK: the first file's folder (ending in a separator) and extension (without the point).
    const zik::ustring &GetWorkingDirectory() const { return m_WorkingDirectory; }
    const zik::ustring &GetExtension() const { return m_Extension; }

    // "desc|pat;pat||" to Qt's "desc (pat pat)" entries, each pattern matching whatever the case of the names.
    static QStringList ConvertFilter(const zik::ustring &filter);
    // The name with the default extension appended when it has none.
    static zik::ustring ApplyDefaultExtension(const zik::ustring &path, const zik::ustring &ext);

    // The main frame's file preview: plays a file at the given note (false when it cannot), and stops it.
    struct PreviewHooks
    {
        std::function<bool(const zik::ustring &file)> play;
        std::function<void()> stop;
    };
    static void SetPreviewHooks(PreviewHooks hooks);

private:
    zik::ustring m_DefaultExtension, m_FileName, m_Filter, m_WorkingDirectory, m_Extension;
    std::vector<zik::ustring> m_Files, m_Places;
    int *m_FilterIndex = nullptr;
    bool m_Load = true, m_MultiSelect = false, m_Preview = false;
};

class FolderDialogBuilder
{
public:
    FolderDialogBuilder &DefaultFolder(const zik::ustring &path) { m_Path = path; return *this; }
    FolderDialogBuilder &Title(const zik::ustring &title) { m_Title = title; return *this; }
    // A shortcut to a folder in the dialog's side bar, when the folder exists.
    FolderDialogBuilder &AddPlace(const zik::ustring &folder) { m_Places.push_back(folder); return *this; }
    bool Show(QWidget *parent = nullptr);
    const zik::ustring &GetDirectory() const { return m_Path; }

private:
    zik::ustring m_Path, m_Title;
    std::vector<zik::ustring> m_Places;
};

// Walks a folder tree: the entries of a folder first, then the folders found in it, the last found first.
// Links to folders are reported but never entered, so a link cycle cannot make the walk endless.
class DirectoryWalker
{
public:
    enum Flags : std::uint32_t
    {
        Files = 1,
        Folders = 2,
        Recursive = 4,
    };
    DirectoryWalker(const zik::ustring &folder, std::uint32_t flags, const zik::ustring &filter = u"*.*");
    // The next matching path; false when the walk is over.
    bool Next(zik::ustring &path);

    // Wildcards as the file system's search knows them: "*" and "?", case ignored, and "*.*" matching names
    // without a dot too.
    static bool MatchesFilter(const zik::ustring &name, const zik::ustring &filter);

private:
    bool OpenNextFolder();

    std::vector<zik::ustring> m_Stack;
    zik::ustring m_Current;
    zik::ustring m_Filter;
    std::vector<std::filesystem::directory_entry> m_Entries;
    std::size_t m_Position = 0;
    bool m_Open = false;
    std::uint32_t m_Flags;
};
