#pragma once

// A label shows its mnemonic only when it names the control the mnemonic goes to (its buddy); without one Qt draws
// the "&" itself ("&Mapping:"). While one of these exists, every plain-text label that shows without a buddy
// loses the marker from its text instead ("&&" stays a single "&").

#include <QObject>

class QLabel;

class LabelMnemonics final : public QObject
{
public:
    explicit LabelMnemonics(QObject *parent = nullptr);
    ~LabelMnemonics() override;

    // The label's text without its mnemonic marker, when it has one and no buddy; true when it changed.
    static bool DropUnusedMnemonic(QLabel &label);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
