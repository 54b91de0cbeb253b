// The tuning dialog's tree: its items, selection, context menus, adding, removing, unloading and copying a
// dragged tuning into the song's collection.

#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/tuning/TuningDialog.h"

#include <QMenu>
#include <QPushButton>

#include <cmath>

namespace
{
QString Text(const zik::ustring &text)
{
    return QString::fromStdU16String(text);
}
} // namespace

// Adds a top-level item for the collection with its tunings below it. The name must already be in
// m_CollectionNames, otherwise the map lookup creates an empty one.
QTreeWidgetItem *CTuningDialog::AddCollectionItem(TuningCollection *collection)
{
    auto *item = new QTreeWidgetItem(m_Tree);
    item->setText(0, Text((IsLoaded(collection) ? zik::ustring(u"loaded: ") : zik::ustring()) +
                          m_CollectionNames[collection]));
    m_Tree->SetRelation(item, {nullptr, collection});
    // Each new item is placed after the one before it, so the tree keeps the collection's order;
    // the first has no predecessor and is simply appended.
    QTreeWidgetItem *after = nullptr;
    for (const auto &tuning : *collection)
        after = AddTuningItem(tuning.get(), item, after);
    item->setExpanded(true);
    m_Tree->scrollToItem(item);
    return item;
}

// A null parent is accepted because callers pass the result of a tree lookup directly; nothing is
// added then.
QTreeWidgetItem *CTuningDialog::AddTuningItem(Tuning *tuning, QTreeWidgetItem *parent, QTreeWidgetItem *after)
{
    if (!parent)
        return nullptr;
    // Without a predecessor the item goes last.
    auto *item = after ? new QTreeWidgetItem(parent, after) : new QTreeWidgetItem(parent);
    item->setText(0, Text(tuning->GetName()));
    m_Tree->SetRelation(item, {tuning, nullptr});
    parent->setExpanded(true);
    m_Tree->scrollToItem(item);
    return item;
}

// Removes the tuning's item and moves m_ActiveTuning to a neighbour. OnRemoveTuning calls this
// after the collection has dropped the tuning, so the pointer may serve only as a lookup key and
// must not be read through.
void CTuningDialog::DeleteTuningItem(const Tuning *tuning)
{
    QTreeWidgetItem *item = m_Tree->GetItem({const_cast<Tuning *>(tuning), nullptr});
    if (!item)
        return;
    QTreeWidgetItem *parent = item->parent();
    QTreeWidgetItem *sibling = nullptr;
    if (parent)
    {
        const int index = parent->indexOfChild(item);
        // The next sibling is preferred, then the previous one. With three tunings, deleting index
        // 2 finds no child 3 and takes child 1; deleting an only child leaves no active tuning.
        sibling = parent->child(index + 1);
        if (!sibling && index > 0)
            sibling = parent->child(index - 1);
    }
    m_ActiveTuning = sibling ? m_Tree->GetRelation(sibling).tuning : nullptr;
    // Deleting the current item makes Qt choose another and signal it; blocking the signals keeps
    // the choice made above.
    const QSignalBlocker quiet(m_Tree);
    m_Tree->DeleteItem(item);
}

// Keeps the active pair in step with the selected item: a tuning item sets the tuning and its
// collection, a collection item clears the tuning. A null item leaves the previous choice
// standing.
void CTuningDialog::OnTreeSelChanged(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const TuningRelation relation = m_Tree->GetRelation(item);
    if (relation.IsNone())
        m_Error = true;
    TuningCollection *previous = m_ActiveCollection;
    if (relation.tuning)
    {
        m_ActiveTuning = relation.tuning;
        m_ActiveCollection = FindCollection(relation.tuning);
    }
    else
    {
        m_ActiveTuning = nullptr;
        m_ActiveCollection = relation.collection;
    }
    // Within the same collection only the fields need refreshing; a change of collection asks for
    // the wider update.
    UpdateView(m_ActiveCollection == previous ? HintFields : HintCollection);
}

