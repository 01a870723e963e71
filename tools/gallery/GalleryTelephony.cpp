/*
 * Builds the phone's windows and controls on made-up data and hands them over either as live forms
 * or as finished pictures. The Build functions return a new form and keep no pointer to it, so the
 * receiver has to delete it; the Render functions make their windows, draw them into a QImage and
 * destroy them before returning. The larger fixtures inherit a data struct listed ahead of the
 * form class, so the catalogue, the favourites' layout and the phone controller exist before the
 * window's constructor asks for them and are still there when its destructor runs. Phone states
 * are set by hand on the window, without a conversation behind them.
 */
#include "tools/gallery/GalleryTelephony.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Tree/ExVSTree.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/PhoneNumbers.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "ZUD/CatalogViews/CatChoosePhone.h"
#include "SDK/Controls/ProgressViews.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Telephony/Data/HistoryCalls.h"
#include "ZUD/Telephony/Data/SipCalls.h"
#include "SDK/Controls/SyncBlinker.h"
#include "ZUD/Telephony/Data/TelephonyDataServices.h"
#include "ZUD/Telephony/FavElementsVTV.h"
#include "ZUD/Telephony/FormKYTSIPPhone.h"
#include "ZUD/Telephony/FormHangUpNeeded.h"
#include "ZUD/Telephony/FormRedirectDlg.h"
#include "ZUD/Telephony/FormPhonePopup.h"
#include "ZUD/Telephony/PhoneWidgets.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/AudioDevices.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/PopupMenuWindow.h"
#include "platform/ui/StdCtrls.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

// The form gets no owner, and the Build functions pass it straight on, so deleting it falls to
// their caller.
TForm *PlainForm(Integer aWidth, Integer aHeight, TColor aColor)
{
    auto *form = new TForm();
    form->SetBounds(100, 100, aWidth, aHeight);
    form->SetColor(aColor);
    return form;
}

// The favourites' catalogue and layout, made before the window (a base ahead of it).
struct TFavouritesData
{
    // The body runs after all the members are constructed, so Classes has registered the catalogue
    // classes before catalogues are requested here. Pickers was also given the client by then,
    // while its catalogues were still empty.
    TFavouritesData() : Obj(nullptr, 70, stXml, false)
    {
        TBaseCatalog *users = Client.EnsureExsistCatalog(2);
        TBaseCatalog *book = Client.EnsureExsistCatalog(PHONE_CONTACTS_CAT_ID);
        // The cast gives null both when no element was added and when it is of another class. That
        // user is then skipped, though the layout tag naming it is still written below.
        const auto user = [&](Integer aID, const char *aName, std::initializer_list<TUserLineStatusEx> aFlags, TUserStatus aStatus) {
            auto *u = dynamic_cast<TUserElement *>(users->AddElement(aID, QString::fromUtf8(aName), QString(), 0));
            if (!u)
                return;
            u->SetLineStatus(aStatus);
            u->SetLineStatusEx(TUserLineStatusesEx(aFlags));
        };
        // The four users differ in their pair of line flags and status: free line, busy line,
        // offline, and online without a line. Their ids must stay in step with the layout tags,
        // where 1002 appears as "2:1002".
        user(1002, "Анна Смирнова", {ulseVoip}, usOnline);
        user(1003, "Борис Петров", {ulseVoip, ulseVoipBusy}, usOnline);
        user(1004, "Вера Кузнецова", {}, usOffline);
        user(1005, "Глеб Орлов", {}, usOnline);
        TPhoneNumbers numbers;
        numbers.AddPhoneNumb(QStringLiteral("+79160000000"), ptMobile);
        if (auto *c = dynamic_cast<TPhoneCntElement *>(book->AddElement(5, QStringLiteral("Сантехник Василий"), QString(), 0)))
            c->SetDBContent(MakePhoneContactXML(QStringLiteral("Сантехник Василий"), QString(), QString(), numbers, ptMobile));
        // Unlike the contact before it, this one has an empty number list, so the grid also holds
        // a favourite without a number.
        if (auto *c = dynamic_cast<TPhoneCntElement *>(book->AddElement(6, QStringLiteral("Такси"), QString(), 0)))
            c->SetDBContent(MakePhoneContactXML(QStringLiteral("Такси"), QString(), QString(), TPhoneNumbers(), ptOther));
        // Each favourite needs its own cell. The first number of gxy takes 0 and 1 and the second
        // 0 to 2, which gives six different pairs for the six entries.
        for (const auto &[name, value] : std::initializer_list<std::pair<const char *, const char *>>{
                 {"2:1002", "gxy=0:0"}, {"2:1003", "gxy=1:0"}, {"24:5", "gxy=0:1"}, {"2:1004", "gxy=1:1"},
                 {"2:1005", "gxy=0:2"}, {"24:6", "gxy=1:2"}})
            Obj.Tags().PutTag(QString::fromLatin1(name), QString::fromLatin1(value), 0);
    }

