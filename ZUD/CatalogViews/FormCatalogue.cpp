/*
 * Shows the catalogue window: a main tree and a phone-contact tree on the left, and on the right a
 * name button, a row of action buttons, a status line and an HTML card. A selection in either tree
 * reaches ShowElement, which stores it in FLastSelectedObj, builds the card and ends in
 * ArrangeTopButtons, so that the buttons work from that shared field. The constructor makes the
 * controls; InitForm must then supply the catalogue container before the trees have anything to
 * list. The ActiveForm overloads choose the mode and the selection and can bring the window up;
 * closing the window frees it.
 */
#include "ZUD/CatalogViews/FormCatalogue.h"

#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTBalloonHint.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Controls/WTSplitButton.h"
#include "SDK/TextUtils.h"
#include "SDK/KYTHandler.h"
#include "SDK/RichView/RFBBCode.h"
#include "SDK/RichView/RFBrowser.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFPicture.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/Log.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/ElementLists.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitDEPreview.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "ZUD/CatalogViews/CatTree.h"
#include "ZUD/CatalogViews/CatalogViewer.h"
#include "ZUD/CatalogViews/FormPhoneContact.h"
#include "ZUD/CatalogViews/TreeElementObject.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/FormScaling.h"
#include "ZUD/UIServices/KytLinks.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

#include <QFontMetrics>

#include <algorithm>

namespace {

// Unscaled pixel sizes. The button panel starts as one row with a gap above and below: 25 + 2 * 4
// = 33 high.
constexpr Integer kButtonGap = 4;
constexpr Integer kButtonHeight = 25;
constexpr Integer kLeftWidth = 220;
constexpr Integer kPhonesHeight = 100;
// The live status line: at most three lines and 100 pixels (at 96 PPI) high.
constexpr Integer kLiveLines = 3;
constexpr Integer kLiveMaxHeight = 100;

// The element as a user, or null for a null element or one of another catalogue. Callers use it
// both as a type test and as a cast.
TUserElement *AsUser(TBaseElement *aElement)
{
    return aElement && aElement->CatID() == CatalogIDValue(cidUsers) ? dynamic_cast<TUserElement *>(aElement) : nullptr;
}

// The signed-in user's id, or 0 while there is no users catalogue.
Integer OwnUserID()
{
    TCatalogUsers *users = UsersCatalog();
    return users ? users->CurrUserID() : 0;
}

// The element as a phone contact, or null for anything else, null included; the counterpart of
// AsUser for the lower tree.
TPhoneCntElement *AsPhoneContact(TBaseElement *aElement)
{
    return aElement && aElement->CatID() == PHONE_CONTACTS_CAT_ID ? dynamic_cast<TPhoneCntElement *>(aElement) : nullptr;
}

// A phone contact's card: name, e-mail, links and the numbers by type, the numbers as
// "callto:" links.
QString PhoneContactCardHtml(const TPhoneCntElement *aContact)
{
    return MakePhoneContactHTML(aContact->ViewName(), aContact->Email(), aContact->Url(), QString(), aContact->Phones(), true, true, false);
}

// One item of a window menu; bound to the action when one is named (an action nobody offers
// hides it).
TMenuItem *AddCatMenuItem(TPopupMenu *aMenu, const char *aName, const QString &aCaption, const char *aAction)
{
    auto *item = new TMenuItemStaticAction(aMenu);
    item->Name = QLatin1String(aName);
    item->SetCaption(aCaption);
    aMenu->Items()->Add(item);
    // An item without an action name is passed over by LinkCatMenuActions; its caption, state and
    // OnClick are up to the code that made it.
    if (aAction)
        item->ActionName = QLatin1String(aAction);
    return item;
}

// Adds a separator. It is a plain TMenuItem, so the cast in LinkCatMenuActions fails on it and it
// is left alone.
void AddCatMenuLine(TPopupMenu *aMenu)
{
    auto *line = new TMenuItem(aMenu);
    line->SetCaption(QStringLiteral("-"));
    aMenu->Items()->Add(line);
}

// Binds every item that names an action to it for the current set; aSkip keep their own
// binding.
void LinkCatMenuActions(TMenuItem *aItems, std::initializer_list<const TMenuItem *> aSkip = {})
{
    // Goes through the direct children only; items inside a submenu would not be bound.
    for (Integer i = 0; i < aItems->Count(); ++i) {
        auto *item = dynamic_cast<TMenuItemStaticAction *>(aItems->Items(i));
        if (!item || item->ActionName.isEmpty() || std::find(aSkip.begin(), aSkip.end(), item) != aSkip.end())
            continue;
        // Shown again before binding, since a binding at an earlier popup may have hidden the item
        // for another element.
        item->SetVisible(true);
        LinkExActionToMenuItem(item->ActionName, item);
    }
}

} // namespace

// The font is set before MakeControls because the button widths are measured with it. Its height
// of -11 means 11 pixels of character height, which MakeCardButtons turns into a pixel size by
// changing the sign.
TFormCatalogue::TFormCatalogue(TComponent *aOwner) : TForm(aOwner)
{
    SetCaption(QStringLiteral("Справочник"));
    Font().SetName(QStringLiteral("Tahoma"));
    Font().SetHeight(-11);
    SetBounds(0, 0, 640, 460);
    // The form sees keys before the focused control does, so Escape closes the window from inside
    // a tree or the card too.
    KeyPreview = true;
    MakeControls();
}

TFormCatalogue::~TFormCatalogue()
{
    // A status answer arriving later finds no window.
    FLifetime.Close();
    // The trees go with the form as its children; their container outlives them.
    if (FImagesHeld)
        ReleaseResourceImages(16);
}

namespace {

// A picture of the shared 16-pixel set, or none when the set could not be had.
Integer CatalogueImageIndex(TCustomImageList *aImages, const char *aName, Integer aShift)
{
    return aImages ? GetResourceImageIndex(QString::fromLatin1(aName), aShift, 16) : -1;
}

} // namespace

// Makes the controls in an order the steps depend on: the header needs the form, the buttons need
// pRight and pnlDarvoInfo, the browser step needs Panel5 and the contact buttons, and the menus
// attach to the finished trees. If the pictures cannot be had, the error is logged and the window
// is built without them.
void TFormCatalogue::MakeControls()
{
    TCustomImageList *images = nullptr;
    try {
        AcquireResourceImages(16);
        // Set directly after the acquire, so that the destructor releases the set even if fetching
        // the list on the next line raises.
        FImagesHeld = true;
        images = GetResourceImageList16(16);
    } catch (...) {
        LogException(QStringLiteral("TFormCatalogue images"), std::current_exception());
    }

    MakeTreePanel();
    MakeCardHeader();
    MakeCardButtons(images);
    MakeCardBrowser(images);
    MakeMenus(images);
}