// Blocks until the menu closes, then passes the chosen id to OnCommand. Callers set m_CommandItem
// first; dismissing the menu clears it, so no later command can act on an old target.
void CTuningDialog::PopupMenu(const std::vector<MenuEntry> &entries, QPoint globalPosition)
{
    QMenu menu(this);
    for (const MenuEntry &entry : entries)
    {
        QAction *action = menu.addAction(Text(entry.text));
        action->setData(entry.id);
        action->setEnabled(entry.enabled);
    }
    const QAction *chosen = menu.exec(globalPosition);
    if (chosen)
        OnCommand(chosen->data().toUInt());
    else
        m_CommandItem = {};
}

void CTuningDialog::OnTreeRightClick(QTreeWidgetItem *item, QPoint globalPosition)
{
    if (!item)
        return;
    // Unloading works on the active collection and not on m_CommandItem, so the clicked item has
    // to become the current one before the menu opens.
    m_Tree->setCurrentItem(item);
    const TuningRelation relation = m_Tree->GetRelation(item);
    if (relation.IsNone())
    {
        m_Error = true;
        return;
    }
    if (relation.tuning)
    {
        m_CommandItem = {relation.tuning, nullptr};
        // Remove is shown but disabled for a tuning of a loaded collection.
        PopupMenu({{CmdRemove, u"&Remove", IsSongCollection(FindCollection(relation.tuning))}}, globalPosition);
    }
    else
    {
        const bool own = IsSongCollection(relation.collection);
        m_CommandItem = {nullptr, relation.collection};
        PopupMenu({{CmdAddGroupGeometric, u"Add &GroupGeometric tuning", own},
                   {CmdAddGeometric, u"Add G&eometric tuning", own},
                   {CmdAddGeneral, u"Add Ge&neral tuning", own},
                   {CmdUnload, u"&Unload tuning collection", IsLoaded(relation.collection)}},
                  globalPosition);
    }
}

// New tunings go to the song's collection whatever is selected in the tree, because loaded
// collections cannot be edited.
void CTuningDialog::OnNewButton()
{
    m_CommandItem = {nullptr, m_Collections.front()};
    PopupMenu({{CmdAddGroupGeometric, u"Add &GroupGeometric tuning", true},
               {CmdAddGeometric, u"Add G&eometric tuning", true},
               {CmdAddGeneral, u"Add Ge&neral tuning", true}},
              m_Buttons[IdNew]->mapToGlobal(m_Buttons[IdNew]->rect().bottomLeft()));
}

void CTuningDialog::OnCommand(std::uint32_t id)
{
    switch (id)
    {
    case CmdAddGeneral:
    case CmdAddGroupGeometric:
    case CmdAddGeometric:
    {
        // The target is copied and m_CommandItem cleared before the work starts, so the pending
        // command is used once. Removing and copying read m_CommandItem themselves and clear it
        // there.
        TuningCollection *collection = m_CommandItem.collection;
        m_CommandItem = {};
        if (collection)
        {
            AddTuning(collection, id == CmdAddGeneral          ? TuningType::General
                                  : id == CmdAddGroupGeometric ? TuningType::GroupGeometric
                                                               : TuningType::Geometric);
        }
        break;
    }
    case CmdRemove:
        OnRemoveTuning();
        break;
    case CmdUnload:
        m_CommandItem = {};
        OnUnloadCollection();
        break;
    case CmdCopyHere:
        OnCopyTuningHere();
        break;
    default:
        m_CommandItem = {};
        break;
    }
}

// Creates an "Unnamed" tuning of the given type, appends it to the collection and the tree and
// makes it active. Returns false, after a message, when there is no collection, creation fails or
// the collection is full.
bool CTuningDialog::AddTuning(TuningCollection *collection, TuningType type)
{
    if (!collection)
    {
        MessageReport::Notification(u"No tuning collection chosen");
        return false;
    }
    std::unique_ptr<Tuning> tuning;
    if (type == TuningType::GroupGeometric)
    {
        // Twelve equal steps to the octave: step 0 is 1.0, step 7 is 2^(7/12), about 1.498. The
        // octave itself, 2.0, is not in the list but passed as the group ratio.
        std::vector<RATIOTYPE> ratios;
        for (int i = 0; i < 12; i++)
            ratios.push_back(std::pow(2.0f, float(i) * (1.0f / 12.0f)));
        tuning = Tuning::CreateGroupGeometric(ratios, 2.0f, u"Unnamed");
    }
    else if (type == TuningType::Geometric)
    {
        tuning = Tuning::CreateDefaultGeometric(u"Unnamed");
    }
    else
    {
        tuning = std::make_unique<Tuning>();
        tuning->SetName(u"Unnamed");
    }
    // Fullness is checked before ownership is handed over; on this return the unique_ptr frees the
    // unused tuning.
    if (!tuning || collection->IsFull())
    {
        MessageReport::Notification(u"Add tuning failed");
        return false;
    }
    // The collection now owns the tuning; the returned pointer is what the tree and m_ActiveTuning
    // refer to.
    Tuning *added = collection->AddTuning(std::move(tuning));
    AddTuningItem(added, m_Tree->GetItem({nullptr, collection}), nullptr);
    m_ActiveTuning = added;
    SetModified(collection);
    UpdateView(HintAll);
    return true;
}

