/*
 * Rebuilds the field's palette from the copy taken at construction whenever a colour changes, and
 * holds an input bypass handle from focus in to focus out.
 */
#include "zikdesk/setup/ColourEdit.h"

#include "zikdesk/UserInteraction.h"

CColourEdit::CColourEdit(QWidget *parent) : QLineEdit(parent), m_DefaultPalette(palette())
{
    ApplyColours();
}

void CColourEdit::SetTextColour(QColor colour)
{
    m_TextColour = colour;
    ApplyColours();
}

void CColourEdit::SetBackColour(QColor colour)
{
    m_BackColour = colour;
    ApplyColours();
}

void CColourEdit::ApplyColours()
{
    QPalette colours = m_DefaultPalette;
    // Setting each group keeps the colours when the window is inactive or the field disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    {
        colours.setColor(group, QPalette::Text, m_TextColour);
        if (m_BackColour)
            colours.setColor(group, QPalette::Base, *m_BackColour);
    }
    setPalette(colours);
    update();
}

void CColourEdit::focusInEvent(QFocusEvent *event)
{
    // A repeated focus-in keeps the handle already held.
    if (!m_InputBypass)
        m_InputBypass = UserInteraction::EnterInputBypass();
    QLineEdit::focusInEvent(event);
}

void CColourEdit::focusOutEvent(QFocusEvent *event)
{
    m_InputBypass.reset();
    QLineEdit::focusOutEvent(event);
}