// Builds the left side: the phone contacts at the bottom, a splitter, and the main tree in the
// space that remains. Both trees report a selection to the same ElementSelected, and a double
// click to the same TreeDblClick.
void TFormCatalogue::MakeTreePanel()
{
    FPanelLeft = new TPanel();
    FPanelLeft->SetParent(this);
    FPanelLeft->SetAlign(alLeft);
    FPanelLeft->SetWidth(kLeftWidth);
    FPanelLeft->SetBevelOuter(bvNone);
    FPanelLeft->SetCaption(QString());

    FCatTreePhones = new TCatTree();
    FCatTreePhones->SetParent(FPanelLeft);
    FCatTreePhones->SetAlign(alBottom);
    FCatTreePhones->SetHeight(kPhonesHeight);
    FCatTreePhones->SetEmptyCaption(QStringLiteral("Мой справочник"));
    FCatTreePhones->OnSelected = TNotifyElementSelected(this, &TFormCatalogue::ElementSelected);

    FPhonesSplitter = new TSplitter();
    FPhonesSplitter->SetParent(FPanelLeft);
    FPhonesSplitter->SetAlign(alBottom);
    FPhonesSplitter->SetHeight(4);
    FPhonesSplitter->MinSize = 100;

    FCatTree = new TCatTree();
    FCatTree->SetParent(FPanelLeft);
    FCatTree->SetAlign(alClient);
    FCatTree->AllowSelectNotFromList = true;
    FCatTree->OnSelected = TNotifyElementSelected(this, &TFormCatalogue::ElementSelected);
    // Only the main tree is filtered; the phone contacts hold no users to drop.
    FCatTree->OnCorrectElementList = TNotifyListEvent(this, &TFormCatalogue::CorrectElementList);

    // A double click on a row (not on its expand button) writes to the element.
    FCatTree->VirtualTree()->OnNodeDblClick = TVTNodeClickEvent(this, &TFormCatalogue::TreeDblClick);
    FCatTreePhones->VirtualTree()->OnNodeDblClick = TVTNodeClickEvent(this, &TFormCatalogue::TreeDblClick);

    FSplitter = new TSplitter();
    FSplitter->SetParent(this);
    FSplitter->SetAlign(alLeft);
    FSplitter->SetWidth(4);
    FSplitter->MinSize = 150;
}

void TFormCatalogue::MakeCardHeader()
{
    // The right side: name, information, buttons and card stacked over the rest of the
    // width (top-aligned panels of the form itself would run over the tree).
    pRight = new TPanel();
    pRight->SetParent(this);
    pRight->SetAlign(alClient);
    pRight->SetBevelOuter(bvNone);
    pRight->SetCaption(QString());

    pFullName = new TPanel();
    pFullName->SetParent(pRight);
    pFullName->SetAlign(alTop);
    pFullName->SetHeight(30);
    pFullName->SetBevelOuter(bvNone);
    pFullName->SetCaption(QString());
    sbFullName = new TWTSplitButton();
    sbFullName->SetParent(pFullName);
    sbFullName->SetBounds(kButtonGap, 3, 300, 24);
    sbFullName->SetAutoWidth(true);
    // The name button stays hidden until ShowElement has an element to name.
    sbFullName->SetVisible(false);

    pnlDarvoInfo = new TPanel();
    pnlDarvoInfo->SetParent(pRight);
    pnlDarvoInfo->SetAlign(alTop);
    // Top-aligned panels are stacked by their tops, so each new one is placed at the lower edge of
    // the one before: here 30 pixels below the top of pFullName. The button panel and the status
    // panel do the same.
    pnlDarvoInfo->SetTop(pFullName->Top() + pFullName->Height());
    pnlDarvoInfo->SetHeight(40);
    pnlDarvoInfo->SetBevelOuter(bvNone);
    pnlDarvoInfo->SetCaption(QString());
    pnlDarvoInfo->SetVisible(false);
    FInfoText = new TLabel();
    FInfoText->SetParent(pnlDarvoInfo);
    FInfoText->SetAlign(alClient);
    FInfoText->SetAutoSize(false);
}

// Makes the buttons above the card with their menus. They all start hidden; ArrangeTopButtons
// decides which ones show for the selected element and PlaceTopButtons where they stand.
void TFormCatalogue::MakeCardButtons(TCustomImageList *aImages)
{
    const auto image = [aImages](const char *aName, Integer aShift) {
        return CatalogueImageIndex(aImages, aName, aShift);
    };
    Panel5 = new TPanel();
    Panel5->SetParent(pRight);
    Panel5->SetAlign(alTop);
    Panel5->SetTop(pnlDarvoInfo->Top() + pnlDarvoInfo->Height());
    Panel5->SetHeight(kButtonHeight + 2 * kButtonGap);
    Panel5->SetBevelOuter(bvNone);
    Panel5->SetCaption(QString());
    // The captions are measured with the form's own face and pixel size, so that the computed
    // widths match what is drawn.
    QFont font(Font().Name());
    font.setPixelSize(-Font().Height());
    const QFontMetrics metrics(font);
    const auto button = [&](const QString &aCaption, const QString &aHint, Integer aImage) {
        auto *b = new TWTButton();
        b->SetParent(Panel5);
        b->SetCaption(aCaption);
        b->Hint = aHint;
        b->ShowHint = !aHint.isEmpty();
        if (aImages) {
            b->SetImages(aImages);
            b->SetImageIndex(aImage);
        }
        b->SetHeight(kButtonHeight);
        // A button with a caption gets 32 pixels for the picture and margins plus the text width,
        // so a 100-pixel caption gives 132. One without a caption is 25 + 4 = 29 wide.
        b->SetWidth(aCaption.isEmpty() ? kButtonHeight + 4 : 32 + metrics.horizontalAdvance(aCaption));
        b->SetVisible(false);
        return b;
    };
    bAdd = button(QStringLiteral("Добавить в контакты"), QString(), image("BTN_NEWCONTACT", 0));
    bAdd->OnClick = TNotifyEvent(this, &TFormCatalogue::bAddClick);
    BWaitStatus = button(QStringLiteral("Статус"), QString(), image("BTN_CHECK_USSTATUS", 0));
    BWaitStatus->OnClick = [this](TComponent *) { QueryStatus(); };
    FStatusBalloon = new TWTBalloonHint(this);
    if (aImages)
        FStatusBalloon->SetImages(aImages);
    btnEditMyDarvoInfo = button(QStringLiteral("Изменить информацию"), QStringLiteral("Изменить информацию в Darvonet"),
                                image("DARVO_MAIN_MENU", 0));
    btnDarvoInfo = button(QString(), QStringLiteral("Профиль в Darvonet"), image("DARVO_MAIN_MENU", 0));
    btnDarvoInfo->OnClick = TNotifyEvent(this, &TFormCatalogue::btnDarvoInfoClick);
    btnEmail = button(QString(), QStringLiteral("Послать E-mail"), image("E_MAIL", 0));
    btnEmail->OnClick = TNotifyEvent(this, &TFormCatalogue::btnEmailClick);
    btnCommonFolder = button(QString(), QStringLiteral("Общие файлы"), image("DARVO_MAIN_MENU", 7));
    // The folder menu's items are bound to their actions as it opens.
    pMenuFolder = new TExPopupMenu(this);
    pMenuFolder->Name = QStringLiteral("pMenuFolder");
    if (aImages)
        pMenuFolder->SetImages(aImages);
    AddCatMenuItem(pMenuFolder, "miFolderUser", QString(), "actRunPublicUserFolder");
    AddCatMenuItem(pMenuFolder, "miFolderWithUser", QString(), "actRunPublicFolderWithUser");
    AddCatMenuItem(pMenuFolder, "miFolderSection", QString(), "actRunPublicSectionFolder");
    pMenuFolder->OnPopup = [this](TComponent *) {
        // The element is set first, because the actions bound on the next line answer for the
        // element that is current.
        SetExActionElement(FLastSelectedObj);
        LinkCatMenuActions(pMenuFolder->Items());
    };
    btnCommonFolder->OnClick = [this](TComponent *) {
        // The lower left corner of the button in screen coordinates, so that the menu drops down
        // from it.
        const TPoint at = btnCommonFolder->ClientToScreen(TPoint(0, btnCommonFolder->Height()));
        pMenuFolder->PopupComponent = btnCommonFolder;
        pMenuFolder->Popup(at.X, at.Y);
    };
    btnPhone = button(QString(), QStringLiteral("Позвонить"), image("VOIP_USER_STATUS", 2));
    pMenuCallTo = new TExPopupMenu(this);
    pMenuCallTo->Name = QStringLiteral("pMenuCallTo");
    if (aImages)
        pMenuCallTo->SetImages(aImages);
    AddCatMenuItem(pMenuCallTo, "miCallToElement", QString(), "actCallToElement");
    // Works as the folder menu does: the current element first, then the binding.
    pMenuCallTo->OnPopup = [this](TComponent *) {
        SetExActionElement(FLastSelectedObj);
        LinkCatMenuActions(pMenuCallTo->Items());
    };
    btnPhone->OnClick = [this](TComponent *) {
        const TPoint at = btnPhone->ClientToScreen(TPoint(0, btnPhone->Height()));
        pMenuCallTo->PopupComponent = btnPhone;
        pMenuCallTo->Popup(at.X, at.Y);
    };
    bEditContact = button(QStringLiteral("Редактировать"), QString(), image("CATALOG_MAIN", 0));
    // This must stay the last button made: AlignControls takes a non-null bDelContact as the sign
    // that the panels and buttons it measures all exist.
    bDelContact = button(QStringLiteral("Удалить"), QString(), image("BTN_DELETE", 0));
    // The buttons follow the width of the right side (their row wraps when it is narrow).
    pRight->OnResize = [this](TComponent *) { PlaceTopButtons(); };
}

