#pragma once

// The one way items get into the pattern view's context menu: the label takes the shortcut of its key command
// after a tab, the command id rides in the action's data, and an item that cannot be used is grayed, or left out
// when the user asked for the old-style menu. Choosing an item runs the view's menu command.

#include "common/Types.h"
#include "zikdesk/keys/KeyCommandIds.h"

#include <QMenu>

#include <cstdint>
#include <optional>

class CViewPattern;

class PatternMenuBuilder
{
public:
    PatternMenuBuilder(CViewPattern &view, QMenu &menu, bool oldStyle) : m_View(view), m_Menu(menu), m_OldStyle(oldStyle)
    {
    }

    // Adds an item to `into` (the menu itself when null); false when it was left out.
    bool Add(const zik::ustring &label, std::optional<CommandID> key, std::uint32_t command, bool enabled = true,
             bool checked = false, QMenu *into = nullptr);
    // Adds a submenu to `into`; null when it was left out (unavailable in the old style). A grayed submenu still
    // holds its items, so that the user sees what it would offer.
    QMenu *SubMenu(const zik::ustring &label, std::optional<CommandID> key, bool enabled = true,
                   QMenu *into = nullptr);
    void Separator(QMenu *into = nullptr) { (into ? into : &m_Menu)->addSeparator(); }
    QMenu &Menu() { return m_Menu; }
    bool OldStyle() const { return m_OldStyle; }
    // The label with its key command's shortcut, as every item shows it.
    static zik::ustring KeyText(const zik::ustring &label, std::optional<CommandID> key);

private:
    CViewPattern &m_View;
    QMenu &m_Menu;
    bool m_OldStyle;
};

class CSoundFile;
struct PatternCell;

// The plug-in slot (1 based) that a cell addresses: a parameter-control event's own, else the mix plug-in of the
// cell's instrument; 0 when that slot holds no running plug-in.
std::uint32_t PluginOfPatternCell(const CSoundFile &song, const PatternCell &cell);
