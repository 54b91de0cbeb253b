#pragma once

// The tree of the tuning dialog: its collections as roots, their tunings as children. Each item keeps a record
// of what it stands for; selection, the context menus and dragging a tuning onto another collection are handed
// to the dialog, which owns the data.

#include <QTreeWidget>

#include <map>

class CTuningDialog;
class Tuning;
class TuningCollection;

// What a tree item stands for: a tuning (with no collection) or a collection (with no tuning); both null is none.
struct TuningRelation
{
    Tuning *tuning = nullptr;
    TuningCollection *collection = nullptr;

    bool operator==(const TuningRelation &) const = default;
    bool IsNone() const { return !tuning && !collection; }
};

class CTuningTreeCtrl final : public QTreeWidget
{
public:
    CTuningTreeCtrl(CTuningDialog &dialog, QWidget *parent);

    void SetRelation(QTreeWidgetItem *item, TuningRelation relation) { m_Relations[item] = relation; }
    // None for an item without a record.
    TuningRelation GetRelation(const QTreeWidgetItem *item) const;
    // Null when no item has the record.
    QTreeWidgetItem *GetItem(TuningRelation relation) const;
    // Deletes the item with its children and their records.
    void DeleteItem(QTreeWidgetItem *item);
    void ClearRecords();
    bool IsDragging() const { return m_Dragging; }
    void SetDragging(bool dragging) { m_Dragging = dragging; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void ForgetRecords(QTreeWidgetItem *item);

    CTuningDialog &m_Dialog;
    std::map<const QTreeWidgetItem *, TuningRelation> m_Relations;
    QPoint m_PressPosition;
    QTreeWidgetItem *m_PressItem = nullptr;
    bool m_Dragging = false;
};