// Makes the status line panel and the card view under the buttons, and the add button of the phone
// tree. The status panel stays empty and hidden until ShowLiveStatus has a text for it.
void TFormCatalogue::MakeCardBrowser(TCustomImageList *aImages)
{
    pPars = new TPanel();
    pPars->SetParent(pRight);
    pPars->SetAlign(alTop);
    pPars->SetTop(Panel5->Top() + Panel5->Height());
    pPars->SetHeight(24);
    pPars->SetBevelOuter(bvNone);
    pPars->SetCaption(QString());
    pPars->SetVisible(false);

    pBrowse = new TPanel();
    pBrowse->SetParent(pRight);
    pBrowse->SetAlign(alClient);
    pBrowse->SetBevelOuter(bvNone);
    pBrowse->SetCaption(QString());
    FRVBrowser = new TRFBrowser();
    FRVBrowser->SetParent(pBrowse);
    FRVBrowser->SetAlign(alClient);
    FRVBrowser->SetColor(clWhite);
    // A card is a page read from its start (a view's default keeps short content at its
    // bottom, as a conversation has it).
    FRVBrowser->SetShortContentAtTop(true);

    // The two contact buttons were made in MakeCardButtons and get their handlers here; both act
    // on the selection of the phone tree.
    bEditContact->OnClick = [this](TComponent *) { EditPhoneContact(); };
    bDelContact->OnClick = [this](TComponent *) { DeletePhoneContactAsked(); };
    sbAddContact = new TWTSpeedButton(FCatTreePhones);
    sbAddContact->Name = QStringLiteral("sbAddContact");
    sbAddContact->SetBounds(0, 0, 22, 20);
    sbAddContact->SetFlat(true);
    sbAddContact->Hint = QStringLiteral("Добавить контакт");
    sbAddContact->ShowHint = true;
    if (aImages) {
        sbAddContact->SetImages(aImages);
        sbAddContact->SetImageIndex(CatalogueImageIndex(aImages, "BTN_NEWCONTACT", 0));
    }
    sbAddContact->OnClick = [this](TComponent *) { NewPhoneContact(); };
    FCatTreePhones->AddButton(sbAddContact);
}

// Makes the context menus of both trees. Items with an action name are bound anew at each popup,
// for the element of that moment; those made with a null action get their click handlers here.
// ShowElement also hangs the same menus on the name button.
void TFormCatalogue::MakeMenus(TCustomImageList *aImages)
{
    PMenuCat = new TExPopupMenu(this);
    PMenuCat->Name = QStringLiteral("PMenuCat");
    if (aImages)
        PMenuCat->SetImages(aImages);
    MIAddContact = AddCatMenuItem(PMenuCat, "MIAddContact", QStringLiteral("Добавить в контакты"), nullptr);
    MIAddContact->SetShortCut(ShortCut(VK_INSERT, 0));
    MIAddContact->OnClick = TNotifyEvent(this, &TFormCatalogue::bAddClick);
    // Made here, shown by the element's kind.
    miDarvoUserToBlackList = AddCatMenuItem(PMenuCat, "miDarvoUserToBlackList", QString(), "actUserToBlackList");
    AddCatMenuLine(PMenuCat);
    AddCatMenuItem(PMenuCat, "MISendMsg", QString(), "actSendMessage");
    AddCatMenuItem(PMenuCat, "MIHistMsg", QString(), "actViewHistoryFrom");
    miNotifyAboutUserReadAllMyMsgs = AddCatMenuItem(PMenuCat, "miNotifyAboutUserReadAllMyMsgs", QString(), "actNotifyAboutUserReadAllMyMsgs");
    AddCatMenuItem(PMenuCat, "miRunBoardFrom", QString(), "actRunBoardBySender");
    AddCatMenuLine(PMenuCat);
    AddCatMenuItem(PMenuCat, "miSendEmail", QString(), "actSendEmail");
    AddCatMenuItem(PMenuCat, "miCopyEmail", QString(), "actCopyEmail");
    AddCatMenuItem(PMenuCat, "miCallTo", QString(), "actCallToElement");
    AddCatMenuLine(PMenuCat);
    AddCatMenuItem(PMenuCat, "miOpenPublicFolderWithUser", QString(), "actRunPublicFolderWithUser");
    AddCatMenuItem(PMenuCat, "miOpenUserPublicFolder", QString(), "actRunPublicUserFolder");
    AddCatMenuItem(PMenuCat, "miOpenSectionPublicFolder", QString(), "actRunPublicSectionFolder");
    AddCatMenuLine(PMenuCat);
    AddCatMenuItem(PMenuCat, "miNewTaskFor", QString(), "actAddNewTaskByElement");
    AddCatMenuItem(PMenuCat, "miCommonTasksWith", QString(), "actShowCommontTasksByElement");
    AddCatMenuItem(PMenuCat, "miNewMarkFor", QString(), "actAddNewMarkByElement");
    AddCatMenuItem(PMenuCat, "miAllMarksFor", QString(), "actShowMarksByElement");
    AddCatMenuLine(PMenuCat);
    // These three, with the black list and read notice items above, depend on the kind of the
    // element. PMenuCatPopup leaves them out of the general binding and shows the fitting ones
    // itself.
    NIntraportal = AddCatMenuItem(PMenuCat, "NIntraportal", QString(), "actRunIntraportalElement");
    miDarvoSection = AddCatMenuItem(PMenuCat, "miDarvoSection", QString(), "actRunDarvoUrlcataloguelinktosectel");
    miDarvoOrg = AddCatMenuItem(PMenuCat, "miDarvoOrg", QString(), "actRunDarvoUrlcataloguelinktoorgel");
    AddCatMenuLine(PMenuCat);
    miSearchInCatalogue = AddCatMenuItem(PMenuCat, "miSearchInCatalogue", QStringLiteral("Поиск"), nullptr);
    miSearchInCatalogue->SetShortCut(ShortCut('F', ssCtrl));
    // Passes the command to the tree's own search button, so that the menu item and Ctrl+F do what
    // that button does. Nothing happens if the tree has no such button or the button has no
    // handler.
    miSearchInCatalogue->OnClick = [this](TComponent *) {
        if (TWTSpeedButton *search = FCatTree->ButtonSearch(); search && search->OnClick)
            search->OnClick(search);
    };
    PMenuCat->OnPopup = TNotifyEvent(this, &TFormCatalogue::PMenuCatPopup);
    FCatTree->VirtualTree()->SetPopupMenu(PMenuCat);

    pMenuPhoneBook = new TExPopupMenu(this);
    pMenuPhoneBook->Name = QStringLiteral("pMenuPhoneBook");
    if (aImages)
        pMenuPhoneBook->SetImages(aImages);
    AddCatMenuItem(pMenuPhoneBook, "miPhEdit", QString(), "actEditPhoneContact");
    miPhDelete = AddCatMenuItem(pMenuPhoneBook, "miPhDelete", QStringLiteral("Удалить"), nullptr);
    miPhDelete->OnClick = [this](TComponent *) { DeletePhoneContactAsked(); };
    AddCatMenuLine(pMenuPhoneBook);
    AddCatMenuItem(pMenuPhoneBook, "miCallToCnt", QString(), "actCallToElement");
    AddCatMenuItem(pMenuPhoneBook, "miSendEmailCnt", QString(), "actSendEmail");
    AddCatMenuItem(pMenuPhoneBook, "miCopyEmailCnt", QString(), "actCopyEmail");
    pMenuPhoneBook->OnPopup = TNotifyEvent(this, &TFormCatalogue::pMenuPhoneBookPopup);
    FCatTreePhones->VirtualTree()->SetPopupMenu(pMenuPhoneBook);
}

