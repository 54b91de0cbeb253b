#pragma once

// A stand-in for the real boxes and dialogs: records every question and answers from a script (the default
// answer when the script has run out).

#include "zikdesk/UserInteraction.h"

#include <deque>
#include <optional>

class ScriptedUserInteraction : public IUserInteraction
{
public:
    struct Box
    {
        zik::ustring text, caption;
        std::uint32_t flags;
        QWidget *owner;
    };

    ScriptedUserInteraction() { UserInteraction::Set(this); }
    ~ScriptedUserInteraction() override { UserInteraction::Set(nullptr); }
    ScriptedUserInteraction(const ScriptedUserInteraction &) = delete;
    ScriptedUserInteraction &operator=(const ScriptedUserInteraction &) = delete;

    MessageBoxResult Show(const zik::ustring &text, const zik::ustring &caption, std::uint32_t flags,
                          QWidget *owner) override
    {
        boxes.push_back({text, caption, flags, owner});
        if (boxAnswers.empty())
            return defaultBoxAnswer;
        const MessageBoxResult answer = boxAnswers.front();
        boxAnswers.pop_front();
        return answer;
    }

    bool ShowFileDialog(const FileDialogRequest &request, FileDialogAnswer &answer, QWidget *) override
    {
        fileRequests.push_back(request);
        for (const auto &file : hoveredFiles)
        {
            if (request.onCurrentFile)
                request.onCurrentFile(file);
        }
        if (fileAnswers.empty())
            return false;
        std::optional<FileDialogAnswer> next = fileAnswers.front();
        fileAnswers.pop_front();
        if (!next)
            return false;
        answer = *next;
        return true;
    }

    bool ShowFolderDialog(zik::ustring &path, const zik::ustring &title, QWidget *,
                          const std::vector<zik::ustring> &) override
    {
        folderRequests.push_back({path, title});
        if (folderAnswers.empty())
            return false;
        std::optional<zik::ustring> next = folderAnswers.front();
        folderAnswers.pop_front();
        if (!next)
            return false;
        path = *next;
        return true;
    }

    void ShowHidableNotice(const zik::ustring &text, const zik::ustring &, bool &dontShowAgain, QWidget *) override
    {
        notices.push_back(text);
        if (!noticeAnswers.empty())
        {
            dontShowAgain = noticeAnswers.front();
            noticeAnswers.pop_front();
        }
    }

    std::vector<Box> boxes;
    // Hidable notices apart from the boxes; each answer is the tick the user leaves (none: as the box showed it).
    std::vector<zik::ustring> notices;
    std::deque<bool> noticeAnswers;
    std::deque<MessageBoxResult> boxAnswers;
    MessageBoxResult defaultBoxAnswer = MessageBoxResult::OK;

    std::vector<FileDialogRequest> fileRequests;
    // nullopt = the user cancels.
    std::deque<std::optional<FileDialogAnswer>> fileAnswers;
    // Files the user moves over before answering.
    std::vector<zik::ustring> hoveredFiles;

    std::vector<std::pair<zik::ustring, zik::ustring>> folderRequests;
    std::deque<std::optional<zik::ustring>> folderAnswers;
};
