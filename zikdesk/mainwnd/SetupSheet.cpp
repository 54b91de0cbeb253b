/*
 * Builds a tabbed dialog from page factories and carries the user's moves between pages through to
 * the pages themselves. Both constructors run Build twice: the first call makes the tab widget and
 * buttons, the second adds the pages and starts the signals and the timer. From then on m_Current
 * names the page being left whenever the tab changes, so that page can be asked before the next
 * one is activated. Only the options dialog, marked by m_Options, remembers its last page and its
 * size; the size goes to the settings container, the page to a variable of the process.
 */
#include "zikdesk/mainwnd/SetupSheet.h"

#include "common/OSInfo.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/framework/WindowMessages.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/settings/SettingsContainer.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace
{

// Indexed by the SetupPage constants, so the order must match them: entry 8 is "Paths / Auto Save"
// for SetupPage::Paths. A missing entry would still compile and leave a null pointer at the end.
constexpr std::array<const char *, SetupPage::Count> Captions = {
    "General", "Sound Card",        "Mixer",  "DSP",      "Samples", "Keyboard", "Display",
    "MIDI",    "Paths / Auto Save", "Update", "Advanced", "Wine",
};

int g_LastActive = 0;

// Where the options' size is kept between runs: the program's settings, when the main window has them.
SettingsContainer *SizeStore()
{
    // Without a main window there is no store; both callers then skip the size and the dialog
    // opens at its computed one.
    CMainFrame *frame = CMainFrame::GetMainFrame();
    return frame ? &frame->GetSettings().GetContainer() : nullptr;
}
const zik::ustring kSizeSection = u"Display", kSizeWidth = u"SetupSheetWidth", kSizeHeight = u"SetupSheetHeight";
// Read only while an options sheet is constructed, so a factory set later shows in the next sheet,
// not in one already open.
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
    // An index out of range leaves the old value. That covers the -1 a tab widget reports when it
    // has no current tab.
    if (page >= 0 && page < Count)
        g_LastActive = page;
}

void SetupPage::SetFactory(int page, Factory factory)
{
    if (page >= 0 && page < Count)
        g_Factories[static_cast<std::size_t>(page)] = std::move(factory);
}

CSetupSheet::CSetupSheet(QWidget *parent) : QDialog(parent), m_Options(true)
{
    setObjectName(QStringLiteral("SetupSheet"));
    setWindowTitle(QStringLiteral("Quaviro Setup"));
    // The tab widget exists before the pages, so that a page finds its sheet (and its OK button) while it fills.
    Build({}, 0);
    std::vector<std::pair<QString, QWidget *>> pages;
    for (int page = 0; page < SetupPage::Count; page++)
    {
        // Tab index and page number are used as the same thing, for LastActive among others.
        // Leaving out a page is possible here only because Wine has the highest number; skipping
        // one in the middle would shift all the tabs after it.
        if (page == SetupPage::Wine && !zik::Windows::IsWine())
            continue;
        QWidget *contents = nullptr;
        if (const SetupPage::Factory &factory = g_Factories[static_cast<std::size_t>(page)])
            contents = factory(m_Tabs);
        // A page without contents still takes up its tab, which keeps the numbers of the following
        // pages right.
        if (!contents)
        {
            auto *placeholder = new QLabel(QStringLiteral("These options are not available yet."), m_Tabs);
            placeholder->setAlignment(Qt::AlignCenter);
            contents = placeholder;
        }
        pages.emplace_back(QString::fromLatin1(SetupPage::Caption(page)), contents);
    }
    Build(pages, SetupPage::LastActive());
    FitOptionsSize();
}

void CSetupSheet::FitOptionsSize()
{
    // The tab widget bounds its tab row's wish to a scrolled strip; the options show every tab at once.
    const int frameWidth = m_Tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_Tabs);
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    // With tabs 900 wide, a frame of 2, margins of 9 and a scroll button of 16, this gives 900 + 4
    // + 18 + 16 = 938.
    const int tabRow = m_Tabs->tabBar()->sizeHint().width() + 2 * frameWidth + margins.left() + margins.right() +
                       m_Tabs->style()->pixelMetric(QStyle::PM_TabBarScrollButtonWidth, nullptr, m_Tabs);
    QSize size = sizeHint().expandedTo(QSize(tabRow, 0));
    if (SettingsContainer *store = SizeStore())
    {
        const QSize stored(store->Read<std::int32_t>(kSizeSection, kSizeWidth, 0),
                           store->Read<std::int32_t>(kSizeSection, kSizeHeight, 0));
        // Both sides must be present and plausible; 0, the default for a missing entry, fails the
        // test. A stored size can only enlarge: a computed 938 x 600 with a stored 1200 x 500
        // opens at 1200 x 600.
        if (stored.width() > 0 && stored.height() > 0 && stored.width() <= 32767 && stored.height() <= 32767)
            size = size.expandedTo(stored);
    }
    resize(size);
}

