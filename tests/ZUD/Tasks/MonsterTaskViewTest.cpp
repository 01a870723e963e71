// The history view of a task over a history database of its own: the empty task, the paged
// first load with placeholders, the changed row read alone, scrolling to a message of a page
// not yet read, the literal search inside message texts, the drops and closing the view while
// a load runs.
#include "ZUD/Tasks/MonsterTaskView.h"

#include "SDK/IniFileEx.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "ZUD/Tasks/TaskMsgItems.h"
#include "SDK/RichView/RFStatic.h"
#include "SDK/Windows/MsgSearch.h"
#include "platform/ui/StdCtrls.h"

#include <QApplication>
#include "platform/ui/Forms.h"
#include "SDK/AppPaths.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTCheckBox.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "tests/support/UiHarness.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>
#include <QTest>

#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

constexpr Integer kTvMe = 1001;
constexpr Cardinal kTvT0 = 1700000000;
constexpr Integer kTvTaskSer = 5;
constexpr Cardinal kTvTaskNum = 100;

QString TvXmlOf(const QString &aText, const QString &aParName = QString())
{
    TXMLTaskMsg x;
    x.SetMsg(aText);
    if (!aParName.isEmpty())
        x.AddParNameTag(0, 0, aParName);
    return x.GetXMLContent();
}

struct MonsterTaskViewTest : ::testing::Test
{
    MonsterTaskViewTest()
    {
        db.OnUserChanged(dir.path(), kTvMe, false);
        tasks = AcquireControlTasks();
        tasks->SetCurrentUserID(kTvMe);
        tasks->SetHistoryBridge(db.Bridge());
        form = std::make_unique<TForm>();
        form->SetBounds(0, 0, 700, 500);
        view = new TMonsterTaskView(form.get());
        view->SetParent(form.get());
        view->SetAlign(alClient);
        view->OnUserMessage = [this](const QString &aText) { shown << aText; };
        form->Show();
    }
    ~MonsterTaskViewTest() override
    {
        form.reset();
        tasks->SetHistoryBridge(nullptr);
        ReleaseControlTasks();
    }
    // Message aNum of the task, aMinutes after the start.
    void Row(Cardinal aNum, Integer aMinutes, const QString &aXml, const QString &aParName = QString(),
             Integer aParStatus = 0, Integer aIncrement = -1)
    {
        ASSERT_TRUE(db.Bridge()->ExecuteSQL(
            QStringLiteral("INSERT INTO HISTORY (MSG_SERID, MSG_NUMID, MSG_TASK_SERID, MSG_TASK_NUMID, MSG_SENDER_ID, "
                           "MSG_DATE_CREATED, MSG_XML, MSG_PAR_NAME, MSG_PAR_STATUS, MSG_MOD_DATE, MSG_MOD_USER_ID, "
                           "MSG_PAR_EXECID, MSG_PAR_CURREXECID, OPERATION_INCREMENT_ID) VALUES "
                           "(?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, 0, ?)"),
            QString(),
            {kTvTaskSer, aNum, kTvTaskSer, kTvTaskNum, kTvMe, kTvT0 + static_cast<Cardinal>(aMinutes) * 60, aXml, aParName,
             aParStatus, aIncrement < 0 ? static_cast<Integer>(aNum) : aIncrement}));
    }
    void Rows(Integer aCount)
    {
        db.Bridge()->ExecuteSQL(QStringLiteral("BEGIN"));
        for (Integer i = 0; i < aCount; ++i)
            Row(kTvTaskNum + static_cast<Cardinal>(i), i, TvXmlOf(QStringLiteral("message %1").arg(i)));
        db.Bridge()->ExecuteSQL(QStringLiteral("COMMIT"));
    }
    void Open()
    {
        task.ParCount = 0;
        view->SetSelectedTask(&task);
    }
    bool WaitLoads(Integer aCount)
    {
        return kyttest::WaitUntil([&] { return view->LoadsApplied() >= aCount; });
    }
    std::vector<TRFTaskOneMsgItems *> Groups() const
    {
        std::vector<TRFTaskOneMsgItems *> out;
        for (Integer d = 0; d < view->Items()->Count(); ++d)
            if (auto *day = dynamic_cast<TRFItems *>(view->Items()->GetItemByIndex(d)))
                for (Integer i = 0; i < day->Count(); ++i)
                    if (auto *g = dynamic_cast<TRFTaskOneMsgItems *>(day->GetItemByIndex(i)))
                        out.push_back(g);
        return out;
    }

