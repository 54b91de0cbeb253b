/*
 * Each fake answers at once from public fields that a test sets beforehand, and keeps what it was
 * asked in vectors or counters to be read afterwards. Message boxes arrive through the presenter
 * registered with MessageReport, host calls through the host a CModDoc is constructed with.
 */
#pragma once

// A document host and message boxes that record instead of showing, and a scratch folder, for document tests.

#include "zikdesk/MessageReport.h"
#include "zikdesk/doc/DocumentHost.h"
#include "zikdesk/doc/ModDoc.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

struct RecordedBox
{
    zik::ustring text, caption;
    std::uint32_t flags = 0;
};

class RecordingBoxes final : public IMessageBoxPresenter
{
public:
    // Keep one instance alive at a time: the destructor sets the presenter to null and does not
    // bring back an earlier one.
    RecordingBoxes() { MessageReport::SetPresenter(this); }
    ~RecordingBoxes() override { MessageReport::SetPresenter(nullptr); }
    MessageBoxResult Show(const zik::ustring &text, const zik::ustring &caption, std::uint32_t flags,
                          QWidget *) override
    {
        boxes.push_back({text, caption, flags});
        return answer;
    }
    std::vector<RecordedBox> boxes;
    // Given to every box until the test changes it.
    MessageBoxResult answer = MessageBoxResult::OK;
};

class FakeDocumentHost : public IDocumentHost
{
public:
    DocumentSettings Settings() const override { return settings; }
    IPluginManager *PluginManager() const override { return plugins; }
    std::optional<zik::FilePath> AskSaveFileName(const SaveDialogRequest &request) override
    {
        // The request is recorded whether or not a file name is returned; without a saveAnswer the
        // caller gets an empty optional.
        dialogRequests.push_back(request);
        return saveAnswer;
    }
    void AddToRecentFiles(const zik::FilePath &path) override { recent.push_back(path); }
    void RemoveFromRecentFiles(const zik::FilePath &path) override { removedRecent.push_back(path); }
    void DocumentModifiedChanged(CModDoc &) override { modifiedMessages++; }
    void RefreshTree(CModDoc &, UpdateHint hint, const void *) override { treeHints.push_back(hint); }
    bool HasMainFrame() const override { return true; }
    // The song the main frame plays: none unless a test plays one.
    const CSoundFile *PlayingSong() const override { return playingSong; }
    // The program's host stops the document's playback here; a test that plays the song says how.
    void PauseMod(CModDoc *document) override
    {
        // Calling an empty std::function throws, and pauseMod is empty unless a test sets it.
        if (pauseMod)
            pauseMod(document);
    }

    DocumentSettings settings;
    std::function<void(CModDoc *)> pauseMod;
    // This and `plugins` are borrowed pointers: the test owns the objects and must keep them alive
    // while a document uses the host.
    const CSoundFile *playingSong = nullptr;
    IPluginManager *plugins = nullptr;
    std::optional<zik::FilePath> saveAnswer;
    std::vector<SaveDialogRequest> dialogRequests;
    std::vector<zik::FilePath> recent, removedRecent;
    std::vector<UpdateHint> treeHints;
    int modifiedMessages = 0;
};

class ScratchFolder
{
public:
    ScratchFolder()
    {
        // The random suffix keeps the folders of tests running at the same time apart.
        std::random_device random;
        m_Path = std::filesystem::temp_directory_path() / ("zikdoc-" + std::to_string(random()));
        std::filesystem::create_directories(m_Path);
    }
    ~ScratchFolder()
    {
        // The overload with an error code reports a failed removal without throwing; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(m_Path, ignored);
    }
    zik::FilePath File(const std::string &name) const { return zik::FilePath::FromStdPath(m_Path / name); }
    const std::filesystem::path &Path() const { return m_Path; }

private:
    std::filesystem::path m_Path;
};

inline std::string ReadWholeFile(const zik::FilePath &path)
{
    // Binary mode keeps line endings as they are on Windows too. A file that can't be opened reads
    // as an empty string.
    std::ifstream in(path.ToStdPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteWholeFile(const zik::FilePath &path, const std::string &bytes)
{
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before the function returns. An existing file is replaced.
    std::ofstream(path.ToStdPath(), std::ios::binary) << bytes;
}
