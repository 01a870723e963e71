/*
 * Pictures the task edit window in several modes, and the par dialog next to its refusal notice.
 * Each entry point creates one scene, which holds the services, sample people and signed-in user,
 * then opens windows over sample tasks and grabs them. Pictures of several windows are joined into
 * one strip. The scene must outlive its windows, so it is the first local in each entry point.
 */
#include "tools/gallery/GalleryTaskEdit.h"

#include "SDK/Controls/MessageDialogs.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/Tasks/FormTaskEdit.h"
#include "ZUD/Tasks/TasksServices.h"
#include "tools/gallery/GalleryTaskPeople.h"
#include "platform/ui/Forms.h"

#include <QPainter>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

// A new QImage holds undefined pixels, so it is filled before the widget draws over it.
QImage GrabEdit(QWidget *aWidget)
{
    QImage img(aWidget->size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    aWidget->render(&img);
    return img;
}

// Places the images left to right, each followed by a gap of 8, the last one too. Sizes 300x200
// and 400x250 give 716x250, with the second at 308; the fill shows below the shorter one.
QImage SideBySide(const std::vector<QImage> &aImages)
{
    int w = 0, h = 0;
    for (const QImage &i : aImages) {
        w += i.width() + 8;
        h = std::max(h, i.height());
    }
    QImage out(w, h, QImage::Format_ARGB32);
    out.fill(QColor(0x3A, 0x6E, 0xA5));
    QPainter p(&out);
    int at = 0;
    for (const QImage &i : aImages) {
        p.drawImage(QPoint(at, 0), i);
        at += i.width() + 8;
    }
    return out;
}

// The services a task window needs, and the signed-in user 1001.
struct TEditScene
{
    TSDKServices Sdk;
    TSessionServices Session;
    TCatalogServices Catalog;
    TTasksDataServices TasksData;
    TTasksServices Tasks;
    TGalleryTaskPeople People;
    // Declared last, so the task control is acquired after the services and people exist. The
    // destructor body releases it before those members are destroyed.
    TControlTasks *Control = AcquireControlTasks();
    TEditScene() { Control->SetCurrentUserID(TGalleryTaskPeople::kMe); }
    ~TEditScene() { ReleaseControlTasks(); }
};

// Makes a task whose status and par counts vary, while people, category, priority and dates stay
// the same, so the pictures differ by mode and stage alone.
TTaskMsg SampleTask(Integer aStatus, Integer aPars, Integer aDone)
{
    TTaskMsg t(0, 1250);
    t.SetStatus(aStatus);
    t.ParCount = aPars;
    t.ParDoneCount = aDone;
    t.CustomerID = TGalleryTaskPeople::kMe;
    t.ExecutorID = TGalleryTaskPeople::kMaria;
    t.Spectators = {TGalleryTaskPeople::kIgor};
    t.Categories = TGalleryTaskPeople::ReportsCategory();
    t.Priority = 2;
    t.RightValue = 8;
    t.DateBegin = 1799989200;
    // Lies 604799 after DateBegin, one less than the seconds in seven days.
    t.DateEnd = 1800593999;
    t.DateStart = 1799600000;
    t.State = 0;
    return t;
}

// Opens one window in the given mode, takes its picture and destroys it. An empty comment leaves
// whatever InitForm put there.
QImage RenderMode(TEditScene &aScene, const TTaskMsg &aTask, TTypeEdit aType, const QString &aComment = QString())
{
    std::unique_ptr<TFormTaskEdit> form(new TFormTaskEdit(nullptr));
    form->InitForm(aTask, aType, nullptr, aScene.People.Container());
    if (!aComment.isEmpty())
        form->SetComment(aComment);
    form->Show();
    QImage img = GrabEdit(form->Widget());
    return img;
}

} // namespace

QImage RenderTaskEditParamsFixture(int)
{
    TEditScene scene;
    return RenderMode(scene, SampleTask(125, 0, 0), teEditional, QStringLiteral("Перенёс срок на неделю"));
}

QImage RenderTaskEditStagesFixture(int)
{
    TEditScene scene;
    // The three windows share a scene but are opened and closed one after another. Only the middle
    // task has pars, 3 of 4 done.
    return SideBySide({RenderMode(scene, SampleTask(150, 0, 0), teDone), RenderMode(scene, SampleTask(175, 4, 3), teStatus),
                       RenderMode(scene, SampleTask(200, 0, 0), teReOpen)});
}

QImage RenderTaskEditOtherModesFixture(int)
{
    TEditScene scene;
    TTaskMsg postponed = SampleTask(100, 0, 0);
    // The sample starts with State 0; this is the one task here that differs in it.
    postponed.State = 1;
    return SideBySide({RenderMode(scene, postponed, tePostpone, QStringLiteral("Ждём ответа поставщика")),
                       RenderMode(scene, SampleTask(100, 0, 0), teEditMessage,
                                  QStringLiteral("Подготовить квартальный отчёт к пятнице"))});
}

QImage RenderTaskParDialogFixture(int)
{
    TEditScene scene;
    // The name is 61 characters long, one more than the limit of 60 quoted in the notice.
    std::unique_ptr<TForm> dialog(CreateParDialog(nullptr, QString(61, QLatin1Char('7')), 0, {1002, 1003}));
    dialog->Show();
    // The notice is made directly with its text and not by pressing a button in the dialog. It is
    // declared after the dialog that it is given, and so is destroyed before it.
    std::unique_ptr<TMessageForm> notice(CreateMessageDlgForm(
        dialog.get(), QStringLiteral("Длина номера не должна превышать \"60\" символов"), mtInformation, mbOKOnly, false, false));
    notice->Show();
    return SideBySide({GrabEdit(dialog->Widget()), GrabEdit(notice->Widget())});
}

} // namespace kytgallery