    kyttest::TScopedServices<TTasksDataServices> sets;
    QTemporaryDir dir;
    THistoryDatabase db;
    TControlTasks *tasks = nullptr;
    TTaskMsg task{kTvTaskSer, kTvTaskNum};
    std::unique_ptr<TForm> form;
    TMonsterTaskView *view = nullptr;
    QStringList shown;
};

TEST_F(MonsterTaskViewTest, ATaskWithoutRowsLeavesTheViewEmpty)
{
    EXPECT_EQ(view->LoadingState(), TMVLoadingState::mvlsNone);
    EXPECT_FALSE(view->BusyVisible());
    Open();
    // The read is handed over on the main thread, so it cannot have ended yet: the busy
    // overlay shows at once over the empty view, and goes when the load is applied.
    EXPECT_TRUE(view->BusyVisible());
    ASSERT_TRUE(WaitLoads(1));
    EXPECT_FALSE(view->BusyVisible());
    EXPECT_EQ(view->LoadingState(), TMVLoadingState::mvlsWaitForNew);
    EXPECT_EQ(view->Items()->Count(), 0);
    EXPECT_TRUE(view->isEmpty());
    ASSERT_NE(view->ParLinkPanel(), nullptr);
    EXPECT_FALSE(view->ParLinkPanel()->Visible());
}

// Each page of a task's conversation is a walk of an index of the task's rows in the
// conversation's order, and its changed rows a look-up by their change counter: nothing
// goes through all the task's rows for a screen.
TEST_F(MonsterTaskViewTest, EveryPageReadIsServedByTheTasksOrderIndex)
{
    Rows(250);
    view->PageSize = 100;
    const auto planOf = [this](const TSQLCommand &aCommand) {
        TBridgeSelect plan(db.Bridge());
        plan.Execute(QStringLiteral("EXPLAIN QUERY PLAN ") + aCommand.SQL, aCommand.Params);
        QStringList steps;
        for (; !plan.Eof(); plan.MoveNext())
            steps << plan.FieldStr(3);
        return steps.join(QStringLiteral(" | "));
    };
    Open();
    std::vector<std::pair<const char *, QString>> plans{{"first page", planOf(view->getSqlString(false))}};
    ASSERT_TRUE(WaitLoads(1));
    plans.emplace_back("the page above", planOf(view->getSqlString(false)));
    for (const auto &[what, text] : plans) {
        EXPECT_TRUE(text.contains(QStringLiteral("USING INDEX HISTORY_TASK_ORDER"))) << what << ": " << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("TEMP B-TREE"))) << what << ": " << text.toStdString();
    }
    // The changed rows are looked up by their change counter (the few found are then sorted).
    const QString changed = planOf(view->getSqlString(true));
    EXPECT_TRUE(changed.contains(QStringLiteral("OPERATION_INCREMENT_ID>?"))) << changed.toStdString();
}

