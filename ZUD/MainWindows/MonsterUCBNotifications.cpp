#include "ZUD/MainWindows/MonsterUCBNotifications.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/TagAttribs.h"
#include "SDK/TextUtils.h"
#include "SDK/RichView/RFComposerItems.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFHtmlItems.h"
#include "SDK/RichView/RFHtmlParser.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFPicture.h"
#include "SDK/RichView/RFStyles.h"
#include "TCPClient/UnitSQLBuilder.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/ElementRows.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/UIServices/FeatureActions.h"

namespace {

constexpr Integer kUCBPageSize = 50;
constexpr Integer kUCBDateColumn = 5;
constexpr Integer kUCBStatusColumn = 3;
constexpr Integer kUCBDateModColumn = 6;
constexpr Integer kUCBContentColumn = 9;
constexpr Integer kUCBIncrementColumn = 12;
constexpr Integer kUCBOpIncrementColumn = 13;
constexpr Integer kUCBPriorityColumn = 14;
constexpr Integer kUCBImportantPriority = 6;
constexpr Integer kUCBAvatarSize = 44;
constexpr Integer kUCBAvatarPadX = 5;
constexpr Integer kUCBAvatarPadY = 4;
constexpr TColor kUCBBarColor = 0x9E7965;
constexpr TColor kUCBTabDownColor = 0xE6D6BB;
constexpr Integer kUCBTabGroup = 13;

} // namespace

namespace {

// The answers of a client without notifications: no receiver, no template, nothing counted.
class TNoUCBFeedLinks final : public TUCBFeedLinks
{
public:
    bool ReceiverReady() const override { return false; }
    int GetFilledSkin(const TBridgeRow &, QString &) override { return -1; }
    Integer NextOperationIncrementID() override { return 0; }
    void SendAll() override {}
    void ScheduleRecount() override {}
    Integer SignedInUserID() const override { return 0; }
    void Counts(Integer &aNew, Integer &aNewImportant, Integer &aDialogs) const override
    {
        aNew = aNewImportant = aDialogs = -1;
    }
    TBaseElement *Sender(Integer) const override { return nullptr; }
};

} // namespace

TUCBFeedLinks &UCBFeedLinks()
{
    static TNoUCBFeedLinks none; // static: constant (answers of a client without notifications)
    auto *set = TMainWindowsServices::Current();
    if (set && set->UCBFeed)
        return *set->UCBFeed;
    if (set && !std::exchange(set->UCBFeedAbsenceLogged, true))
        Log(QStringLiteral("Notifications page: no notifications feature installed, the page shows nothing"));
    return none;
}

THookRegistration InstallUCBFeedLinks(TUCBFeedLinks &aLinks)
{
    auto *set = TMainWindowsServices::Current();
    return set ? InstallHook(set->UCBFeed, &aLinks) : THookRegistration();
}

// ---------------------------------------------------------------- TRFUCBItem

TRFUCBItem::TRFUCBItem(TRFItems *aParent, bool aImportant, bool aUnread, bool aToTheBottom, Integer aIncrementID)
    : TRFIFUnreadUsedItems(aParent, 1, aIncrementID, aToTheBottom, aUnread)
{
    Exclude(dipSameAsPrew);
    Include(dipLineBreak);
    if (aImportant)
        SetExState(ExState() | rfisImportant);
}

TRFUCBItem *TRFUCBItem::_getFromChild(TRFItem *aItem)
{
    for (TRFItem *i = aItem; i; i = i->Parent())
        if (auto *card = dynamic_cast<TRFUCBItem *>(i))
            return card;
    return nullptr;
}

