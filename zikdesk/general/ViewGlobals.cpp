/*
 * Carries channel settings both ways between the document and a form of four channel blocks.
 * Document hints enter through UpdateView, which filters them by page, rebuilds the tabs, fills
 * the blocks and passes the hint on to the plug-in area. In the other direction a widget signal
 * reaches a handler that changes the document, mirrors the value into the sibling controls and
 * sends a channel hint. Writing a control fires the same signals as typing, so a lock counter
 * silences the text and slider handlers meanwhile; OnInitialUpdate first brings it to zero, and
 * later locks end by a posted message.
 */
#include "zikdesk/general/ViewGlobals.h"

#include "common/Charset.h"
#include "common/LocaleCut.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/patternpane/PaneControls.h"
#include "zikdesk/views/ChildFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <optional>

namespace
{

// Used as an exclusive limit on zero-based indices: 0 to 126 can be shown. On page 31, which
// covers 124 to 127, the fourth block therefore stays blank.
constexpr CHANNELINDEX kLastChannelNumber = 127;
// A plug-in reported a parameter change (slot, parameter).
constexpr std::uint32_t kParameterChangedMsg = 3012;

// Decides whether the name field is enabled; OnNameText asks again before it writes to the song.
bool HasNames(MODTYPE type)
{
    return (type & (MOD_TYPE_XM | MOD_TYPE_IT | MOD_TYPE_NATIVE)) != 0;
}

// Governs the Surround box as well as the volume controls.
bool HasChannelVolume(MODTYPE type)
{
    return (type & (MOD_TYPE_IT | MOD_TYPE_NATIVE)) != 0;
}

// This test excludes where the two above include: a type with neither the MOD nor the XM bit gets
// pan controls.
bool HasChannelPan(MODTYPE type)
{
    return (type & (MOD_TYPE_MOD | MOD_TYPE_XM)) == 0;
}

// A number typed into a channel field: it must start with a digit and lie in 0..max.
std::optional<int> TypedNumber(const QString &text, int max)
{
    // The digit test turns away signs and leading blanks, so "+5" and "-5" give no value. The
    // empty test must come first, because at(0) needs a character.
    if (text.isEmpty() || !text.at(0).isDigit())
        return std::nullopt;
    bool ok = false;
    // Trailing letters or a number too big for an int make toInt fail, so "12a" gives no value
    // rather than 12.
    const int value = text.left(15).toInt(&ok);
    if (!ok || value < 0 || value > max)
        return std::nullopt;
    return value;
}

// Volume and pan share the range 0 to 64. Volume maps one to one, while pan, 0 to 256 in the song,
// is divided by 4 for display and multiplied by 4 when read back.
QSlider *MakeSlider(QWidget *parent)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, 64);
    slider->setTickInterval(8);
    slider->setTickPosition(QSlider::TicksBelow);
    return slider;
}

} // namespace

CViewGlobals::CViewGlobals()
{
    BuildForm();
}

CViewGlobals::~CViewGlobals() = default;

// Climbs the parent chain, since the frame need not be the direct parent. Gives null while the
// view is not inside a frame, which callers must allow for.
CChildFrame *CViewGlobals::Frame() const
{
    for (QWidget *w = parentWidget(); w != nullptr; w = w->parentWidget())
    {
        if (auto *frame = dynamic_cast<CChildFrame *>(w))
            return frame;
    }
    return nullptr;
}

// Kept in the frame as it changes, so that it is there when the frame switches to another view.
void CViewGlobals::StoreState() const
{
    // Before the first fill the page is still kNoPage; storing it then would overwrite the state
    // that OnInitialUpdate is about to restore.
    if (CChildFrame *frame = Frame(); frame && m_nActiveTab != kNoPage)
        frame->GetViewState().general = {true, static_cast<std::uint16_t>(m_nActiveTab), m_nCurrentPlugin,
                                         m_nCurrentParam};
}