TEST_F(MonsterTaskViewTest, FirstLoadIsPagedAndAChangedRowIsReadAloneInItsPlace)
{
    Rows(250);
    // An old message is a par: the par link panel names it before its page is read.
    ASSERT_TRUE(db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE HISTORY SET MSG_PAR_NAME='1.', MSG_PAR_STATUS=100 WHERE MSG_NUMID=?"),
                                        QString(), {kTvTaskNum + 3}));
    view->PageSize = 100;
    Open();
    ASSERT_TRUE(WaitLoads(1));
    EXPECT_TRUE(view->ParLinkPanel()->Visible());
    ASSERT_EQ(view->ParLinkPanel()->Items()->Count(), 1);
    TRFItem *label = view->ParLinkPanel()->Items()->GetItemByIndex(0);
    EXPECT_EQ(label->IntTag(), static_cast<Integer>(kTvTaskNum + 3));
    EXPECT_EQ(label->getVisibility(), 1);
    EXPECT_EQ(view->findItemsWithID(kTvTaskSer, static_cast<Integer>(kTvTaskNum + 3), kTvT0 + 3 * 60), nullptr);
    // The newest page only, oldest at the top, placeholders except near the newest.
    EXPECT_EQ(view->LastLoadedCount(), 100);
    std::vector<TRFTaskOneMsgItems *> groups = Groups();
    ASSERT_EQ(groups.size(), 100u);
    EXPECT_EQ(groups.front()->NumID(), static_cast<Integer>(kTvTaskNum + 150));
    EXPECT_EQ(groups.back()->NumID(), static_cast<Integer>(kTvTaskNum + 249));
    EXPECT_TRUE(view->HasMoreTopPages());
    EXPECT_FALSE(groups.back()->IsStub());
    EXPECT_FALSE(groups[100 - 27]->IsStub());
    EXPECT_TRUE(groups[100 - 28]->IsStub());
    EXPECT_TRUE(groups.front()->IsStub());
    EXPECT_EQ(view->MaxOperationIncrement(), kTvTaskNum + 249);

    // Message 200 is edited elsewhere: its change counter rises above every other.
    ASSERT_TRUE(db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE HISTORY SET MSG_XML=?, OPERATION_INCREMENT_ID=? WHERE MSG_NUMID=?"),
                                        QString(), {TvXmlOf(QStringLiteral("edited")), 9999, kTvTaskNum + 200}));
    TRFTaskOneMsgItems *edited = groups[50];
    ASSERT_EQ(edited->NumID(), static_cast<Integer>(kTvTaskNum + 200));
    edited->FillFromStub(view);
    ASSERT_FALSE(edited->IsStub());
    view->ADOSelectNew();
    ASSERT_TRUE(WaitLoads(2));
    EXPECT_EQ(view->LastLoadedCount(), 1);
    groups = Groups();
    ASSERT_EQ(groups.size(), 100u);
    EXPECT_EQ(groups[50], edited);
    EXPECT_TRUE(edited->IsStub());
    EXPECT_EQ(edited->Msg()->MsgXMLTemp(), TvXmlOf(QStringLiteral("edited")));
    EXPECT_EQ(view->MaxOperationIncrement(), 9999u);
}

TEST_F(MonsterTaskViewTest, ScrollingToAMessageOfAPageNotReadLoadsAndScrolls)
{
    Rows(250);
    view->PageSize = 100;
    Open();
    ASSERT_TRUE(WaitLoads(1));
    ASSERT_EQ(view->findItemsWithID(kTvTaskSer, static_cast<Integer>(kTvTaskNum + 3), kTvT0 + 3 * 60), nullptr);
    view->scrollToInnerMsg(kTvTaskSer, static_cast<Integer>(kTvTaskNum + 3));
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        return view->findItemsWithID(kTvTaskSer, static_cast<Integer>(kTvTaskNum + 3), kTvT0 + 3 * 60) != nullptr &&
               view->LoadsApplied() >= 3;
    }));
    TRFTaskOneMsgItems *target = view->findItemsWithID(kTvTaskSer, static_cast<Integer>(kTvTaskNum + 3), kTvT0 + 3 * 60);
    EXPECT_EQ(Groups().size(), 250u);
    EXPECT_FALSE(target->IsStub());
    EXPECT_TRUE(target->Has(dipHighLiteScrolledToThis));
    EXPECT_TRUE(view->ScrollFixedByUser());
    EXPECT_LT(target->GetTop() - view->ScrollY(), view->ClientHeight());
    EXPECT_GE(target->GetTop() + target->GetHeight() - view->ScrollY(), 0);
    EXPECT_TRUE(shown.isEmpty());
    // A message that does not exist says so.
    view->scrollToInnerMsg(kTvTaskSer, 1);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], QStringLiteral("Сообщение №5:1 не найдено"));
}