    // The order of the members matters, because they are built downwards and destroyed upwards.
    // The services come first and go last, the classes are registered before Client is built, and
    // Pickers goes before the Client its container points to.
    TSDKServices Sdk;
    TSessionServices Session;
    TCatalogServices Catalog;
    // An object with nothing but a constructor, which ties the registration to a fixed place in
    // the member order: after the catalogue services, before Client.
    struct TClasses
    {
        TClasses()
        {
            RegisterDirectoryClasses();
            RegisterPhoneContactsCatalog();
        }
    } Classes;
    TBaseCatalogClient Client;
    TOnlineObjInfo Obj;
    // The program's shared picker container over the catalogue: its arrow and search buttons
    // draw from the shared 16-pixel images it holds while it lives.
    struct TPhonePickers
    {
        explicit TPhonePickers(TBaseCatalogClient *aClient)
        {
            // The images are acquired before the two lookups below, which ask for indexes among
            // the 16-pixel ones. The destructor gives back this one acquire.
            AcquireResourceImages(16);
            Container.ImageIndexArrow = GetResourceImageIndex(QStringLiteral("BTN_ARROWS"), 0, 16);
            Container.ImageIndexSearch = GetResourceImageIndex(QStringLiteral("BTN_SEARCH"), 0, 16);
            Container.SetCatalogClient(aClient);
        }
        ~TPhonePickers() { ReleaseResourceImages(16); }
        // A copy would release the shared images a second time for a single acquire.
        TPhonePickers(const TPhonePickers &) = delete;
        TPhonePickers &operator=(const TPhonePickers &) = delete;
        TBaseCatContainer Container;
    } Pickers{&Client};
};

// The data is the first base, so it is built before the form and destroyed after it; the grid can
// point at Client and Obj for its whole life.
class TFavouritesFixture : private TFavouritesData, public TForm
{
public:
    TFavouritesFixture()
    {
        SetBounds(100, 100, 330, 190);
        SetColor(RGBColor(243, 244, 245));
        FGrid = new TFavElementsVTV(this, this);
        FGrid->CatalogClient = &Client;
        FGrid->SetOnlineSoreObj(&Obj);
        FGrid->Tree()->SetAlign(alClient);
        // Loaded last, once the grid has both the catalogue client and the object whose tags hold
        // the layout.
        FGrid->ReloadFromOnlineObj();
    }
    // The grid and its tree go before the catalogue they show.
    ~TFavouritesFixture() override { delete FGrid; }

private:
    TFavElementsVTV *FGrid = nullptr;
};

// The transfer dialog over the favourites, with a number typed (no call behind it).
class TRedirectDlgFixture : private TFavouritesData, public TFormRedirectDlg
{
public:
    TRedirectDlgFixture(TPhoneDlgType aType, const QString &aNumber)
        : TFormRedirectDlg(nullptr, TPhoneDlgContext{nullptr, &Obj, &Client, &Pickers.Container})
    {
        SetPhoneDlgType(aType);
        CatChoosePhone()->SetText(aNumber);
    }
};

