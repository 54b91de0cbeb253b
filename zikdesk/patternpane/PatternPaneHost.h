#pragma once

// What the pattern pane and its order list need of the program around a document window: the main frame's
// notification ring and status bar, its key routing while the order list has the focus, the key texts for tool
// tips and menus, and the document behind the window. The program's own implementation talks to the main frame
// and the input handler when they exist; tests install one of their own.

#include "common/Types.h"
#include "zikdesk/doc/UpdateHint.h"

#include <cstdint>
#include <functional>

class CModDoc;
class CSoundFile;
class IKeyCommandTarget;
class IViewDocument;
class QWidget;

class IPatternPaneHost
{
public:
    virtual ~IPatternPaneHost() = default;
    // Drops the playback notifications not shown yet (after the play position jumped).
    virtual void ResetNotificationBuffer() {}
    // The status bar's selection and position text.
    virtual void SetPositionText(const zik::ustring & /*text*/) {}
    // Key commands routed by the main frame go to the order list while it has the focus (null: none).
    virtual void SetOrderListFocus(IKeyCommandTarget * /*orderList*/) {}
    // The text of the first key bound to a key command; empty when none is bound or there is no input handler.
    virtual zik::ustring FirstKeyText(std::uint32_t /*command*/) const { return {}; }
    // The modifier bits held now (the input handler's view, which knows both Ctrl keys): 1 Shift, 2 Ctrl, 4 Alt.
    virtual std::uint8_t ModifierState() const;
    // The modifiers of the "Selection key" bindings: one of them held extends a selection.
    virtual std::uint8_t SelectionKeyModifiers() const { return 1; }
    // Opens the editor window of the document's plug-in slot (0-based), or closes it when it is open; with
    // `closeOthers` the document's other plug-in editors close. The program's host asks the document, which opens
    // the editors that exist.
    virtual void OpenOrClosePluginEditor(CModDoc & /*document*/, std::uint32_t /*slot*/, bool /*closeOthers*/) {}

    // The program's host, unless a test installed its own; never null.
    static IPatternPaneHost &Current();
    // Null restores the program's host; the object must outlive its use.
    static void Install(IPatternPaneHost *host);
};

// The document side of the pane: the song, its modified flag, the broadcast of changes and playback. Works on the
// module document when the window has one and quietly does without when it has not (a bare song in tests).
class PaneDocument
{
public:
    explicit PaneDocument(IViewDocument &document);

    CSoundFile &Song() const { return m_Song; }
    CModDoc *ModDoc() const { return m_ModDoc; }
    void SetModified();
    // Broadcasts the hint; `source` is the window that made the change, which its pane will not take back.
    void UpdateAllViews(UpdateHint hint, const void *source);
    // Whether the main frame plays this song, and whether it plays any.
    bool IsPlaying() const;
    bool IsAnyPlaying() const;
    // As CModDoc's: call without the audio lock; the callbacks run under its two holds.
    void UpdateElapsedTimeAt(std::uint16_t order, std::uint32_t row, bool sync,
                             const std::function<void()> &atStart = {}, const std::function<void()> &atEnd = {});

private:
    IViewDocument &m_Document;
    CSoundFile &m_Song;
    CModDoc *m_ModDoc;
};
