#pragma once

// An edit field that paints itself in a text colour and a background colour of its owner's choice (the Zxx macro
// dialog marks the selected macro's row with it). Until the owner gives it a background, it paints the default
// background of an edit. While it has the focus, typed keys belong to it: the key commands stay quiet.

#include <QColor>
#include <QLineEdit>

#include <memory>
#include <optional>

class CColourEdit final : public QLineEdit
{
public:
    explicit CColourEdit(QWidget *parent = nullptr);

    // Black until set.
    void SetTextColour(QColor colour);
    // Repaints the field in the colour.
    void SetBackColour(QColor colour);
    QColor TextColour() const { return m_TextColour; }
    // None until the owner gave one.
    std::optional<QColor> BackColour() const { return m_BackColour; }

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void ApplyColours();

    QColor m_TextColour{Qt::black};
    std::optional<QColor> m_BackColour;
    QPalette m_DefaultPalette;
    std::shared_ptr<void> m_InputBypass;
};
