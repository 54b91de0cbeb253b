/*
 * Shows three pairs of radio buttons preselected from one shared SampleCodec and writes the picked
 * ones back when the user presses Ok. The codec lives in a static that the constructor reads and
 * accept() changes, so the next dialog opens on the last accepted choice. Cancel goes through
 * reject() and leaves both the codec and the remember flag as they were.
 */
#include "zikdesk/sample/RawSampleDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

SampleCodec &CRawSampleDlg::Format()
{
    // Built at the first call and handed out by reference, so accept() changes the same object
    // that callers read.
    static SampleCodec format(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::UnsignedPCM);
    return format;
}

CRawSampleDlg::CRawSampleDlg(QWidget *parent, bool remember) : QDialog(parent), m_RememberFlag(remember)
{
    setWindowTitle(QStringLiteral("Unknown file type"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Load it as a raw sample of the following format:"), this));
    // Builds one either-or question. The buttons come in as references to the member pointers,
    // which are filled here, and a box with its own button group keeps a choice in one pair from
    // clearing another pair.
    auto pair =
        [this, layout](QRadioButton *&first, const char *firstText, QRadioButton *&second, const char *secondText)
    {
        auto *box = new QGroupBox(this);
        auto *row = new QHBoxLayout(box);
        auto *group = new QButtonGroup(box);
        first = new QRadioButton(QString::fromLatin1(firstText), box);
        second = new QRadioButton(QString::fromLatin1(secondText), box);
        group->addButton(first);
        group->addButton(second);
        row->addWidget(first);
        row->addWidget(second);
        layout->addWidget(box);
    };
    pair(m_Bits8, "8-bit", m_Bits16, "16-bit");
    pair(m_Unsigned, "Unsigned", m_Signed, "Signed");
    pair(m_Mono, "Mono", m_Stereo, "Stereo");
    m_Remember = new QCheckBox(QStringLiteral("Remember these settings"), this);
    layout->addWidget(m_Remember);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Anything other than 8 bits shows as 16-bit, and likewise any encoding but UnsignedPCM shows
    // as signed.
    const SampleCodec &format = Format();
    (format.m_BitDepth == 8 ? m_Bits8 : m_Bits16)->setChecked(true);
    (format.m_Encoding == SampleCodec::UnsignedPCM ? m_Unsigned : m_Signed)->setChecked(true);
    (format.m_Channels == SampleCodec::Mono ? m_Mono : m_Stereo)->setChecked(true);
    m_Remember->setChecked(remember);
}

void CRawSampleDlg::accept()
{
    SampleCodec &format = Format();
    if (m_Bits8->isChecked())
        format.m_BitDepth = 8;
    else if (m_Bits16->isChecked())
        format.m_BitDepth = 16;
    if (m_Unsigned->isChecked())
        format.m_Encoding = SampleCodec::UnsignedPCM;
    else if (m_Signed->isChecked())
        format.m_Encoding = SampleCodec::SignedPCM;
    if (m_Mono->isChecked())
        format.m_Channels = SampleCodec::Mono;
    else if (m_Stereo->isChecked())
        format.m_Channels = SampleCodec::StereoInterleaved;
    // Remember() reports the constructor's value until this line runs, so a tick followed by
    // Cancel has no effect.
    m_RememberFlag = m_Remember->isChecked();
    QDialog::accept();
}