bool TRFUCBItem::FillParaStyle(TRFParaStyle &aStyle) const
{
    TRFIFUnreadUsedItems::FillParaStyle(aStyle);
    const Integer boxW = ItemPx(this, kUCBAvatarSize + 2 * kUCBAvatarPadX);
    const Integer boxH = ItemPx(this, kUCBAvatarSize + 2 * kUCBAvatarPadY);
    aStyle.roundCornersDiameter = static_cast<uint8_t>(ItemPx(this, 10));
    aStyle.VChildsDivider = static_cast<int8_t>(ItemPx(this, 6));
    aStyle.Margin = TRect(ItemPx(this, 20), ItemPx(this, 6), ItemPx(this, 20), ItemPx(this, 12));
    aStyle.TextMargin = TRect(boxW, ItemPx(this, 4), ItemPx(this, 12), ItemPx(this, 6));
    aStyle.BorderStyle = rfbsRoundRect;
    aStyle.BorderColor = 0xB8AB96;
    aStyle.BorderWidth = TRect(1, 1, 1, 1);
    if (GetUnreaded() || GetBgShown())
        aStyle.BackColor = 0xE9FCEB;
    else
        aStyle.BackColor = GetisImportant() ? 0xF2FFFF : 0xFFFFFF;
    aStyle.MinHeight = ItemPx(this, 26) + boxH;
    return true;
}

TRect TRFUCBItem::AvatarBox() const
{
    TRFParaStyle ps;
    FillParaStyle(ps);
    const TRect r = ItemRect(false);
    return BoundsToRect(r.Left + ps.Margin.Left, r.Top + ps.Margin.Top, ItemPx(this, kUCBAvatarSize + 2 * kUCBAvatarPadX),
                        ItemPx(this, kUCBAvatarSize + 2 * kUCBAvatarPadY));
}

bool TRFUCBItem::AvatarHit(const TPoint &aAbsPt) const
{
    const TRect box = AvatarBox();
    return aAbsPt.X < box.Right && element != nullptr && aAbsPt.Y <= box.Bottom;
}

bool TRFUCBItem::getIsLinkAt(Integer aX, Integer aY) const
{
    if (aX >= AvatarBox().Right)
        return TRFIFUnreadUsedItems::getIsLinkAt(aX, aY);
    return AvatarHit(TPoint(aX, aY));
}

Integer TRFUCBItem::GetIsPointIn(const TPoint &aAbsPt, TRFItem *&aNearItem)
{
    if (AvatarHit(aAbsPt) && PtInRect(ItemRect(false), aAbsPt)) {
        aNearItem = this;
        return 0;
    }
    return TRFIFUnreadUsedItems::GetIsPointIn(aAbsPt, aNearItem);
}

void TRFUCBItem::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    if (Has(dipDrawReInit)) {
        Exclude(dipDrawReInit);
        FAvatarInited = false;
    }
    TRFIFUnreadUsedItems::Draw(aCanvas, aRec);
    if (!element || getIsHidden() || getVisibility() != 1)
        return;
    if (!FAvatarInited) {
        // The sender's picture from his address (the cache tells the view when it has it).
        TRFIElement::reInitElementIn(this, FImageIndex, element);
        FAvatarInited = true;
    }
    // At the top of the client area, its own width and 5 px (and the border's pixel) to the
    // left of the client area's left edge; the status corners are not drawn here.
    const TRect r = ItemRect(false);
    const TRect off = GetClientOffsets();
    const Integer x = r.Left + off.Left - ItemPx(this, kUCBAvatarSize + kUCBAvatarPadX) - 1 - aRec.ScrollX;
    const Integer y = r.Top + off.Top - aRec.ScrollY;
    TRFIElement::DrawAvatar(this, aCanvas, FImageIndex, element, x, y, dasNoUserStatus);
}

// ---------------------------------------------------------------- TRFUCBFilter

TRFUCBFilter::TRFUCBFilter(TRFItems *aParent) : TRFIDiv(aParent)
{
    if (aParent)
        init();
}

TRFUCBFilter::~TRFUCBFilter()
{
    // The tabs go before their shared drawer.
    Clear();
}

