/*
 * Checks on a faked clock that a collapsed group opens once a dragged file has rested on it for
 * 700 ms, and not sooner. Drag events are sent straight to the tree's widget, while the fixture
 * moves the clock and runs the due delay events by hand, so no real time passes. The clock has to
 * be set before the drag event that starts a wait.
 */
#include "SDK/Tree/TreeDropExpand.h"

#include "SDK/Controls/DelayEvent.h"
#include "platform/DateTime.h"
#include "tests/SDK/Tree/TreeTestKit.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

class TreeDropExpandTest : public ::testing::Test
{
protected:
    void SetUp() override { SetTickCountOverride([this] { return FNow; }); }
    // The override holds a pointer to the fixture, so it must be dropped before the fixture goes.
    void TearDown() override { SetTickCountOverride(nullptr); }
    void RunTimersAt(UInt64 aNow)
    {
        // The clock moves first, so that events falling due at aNow are run; without a controller
        // nothing is waiting.
        FNow = aNow;
        if (TDaleyEventController *c = DelayEventController())
            c->RunDueEvents(c->Timer());
    }
    static void Drag(QWidget *aWidget, QEvent::Type aType, const QMimeData *aData, QPoint aPos)
    {
        const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        if (aType == QEvent::DragEnter) {
            QDragEnterEvent e(aPos, all, aData, Qt::LeftButton, {});
            QApplication::sendEvent(aWidget, &e);
        } else {
            QDragMoveEvent e(aPos, all, aData, Qt::LeftButton, {});
            QApplication::sendEvent(aWidget, &e);
        }
    }
    UInt64 FNow = 300000;
};

TEST_F(TreeDropExpandTest, ACollapsedGroupOpensAfterTheFileRestsOnItFor700Ms)
{
    treetest::TTreeForm<> f;
    PVirtualNode groupA = f.Add(nullptr, "Группа А");
    f.Add(groupA, "Иванов");
    PVirtualNode groupB = f.Add(nullptr, "Группа Б");
    f.Add(groupB, "Петров");
    TCOMDropFilesExpandHelper helper(f.Form.get());
    helper.SetTarget(f.Tree);
    ExpandTreeGroupsOnDragHover(&helper);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/tmp/report.pdf")});
    QWidget *w = f.Tree->Widget();
    Drag(w, QEvent::DragEnter, &mime, f.LabelPoint(groupA));
    Drag(w, QEvent::DragMove, &mime, f.LabelPoint(groupA));
    // The wait began at 300000: 699 ms is still too early, and 700 is enough.
    RunTimersAt(300699);
    EXPECT_FALSE(f.Tree->Expanded(groupA));
    RunTimersAt(300700);
    EXPECT_TRUE(f.Tree->Expanded(groupA));
    EXPECT_FALSE(f.Tree->Expanded(groupB));
    // Passing over a group for less than the delay leaves it closed.
    FNow = 400000;
    // Taken only now, because opening the first group has moved this row down.
    const QPoint onB = f.LabelPoint(groupB);
    Drag(w, QEvent::DragMove, &mime, onB);
    RunTimersAt(400300);
    Drag(w, QEvent::DragMove, &mime, f.LabelPoint(groupA));
    // 1000 ms after the file came onto the second group, but it left after 300, so that wait must
    // have been dropped.
    RunTimersAt(401000);
    EXPECT_FALSE(f.Tree->Expanded(groupB));
}

} // namespace
