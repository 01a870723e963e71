#include "ZUD/MainWindows/ElementRows.h"

#include "SDK/AppTime.h"
#include "SDK/BBCodeStyleRec.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/GPImageHelpers.h"
#include "SDK/Controls/SVG.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/RichView/RFBadge.h"
#include "SDK/RichView/RFComposerItems.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/Windows/ConversationView.h"
#include "SDK/Log.h"
#include "SDK/ui/UnitCacheControl.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/MainWindows/Data/DarvoNaviData.h"
#include "ZUD/MainWindows/ElementsView.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Resources.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <limits>

namespace {

constexpr Integer kElemCommunitiesCatalog = 4;
constexpr Integer kElemForumsCatalog = 9;
constexpr Integer kElemAvatarSize = 44;
constexpr Integer kElemCornerSize = 16;
constexpr TColor kElemAvatarBack = TColor(0xF6EAE6);
constexpr TColor kElemRowLine = TColor(0xE5DAD6);
constexpr TColor kElemRowSelected = TColor(0xEEDDD4);
constexpr TColor kElemGroupHeader = TColor(0xE5DAD6);
// Room for a 16-pixel picture inside a line of text.
QString ElemPicturePlace()
{
    return QStringLiteral("\u2003\u2002");
}

Integer ElemPx(const TScaled *aScaler, Integer aValue)
{
    return aScaler ? aScaler->px(aValue) : aValue;
}

TRFElementsView *ElemViewOf(const TRFItem *aItem)
{
    return aItem ? dynamic_cast<TRFElementsView *>(aItem->OwnerControl()) : nullptr;
}

Integer ElemCatalogOf(const TBaseElement *aElement)
{
    return aElement ? aElement->CatID() : 0;
}

// Draws a named picture of the shared resources into a rectangle: through the view's cache
// when the item is in an element list, else loaded for this one drawing. A name of layers
// ("A;B") draws each in turn, B over A.
void ElemDrawSvg(const TRFItem *aItem, TCanvas &aCanvas, const QString &aName, const TRect &aRect, bool aInCircle,
                 TColor aBack = kElemAvatarBack)
{
    if (aName.isEmpty())
        return;
    if (aName.contains(QLatin1Char(';'))) {
        for (const QString &layer : aName.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            ElemDrawSvg(aItem, aCanvas, layer, aRect, aInCircle, aBack);
        return;
    }
    // A layer that is no vector document of the resources (the attention flag is a bitmap
    // cell, "BM1X1_BTN_ATTENTION_ON"; the do-not-disturb mark "SVG_ADD_DND_0" is the store's
    // own picture moved into a corner) is drawn by the shared picture store, which knows
    // every kind of picture name.
    const QString document = aName.section(QLatin1Char('$'), 0, 0);
    if (!aName.startsWith(QLatin1String("SVG_")) || !ResourceExists(document, RT_RCDATA)) {
        try {
            GetVGPImageContainer()->_DrawIn(aCanvas, aRect, GetVGPImageIndex(aName), -1, 1);
        } catch (...) {
            // A picture missing from the resources is drawn as nothing.
        }
        return;
    }
    TSVG *svg = nullptr;
    std::unique_ptr<TSVG> own;
    if (TRFElementsView *view = ElemViewOf(aItem))
        svg = view->Svg(aName);
    else {
        try {
            own = std::make_unique<TSVG>();
            own->LoadFromResourceName(aName);
            svg = own.get();
        } catch (...) {
            svg = nullptr;
        }
    }
    if (!svg)
        return;
    if (aInCircle)
        DrawGPImageInCircle(aCanvas, aRect, svg, nullptr, aBack);
    else
        svg->RenderToCanvas(aCanvas, aRect, -1);
}

// The avatar picture of entry aIndex, when it has arrived and is a picture: true when drawn.
bool ElemDrawAvatarPicture(TCanvas &aCanvas, Integer aIndex, const TRect &aRect, bool aInCircle)
{
    TRFPictureList *list = TRFIElement::AvatarPictures();
    if (!list || aIndex < 0 || aIndex >= list->Count() || list->getIsImageBroken(aIndex))
        return false;
    if (aInCircle)
        list->_DrawInCircle(aCanvas, aRect, aIndex, kElemAvatarBack);
    else
        list->DrawIn(aCanvas, aRect.Left, aRect.Top, aRect.Width(), aRect.Height(), aIndex, dsNormal);
    return true;
}

// The presence layers of a status picture name ("A;B" draws A under B): the live-message and
// message-state layers are left out, since the avatar shows them in corners of their own.
QString ElemPresenceLayers(const QString &aName)
{
    QStringList layers = aName.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    layers.removeIf([](const QString &aLayer) {
        return aLayer == QLatin1String("SVG_LIVE_MSG_TPR") || aLayer.startsWith(QLatin1String("SVG_UNRDMSGSTS_"));
    });
    return layers.join(QLatin1Char(';'));
}

} // namespace

Integer ItemPx(const TRFItem *aItem, Integer aValue)
{
    return ElemPx(aItem ? aItem->Scaler() : nullptr, aValue);
}

// ---------------------------------------------------------------- styles

TElemViewStyleIds AddElemViewStyles(TRFStyles *aStyles)
{
    TElemViewStyleIds ids;
    if (!aStyles)
        return ids;
    InitDefRFStyles();
    const TRichViewServices &services = TRichViewServices::Required();
    const Integer root1 = services.RootTextStyle1;
    const Integer root2 = services.RootTextStyle2;
    ids.TextBlack = aStyles->AddTextStyle2(TColor(0x000000), 0, root1, 0, true);
    ids.TextBlue = aStyles->AddTextStyle2(TColor(0xC85346), 0, root1, 0, true);
    ids.TextWhiteBoldLarge = aStyles->AddTextStyle2(TColor(0xFFFFFF), fsBold, root1, 1, true);
    // The greys of secondary lines are the views' secondary grey: 4.5:1 on the white rows
    // (the lighter greys were 3.9:1).
    ids.TextGrey = aStyles->AddTextStyle2(RGBColor(100, 108, 118), 0, root1, 0, true);
    ids.TextWhite = aStyles->AddTextStyle2(TColor(0xFFFFFF), 0, root1, 0, true);
    ids.TextBlackBold = aStyles->AddTextStyle2(TColor(0x000000), fsBold, root1, 0, true);
    ids.TextBoldUnderlineSmall = aStyles->AddTextStyle2(TColor(0x000000), fsBold | fsUnderline, root1, -1, true);
    ids.TextNavyBold = aStyles->AddTextStyle2(TColor(0x550000), fsBold, root1, 0, true);
    TRFParaStyle p;
    InitParaStyle(p);
    p.Margin = TRect(18, 0, 0, 0);
    p.TextMargin = TRect(6, 3, 1, 3);
    p.BackColor = TColor(0xE5DAD6);
    p.LayoutWidth = rflFillParent;
    ids.ParaIndent18 = aStyles->AddParaStyle(p, true);
    ids.TextGreyRoot2 = aStyles->AddTextStyle2(RGBColor(100, 108, 118), 0, root2, 0, true);
    ids.TextBlackRoot2 = aStyles->AddTextStyle2(TColor(0x000000), 0, root2, 0, true);
    // A deeper red than pure red (4.0:1) for the draft mark, read as text.
    ids.TextRedRoot2 = aStyles->AddTextStyle2(RGBColor(204, 0, 0), 0, root2, 0, true);
    return ids;
}

// ---------------------------------------------------------------- texts

QString FormatFeedDate(TDateTime aLocal, TDateTime aNowLocal)
{
    const QDateTime when = DateTimeToQDateTime(aLocal);
    const QDate today = DateTimeToQDateTime(aNowLocal).date();
    const QDate day = when.date();
    if (day == today)
        return when.toString(QStringLiteral("hh:mm"));
    if (day == today.addDays(-1))
        return QStringLiteral("Вч.") + when.toString(QStringLiteral("hh:mm"));
    if (day.year() == today.year()) {
        // The three-letter month names of the Russian calendar ("нояб." of the long
        // abbreviations would not fit beside a counter).
        static const char16_t *const kMonths[] = {u"янв", u"фев", u"мар", u"апр", u"май", u"июн",
                                                  u"июл", u"авг", u"сен", u"окт", u"ноя", u"дек"};
        return day.toString(QStringLiteral("dd")) + QLatin1Char(' ') + QString::fromUtf16(kMonths[day.month() - 1]);
    }
    // The Russian date separator is the dot.
    return day.toString(QStringLiteral("dd.MM.yy"));
}

QString FormatFeedDate(TDateTime aLocal)
{
    return FormatFeedDate(aLocal, Now());
}

QString GetUserStatusLine(const TUserStatusLineFacts &aFacts)
{
    QString s = GetUserStatusText(aFacts.Status, aFacts.Female);
    if (aFacts.Status == usDeletedFromStatus) {
        if (aFacts.LastLineStatusDate)
            s += GetLowerDateText(aFacts.LastLineStatusDate);
        return s;
    }
    if (aFacts.DND && aFacts.Status == usOnline) {
        s = QStringLiteral("Не беспокоить");
        if (aFacts.LastDNDDate)
            s += GetStatusSinceText(aFacts.LastDNDDate);
    } else if (aFacts.Status == usDndOffline)
        s = QStringLiteral("Не в сети");
    if (aFacts.Status != usOnline && (aFacts.LastIdlefdDate || aFacts.LastLineStatusDate))
        s += GetTimeAgoText(aFacts.LastIdlefdDate ? aFacts.LastIdlefdDate : aFacts.LastLineStatusDate);
    if (aFacts.DND && (aFacts.Status == usAway || aFacts.Status == usNA || aFacts.Status == usDndOffline) &&
        aFacts.LastDNDDate)
        s += QStringLiteral("\nНе беспокоить") + GetStatusSinceText(aFacts.LastDNDDate);
    return s;
}

QString GetUserStatusLine(const TUserElement *aUser)
{
    if (!aUser)
        return QString();
    TUserStatusLineFacts f;
    f.Status = aUser->LineStatus();
    f.Female = aUser->IsFemale();
    f.DND = aUser->LineStatusEx().Contains(ulseDND);
    f.LastLineStatusDate = aUser->LastLineStatusDate();
    f.LastIdlefdDate = aUser->LastIdlefdDate();
    f.LastDNDDate = aUser->LastDNDDate();
    return GetUserStatusLine(f);
}

QString LastDialogDeliveryImageName(Integer aDirection, Integer aUserID, Integer aSignedInUserID, Integer aSerStatus)
{
    if (aDirection == 1 || aUserID == aSignedInUserID)
        return QString();
    switch (aSerStatus) {
    case 0:
        return QStringLiteral("SVG_UNREAD_STATUS1");
    case 1:
        return QStringLiteral("SVG_UNREAD_STATUS2");
    case 2:
        return QStringLiteral("SVG_UNREAD_STATUS3");
    default:
        return QString();
    }
}

QString DefaultAvatarImageName(const TBaseElement *aElement)
{
    if (const auto *user = dynamic_cast<const TUserElement *>(aElement)) {
        if (user->Gender() == gkMale)
            return QStringLiteral("SVG_AVATAR_MALE");
        if (user->Gender() == gkFemale)
            return QStringLiteral("SVG_AVATAR_FEMALE");
        return QStringLiteral("SVG_AVATAR_DEF");
    }
    if (aElement && CatalogHooks().IsCompanyElement && CatalogHooks().IsCompanyElement(aElement))
        return QStringLiteral("SVG_AVATAR_DEF_ORGANIZATION");
    switch (ElemCatalogOf(aElement)) {
    case kUsersCatalogID:
        return QStringLiteral("SVG_AVATAR_DEF");
    case kElemCommunitiesCatalog:
        return QStringLiteral("SVG_AVATAR_DEF_COMMUNITY");
    case kElemForumsCatalog:
        return QStringLiteral("SVG_DEF_PAGE_MENU_ITEM_FORUMS");
    default:
        return QStringLiteral("SVG_CIRCLE_BTN_EMPTY");
    }
}

QString MakePreviewText(const QString &aText, bool &aHasPicture)
{
    QString text = aText, block;
    SplitAttachmentsBlock(text, aHasPicture, block);
    return BBCodeToPlainText(text, 112, true);
}

// ---------------------------------------------------------------- status pictures

TElementStatusImagesInfo::TElementStatusImagesInfo(TBaseElement *aElement)
{
    updateElement(aElement);
}

void TElementStatusImagesInfo::SetElement(TBaseElement *aElement)
{
    if (aElement != FElement)
        updateElement(aElement);
}

void TElementStatusImagesInfo::updateElement(TBaseElement *aElement)
{
    FElement = aElement;
    reloadInfoFromElement();
}

void TElementStatusImagesInfo::Clear()
{
    FFlagIndex = FOnlyAlarmStatusIndex = FOnlyLiveStatusIndex = FOnlyOnlineStatusIndex = FOnlySendMsgStatusIndex = -1;
    OnlyLiveStatusName.clear();
    OnlyOnlineStatusName.clear();
    OnlySendMsgStatusName.clear();
}

void TElementStatusImagesInfo::reloadInfoFromElement()
{
    Clear();
    const auto *user = dynamic_cast<const TUserElement *>(FElement);
    if (!user)
        return;
    OnlyOnlineStatusName = ElemPresenceLayers(user->GetRecourceForStatus(false));
    if (!user->LiveStatusMsg().isEmpty())
        OnlyLiveStatusName = QStringLiteral("SVG_LIVE_MSG");
    const TUserLineStatusesEx ex = user->LineStatusEx();
    if (ex.Contains(ulseNotSendedMsgs))
        OnlySendMsgStatusName = QStringLiteral("SVG_UNREAD_STATUS0");
    else if (ex.Contains(ulseNotDeliveredMsgs))
        OnlySendMsgStatusName = QStringLiteral("SVG_UNREAD_STATUS1");
    else if (ex.Contains(ulseUnreadMsgs))
        OnlySendMsgStatusName = QStringLiteral("SVG_UNREAD_STATUS2");
    // The indexes say "there is one"; the names are what is drawn.
    FOnlyOnlineStatusIndex = OnlyOnlineStatusName.isEmpty() ? -1 : 0;
    FOnlyLiveStatusIndex = OnlyLiveStatusName.isEmpty() ? -1 : 0;
    FOnlySendMsgStatusIndex = OnlySendMsgStatusName.isEmpty() ? -1 : 0;
}

// ---------------------------------------------------------------- TRFIImgUserStatus

TRFIImgUserStatus::TRFIImgUserStatus(TRFItems *aParent) : TRFIPicture(aParent)
{
    SetImageIndex(0);
}

TRFIImgUserStatus::~TRFIImgUserStatus() = default;

void TRFIImgUserStatus::updateElementStatus(TBaseElement *aUserElement)
{
    if (!FElementStatusImagesInfo)
        FElementStatusImagesInfo = std::make_unique<TElementStatusImagesInfo>(aUserElement);
    else
        FElementStatusImagesInfo->updateElement(aUserElement);
    Changed();
}

TSize TRFIImgUserStatus::GetSize() const
{
    const Integer side = ElemPx(Scaler(), kElemCornerSize);
    return TSize(side, side);
}

bool TRFIImgUserStatus::DrawStatusIn(TCanvas &aCanvas, const TRect &aRect) const
{
    if (!FElementStatusImagesInfo || FElementStatusImagesInfo->OnlyOnlineStatusName.isEmpty())
        return false;
    ElemDrawSvg(this, aCanvas, FElementStatusImagesInfo->OnlyOnlineStatusName, aRect, false);
    return true;
}

void TRFIImgUserStatus::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    if (getVisibility() != 1)
        return;
    TRect r = ItemRect(true);
    OffsetRect(r, -aRec.ScrollX, -aRec.ScrollY);
    DrawStatusIn(aCanvas, r);
}