TEST_F(MonsterTaskViewTest, SearchIsLiteralAndOnlyInMessageTexts)
{
    Row(kTvTaskNum, 0, TvXmlOf(QStringLiteral("Задача")));
    Row(kTvTaskNum + 1, 1, TvXmlOf(QStringLiteral("готово на 50%")));
    Row(kTvTaskNum + 2, 2, TvXmlOf(QStringLiteral("готово на 500 штук")));
    Row(kTvTaskNum + 3, 3, TvXmlOf(QStringLiteral("пункт"), QStringLiteral("50% этап")), QStringLiteral("50% этап"), 100);
    Row(kTvTaskNum + 4, 4, TvXmlOf(QStringLiteral("5_0 и 50 и 5\\0")));
    {
        // A change of the par's status: its change line names the par.
        TXMLTaskMsg x;
        x.AddParStatusTag(kTvTaskSer, static_cast<Integer>(kTvTaskNum + 3), 140);
        Row(kTvTaskNum + 5, 5, x.GetXMLContent());
    }
    Open();
    ASSERT_TRUE(WaitLoads(1));
    view->SetSearchVisible(true);
    struct TCase
    {
        QString Text;
        std::vector<Cardinal> Hits;
    };
    for (const TCase &c : {TCase{QStringLiteral("50%"), {kTvTaskNum + 1}}, TCase{QStringLiteral("5_0"), {kTvTaskNum + 4}},
                           TCase{QStringLiteral("50"), {kTvTaskNum + 1, kTvTaskNum + 2, kTvTaskNum + 4}},
                           TCase{QStringLiteral("ЭТАП"), {}}, TCase{QStringLiteral("5\\0"), {kTvTaskNum + 4}}}) {
        shown.clear();
        view->runSearch(c.Text);
        std::vector<Cardinal> hits;
        for (const TTaskMsgHit &h : view->SearchResult())
            hits.push_back(h.NumID);
        EXPECT_EQ(hits, c.Hits) << c.Text.toStdString();
        if (c.Hits.empty()) {
            EXPECT_EQ(shown, QStringList{QStringLiteral("Cтрока \"ЭТАП\" не найдена")});
        }
    }
    view->runSearch(QStringLiteral("50%"));
    EXPECT_TRUE(view->getIsInSearchResult(kTvTaskSer, static_cast<Integer>(kTvTaskNum + 1)));
    // The par reference of a message shows the par's name and leads to it.
    TRFTaskOneMsgItems *withRef = view->findItemsWithID(kTvTaskSer, static_cast<Integer>(kTvTaskNum + 5), kTvT0 + 5 * 60);
    ASSERT_NE(withRef, nullptr);
    withRef->FillFromStub(view);
    TRFIParName *ref = nullptr;
    for (Integer i = 0; i < withRef->Count() && !ref; ++i)
        ref = dynamic_cast<TRFIParName *>(withRef->GetItemByIndex(i));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->Caption(), QStringLiteral("50% этап"));
    EXPECT_TRUE(view->FUnkParList.empty());
    EXPECT_FALSE(view->getIsInSearchResult(kTvTaskSer, static_cast<Integer>(kTvTaskNum + 3)));
}

// A click in the middle of an item of aView.
void TvClick(TRFControl *aView, TRFItem *aItem)
{
    const TRect r = aItem->ItemRect(true);
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - aView->ScrollY());
    QTest::mouseMove(aView->Widget(), at);
    QTest::mouseClick(aView->Widget(), Qt::LeftButton, {}, at);
}

