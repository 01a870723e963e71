#include "ZUD/MainWindows/RFMonsterHeader.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "platform/MainThread.h"
#include "SDK/RichView/RFComposerItems.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFStatic.h"
#include "SDK/RichView/RFStyles.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/MainWindows/Data/DarvoNaviData.h"
#include "ZUD/MainWindows/ElementRows.h"
#include "ZUD/UIServices/FeatureActions.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace {

constexpr TColor kMonsterHeaderColor = 0x9E7965;
constexpr Integer kMonsterHeaderTabGroup = 132;
constexpr Integer kMonsterHeaderMenuTag = -111;
constexpr Integer kMonsterHeaderTabImageSize = 26;
constexpr Integer kMonsterHeaderSmallImageSize = 16;

struct TMonsterHeaderTab
{
    const char16_t *Caption;
    const char *Image;
};
// By sub-state kind, bsskNone to bsskUCBNotifications.
constexpr std::array<TMonsterHeaderTab, 17> kMonsterHeaderTabs{{
    {u"-", "SVG_TAB_FORUMS_WHITE"},
    {u"Сообщения", "SVG_TAB_MESSAGES_WHITE"},
    {u"Канал", "SVG_TAB_FORUMS_WHITE"},
    {u"Пометки", "SVG_TAB_MARKS"},
    {u"Информация", "SVG_TAB_INFO_WHITE"},
    {u"Задачи", "SVG_MAIN_BTN_TASKS_GREEN"},
    {u"Сервисы", ""},
    {u"Управление", ""},
    {u"Добавить материал в канал", ""},
    {u"Браузер", ""},
    {u"Общие файлы", ""},
    {u"Справочник", ""},
    {u"Поиск", ""},
    {u"Каналы", ""},
    {u"Сервисы", ""},
    {u"Настройки", ""},
    {u"Уведомления", ""},
}};

Integer MonsterHeaderImage(const QString &aName, Integer aSize)
{
    return aName.isEmpty() ? -1 : GetResourceImageIndex(aName, 0, aSize);
}

} // namespace

QString MonsterHeaderTabCaption(TDarvoSubStateKind aKind)
{
    const auto i = static_cast<size_t>(aKind);
    return i < kMonsterHeaderTabs.size() ? QString::fromUtf16(kMonsterHeaderTabs[i].Caption) : QString();
}

QString MonsterHeaderTabImage(TDarvoSubStateKind aKind)
{
    const auto i = static_cast<size_t>(aKind);
    return i < kMonsterHeaderTabs.size() ? QLatin1String(kMonsterHeaderTabs[i].Image) : QString();
}

TRFMonsterHeader::TRFMonsterHeader(TWinControl *aParent, bool aWithBackButton, const TDarvoNaviData *aData)
    : TRFControl(aParent), FWithBackButton(aWithBackButton), FData(aData)
{
    // The pictures come from the shared sets while the header lives.
    AcquireResourceImages(kMonsterHeaderTabImageSize);
    AcquireResourceImages(kMonsterHeaderSmallImageSize);
    SetVisible(false);
    SetParent(aParent);
    SetAlign(alTop);
}

TRFMonsterHeader::~TRFMonsterHeader()
{
    ReleaseResourceImages(kMonsterHeaderSmallImageSize);
    ReleaseResourceImages(kMonsterHeaderTabImageSize);
}

TRFIButton *TRFMonsterHeader::addTab(TDarvoSubStateKind aKind, const TRFItemEvent &aOnTabClick)
{
    const TRFDefStyleIds &def = DefRFStyleIds();
    const QString caption = MonsterHeaderTabCaption(aKind);
    TRFIButton *b = TRFIButton::addButton(SubStateBar, caption, def.DefTextWhiteSmall, rfbdsColorToolButton);
    b->SetHint(caption);
    b->SetIntTag(aKind);
    b->SetGroupIndex(kMonsterHeaderTabGroup);
    b->SetIndent(0);
    b->SetImgOffset(0);
    b->SetSpace(0);
    b->SetImageList(GetResourceImageList16(kMonsterHeaderTabImageSize));
    b->SetImageIndex(MonsterHeaderImage(MonsterHeaderTabImage(aKind), kMonsterHeaderTabImageSize));
    b->SetImageLayout(rfilImageTop);
    b->OnClick = aOnTabClick;
    b->Include(dipSingleLine);
    b->Include(dipLayoutGravityVCenter);
    return b;
}