// ---------------------------------------------------------------- TAvatarDrawable

void TAvatarDrawable::DrawIn(TCanvas &aCanvas, const TRect &aRect)
{
    TBaseElement *el = FElement;
    if (!el && UsersCatalog())
        el = UsersCatalog()->CurrUserElement();
    if (!el)
        return;
    const TRect r(aRect.Left - 3, aRect.Top - 3, aRect.Right + 6, aRect.Bottom + 6);
    // Its own picture once a list asked for it and it came; it is not fetched from here.
    const QString url = el->AvatarUrl();
    TRFPictureList *list = TRFIElement::AvatarPictures();
    if (!url.isEmpty() && list && ElemDrawAvatarPicture(aCanvas, list->IndexOf(url), r, false))
        return;
    ElemDrawSvg(nullptr, aCanvas, DefaultAvatarImageName(el), r, false);
}

// ---------------------------------------------------------------- TRFIElement

TRFIElement::TRFIElement(TRFItems *aParent) : TRFItems(aParent)
{
}

bool TRFIElement::FillParaStyle(TRFParaStyle &aStyle) const
{
    TRFItems::FillParaStyle(aStyle);
    const TScaled *sc = Scaler();
    if (Has(dipShowRightDropDownMenu))
        aStyle.TextMargin.Right += ElemPx(sc, 10);
    aStyle.MinHeight = std::max<int32_t>(aStyle.MinHeight, ElemPx(sc, 46));
    if (FRightSpace >= 0)
        aStyle.rightSpace = FRightSpace;
    return true;
}

