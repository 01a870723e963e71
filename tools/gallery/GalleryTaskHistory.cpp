/*
 * Draws the task history view over a temporary database of made-up messages, and builds a form
 * with the task header, its stage bar and hint panels. Both history pictures go through
 * RenderTaskHistory, which sets up the services, users, database and task, then hands a form to
 * one of two painters. The rows and the lookups agree through kGalTaskNum and kGalStart, because a
 * message is found by its number and creation time together. Loads finish through the event loop,
 * so the painters pump it until LoadsApplied reaches the count they need.
 */
#include "tools/gallery/GalleryTaskHistory.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "ZUD/Tasks/MonsterTaskView.h"
#include "ZUD/Tasks/TaskHeaderItems.h"
#include "ZUD/Tasks/TaskStageBar.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFDefStyles.h"
#include "platform/ui/Forms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>

namespace kytgallery {

namespace {

constexpr Cardinal kGalTaskNum = 15;
// Base creation time in seconds: a row's time is this plus its minutes times 60. Being fixed, it
// gives the rows the same dates on every run.
constexpr Cardinal kGalStart = 1765000000;

// Inserts one message of the gallery's task. A non-empty aXml is stored as it is and aText is
// ignored; otherwise aText is wrapped by TXMLTaskMsg. aNum also becomes OPERATION_INCREMENT_ID, so
// a higher message number means a later increment.
void AddHistoryRow(TADOSimpleBridge *aBridge, Cardinal aNum, Integer aSender, Integer aMinutes, const QString &aText,
                   const QString &aParName = QString(), Integer aParStatus = 0, Integer aCurrExec = 0,
                   const QString &aXml = QString())
{
    TXMLTaskMsg x;
    x.SetMsg(aText);
    // The nine values follow the order of the question marks, not of all the columns, since some
    // columns are constants in the text. Message 20 at minute 5 gets kGalStart + 300.
    aBridge->ExecuteSQL(
        QStringLiteral("INSERT INTO HISTORY (MSG_SERID, MSG_NUMID, MSG_TASK_SERID, MSG_TASK_NUMID, MSG_SENDER_ID, "
                       "MSG_DATE_CREATED, MSG_XML, MSG_PAR_NAME, MSG_PAR_STATUS, MSG_MOD_DATE, MSG_MOD_USER_ID, "
                       "MSG_PAR_EXECID, MSG_PAR_CURREXECID, OPERATION_INCREMENT_ID) VALUES "
                       "(1, ?, 1, ?, ?, ?, ?, ?, ?, 0, 0, 0, ?, ?)"),
        QString(),
        {aNum, kGalTaskNum, aSender, kGalStart + static_cast<Cardinal>(aMinutes) * 60,
         aXml.isEmpty() ? x.GetXMLContent() : aXml, aParName, aParStatus, aCurrExec, aNum});
}

void FillHistory(TADOSimpleBridge *aBridge)
{
    AddHistoryRow(aBridge, kGalTaskNum, 1002, 0, QStringLiteral("Подготовить квартальный отчёт по продажам"));
    AddHistoryRow(aBridge, 20, 1002, 5, QStringLiteral("Собрать данные по регионам"), QStringLiteral("1."), 100);
    AddHistoryRow(aBridge, 21, 1002, 6, QStringLiteral("Сверить с бухгалтерией"), QStringLiteral("2."), 200);
    AddHistoryRow(aBridge, 22, 1002, 7, QStringLiteral("Оформить презентацию"), QStringLiteral("3."), 150, 1003);
    AddHistoryRow(aBridge, 23, 1001, 8, QStringLiteral("Согласовать с директором"), QStringLiteral("4."), 210);
    // This row has no text: its XML carries a new status, 140, for par 22, whose own row says 150.
    TXMLTaskMsg change;
    change.AddParStatusTag(1, 22, 140);
    AddHistoryRow(aBridge, 24, 1003, 9, QString(), QString(), 0, 0, change.GetXMLContent());
    // Comment i has number 30 + i and comes 60 + 7 * i minutes after the start. The one text with
    // 80% is i = 6, message 36 at minute 102, right after message 35, which the middle picture
    // edits.
    for (Cardinal i = 0; i < 60; ++i)
        AddHistoryRow(aBridge, 30 + i, i % 2 ? 1001 : 1003, 60 + static_cast<Integer>(i) * 7,
                      i == 6 ? QStringLiteral("Отчёт готов на 80%, осталось приложить графики")
                              : QStringLiteral("Комментарий %1 к ходу работы").arg(i + 1));
}



QImage RenderForm(TForm &aForm)
{
    QImage img(aForm.Widget()->size(), QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so it is cleared before painting.
    img.fill(Qt::transparent);
    aForm.Widget()->render(&img);
    return img;
}

// Shows the form and returns its new view once the first load has been applied. After 60 seconds
// it stops waiting and returns the view as it stands, so a load that never ends can't hang the
// gallery.
TMonsterTaskView *OpenHistoryView(TForm &aForm, TTaskMsg &aTask, Integer aPageSize)
{
    auto *view = new TMonsterTaskView(&aForm);
    view->SetParent(&aForm);
    view->SetAlign(alClient);
    view->CurrentUserID = 1001;
    view->PageSize = aPageSize;
    view->OnUserMessage = [](const QString &) {};
    aForm.Show();
    view->SetSelectedTask(&aTask);
    QElapsedTimer waited;
    waited.start();
    while (view->LoadsApplied() < 1 && waited.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return view;
}

// The task, its pars in each state and a par change, with the search bar in the header.
QImage RenderTopOfHistory(TForm &aForm, TTaskMsg &aTask)
{
    auto *header = new TRFControl(&aForm);
    header->SetStyles(GetDefRFStyles());
    header->SetParent(&aForm);
    header->SetAlign(alTop);
    header->SetHeight(MulDiv(44, aForm.CurrentPPI(), 96));
    header->SetColor(TColor(0xE6D6BB));
    TMonsterTaskView *view = OpenHistoryView(aForm, aTask, 200);
    view->SetHeaderView(header);
    view->SetSearchVisible(true);
    view->runSearch(QStringLiteral("80%"));
    // The task's own row was written at minute 0, so kGalStart alone is its time. The placeholders
    // near it are filled before the formatting below, so that it measures real content.
    view->loadStubItemsNear(view->findItemsWithID(1, kGalTaskNum, kGalStart), 1);
    view->Format(false);
    // The bar's counter waits for the header's own reformat, which the view runs on a timer
    // of the wall clock: run it now, or the picture would depend on the machine's speed.
    header->Format(false);
    view->ScrollTo(0, false);
    QApplication::processEvents();
    QImage img = RenderForm(aForm);
    // The view lets go of the header while both exist; the form that owns them deletes them later.
    view->SetHeaderView(nullptr);
    return img;
}

// A placeholder and a framed search hit in the middle of the history.
QImage RenderMiddleOfHistory(TForm &aForm, TTaskMsg &aTask, TADOSimpleBridge *aBridge)
{
    TMonsterTaskView *view = OpenHistoryView(aForm, aTask, 60);
    view->SetSearchVisible(true);
    view->runSearch(QStringLiteral("80%"));
    // A message edited elsewhere: its group waits as a placeholder until drawn again.
    aBridge->ExecuteSQL(QStringLiteral("UPDATE HISTORY SET OPERATION_INCREMENT_ID=9999 WHERE MSG_NUMID=35"));
    // The edited row now has increment 9999, above the highest one written, 89, so it counts as
    // newer than what the first load took.
    view->ADOSelectNew();
    QElapsedTimer waited;
    waited.start();
    while (view->LoadsApplied() < 2 && waited.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Message 35 is i = 5 in FillHistory, hence minute 60 + 5 * 7 = 95. Its top goes a third of
    // the way down the window, leaving room below for the hit in message 36. If it isn't found,
    // the view stays where it was.
    if (TRFTaskOneMsgItems *edited = view->findItemsWithID(1, 35, kGalStart + (60 + 5 * 7) * 60))
        view->ScrollTo(edited->GetTop() - view->ClientHeight() / 3, false);
    return RenderForm(aForm);
}

// The history of the gallery's task: scrolled to its top (the task, its pars, the search
// bar in a header) or to a placeholder and a search hit in its middle.
QImage RenderTaskHistory(bool aTop)
{
    // Locals are destroyed in reverse order, so the directory is removed last, after the database
    // that was opened in it.
    QTemporaryDir dir;
    TSDKServices sdk;
    TSessionServices session;
    TCatalogServices catalog;
    TTasksDataServices tasksData;
    TBaseCatalogClient catalogs;
    if (auto *users = dynamic_cast<TCatalogUsers *>(catalogs.EnsureExsistCatalog(2, &NewCatalogOf<TCatalogUsers>))) {
        users->AddElement(1001, QStringLiteral("Смирнов Алексей"), QString(), 0);
        users->AddElement(1002, QStringLiteral("Петрова Мария"), QString(), 0);
        users->AddElement(1003, QStringLiteral("Соколов Игорь"), QString(), 0);
    }
    THistoryDatabase db;
    db.OnUserChanged(dir.path(), 1001, false);
    TControlTasks *tasks = AcquireControlTasks();
    tasks->SetCurrentUserID(1001);
    tasks->SetHistoryBridge(db.Bridge());
    FillHistory(db.Bridge());
    // The task is made by hand, not read from the database, so its number, subject and par count
    // must match FillHistory's rows: four pars, numbers 20 to 23.
    TTaskMsg task(1, kGalTaskNum);
    task.ParCount = 4;
    task.ParDoneCount = 2;
    task.Subject = QStringLiteral("Подготовить квартальный отчёт по продажам");
    QImage img;
    {
        // The inner block destroys the form and its view while the task, the bridge and the
        // control object still exist.
        TForm form;
        ApplyFormDPI(&form);
        form.SetClientSize(MulDiv(640, form.CurrentPPI(), 96), MulDiv(620, form.CurrentPPI(), 96));
        form.SetColor(clWhite);
        img = aTop ? RenderTopOfHistory(form, task) : RenderMiddleOfHistory(form, task, db.Bridge());
    }
    tasks->SetHistoryBridge(nullptr);
    ReleaseControlTasks();
    return img;
}

} // namespace

QImage RenderTaskHistoryFixture(int aPPI)
{
    (void)aPPI; // the form takes the density the gallery set
    return RenderTaskHistory(false);
}

QImage RenderTaskHistoryParsFixture(int aPPI)
{
    (void)aPPI;
    return RenderTaskHistory(true);
}

TCustomForm *BuildTaskHeader()
{
    auto *f = new TForm();
    f->SetBounds(100, 100, 820, 170);
    f->SetColor(clWhite);
    auto *view = new TRFControlOneTaskHeader(f);
    view->SetAlign(alClient);
    view->SetParent(f);
    view->SetColor(clWhite);
    view->BeginUpdate();
    auto *header = new TRFITaskMsgHeader(view->Items());
    view->Items()->AddItem(header, true);
    header->ApplyCaptionParaStyle(view);
    header->CaptionItem->SetCaption(QStringLiteral("A15  Подготовить квартальный отчёт по продажам"));
    header->CaptionItem->setNewImageIndex(GetResourceImageIndex(QStringLiteral("SVG_TASK_STATUS"), 0, 18));
    auto *bar = new TRFITaskStageBar(view->Items());
    view->Items()->AddItem(bar, true);
    bar->setBreakLineInfo(true, true);
    TCustomImageList *images = GetVGPImageContainer()->getImageList(16);
    // The cast is unchecked, so it relies on the container's 16-pixel list being a TVGPImageList.
    auto *vgp = static_cast<TVGPImageList *>(images);
    const Integer done = vgp->getImageIndex(QStringLiteral("SVG_CIRCLE_DARK_BLUE"));
    bar->SetImages(images, done, done, done, vgp->getImageIndex(QStringLiteral("SVG_CIRCLE_BTN_EMPTY")));
    bar->SetCurrentStageKey(125);
    bar->SetParsCount(3, 1);
    TRFIHintPanel::makeHintPanel(view->Items(), QStringLiteral("Задача отложена"),
                                 QStringLiteral("до 20.12.26; изменения сроков видны всем участникам"),
                                 QStringLiteral("Возобновить"), GetResourceImageIndex(QStringLiteral("SVG_ALARM_CLOCK_GRAY"), 0, 16),
                                 TColor(0xD0F4FF), true);
    // The last argument is false here, unlike the panel above: this one is added but hidden.
    TRFIHintPanel::makeHintPanel(view->Items(), QString(), QStringLiteral("скрытая панель"), QString(), -1,
                                 TColor(0xD0F4FF), false);
    view->EndUpdate();
    return f;
}

} // namespace kytgallery