TRFIButton *TRFMonsterHeader::addMenuButton(const QString &aCaption, const QString &aImage)
{
    const TRFDefStyleIds &def = DefRFStyleIds();
    TRFIButton *b = TRFIButton::addButton(SubStateBar, aCaption, def.DefTextWhiteSmall, rfbdsColorToolButton);
    b->SetHint(aCaption);
    b->SetIntTag(kMonsterHeaderMenuTag);
    b->SetIndent(0);
    b->SetImgOffset(0);
    b->SetSpace(0);
    b->SetImageList(GetResourceImageList16(kMonsterHeaderTabImageSize));
    b->SetImageIndex(MonsterHeaderImage(aImage, kMonsterHeaderTabImageSize));
    b->SetImageLayout(rfilImageTop);
    b->Include(dipSingleLine);
    b->Include(dipLayoutGravityVCenter);
    return b;
}

void TRFMonsterHeader::init(TWinControl *aParent, const TRFItemEvent &aOnTabClick)
{
    SetParent(aParent);
    SetColor(kMonsterHeaderColor);
    if (FInited)
        return;
    FInited = true;
    InitDefRFStyles();
    SetStyles(GetDefRFStyles());
    Options |= rfoNoClickFocus;
    ShowHint = true;
    const TRFDefStyleIds &def = DefRFStyleIds();
    BeginUpdate();
    Items()->SetParaID(RFParaPlain);
    Items()->SetContentMargin(TRect(5, 0, 6, 0));
    Items()->Include(dipGravityVCenter);

    BtnBack = TRFIButton::addButton(Items(), QString(), 0, rfbdsStaticLinkButton);
    BtnBack->SetShowCaption(false);
    BtnBack->SetHint(QStringLiteral("Назад"));
    BtnBack->setImage(MonsterHeaderImage(QStringLiteral("SVG_ARROW_BACK"), kMonsterHeaderTabImageSize),
                      GetResourceImageList16(kMonsterHeaderTabImageSize), 4, rfilImageLeft);
    BtnBack->SetSpace(6);
    BtnBack->Include(dipLayoutGravityVCenter);
    BtnBack->setVisible(FWithBackButton);

    // The element as the lists show it: avatar, bold white name over its presence line. It
    // stays on the back button's line; its height, width and right space follow the
    // arrangement (FillRecParaStyle, doFormatting).
    OneElementItems = AddElementRow(FElement, Items(), evkContactStatus, QString());
    OneElementItems->setBreakLineInfo(false, false);
    OneElementItems->Exclude(dipFillParent);
    OneElementItems->Exclude(dipFillParentProportional);
    OneElementItems->Include(dipSingleLine);
    OneElementItems->Include(dipGravityVCenter);
    OneElementItems->Include(dipFillVParent);
    OneElementItems->Include(dipLayoutGravityVCenter);
    // A name or presence line longer than the row's width ends in "…" inside it: each
    // caption of the row gives up what its line lacks (the presence line keeps its own line).
    for (Integer i = 0; i < OneElementItems->Count(); ++i)
        OneElementItems->GetItemByIndex(i)->Include(dipFillParent);

    SubStateBar = new TRFIToolBar(Items());
    Items()->AddItem(SubStateBar, true);
    SubStateBar->setBreakLineInfo(false, false);
    SubStateBar->setLayoutWH(rflWrapContent, rflWrapContent);
    SubStateBar->SetContentMargin(TRect(4, 0, 0, 0));
    SubStateBar->MinButtonWidth = 42;
    SubStateBar->Include(dipSingleLine);
    // Centred on the line like the element row, with or without its captions.
    SubStateBar->Include(dipLayoutGravityVCenter);
    subTabButtonMessages = addTab(bsskMessages, aOnTabClick);
    subTabButtonNotices = addTab(bsskLines, aOnTabClick);
    subTabShowMenuForTasksButton = addMenuButton(QStringLiteral("Задачи"), QStringLiteral("SVG_MAIN_BTN_TASKS_GREEN;SVG_DROPMARK_OFFS32"));
    subTabShowPublicFilesButton = addMenuButton(QStringLiteral("Файлы"), QLatin1String(kMonsterHeaderFilesOwnImage));
    subTabButtonMarks = addTab(bsskMarks, aOnTabClick);
    subTabButtonInfo = addTab(bsskInfo, aOnTabClick);
    FInfoImage = QLatin1String(kMonsterHeaderInfoImage);

    BtnSearch = TRFIButton::addButton(Items(), QString(), 0, rfbdsStaticLinkButton);
    BtnMenu = TRFIButton::addButton(Items(), QString(), 0, rfbdsStaticLinkButton);
    for (auto [b, image, hint] : {std::tuple{BtnSearch, "SVG_SEARCH_MENU_WHITE", u"Поиск"}, std::tuple{BtnMenu, "SVG_DOTS_MENU_WHITE", u"Меню"}}) {
        b->SetShowCaption(false);
        b->SetHint(QString::fromUtf16(hint));
        b->setImage(MonsterHeaderImage(QLatin1String(image), kMonsterHeaderSmallImageSize),
                    GetResourceImageList16(kMonsterHeaderSmallImageSize), 4, rfilImageLeft);
        b->Include(dipSingleLine);
        b->Include(dipLayoutGravityVCenter);
    }
    // The search and menu buttons stand at the right edge: the first of them takes the
    // line's free width and keeps its picture right.
    BtnSearch->Include(dipGravityRight);
    BtnSearch->Include(dipFillParent);
    (void)def;
    EndUpdate();
    OnItemClick = TRFItemEvent(FLifetime, this, &TRFMonsterHeader::OnButtonClick);
    OneElementItems->setVisible(FElement != nullptr);
    SetTabKind(FTabKind);
    Format(false);
    SetHeight(std::max(TotalHeight(), 1));
}