// Runs from the constructor, when the lock count still has its initial 1, so signals raised while
// the widgets are set up do not reach the document. The tabs stay empty until UpdateTabs knows the
// channel count.
void CViewGlobals::BuildForm()
{
    m_Scroll = new QScrollArea(viewport());
    m_Scroll->setWidgetResizable(true);
    m_Scroll->setFrameShape(QFrame::NoFrame);
    m_Form = new QWidget;
    auto *layout = new QVBoxLayout(m_Form);
    m_Tabs = new QTabBar(m_Form);
    m_Tabs->setObjectName(QStringLiteral("channelPages"));
    m_Tabs->setExpanding(false);
    m_Tabs->setUsesScrollButtons(true);
    layout->addWidget(m_Tabs);
    connect(m_Tabs, &QTabBar::currentChanged, this,
            [this](int)
            {
                // Tab changes made by code under a lock are skipped here. For a user's click,
                // channel 0 serves as a hint that passes the page filter on every page, and
                // UpdateView then reads the new tab index itself.
                if (m_nLockCount == 0)
                    UpdateView(UpdateHint::ForChannel(0), nullptr);
            });

    auto *blocks = new QHBoxLayout;
    for (int i = 0; i < kBlocks; i++)
    {
        Block &b = m_Blocks[i];
        b.group = new QGroupBox(m_Form);
        auto *grid = new QGridLayout(b.group);
        b.name = new QLineEdit(b.group);
        b.name->setMaxLength(19);
        grid->addWidget(b.name, 0, 0, 1, 3);
        grid->addWidget(new QLabel(QStringLiteral("Initial Volume:"), b.group), 1, 0);
        b.volume = new QLineEdit(b.group);
        b.volume->setMaximumWidth(48);
        grid->addWidget(b.volume, 1, 1);
        b.volumeSpin = new CPaneSpinButton(b.group);
        b.volumeSpin->SetRange(0, 64);
        grid->addWidget(b.volumeSpin, 1, 2);
        b.volumeSlider = MakeSlider(b.group);
        grid->addWidget(b.volumeSlider, 2, 0, 1, 3);
        grid->addWidget(new QLabel(QStringLiteral("Initial Pan:"), b.group), 3, 0);
        b.pan = new QLineEdit(b.group);
        b.pan->setMaximumWidth(48);
        grid->addWidget(b.pan, 3, 1);
        b.panSpin = new CPaneSpinButton(b.group);
        b.panSpin->SetRange(0, 256);
        grid->addWidget(b.panSpin, 3, 2);
        b.panSlider = MakeSlider(b.group);
        grid->addWidget(b.panSlider, 4, 0, 1, 3);
        b.mute = new QCheckBox(QStringLiteral("Mute"), b.group);
        b.surround = new QCheckBox(QStringLiteral("Surround"), b.group);
        grid->addWidget(b.mute, 5, 0);
        grid->addWidget(b.surround, 5, 1, 1, 2);
        grid->addWidget(new QLabel(QStringLiteral("Effect:"), b.group), 6, 0, 1, 3);
        b.effect = new QComboBox(b.group);
        grid->addWidget(b.effect, 7, 0, 1, 3);
        blocks->addWidget(b.group);

        // The block index is captured by value, as the loop variable is gone when the signal
        // fires. The clicked signal comes from the user and not from setChecked, so the two check
        // box handlers need no lock test; the same holds for the combo box's activated signal.
        connect(b.mute, &QCheckBox::clicked, this, [this, i] { OnMute(i); });
        connect(b.surround, &QCheckBox::clicked, this, [this, i] { OnSurround(i); });
        connect(b.volume, &QLineEdit::textChanged, this, [this, i] { OnVolumeText(i); });
        connect(b.pan, &QLineEdit::textChanged, this, [this, i] { OnPanText(i); });
        connect(b.name, &QLineEdit::textChanged, this, [this, i] { OnNameText(i); });
        connect(b.volumeSlider, &QSlider::valueChanged, this, [this, i] { OnVolumeSlider(i); });
        connect(b.panSlider, &QSlider::valueChanged, this, [this, i] { OnPanSlider(i); });
        connect(b.effect, &QComboBox::activated, this, [this, i] { OnEffect(i); });
        // The spin button only rewrites the text field. The resulting textChanged signal runs the
        // text handler, which stores the value and moves the slider, so there is one path for
        // typed and spun values.
        b.volumeSpin->m_OnChanged = [this, i](int pos) { m_Blocks[i].volume->setText(QString::number(pos)); };
        b.panSpin->m_OnChanged = [this, i](int pos) { m_Blocks[i].pan->setText(QString::number(pos)); };
    }
    layout->addLayout(blocks);
    m_PluginGroup = new QGroupBox(QStringLiteral("Plugins"), m_Form);
    m_PluginGroup->setObjectName(QStringLiteral("pluginSlots"));
    layout->addWidget(m_PluginGroup, 1);
    BuildPluginArea();
    // The scroll area takes ownership of the form, which was created without a parent.
    m_Scroll->setWidget(m_Form);
}