// Prepares the main menu for one element: binds the general items, then the ones that suit its
// kind, then copies the state of the add button.
void TFormCatalogue::PMenuCatPopup(TComponent *)
{
    // The last shown element is used unless there is none or it is a phone contact; in those cases
    // the main tree's own selection is taken, as this menu has no items for phone contacts.
    TBaseElement *el = FLastSelectedObj && !AsPhoneContact(FLastSelectedObj) ? FLastSelectedObj : FCatTree->SelectedElement();
    SetExActionElement(el);
    const std::initializer_list<const TMenuItem *> byKind = {NIntraportal, miDarvoSection, miDarvoOrg, miNotifyAboutUserReadAllMyMsgs,
                                                             miDarvoUserToBlackList};
    LinkCatMenuActions(PMenuCat->Items(), byKind);
    // All the items that depend on the kind are hidden first, so none is left over from an element
    // of another kind. The cast undoes a const that comes only from the parameter type of
    // LinkCatMenuActions.
    for (const TMenuItem *item : byKind)
        const_cast<TMenuItem *>(item)->SetVisible(false);
    // The static cast relies on each of these items coming from AddCatMenuItem, which makes
    // nothing but TMenuItemStaticAction. The item is shown before it is linked, so that the
    // binding can still hide it.
    const auto bind = [](TMenuItem *aItem) {
        aItem->SetVisible(true);
        LinkExActionToMenuItem(static_cast<TMenuItemStaticAction *>(aItem)->ActionName, aItem);
    };
    // A user gets three extra items, an organisation or a department one each, and anything else,
    // such as a region or no element, none.
    if (AsUser(el)) {
        bind(NIntraportal);
        bind(miNotifyAboutUserReadAllMyMsgs);
        bind(miDarvoUserToBlackList);
    } else if (el && el->CatID() == CatalogIDValue(cidOrgs)) {
        bind(miDarvoOrg);
    } else if (el && el->CatID() == CatalogIDValue(cidSections)) {
        bind(miDarvoSection);
    }
    // The add item follows the add button.
    ArrangeTopButtons();
    // ArrangeTopButtons has just worked the button out again, so the item reflects the contacts as
    // they are now and not as they were when the element was selected.
    MIAddContact->SetVisible(bAdd->Visible());
    MIAddContact->SetEnabled(bAdd->Enabled());
    MIAddContact->SetCaption(bAdd->Caption());
    // The tree's search only from the tree itself.
    TComponent *from = PMenuCat->PopupComponent;
    // The menu also opens from the name button, and then PopupComponent is neither the tree nor
    // its inner control and the search item is hidden.
    miSearchInCatalogue->SetVisible(from == FCatTree->VirtualTree() || from == FCatTree);
}

// Prepares the phone menu from the lower tree's selection. Deletion is not an action of the action
// list, so it is enabled here by hand, and only while a contact is selected.
void TFormCatalogue::pMenuPhoneBookPopup(TComponent *)
{
    TBaseElement *el = FCatTreePhones->SelectedElement();
    SetExActionElement(el);
    LinkCatMenuActions(pMenuPhoneBook->Items());
    miPhDelete->SetEnabled(AsPhoneContact(el) != nullptr);
}

void TFormCatalogue::EditPhoneContact()
{
    // The contact comes from the phone tree and not from FLastSelectedObj; with no contact
    // selected there the user is asked to pick one.
    TBaseElement *el = AsPhoneContact(FCatTreePhones->SelectedElement());
    if (!el) {
        ShowMessageDlgEx(this, QStringLiteral("Необходимо выделить контакт"), mtInformation, mbOKOnly, false, false);
        return;
    }
    ShowPhoneContactEdit(el);
}

// Asks, moves the selection off the contact and then deletes it. It is reached from the button and
// from the phone menu, so it checks the selection itself.
void TFormCatalogue::DeletePhoneContactAsked()
{
    TBaseElement *el = AsPhoneContact(FCatTreePhones->SelectedElement());
    if (!el) {
        ShowMessageDlgEx(this, QStringLiteral("Необходимо выделить контакт"), mtInformation, mbOKOnly, false, false);
        return;
    }
    // The dialog offers Yes, No and Cancel; any answer but Yes keeps the contact.
    if (ShowMessageDlgEx(this, QStringLiteral("Вы уверены, что хотите удалить контакт ") + GetElementQuotedViewName(el) + QStringLiteral("?"),
                         mtConfirmation, mbYesNoCancel, false, false) != mrYes)
        return;
    // The focus moves on to the next row before the contact goes.
    TBaseVirtualTree *tree = FCatTreePhones->VirtualTree();
    PVirtualNode next = nullptr;
    // Finds the first row that shows the contact and takes its next sibling, or the previous one
    // at the end of the list. With rows A, B, C, deleting B leads to C and deleting C leads to B.
    for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
        if (TTreeElementObject *obj = GetTreeElementObject(tree, n); obj && obj->Element() == el) {
            next = tree->GetNextSibling(n);
            if (!next)
                next = tree->GetPreviousSibling(n);
            break;
        }
    TTreeElementObject *nextObj = next ? GetTreeElementObject(tree, next) : nullptr;
    // With no neighbour left the selection is cleared. This happens before the deletion, while the
    // element still exists.
    FCatTreePhones->SetSelectedElement(nextObj ? nextObj->Element() : nullptr);
    DeletePhoneContact(el);
}

void TFormCatalogue::NewPhoneContact()
{
    ShowNewPhoneContact(false);
}

