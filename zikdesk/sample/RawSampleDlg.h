#pragma once

// "Unknown file type": asks how a file that no reader knows is laid out as raw sample data (8 or 16 bits, signed
// or unsigned, mono or stereo). The choice stays for the rest of the run; the byte order is not offered and
// keeps its value.

#include "soundlib/codec/SampleCodec.h"

#include <QDialog>

class QCheckBox;
class QRadioButton;

class CRawSampleDlg final : public QDialog
{
public:
    CRawSampleDlg(QWidget *parent, bool remember);

    // The format last chosen, 8-bit unsigned mono little endian at first.
    static SampleCodec &Format();
    bool Remember() const { return m_RememberFlag; }

    void accept() override;

    QRadioButton *m_Bits8 = nullptr, *m_Bits16 = nullptr, *m_Unsigned = nullptr, *m_Signed = nullptr;
    QRadioButton *m_Mono = nullptr, *m_Stereo = nullptr;
    QCheckBox *m_Remember = nullptr;

private:
    bool m_RememberFlag;
};