void CViewGlobals::resizeEvent(QResizeEvent *event)
{
    CModScrollView::resizeEvent(event);
    // The scroll area is not in a layout, so it has to be fitted to the viewport by hand.
    m_Scroll->setGeometry(viewport()->rect());
}

CModDoc *CViewGlobals::Doc() const
{
    return m_Document ? m_Document->GetModDoc() : nullptr;
}

CSoundFile *CViewGlobals::Song() const
{
    return m_Document ? &m_Document->GetSoundFile() : nullptr;
}

// Restores the page, slot and parameter the frame kept, then does the first full fill. The order
// matters: the tabs must exist before a page can be selected, and the page must be selected before
// UpdateView reads the tab index.
void CViewGlobals::OnInitialUpdate()
{
    CModScrollView::OnInitialUpdate();
    m_nCurrentPlugin = 0;
    m_nActiveTab = kNoPage;
    m_nCurrentParam = 0;
    // At least one lock is held throughout, so selecting the restored tab does not start an update
    // of its own.
    m_nLockCount = std::max(m_nLockCount, 1);
    std::uint32_t restoredPage = kNoPage;
    if (CChildFrame *frame = Frame())
    {
        const GeneralViewState &state = frame->GetViewState().general;
        if (state.valid)
        {
            restoredPage = state.page;
            m_nCurrentPlugin = state.slot;
            m_nCurrentParam = state.parameter;
        }
    }
    m_Scroll->setGeometry(viewport()->rect());
    if (CSoundFile *song = Song())
        UpdateTabs(song->GetNumChannels());
    // The remembered page may no longer exist if the song now has fewer channels; the tab chosen
    // by UpdateTabs then stands.
    if (restoredPage != kNoPage && static_cast<int>(restoredPage) < m_Tabs->count())
        m_Tabs->setCurrentIndex(static_cast<int>(restoredPage));
    UpdateView(UpdateHint::ForGeneral(UpdateHint::ModType), nullptr);
    // Also drops the lock taken by the UpdateView call above. Its unlock message is still to come
    // and will find the count at zero.
    m_nLockCount = 0;
}

// Ends a Lock() through a message instead of at once, so the lock still holds until that message
// is handled. Each Lock() needs one matching call.
void CViewGlobals::PostUnlock()
{
    PostPrivateMessage(this, ViewMsg::UnlockControls, 0, 0);
}

