#include "tools/gallery/GalleryMarkEditor.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Marks/Data/ControlMarks.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/FormOneMarkEdit.h"
#include "ZUD/UIServices/UIServicesSet.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

// The editor on a red-flagged mark; with aTabs two more marks are tabs of the same window.
QImage RenderMarkEditor(bool aTabs)
{
    QImage img;
    TSDKServices sdk;
    TUIServicesSet ui;
    TSessionServices session;
    TCatalogServices catalog;
    TMarksDataServices marksSet;
    QTemporaryDir tmp;
    THistoryDatabase db;
    db.OnUserChanged(tmp.path(), 1001, false);
    TBaseCatalogClient client;
    client.EnsureExsistCatalog(2)->AddElement(1002, QStringLiteral("Анна Смирнова"), QString(), 0);
    TControlMarks *marks = AcquireControlMarks();
    marks->SetCurrentUserID(1001);
    marks->SetCatalogClient(&client);
    marks->RequestSendPass = [](Cardinal) {};
    marks->SetBridge(db.Bridge());
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const Integer inc = marks->CreateMark(
        2, 1002, 0,
        QStringLiteral("Позвонить по договору поставки до обеда\nУточнить сроки отгрузки и реквизиты счёта; "
                       "Анна просила прислать презентацию до пятницы."),
        4, static_cast<Cardinal>(now + 26 * 3600));
    marksSet.MarkEditAllInTabs = aTabs;
    if (aTabs) {
        marksSet.MarkLastOpenedTabs = {
            marks->CreateMark(2, 1002, 0, QStringLiteral("Список вопросов к совещанию"), 1, 0),
            marks->CreateMark(2, 1002, 0, QStringLiteral("Поздравить с днём рождения"), 3, 0)};
    }
    {
        std::unique_ptr<TFormOneMarkEdit> form(OpenMarkEditor(inc, 0));
        if (form) {
            img = QImage(form->Widget()->size(), QImage::Format_ARGB32);
            img.fill(Qt::transparent);
            form->Widget()->render(&img);
        }
    }
    marks->SetBridge(nullptr);
    ReleaseControlMarks();
    return img;
}

} // namespace

QImage RenderMarkEditorFixture(int aPPI)
{
    (void)aPPI;
    return RenderMarkEditor(false);
}

QImage RenderMarkEditorTabsFixture(int aPPI)
{
    (void)aPPI;
    return RenderMarkEditor(true);
}

} // namespace kytgallery