void TRFUCBFilter::init()
{
    FActiveTab = ucbtFilterAll;
    const TRFDefStyleIds &def = DefRFStyleIds();
    auto drawer = std::make_unique<TRFButtonBgColorDrawer2Color>();
    drawer->setAllColorsInvertBy(kUCBBarColor, kUCBTabDownColor);
    FBtnDrawer = std::move(drawer);
    static const char *const captions[] = {"Все", "Важные", "Нужен ответ"}; // static: constant
    const Integer tabStyle = TabParaStyle();
    for (int tab = 0; tab < 3; ++tab) {
        TRFIButton *b = TRFIButton::addButton(this, QString::fromUtf8(captions[tab]), def.DefTextWhiteBase, rfbdsColorToolButton);
        b->SetSpace(2);
        b->SetIntTag(tab);
        b->SetGroupIndex(kUCBTabGroup);
        b->SetDown(tab == FActiveTab);
        b->SetCustomDrawer(FBtnDrawer.get());
        // The text margins leave the badge its room right of the caption; the important
        // count stands still (it does not blink).
        b->SetParaID(tabStyle);
        b->BadgeObj()->setOffset(7, -1);
        b->BadgeObj()->setBadgeOptions(b, b->BadgeObj()->BadgeOptions() & ~rfbAutoBlinkImportant);
        b->OnClick = TRFItemEvent([this](TRFItem *aItem) { OnTabClick(aItem); });
    }
}

Integer TRFUCBFilter::TabParaStyle()
{
    // Made per bar: the style table's equality check does not look at layouts, so an
    // equal-looking style could come back in its place.
    TRFStyles *styles = GetDefRFStyles();
    if (!styles)
        return 0;
    TRFParaStyle p;
    InitParaStyle(p);
    p.Margin = TRect(0, 0, 0, 0);
    p.TextMargin = TRect(12, 4, 17, 4);
    p.LayoutWidth = rflWrapContent;
    p.LayoutHeight = rflWrapContent;
    return styles->AddParaStyle(p, false);
}

TRFIButton *TRFUCBFilter::TabButton(TUCBFilterTab aTab) const
{
    return TRFIButton::getButtonByTag(const_cast<TRFUCBFilter *>(this), aTab);
}

void TRFUCBFilter::OnTabClick(TRFItem *aItem)
{
    auto *b = dynamic_cast<TRFIButton *>(aItem);
    if (!b)
        return;
    TRFIButton::setButtonDownByTag(this, b->IntTag(), true, kUCBTabGroup);
    FActiveTab = static_cast<TUCBFilterTab>(b->IntTag());
    if (OnUCBFilterChanged)
        OnUCBFilterChanged(this);
}

void TRFUCBFilter::SetActiveTab(TUCBFilterTab aValue)
{
    if (aValue == FActiveTab)
        return;
    FActiveTab = aValue;
    TRFIButton::setButtonDownByTag(this, aValue, true, kUCBTabGroup);
}

void TRFUCBFilter::invalidateBadge()
{
    if (Count() < 3)
        return;
    Integer fresh = -1, important = -1, dialogs = -1;
    UCBFeedLinks().Counts(fresh, important, dialogs);
    auto badge = [](Integer aValue) { return aValue > 0 ? aValue : -1; };
    if (TRFIButton *b = TabButton(ucbtFilterAll))
        b->setBadge(badge(fresh), badge(important));
    if (TRFIButton *b = TabButton(ucbtFilterImportant))
        b->setBadge(-1, badge(important));
    if (TRFIButton *b = TabButton(ucbtFilterNeedAnswer))
        b->setBadge(badge(dialogs), -1);
}

// ---------------------------------------------------------------- TMonsterUCBNotifications

TMonsterUCBNotifications::TMonsterUCBNotifications(TWinControl *aParent) : TMonsterBaseView(aParent)
{
    FCountItemsOnPage = kUCBPageSize;
    FDateColumnIndex = kUCBDateColumn;
    FEmptyCaption = QStringLiteral("Нет уведомлений");
    FEditorType = -1;
    FSingleReadMessages = true;
    // The important mark's picture.
    AcquireResourceImages(16);
}

TMonsterUCBNotifications::~TMonsterUCBNotifications()
{
    ReleaseResourceImages(16);
    // The bar lives on the parent; it only forgets it here.
    FRFFilterControl = nullptr;
    FRFFilter = nullptr;
}

