/*
 * Sends a playback position to a view by two message routes and checks what its handler received,
 * then deletes a window while a message naming it is still queued.
 */
#include "zikdesk/mainwnd/PlaybackNotification.h"
#include "zikdesk/views/PaneFramework.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace
{

class FollowingView : public CModScrollView
{
public:
    MsgParam OnPlaybackNotify(const PlaybackNotification *notification) override
    {
        // Reads the record without a null check, so a message that carries none must be answered
        // before it gets here.
        rows.push_back(notification->row);
        return 1;
    }
    std::vector<std::uint32_t> rows;
};

TEST(ViewMessages, TheProgramsMessagesReachTheViewsAndQueuedWindowsThatWentArriveAsNull)
{
    FollowingView view;
    PlaybackNotification record{};
    record.row = 12;
    EXPECT_EQ(Messages::Send(&view, Message{WindowMessage::UpdatePosition, 0, 0, record}), 1);
    // The record travels as a bare address here, so it must stay alive until the handler has read
    // it.
    EXPECT_EQ(SendPrivateMessage(&view, ViewMsg::UpdatePosition, 0, reinterpret_cast<MsgParam>(&record)), 1);
    EXPECT_EQ(view.rows, (std::vector<std::uint32_t>{12, 12}));
    // Without a record nothing is applied.
    EXPECT_EQ(Messages::Send(&view, Message{WindowMessage::UpdatePosition, 0, 0, {}}), 0);

    auto *pane = new QWidget;
    PostPrivateMessageWithWindow(&view, ViewMsg::ViewMsg, ViewMsgCode::SetCtrlWnd, pane);
    // Must come before the events are processed, so that the pointer is already stale when the
    // message is delivered.
    delete pane;
    QCoreApplication::processEvents();
    EXPECT_EQ(view.GetCtrlWnd(), nullptr);
}

} // namespace