// Connects the window to its data. Both trees get the container and their catalogue sets before
// LoadFromCatalog, which lists by them. The empty card comes after that, as it may ask the
// container's client for settings, and the window is fitted last.
void TFormCatalogue::InitForm(TBaseCatContainer *aContainer)
{
    FInfoType = itCatalog;
    const TCatalogIDs allowed = CatalogIDs({cidUsers, cidSections, cidOrgs, cidRegions});
    FCatTree->SetCatalogContainer(aContainer);
    FCatTree->SetCataloguesAllowed(allowed);
    // Regions are in the allowed set above but not in this default one.
    FCatTree->SetCataloguesDefault(CatalogIDs({cidUsers, cidSections, cidOrgs}));
    FCatTree->SetCataloguesShowBtn(CatalogIDs({cidSections}));
    FCatTreePhones->SetCatalogContainer(aContainer);
    FCatTreePhones->SetCataloguesAllowed(CatalogIDs({cidPhoneContacts}));
    FCatTreePhones->SetCataloguesDefault(CatalogIDs({cidPhoneContacts}));
    // The phone tree has a single catalogue, so it is given an empty set of catalogue buttons.
    FCatTreePhones->SetCataloguesShowBtn(TCatalogIDs());
    FCatTree->LoadFromCatalog();
    FCatTreePhones->LoadFromCatalog();
    // Rows are dragged out of both trees (onto catalogue pickers, into contact groups).
    FCatTree->VirtualTree()->DragMode = dmAutomatic;
    FCatTreePhones->VirtualTree()->DragMode = dmAutomatic;
    ShowElement(nullptr);
    FitTopButtons();
}

Integer TFormCatalogue::TopButtonsWidth() const
{
    // The sum covers all the buttons, hidden ones too, so the result does not change with the
    // selection. It starts with some slack: 36 pixels and one more btnDarvoInfo width, 36 + 29 =
    // 65 at the original size.
    Integer width = 36 + btnDarvoInfo->Width();
    for (TWTButton *b :
         {bAdd, BWaitStatus, btnEditMyDarvoInfo, btnDarvoInfo, btnEmail, btnPhone, btnCommonFolder, bEditContact, bDelContact})
        width += b->Width() + kButtonGap;
    return width;
}

// Sets the least size of the window and widens it if needed. The lower limit reckons with a tree
// of 150 pixels at 96 PPI, while the width wanted now reckons with the tree as wide as it stands.
void TFormCatalogue::FitTopButtons()
{
    const Integer ppi = PixelsPerInch() > 0 ? PixelsPerInch() : 96;
    const Integer needed = FPanelLeft->Width() + FSplitter->Width() + TopButtonsWidth();
    // The current limits are read and written back with just the two minimums changed, so that any
    // maximum already set is kept.
    TConstraintsRec limits = GetFormConstraints(this);
    limits.MinHeight = MulDiv(300, ppi, 96);
    limits.MinWidth = MulDiv(150, ppi, 96) + FSplitter->Width() + TopButtonsWidth();
    SetFormConstraints(this, limits);
    // The window is only ever widened here; one that is wide enough keeps its size.
    if (Width() < needed)
        SetWidth(needed);
}

// People who left the organisation are listed only while departments are shown: there
// they are found in their old department, elsewhere they would only crowd the list.
void TFormCatalogue::CorrectElementList(TComponent *, TElementPtrList &aList)
{
    if (FCatTree->isCatIDinArray(CatalogIDValue(cidSections)))
        return;
    aList.erase(std::remove_if(aList.begin(), aList.end(),
                               [](TBaseElement *e) {
                                   // Elements that are not users stay in the list, as do users
                                   // whose FireDate is 0.
                                   const TUserElement *u = AsUser(e);
                                   return u && u->FireDate() != 0;
                               }),
                aList.end());
}

void TFormCatalogue::ShowForm()
{
    Log(QStringLiteral("Отобразился справочник."));
    // A minimised window is restored first, so that Show brings up something visible.
    if (WindowState() == wsMinimized)
        SetWindowState(wsNormal);
    Show();
}

// Opens the window as a plain catalogue with nothing selected. FInfoType is set first because
// ShowElement(nullptr) leads to ShowEmptyCard, which picks its page by it.
void TFormCatalogue::ActiveForm()
{
    FInfoType = itCatalog;
    SetCaption(QStringLiteral("Справочник"));
    FCatTree->SetSelectedElement(nullptr);
    ShowElement(nullptr);
    ShowForm();
}

// A user id opens that user's card through the three-argument overload; 0 starts the choice of a
// new contact, where the empty card shows instructions for adding one.
void TFormCatalogue::ActiveForm(Integer aUserID)
{
    if (aUserID) {
        ActiveForm(aUserID, CatalogIDValue(cidUsers), true);
        return;
    }
    FInfoType = itNewContact;
    FCatTree->SetSelectedElement(nullptr);
    // Called directly and not left to the tree's selection event, so that the instructions appear
    // even if nothing was selected before.
    ShowElement(nullptr);
    ShowForm();
}

// Selects one element by id and catalogue. The window is brought up only if aGoActive is true;
// otherwise just its selection changes.
void TFormCatalogue::ActiveForm(Integer aID, Integer aCatID, bool aGoActive)
{
    FInfoType = itCatalog;
    SetCaption(QStringLiteral("Справочник"));
    try {
        TBaseCatContainer *container = FCatTree->CatalogContainer();
        TBaseCatalogClient *client = container ? container->CatalogClient() : nullptr;
        TBaseElement *element = client ? client->GetElementByID(aID, aCatID) : nullptr;
        if (aCatID == CatalogIDValue(cidPhoneContacts)) {
            FCatTreePhones->SetSelectedElement(element);
        } else {
            // The element's catalogue may be filtered out of the tree. It is switched on and the
            // tree reloaded before the selection, which needs the row to be there.
            if (aCatID != CatalogIDValue(cidPhoneContacts) && FCatTree->EnsureCatalogInFilters(aCatID))
                FCatTree->ReloadByFilter();
            TUserElement *user = AsUser(element);
            // A user is looked for inside the own department first. Without a department, or if
            // the row is not found there, the element is selected directly; an unknown id clears
            // the selection.
            if (!element)
                FCatTree->SetSelectedElement(nullptr);
            else if (!user || !user->SectionElement() || !FCatTree->SelectElementInParent(user->SectionElement(), element))
                FCatTree->SetSelectedElement(element);
        }
    } catch (...) {
        // A failure ends with nothing selected, and the window still opens below if asked to.
        LogException(QStringLiteral("TFormCatalogue.ActiveForm"), std::current_exception());
        FCatTree->SetSelectedElement(nullptr);
    }
    if (aGoActive)
        ShowForm();
}

void TFormCatalogue::TreeDblClick(TBaseVirtualTree *aSender, const THitInfo &aHitInfo)
{
    // A double click on the empty area below the rows has no node and does nothing.
    if (!aHitInfo.HitNode || (aHitInfo.HitPositions & hiOnItemButton))
        return;
    TTreeElementObject *obj = GetTreeElementObject(aSender, aHitInfo.HitNode);
    if (obj && obj->Element())
        RunExActionForElement(QStringLiteral("actSendMessage"), obj->Element(), 0, 0);
}

void TFormCatalogue::ElementSelected(TComponent *, TComponent *, TBaseElement *aElement)
{
    ShowElement(aElement);
}

