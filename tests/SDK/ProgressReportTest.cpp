#include "SDK/ProgressReport.h"

#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kyttest;

namespace {

// A listener that keeps what it was told.
struct TNotices
{
    int Count = 0;
    TChangeTypes Last;
    TComponent *Sender = nullptr;
    void Listen(TProgressReport &aReport)
    {
        aReport.OnChanged = [this](TComponent *aSender) {
            ++Count;
            Sender = aSender;
            Last = static_cast<TProgressReport *>(aSender)->ChangeType();
        };
    }
};

TEST(ProgressReportTest, TenChangesInARowGiveOneNoticeWithTheirKinds)
{
    TProgressReport report;
    TNotices notices;
    notices.Listen(report);
    for (int i = 1; i <= 10; ++i)
        report.SetPercent(i * 3);
    EXPECT_TRUE(report.UpdatePending());
    EXPECT_EQ(notices.Count, 0);
    ASSERT_TRUE(WaitUntil([&] { return notices.Count > 0; }));
    EXPECT_EQ(notices.Count, 1);
    EXPECT_EQ(notices.Sender, &report);
    EXPECT_EQ(notices.Last, (TChangeTypes{ctProgress, ctPercent}));
    // Told and forgotten; no second notice is on its way.
    EXPECT_TRUE(report.ChangeType().Empty());
    EXPECT_FALSE(report.UpdatePending());
    EXPECT_EQ(report.Percent(), 30);

    // An equal value is no change.
    report.SetPercent(30);
    report.SetAction(QString());
    EXPECT_FALSE(report.UpdatePending());
}

TEST(ProgressReportTest, ActionStartAndDone)
{
    TProgressReport report;
    EXPECT_EQ(report.Percent(), -1);
    EXPECT_EQ(report.ID(), -1);
    report.SetLongHint(QStringLiteral("История"));
    report.ActionStart(QStringLiteral("Загрузка"), 50);
    EXPECT_EQ(report.Percent(), 0);
    EXPECT_EQ(report.ChangeType(), (TChangeTypes{ctAll, ctLongHint}));
    report.SetPercent(40);
    report.ActionDone();
    // Done says "everything", and only that.
    EXPECT_EQ(report.ChangeType(), TChangeTypes{ctAll});
    EXPECT_EQ(report.Percent(), -1);
    EXPECT_TRUE(report.Action().isEmpty());
    report.UpdateTimerTimer();
    EXPECT_TRUE(report.ChangeType().Empty());
    EXPECT_FALSE(report.UpdatePending());
}

TEST(ProgressReportTest, ShortActionsAreNotActive)
{
    struct TCase
    {
        const char *Caption;
        Integer Ops;
        bool Active;
    };
    const TCase cases[] = {
        {"Загрузка", 20, false}, {"Загрузка", 21, true}, {"Загрузка", -1, true}, {"Загрузка", 0, false}, {"", 500, false},
    };
    for (const TCase &c : cases) {
        TProgressReport report;
        report.ActionStart(QString::fromUtf8(c.Caption), c.Ops);
        EXPECT_EQ(report.ActionActive(), c.Active) << c.Caption << " " << c.Ops;
    }
}

TEST(ProgressReportTest, ContainerPassesOnItsActiveChildOnly)
{
    TProgressContainer container;
    TNotices notices;
    notices.Listen(container);
    TProgressReport *a = container.EnsureChildReportByID(1);
    TProgressReport *b = container.EnsureChildReportByID(2);
    EXPECT_EQ(container.EnsureChildReportByID(1), a);
    EXPECT_EQ(a->ID(), 1);
    EXPECT_EQ(container.GetChildReportByID(3), nullptr);
    EXPECT_EQ(container.ActiveReport(), &container);

    container.SetActiveChildID(2);
    EXPECT_EQ(container.ActiveReport(), b);
    container.UpdateTimerTimer();
    EXPECT_EQ(notices.Count, 1);

    // A change of the child that is not shown reaches nobody.
    a->SetPercent(10);
    a->UpdateTimerTimer();
    EXPECT_FALSE(container.UpdatePending());
    // The shown child's change comes with its kinds, after the child's timer and then
    // the container's.
    b->SetAction(QStringLiteral("Приём"));
    ASSERT_TRUE(WaitUntil([&] { return notices.Count == 2; }));
    EXPECT_TRUE(notices.Last.Contains(ctAction));

    // An id without a child shows the container; a negative id changes nothing.
    container.SetActiveChildID(7);
    EXPECT_EQ(container.ActiveReport(), &container);
    container.SetActiveChildID(2);
    container.SetActiveChildID(-1);
    EXPECT_EQ(container.ActiveReport(), b);
    EXPECT_EQ(container.ActiveChildID(), -1);
    EXPECT_TRUE(container.ChangeType().Contains(ctAll));

    // A child freed while shown leaves the container showing itself.
    std::unique_ptr<TProgressReport>(b).reset();
    EXPECT_EQ(container.ActiveReport(), &container);
    EXPECT_EQ(container.GetChildReportByID(2), nullptr);
}

TEST(ProgressReportTest, AListenerMayFreeTheReport)
{
    auto report = std::make_unique<TProgressReport>();
    report->OnChanged = [&](TComponent *) { report.reset(); };
    report->SetPercent(5);
    ASSERT_TRUE(WaitUntil([&] { return !report; }));
}

} // namespace