void TRFMonsterHeader::OnButtonClick(TRFItem *aItem)
{
    try {
        if (aItem == BtnBack && OnBack)
            OnBack(this);
        else if (aItem == BtnSearch && OnSearch)
            OnSearch(this);
        else if (aItem == BtnMenu && OnMenu)
            OnMenu(this);
    } catch (...) {
        LogException("TRFMonsterHeader.OnButtonClick", std::current_exception(), this);
    }
}

bool TRFMonsterHeader::IsUser(TBaseElement *aElement) const
{
    return aElement && FData && FData->IsUser(aElement);
}

QString TRFMonsterHeader::NameText() const
{
    const auto *c = OneElementItems ? dynamic_cast<const TRFICaption *>(OneElementItems->getFirst()) : nullptr;
    return c ? c->Caption() : QString();
}

QString TRFMonsterHeader::StatusText() const
{
    const auto *c = OneElementItems && OneElementItems->Count() > 1 ? dynamic_cast<const TRFICaption *>(OneElementItems->getLast())
                                                                    : nullptr;
    return c ? c->Caption() : QString();
}

void TRFMonsterHeader::SetOneElement(TBaseElement *aElement)
{
    if (!OneElementItems) {
        FElement = aElement;
        return;
    }
    subTabButtonMessages->SetEnabled(IsUser(aElement));
    if (aElement != FElement) {
        FElement = aElement;
        OneElementItems->element = aElement;
        // The captions and the avatar are read again when the row is next laid out; the
        // name's caption, made empty while the header had no element, is shown again.
        OneElementItems->doInfoElChanged();
        if (auto *name = dynamic_cast<TRFICaption *>(OneElementItems->getFirst()))
            name->setVisibility(aElement ? 1 : 0);
        OneElementItems->setVisible(aElement != nullptr);
        const bool own = aElement && FData && FData->SignedInUserID() != 0 && aElement->ElID() == FData->SignedInUserID() &&
                         IsUser(aElement);
        subTabShowPublicFilesButton->SetImageIndex(MonsterHeaderImage(
            QLatin1String(own ? kMonsterHeaderFilesOwnImage : kMonsterHeaderFilesOtherImage), kMonsterHeaderTabImageSize));
        FSharedFilesOwn = own;
        updateMarker(true);
        Format(false);
    }
}

void TRFMonsterHeader::updateMarker(bool aInfoBtnLiveMsg)
{
    if (!aInfoBtnLiveMsg || !subTabButtonInfo)
        return;
    auto *user = dynamic_cast<TUserElement *>(FElement);
    const QString image = QLatin1String(user && !user->LiveStatusMsg().isEmpty() ? kMonsterHeaderInfoLiveImage : kMonsterHeaderInfoImage);
    if (image == FInfoImage)
        return;
    FInfoImage = image;
    subTabButtonInfo->SetImageIndex(MonsterHeaderImage(image, kMonsterHeaderTabImageSize));
    subTabButtonInfo->Invalidate();
}