// The phone window over the favourites, a call history of a few rows and a controller
// without a registrar, in one of the phone states (no call behind it: the display is set
// as a call would set it).
struct TPhoneWindowData : TFavouritesData
{
    // The services, the directory and the database are members, so they are ready when this body
    // opens the history of user 1001 in the temporary directory and then makes the controller.
    TPhoneWindowData()
    {
        Db.OnUserChanged(Dir.path(), 1001, false);
        PhoneCtrl = std::make_unique<TSipPhoneCtrl>();
        PhoneCtrl->SIPvoip().SetPortUser(0);
    }
    TAudioServices Audio;
    TTelephonyDataServices TelephonyData;
    TTelephonyServices Telephony;
    // Declared before Db, so the database object is destroyed first and the directory is removed
    // only after that.
    QTemporaryDir Dir;
    THistoryDatabase Db;
    // The last member, so the controller is the first to go, while the audio and telephony
    // services still exist. The window gets only a bare pointer to it.
    std::unique_ptr<TSipPhoneCtrl> PhoneCtrl;
};

// The data is a protected base here, not a private one as in the fixtures above, because the
// partner fixture derived from this class needs PhoneCtrl and Client.
class TPhoneWindowFixture : protected TPhoneWindowData, public TFormKYTSIPPhone
{
public:
    explicit TPhoneWindowFixture(TPhoneState aState)
        : TFormKYTSIPPhone(nullptr, PhoneCtrl.get(), TPhoneWindowContext{&Obj, &Client, nullptr, {}})
    {
        THistoryCalls *calls = HistoryCalls();
        // The list is pointed at the fixture's own database before any call is added to it.
        calls->SetBridge(Db.Bridge());
        // A fixed day, 40 days or 3456000 seconds past the base, so the calls' times do not depend
        // on when the picture is made.
        const Int64 day = THistoryCalls::kIdBase + 40 * 86400;
        // The two times of a row are 185 seconds (3 minutes 5 seconds) apart here and 3725 seconds
        // (1 hour 2 minutes 5 seconds) apart in the last row. In the two rows between they are
        // equal, so those calls have no length.
        calls->AddCall(-1, QStringLiteral("sip:1002@pbx"), nullptr, true, day + 9 * 3600, day + 9 * 3600 + 185, 0);
        calls->AddCall(-1, QStringLiteral("sip:+79160000000@pbx"), nullptr, false, day + 11 * 3600, day + 11 * 3600, 0);
        calls->AddCall(-1, QStringLiteral("sip:1005@pbx"), nullptr, true, day + 13 * 3600, day + 13 * 3600, 486);
        calls->AddCall(-1, QStringLiteral("sip:1003@pbx"), nullptr, false, day + 15 * 3600, day + 15 * 3600 + 3725, 0);
        calls->SetActive(true);
        ShowStatus(QStringLiteral("В сети"), true);
        // The idle window ends here, with the history and the online status but no number and no
        // change of state.
        if (aState == psWait)
            return;
        CatChoosePhone()->SetText(QStringLiteral("89161234567"));
        SetPhoneState(aState);
        if (aState == psCalling) {
            ShowStatus(QStringLiteral("Вызов..."), false);
            return;
        }
        // Every state other than psWait and psCalling gets this far and is dressed as a
        // conversation. A derived fixture that wants another look has to pass psWait and set its
        // state afterwards.
        ShowStatus(QStringLiteral("Разговор"), false);
        StatusLine()->SetCodec(QStringLiteral("g711a"));
        StatusLine()->SetBitrateKbts(128);
        FTalking = true;
        lUser->SetCaption(QStringLiteral("Сантехник Василий"));
    }

protected:
    // Showing reads the call's levels and time, which a call would give.
    void DoShow() override
    {
        // The base class goes first, so the values below are written over what it has set and not
        // the other way round.
        TFormKYTSIPPhone::DoShow();
        if (!FTalking)
            return;
        pbIn->SetPosition(620);
        pbOut->SetPosition(380);
        // 3725 seconds is 1 hour 2 minutes 5 seconds, so the text has to cover hours too.
        lTimer->SetCaption(TalkTimeText(3725));
        Resize();
    }

private:
    // Set only by the conversation branch of the constructor. While it is false, DoShow leaves the
    // idle and dialling windows as the base class shows them.
    bool FTalking = false;
};

