/*
 * Draws the group member editor and the phone picker, with its suggestions and its drop-down, into
 * images. Each Render function first makes a TGroupEditData, which fills catalogues, a phone book
 * and a history database in temporary directories, then opens its window over that data.
 * GroupEditComposite paints the open windows onto one background at their relative screen
 * positions. The data is declared before the window in each function and has to outlive it,
 * because the window works on the container inside it. The picker functions return a null image if
 * their list did not open.
 */
#include "tools/gallery/GalleryGroupEdit.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ImageListBox.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/SDKServices.h"
#include "SDK/Scaled.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "ZUD/CatalogViews/CatChoosePhone.h"
#include "ZUD/CatalogViews/CatTree.h"
#include "ZUD/CatalogViews/FormGroupEdit.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Forms.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

// The services, made before the data and gone after it.
struct TGroupEditServices
{
    TSDKServices FSdk;
    TSessionServices FSession;
    TCatalogServices FCatalog;
};

// A catalogue of two departments with their people, a phone book of two contacts and a few
// stored numbers and calls in a history database of its own.
class TGroupEditData : private TGroupEditServices
{
public:
    // Classes are registered and images acquired before the client is made, which is why FClient
    // is a pointer filled in here and not a plain member. The history bridge is handed over before
    // the first catalogue is created.
    TGroupEditData()
    {
        RegisterDirectoryClasses();
        RegisterPhoneContactsCatalog();
        AcquireResourceImages(16);
        FClient = std::make_unique<TBaseCatalogClient>();
        FClient->SetDbPath(FDir.path());
        FClient->OpenDB();
        // The history is opened for user 1001 in a directory of its own, apart from the catalogue
        // database.
        FHistory.OnUserChanged(FHistoryDir.path(), 1001, false);
        FClient->SetUserBridge(FHistory.Bridge());
        TBaseCatalog *sections = FClient->EnsureExsistCatalog(10);
        Users = FClient->EnsureExsistCatalog(2);
        FClient->EnsureExsistCatalog(1);
        // The cast succeeds only if the class registered for this ID is TPhoneCntCatalog, so the
        // registration above must come first. Contact uses Book without a check.
        Book = dynamic_cast<TPhoneCntCatalog *>(FClient->EnsureExsistCatalog(PHONE_CONTACTS_CAT_ID));
        Container.SetCatalogClient(FClient.get());
        Container.ImageIndexArrow = GetResourceImageIndex(QStringLiteral("BTN_ARROWS"), 0, 16);
        Container.ImageIndexSearch = GetResourceImageIndex(QStringLiteral("BTN_SEARCH"), 0, 16);
        TBaseElement *sales = sections->AddElement(11, QStringLiteral("Отдел продаж"), QString(), 0);
        TBaseElement *stock = sections->AddElement(12, QStringLiteral("Склад"), QString(), 0);
        const struct
        {
            Integer ID;
            const char *Last, *First;
            TBaseElement *Dep;
            const char *Phone;
        } people[] = {
            {100, "Иванова", "Мария", sales, "84951234567"}, {101, "Смирнов", "Алексей", sales, "84957771234"},
            {102, "Петров", "Сергей", sales, "89161230000"},  {103, "Кузнецова", "Ольга", stock, "84991112233"},
            {104, "Соколов", "Илья", stock, "88121239900"},
        };
        for (const auto &p : people) {
            // An unchecked cast: it relies on catalogue 2 making TUserElement objects.
            auto *u = static_cast<TUserElement *>(Users->AddElement(
                p.ID, QStringLiteral("u%1").arg(p.ID),
                QStringLiteral("<lastname>%1</lastname><firstname>%2</firstname>").arg(QString::fromUtf8(p.Last), QString::fromUtf8(p.First)), 0));
            FClient->AddLink(u->ElID(), u->CatID(), true, p.Dep->CatID(), p.Dep->ElID());
            // Each number is stored as written and again in the form GetPhoneTail7 gives. The
            // literal 2 in the statement is the catalogue of the people and must match the one
            // Users was made with.
            FHistory.Bridge()->ExecuteSQL(
                QStringLiteral("INSERT INTO PHONES (PH_IID, PH_ELID, PH_CATID, PH_TYPE, PH_DELST, PH_NUMB, PH_NUMB7) VALUES (0, ?, 2, 4, 0, ?, ?)"),
                QString(), TSQLParams{p.ID, QString::fromUtf8(p.Phone), GetPhoneTail7(QString::fromUtf8(p.Phone))});
        }
        // Three numbers under one contact, so that selecting one still leaves others for the
        // drop-down to offer.
        Olga = Contact(1, QStringLiteral("Ольга (дача)"),
                       {{QStringLiteral("+79161234455"), ptMobile}, {QStringLiteral("+74951230011"), ptWork}, {QStringLiteral("+74957654321"), ptHome}});
        Contact(2, QStringLiteral("Сервис такси"), {{QStringLiteral("+74951230000"), ptWork}});
        // The three calls cover different cases: a colleague, a number tied to no element, and the
        // taxi contact of the phone book. The falling times 500, 400 and 300 make the first the
        // latest.
        Call(1, 2, 101, QStringLiteral("84957771234"), 500);
        Call(2, 0, 0, QStringLiteral("+74993123000"), 400);
        Call(3, 24, 2, QStringLiteral("+74951230000"), 300);
    }
    // The client goes first, while its class registration, the images and the history bridge it
    // was given are all still in place. Leaving it to the member destructors would end it only
    // after this body has released them.
    ~TGroupEditData()
    {
        FClient.reset();
        TBaseCatalogClient::RegisterCatalogClass(PHONE_CONTACTS_CAT_ID, nullptr);
        ReleaseResourceImages(16);
    }