bool CTuningDialog::CopyTuning(TuningCollection *collection, const Tuning *tuning)
{
    if (!collection)
    {
        MessageReport::Notification(u"No tuning collection chosen");
        return false;
    }
    if (!tuning || collection->IsFull())
    {
        MessageReport::Notification(u"Add tuning failed");
        return false;
    }
    // The collection receives its own copy, so the source tuning stays where it is and later edits
    // or unloading do not tie the two together.
    Tuning *added = collection->AddTuning(std::make_unique<Tuning>(*tuning));
    AddTuningItem(added, m_Tree->GetItem({nullptr, collection}), nullptr);
    m_ActiveTuning = added;
    SetModified(collection);
    UpdateView(HintAll);
    return true;
}

// Acts on a tuning of the song or on a loaded collection selected as a whole. For a tuning inside
// a loaded collection, or the song's collection itself, it does nothing.
void CTuningDialog::OnRemoveButton()
{
    if (m_ActiveTuning && IsSongCollection(FindCollection(m_ActiveTuning)))
    {
        // OnRemoveTuning takes its target from m_CommandItem, as it does when called from the
        // menu.
        m_CommandItem = {m_ActiveTuning, nullptr};
        OnRemoveTuning();
    }
    else if (!m_ActiveTuning && m_ActiveCollection && IsLoaded(m_ActiveCollection))
    {
        OnUnloadCollection();
    }
}

void CTuningDialog::OnRemoveTuning()
{
    Tuning *tuning = m_CommandItem.tuning;
    TuningCollection *collection = FindCollection(tuning);
    m_CommandItem = {};
    // Only the song's own tunings can go; the menu and the button offer nothing else.
    if (!tuning || !collection || !IsSongCollection(collection))
        return;
    // Instruments are numbered from 1 and slots may be empty, hence the null check before the
    // tuning is compared.
    std::vector<Instrument *> users;
    for (INSTRUMENTINDEX i = 1; i <= m_Song.GetNumInstruments(); i++)
    {
        if (m_Song.m_Instruments[i] && m_Song.m_Instruments[i]->m_Tuning == tuning)
            users.push_back(m_Song.m_Instruments[i]);
    }
    const zik::ustring name = tuning->GetName();
    if (!users.empty())
    {
        // Any answer other than 0 ends here, before anything has been changed.
        if (MessageReport::Confirm(u"Tuning '" + name + u"' is used by instruments. Remove anyway?", false, true,
                                   this) != 0)
            return;
        // The handler must run while the tuning still exists, so it comes before Remove.
        if (m_OnTuningRemoved)
            m_OnTuningRemoved(tuning);
        {
            // The player must never find an instrument pointing at a destroyed tuning. It reaches tunings only
            // through the instruments, so the tuning itself is freed after the lock.
            AudioCriticalSection lock;
            for (Instrument *instrument : users)
                instrument->m_Tuning = nullptr;
        }
        collection->Remove(tuning);
        DeleteTuningItem(tuning);
    }
    else
    {
        if (MessageReport::Confirm(u"Remove tuning '" + name + u"'?", false, false, this) != 0)
            return;
        // No instrument uses it now, but an undo step may still give it back to one.
        if (m_OnTuningRemoved)
            m_OnTuningRemoved(tuning);
        collection->Remove(tuning);
        DeleteTuningItem(tuning);
    }
    SetModified(collection);
    UpdateView(HintAll);
}

