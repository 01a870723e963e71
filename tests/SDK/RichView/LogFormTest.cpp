// The event-log window: one window however often it is asked for, where and how large it
// opens, its own style table, and what its view shows.
#include "SDK/RichView/LogForm.h"

#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QWidget>

using kyttest::InkBounds;
using kyttest::RenderWidget;

TEST(LogFormTest, OneWindowIsShownRestoredAndRaised)
{
    ASSERT_EQ(ExistingLogForm(), nullptr);
    TLogForm *f = ShowLogForm();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ShowLogForm(), f);
    EXPECT_EQ(ExistingLogForm(), f);
    EXPECT_TRUE(f->Visible());
    QWidget *w = f->Widget();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    // A window of its own (own task-bar button), not owned by another window.
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(w->parentWidget(), nullptr);
    EXPECT_EQ(f->ClientWidth(), TLogForm::kClientWidth);
    EXPECT_EQ(f->ClientHeight(), TLogForm::kClientHeight);
    // The position is that of the window's outer corner.
    EXPECT_EQ(w->frameGeometry().topLeft(), QPoint(TLogForm::kLeft, TLogForm::kTop));
    EXPECT_EQ(f->Caption(), QStringLiteral("Журнал событий - \"Ombrelia\""));

    // The view fills the window and writes with a table of its own.
    TLogMemo *memo = f->LogMemo();
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->BoundsRect(), Rect(0, 0, TLogForm::kClientWidth, TLogForm::kClientHeight));
    EXPECT_NE(memo->Styles(), nullptr);
    EXPECT_NE(memo->Styles(), GetDefRFStyles());

    // Minimized or hidden, the next call brings it back.
    f->SetWindowState(wsMinimized);
    EXPECT_EQ(ShowLogForm(), f);
    EXPECT_NE(f->WindowState(), wsMinimized);
    f->Hide();
    EXPECT_EQ(ShowLogForm(), f);
    EXPECT_TRUE(w->isVisible());

    // Closing frees it; the next call builds a new one.
    QPointer<QWidget> alive(w);
    w->close();
    EXPECT_EQ(ExistingLogForm(), nullptr);
    for (int i = 0; i < 20 && alive; ++i)
        QApplication::processEvents();
    EXPECT_TRUE(alive.isNull());
    TLogForm *again = ShowLogForm();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->Visible());
    delete again;
    EXPECT_EQ(ExistingLogForm(), nullptr);
}

TEST(LogFormTest, TheViewShowsWhatIsWrittenIntoIt)
{
    TLogForm *f = ShowLogForm();
    TLogMemo *memo = f->LogMemo();
    const TRect band = Rect(0, 0, TLogForm::kClientWidth, TLogForm::kClientHeight);
    const TColor back = kyttest::ColorAt(RenderWidget(memo->Widget()), 5, 5);
    EXPECT_TRUE(InkBounds(RenderWidget(memo->Widget()), back, band).IsEmpty());
    memo->BeginUpdate();
    memo->Items()->AddText(QStringLiteral("UCB notification"), 0, -1, true);
    memo->EndUpdate();
    const TRect ink = InkBounds(RenderWidget(memo->Widget()), back, band);
    EXPECT_FALSE(ink.IsEmpty());
    memo->BeginUpdate();
    memo->Clear();
    memo->EndUpdate();
    EXPECT_TRUE(InkBounds(RenderWidget(memo->Widget()), back, band).IsEmpty());
    delete f;
}