    TBaseCatalog *Users = nullptr;
    TPhoneCntCatalog *Book = nullptr;
    // Borrowed from the client, as are Users and Book, so it is valid only as long as this object.
    TBaseElement *Olga = nullptr;
    TBaseCatContainer Container;

private:
    // Adds a phone book entry and packs its numbers into XML content, with the two strings between
    // name and numbers left empty. The catalogue keeps the returned element.
    TBaseElement *Contact(Integer aID, const QString &aName, std::initializer_list<std::pair<QString, TPhoneType>> aPhones)
    {
        auto *e = static_cast<TPhoneCntElement *>(Book->AddElement(aID, aName, QString(), 0));
        TPhoneNumbers numbers;
        for (const auto &[n, t] : aPhones)
            numbers.AddPhoneNumb(n, t);
        e->SetDBContent(MakePhoneContactXML(aName, QString(), QString(), numbers, ptOther));
        return e;
    }
    // The arguments name the catalogue before the element, but the row binds the element first:
    // Call(1, 2, 101, number, 500) stores the values 1, 101, 2, 500 and the number.
    void Call(Integer aID, Integer aCatID, Integer aElID, const QString &aNumber, Integer aDate)
    {
        FHistory.Bridge()->ExecuteSQL(
            QStringLiteral("INSERT INTO SIPCALLS (SC_ID, SC_ELID, SC_CATID, SC_DATE, SC_NUMBER, SC_SYNCSTATE) VALUES (?, ?, ?, ?, ?, 0)"),
            QString(), TSQLParams{aID, aElID, aCatID, aDate, aNumber});
    }

    // Both directories are declared before the database and the client, so they are deleted after
    // those have ended.
    QTemporaryDir FDir;
    QTemporaryDir FHistoryDir;
    THistoryDatabase FHistory;
    std::unique_ptr<TBaseCatalogClient> FClient;
};

// Paints several top-level windows as they lie on the screen. For windows at (100, 100) sized 300
// by 50 and at (120, 150) sized 200 by 80, the union is 300 by 130. A margin of 8 makes the image
// 316 by 146, with the windows at (8, 8) and (28, 58).
QImage GroupEditComposite(const std::vector<QWidget *> &aWindows, int aPPI)
{
    const TScaled sc(aPPI);
    // Starts as a null rectangle, which a union ignores, so the first window alone sets the area.
    QRect area;
    for (QWidget *w : aWindows)
        area |= w->geometry();
    area.adjust(-sc.px(8), -sc.px(8), sc.px(8), sc.px(8));
    QImage img(area.size(), QImage::Format_ARGB32);
    img.fill(QColor(0x3A, 0x6E, 0xA5));
    QPainter p(&img);
    // A hidden window still widens the area above but is not painted, so a form has to be visible
    // by the time it gets here.
    for (QWidget *w : aWindows)
        if (w->isVisible())
            w->render(&p, w->geometry().topLeft() - area.topLeft());
    return img;
}