TEST_F(MonsterTaskViewTest, TheSearchBarInTheWindowHeaderSearchesStepsAndCloses)
{
    Row(kTvTaskNum, 0, TvXmlOf(QStringLiteral("Задача")));
    Row(kTvTaskNum + 1, 1, TvXmlOf(QStringLiteral("готово на 50%")));
    Row(kTvTaskNum + 2, 2, TvXmlOf(QStringLiteral("ещё 50 штук")));
    auto *header = new TRFControl(form.get());
    header->SetStyles(view->Styles());
    header->SetParent(form.get());
    header->SetAlign(alTop);
    header->SetHeight(60);
    TRFICaption::addCaption(header->Items(), QStringLiteral("Задача №5-100"), 0);
    Open();
    ASSERT_TRUE(WaitLoads(1));
    view->SetHeaderView(header);
    view->SetSearchVisible(true);
    TRFISearchMsgFilter *bar = view->SearchPanel();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(header->Items()->IndexOf(bar), 0);
    EXPECT_EQ(bar->getVisibility(), 1);
    QApplication::processEvents();
    ASSERT_NE(bar->Edit()->EditControl(), nullptr);
    QTest::keyClicks(bar->Edit()->EditControl()->Widget(), QStringLiteral("50"));
    TvClick(header, bar->SearchButton());
    ASSERT_EQ(view->SearchResult().size(), 2u);
    EXPECT_EQ(bar->TotalCountResult(), 2);
    EXPECT_EQ(bar->CurrentResultPosition(), 1);
    EXPECT_TRUE(view->getIsInSearchResult(kTvTaskSer, static_cast<Integer>(kTvTaskNum + 1)));
    // One step up: the older hit.
    header->Format(false);
    TvClick(header, bar->BtnUp());
    EXPECT_EQ(bar->CurrentResultPosition(), 2);
    EXPECT_TRUE(shown.isEmpty());
    // Hidden (another task's view shows), the bar and the par link panel go with the view.
    task.ParCount = 1;
    view->SetVisible(false);
    EXPECT_NE(bar->getVisibility(), 1);
    EXPECT_FALSE(view->ParLinkPanel()->Visible());
    view->SetVisible(true);
    EXPECT_EQ(bar->getVisibility(), 1);
    EXPECT_TRUE(view->ParLinkPanel()->Visible());
    header->Format(false);
    TvClick(header, bar->CloseButton());
    EXPECT_FALSE(view->SearchVisible());
    EXPECT_NE(bar->getVisibility(), 1);
    EXPECT_FALSE(view->getIsInSearchResult(kTvTaskSer, static_cast<Integer>(kTvTaskNum + 1)));
    // The bar is made once; the header going first leaves the view without it.
    view->SetSearchVisible(true);
    EXPECT_EQ(view->SearchPanel(), bar);
    delete header;
    EXPECT_EQ(view->SearchPanel(), nullptr);
}

