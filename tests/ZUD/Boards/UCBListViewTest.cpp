// The notification list written into the event-log window.
#include "ZUD/Boards/UCBListView.h"

#include "SDK/Windows/LogForm.h"
#include "SDK/RichView/RFLine.h"
#include "ZUD/Boards/Data/UnitUserCallBack.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <memory>

using kyttest::InkBounds;
using kyttest::RenderWidget;

TEST(UCBListViewTest, EveryNotificationGetsALineAndFilledOnesTheirPage)
{
    std::vector<TUCBListEntry> entries(3);
    entries[0].Content = QStringLiteral("<b>Совещание</b> в 10:00 <hideifempty answer>ответ получен</hideifempty>");
    entries[0].Values.SetValue(QStringLiteral("answer"), QStringLiteral("да"));
    entries[1].Result = -10;
    entries[2].Content = QStringLiteral("Отчёт готов");

    InstallUCBListView();
    ASSERT_TRUE(static_cast<bool>(UCBViews().ShowList));
    UCBViews().ShowList(entries);
    std::unique_ptr<TLogForm> form(ExistingLogForm());
    ASSERT_NE(form, nullptr);
    TLogMemo *view = form->LogMemo();

    // Separator, page, separator (nothing for the unfilled one), separator, page.
    int lines = 0;
    int texts = 0;
    std::vector<QString> order;
    for (Integer i = 0; i < view->Items()->Count(); ++i) {
        TRFItem *it = view->Items()->GetItemByIndex(i);
        if (dynamic_cast<TRFILine *>(it)) {
            ++lines;
            order.push_back(QStringLiteral("-"));
        } else {
            ++texts;
            order.push_back(QStringLiteral("t"));
        }
    }
    EXPECT_EQ(lines, 3);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), QStringLiteral("-"));
    EXPECT_GT(texts, 0);
    // The entry's own values are left as they were (the reader empties the bag it is given).
    EXPECT_EQ(entries[0].Values.GetValue(QStringLiteral("answer")), QStringLiteral("да"));

    // What a person sees: ink in the view, and a second showing replaces the first list.
    const QImage shown = RenderWidget(view->Widget());
    EXPECT_FALSE(InkBounds(shown, kyttest::ColorAt(shown, shown.width() - 1, shown.height() - 1)).IsEmpty());
    const Integer before = view->Items()->Count();
    UCBViews().ShowList(entries);
    EXPECT_EQ(view->Items()->Count(), before);
    UCBViews().ShowList = nullptr;
}