MsgParam CViewGlobals::OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam)
{
    switch (msg)
    {
    case ViewMsg::UnlockControls:
        // The test keeps a late unlock, such as the one left over from OnInitialUpdate, from
        // taking the count below zero, which would let a later Lock() end at zero and protect
        // nothing.
        if (m_nLockCount > 0)
            m_nLockCount--;
        return 0;
    case kParameterChangedMsg:
        // A plug-in reported a change of the parameter shown here.
        if (static_cast<std::uint32_t>(wParam) == m_nCurrentPlugin && static_cast<std::int32_t>(lParam) == m_nCurrentParam)
            OnParamChanged();
        return 0;
    case ViewMsg::MidiMsg:
    {
        // Controller changes with a value reach the key bindings, of the general context first.
        const auto message = static_cast<std::uint32_t>(wParam);
        // The status is in the low byte, the controller number in the next and the value in the
        // third: 0x4007B0 is controller 7 with value 64 on the first MIDI channel. A value of 0
        // triggers nothing, so letting go of a pedal or button does not repeat its command.
        const std::uint8_t value = (message >> 16) & 0x7F;
        if ((message & 0xF0) == 0xB0 && value > 0)
        {
            if (InputHandler *handler = InputHandler::Instance())
            {
                const auto controller = static_cast<std::uint8_t>((message >> 8) & 0x7F);
                if (handler->HandleMidiController(kCtxViewGeneral, controller) == kcNull)
                    handler->HandleMidiController(kCtxGlobal, controller);
            }
        }
        return 1;
    }
    default:
        return CModScrollView::OnPrivateMessage(msg, wParam, lParam);
    }
}

MsgParam CViewGlobals::OnModViewMsg(std::uint32_t code, MsgParam param)
{
    return CModScrollView::OnModViewMsg(code, param);
}

bool CViewGlobals::HintConcernsPage(UpdateHint hint, std::uint32_t page)
{
    const UpdateHint general = hint.ReadAs(UpdateHint::Category::General);
    const UpdateHint plugins = hint.ReadAs(UpdateHint::Category::Plugins);
    const bool all = general.HasAnyType(UpdateHint::ModType);
    const bool channels = general.HasAnyType(UpdateHint::Channels);
    if (!all && !channels && !plugins.HasAnyType(UpdateHint::PluginData | UpdateHint::PluginNames | 0x40))
        return false;
    if (!all && channels)
    {
        // The hint's item is a channel index, so channel 9 gives page 2 and is ignored while page
        // 1 is shown. Page 0 is let through everywhere, because a hint for channel 0 also serves
        // as a plain request to refresh.
        const std::uint32_t hintPage = general.Item() / kBlocks;
        if (hintPage != page && hintPage != 0)
            return false;
    }
    return true;
}

// Rounds up to whole pages: 10 channels give three, the last reading "9 - 12" although channels 11
// and 12 do not exist. Only the upper limit of 127 shortens a label, as in "125 - 127".
std::vector<QString> CViewGlobals::PageLabels(std::uint32_t channels)
{
    std::vector<QString> labels;
    for (std::uint32_t p = 0; p < (channels + 3) / 4; p++)
        labels.push_back(QStringLiteral("%1 - %2").arg(4 * p + 1).arg(std::min<std::uint32_t>(4 * p + 4, 127)));
    return labels;
}

void CViewGlobals::UpdateTabs(CHANNELINDEX channels)
{
    const std::vector<QString> labels = PageLabels(channels);
    // A label depends on its page number alone, so an equal page count means equal labels and the
    // tabs can stay.
    if (static_cast<int>(labels.size()) == m_Tabs->count())
        return;
    // With no tabs yet the active page is the candidate. It may be kNoPage, which the range test
    // below turns into page 0.
    int selected = m_Tabs->count() ? m_Tabs->currentIndex() : static_cast<int>(m_nActiveTab);
    // Removing and adding tabs changes the current index; without the blocker each step could
    // start a refresh with half the tabs in place.
    const QSignalBlocker blocker(m_Tabs);
    while (m_Tabs->count())
        m_Tabs->removeTab(0);
    for (size_t p = 0; p < labels.size(); p++)
    {
        const int index = m_Tabs->addTab(labels[p]);
        m_Tabs->setTabData(index, static_cast<int>(4 * p));
    }
    if (selected < 0 || selected >= m_Tabs->count())
        selected = 0;
    m_Tabs->setCurrentIndex(selected);
}