QString TMonsterUCBNotifications::getFilterSqlCondition(const QString &aPrefix) const
{
    if (!FRFFilter)
        return QString();
    switch (FRFFilter->ActiveTab()) {
    case ucbtFilterImportant:
        return aPrefix + QStringLiteral(" UCB_PRIORITY>5 ");
    case ucbtFilterNeedAnswer:
        return aPrefix + QStringLiteral(" UCB_IS_DIALOG=1 ");
    default:
        return QString();
    }
}

TSQLCommand TMonsterUCBNotifications::getSqlString(bool aOnlyNew) const
{
    QString where;
    TSQLParams params;
    auto add = [&](const QString &aCondition, const QVariant &aValue) {
        where += (where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + aCondition;
        params.push_back(aValue);
    };
    if (FRFFilter && FRFFilter->ActiveTab() == ucbtFilterImportant)
        add(QStringLiteral("UCB_PRIORITY>=?"), kUCBImportantPriority);
    else if (FRFFilter && FRFFilter->ActiveTab() == ucbtFilterNeedAnswer)
        add(QStringLiteral("UCB_IS_DIALOG=?"), 1);
    TSQLCommand c;
    if (aOnlyNew) {
        if (FMaxOperationIncrement > 0) {
            add(QStringLiteral("OPERATION_INCREMENT_ID>?"), static_cast<qint64>(FMaxOperationIncrement));
            if (FMinTopDate > 0)
                add(QStringLiteral("UCB_DATEADD>=?"), static_cast<qint64>(FMinTopDate));
        }
        c.SQL = QStringLiteral("SELECT * FROM UCBMSG") + where + QStringLiteral(" ORDER BY UCB_DATEADD");
    } else {
        if (FMinTopDate > 0)
            add(QStringLiteral("UCB_DATEADD<?"), static_cast<qint64>(FMinTopDate));
        c.SQL = QStringLiteral("SELECT * FROM UCBMSG") + where + QStringLiteral(" ORDER BY UCB_DATEADD DESC, INCREMENT_ID DESC");
    }
    c.Params = params;
    return c;
}

TKYTMsgItems *TMonsterUCBNotifications::ShowMsgEx(const TBridgeRow &aRow, bool aToTheBottom, bool aNoCompact)
{
    (void)aNoCompact;
    const Integer inc = aRow.GetIntField(kUCBIncrementColumn);
    const Cardinal date = aRow.GetCardinalField(kUCBDateColumn);
    const Cardinal dateMod = aRow.GetCardinalField(kUCBDateModColumn);
    const QString content = aRow.GetStrField(kUCBContentColumn);
    const bool unread = aRow.GetIntField(kUCBStatusColumn) == 0 && date >= dateMod;
    const bool important = aRow.GetIntField(kUCBPriorityColumn) > 5;
    const Cardinal opInc = aRow.GetCardinalField(kUCBOpIncrementColumn);

    TRFUCBItem *card = nullptr;
    if (FMinTopDate != 0 && date >= FMinTopDate && date <= FMaxBottomDate)
        card = dynamic_cast<TRFUCBItem *>(findMsgItems(1, inc, date));
    if (card) {
        card->Clear();
    } else {
        TRFIOneDateItems *day = ensureDayItems(date, aToTheBottom);
        card = new TRFUCBItem(day, important, unread, aToTheBottom, inc);
        const Integer sender = GetContentTagInt(QStringLiteral("sender"), content, 0);
        if (sender > 0)
            card->element = UCBFeedLinks().Sender(sender);
        day->AddItem(card, aToTheBottom);
    }
    card->SetMsgDate(date);
    try {
        fillNotificationItem(card, aRow);
    } catch (...) {
        LogException(QStringLiteral("TMonsterUCBNotifications.ShowMsgEx"), std::current_exception());
    }
    NoteRowBounds(date, static_cast<Cardinal>(inc), opInc);
    return card;
}

void TMonsterUCBNotifications::fillNotificationItem(TRFUCBItem *aItem, const TBridgeRow &aRow)
{
    const Cardinal date = aRow.GetCardinalField(kUCBDateColumn);
    const bool unread = aRow.GetIntField(kUCBStatusColumn) == 0 && date >= aRow.GetCardinalField(kUCBDateModColumn);
    if (!unread && aItem->GetUnreaded())
        aItem->SetExState(aItem->ExState() | rfisReaded);
    if (aItem->GetisImportant()) {
        if (TRFIPicture *mark = aItem->AddPicture(GetResourceImageIndex(QStringLiteral("SVG_FORUM_MSG_IMPORTANT_ICON"), 0, 16),
                                                  GetResourceImageList16(16), -1, rfvaCenter, QStringLiteral("!"), false))
            mark->SetIndentRight(5);
    }
    QString html;
    if (UCBFeedLinks().GetFilledSkin(aRow, html) == 0) {
        TRFHtmlParser parser;
        parser.SetItems(aItem);
        parser.OnHTMLInputHandler = TRFOnHTMLInputHandler(
            [this](const QString &aTag, TRFHtmlParser *aParser, TRFItems *aItems, bool &aHandled) { OnHTMLInput(aTag, aParser, aItems, aHandled); });
        parser.LoadHtml(html, false);
    }
    TRFIDateWithSerStatus *time = AddMsgTimeCaption(aItem, LocalTimeText(date));
    (void)time;
}

void TMonsterUCBNotifications::OnHTMLInput(const QString &aTagName, TRFHtmlParser *aParser, TRFItems *aItems, bool &aHandled)
{
    if (!aParser || !aItems)
        return;
    const QString tag = aTagName.toLower();
    if (tag != QLatin1String("button") && tag != QLatin1String("submit"))
        return;
    const TTagAttribs *attrs = aParser->parser() ? &aParser->parser()->Attribs() : nullptr;
    aHandled = true;
    auto *b = new TRFHTMLColorButton(aItems);
    b->SetButtonDrawStyle(rfbdsStaticLinkButton);
    // The caption is drawn in the button's own text style on its colour, not as link text.
    b->Exclude(dipLink);
    b->setBreakLineInfo(false, false);
    b->SetIndent(3);
    b->SetSpace(0);
    const QString caption = attrs ? attrs->GetValue(QStringLiteral("value")) : QString();
    b->SetCaption(caption);
    bool ok = false;
    const Integer status = attrs ? attrs->GetValue(QStringLiteral("status")).toInt(&ok) : 0;
    b->SetIntTag(ok ? status : 0);
    const TRFDefStyleIds &def = DefRFStyleIds();
    switch (b->IntTag()) {
    case -42:
        b->BgColor = 0x07C1FF;
        b->SetStyleNo(def.DefTextBlack);
        break;
    case 2:
        b->BgColor = 0x45A728;
        b->SetStyleNo(def.DefTextWhite);
        break;
    case 3:
        b->BgColor = 0x4535DC;
        b->SetStyleNo(def.DefTextWhite);
        break;
    default:
        b->BgColor = 0xB29483;
        b->SetStyleNo(def.DefTextWhite);
        break;
    }
    b->OnClick = TRFItemEvent(FUCBLifetime, [this](TRFItem *aButton) { OnAnswerButtonClick(aButton); });
    aItems->AddItem(b, true);
}

bool TMonsterUCBNotifications::OnAnswerButtonClick(TRFItem *aButton)
{
    auto *button = dynamic_cast<TRFHTMLColorButton *>(aButton);
    TADOSimpleBridge *bridge = HistoryBridge();
    if (!button || !UCBFeedLinks().ReceiverReady() || !TADOSimpleBridge::GetIsOpened(bridge))
        return false;
    TRFUCBItem *card = TRFUCBItem::_getFromChild(button);
    if (!card)
        return false;
    try {
        TTagAttribs values;
        CollectHtmlInputValues(card, values);
        TSQLBuilder b(QStringLiteral("UCBMSG"));
        b.values().put(QStringLiteral("UCB_STATUS"), button->IntTag());
        b.values().put(QStringLiteral("UCB_ANSWER"), values.GetContentAsXML());
        b.values().put(QStringLiteral("UCB_ANSWER_USERID"), UCBFeedLinks().SignedInUserID());
        b.values().put(QStringLiteral("UCB_SEND_STATUS"), Integer(1));
        b.values().put(QStringLiteral("OPERATION_INCREMENT_ID"), UCBFeedLinks().NextOperationIncrementID());
        b.where().put(QStringLiteral("INCREMENT_ID"), card->incrementID());
        bool duplicate = false;
        if (bridge->ExecuteSQLC(b.getUpdate(), duplicate) <= 0)
            return false;
        PostKYTMessage(UCB_MSG_NOTIFY_CHANGED, static_cast<WPARAM>(card->incrementID()), 0);
        UCBFeedLinks().SendAll();
        return true;
    } catch (...) {
        LogException(QStringLiteral("TMonsterUCBNotifications.OnAnswerButtonClick"), std::current_exception());
        return false;
    }
}

void TMonsterUCBNotifications::CheckBgShownTimer(TRFIFUnreadUsedItems *aItems)
{
    TMonsterBaseView::CheckBgShownTimer(aItems);
    auto *card = dynamic_cast<TRFUCBItem *>(aItems);
    TADOSimpleBridge *bridge = HistoryBridge();
    if (!card || !card->GetFullShown() || !card->GetUnreaded() || !UCBFeedLinks().ReceiverReady() ||
        !TADOSimpleBridge::GetIsOpened(bridge))
        return;
    TSQLBuilder b(QStringLiteral("UCBMSG"));
    b.values().put(QStringLiteral("UCB_STATUS"), Integer(1));
    b.values().put(QStringLiteral("UCB_SEND_STATUS"), Integer(1));
    b.where().put(QStringLiteral("INCREMENT_ID"), card->incrementID());
    b.where().put(QStringLiteral("UCB_STATUS"), Integer(0));
    bool duplicate = false;
    if (bridge->ExecuteSQLC(b.getUpdate(), duplicate) > 0) {
        UCBFeedLinks().ScheduleRecount();
        UCBFeedLinks().SendAll();
    }
}

Integer TMonsterUCBNotifications::CountUnread(bool aUp, bool aImportant) const
{
    TADOSimpleBridge *bridge = HistoryBridge();
    if (!TADOSimpleBridge::GetIsOpened(bridge))
        return 0;
    const QString sql = QStringLiteral("SELECT Count(*) FROM UCBMSG WHERE UCB_STATUS=0 AND UCB_DATEADD=UCB_DATEMOD AND UCB_DATEADD %1 ?")
                            .arg(aUp ? QStringLiteral("<") : QStringLiteral(">")) +
                        getFilterSqlCondition(QStringLiteral(" AND ")) + (aImportant ? QStringLiteral(" AND UCB_PRIORITY>5") : QString());
    Integer n = 0;
    bridge->ForEachRow(sql, {static_cast<qint64>(aUp ? TopDateShown() : BottomDateShown())}, [&](const TBridgeRow &aRow) {
        n = aRow.GetIntField(0);
        return false;
    });
    return n;
}

void TMonsterUCBNotifications::UpdateUnreadBadge()
{
    TBadgeNaviInfo &b = FBadgeNavigation;
    b.UpUnreadCount = CountUnread(true, false);
    b.DownUnreadCount = CountUnread(false, false);
    b.UpImportantUnreadCount = b.UpUnreadCount > 0 ? CountUnread(true, true) : 0;
    b.DownImportantUnreadCount = b.DownUnreadCount > 0 ? CountUnread(false, true) : 0;
    if (HandleAllocated())
        PostMessage(Handle(), MVM_REALIGN, 0, 0);
}

bool TMonsterUCBNotifications::FindUnreadMsg(bool aUp, TKYTMsgIDDate &aFound) const
{
    TADOSimpleBridge *bridge = HistoryBridge();
    if (!TADOSimpleBridge::GetIsOpened(bridge))
        return false;
    // Important notifications are visited first: the badge's important count, read again
    // here so that a press never goes by a count older than the rows.
    const bool important = CountUnread(aUp, true) > 0;
    const QString sql = QStringLiteral("SELECT * FROM UCBMSG WHERE UCB_STATUS=0 AND UCB_DATEADD=UCB_DATEMOD AND UCB_DATEADD %1 ?")
                            .arg(aUp ? QStringLiteral("<") : QStringLiteral(">")) +
                        getFilterSqlCondition(QStringLiteral(" AND ")) + (important ? QStringLiteral(" AND UCB_PRIORITY>5 ") : QString()) +
                        (aUp ? QStringLiteral(" ORDER BY UCB_DATEADD DESC ") : QStringLiteral(" ORDER BY UCB_DATEADD ASC "));
    bool found = false;
    bridge->ForEachRow(sql, {static_cast<qint64>(aUp ? TopDateShown() : BottomDateShown())}, [&](const TBridgeRow &aRow) {
        aFound = TKYTMsgIDDate(1, aRow.GetCardinalField(kUCBIncrementColumn), aRow.GetCardinalField(kUCBDateColumn));
        found = true;
        return false;
    });
    return found;
}

void TMonsterUCBNotifications::DoLinkClick(TRFItem *aItem)
{
    if (auto *card = dynamic_cast<TRFUCBItem *>(aItem)) {
        // The card itself is its sender's avatar: a card without one opens nothing.
        if (card->element)
            AskRunActionWithElement(card->element, 1);
        return;
    }
    TMonsterBaseView::DoLinkClick(aItem);
}

void TMonsterUCBNotifications::OnKYTMessage(TComponent *aSender, TMessage &aMsg)
{
    switch (aMsg.Msg) {
    case RM_CATALOG_CHANGED:
        if (aMsg.WParam == 2)
            Invalidate();
        break;
    case UCB_MSG_COUNTS_CHANGED:
        if (Visible())
            ensureFilterBar();
        break;
    case UCB_MSG_NOTIFY_CHANGED:
    case UCB_MSG_BATCH_STORED:
        FOneTimeIgnoreScrollDown = true;
        ADOSelectNew();
        break;
    default:
        TMonsterBaseView::OnKYTMessage(aSender, aMsg);
        break;
    }
}

void TMonsterUCBNotifications::ensureFilterBar(bool aAnyParent)
{
    if (!FRFFilter && Visible() && Parent() && (aAnyParent || dynamic_cast<TDarvoNavigation *>(FNavigation))) {
        FRFFilter = new TRFUCBFilter(nullptr);
        FRFFilterControl = new TRFControl(Parent());
        FRFFilterControl->SetParent(Parent());
        FRFFilterControl->SetAlign(alTop);
        FRFFilterControl->SetHeight(ItemPx(nullptr, 40) * (Scaler() ? Scaler()->px(100) : 100) / 100);
        FRFFilterControl->SetStyles(GetDefRFStyles());
        FRFFilterControl->SetColor(kUCBBarColor);
        FRFFilterControl->Items()->AddItem(FRFFilter, true);
        FRFFilter->OnUCBFilterChanged = TEvent<TRFUCBFilter *>(FUCBLifetime, [this](TRFUCBFilter *aFilter) { OnFilterChanged(aFilter); });
        FRFFilter->init();
    }
    if (!FRFFilterControl)
        return;
    if (Visible())
        FRFFilter->invalidateBadge();
    FRFFilterControl->SetVisible(Visible());
    if (Visible()) {
        FRFFilterControl->Format(false);
        // The scroll buttons' badges follow the same counts as the tabs'.
        UpdateUnreadBadge();
    }
}

void TMonsterUCBNotifications::OnFilterChanged(TRFUCBFilter *)
{
    ADOSelectAll();
}

void TMonsterUCBNotifications::WndProc(TMessage &aMessage)
{
    TMonsterBaseView::WndProc(aMessage);
    if (aMessage.Msg == CM_VISIBLECHANGED)
        ensureFilterBar();
}