// A ringing call without timers, for a picture.
struct TQuietCallIn : TSipJobCallIn
{
    explicit TQuietCallIn(TSIPvoip &aSIP) : TSipJobCallIn(aSIP) { StopTimers(); }
};

// The window with a call of one of the favourites behind it: talking to Анна (her steady
// mark), or Глеб ringing (his mark in the blink's lit phase).
class TPhoneWindowPartnerFixture : public TPhoneWindowFixture
{
public:
    // A ringing window is built as an idle one, because the base constructor would dress
    // psIncomingCall as a conversation. FCall is a member, so it is made after the base and can
    // already use the controller.
    explicit TPhoneWindowPartnerFixture(TPhoneState aState)
        : TPhoneWindowFixture(aState == psIncomingCall ? psWait : aState), FCall(PhoneCtrl->SIPvoip())
    {
        const bool ringing = aState == psIncomingCall;
        TBaseCatalog *users = Client.GetCatalogByID(2);
        // Without the catalogue or the user the partner is null; the call then has no element and
        // the name caption stays empty.
        TBaseElement *partner = users ? users->GetElementByID(ringing ? 1005 : 1002) : nullptr;
        FCall.ElementObj = partner;
        FCall.Uri = ringing ? QStringLiteral("sip:1005@pbx") : QStringLiteral("sip:1002@pbx");
        PhoneCtrl->SIPvoip().SetActiveJob(&FCall);
        CatChoosePhone()->SetText(ringing ? QStringLiteral("1005") : QStringLiteral("1002"));
        lUser->SetCaption(partner ? partner->ViewName() : QString());
        if (ringing) {
            // The state changes only now, when the controller already has FCall as its active job
            // with its element and address filled in.
            SetPhoneState(psIncomingCall);
            ShowStatus(QStringLiteral("Входящий вызов"), false);
            // The lit phase.
            SyncBlinker()->Blink(false);
        }
    }
    // FCall is destroyed before the base classes that hold the controller, so the controller has
    // to let go of it here; otherwise it would keep a pointer to a dead job.
    ~TPhoneWindowPartnerFixture() override { PhoneCtrl->SIPvoip().SetActiveJob(nullptr); }

private:
    TQuietCallIn FCall;
};

// The idle window with a menu popped over it at a client point, pictured on a desktop.
QImage PhoneWindowMenuPicture(TPhoneWindowFixture &aWindow, TExPopupMenu *aMenu, TComponent *aFrom, const TPoint &aAt)
{
    // Set before Popup, so whatever the menu works out on opening already knows the control it was
    // opened on.
    aMenu->PopupComponent = aFrom;
    // The callers turn a point of their control into one of the window's client area; Popup takes
    // screen coordinates, so it is turned back here.
    const TPoint at = aWindow.ClientToScreen(aAt);
    aMenu->Popup(at.X, at.Y);
    TPopupMenuWindow *w = aMenu->Window();
    // With no menu window the result is a null image.
    if (!w || !w->Widget())
        return QImage();
    const TScaled s(aWindow.CurrentPPI());
    // The picture covers both windows, since the menu may stick out of the phone window. Each is
    // drawn at its position less the corner of the area: with the window at (100, 100), the menu
    // inside it and an 8-pixel margin, the corner is (92, 92) and the window lands at (8, 8).
    QRect area = aWindow.Widget()->geometry() | w->Widget()->geometry();
    area.adjust(-s.px(8), -s.px(8), s.px(8), s.px(8));
    QImage img(area.size(), QImage::Format_ARGB32);
    img.fill(QColor(0x3A, 0x6E, 0xA5));
    QPainter p(&img);
    aWindow.Widget()->render(&p, aWindow.Widget()->geometry().topLeft() - area.topLeft());
    w->Widget()->render(&p, w->Widget()->geometry().topLeft() - area.topLeft());
    p.end();
    aMenu->CloseMenu();
    return img;
}

} // namespace

