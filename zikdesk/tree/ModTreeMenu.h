#pragma once

// The trees' context menu as a QMenu: one action per entry, its command id as the action's data, the default
// entry in bold. CModTree::ShowContextMenu (ModTreeMenu.cpp) builds it from the item's TreeMenu.

#include "zikdesk/tree/ModTreeCommands.h"

#include <memory>

class QMenu;
class QWidget;

std::unique_ptr<QMenu> CreateTreeMenu(const TreeMenu &menu, QWidget *parent);