TEST_F(MonsterTaskViewTest, TheSearchPositionFollowsWhatTheViewShows)
{
    Rows(120);
    // Two hits far apart: an old message and a new one.
    for (Cardinal n : {kTvTaskNum + 5, kTvTaskNum + 115})
        ASSERT_TRUE(db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE HISTORY SET MSG_XML=? WHERE MSG_NUMID=?"), QString(),
                                            {TvXmlOf(QStringLiteral("итог недели")), n}));
    auto *header = new TRFControl(form.get());
    header->SetStyles(view->Styles());
    header->SetParent(form.get());
    header->SetAlign(alTop);
    header->SetHeight(60);
    view->PageSize = 200;
    Open();
    ASSERT_TRUE(WaitLoads(1));
    // The step of the placeholder timer fills the groups at the middle of the view, wherever
    // the view is scrolled.
    TRFTaskOneMsgItems *middle = Groups()[30];
    ASSERT_TRUE(middle->IsStub());
    view->ScrollTo(middle->GetTop() + middle->GetHeight() / 2 - view->ClientHeight() / 2, false);
    view->fillStubsAtViewMiddle();
    EXPECT_FALSE(middle->IsStub());
    view->SetHeaderView(header);
    view->SetSearchVisible(true);
    view->runSearch(QStringLiteral("итог"));
    TRFISearchMsgFilter *bar = view->SearchPanel();
    ASSERT_EQ(bar->TotalCountResult(), 2);
    EXPECT_EQ(bar->CurrentResultPosition(), 1);
    // At the top the older hit is the one shown.
    view->ScrollTo(0, false);
    const QPoint at(view->ClientWidth() / 2, view->ClientHeight() / 2);
    QTest::mouseClick(view->Widget(), Qt::LeftButton, {}, at);
    EXPECT_EQ(bar->CurrentResultPosition(), 2);
    // The scroll-down button brings back the newest.
    view->UpdateFloatButtons();
    ASSERT_TRUE(view->btnScrollDown()->Visible());
    TWTSpeedButton *down = view->btnScrollDown();
    QTest::mouseClick(down->Parent()->Widget(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(down->Left() + down->Width() / 2, down->Top() + down->Height() / 2));
    QApplication::processEvents();
    EXPECT_EQ(bar->CurrentResultPosition(), 1);
}

// The question of a drop: its text is noted, the box ticked or not, OK or Cancel clicked.
struct TTvDropAnswer
{
    int Asked = 0;
    QString Text;
    void Arm(bool aTick, bool aOk)
    {
        kyttest::WhenModal([this, aTick, aOk](QWidget *aWidget) {
            TMessageForm *form = nullptr;
            for (TCustomForm *f : Screen().Forms())
                if (f->Widget() == aWidget)
                    form = dynamic_cast<TMessageForm *>(f);
            ASSERT_NE(form, nullptr);
            ++Asked;
            Text = form->Message()->Caption();
            ASSERT_NE(form->CheckBox(), nullptr);
            EXPECT_EQ(form->CheckBox()->Caption(), QStringLiteral("Больше не показывать это сообщение"));
            EXPECT_EQ(form->FindButton(mrOk)->Caption(), QStringLiteral("Послать ссылку"));
            if (aTick) {
                QWidget *box = form->CheckBox()->Widget();
                QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(box->height() / 2, box->height() / 2));
            }
            QWidget *button = form->FindButton(aOk ? mrOk : mrCancel)->Widget();
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(button->width() / 2, button->height() / 2));
        });
    }
};