TRect TRFIElement::getPartOfItemRect(TRFPartItem aPart, const TScaled *aScaler, const TRect &aItemContentRect, Integer aDx,
                                     Integer aDy)
{
    const Integer a = ElemPx(aScaler, kElemAvatarSize);
    if (aPart == rfpiAvatar)
        return BoundsToRect(aItemContentRect.Left + aDx, aItemContentRect.Top + aDy, a, a);
    if (aPart == rfpiAvatar2) {
        const Integer b = ElemPx(aScaler, 34);
        return BoundsToRect(aItemContentRect.Left + aDx + ElemPx(aScaler, 10), aItemContentRect.Top + aDy + a, b, b);
    }
    return TRect();
}

TRFPictureList *TRFIElement::AvatarPictures()
{
    TRFStyles *styles = TRichViewServices::Current() ? GetDefRFStyles() : nullptr;
    return styles ? styles->avaPicList() : nullptr;
}

void TRFIElement::reInitElementIn(TRFItem *aItem, Integer &aImageIndex, TBaseElement *aElement)
{
    aImageIndex = -1;
    if (!aItem || !aElement)
        return;
    const QString url = aElement->AvatarUrl();
    if (url.isEmpty())
        return;
    auto *view = dynamic_cast<TRFControl *>(aItem->OwnerControl());
    TRFPictureList *list = AvatarPictures();
    if (!view || !list)
        return;
    aImageIndex = list->AddPictureByName(url);
    // Asked once: an entry already coming, come or broken is left as it is (a list of
    // thousands of rows asks nothing again on a reload).
    TRFPictureObj *pic = list->PictureObj(aImageIndex);
    if (!pic || pic->Status() != rfppDynamic || pic->Picture() || pic->getIsInited())
        return;
    try {
        LoadRFPictureFromCache(list, aImageIndex, view->Handle());
    } catch (...) {
        // No picture cache (a view outside a session): the default picture stands, and the
        // entry is not asked for again.
        pic->SetStatus(rfppBroken);
        LogException(QStringLiteral("TRFIElement.reInitElementIn"), std::current_exception());
    }
}

