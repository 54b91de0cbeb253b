#pragma once

// Menu and toolbar commands, routed the way the windows nest: the active view, its pane, the child frame, the
// document, the main frame, the application. The first target that takes a command runs it. A command's menu
// item or button is enabled only while some target on the route takes it, which each target says in
// OnUpdateCommandUI (where it may also set the check mark or the text). Menus are brought up to date when they
// open; buttons and shortcuts whenever the GUI thread is about to wait for events (not on a 0 ms timer, which
// would keep the process busy).

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QAction;
class QMenu;

struct CommandUI
{
    bool enabled = true;
    std::optional<bool> checked;
    std::optional<QString> text;
};

class ICommandTarget
{
public:
    virtual ~ICommandTarget() = default;
    // True when the target ran the command.
    virtual bool OnCommand(std::uint32_t id) = 0;
    // True when the target takes the command; it may set the state.
    virtual bool OnUpdateCommandUI(std::uint32_t id, CommandUI &ui) = 0;
};

class CommandRouter final : public QObject
{

public:
    // The route, innermost first: view, pane, child frame, document, frame, application. Nulls are skipped.
    using Route = std::function<std::vector<ICommandTarget *>()>;

    explicit CommandRouter(Route route, QObject *parent = nullptr);

    bool Execute(std::uint32_t id);
    // Told of every executed command and whether a target took it (diagnostics; tests check the menus with it).
    void SetExecuteObserver(std::function<void(std::uint32_t id, bool handled)> observer)
    {
        m_Observer = std::move(observer);
    }
    // The state of a command: disabled when no target takes it.
    CommandUI Query(std::uint32_t id);

    // An action for the command, in `menu` when given; triggering it executes the command.
    QAction *AddAction(QMenu *menu, const QString &label, std::uint32_t id);
    QAction *Action(std::uint32_t id) const;
    // Brings every action of the menu up to date when it opens.
    void WatchMenu(QMenu *menu);
    // Brings every action up to date whenever the GUI thread goes idle.
    void UpdateOnIdle();
    void UpdateAll();
    void UpdateOutsideMenus();

private:
    void Apply(QAction *action, std::uint32_t id);

    Route m_Route;
    std::function<void(std::uint32_t, bool)> m_Observer;
    std::map<std::uint32_t, std::vector<QAction *>> m_Actions;
};
