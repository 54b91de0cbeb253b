#pragma once

// "Tuning Properties": the tunings of the song and of collections loaded from files, in a tree, with the
// properties of the selected tuning beside it: name, type, group size and ratio, fine steps, the note list with
// the selected note's name and ratio, and a factor for all ratios. Only the song's own collection ("Tunings") can
// be edited; loaded collections are read-only and live as long as the dialog. Every change to a tuning of the
// song takes effect at once: there is no cancel. Tables the player reads are rewritten under the audio mutex.

#include "soundlib/Sndfile.h"
#include "zikdesk/tuning/TuningTreeCtrl.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CNumberEdit;
class CTuningRatioMapWnd;
class QComboBox;
class QLineEdit;
class QPushButton;

class CTuningDialog final : public QDialog
{
public:
    // Control ids.
    enum : std::uint32_t
    {
        IdTree = 2292,
        IdNew = 2500,
        IdLoad = 2275,
        IdSave = 2276,
        IdRemove = 2501,
        IdName = 2283,
        IdType = 2264,
        IdGroupSize = 2265,
        IdGroupRatio = 1130,
        IdFineSteps = 2268,
        IdFactor = 2284,
        IdApply = 2274,
        IdNoteName = 2273,
        IdNoteRatio = 2272,
        IdOK = 1,
    };
    // Menu commands.
    enum : std::uint32_t
    {
        CmdRemove = 36023,
        CmdAddGeneral = 36034,
        CmdAddGroupGeometric = 36035,
        CmdAddGeometric = 36036,
        CmdUnload = 36027,
        CmdCopyHere = 36026,
    };
    // What UpdateView refreshes.
    enum : int
    {
        HintAll = 0,
        HintFields = 1,
        HintTreeItem = 2,
        HintCollection = 3,
    };

    CTuningDialog(QWidget *parent, INSTRUMENTINDEX instrument, CSoundFile &song);
    ~CTuningDialog() override;

    // Called with a tuning of the song just before it is destroyed, so that whatever else keeps it can let go.
    void SetTuningRemovedHandler(std::function<void(const Tuning *)> handler) { m_OnTuningRemoved = std::move(handler); }

    // True when the collection or one of its tunings was changed in the dialog.
    bool GetModifiedStatus(const TuningCollection *collection) const;

    void UpdateView(int hint = HintAll);
    void ShowNote(NOTEINDEXTYPE note);
    TuningCollection *FindCollection(const Tuning *tuning) const;

    // ---- The tree and its commands.
    QTreeWidgetItem *AddCollectionItem(TuningCollection *collection);
    QTreeWidgetItem *AddTuningItem(Tuning *tuning, QTreeWidgetItem *parent, QTreeWidgetItem *after);
    void DeleteTuningItem(const Tuning *tuning);
    bool AddTuning(TuningCollection *collection, TuningType type);
    bool CopyTuning(TuningCollection *collection, const Tuning *tuning);
    TuningCollection *GetDropTarget(const QTreeWidgetItem *item) const;
    void OnTreeSelChanged(QTreeWidgetItem *item);
    void OnTreeRightClick(QTreeWidgetItem *item, QPoint globalPosition);
    void OnTreeBeginDrag(QTreeWidgetItem *item);
    void OnTreeDrop(QTreeWidgetItem *item, QPoint globalPosition);
    void OnCommand(std::uint32_t id);

    // ---- Files (TuningDialogFiles.cpp).
    void OnImport();
    void OnExport();

    // What the tests look at.
    Tuning *ActiveTuning() const { return m_ActiveTuning; }
    TuningCollection *ActiveCollection() const { return m_ActiveCollection; }
    const std::vector<TuningCollection *> &Collections() const { return m_Collections; }
    TuningCollection &SongCollection() const { return *m_Collections.front(); }
    QLineEdit &Edit(std::uint32_t id) const { return *m_Edits.at(id); }
    QPushButton &Button(std::uint32_t id) const { return *m_Buttons.at(id); }
    QComboBox &TypeList() const { return *m_TypeList; }
    CTuningTreeCtrl &Tree() const { return *m_Tree; }
    CTuningRatioMapWnd &RatioMap() const { return *m_RatioMap; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildControls();
    void OnInitDialog();
    void SetModified(TuningCollection *collection);
    void MarkActiveModified();
    bool IsSongCollection(const TuningCollection *collection) const { return collection == m_Collections.front(); }
    bool IsLoaded(const TuningCollection *collection) const;
    void SetTypeSelection();
    // Runs a menu at the position; the chosen command is delivered after it closed.
    struct MenuEntry
    {
        std::uint32_t id;
        const char16_t *text;
        bool enabled;
    };
    void PopupMenu(const std::vector<MenuEntry> &entries, QPoint globalPosition);
    void OnRemoveTuning();
    void OnUnloadCollection();
    void OnCopyTuningHere();
    void OnRemoveButton();
    void OnNewButton();

    // Field handlers.
    void OnNameLeft();
    void OnFineStepsLeft();
    void OnGroupSizeLeft();
    void OnGroupRatioLeft();
    void OnNoteNameEdited();
    void OnNoteRatioEdited();
    void OnApply();
    void EnterRatio(NOTEINDEXTYPE note, RATIOTYPE value);
    // Runs the edit on a copy of the active tuning and swaps it in; false when the edit changed nothing.
    bool RewriteActive(const std::function<bool(Tuning &)> &edit);

    CSoundFile &m_Song;
    std::vector<TuningCollection *> m_Collections;
    std::vector<std::unique_ptr<TuningCollection>> m_LoadedCollections;
    std::map<const TuningCollection *, zik::ustring> m_CollectionNames;
    std::map<const TuningCollection *, zik::FilePath> m_CollectionPaths;
    std::map<const TuningCollection *, bool> m_Modified;
    Tuning *m_ActiveTuning = nullptr;
    TuningCollection *m_ActiveCollection = nullptr;
    // The pairs of dragging and of the menu commands: the tuning dragged, the one to copy and the item a
    // command applies to.
    TuningRelation m_DragSource, m_CopySource, m_CommandItem;
    bool m_Error = false;
    std::function<void(const Tuning *)> m_OnTuningRemoved;

    CTuningTreeCtrl *m_Tree = nullptr;
    CTuningRatioMapWnd *m_RatioMap = nullptr;
    QComboBox *m_TypeList = nullptr;
    CNumberEdit *m_GroupRatio = nullptr;
    CNumberEdit *m_NoteRatio = nullptr;
    std::map<std::uint32_t, QLineEdit *> m_Edits;
    std::map<std::uint32_t, QPushButton *> m_Buttons;
};

// Runs the dialog for the instrument of the song; true when the song's own collection was changed. `onRemoved`
// hears of every tuning of the song before it is destroyed.
bool RunTuningDialog(QWidget *parent, INSTRUMENTINDEX instrument, CSoundFile &song,
                     std::function<void(const Tuning *)> onRemoved = {});