void TRFMonsterHeader::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    Integer cat = 0, id = 0;
    if (FElement)
        FElement->get2ID(cat, id);
    bool refresh = false;
    if (aMsg.Msg == RM_IMAGE_CHANGED) {
        // One element's picture or presence (its id), or several of the catalogue (0).
        refresh = aMsg.WParam == 0 || (FElement && static_cast<Integer>(aMsg.WParam) == cat &&
                                       (aMsg.LParam == 0 || static_cast<Integer>(aMsg.LParam) == id));
    } else if (aMsg.Msg == RM_CATALOG_CHANGED) {
        // The catalogue sends the list of its changed elements; the shown element is updated in
        // place (a conversation restored before the catalogue was read takes its name here).
        const auto *changed = reinterpret_cast<const TElementPtrList *>(aMsg.LParam);
        refresh = aMsg.WParam == 0 ||
                  (FElement && static_cast<Integer>(aMsg.WParam) == cat && (!changed || changed->contains(FElement)));
    } else if (aMsg.Msg == RM_NEW_MINUTE)
        refresh = dynamic_cast<TUserElement *>(FElement) != nullptr;
    if (!refresh)
        return;
    // The presence line and its "time ago" stay current.
    if (OneElementItems)
        OneElementItems->doInfoElChanged();
    updateMarker(true);
    Format(false);
}

bool TRFMonsterHeader::DoItemClick(Integer aHitResult, Integer X, Integer Y, TRFItem *aItem)
{
    if (aItem && aItem == OneElementItems && OneElementItems->element && OneElementItems->LastHitInfo() == 1) {
        AskRunActionWithElement(OneElementItems->element, 1);
        return true;
    }
    return TRFControl::DoItemClick(aHitResult, X, Y, aItem);
}

void TRFMonsterHeader::SetTabKind(TDarvoSubStateKind aKind)
{
    FTabKind = aKind;
    setSelectedTabByIntTag(aKind);
}

void TRFMonsterHeader::setSelectedTabByIntTag(Integer aIntTag)
{
    if (SubStateBar)
        TRFIButton::setButtonDownByTag(SubStateBar, aIntTag, true, kMonsterHeaderTabGroup);
}

void TRFMonsterHeader::SetSearchButtonVisible(bool aVisible)
{
    if (BtnSearch && BtnSearch->setVisible(aVisible))
        Format(false);
}

void TRFMonsterHeader::SetSubStateBarVisible(bool aVisible)
{
    bool changed = false;
    for (TRFItem *item : {static_cast<TRFItem *>(SubStateBar), static_cast<TRFItem *>(BtnMenu)})
        if (item && item->setVisible(aVisible))
            changed = true;
    if (changed)
        Format(false);
}

void TRFMonsterHeader::SetSharedFoldersButtonVisible(bool aVisible)
{
    if (subTabShowPublicFilesButton && subTabShowPublicFilesButton->setVisible(aVisible))
        Format(false);
}

TRect TRFMonsterHeader::BackButtonRect() const
{
    if (!BtnBack || !FWithBackButton)
        return TRect();
    TRect r = BtnBack->ItemPaintRect(false);
    r.Top -= ScrollY();
    r.Bottom -= ScrollY();
    return r;
}

void TRFMonsterHeader::setAllInSingleLine(bool aValue)
{
    FAllInSingleLine = aValue;
    Integer ibar = Items()->IndexOf(SubStateBar);
    Integer iend = Items()->Count() - 1;
    // The bar stands behind the element on one line, or last, starting its own line.
    if (aValue) {
        if (ibar == iend) {
            Items()->RemoveItem(SubStateBar);
            Items()->InsertItem(Items()->IndexOf(OneElementItems) + 1, SubStateBar);
        }
        SubStateBar->setBreakLineInfo(false, false);
        SubStateBar->ExpextedLeft = 0;
    } else {
        if (ibar != iend) {
            Items()->RemoveItem(SubStateBar);
            Items()->AddItem(SubStateBar, true);
        }
        SubStateBar->setBreakLineInfo(true, false);
    }
}

