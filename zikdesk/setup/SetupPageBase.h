#pragma once

// What every page of the options has in common: it fills itself from the settings when it is made, remembers
// itself as the page the options open on next time when it becomes current, says whether it was changed, stores
// on OK only, and keeps quiet while it fills its own controls (their change signals are not the user's).
//
// Controls carry their dialog resource id as their object name ("1202"), the name the help texts, the tool tips
// and the tests know them by. Layout sizes are given at 96 dpi and scaled to the screen.

#include "common/Types.h"
#include "zikdesk/mainwnd/SetupSheet.h"

#include <QString>
#include <QWidget>

class CSetupPageBase : public QWidget, public ISetupPage
{
public:
    // `pageIndex`: the page's place in the options (SetupPage::...), remembered when it becomes current.
    CSetupPageBase(int pageIndex, QWidget *parent);

    void OnSetActive() override;
    bool IsModified() const { return m_Modified; }

    // The control of a resource id; null when the page has none of that type.
    template <typename T>
    T *Control(int id) const
    {
        return findChild<T *>(IdName(id));
    }
    static QString IdName(int id) { return QString::number(id); }

protected:
    // Names a control by its resource id and hands it back.
    template <typename T>
    T *Named(T *control, int id)
    {
        control->setObjectName(IdName(id));
        return control;
    }
    // Marks the page changed; not while it fills its controls.
    void SetModified(bool modified = true);
    bool IsFilling() const { return m_Filling > 0; }
    // Scoped: the page fills its controls.
    class Filling
    {
    public:
        explicit Filling(CSetupPageBase &page) : m_Page(page) { m_Page.m_Filling++; }
        ~Filling() { m_Page.m_Filling--; }
        Filling(const Filling &) = delete;
        Filling &operator=(const Filling &) = delete;

    private:
        CSetupPageBase &m_Page;
    };
    // A length at 96 dpi on this screen.
    int Scaled(int pixels) const;
    // A value that cannot be kept: says why, puts the focus on the control, and answers false (the page stays).
    bool Refuse(const zik::ustring &message, QWidget *focus);
    // The sheet's OK button, when the page is on a sheet.
    void EnableSheetOK(bool enable);

private:
    int m_PageIndex;
    int m_Filling = 0;
    bool m_Modified = false;
};
