/*
 * Pictures the new-task window as a task, a draft and a template, and the period frame in four
 * repeat kinds and with a rejected month. The task pictures share one routine, which fills the
 * window according to its type. The period pictures put a single frame on a bare dialog, load
 * settings strings into it and grab the dialog after each. The images are then stacked in a column
 * or set side by side.
 */
#include "tools/gallery/GalleryTaskForm.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Tasks/FormTaskNew.h"
#include "ZUD/Tasks/FramePeriodTask.h"
#include "ZUD/Tasks/TasksServices.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "tools/gallery/GalleryTaskPeople.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <QPainter>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

QImage Grab(QWidget *aWidget)
{
    QImage img(aWidget->size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    aWidget->render(&img);
    return img;
}

// Adds up sizes along the chosen direction and takes the largest across it, with a gap of 8 after
// each image. Two images 200 high in a column give a height of 416, and the second starts at 208.
QImage Stack(const std::vector<QImage> &aImages, bool aSideBySide)
{
    int w = 0, h = 0;
    for (const QImage &i : aImages) {
        w = aSideBySide ? w + i.width() + 8 : std::max(w, i.width());
        h = aSideBySide ? std::max(h, i.height()) : h + i.height() + 8;
    }
    QImage out(w, h, QImage::Format_ARGB32);
    out.fill(QColor(0x3A, 0x6E, 0xA5));
    QPainter p(&out);
    int at = 0;
    for (const QImage &i : aImages) {
        p.drawImage(aSideBySide ? QPoint(at, 0) : QPoint(0, at), i);
        at += (aSideBySide ? i.width() : i.height()) + 8;
    }
    return out;
}

// The task window as the program opens it: a new task or template with the user as its
// customer, or a draft reopened with its people, importance and dates.
QImage RenderTaskForm(TNewTaskType aType)
{
    // Locals die in reverse order, so the form declared after these goes first, while services and
    // people are still there.
    TSDKServices sdk;
    TSessionServices session;
    TCatalogServices catalog;
    TTasksServices tasks;
    TGalleryTaskPeople people;
    std::unique_ptr<TFormTaskNew> form(new TFormTaskNew(nullptr));
    const bool draft = aType == nttEditDraft || aType == nttEditSkin;
    // A draft starts with customer 0, because LoadFromTask brings in its own customer below.
    form->Init(people.Container(), draft ? 0 : TGalleryTaskPeople::kMe, 0, 0);
    // The same pair of ids as the task loaded below, set before the type is.
    if (draft)
        form->SetSourceIDs(3, 1250);
    form->SetTaskType(aType);
    if (draft) {
        TTaskMsg task(3, 1250);
        task.State = TASK_STATE_DRAFT;
        task.CustomerID = TGalleryTaskPeople::kMe;
        task.ExecutorID = TGalleryTaskPeople::kMaria;
        task.TesterID = TGalleryTaskPeople::kIgor;
        task.Priority = 3;
        // Two separate bits, 10 in all.
        task.RightValue = 2 | 8;
        task.DateBegin = 1800003600;
        // Lies 432000 after DateBegin, the seconds of five days.
        task.DateEnd = 1800435600;
        form->LoadFromTask(task);
    }
    if (IsSkinTaskType(aType)) {
        form->eSkinName->SetText(QStringLiteral("Еженедельный отчёт отдела продаж"));
        // The period text is put in ready-made; no period is worked out for it here.
        form->PPeriodCpt->SetCaption(QStringLiteral("еженедельно повторять каждую 1 неделю в следующие дни: понедельник начало: 12.01.2027 09:00"));
    }
    // Written after LoadFromTask, so the text shown is this one in every case.
    form->rMsg->SetText(draft ? QStringLiteral("Согласовать с поставщиком график отгрузок на январь\n1. Запросить график\n2. Сверить с остатками")
                              : QStringLiteral("Подготовить квартальный отчёт\n1. Собрать цифры продаж\n2. Написать пояснения\n3. Отправить руководителю"));
    form->Show();
    return Grab(form->Widget());
}

// Returns the dialog that carries the frame and passes the frame out through aFrame. The frame
// belongs to the host, so the pointer is good only while the returned host lives.
std::unique_ptr<TForm> FrameHost(TFramePeriodTask *&aFrame)
{
    auto host = std::make_unique<TForm>(nullptr);
    host->SetBorderStyle(bsDialog);
    aFrame = new TFramePeriodTask(host.get());
    aFrame->SetParent(host.get());
    aFrame->SetLeft(6);
    aFrame->SetTop(6);
    aFrame->InitFrame(host.get());
    aFrame->SetDefaults();
    // The frame sits at 6, 6, so 12 leaves the same margin on the far sides. Its size is read
    // after InitFrame and SetDefaults, and the scaling comes after the bounds.
    host->SetBounds(0, 0, aFrame->Width() + 12, aFrame->Height() + 12);
    ApplyFormDPI(host.get());
    host->Show();
    return host;
}

} // namespace

QImage RenderTaskFormTaskFixture(int)
{
    return RenderTaskForm(nttNew);
}

QImage RenderTaskFormDraftFixture(int)
{
    return RenderTaskForm(nttEditDraft);
}

QImage RenderTaskFormTemplateFixture(int)
{
    return RenderTaskForm(nttNewSkin);
}

QImage RenderPeriodFrameFixture(int)
{
    TSDKServices sdk;
    TFramePeriodTask *frame = nullptr;
    std::unique_ptr<TForm> host = FrameHost(frame);
    std::vector<QImage> pages;
    // One frame serves all four pictures, so each must be grabbed before the next string is
    // loaded. active_type takes 1, 3, 5 and 7, and only the second string has an end time other
    // than 0.
    frame->LoadFromString(QStringLiteral("active_type=1;NP=2;starttime=1799989200;endtime=0;"));
    pages.push_back(Grab(host->Widget()));
    frame->LoadFromString(QStringLiteral("active_type=3;NP=1;weekdays=512;starttime=1799989200;endtime=1805000000;"));
    pages.push_back(Grab(host->Widget()));
    frame->LoadFromString(QStringLiteral("active_type=5;NP=1;N=0;weekdays=64;starttime=1799989200;endtime=0;"));
    pages.push_back(Grab(host->Widget()));
    frame->LoadFromString(QStringLiteral("active_type=7;N=2;weekdays=8;month=3;starttime=1799989200;endtime=0;"));
    pages.push_back(Grab(host->Widget()));
    return Stack(pages, false);
}

QImage RenderPeriodFrameErrorFixture(int)
{
    TSDKServices sdk;
    TFramePeriodTask *frame = nullptr;
    std::unique_ptr<TForm> host = FrameHost(frame);
    frame->LoadFromString(QStringLiteral("active_type=4;NP=1;N=5;starttime=1799989200;endtime=0;"));
    // Typed over the loaded settings, as a user would do it: there is no thirteenth month.
    frame->eMonthlyMonth->SetText(QStringLiteral("13"));
    QString error;
    Integer month = 0, weekdays = 0, np = 0, n = 0;
    // The 4 is the active_type loaded above, so the check looks at the kind whose field was
    // changed. Only the error text is used afterwards; the other results are just required by the
    // call.
    frame->CheckParams(4, error, month, weekdays, np, n);
    // Shows the message the frame itself produced. Declared after the host, the dialog is
    // destroyed before it.
    std::unique_ptr<TMessageForm> dialog(CreateMessageDlgForm(host.get(), error, mtError, mbOKOnly, false, false));
    dialog->Show();
    return Stack({Grab(host->Widget()), Grab(dialog->Widget())}, true);
}

} // namespace kytgallery
