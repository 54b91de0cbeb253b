#include "zikdesk/framework/CommandRouter.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QMenu>
#include <QThread>

CommandRouter::CommandRouter(Route route, QObject *parent) : QObject(parent), m_Route(std::move(route))
{
}

bool CommandRouter::Execute(std::uint32_t id)
{
    bool handled = false;
    for (ICommandTarget *target : m_Route())
    {
        if (target && target->OnCommand(id))
        {
            handled = true;
            break;
        }
    }
    // A copy: the observer may be replaced by what the command did.
    if (auto observer = m_Observer)
        observer(id, handled);
    return handled;
}

CommandUI CommandRouter::Query(std::uint32_t id)
{
    for (ICommandTarget *target : m_Route())
    {
        CommandUI ui;
        if (target && target->OnUpdateCommandUI(id, ui))
            return ui;
    }
    CommandUI none;
    none.enabled = false;
    return none;
}

QAction *CommandRouter::AddAction(QMenu *menu, const QString &label, std::uint32_t id)
{
    auto *action = new QAction(label, menu ? static_cast<QObject *>(menu) : this);
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { Execute(id); });
    if (menu)
        menu->addAction(action);
    m_Actions[id].push_back(action);
    connect(action, &QObject::destroyed, this, [this, id, action] {
        auto &list = m_Actions[id];
        list.erase(std::remove(list.begin(), list.end(), action), list.end());
    });
    return action;
}

QAction *CommandRouter::Action(std::uint32_t id) const
{
    const auto it = m_Actions.find(id);
    return it == m_Actions.end() || it->second.empty() ? nullptr : it->second.front();
}

void CommandRouter::Apply(QAction *action, std::uint32_t id)
{
    const CommandUI ui = Query(id);
    if (action->isEnabled() != ui.enabled)
        action->setEnabled(ui.enabled);
    if (ui.checked)
    {
        action->setCheckable(true);
        if (action->isChecked() != *ui.checked)
            action->setChecked(*ui.checked);
    }
    // The label a target gave belongs to that target's document: once another answers without one (another song's
    // window came forward), the item shows its own label again instead of the last song's step.
    static constexpr char kOwnLabel[] = "zikOwnLabel";
    if (!ui.text)
    {
        const QVariant own = action->property(kOwnLabel);
        if (own.isValid() && action->text() != own.toString())
            action->setText(own.toString());
    }
    else
    {
        if (!action->property(kOwnLabel).isValid())
            action->setProperty(kOwnLabel, action->text());
        // A label that comes without a key ("Undo Paste") keeps the key the menu showed beside it.
        QString text = *ui.text;
        if (!text.contains(QLatin1Char('\t')))
        {
            const QString current = action->text();
            if (const auto tab = current.indexOf(QLatin1Char('\t')); tab >= 0)
                text += current.mid(tab);
        }
        if (action->text() != text)
            action->setText(text);
    }
}

void CommandRouter::WatchMenu(QMenu *menu)
{
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction *action : menu->actions())
        {
            bool ok = false;
            const std::uint32_t id = action->data().toUInt(&ok);
            if (ok && id != 0)
                Apply(action, id);
        }
    });
}

void CommandRouter::UpdateAll()
{
    for (auto &[id, actions] : m_Actions)
    {
        for (QAction *action : actions)
            Apply(action, id);
    }
}

void CommandRouter::UpdateOutsideMenus()
{
    // Menu items are brought up to date when their menu opens; only buttons and shortcuts need it all the time.
    for (auto &[id, actions] : m_Actions)
    {
        for (QAction *action : actions)
        {
            if (!qobject_cast<QMenu *>(action->parent()))
                Apply(action, id);
        }
    }
}

void CommandRouter::UpdateOnIdle()
{
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &CommandRouter::UpdateOutsideMenus);
}
