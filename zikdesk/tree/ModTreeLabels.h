#pragma once

// Renaming module tree items in place, without a widget: which items may be edited, with which starting text and
// length limit, and what the edited text does to the song (order entries take "-", "+" or a pattern number;
// patterns, samples, instruments, sequences and the song take names; the library root takes a folder to show).
// ModTreeLabelDelegate runs the edit box and asks this; tests ask it directly on a tree in memory.
//
// While an edit runs, typed keys start no commands (the input bypass is held from Begin to End). GUI thread only.

#include "common/FilePath.h"
#include "zikdesk/tree/ModTreeCore.h"

#include <functional>
#include <memory>
#include <optional>

class ModTreeLabels
{
public:
    struct Hooks
    {
        // The folder the library listing shows, and how to show another.
        std::function<zik::FilePath()> libraryFolder;
        std::function<void(const zik::FilePath &)> browseLibrary;
        // A warning sound for text an order entry cannot take.
        std::function<void()> beep;
    };

    struct Start
    {
        zik::ustring text;
        // In characters; 0 for none.
        int maxLength = 0;
    };

    ModTreeLabels(ModTreeCore &core, Hooks hooks);

    // What editing the item starts with; nothing when the item may not be edited. An allowed edit holds the input
    // bypass until End.
    std::optional<Start> Begin(TreeItem item);
    // Applies the edited text (nothing for a cancelled edit) and ends the edit; true when the song changed. The
    // item's own text is never taken over: the document's hints rewrite what changed.
    bool End(TreeItem item, const std::optional<zik::ustring> &text);
    bool IsEditing() const { return m_Editing; }

private:
    std::optional<Start> StartFor(TreeItem item);
    bool Apply(TreeItem item, const zik::ustring &text);
    bool ApplyOrder(CModDoc &document, const TreeItemRef &ref, const zik::ustring &text);

    ModTreeCore &m_Core;
    Hooks m_Hooks;
    std::shared_ptr<void> m_Bypass;
    bool m_Editing = false;
};