bool TRFIElement::AvatarAt(const TPoint &aAbsPt) const
{
    if (!element)
        return false;
    const TRFElementsView *view = ElemViewOf(this);
    if (view && !view->avatarIsLinkToUserInfo)
        return false;
    const TRect r = ItemRect(false);
    if (aAbsPt.X - r.Left > ElemPx(Scaler(), kElemAvatarSize))
        return false;
    return PtInRect(getPartOfItemRect(rfpiAvatar, Scaler(), r, 1, 0), aAbsPt);
}

Integer TRFIElement::GetIsPointIn(const TPoint &aAbsPt, TRFItem *&aNearItem)
{
    if (AvatarAt(aAbsPt)) {
        FLastHitInfo = 1;
        aNearItem = this;
        return 0;
    }
    FLastHitInfo = 0;
    return TRFItems::GetIsPointIn(aAbsPt, aNearItem);
}

bool TRFIElement::getIsLinkAt(Integer X, Integer Y) const
{
    return AvatarAt(TPoint(X, Y)) || TRFItems::getIsLinkAt(X, Y);
}

void TRFIElement::DrawAvatarIn(TCanvas &aCanvas, Integer aImgIndex, TBaseElement *aElement, Integer aX, Integer aY,
                               Integer aWidth, Integer aHeight, TDrawAvatarStyles aDrawAvaStyle)
{
    if (!aElement)
        return;
    const TRect square = BoundsToRect(aX, aY, aWidth, aHeight);
    if (!ElemDrawAvatarPicture(aCanvas, aImgIndex, square, true))
        ElemDrawSvg(nullptr, aCanvas, DefaultAvatarImageName(aElement), square, true);
    if (aDrawAvaStyle & dasWithRepost) {
        const Integer side = aWidth * 16 / 44;
        ElemDrawSvg(nullptr, aCanvas, QStringLiteral("SVG_FORUM_MSG_AVATAR_REPOST_ICON"),
                    BoundsToRect(aX - aWidth * 6 / 44, aY + aWidth * 22 / 44, side, side), false);
    }
}

void TRFIElement::DrawAvatar(const TRFItem *aOwner, TCanvas &aCanvas, Integer aImgIndex, TBaseElement *aElement, Integer aX,
                             Integer aY, TDrawAvatarStyles aDrawAvaStyle)
{
    if (!aElement)
        return;
    const TScaled *sc = aOwner ? aOwner->Scaler() : nullptr;
    const Integer a = ElemPx(sc, kElemAvatarSize);
    const Integer c = ElemPx(sc, kElemCornerSize);
    const Integer inset = ElemPx(sc, 2);
    const TRect square = BoundsToRect(aX, aY, a, a);
    if (!ElemDrawAvatarPicture(aCanvas, aImgIndex, square, true))
        ElemDrawSvg(aOwner, aCanvas, DefaultAvatarImageName(aElement), square, true);
    const auto corner = [&](const QString &aName, bool aRight, bool aBottom, Integer aDx, Integer aDy) {
        const Integer x = aRight ? square.Right - c : square.Left + inset;
        const Integer y = aBottom ? square.Bottom - c : square.Top + inset;
        ElemDrawSvg(aOwner, aCanvas, aName, BoundsToRect(x + aDx, y + aDy, c, c), false);
    };
    if (!(aDrawAvaStyle & dasNoUserStatus) && dynamic_cast<TUserElement *>(aElement)) {
        TElementStatusImagesInfo info(aElement);
        corner(info.OnlyLiveStatusName, true, false, 0, 0);
        corner(info.OnlyOnlineStatusName, true, true, 0, 0);
        corner(info.OnlySendMsgStatusName, false, true, -inset, inset);
    }
    // The draft marker: message drafts in contacts and last dialogs, notice drafts in feeds.
    if (const TRFElementsView *view = ElemViewOf(aOwner)) {
        Integer type = 0;
        if (view->LastState() == bmskContacts || view->LastState() == bmskLastMsgs)
            type = 1;
        else if (view->LastState() == bmskLines)
            type = 2;
        if (type && view->Data() && view->Data()->DraftExists(type, aElement))
            ElemDrawSvg(aOwner, aCanvas, QStringLiteral("SVG_DRAFT_SUBIMAGE_NEW"), square, false);
    }
    if (aDrawAvaStyle & dasWithRepost) {
        const Integer r = ElemPx(sc, 16);
        ElemDrawSvg(aOwner, aCanvas, QStringLiteral("SVG_FORUM_MSG_AVATAR_REPOST_ICON"),
                    BoundsToRect(aX + ElemPx(sc, 2), square.Bottom - r, r, r), false);
    }
}

// ---------------------------------------------------------------- TRFIContact

TRFIContact::TRFIContact(TRFItems *aParent) : TRFIElement(aParent)
{
    FParaID = 0;
    Exclude(dipSameAsPrew);
    Include(dipLineBreak);
    Include(dipMouseCapture);
}

TRFIContact::~TRFIContact() = default;

