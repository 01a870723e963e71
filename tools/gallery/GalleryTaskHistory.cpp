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
#include "platform/ui/Forms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>

namespace kytgallery {

namespace {

constexpr Cardinal kGalTaskNum = 15;
constexpr Cardinal kGalStart = 1765000000;

void AddHistoryRow(TADOSimpleBridge *aBridge, Cardinal aNum, Integer aSender, Integer aMinutes, const QString &aText,
                   const QString &aParName = QString(), Integer aParStatus = 0)
{
    TXMLTaskMsg x;
    x.SetMsg(aText);
    aBridge->ExecuteSQL(
        QStringLiteral("INSERT INTO HISTORY (MSG_SERID, MSG_NUMID, MSG_TASK_SERID, MSG_TASK_NUMID, MSG_SENDER_ID, "
                       "MSG_DATE_CREATED, MSG_XML, MSG_PAR_NAME, MSG_PAR_STATUS, MSG_MOD_DATE, MSG_MOD_USER_ID, "
                       "MSG_PAR_EXECID, MSG_PAR_CURREXECID, OPERATION_INCREMENT_ID) VALUES "
                       "(1, ?, 1, ?, ?, ?, ?, ?, ?, 0, 0, 0, 0, ?)"),
        QString(),
        {aNum, kGalTaskNum, aSender, kGalStart + static_cast<Cardinal>(aMinutes) * 60, x.GetXMLContent(), aParName,
         aParStatus, aNum});
}

void FillHistory(TADOSimpleBridge *aBridge)
{
    AddHistoryRow(aBridge, kGalTaskNum, 1002, 0, QStringLiteral("Подготовить квартальный отчёт по продажам"));
    AddHistoryRow(aBridge, 20, 1002, 5, QStringLiteral("Собрать данные по регионам"), QStringLiteral("1."), 100);
    AddHistoryRow(aBridge, 21, 1002, 6, QStringLiteral("Сверить с бухгалтерией"), QStringLiteral("2."), 200);
    AddHistoryRow(aBridge, 22, 1002, 7, QStringLiteral("Оформить презентацию"), QStringLiteral("3."), 150);
    for (Cardinal i = 0; i < 60; ++i)
        AddHistoryRow(aBridge, 30 + i, i % 2 ? 1001 : 1003, 60 + static_cast<Integer>(i) * 7,
                      i == 6 ? QStringLiteral("Отчёт готов на 80%, осталось приложить графики")
                              : QStringLiteral("Комментарий %1 к ходу работы").arg(i + 1));
}

} // namespace

QImage RenderTaskHistoryFixture(int aPPI)
{
    (void)aPPI; // the form takes the density the gallery set
    QTemporaryDir dir;
    TSDKServices sdk;
    TSessionServices session;
    TCatalogServices catalog;
    TUIServicesSet ui;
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
    TTaskMsg task(1, kGalTaskNum);
    task.ParCount = 3;
    task.ParDoneCount = 1;
    QImage img;
    {
        TForm form;
        ApplyFormDPI(&form);
        form.SetClientSize(MulDiv(640, form.CurrentPPI(), 96), MulDiv(620, form.CurrentPPI(), 96));
        form.SetColor(clWhite);
        auto *view = new TMonsterTaskView(&form);
        view->SetParent(&form);
        view->SetAlign(alClient);
        form.Show();
        view->SetSelectedTask(&task);
        QElapsedTimer waited;
        waited.start();
        while (view->LoadsApplied() < 1 && waited.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        view->OnUserMessage = [](const QString &) {};
        view->SetSearchVisible(true);
        view->runSearch(QStringLiteral("80%"));
        // A message edited elsewhere: its group waits as a placeholder until drawn again.
        db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE HISTORY SET OPERATION_INCREMENT_ID=9999 WHERE MSG_NUMID=35"));
        view->ADOSelectNew();
        while (view->LoadsApplied() < 2 && waited.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        // The placeholder and the framed search hit under it in the middle of the view.
        if (TRFTaskOneMsgItems *edited = view->findItemsWithID(1, 35, kGalStart + (60 + 5 * 7) * 60))
            view->ScrollTo(edited->GetTop() - view->ClientHeight() / 3, false);
        img = QImage(form.Widget()->size(), QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        form.Widget()->render(&img);
    }
    tasks->SetHistoryBridge(nullptr);
    ReleaseControlTasks();
    return img;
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
    auto *vgp = static_cast<TVGPImageList *>(images);
    const Integer done = vgp->getImageIndex(QStringLiteral("SVG_CIRCLE_DARK_BLUE"));
    bar->SetImages(images, done, done, done, vgp->getImageIndex(QStringLiteral("SVG_CIRCLE_BTN_EMPTY")));
    bar->SetCurrentStageKey(125);
    bar->SetParsCount(3, 1);
    TRFIHintPanel::makeHintPanel(view->Items(), QStringLiteral("Задача отложена"),
                                 QStringLiteral("до 20.12.26; изменения сроков видны всем участникам"),
                                 QStringLiteral("Возобновить"), GetResourceImageIndex(QStringLiteral("SVG_ALARM_CLOCK_GRAY"), 0, 16),
                                 TColor(0xD0F4FF), true);
    TRFIHintPanel::makeHintPanel(view->Items(), QString(), QStringLiteral("скрытая панель"), QString(), -1,
                                 TColor(0xD0F4FF), false);
    view->EndUpdate();
    return f;
}

} // namespace kytgallery