// The call list's menu on a call from an unknown number ("create contact" and "add to" shown).
QImage RenderPhoneWindowCallsMenu(int)
{
    TPhoneWindowFixture window(psWait);
    // The density argument is left unnamed and unused; the window is scaled by this call, before
    // it is shown and before any point is measured on it.
    ApplyFormDPI(&window);
    window.Show();
    TExVSTree *list = window.VSTCalls();
    // The menu's content depends on the call it is opened on, so a row is focused and selected
    // first.
    list->SetFocusedNode(list->GetFirst());
    list->SetSelected(list->GetFirst(), true);
    // A third across and a quarter down the list, so a list of 300 by 200 gives (100, 50) in its
    // own coordinates.
    const TPoint at = list->ClientToScreen(Point(list->Width() / 3, list->Height() / 4));
    return PhoneWindowMenuPicture(window, window.pMenuCalls, list, window.ScreenToClient(at));
}

// The favourites' menu on a focused favourite.
QImage RenderPhoneWindowFavMenu(int)
{
    TPhoneWindowFixture window(psWait);
    ApplyFormDPI(&window);
    window.Show();
    TExVSTree *tree = window.FavElementsVTV()->Tree();
    // The tree shows favourites in several columns, so a column is focused as well as a node to
    // single one out.
    tree->SetFocusedColumn(0);
    tree->SetFocusedNode(tree->GetFirst());
    const TPoint at = tree->ClientToScreen(Point(tree->Width() / 4, tree->Height() / 5));
    return PhoneWindowMenuPicture(window, window.pMenuFavElements, tree, window.ScreenToClient(at));
}

// Each call makes a separate fixture with its own catalogue, temporary directory and history, all
// of which go when the form is deleted.
TCustomForm *BuildPhoneWindowIdle() { return new TPhoneWindowFixture(psWait); }
TCustomForm *BuildPhoneWindowDialling() { return new TPhoneWindowFixture(psCalling); }
TCustomForm *BuildPhoneWindowTalking() { return new TPhoneWindowFixture(psTalking); }
TCustomForm *BuildPhoneWindowPartner() { return new TPhoneWindowPartnerFixture(psTalking); }
TCustomForm *BuildPhoneWindowRinging() { return new TPhoneWindowPartnerFixture(psIncomingCall); }


TCustomForm *BuildRedirectDlgTransfer() { return new TRedirectDlgFixture(pdtRedirect, QStringLiteral("205")); }
TCustomForm *BuildRedirectDlgConf() { return new TRedirectDlgFixture(pdtConf, QString()); }
TCustomForm *BuildPhoneLiftHandset() { return new TFormHangUpNeeded(nullptr); }

TCustomForm *BuildPhoneKeyPad()
{
    TForm *form = PlainForm(230, 264, clWhite);
    const char *keys[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};
    for (int i = 0; i < 12; ++i) {
        auto *k = new TWTKeyButton(form);
        k->SetParent(form);
        // Three keys to a row, 70 pixels apart across and 52 down. Key "0" has index 10, so it
        // stands in column 1 of row 3, at (80, 166).
        k->SetLeft(10 + (i % 3) * 70);
        k->SetTop(10 + (i / 3) * 52);
        k->Font().SetHeight(-18);
        k->Font().SetStyle(fsBold);
        k->SetCaption(QString::fromLatin1(keys[i]));
    }
    const char *small[] = {"R", "Flash", "Mute"};
    for (int i = 0; i < 3; ++i) {
        auto *k = new TWTKeyButton(form);
        k->SetParent(form);
        k->SetBtnTheme(wkbtSmall);
        // The small keys keep the 70-pixel step of the big ones. They start at 222, below the last
        // big row at 166, and end at 252 inside the 264-pixel form.
        k->SetBounds(10 + i * 70, 222, 60, 30);
        k->SetCaption(QString::fromLatin1(small[i]));
    }
    return form;
}