Integer TRFMonsterHeader::measureSpaceRightOfBar() const
{
    // The shown items after the bar (on one line the search and menu buttons) at their own
    // widths, and a little air. A button's own width, not its place: the first of them
    // stretches over the line's free width.
    Integer sum = 0;
    for (Integer i = Items()->IndexOf(SubStateBar) + 1; i < Items()->Count(); ++i) {
        TRFItem *item = Items()->GetItemByIndex(i);
        if (item->getVisibility() < 0)
            continue;
        if (auto *b = dynamic_cast<TRFIStatic *>(item))
            sum += b->getAdjustedSizeWithOffs(nullptr, true).cx;
        else
            sum += item->GetWidth();
    }
    return sum > 0 ? sum + MulDiv(8, CurrentPPI(), 96) : 0;
}

bool TRFMonsterHeader::FillRecParaStyle(TRFItem *aItem, Integer aParaID, TRFParaStyle &aStyle)
{
    const bool result = TRFControl::FillRecParaStyle(aItem, aParaID, aStyle);
    if (aItem && aItem == OneElementItems) {
        // The row keeps the avatar's height, is as wide as its texts and, on one line with
        // the tabs beside it, takes at most two fifths of the header. The cap is in device
        // pixels of the header's own width: the measuring pass runs wider than the header,
        // and the row must count there as it will stand.
        aStyle.MinHeight = std::max<int32_t>(aStyle.MinHeight, MulDiv(57, CurrentPPI(), 96));
        aStyle.LayoutWidth = rflWrapContent;
        aStyle.MaxWidth = 0;
        if (FAllInSingleLine && SubStateBar && SubStateBar->getVisibility() >= 0 && ClientWidth() > 0) {
            aStyle.MaxWidth = std::max(11, ClientWidth() * 2 / 5);
            if (FElementMaxWidth > 0)
                aStyle.MaxWidth = std::max(11, std::min<Integer>(aStyle.MaxWidth, FElementMaxWidth));
        }
    }
    return result;
}

Integer TRFMonsterHeader::doFormatting(bool aForResize)
{
    if (FFormatting || !SubStateBar || ClientWidth() <= 0)
        return TRFControl::doFormatting(aForResize);
    FFormatting = true;
    Integer result = 0;
    try {
        // One line while everything fits in it (measured without a width limit, before the
        // tab bar would drop its captions), else the tabs go to a second line.
        setAllInSingleLine(true);
        OneElementItems->SetRightSpace(-1);
        FElementMaxWidth = 0;
        Integer needed = doPreFormatting(100000);
        FSpaceRightOfBar = measureSpaceRightOfBar();
        // The bar keeps its captions when its buttons with their captions, side by side at
        // their own widths, fit in the room its line has left behind the element row (the
        // search and menu buttons after it count in that room). What the bar lacks there the
        // element row gives up, down to a fifth of the header, and no more: a long name keeps
        // all the width the captions leave it, and a name that fits beside them is not cut
        // (the bar's captions grow faster than the density in some fonts, so a line that
        // fits at 96 would lose them at 144 otherwise).
        const TRect barOff = SubStateBar->GetClientOffsets();
        const Integer barNeeds = SubStateBar->CaptionedWidth() + barOff.Left + barOff.Right;
        const Integer rowLeft = OneElementItems->ItemPaintRect(false).Left;
        const Integer barRoom = ClientWidth() - Items()->GetClientOffsets().Right - rowLeft - OneElementItems->GetWidth();
        const Integer shortfall = std::max<Integer>(0, barNeeds - barRoom);
        if (shortfall > 0 && needed <= ClientWidth() - MulDiv(8, CurrentPPI(), 96)) {
            const Integer element = OneElementItems->GetWidth() - shortfall;
            if (element >= ClientWidth() / 5)
                FElementMaxWidth = element;
            else
                needed = ClientWidth(); // no room on one line: the tabs go below
        }
        if (needed > ClientWidth() - MulDiv(8, CurrentPPI(), 96)) {
            FElementMaxWidth = 0;
            setAllInSingleLine(false);
            // The search and menu buttons keep their room on the element's line: a long
            // name is cut short there instead of pushing them off the header.
            OneElementItems->SetRightSpace(FSpaceRightOfBar);
        }
        result = TRFControl::doFormatting(aForResize);
        if (TotalHeight() > 0 && Height() != TotalHeight()) {
            SetHeight(TotalHeight());
            // The page below takes the rest of the window; inside the parent's own alignment
            // (a resize) the parent aligns again once it is done.
            RunOnMain(FLifetime, [this] {
                if (Parent())
                    Parent()->Realign();
            });
        }
    } catch (...) {
        FFormatting = false;
        throw;
    }
    FFormatting = false;
    return result;
}