void CViewGlobals::UpdateView(UpdateHint hint, const void *hintSource)
{
    CSoundFile *song = Song();
    // A view that sent a hint as its own source has already updated its controls, so it ignores
    // the echo.
    if (song == nullptr || hintSource == this)
        return;
    const UpdateHint general = hint.ReadAs(UpdateHint::Category::General);
    const UpdateHint plugins = hint.ReadAs(UpdateHint::Category::Plugins);
    if (!HintConcernsPage(hint, m_nActiveTab))
        return;
    // Must come before the tab index is read, since a changed channel count can move the selection
    // to another page.
    UpdateTabs(song->GetNumChannels());

    const int tab = m_Tabs->currentIndex();
    const std::uint32_t page = tab >= 0 ? static_cast<std::uint32_t>(tab) : m_nActiveTab;
    const bool refill = general.HasAnyType(UpdateHint::ModType | UpdateHint::Channels);
    if (page != m_nActiveTab || refill)
    {
        Lock();
        // Set before FillBlocks and StoreState, which both work from the active page through
        // ChannelOf or directly.
        m_nActiveTab = page;
        FillBlocks();
        StoreState();
        PostUnlock();
    }
    if (refill || plugins.HasAnyType(UpdateHint::PluginNames))
        PopulateChannelPlugins();
    UpdatePluginArea(hint);
}

// Needs a song and must run under Lock(): each setValue and setText here would otherwise be taken
// for an edit and written back to the document.
void CViewGlobals::FillBlocks()
{
    CSoundFile &song = *Song();
    const MODTYPE type = song.GetType();
    for (int i = 0; i < kBlocks; i++)
    {
        Block &b = m_Blocks[i];
        const CHANNELINDEX c = ChannelOf(i);
        if (c >= kLastChannelNumber)
        {
            // Beyond the last channel slot: empty and disabled, showing what it showed.
            b.group->setTitle(QString());
            for (QWidget *w : std::initializer_list<QWidget *>{b.name, b.volume, b.volumeSpin, b.volumeSlider, b.pan,
                                                               b.panSpin, b.panSlider, b.mute, b.surround, b.effect})
                w->setEnabled(false);
            continue;
        }
        // A channel past the song's count but below the limit still shows its stored settings,
        // with an empty title and all controls disabled.
        const bool exists = c < song.GetNumChannels();
        const ChannelSettings &settings = song.m_ChannelSettings[c];
        b.group->setTitle(exists ? QStringLiteral("Channel %1").arg(c + 1) : QString());
        b.mute->setChecked(settings.flags & ChannelSettings::FlagMute);
        b.surround->setChecked(settings.flags & ChannelSettings::FlagSurround);
        b.volumeSlider->setValue(settings.volume);
        b.volume->setText(QString::number(settings.volume));
        b.volumeSpin->SetPos(settings.volume);
        b.panSlider->setValue(settings.panning / 4);
        b.pan->setText(QString::number(settings.panning));
        b.panSpin->SetPos(settings.panning);
        // The search stops at the field's end, so a name that fills it without a zero byte is
        // still read correctly.
        const std::string name(settings.name, std::find(settings.name, settings.name + sizeof(settings.name), '\0'));
        b.name->setText(QString::fromStdU16String(zik::DecodeLocale(name)));

        const bool names = exists && HasNames(type);
        const bool volume = exists && HasChannelVolume(type);
        const bool pan = exists && HasChannelPan(type);
        b.name->setEnabled(names);
        b.volume->setEnabled(volume);
        b.volumeSpin->setEnabled(volume);
        b.volumeSlider->setEnabled(volume);
        b.pan->setEnabled(pan);
        b.panSpin->setEnabled(pan);
        b.panSlider->setEnabled(pan);
        b.mute->setEnabled(exists);
        b.surround->setEnabled(exists && HasChannelVolume(type));
        b.effect->setEnabled(exists && song.GetModSpecifications().supportsPlugins);
    }
}

