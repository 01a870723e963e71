/*
 * Runs the contact search panel over five made-up people and pictures it with its list open.
 * RenderFindContacts sets up the services and a user catalog, puts the panel on a form, sends the
 * typed text as key messages and composes the form and the list into one image. The two fixtures
 * differ in the typed text alone.
 */
#include "tools/gallery/GalleryFindContacts.h"

#include "SDK/Controls/DDEdit.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Shell/FindContacts.h"
#include "platform/ui/Forms.h"

#include <QPainter>
#include <QWidget>

#include <memory>
#include <vector>

namespace kytgallery {

namespace {

// The window and its dropped list on one desktop-coloured picture.
QImage FindContactsComposite(const std::vector<QWidget *> &aWindows, int aPPI)
{
    const TScaled sc(aPPI);
    QRect area;
    for (QWidget *w : aWindows)
        area |= w->geometry();
    area.adjust(-sc.px(8), -sc.px(8), sc.px(8), sc.px(8));
    QImage img(area.size(), QImage::Format_ARGB32);
    img.fill(QColor(0x3A, 0x6E, 0xA5));
    QPainter p(&img);
    for (QWidget *w : aWindows)
        if (w->isVisible())
            w->render(&p, w->geometry().topLeft() - area.topLeft());
    return img;
}

QImage RenderFindContacts(int aPPI, const QString &aTyped)
{
    // Locals are destroyed in reverse order, so the catalogs go before the services created above
    // them.
    TSDKServices sdk;
    TSessionServices session;
    TCatalogServices catalog;
    TBaseCatalogClient catalogs;
    // The cast gives null if the catalog is of another class; the fixture then returns a null
    // image before any images are acquired.
    auto *users = dynamic_cast<TCatalogUsers *>(catalogs.EnsureExsistCatalog(2, &NewCatalogOf<TCatalogUsers>));
    if (!users)
        return QImage();
    users->AddElement(3001, QStringLiteral("Иванова Мария"), QString(), 0);
    users->AddElement(3002, QStringLiteral("Иванов Пётр"), QString(), 0);
    users->AddElement(3003, QStringLiteral("Иванов Пётр"), QString(), 0);
    // Here "Иван" is in the additional text and not in the name, while the next person has it in
    // neither.
    users->AddElement(3004, QStringLiteral("Петров Сергей"), QStringLiteral("<edit отдел продаж, Иваново"), 0);
    users->AddElement(3005, QStringLiteral("Соколова Анна"), QString(), 0);
    std::vector<TBaseElement *> people;
    for (Integer id = 3001; id <= 3005; ++id)
        people.push_back(users->GetElementByID(id));

    // Paired with the release at the end. The inner block destroys the form and its panel before
    // that release.
    AcquireResourceImages(16);
    QImage img;
    {
        auto form = std::make_unique<TForm>();
        form->SetBounds(100, 200, 260, 160);
        form->Font().SetName(QStringLiteral("Open Sans"));
        form->Font().SetHeight(-12);
        form->SetColor(clWindow);
        auto *panel = new TFindContacts(form.get());
        panel->SetParent(form.get());
        panel->SetAlign(alTop);
        // people is captured by reference, which works because it is declared outside the block
        // and outlives the panel.
        panel->OnFillElements = [&people](std::vector<TBaseElement *> &aList) { aList = people; };
        ApplyFormDPI(form.get());
        form->Show();
        panel->Activate();
        TDDEdit *edit = panel->Edit();
        edit->SetFocus();
        // Typed as a person does: the list opens on the change; Down selects its first row.
        for (QChar ch : aTyped)
            edit->Perform(WM_CHAR, ch.unicode());
        edit->Perform(WM_KEYDOWN, VK_DOWN);
        TPopupListbox *list = edit->ListBox();
        // If the list did not open, img stays null and is returned like that.
        if (list && edit->ListVisible()) {
            img = FindContactsComposite({form->Widget(), list->Widget()}, aPPI);
            edit->DoCloseUp(false);
        }
    }
    ReleaseResourceImages(16);
    return img;
}

} // namespace

QImage RenderFindContactsFoundFixture(int aPPI)
{
    return RenderFindContacts(aPPI, QStringLiteral("иван"));
}

QImage RenderFindContactsNothingFixture(int aPPI)
{
    // None of the sample names or texts contains "zz". The list still has to open for a picture to
    // be made.
    return RenderFindContacts(aPPI, QStringLiteral("zz"));
}

} // namespace kytgallery