void TRFIContact::reInit()
{
    reInitElementIn(this, FImageIndex, element);
}

void TRFIContact::reInitCaptions()
{
    if (FElementViewKind != evkContactOrg && FElementViewKind != evkContactStatus)
        return;
    if (!element)
        return;
    QString second;
    if (FElementViewKind == evkContactStatus && dynamic_cast<TUserElement *>(element))
        second = GetUserStatusLine(static_cast<TUserElement *>(element));
    else if (!element->IsUnknownName2())
        second = element->GetExViewNameByType(2);
    initCaptions(element->ShownViewName(), second);
}

void TRFIContact::initCaptions(const QString &aCaption, const QString &aSubCaption)
{
    if (auto *first = dynamic_cast<TRFICaption *>(getFirst()))
        first->SetCaption(aCaption);
    if (Count() > 1)
        if (auto *last = dynamic_cast<TRFICaption *>(getLast())) {
            last->SetCaption(aSubCaption);
            last->setVisibility(aSubCaption.isEmpty() ? 0 : 1);
        }
}

bool TRFIContact::getIsSelected() const
{
    if (!element)
        return false;
    const TRFElementsView *view = ElemViewOf(this);
    return view && (view->selectedElement() == element || view->RowInSelection(this));
}

void TRFIContact::doInfoElChanged()
{
    if (!Has(dipDrawReInit)) {
        Include(dipDrawReInit);
        Changed();
    }
}

bool TRFIContact::FillParaStyle(TRFParaStyle &aStyle) const
{
    TRFIElement::FillParaStyle(aStyle);
    const TScaled *sc = Scaler();
    if (element)
        aStyle.TextMargin.Left += ElemPx(sc, kElemAvatarSize) + 8;
    if (!dynamic_cast<const TRFIGroup *>(Parent()))
        aStyle.Margin.Bottom += ElemPx(sc, 1);
    aStyle.VAlign = rfvaCenter;
    aStyle.BackColor = getIsSelected() ? kElemRowSelected : clNone;
    aStyle.MinHeight = std::max<int32_t>(aStyle.MinHeight, ElemPx(sc, 49));
    return true;
}

void TRFIContact::Format(TRFFormatObj &aFObj)
{
    if (Has(dipDrawReInit)) {
        Exclude(dipDrawReInit);
        reInit();
        reInitCaptions();
    }
    TRFIElement::Format(aFObj);
}

void TRFIContact::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    if (Has(dipDrawReInit)) {
        Exclude(dipDrawReInit);
        reInit();
        reInitCaptions();
    }
    TRFIElement::Draw(aCanvas, aRec);
    if (getIsHidden() || getVisibility() != 1)
        return;
    const TScaled *sc = Scaler();
    const TRect abs = ItemRect(false);
    const TRect r(abs.Left - aRec.ScrollX, abs.Top - aRec.ScrollY, abs.Right - aRec.ScrollX, abs.Bottom - aRec.ScrollY);
    if (element)
        DrawAvatar(this, aCanvas, FImageIndex, element, r.Left + 1, r.Top + ElemPx(sc, 2), 0);
    // The separator between two rows, left out beside a selected one.
    if (auto *prev = dynamic_cast<TRFIContact *>(getPrevSiblingItem()))
        if (!getIsSelected() && !prev->getIsSelected()) {
            aCanvas.Pen().SetColor(kElemRowLine);
            aCanvas.Pen().SetWidth(1);
            aCanvas.MoveTo(r.Left + ElemPx(sc, kElemAvatarSize), r.Top - 1);
            aCanvas.LineTo(r.Right, r.Top - 1);
        }
    // The pictures standing in the second line (delivery state, picture mark).
    for (Integer i = 0; i < Count(); ++i) {
        TRFItem *place = GetItemByIndex(i);
        const bool delivery = place->StrTag() == QLatin1String("@delivery");
        if (!delivery && place->StrTag() != QLatin1String("@picture"))
            continue;
        const TRect p = place->ItemRect(false);
        const Integer s = std::min(ElemPx(sc, kElemCornerSize), p.Height());
        ElemDrawSvg(this, aCanvas, delivery ? DeliveryImage : QStringLiteral("SVG_ICON_PICTURE"),
                    BoundsToRect(p.Left - aRec.ScrollX, p.Top - aRec.ScrollY + (p.Height() - s) / 2, s, s), false);
    }
    Exclude(dipBlinkBadge);
    FShownBadge = 0;
    FShownPin = false;
    const TRFElementsView *view = ElemViewOf(this);
    if (!view || !view->Data() || !element)
        return;
    const TDarvoNaviData &data = *view->Data();
    Integer firstLine = 0;
    if (auto *first = getFirst())
        firstLine = first->GetHeight();
    const bool lastMsgKind = FElementViewKind == evkContactLastMsg;
    // The badge stays with the row: a blinking one is drawn again by the view's blink steps.
    if (!FBadge)
        FBadge = std::make_unique<TRFBadgeInfo>();
    TRFBadgeInfo &badge = *FBadge;
    if ((view->LastState() == bmskContacts || view->LastState() == bmskLastMsgs) &&
        ElemCatalogOf(element) == kUsersCatalogID && FElementViewKind != evkContactDraftMsg && firstLine > 0) {
        const Integer unread = data.UnreadMessagesOf(element);
        if (unread > 0) {
            Include(dipBlinkBadge);
            TPoint at(r.Right - ElemPx(sc, lastMsgKind ? 1 : 25), r.Top + ElemPx(sc, 8));
            if (FElementViewKind != evkContactOrg) {
                at.Y += firstLine;
                at.X -= ElemPx(sc, 3);
            }
            // A one-line contact row: the badge at its middle, beside the name.
            if (FElementViewKind == evkContactOrg)
                at.Y = (r.Top + r.Bottom) / 2;
            // Kept clear of the time on the first line: on the second line's middle.
            if (FElementViewKind != evkContactOrg && Count() > 2) {
                const TRect last = getLast()->ItemRect(false);
                at.Y = (last.Top + last.Bottom) / 2 - aRec.ScrollY;
                at.X = r.Right - ElemPx(sc, 14);
            }
            badge.setBadgeInfo(unread, 0, nullptr);
            badge.DrawBadge(this, aCanvas, aRec, at, &r);
            FShownBadge = unread;
        }
    } else if (view->LastState() == bmskLines) {
        Integer important = 0;
        const Integer unread = data.UnreadNoticesOf(element, important);
        if (unread > 0) {
            TPoint at(r.Right - ElemPx(sc, lastMsgKind ? 1 : 18), r.Top + ElemPx(sc, 4) + firstLine);
            // A feed's date stands at the right of its one line: the badge goes before it.
            for (Integer i = 0; i < Count(); ++i)
                if (auto *date = dynamic_cast<TRFIDateWithSerStatus *>(GetItemByIndex(i))) {
                    const TRect d = date->ItemRect(false);
                    at = TPoint(d.Left - ElemPx(sc, 12) - aRec.ScrollX, (d.Top + d.Bottom) / 2 - aRec.ScrollY);
                }
            badge.setBadgeOptions(nullptr, rfbAutoBlinkImportant);
            badge.setBadgeInfo(unread, important, nullptr);
            if (important > 0)
                Include(dipBlinkBadge);
            badge.DrawBadge(this, aCanvas, aRec, at, &r);
            FShownBadge = unread;
        }
        if (data.IsFeedPinned(element)) {
            const Integer s = ElemPx(sc, 10), in = ElemPx(sc, 2);
            ElemDrawSvg(this, aCanvas, QStringLiteral("SVG_PIN"), BoundsToRect(r.Right - in - s, r.Top + in, s, s), false);
            FShownPin = true;
        }
    }
}