// Shows one element on the right side, or the empty page for null. It fills the name button, the
// card, the information text and the status line, and leaves the buttons to ArrangeTopButtons at
// the end.
void TFormCatalogue::ShowElement(TBaseElement *aElement)
{
    // Stored before anything else: ArrangeTopButtons, WebLinksPossible and CallOffered read the
    // selection from this field and take no argument.
    FLastSelectedObj = aElement;
    // The message carries the element's pointer itself, not a copy.
    PostKYTMessage(RM_LAST_ACTIVE_ELEMENT, reinterpret_cast<WPARAM>(aElement), 0, false);
    TBaseCatContainer *container = FCatTree->CatalogContainer();
    TBaseCatalogClient *client = container ? container->CatalogClient() : nullptr;
    QString info;
    if (!aElement) {
        sbFullName->SetVisible(false);
        ShowEmptyCard();
    } else if (TPhoneCntElement *contact = AsPhoneContact(aElement)) {
        sbFullName->SetCaption(aElement->ViewName());
        // The name button gets the menu that fits the element: the phone menu here, the main one
        // for catalogue elements below.
        sbFullName->SetDropDownMenu(pMenuPhoneBook);
        sbFullName->SetVisible(true);
        LoadCard(PhoneContactCardHtml(contact));
    } else {
        sbFullName->SetCaption(aElement->ViewName());
        sbFullName->SetDropDownMenu(PMenuCat);
        sbFullName->SetVisible(true);
        // The information text is the "user_rem" tag for a user and the short description for an
        // organisation or a department. Other kinds leave it empty, and the panel is hidden.
        if (TUserElement *user = AsUser(aElement))
            info = GetContentTagValue(QStringLiteral("user_rem"), user->Content(), QString());
        else if (auto *org = dynamic_cast<TOrgElement *>(aElement))
            info = org->ShortInfo();
        else if (auto *section = dynamic_cast<TSectionElement *>(aElement))
            info = section->ShortInfo();
        QString card = client ? client->GetFilledSkinByElement(aElement) : QString();
        // An element without a card template has only its stored values: no card.
        if (!card.contains(QLatin1String("<edit ")))
            card.clear();
        // The session id never goes into the card: its links open through the one link
        // opener, which adds the session only to the network's own https addresses.
        card.replace(QStringLiteral("__USER_ID__"), QString::number(OwnUserID()));
        // The placeholders are filled in the raw text, before TDESkin reads it.
        card.replace(QStringLiteral("__CAT_ID__"), QString::number(aElement->CatID()));
        card.replace(QStringLiteral("__ELEMENT_ID__"), QString::number(aElement->ElID()));
        card.remove(QStringLiteral("__SESSION_ID__"));
        QString html = QStringLiteral("<html><body></body></html>");
        // Without a template the blank page prepared above is shown, and the name button alone
        // tells what is selected.
        if (!card.isEmpty()) {
            TDESkin skin(card);
            if (TCatalogViewer *viewer = CatalogViewer())
                skin.OnGetElementNames = TOnExtractElementNames(viewer, &TCatalogViewer::OnGetElementsNames);
            // The person's tags must be in the skin before the page is built from it; set
            // afterwards they would not reach the HTML.
            if (TUserElement *user = AsUser(aElement))
                SetPersonTags(user, skin);
            BuildSkinPreviewHtml(&skin, html);
        }
        LoadCard(html);
    }
    info = info.trimmed();
    FInfoText->SetCaption(info);
    pnlDarvoInfo->SetVisible(!info.isEmpty());
    // Run for each element, so that the status of the user shown before does not stay over an
    // organisation or an empty page.
    if (TUserElement *user = AsUser(aElement))
        ShowLiveStatus(user->LiveStatusDate(), user->LiveStatusMsg());
    else
        ShowLiveStatus(0, QString());
    ArrangeTopButtons();
}

// Takes a list of elements with changed statuses and refreshes the status line if the shown user
// is among them. The card itself is not loaded again.
void TFormCatalogue::StatusesChanged(const TElementList &aChanged)
{
    TUserElement *user = AsUser(FLastSelectedObj);
    if (user && aChanged.IndexOf(user) >= 0)
        ShowLiveStatus(user->LiveStatusDate(), user->LiveStatusMsg());
}

void TFormCatalogue::ShowLiveStatusPanel()
{
    // Top-aligned panels keep the order of their tops: the line goes right under the
    // buttons wherever they stand now (the information text above may have come or gone).
    pPars->SetTop(Panel5->Top() + Panel5->Height());
    pPars->SetVisible(true);
}

// Shows a user's status note under the buttons, or hides the line when the text is blank. An
// unchanged note is not laid out again; a new one is formatted and the panel sized to it, within a
// limit.
void TFormCatalogue::ShowLiveStatus(Cardinal aDate, const QString &aText)
{
    const QString text = aText.trimmed();
    if (text.isEmpty()) {
        pPars->SetVisible(false);
        // The remembered note is dropped too, so the same note coming back later is laid out
        // afresh.
        FLastLiveStatusDate = 0;
        FLastLiveStatusText.clear();
        return;
    }
    // The date tells a new note; the text too, as two people's notes may share a date.
    if (FLiveMsgRichView && aDate == FLastLiveStatusDate && text == FLastLiveStatusText) {
        ShowLiveStatusPanel();
        return;
    }
    FLastLiveStatusDate = aDate;
    FLastLiveStatusText = text;
    // The view is made on the first note and kept for later ones; its being null also stops the
    // shortcut above from showing an empty panel.
    if (!FLiveMsgRichView) {
        FLiveMsgRichView = new TRFControl(pPars);
        FLiveMsgRichView->SetParent(pPars);
        FLiveMsgRichView->SetAlign(alClient);
        FLiveMsgRichView->SetColor(RGBColor(0xFF, 0xFF, 0xE1));
        InitDefRFStyles();
        FLiveMsgRichView->SetStyles(GetDefRFStyles());
        FLiveMsgRichView->Items()->SetContentMargin(TRect(3, 3, 3, 3));
        FLiveMsgRichView->Items()->setLayoutWH(rflFillParent, rflWrapContent);
    }
    TRFControl *view = FLiveMsgRichView;
    view->BeginUpdate();
    view->Clear();
    try {
        // If the picture set was not acquired, the picture item gets a null list and the text
        // still follows.
        TCustomImageList *images = FImagesHeld ? GetResourceImageList16(16) : nullptr;
        auto *picture = new TRFIPicture(view->Items(), GetResourceImageIndex(QStringLiteral("LIVE_MESSAGE_MAIN"), 0, 16), images);
        view->Items()->AddItem(picture, true);
        AddBBCodeTextToRFItems(view->Items(), QStringLiteral("  ") + text, DefRFStyleIds().DefTextBlack, false, bbtoAll, false, -1,
                               false);
    } catch (...) {
        LogException(QStringLiteral("TFormCatalogue.ShowLiveStatus"), std::current_exception());
    }
    // Stands after the catch, so the update begun above is ended even if adding the items raised.
    view->EndUpdate();
    ShowLiveStatusPanel();
    // The text is laid out before TotalHeight is read below, as the height depends on how the
    // lines wrap.
    view->Format(false);
    const Integer ppi = CurrentPPI() > 0 ? CurrentPPI() : 96;
    QFont font(Font().Name());
    font.setPixelSize(MulDiv(-Font().Height(), ppi, 96));
    const Integer lineHeight = QFontMetrics(font).height() + 2;
    // The lower of two limits: 100 scaled pixels, or three lines plus 6 for the upper and lower
    // margins of 3. With a line height of 15 at 96 PPI that is min(100, 51) = 51.
    const Integer most = std::min<Integer>(MulDiv(kLiveMaxHeight, ppi, 96), kLiveLines * lineHeight + 6);
    // A shorter note gets just its own height, and the result is at least 1, so the panel does not
    // collapse to nothing.
    pPars->SetHeight(std::max<Integer>(1, std::min<Integer>(most, view->TotalHeight())));
    view->ScrollTo(0);
}

// Fills in the tags of a person's card that do not come ready from the template. Called by
// ShowElement between making the skin and building the page.
void TFormCatalogue::SetPersonTags(TUserElement *aUser, TDESkin &aSkin)
{
    TBaseElement *org = aUser->OrgElement();
    if (org)
        aSkin.SetTagValue(QStringLiteral("company_name_short"), org->ViewName());
    aSkin.SetTagValue(QStringLiteral("active_cod"), QString());
    // The network number shows only where the phone may offer its items; this window has no
    // phone controller to ask, so it stays hidden.
    aSkin.SetTagValue(QStringLiteral("short_sonvero"), QString());
    // An original picture, if the card names one, takes the place of the ordinary avatar;
    // otherwise the avatar tag stays as it is.
    const QString avatar = aSkin.GetTagValue(QStringLiteral("avatar_original"));
    if (!avatar.isEmpty())
        aSkin.SetTagValue(QStringLiteral("avatar"), avatar);
    aSkin.SetTagValue(QStringLiteral("sonvero"), QString::number(aUser->TraderID()));
}

