#pragma once

// The one dialog that asks for a single text, whole number or decimal number under a line of description. The
// mode follows from the ranges given: no range asks for text, an integer range for a whole number, a decimal range
// for a decimal. Numbers out of range are clamped on OK rather than refused, so the user is never stuck in the box.

#include "common/Types.h"

#include <QDialog>
#include <QString>

#include <cstdint>

class CNumberEdit;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;

class CInputDlg : public QDialog
{
public:
    // Text: the default text and its maximum length (0: no limit).
    CInputDlg(QWidget *parent, const QString &description, const QString &defaultText, int maxLength = 0);
    // Decimal number in [minValue, maxValue].
    CInputDlg(QWidget *parent, const QString &description, double minValue, double maxValue, double defaultValue);
    // Whole number in [minValue, maxValue].
    CInputDlg(QWidget *parent, const QString &description, std::int32_t minValue, std::int32_t maxValue, std::int32_t defaultValue);

    // Shows the dialog modally: QDialog::Accepted or QDialog::Rejected. The results are set on OK.
    int DoModal();

    enum class Mode
    {
        Text,
        Integer,
        Decimal,
    };
    Mode GetMode() const;

    // The edit and the spin arrows (hidden in text mode), for tests and for callers that preset a selection.
    QLineEdit &Edit() const { return *m_Edit; }
    QWidget &Spin() const { return *m_Spin; }
    QLabel &Description() const { return *m_Description; }

    QString resultAsString;
    std::int32_t resultAsInt = 0;
    double resultAsDouble = 0.0;

    // OK: takes the edit's text as the results, numbers clamped to their range.
    void accept() override;

    // The narrowest the description and the edit become.
    static constexpr int MinimumTextWidth = 320;

private:
    void Build();
    void Step(int direction);
    bool eventFilter(QObject *watched, QEvent *event) override;

    QString m_DescriptionText;
    double m_MinDouble = 0.0, m_MaxDouble = 0.0;
    std::int32_t m_MinInt = 0, m_MaxInt = 0;
    int m_MaxLength = 0;

    QLabel *m_Description = nullptr;
    QLineEdit *m_Edit = nullptr;
    CNumberEdit *m_NumberEdit = nullptr;
    QWidget *m_Spin = nullptr;
};