// ---------------------------------------------------------------- TRFIGroup

TRFIGroup::TRFIGroup(TRFItems *aParent, TBaseGroup *aGroup) : TRFItems(aParent), FContactGroup(aGroup)
{
    FParaID = 0;
    Exclude(dipSameAsPrew);
    Include(dipLineBreak);
}

void TRFIGroup::SetExpanded(bool aValue)
{
    if (aValue == FExpanded)
        return;
    FExpanded = aValue;
    for (Integer i = 0; i < Count(); ++i)
        if (auto *row = dynamic_cast<TRFIContact *>(GetItemByIndex(i)))
            SetItemDrawProp(row, dipVisibilityCollapsed, !aValue);
    Changed();
    if (auto *view = dynamic_cast<TRFControl *>(OwnerControl()))
        if (!view->getIsUpdating())
            view->Format(false);
}

bool TRFIGroup::FillParaStyle(TRFParaStyle &aStyle) const
{
    TRFItems::FillParaStyle(aStyle);
    const TScaled *sc = Scaler();
    aStyle.LayoutWidth = rflFillParent;
    aStyle.VChildsDivider = 1;
    aStyle.Margin = TRect();
    aStyle.TextMargin = TRect(ElemPx(sc, 1), 0, ElemPx(sc, 1), ElemPx(sc, 1));
    return true;
}

void TRFIGroup::DrawBackgrnd(TCanvas &aCanvas, const TRect &aCellRect, TDrawRec &aRec, const TRFParaStyle &aParaStyle)
{
    TRFItems::DrawBackgrnd(aCanvas, aCellRect, aRec, aParaStyle);
    TRFItem *header = getFirst();
    if (!header)
        return;
    const TRect band(aCellRect.Left, aCellRect.Top, aCellRect.Right, aCellRect.Top + header->GetHeight() + 2);
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(kElemGroupHeader);
    aCanvas.FillRect(band);
    const TScaled *sc = Scaler();
    const Integer s = ElemPx(sc, 16);
    const Integer top = band.Top + (band.Height() - s) / 2;
    ElemDrawSvg(this, aCanvas, FExpanded ? QStringLiteral("SVG_CONTACT_GROUP_DOWN") : QStringLiteral("SVG_CONTACT_GROUP_RIGHT"),
                BoundsToRect(band.Left + ElemPx(sc, 2), top, s, s), false);
}

// ---------------------------------------------------------------- TRFIElementCaption

TRFIElementCaption::TRFIElementCaption(TRFItems *aParent) : TRFIStatic(aParent)
{
}

QString TRFIElementCaption::GetDrawText() const
{
    TBaseElement *el = FElement;
    if (!el)
        if (auto *row = dynamic_cast<TRFIElement *>(Parent()))
            el = row->element;
    if (!el)
        return QString();
    if (StrTag() == QLatin1String("@name2"))
        return el->IsUnknownName2() ? QString() : el->GetExViewNameByType(2);
    return el->ShownViewName();
}

TRFIElementCaption *TRFIElementCaption::addElCaption(TRFItems *aParent, const QString &aTagKind, TBaseElement *aElement,
                                                     Integer aStyleNo, bool aLineBreak)
{
    auto *c = new TRFIElementCaption(aParent);
    aParent->AddItem(c, true);
    c->SetStrTag(aTagKind);
    c->FElement = aElement;
    c->SetStyleNo(aStyleNo);
    c->Exclude(dipSameAsPrew);
    if (aLineBreak) {
        c->Include(dipLineBreak);
        c->Exclude(dipLineStarted);
    } else
        c->Exclude(dipLineBreak);
    return c;
}

// ---------------------------------------------------------------- row builders

TElemLocalTime::TElemLocalTime() : FZone(QTimeZone::systemTimeZone())
{
}

Int64 TElemLocalTime::OffsetAt(Int64 aUTC) const
{
    if (FZoneAgrees)
        return FZone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(aUTC, Qt::UTC));
    return QDateTime::fromSecsSinceEpoch(aUTC).offsetFromUtc();
}