TEST_F(MonsterTaskViewTest, DropsAskOnceForImagesAndCopyWithCtrlOnlyWithSharedFolders)
{
    Row(kTvTaskNum, 0, TvXmlOf(QStringLiteral("Задача")));
    Open();
    ASSERT_TRUE(WaitLoads(1));
    const QString profile = ProfileIniFileName();
    SetProfileIniFileName(dir.filePath(QStringLiteral("profile.ini")));
    TIniFileEx *ini = AcquireIniFileEx();
    kyttest::TScopeExit restore([&] {
        ReleaseIniFileEx();
        SetProfileIniFileName(profile);
    });
    TTvDropAnswer answer;
    answer.Arm(true, true);
    QStringList files{QStringLiteral("/tmp/a.png"), QStringLiteral("/tmp/b.txt")};
    view->OnBeforeDropFiles(files, false, false, nullptr);
    EXPECT_EQ(answer.Asked, 1);
    EXPECT_TRUE(answer.Text.startsWith(QStringLiteral("Вы посылаете ссылку на изображение.")));
    EXPECT_EQ(files.size(), 2);
    EXPECT_TRUE(ini->reStoreBoolSetting(QStringLiteral("chAskPressShiftDropImage"), false));
    view->OnBeforeDropFiles(files, false, false, nullptr);
    EXPECT_EQ(answer.Asked, 1);
    EXPECT_EQ(files.size(), 2);

    // Ctrl without shared folders: the files stay, to go as links.
    view->OnBeforeDropFiles(files, true, false, nullptr);
    EXPECT_EQ(files.size(), 2);
    // Ctrl with them: the copy window takes the files for the task's folder.
    QString copiedTo;
    QStringList copied;
    view->TaskFolderOf = [](const QString &aNumber) { return QStringLiteral("/share/tasks/") + aNumber; };
    view->CopyFilesToTaskFolder = [&](const QString &aNumber, const QStringList &aFiles, TWinControl *) {
        copiedTo = aNumber;
        copied = aFiles;
        return true;
    };
    view->OnBeforeDropFiles(files, true, false, nullptr);
    EXPECT_TRUE(files.isEmpty());
    EXPECT_EQ(copiedTo, task.StrNumber());
    EXPECT_EQ(copied, (QStringList{QStringLiteral("/tmp/a.png"), QStringLiteral("/tmp/b.txt")}));
    // Another file asks, naming the task's folder; Cancel leaves nothing to drop.
    answer.Arm(false, false);
    QStringList other{QStringLiteral("/tmp/c.txt")};
    view->OnBeforeDropFiles(other, false, false, nullptr);
    EXPECT_EQ(answer.Asked, 2);
    EXPECT_TRUE(other.isEmpty());
    EXPECT_TRUE(answer.Text.contains(QStringLiteral("/share/tasks/") + task.StrNumber()));
    EXPECT_FALSE(ini->reStoreBoolSetting(QStringLiteral("chAskPressCtrlDropFile"), false));
}

TEST_F(MonsterTaskViewTest, ClosingTheWindowWhileALoadRunsNeitherHangsNorApplies)
{
    Rows(300);
    int applied = 0;
    view->OnParsCounted = [&](Integer, Integer) { ++applied; };
    // The history is locked by another thread: the load is running, waiting for it.
    std::mutex started;
    started.lock();
    std::thread locker([&] {
        THistoryDBGuard guard;
        started.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    started.lock();
    Open();
    form.reset(); // the view goes with its window
    locker.join();
    EXPECT_EQ(applied, 0);

    // A load that has read its rows and waits for the main thread to take them.
    form = std::make_unique<TForm>();
    view = new TMonsterTaskView(form.get());
    view->SetParent(form.get());
    view->OnParsCounted = [&](Integer, Integer) { ++applied; };
    Open();
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the main thread busy
    form.reset();
    EXPECT_EQ(applied, 0);
    started.unlock();
}

} // namespace

// The floating buttons stand in a column of their own at the right: scrolled anywhere, no
// row of the history (its "…" menu button at its right end) runs under them.
TEST_F(MonsterTaskViewTest, TheFloatingButtonsStandBesideEveryRow)
{
    Rows(40);
    Open();
    ASSERT_TRUE(WaitLoads(1));
    const std::vector<TRFTaskOneMsgItems *> groups = Groups();
    ASSERT_GT(groups.size(), 10u);
    TRFTaskOneMsgItems *middle = groups[groups.size() / 2];
    view->ScrollTo(middle->GetTop() - view->ClientHeight() / 2, false);
    view->UpdateFloatButtons();
    ASSERT_TRUE(view->btnNewMessage()->Visible());
    ASSERT_TRUE(view->btnScrollUp()->Visible());
    ASSERT_TRUE(view->btnScrollDown()->Visible());
    Integer column = view->ClientWidth();
    for (TWTSpeedButton *b : {view->btnNewMessage(), view->btnScrollUp(), view->btnScrollDown()})
        column = std::min(column, b->Left());
    for (TRFTaskOneMsgItems *g : Groups()) {
        const TRect r = g->ItemRect(false);
        EXPECT_LE(r.Right - view->ScrollX(), column) << "row at " << r.Top;
    }
}