TCustomForm *BuildPhoneStatusLine()
{
    TForm *form = PlainForm(480, 56, RGBColor(49, 97, 133));
    // Without a call the status, bitrate and codec are not set at all, so the second line shows
    // how the label looks with those at their defaults.
    const auto line = [&](Integer aTop, bool aInCall) {
        auto *label = new TStatusLabel(form);
        label->SetParent(form);
        label->SetBounds(8, aTop, 464, 20);
        label->SetTransparent(true);
        label->Font().SetName(QStringLiteral("Arial"));
        label->Font().SetHeight(-12);
        label->Font().SetColor(clWhite);
        label->SetMainStatus(QStringLiteral("Зарегистрирован: 1001"));
        label->SetUsbPhone(QStringLiteral("Yealink USB-P1K"));
        if (aInCall) {
            label->SetCurrStatus(QStringLiteral("Разговор с Анной Смирновой"));
            label->SetBitrateKbts(12.5);
            label->SetCodec(QStringLiteral("g711a"));
        }
    };
    line(6, true);
    line(30, false);
    return form;
}

TCustomForm *BuildPhoneBlockBar()
{
    TForm *form = PlainForm(220, 110, clWhite);
    auto *bar = new TProgressCallBack(form);
    bar->SetParent(form);
    bar->SetBounds(10, 10, 80, 40);
    bar->SetColor(clWhite);
    bar->SetPosition(50);
    auto *disabled = new TProgressCallBack(form);
    disabled->SetParent(form);
    disabled->SetBounds(110, 10, 80, 40);
    disabled->SetColor(clWhite);
    disabled->SetPosition(70);
    disabled->SetEnabled(false);
    // The phone window's volume gauge: five blocks, white up to the level, on the display.
    auto *panel = new TPanel(form);
    panel->SetParent(form);
    panel->SetBounds(10, 60, 200, 40);
    panel->SetColor(RGBColor(49, 97, 133));
    auto *volume = new TProgressCallBack(form);
    // The form owns the gauge but the panel is its parent, so its bounds count from the panel:
    // (10, 8) there is (20, 68) on the form.
    volume->SetParent(panel);
    volume->SetBounds(10, 8, 60, 24);
    volume->SetSampleCount(5);
    volume->SetTransparent(true);
    volume->SetShowMark(false);
    volume->SetSampleBColor(clWhite);
    volume->SetSampleEColor(RGBColor(90, 130, 160));
    volume->SetPosition(60);
    return form;
}

QImage RenderPhonePopupsFixture(int aPPI)
{
    // Two calls at once: the second popup stands one popup above the first.
    std::unique_ptr<TFormPhonePopup> first(new TFormPhonePopup());
    std::unique_ptr<TFormPhonePopup> second(new TFormPhonePopup());
    first->lUserName->SetCaption(QStringLiteral("Анна Смирнова"));
    second->lUserName->SetCaption(QStringLiteral("+7 (916) 000-00-00, Сантехник Василий из соседнего подъезда"));
    // Both are scaled before the size is read below, as that size fixes the picture's height and
    // the step between the popups.
    for (TFormPhonePopup *p : {first.get(), second.get()})
        p->ScaleForPPI(aPPI);
    const QSize one = first->Widget()->size();
    QImage img(one.width(), one.height() * 2, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter painter(&img);
    for (TFormPhonePopup *p : {second.get(), first.get()}) {
        QImage part(p->Widget()->size(), QImage::Format_ARGB32);
        part.fill(Qt::transparent);
        p->Widget()->render(&part);
        // Position 0 goes to the lower half and position 1 to the upper: with popups 100 pixels
        // high they land at 100 and 0. The image has room for these two positions only.
        painter.drawImage(0, (1 - p->Position()) * one.height(), part);
    }
    return img;
}

TCustomForm *BuildFavouritesGrid()
{
    return new TFavouritesFixture();
}

} // namespace kytgallery