// Rebuilds the four effect lists. Entries carry the slot number plus one, matching the song's
// mixPlugin field, where 0 means no plug-in: slot 0 appears as "FX1" with data 1.
void CViewGlobals::PopulateChannelPlugins()
{
    CSoundFile *song = Song();
    if (song == nullptr)
        return;
    for (int i = 0; i < kBlocks; i++)
    {
        QComboBox &combo = *m_Blocks[i].effect;
        const CHANNELINDEX c = ChannelOf(i);
        const std::uint8_t current = c < kMaxPatternChannels ? song->m_ChannelSettings[c].mixPlugin : 0;
        const QSignalBlocker blocker(combo);
        combo.clear();
        combo.addItem(QStringLiteral("No plugin"), 0);
        for (std::uint16_t s = 0; s < kMaxMixPlugins; s++)
        {
            const MixPluginSlot &slot = song->m_MixPlugins[s];
            const std::string name(slot.info.name,
                                   std::find(slot.info.name, slot.info.name + sizeof(slot.info.name), '\0'));
            if (!slot.IsUsed() && name.empty() && current != s + 1)
                continue;
            // A channel may still route to a slot whose plug-in was removed: it reads as empty, as in the slot list.
            const QString shown = name.empty() ? QStringLiteral("--") : QString::fromStdU16String(zik::DecodeLocale(name));
            combo.addItem(QStringLiteral("FX%1: %2").arg(s + 1).arg(shown), static_cast<int>(s + 1));
        }
        // findData gives -1 if the stored number has no entry, and the list then falls back to "No
        // plugin".
        const int index = combo.findData(static_cast<int>(current));
        combo.setCurrentIndex(std::max(index, 0));
    }
}

// With fromView set, the view names itself as sender and source and so skips the hint; without it,
// this view is refreshed along with the others.
void CViewGlobals::SendChannelHint(CHANNELINDEX channel, bool fromView)
{
    if (CModDoc *doc = Doc())
        doc->UpdateAllViews(fromView ? this : nullptr, UpdateHint::ForChannel(channel), fromView ? this : nullptr);
}

void CViewGlobals::OnMute(int block)
{
    CModDoc *doc = Doc();
    if (doc == nullptr)
        return;
    const CHANNELINDEX c = ChannelOf(block);
    doc->MuteChannel(c, m_Blocks[block].mute->isChecked());
    SendChannelHint(c, true);
}

void CViewGlobals::OnSurround(int block)
{
    CModDoc *doc = Doc();
    if (doc == nullptr)
        return;
    const CHANNELINDEX c = ChannelOf(block);
    doc->SetChannelSurround(c, m_Blocks[block].surround->isChecked());
    // No sender: the view refreshes too and shows the pan the document moved to the centre.
    SendChannelHint(c, false);
    UpdateView(UpdateHint::ForChannel(c), nullptr);
}

void CViewGlobals::OnVolumeText(int block)
{
    CModDoc *doc = Doc();
    if (doc == nullptr || m_nLockCount > 0)
        return;
    // Unfinished or out-of-range text is left in the field and the song keeps its old value, so
    // the user can go on typing.
    const auto value = TypedNumber(m_Blocks[block].volume->text(), 64);
    if (!value)
        return;
    const CHANNELINDEX c = ChannelOf(block);
    if (doc->SetChannelGlobalVolume(c, static_cast<std::uint16_t>(*value)))
    {
        // The slider and spin button follow under a lock; the text field is not rewritten, which
        // leaves the cursor where the user is typing.
        Lock();
        m_Blocks[block].volumeSlider->setValue(*value);
        m_Blocks[block].volumeSpin->SetPos(*value);
        PostUnlock();
        SendChannelHint(c, true);
    }
}

void CViewGlobals::OnPanText(int block)
{
    CModDoc *doc = Doc();
    if (doc == nullptr || m_nLockCount > 0)
        return;
    const auto value = TypedNumber(m_Blocks[block].pan->text(), 256);
    if (!value)
        return;
    const CHANNELINDEX c = ChannelOf(block);
    if (doc->SetChannelDefaultPan(c, static_cast<std::uint16_t>(*value)))
    {
        // The lock also protects precision: a typed 130 puts the slider at 32, and an unlocked
        // slider handler could send back 128.
        Lock();
        m_Blocks[block].panSlider->setValue(*value / 4);
        m_Blocks[block].panSpin->SetPos(*value);
        m_Blocks[block].surround->setChecked(false);
        PostUnlock();
        SendChannelHint(c, true);
    }
}

