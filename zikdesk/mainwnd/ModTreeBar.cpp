/*
 * Builds the dock with the two trees and keeps its split and width in step with the settings. A
 * drag reaches OnSplitterMoved, which stores a ratio, and RecalcLayout turns the stored ratio back
 * into pixel heights; resizing and changed options end in the same RecalcLayout. The ratio in the
 * settings, not the splitter, is therefore what decides the layout.
 */
#include "zikdesk/mainwnd/ModTreeBar.h"

#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/tree/ModTree.h"

#include <QDir>
#include <QResizeEvent>
#include <QSplitter>

#include <algorithm>

namespace
{

// The first configured of the samples, instruments and songs folders, else the current folder.
zik::FilePath InitialLibraryFolder(AppSettings &settings)
{
    for (const zik::FilePath &folder : {settings.m_SamplesFolder.GetDefault(), settings.m_InstrumentsFolder.GetDefault(),
                                        settings.m_SongsFolder.GetDefault()})
    {
        if (!folder.empty())
            return folder;
    }
    return zik::FilePath(QDir::currentPath().toStdU16String());
}

} // namespace

CModTreeBar::CModTreeBar(AppSettings &settings, QWidget *parent)
    : QDockWidget(QStringLiteral("Tree"), parent), m_Settings(settings)
{
    setObjectName(QStringLiteral("TreeBar"));
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetClosable);
    m_Splitter = new QSplitter(Qt::Vertical, this);
    m_Splitter->setHandleWidth(SplitterWidth);
    m_Splitter->setChildrenCollapsible(true);
    // The lower tree first, as the upper one is made knowing it.
    m_Lower = new CModTree(nullptr);
    m_Upper = new CModTree(m_Lower);
    m_Splitter->addWidget(m_Upper);
    m_Splitter->addWidget(m_Lower);
    setWidget(m_Splitter);
    const std::uint32_t patternSetup = m_Settings.m_PatternSetup.Get();
    const zik::FilePath folder = InitialLibraryFolder(m_Settings);
    m_Lower->InitializeTree(patternSetup, folder);
    m_Upper->InitializeTree(patternSetup, folder);
    QObject::connect(m_Splitter, &QSplitter::splitterMoved, this, [this](int position, int) {
        if (!m_Placing)
            OnSplitterMoved(position);
    });

    const int stored = m_Settings.m_MDITreeWidth.Get();
    // A stored width of 200 at 120 dpi gives 200 * 120 / 96 + 3 = 253 pixels. With zero or less
    // stored the bar starts 4 pixels wide.
    const int width = stored <= 0 ? 4 : stored * Dpi() / 96 + SplitterWidth;
    resize(width, height());
}

CModTreeBar::~CModTreeBar() = default;

QWidget *CModTreeBar::UpperTree() const
{
    return m_Upper;
}

QWidget *CModTreeBar::LowerTree() const
{
    return m_Lower;
}

int CModTreeBar::Dpi() const
{
    // Falls back to 96 because resizeEvent divides by this value.
    const int dpi = logicalDpiX();
    return dpi > 0 ? dpi : 96;
}

int CModTreeBar::UpperHeight(int ratio, int clientHeight)
{
    // Ratio 128 in a client 515 pixels high gives 128 * 512 / 256 = 256 pixels. A client lower
    // than the splitter bar counts as no room, not as a negative height.
    const int room = std::max(clientHeight - SplitterWidth, 0);
    return std::clamp(ratio, 0, 256) * room / 256;
}

int CModTreeBar::RatioFromPosition(int position, int clientHeight)
{
    // The inverse of UpperHeight, rounded down: positions 256 and 257 in 515 pixels both give 128,
    // so the bar settles on 256 after a drag. The minimum of 4 keeps the division defined while
    // the splitter has no height.
    const int room = std::max(clientHeight - SplitterWidth, 4);
    return std::clamp(std::max(position, 0) * 256 / room, 0, 256);
}

void CModTreeBar::OnSplitterMoved(int position)
{
    m_Settings.m_MDITreeRatio = RatioFromPosition(position, m_Splitter->height());
    RecalcLayout();
}

void CModTreeBar::OnOptionsChanged()
{
    m_Upper->OnOptionsChanged(m_Settings.m_PatternSetup.Get());
    m_Lower->OnOptionsChanged(m_Settings.m_PatternSetup.Get());
    RecalcLayout();
}

void CModTreeBar::RecalcLayout()
{
    const int client = m_Splitter->height();
    const int upper = UpperHeight(m_Settings.m_MDITreeRatio.Get(), client);
    // While this is set, a splitterMoved signal is not taken for a drag, so a placement cannot
    // write a rounded ratio back into the settings.
    m_Placing = true;
    m_Splitter->setSizes({upper, std::max(client - SplitterWidth - upper, 0)});
    m_Placing = false;
}

// The width is stored only while the bar is visible, so that sizes it gets before it is shown,
// such as the constructor's, do not replace the user's.
void CModTreeBar::resizeEvent(QResizeEvent *event)
{
    QDockWidget::resizeEvent(event);
    RecalcLayout();
    // The width is kept at 96 dpi, without the sizing border.
    if (event->size().width() != event->oldSize().width() && isVisible())
        m_Settings.m_MDITreeWidth = std::max(event->size().width() - SplitterWidth, 0) * 96 / Dpi();
}