Int64 TElemLocalTime::LocalSeconds(Cardinal aUTC)
{
    constexpr Int64 kDay = 86400;
    constexpr Int64 kMixed = std::numeric_limits<Int64>::min();
    const Int64 utc = aUTC;
    const Int64 day = utc / kDay;
    if (!FZoneChecked) {
        // The zone's table is trusted only when it says what the system says, here and now.
        FZoneChecked = true;
        const QDateTime at = QDateTime::fromSecsSinceEpoch(utc);
        FZoneAgrees = FZone.isValid() && FZone.offsetFromUtc(at) == at.offsetFromUtc() &&
                      FZone.offsetFromUtc(QDateTime::currentDateTimeUtc()) == QDateTime::currentDateTime().offsetFromUtc();
    }
    auto it = FOffsetByDay.find(day);
    if (it == FOffsetByDay.end()) {
        const Int64 first = OffsetAt(day * kDay);
        const Int64 last = OffsetAt(day * kDay + kDay - 1);
        it = FOffsetByDay.emplace(day, first == last ? first : kMixed).first;
    }
    const Int64 offset = it->second != kMixed ? it->second : OffsetAt(utc);
    return utc + offset;
}

Int64 TElemLocalTime::LocalDay(Cardinal aUTC)
{
    constexpr Int64 kJulianDayOfTheEpoch = 2440588;
    const Int64 local = LocalSeconds(aUTC);
    return (local >= 0 ? local / 86400 : (local - 86399) / 86400) + kJulianDayOfTheEpoch;
}

QString TElemLocalTime::LocalHourMinute(Cardinal aUTC)
{
    const Int64 local = LocalSeconds(aUTC);
    const Int64 inDay = ((local % 86400) + 86400) % 86400;
    // Five characters put together: formatting them with arguments costs more than the rest
    // of the row's time.
    const int hour = static_cast<int>(inDay / 3600), minute = static_cast<int>((inDay / 60) % 60);
    const QChar hm[5] = {QChar(u'0' + hour / 10), QChar(u'0' + hour % 10), QChar(u':'), QChar(u'0' + minute / 10),
                         QChar(u'0' + minute % 10)};
    return QString(hm, 5);
}

namespace {

TRFICaption *ElemLineCaption(TRFItems *aParent, const QString &aText, Integer aStyle)
{
    TRFICaption *c = TRFICaption::addCaption(aParent, aText, aStyle);
    c->Exclude(dipSameAsPrew);
    c->Include(dipLineBreak);
    c->SetParaID(-1);
    c->setVisibility(aText.isEmpty() ? 0 : 1);
    return c;
}

// The preview of a dated row: one line in the room its line has left after the draft word
// and the pictures, cut with an ellipsis, instead of a line of its own below them (or text
// running past the row's edge).
// What a last dialog's preview leaves at its line's end for the unread badge (96-dpi pixels).
constexpr Integer kElemPreviewBadgeRoom = 30;

class TElemPreviewCaption : public TRFICaption
{
public:
    using TRFICaption::TRFICaption;
    QString ClassName() const override { return QStringLiteral("TRFICaption"); }
    void Format(TRFFormatObj &aFObj) override
    {
        const Integer room = aFObj.fitWidth();
        const bool continues = Has(dipSameAsPrew) && !aFObj.FLineBreak && room >= ElemPx(Scaler(), 40);
        FRoom = continues ? room : aFObj.FWidth;
        // A last dialog's unread badge stands at the end of this line: the text ends before
        // it (room for a count of three digits), badge or not, so that the row keeps its
        // look when the count comes and goes.
        if (auto *row = dynamic_cast<const TRFIContact *>(Parent()); row && row->FElementViewKind == evkContactLastMsg)
            FRoom = std::max<Integer>(11, FRoom - ElemPx(Scaler(), kElemPreviewBadgeRoom));
        TRFICaption::Format(aFObj);
    }
    bool FillParaStyle(TRFParaStyle &aStyle) const override
    {
        const bool out = TRFICaption::FillParaStyle(aStyle);
        if (FRoom > 10)
            aStyle.MaxWidth = FRoom;
        return out;
    }

private:
    Integer FRoom = 0;
};

TRFICaption *ElemAddPreview(TRFItems *aParent, const QString &aText, Integer aStyle)
{
    auto *c = new TElemPreviewCaption(aParent);
    aParent->AddItem(c, true);
    c->Exclude(dipLineStarted);
    c->Exclude(dipLineBreak);
    c->SetStyleNo(aStyle);
    c->SetCaption(aText);
    return c;
}

TElemViewStyleIds ElemStylesFor(TRFItems *aParent)
{
    TRFOwner *owner = aParent ? aParent->OwnerControl() : nullptr;
    if (auto *view = dynamic_cast<TRFElementsView *>(owner))
        return view->ElemStyles();
    return AddElemViewStyles(owner ? owner->Styles() : GetDefRFStyles());
}

} // namespace

TRFIContact *AddElementRow(TBaseElement *aElement, TRFItems *aParent, TElementViewKind aKind, const QString &aDateText)
{
    const TElemViewStyleIds st = ElemStylesFor(aParent);
    auto row = std::make_unique<TRFIContact>(aParent);
    row->FElementViewKind = aKind;
    row->element = aElement;
    row->SetOwner(aParent->Owner());
    row->reInit();
    Integer nameStyle = st.TextWhiteBoldLarge, secondStyle = st.TextWhite;
    if (aKind >= evkContactLastMsg && aKind <= evkContactOrg) {
        nameStyle = st.TextBlue;
        if (UsersCatalog() && dynamic_cast<TUserElement *>(aElement) &&
            UsersCatalog()->IsUserInUnknownNoPartnerNoCommonOrgsWithCurr(aElement))
            nameStyle = st.TextBlack;
        secondStyle = st.TextGrey;
    }
    if (aKind == evkContactOrg) {
        TRFIElementCaption::addElCaption(row.get(), QString(), aElement, nameStyle, false);
        if (!aDateText.isEmpty()) {
            auto *date = new TRFIDateWithSerStatus(row.get(), aDateText);
            row->AddItem(date, true);
            // Kept off the list's right edge as the counters before it are.
            date->SetParaID(DefRFStyleIds().DefParaRightVCenterM8);
            date->SetStyleNo(DefRFStyleIds().DefTextGreySmall);
            date->Include(dipSameAsPrew);
            date->Include(dipSingleLine);
        }
        TRFIElementCaption::addElCaption(row.get(), QStringLiteral("@name2"), aElement, secondStyle, true);
    } else {
        QString second;
        if (aKind == evkContactStatus && aElement) {
            if (dynamic_cast<TUserElement *>(aElement))
                second = GetUserStatusLine(static_cast<TUserElement *>(aElement));
            else if (TBaseElement *parent = aElement->FirstParent())
                second = parent->ShownViewName();
        }
        ElemLineCaption(row.get(), aElement ? aElement->ShownViewName() : QString(), nameStyle);
        ElemLineCaption(row.get(), second, secondStyle);
    }
    TRFIContact *out = row.release();
    aParent->AddItem(out, true);
    return out;
}