// The picker on a small form, as the softphone's number field.
std::unique_ptr<TForm> PickerForm(TGroupEditData &aData, TCatChoosePhone *&aPicker)
{
    // The caller owns the form, and the form owns the picker. The pointer handed out through
    // aPicker is therefore good only while the form lives.
    auto form = std::make_unique<TForm>();
    form->SetBounds(100, 100, 320, 56);
    form->Font().SetName(QStringLiteral("Open Sans"));
    form->Font().SetHeight(-12);
    form->SetColor(clWindow);
    aPicker = new TCatChoosePhone(form.get());
    aPicker->SetParent(form.get());
    aPicker->SetBounds(16, 16, 288, 24);
    aPicker->SetCatalogContainer(&aData.Container);
    aPicker->OnSelectedCommand = [](TBaseElement *) {};
    // Needs the container set above, since that is where the entries come from.
    aPicker->LoadFromCatalog();
    // Scaling comes after the picker is placed, so form and picker bounds can both be written in
    // unscaled pixels.
    ApplyFormDPI(form.get());
    form->Show();
    return form;
}

} // namespace

QImage RenderGroupEditFixture(int aPPI)
{
    TGroupEditData data;
    auto *form = new TFormGroupEdit(nullptr);
    form->SetCaption(QStringLiteral("Избранные пользователи"));
    // Deliberately not in ID order, as the editor keeps an ordered list. 102 is left out and
    // selected in the tree instead, so a person who could still be added is highlighted.
    const TElementPtrList start{data.Users->GetElementByID(103), data.Users->GetElementByID(100), data.Users->GetElementByID(101)};
    const TCatalogIDs kinds = CatalogIDs({cidUsers, cidSections});
    form->InitForm(&data.Container, kinds, kinds, TCatalogIDs(), -1, &start, TNotifyEvent(), true);
    form->CatTree()->ExpandAll();
    form->CatTree()->SetSelectedElement(data.Users->GetElementByID(102));
    form->LBox()->SetItemIndex(1);
    QImage img = GroupEditComposite({form->Widget()}, aPPI);
    // Deleted by hand before data goes out of scope, as the form uses its container.
    delete form;
    return img;
}

QImage RenderChoosePhoneSuggestFixture(int aPPI)
{
    TGroupEditData data;
    TCatChoosePhone *picker = nullptr;
    std::unique_ptr<TForm> form = PickerForm(data, picker);
    picker->Edit()->SetFocus();
    // The digits are sent as key messages, one by one, so the edit reacts as it does to typing.
    // 123 occurs inside stored numbers of each kind, such as 84951234567 of a colleague,
    // +79161234455 of a contact and +74993123000 of a call.
    for (QChar ch : QStringLiteral("123"))
        picker->Edit()->Perform(WM_CHAR, ch.unicode());
    picker->Edit()->Perform(WM_KEYDOWN, VK_DOWN);
    QImage img;
    if (TPopupListbox *list = picker->Edit()->ListBox(); list && picker->Edit()->ListVisible()) {
        img = GroupEditComposite({form->Widget(), list->Widget()}, aPPI);
        // The list is closed while the form and its edit still exist.
        picker->Edit()->DoCloseUp(false);
    }
    return img;
}

QImage RenderChoosePhoneDropDownFixture(int aPPI)
{
    TGroupEditData data;
    TCatChoosePhone *picker = nullptr;
    std::unique_ptr<TForm> form = PickerForm(data, picker);
    // The contact is selected before the list opens, so that the list is built for her.
    picker->SetSelectedElement(data.Olga);
    picker->DropDown(picker->ButtonArrow());
    QImage img;
    if (TPopupTreeView *list = picker->PickList()) {
        // Walks the top-level nodes only and finds the two groups by their visible captions. If a
        // caption changes in the picker, its group stays collapsed in the picture.
        for (PVirtualNode n = list->GetFirst(); n; n = list->GetNextSibling(n))
            if (list->Text(n, NoColumn) == QStringLiteral("Телефонная книга") || list->Text(n, NoColumn) == QStringLiteral("История звонков"))
                list->SetExpanded(n, true);
        // Expanding added rows, so the height is brought up to date before the composite reads the
        // list's geometry.
        list->UpdatePopupHeight();
        img = GroupEditComposite({form->Widget(), list->Widget()}, aPPI);
        picker->CloseUp(false);
    }
    return img;
}

} // namespace kytgallery