// The page for no selection: blank in catalogue mode, and in new-contact mode the instructions
// with a link to the member search.
void TFormCatalogue::ShowEmptyCard()
{
    if (FInfoType != itNewContact) {
        LoadCard(QStringLiteral("<html><body></body></html>"));
        return;
    }
    TBaseCatContainer *container = FCatTree->CatalogContainer();
    TBaseCatalogClient *client = container ? container->CatalogClient() : nullptr;
    QString address = client ? GetSettingsTagValue(client, QStringLiteral("REALTY_URLS"), QStringLiteral("darvourl"), QString())
                             : QString();
    if (!address.isEmpty()) {
        // The session id is left out: the link opener adds it to the network's own https
        // addresses only.
        address.replace(QStringLiteral("__ID__"), QString::number(OwnUserID()));
        address.remove(QStringLiteral("__SESSION_ID__"));
        address += QStringLiteral("&action=url&id=members");
    }
    // The address goes into an href in double quotes, and a quote inside it would end the
    // attribute early.
    address.replace(QLatin1Char('"'), QStringLiteral("%22"));
    LoadCard(QStringLiteral("<html><body><p valign=\"center\"><i>Выберите в левом списке контактов тот, что хотите добавить, и "
                            "нажмите на кнопку \"Добавить в контакты\".</i></p><p valign=\"center\"><i>Это может быть как "
                            "пользователь, так и группа пользователей.</i></p><p valign=\"center\"><i>Также Вы можете <font "
                            "color=\"blue\"><a href=\"")
             + address + QStringLiteral("\">найти пользователей на сайте Darvonet</a></font></i></p></body></html>"));
}

// Loads a page into the view and keeps its text in FCardHtml. The cards and empty pages of this
// window all pass through here, so the field matches what is shown.
void TFormCatalogue::LoadCard(const QString &aHtml)
{
    FCardHtml = aHtml;
    TTagAttribs values;
    FRVBrowser->LoadHtml(aHtml, &values);
}

// The e-mail text of a user or a phone contact, empty for other kinds and for null. The const_cast
// is there only because AsPhoneContact takes a non-const pointer; nothing is changed through it.
QString TFormCatalogue::EmailOf(const TBaseElement *aElement) const
{
    if (const TUserElement *user = aElement && aElement->CatID() == CatalogIDValue(cidUsers) ? dynamic_cast<const TUserElement *>(aElement) : nullptr)
        return user->EMail();
    if (const TPhoneCntElement *contact = AsPhoneContact(const_cast<TBaseElement *>(aElement)))
        return contact->Email();
    return QString();
}

bool TFormCatalogue::HasEmail(const TBaseElement *aElement) const
{
    return !EmailOf(aElement).trimmed().isEmpty();
}

// Decides which buttons the selection gets and then lays them out. It runs after each ShowElement
// and when the main menu opens. Apart from the add button's check, the decisions rest on
// FLastSelectedObj.
void TFormCatalogue::ArrangeTopButtons()
{
    TBaseElement *el = FLastSelectedObj;
    // A phone contact gets the edit and delete buttons in place of the add button.
    const bool phone = el && el->CatID() == CatalogIDValue(cidPhoneContacts);
    const TUserElement *user = AsUser(el);
    const bool self = user && user->ElID() == OwnUserID();
    bAdd->SetVisible(el && !phone && !self);
    if (bAdd->Visible()) {
        // The same check that bAddClick makes, so the button is enabled exactly when a click would
        // not be refused at this moment.
        const bool canAdd = AddingRefusal().isEmpty();
        bAdd->SetEnabled(canAdd);
        bAdd->SetCaption(canAdd ? QStringLiteral("Добавить в контакты") : QStringLiteral("В контактах"));
    }
    BWaitStatus->SetVisible(user && !self);
    btnEditMyDarvoInfo->SetVisible(self);
    btnEmail->SetVisible(HasEmail(el));
    const bool web = WebLinksPossible();
    btnDarvoInfo->SetVisible(web);
    // WebLinksPossible is false for no selection, so the element can be used below without a null
    // check.
    if (web) {
        // A department, or the user's own organisation: its inner area.
        const bool inner = el->CatID() == CatalogIDValue(cidSections) ||
                           (el->CatID() == CatalogIDValue(cidOrgs) && UsersCatalog() && UsersCatalog()->GetTraderByID(OwnUserID()) &&
                            UsersCatalog()->GetTraderByID(OwnUserID())->TraderOrgID() == el->ElID());
        btnDarvoInfo->Hint = inner ? QStringLiteral("Внутренняя область в Darvonet") : QStringLiteral("Профиль в Darvonet");
        if (btnDarvoInfo->Images())
            btnDarvoInfo->SetImageIndex(GetResourceImageIndex(QStringLiteral("DARVO_MAIN_MENU"), inner ? 1 : 0, 16));
    }
    // Public folders are there when their controller claims one of the folder actions for
    // the selection.
    bool folders = false;
    if (web) {
        // The detection below asks about the current element, so it has to be set before the loop.
        SetExActionElement(el);
        for (const char *name : {"actRunPublicUserFolder", "actRunPublicFolderWithUser", "actRunPublicSectionFolder"}) {
            TExActionList *list = ExActionList();
            TAction *action = list ? list->GetActionByName(QLatin1String(name)) : nullptr;
            // Once one action has been claimed the rest are not asked, as the left side of the
            // "or" is already true.
            folders = folders || (action && list->DetectEvents().RunDetectActionEvents(action, nullptr, list->DetectObj(), false));
        }
    }
    btnCommonFolder->SetVisible(folders);
    // The phone is asked only if web links are possible; for other elements CallOffered does not
    // run at all.
    btnPhone->SetVisible(web && CallOffered());
    bEditContact->SetVisible(phone);
    bDelContact->SetVisible(phone);
    // Comes last because the layout skips hidden buttons and so needs the final visibility of
    // each.
    PlaceTopButtons();
}

// The gap scaled to the screen: 4 pixels at 96 PPI, 6 at 144. An unknown resolution counts as 96.
Integer TFormCatalogue::ButtonGap() const
{
    return MulDiv(kButtonGap, PixelsPerInch() > 0 ? PixelsPerInch() : 96, 96);
}

// Hidden buttons count too, so the room AlignControls keeps for the right side does not jump as
// the selection changes.
Integer TFormCatalogue::WidestTopButton() const
{
    Integer widest = 0;
    for (const TWTButton *b :
         {bAdd, BWaitStatus, btnEditMyDarvoInfo, btnDarvoInfo, btnEmail, btnPhone, btnCommonFolder, bEditContact, bDelContact})
        widest = std::max(widest, b->Width());
    return widest;
}