TRFIContact *AddDatedRow(TBaseElement *aElement, TRFIOneDateItems *aDayGroup, const QString &aName,
                         TElementViewKind aKind, const QString &aDeliveryImage, bool aHasPicture, Cardinal aDate,
                         const QString &aText, TElemLocalTime *aClock)
{
    const TElemViewStyleIds st = ElemStylesFor(aDayGroup);
    auto row = std::make_unique<TRFIContact>(aDayGroup);
    // Name, time, the draft word, two picture places and the preview at most.
    row->ReserveItems(6);
    row->FElementViewKind = aKind;
    row->element = aElement;
    row->SetUrlID(static_cast<Integer>(aDate));
    row->SetOwner(aDayGroup->Owner());
    row->DeliveryImage = aDeliveryImage;
    row->reInit();
    TRFICaption *name = TRFICaption::addCaption(row.get(), aName, st.TextBlackRoot2);
    name->Include(dipFillParent);
    QString time;
    if (aDate)
        time = aClock ? aClock->LocalHourMinute(aDate) : QDateTime::fromSecsSinceEpoch(aDate).toString(QStringLiteral("hh:mm"));
    auto *date = new TRFIDateWithSerStatus(row.get(), time);
    row->AddItem(date, true);
    date->SetParaID(DefRFStyleIds().DefParaRight);
    date->SetStyleNo(DefRFStyleIds().DefTextGreySmall);
    date->Include(dipSameAsPrew);
    date->Include(dipLineBreak);
    date->Include(dipSingleLine);
    // The second line: its first part starts the line, the others follow on it.
    bool lineStarted = false;
    const auto onLine = [&lineStarted](TRFItem *aItem) {
        if (!lineStarted) {
            aItem->Exclude(dipSameAsPrew);
            lineStarted = true;
        } else
            aItem->Include(dipSameAsPrew);
    };
    if (aKind == evkContactDraftMsg)
        onLine(TRFICaption::addCaption(row.get(), QStringLiteral("Черновик: "), st.TextRedRoot2));
    // The delivery picture and the picture mark hold their place in the line with a blank
    // caption; the row draws the picture over it.
    if (!aDeliveryImage.isEmpty()) {
        TRFICaption *place = TRFICaption::addCaption(row.get(), ElemPicturePlace(), st.TextGreyRoot2);
        place->SetStrTag(QStringLiteral("@delivery"));
        onLine(place);
    }
    if (aHasPicture) {
        TRFICaption *place = TRFICaption::addCaption(row.get(), ElemPicturePlace(), st.TextGreyRoot2);
        place->SetStrTag(QStringLiteral("@picture"));
        onLine(place);
    }
    onLine(ElemAddPreview(row.get(), aText, st.TextGreyRoot2));
    // Newest first inside the day. A whole list is built oldest last, so a row not newer than
    // the day's last goes to its end without a walk over the day.
    const Integer count = aDayGroup->Count();
    if (count == 0 || static_cast<Cardinal>(aDayGroup->GetItemByIndex(count - 1)->UrlID()) >= aDate) {
        TRFIContact *out = row.release();
        aDayGroup->AddItem(out, true);
        return out;
    }
    Integer at = count;
    for (Integer i = 0; i < count; ++i)
        if (static_cast<Cardinal>(aDayGroup->GetItemByIndex(i)->UrlID()) <= aDate) {
            at = i;
            break;
        }
    TRFIContact *out = row.release();
    aDayGroup->InsertItem(at, out);
    return out;
}

namespace {

TRFIOneDateItems *InsertDayGroup(TRFItems *aParent, Cardinal aDate, Int64 aDay, Integer aAt)
{
    auto *group = new TRFIOneDateItems(aParent, aDate);
    group->SetExProps((group->ExProps() | epodGray) & ~unsigned(epodDrawStick));
    group->SetUrlID(static_cast<Integer>(aDay));
    aParent->InsertItem(aAt, group);
    return group;
}

} // namespace

TRFIOneDateItems *EnsureDayGroup(TRFItems *aParent, Cardinal aDate, TElemLocalTime *aClock)
{
    const Int64 day = aClock ? aClock->LocalDay(aDate) : TRFIOneDateItems::LocalDayOf(aDate);
    // A whole list is built oldest last: its day is the last group's, or a new one after it.
    if (aParent->Count() > 0)
        if (auto *last = dynamic_cast<TRFIOneDateItems *>(aParent->GetItemByIndex(aParent->Count() - 1))) {
            if (last->DayNumber() == day)
                return last;
            if (last->DayNumber() > day)
                return InsertDayGroup(aParent, aDate, day, aParent->Count());
        }
    Integer at = aParent->Count();
    for (Integer i = 0; i < aParent->Count(); ++i) {
        auto *group = dynamic_cast<TRFIOneDateItems *>(aParent->GetItemByIndex(i));
        if (!group)
            continue;
        if (group->DayNumber() == day)
            return group;
        if (group->DayNumber() < day) {
            at = i;
            break;
        }
    }
    return InsertDayGroup(aParent, aDate, day, at);
}

bool RemoveOlderRow(TRFItems *aParent, TBaseElement *aElement, TRFItem *aKeep, TElementViewKind aKind)
{
    for (Integer g = aParent->Count() - 1; g >= 0; --g) {
        auto *group = dynamic_cast<TRFItems *>(aParent->GetItemByIndex(g));
        if (!group)
            continue;
        for (Integer i = group->Count() - 1; i >= 0; --i) {
            auto *row = dynamic_cast<TRFIContact *>(group->GetItemByIndex(i));
            if (!row || row == aKeep || row->element != aElement || row->FElementViewKind != aKind)
                continue;
            group->Delete(i);
            if (group->Count() == 0)
                aParent->Delete(g);
            return true;
        }
    }
    return false;
}