void CViewGlobals::OnVolumeSlider(int block)
{
    CModDoc *doc = Doc();
    if (doc == nullptr || m_nLockCount > 0 || ChannelOf(0) >= kLastChannelNumber)
        return;
    const CHANNELINDEX c = ChannelOf(block);
    if (c >= doc->GetSoundFile().GetNumChannels())
        return;
    Lock();
    const int v = m_Blocks[block].volumeSlider->value();
    if (doc->SetChannelGlobalVolume(c, static_cast<std::uint16_t>(v)))
    {
        m_Blocks[block].volume->setText(QString::number(v));
        m_Blocks[block].volumeSpin->SetPos(v);
        // The page's first channel stands for the whole page, as receivers only divide the item by
        // the page size to find the page.
        SendChannelHint(ChannelOf(0), true);
    }
    // Reached whether or not the document accepted the value, so the lock above is always paired.
    PostUnlock();
}

void CViewGlobals::OnPanSlider(int block)
{
    CModDoc *doc = Doc();
    if (doc == nullptr || m_nLockCount > 0 || ChannelOf(0) >= kLastChannelNumber)
        return;
    const CHANNELINDEX c = ChannelOf(block);
    if (c >= doc->GetSoundFile().GetNumChannels())
        return;
    Lock();
    const int v = m_Blocks[block].panSlider->value();
    // Compares in slider steps, so a pan of 130 is not flattened to 128 when the slider still
    // stands at 32.
    if (v != doc->GetSoundFile().m_ChannelSettings[c].panning / 4 &&
        doc->SetChannelDefaultPan(c, static_cast<std::uint16_t>(v * 4)))
    {
        m_Blocks[block].pan->setText(QString::number(v * 4));
        m_Blocks[block].panSpin->SetPos(v * 4);
        m_Blocks[block].surround->setChecked(false);
        SendChannelHint(ChannelOf(0), true);
    }
    PostUnlock();
}

void CViewGlobals::OnNameText(int block)
{
    CModDoc *doc = Doc();
    if (doc == nullptr || m_nLockCount > 0)
        return;
    CSoundFile &song = doc->GetSoundFile();
    const CHANNELINDEX c = ChannelOf(block);
    if (!HasNames(song.GetType()) || c >= song.GetNumChannels())
        return;
    ChannelSettings &settings = song.m_ChannelSettings[c];
    const std::string name =
        zik::EncodeLocaleCut(m_Blocks[block].name->text().toStdU16String(), sizeof(settings.name) - 1);
    // Text that encodes to the stored name changes nothing, so the document is not marked
    // modified.
    if (name == std::string(settings.name, std::find(settings.name, settings.name + sizeof(settings.name), '\0')))
        return;
    // Clearing the whole field first supplies the closing zero, for which the length limit above
    // leaves room. Without it, shortening "Bass drum" to "Bass" would leave the old ending in
    // place.
    std::memset(settings.name, 0, sizeof(settings.name));
    std::memcpy(settings.name, name.data(), name.size());
    doc->SetModified();
    SendChannelHint(c, true);
}

void CViewGlobals::OnEffect(int block)
{
    CModDoc *doc = Doc();
    if (doc == nullptr)
        return;
    CSoundFile &song = doc->GetSoundFile();
    const CHANNELINDEX c = ChannelOf(block);
    const int n = m_Blocks[block].effect->currentData().toInt();
    // Choosing the current entry again stops here, so it neither marks the document modified nor
    // sends a hint.
    if (n < 0 || n > kMaxMixPlugins || c >= song.GetNumChannels() || n == song.m_ChannelSettings[c].mixPlugin)
        return;
    {
        // Keeps the routing from changing while audio code holds the same section. The braces
        // release it before the views are notified, so redrawing does not hold up the sound.
        AudioCriticalSection lock;
        song.m_ChannelSettings[c].mixPlugin = static_cast<std::uint8_t>(n);
    }
    if (song.GetModSpecifications().supportsPlugins)
        doc->SetModified();
    SendChannelHint(c, true);
}