// Drops the active collection if it was loaded from a file. The pointer serves as the key for the
// list, the tree and the maps, so the collection itself is destroyed last, after all of these have
// let go of it.
void CTuningDialog::OnUnloadCollection()
{
    TuningCollection *collection = m_ActiveCollection;
    if (!collection || !IsLoaded(collection))
        return;
    std::erase(m_Collections, collection);
    m_ActiveTuning = nullptr;
    QTreeWidgetItem *root = m_Tree->GetItem({nullptr, collection});
    if (root)
    {
        const int index = m_Tree->indexOfTopLevelItem(root);
        // The following collection becomes active, or the preceding one if there is none. With
        // Tunings, A and B in the tree, unloading A selects B, while unloading B selects A.
        QTreeWidgetItem *next = m_Tree->topLevelItem(index + 1);
        TuningCollection *nextCollection = next ? m_Tree->GetRelation(next).collection : nullptr;
        if (!nextCollection || nextCollection == collection)
        {
            QTreeWidgetItem *previous = index > 0 ? m_Tree->topLevelItem(index - 1) : nullptr;
            nextCollection = previous ? m_Tree->GetRelation(previous).collection : nullptr;
            if (nextCollection == collection)
                nextCollection = nullptr;
        }
        m_ActiveCollection = nextCollection;
        const QSignalBlocker quiet(m_Tree);
        m_Tree->DeleteItem(root);
    }
    else
    {
        m_Error = true;
        m_ActiveCollection = nullptr;
    }
    // Entries are keyed by address, so leaving them would let a later collection at the same
    // address inherit this one's name, path or modified flag.
    m_CollectionNames.erase(collection);
    m_CollectionPaths.erase(collection);
    m_Modified.erase(collection);
    std::erase_if(m_LoadedCollections, [collection](const auto &loaded) { return loaded.get() == collection; });
    UpdateView(HintAll);
}

// Starts a drag for a tuning item only; a collection gets a message instead. Leftovers of an
// earlier copy or menu command are cleared first.
void CTuningDialog::OnTreeBeginDrag(QTreeWidgetItem *item)
{
    m_CopySource = {};
    m_CommandItem = {};
    const TuningRelation relation = m_Tree->GetRelation(item);
    if (relation.collection)
    {
        MessageReport::Notification(u"For the time being Drag and Drop is only supported for tuning instances.");
        return;
    }
    if (!relation.tuning)
        return;
    m_Tree->setCursor(Qt::DragCopyCursor);
    m_Tree->SetDragging(true);
    m_DragSource = relation;
    m_Tree->setCurrentItem(item);
}

void CTuningDialog::OnTreeDrop(QTreeWidgetItem *item, QPoint globalPosition)
{
    if (m_DragSource.IsNone())
        return;
    // GetDropTarget reads m_DragSource, so it has to run before the source moves to m_CopySource.
    // That second field carries the tuning through the menu, while the drag is over even if there
    // is no target.
    TuningCollection *target = GetDropTarget(item);
    m_CopySource = m_DragSource;
    m_DragSource = {};
    if (!target)
        return;
    m_CommandItem = {nullptr, target};
    PopupMenu({{CmdCopyHere, u"&Copy here", IsSongCollection(target)}}, globalPosition);
}

// Second half of a drop: m_CommandItem holds the collection dropped on, m_CopySource the tuning
// dragged.
void CTuningDialog::OnCopyTuningHere()
{
    TuningCollection *collection = m_CommandItem.collection;
    if (!collection)
        return;
    const Tuning *tuning = m_CopySource.tuning;
    m_CommandItem = {};
    if (tuning)
    {
        SetModified(collection);
        CopyTuning(collection, tuning);
    }
}

// Resolves the item under the pointer to a collection; a tuning item stands for the collection
// that holds it. Returns null when nothing is dragged, when either side cannot be resolved, or
// when source and target are the same collection.
TuningCollection *CTuningDialog::GetDropTarget(const QTreeWidgetItem *item) const
{
    if (m_DragSource.IsNone() || !item)
        return nullptr;
    const TuningRelation relation = m_Tree->GetRelation(item);
    if (relation.IsNone())
        return nullptr;
    TuningCollection *source = m_DragSource.collection ? m_DragSource.collection : FindCollection(m_DragSource.tuning);
    if (!source)
        return nullptr;
    TuningCollection *target = relation.collection ? relation.collection : FindCollection(relation.tuning);
    return target != source ? target : nullptr;
}
