#include "zikdesk/mainwnd/SetupSheet.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include <array>

namespace
{

constexpr std::array<const char *, SetupPage::Count> Captions = {
    "General", "Sound Card", "Mixer", "DSP", "Samples", "Keyboard", "Display", "MIDI", "Paths / Auto Save", "Update",
    "Advanced",
};

int g_LastActive = 0;
std::array<SetupPage::Factory, SetupPage::Count> g_Factories;

} // namespace

const char *SetupPage::Caption(int page)
{
    return page >= 0 && page < Count ? Captions[static_cast<std::size_t>(page)] : "";
}

int SetupPage::LastActive()
{
    return g_LastActive;
}

void SetupPage::SetLastActive(int page)
{
    if (page >= 0 && page < Count)
        g_LastActive = page;
}

void SetupPage::SetFactory(int page, Factory factory)
{
    if (page >= 0 && page < Count)
        g_Factories[static_cast<std::size_t>(page)] = std::move(factory);
}

CSetupSheet::CSetupSheet(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SetupSheet"));
    setWindowTitle(QStringLiteral("Quaviro Setup"));
    auto *layout = new QVBoxLayout(this);
    m_Tabs = new QTabWidget(this);
    layout->addWidget(m_Tabs);
    for (int page = 0; page < SetupPage::Count; page++)
    {
        QWidget *contents = nullptr;
        if (const SetupPage::Factory &factory = g_Factories[static_cast<std::size_t>(page)])
            contents = factory(m_Tabs);
        if (!contents)
        {
            auto *placeholder = new QLabel(QStringLiteral("These options are not available yet."), m_Tabs);
            placeholder->setAlignment(Qt::AlignCenter);
            contents = placeholder;
        }
        m_Tabs->addTab(contents, QString::fromLatin1(SetupPage::Caption(page)));
    }
    m_Tabs->setCurrentIndex(SetupPage::LastActive());
    QObject::connect(m_Tabs, &QTabWidget::currentChanged, this, [](int index) { SetupPage::SetLastActive(index); });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

CSetupSheet::~CSetupSheet() = default;

void CSetupSheet::accept()
{
    for (int page = 0; page < m_Tabs->count(); page++)
    {
        if (auto *contents = dynamic_cast<ISetupPage *>(m_Tabs->widget(page)))
            contents->OnOK();
    }
    QDialog::accept();
}