void CSetupSheet::done(int result)
{
    // OK and Cancel both end here, so the size is kept either way. It has to be taken before
    // QDialog::done hides the dialog, and a sheet that was never shown writes nothing.
    if (m_Options && isVisible())
    {
        if (SettingsContainer *store = SizeStore())
        {
            store->Write<std::int32_t>(kSizeSection, kSizeWidth, width());
            store->Write<std::int32_t>(kSizeSection, kSizeHeight, height());
        }
    }
    QDialog::done(result);
}

CSetupSheet::CSetupSheet(const QString &title, const std::vector<std::pair<QString, SetupPage::Factory>> &pages,
                         QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    Build({}, 0);
    std::vector<std::pair<QString, QWidget *>> made;
    for (const auto &[caption, factory] : pages)
    {
        // Unlike in the options, an entry without a factory or contents gets no tab, so tab
        // indices may differ from positions in the list.
        if (QWidget *contents = factory ? factory(m_Tabs) : nullptr)
            made.emplace_back(caption, contents);
    }
    Build(made, 0);
}

CSetupSheet::~CSetupSheet() = default;

// The first call ignores its arguments and returns once the frame of the dialog exists. A third
// call would connect the tab signal again and start another timer.
void CSetupSheet::Build(const std::vector<std::pair<QString, QWidget *>> &pages, int first)
{
    if (!m_Tabs)
    {
        auto *layout = new QVBoxLayout(this);
        m_Tabs = new QTabWidget(this);
        layout->addWidget(m_Tabs);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        m_OK = buttons->button(QDialogButtonBox::Ok);
        QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
        return;
    }
    for (const auto &[caption, contents] : pages)
        m_Tabs->addTab(contents, caption);
    if (first >= 0 && first < m_Tabs->count())
        m_Tabs->setCurrentIndex(first);
    // The first page is activated by hand, and the signal is connected only afterwards. Connected
    // earlier, adding tabs and selecting the first one would run OnCurrentChanged while m_Current
    // is still -1.
    m_Current = m_Tabs->currentIndex();
    if (ISetupPage *page = PageAt(m_Current))
        page->OnSetActive();
    QObject::connect(m_Tabs, &QTabWidget::currentChanged, this, [this](int index) { OnCurrentChanged(index); });
    m_Timer = new QTimer(this);
    m_Timer->setInterval(200);
    QObject::connect(m_Timer, &QTimer::timeout, this,
                     [this]
                     {
                         // Hidden pages get the tick too, not just the current one.
                         for (int i = 0; i < m_Tabs->count(); i++)
                         {
                             if (ISetupPage *page = PageAt(i))
                                 page->OnSheetTimer();
                         }
                     });
    m_Timer->start();
}

ISetupPage *CSetupSheet::PageAt(int index) const
{
    // The placeholder label is no ISetupPage, so the cast gives null for it as for a bad index;
    // callers must test the result.
    return index >= 0 && index < m_Tabs->count() ? dynamic_cast<ISetupPage *>(m_Tabs->widget(index)) : nullptr;
}

CSetupSheet *CSetupSheet::Of(const QWidget *page)
{
    // The search climbs through as many parents as needed, because the tab widget puts its own
    // container between itself and a page. It starts at the parent, so a sheet passed in does not
    // find itself.
    for (QWidget *w = page ? page->parentWidget() : nullptr; w; w = w->parentWidget())
    {
        if (auto *sheet = dynamic_cast<CSetupSheet *>(w))
            return sheet;
    }
    return nullptr;
}

void CSetupSheet::OnCurrentChanged(int index)
{
    if (m_Reverting)
        return;
    // The signal comes after the tab widget has switched, so a refusal has to switch back. That
    // raises the signal again, and m_Reverting keeps the nested call from asking or activating a
    // page.
    if (ISetupPage *left = PageAt(m_Current); left && index != m_Current && !left->OnKillActive())
    {
        // The page keeps the user until its values are right.
        m_Reverting = true;
        m_Tabs->setCurrentIndex(m_Current);
        m_Reverting = false;
        return;
    }
    m_Current = index;
    if (m_Options)
        SetupPage::SetLastActive(index);
    if (ISetupPage *page = PageAt(index))
        page->OnSetActive();
}

void CSetupSheet::accept()
{
    // Asking the current page is enough, since the others were asked when the user left them.
    if (ISetupPage *current = PageAt(m_Tabs->currentIndex()); current && !current->OnKillActive())
        return;
    // Pages that were never opened in this sheet store their choices as well, in tab order.
    for (int page = 0; page < m_Tabs->count(); page++)
    {
        if (ISetupPage *contents = PageAt(page))
            contents->OnOK();
    }
    // Views that draw with the options redraw.
    Messages::Post(CMainFrame::GetMainFrame(), Message{WindowMessage::SettingsChanged, 2, 0, {}});
    QDialog::accept();
}
