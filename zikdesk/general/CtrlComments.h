#pragma once

// The comments pane: the song message in one fixed-pitch edit. Control characters show as spaces, Tab fills up
// to the next multiple of four columns, and formats that keep no message show it read-only.

#include "zikdesk/views/PaneFramework.h"

#include <QPlainTextEdit>

class CModDoc;

class CCommentsEdit final : public QPlainTextEdit
{
public:
    explicit CCommentsEdit(QWidget *parent) : QPlainTextEdit(parent) {}

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

class CCtrlComments final : public CModControlDlg
{
public:
    CCtrlComments(CModControlView &parent, IViewDocument &document);

    bool OnInitDialog() override;
    Setting<std::int32_t> *GetSplitPosRef() override;
    void RecalcLayout() override;
    void UpdateView(UpdateHint hint, const void *hintSource) override;
    const char *GetAssociatedViewClass() override { return ViewClass::Comments; }
    void OnActivatePage(MsgParam param) override;

    QPlainTextEdit &Edit() const { return *m_Edit; }
    // The font the comment panes share, made from the "Comments Font" setting.
    static const QFont &SharedFont();

private:
    void OnTextChanged();

    CCommentsEdit *m_Edit = nullptr;
    int m_CharWidth = 8;
    bool m_Refreshing = false;
    bool m_Initialised = false;
};