void TFormCatalogue::PlaceTopButtons()
{
    // Left to right from the gap, in one row while the right side is wide enough (as it is in
    // a window of its least width or wider); a button that would reach past the right edge
    // starts a new row under the others, and the panel grows to hold every row.
    const Integer gap = ButtonGap();
    // All the buttons take the height of bAdd, which keeps the rows even.
    const Integer height = bAdd->Height();
    const Integer right = pRight->ClientWidth() - gap;
    Integer left = gap;
    Integer top = gap;
    for (TWTButton *b :
         {bAdd, BWaitStatus, btnEditMyDarvoInfo, btnDarvoInfo, btnEmail, btnPhone, btnCommonFolder, bEditContact, bDelContact}) {
        if (!b->Visible())
            continue;
        // The first button of a row is placed even if it is too wide; otherwise rows would be
        // opened without end. With a gap of 4 and a right side of 300, the limit is 296: a
        // 29-pixel button at 295 would reach 324 and moves to left 4, top 4 + 25 + 4 = 33.
        if (left > gap && left + b->Width() > right) {
            left = gap;
            top += height + gap;
        }
        b->SetBounds(left, top, b->Width(), height);
        left += b->Width() + gap;
    }
    // Two rows of 25 give 33 + 25 + 4 = 62. With no button visible the panel keeps the height of
    // one row.
    Panel5->SetHeight(top + height + gap);
}

void TFormCatalogue::AlignControls(TControl *aControl, TRect &aRect)
{
    // The right side keeps room for its widest button: a tree made wider (by its splitter, or
    // from a size stored on a larger screen) gives way, down to its own least width.
    if (!bDelContact) { // still being made
        TForm::AlignControls(aControl, aRect);
        return;
    }
    const Integer least = MulDiv(150, PixelsPerInch() > 0 ? PixelsPerInch() : 96, 96);
    // The missing width on the right. With a form 640 wide, a tree of 500, a splitter of 4 and a
    // widest button of 180, the right side has 136 and needs 188, so over is 52 and the tree
    // shrinks to 448.
    const Integer over = WidestTopButton() + 2 * ButtonGap() - (aRect.Width() - FPanelLeft->Width() - FSplitter->Width());
    if (over > 0 && FPanelLeft->Width() > least)
        FPanelLeft->SetWidth(std::max(least, FPanelLeft->Width() - over));
    // The inherited layout runs after the correction, so it already works with the narrower tree.
    TForm::AlignControls(aControl, aRect);
}

bool TFormCatalogue::CallOffered() const
{
    // The phone answers for its action: none without a phone, hidden while the phone may
    // not be shown or the selection has nobody to call.
    TExActionList *list = ExActionList();
    TAction *action = list ? list->GetActionByName(QStringLiteral("actCallToElement")) : nullptr;
    if (!action)
        return false;
    // Sets the shared current element although the method is const; the detection that follows
    // reads it.
    SetExActionElement(FLastSelectedObj);
    // Both parts are needed: some handler must claim the action, and the action must be visible
    // after that.
    return list->DetectEvents().RunDetectActionEvents(action, nullptr, list->DetectObj(), false) && action->Visible();
}

// Tells if the selection can have a page on the web: a user, a department, or an organisation with
// an id of 3000 or more. The settings must also hold a base address; without one the profile,
// folder and call buttons all stay hidden.
bool TFormCatalogue::WebLinksPossible() const
{
    TBaseElement *el = FLastSelectedObj;
    if (!el)
        return false;
    const bool kind = el->CatID() == CatalogIDValue(cidUsers) || el->CatID() == CatalogIDValue(cidSections) ||
                      (el->CatID() == CatalogIDValue(cidOrgs) && el->ElID() > 2999);
    if (!kind)
        return false;
    TBaseCatContainer *container = FCatTree->CatalogContainer();
    TBaseCatalogClient *client = container ? container->CatalogClient() : nullptr;
    return client && !GetSettingsTagValue(client, QStringLiteral("REALTY_URLS"), QStringLiteral("darvourl"), QString()).isEmpty();
}

QString TFormCatalogue::DarvoInfoAction() const
{
    const TBaseElement *el = FLastSelectedObj;
    if (el && el->CatID() == CatalogIDValue(cidSections))
        return QStringLiteral("actRunDarvoUrlcataloguelinktosectel");
    if (el && el->CatID() == CatalogIDValue(cidOrgs))
        return QStringLiteral("actRunDarvoUrlcataloguelinktoorgel");
    // The remaining case is a user, as the profile button is shown only for the kinds
    // WebLinksPossible accepts.
    return QStringLiteral("actRunDarvoUrlcataloguelinktousel");
}

void TFormCatalogue::btnDarvoInfoClick(TComponent *)
{
    if (FLastSelectedObj)
        RunExActionForElement(DarvoInfoAction(), FLastSelectedObj, 0, 0);
}

// Returns the reason why the main tree's selection cannot be added to the contacts, or an empty
// text if it can. The text is what bAddClick shows, while ArrangeTopButtons just tests it for
// emptiness.
QString TFormCatalogue::AddingRefusal() const
{
    TBaseElement *el = FCatTree->SelectedElement();
    if (!el)
        return QStringLiteral("Нет участников в указанной папке");
    const auto canAdd = [&](TBaseElement *aUser) {
        // Without a hook, everyone counts as addable.
        bool can = true;
        if (OnCanUserBeAdded)
            OnCanUserBeAdded(aUser, can);
        return can;
    };
    if (TUserElement *user = AsUser(el)) {
        if (user->ElID() == OwnUserID())
            return QStringLiteral("Нельзя добавлять в контакт лист самого себя");
        if (!canAdd(user))
            return QStringLiteral("Участник \"") + user->ViewName() + QStringLiteral("\" уже есть в контактах");
        return QString();
    }
    TBaseCatContainer *container = FCatTree->CatalogContainer();
    TBaseCatalogClient *client = container ? container->CatalogClient() : nullptr;
    TElementPtrList people;
    // For a group the users inside it are collected. With no client the list stays empty and the
    // group is refused as having no members.
    if (client)
        client->ExtractMinimumElementsFromGroup(CatalogIDValue(cidUsers), TElementPtrList{el}, people, true);
    if (people.isEmpty())
        return QStringLiteral("Нет участников в указанной папке");
    // One addable person is enough: a department of five with four already in the contacts is
    // accepted, and it is refused once all five are there.
    if (std::none_of(people.begin(), people.end(), canAdd))
        return QStringLiteral("Все участники уже есть в контактах");
    return QString();
}

void TFormCatalogue::bAddClick(TComponent *)
{
    // Checked again at the click, because the menu item and its Insert shortcut lead here too and
    // the contacts may have changed since the button was drawn.
    const QString refusal = AddingRefusal();
    if (!refusal.isEmpty()) {
        ShowMessageDlgEx(this, refusal, mtInformation, mbOKOnly, false, false);
        return;
    }
    // The folder choice belongs to the contacts window; the program hooks it.
    if (OnAddToContacts)
        OnAddToContacts(FCatTree->SelectedElement());
}

void TFormCatalogue::btnEmailClick(TComponent *)
{
    // The field may hold several addresses separated by commas; the first is used, so "first,
    // second" writes to "first".
    const QString address = EmailOf(FLastSelectedObj).section(QLatin1Char(','), 0, 0).trimmed();
    if (!address.isEmpty())
        OpenKytUrl(this, QStringLiteral("mailto:") + address);
}

void TFormCatalogue::KeyDown(Word &aKey, TShiftState aShift)
{
    if (aKey == VK_ESCAPE) {
        // Clearing the key marks it as handled, so it is not processed further while the window
        // closes.
        aKey = 0;
        Close();
        return;
    }
    TForm::KeyDown(aKey, aShift);
}

// Closing destroys the window: caFree has the form freed, so a holder of its pointer must let go
// of it in OnClosing, which runs here while the form still exists. The status balloon is hidden
// before that.
void TFormCatalogue::DoClose(TCloseAction &aAction)
{
    Log(QStringLiteral("FormOpenCat closed"));
    HideStatusBalloon();
    if (OnClosing)
        OnClosing(this);
    aAction = caFree;
    TForm::DoClose(aAction);
}
