/*
 * Shows the marks of one element, or of all elements, as a list with folder rows on top, and lets
 * the user filter, open, delete and date them. Records selected by getSqlString arrive one at a
 * time in ShowMsgEx, which drops, updates or adds a row; doFormatAndScroll then sorts the marks
 * and builds fresh folder rows above them. The chosen folder and the filter values steer both the
 * query and the row check, so they have to be set before a load starts. A change notice reads by
 * operation number instead of date and corrects the rows in place. Clicks, menus and the reminder
 * picker find their mark by walking up from the clicked item or by its pair of ids.
 */
#include "ZUD/MainWindows/MonsterMarksView.h"

#include "SDK/AppTime.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/TextUtils.h"
#include "SDK/UnitDBSystem.h"
#include "SDK/RichView/RFBBCode.h"
#include "SDK/RichView/RFBlink.h"
#include "SDK/RichView/RFComposerItems.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFStatic.h"
#include "SDK/RichView/RFStyles.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/ElementRows.h"
#include "ZUD/MainWindows/MarkReminderDropDown.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"

#include <set>

namespace {

// The category by which folder elements are recognised when parents and children are walked.
constexpr Integer kMarksFolderCatalog = 13;
// Together with the category below it makes the pair (-1, 1319), the element that stands for the
// marks of all elements; IsAllMarksElement compares both.
constexpr Integer kMarksAllMarksFakeID = 1319;
constexpr Integer kMarksFakeCatalog = -1;
// Sort key of a list item that is not a mark. The sort runs downwards, so such an item goes above
// the marks with a smaller date.
constexpr Integer kMarksNotAMarkKey = 2147483646;
// Columns of MARKS in their declared order.
constexpr int kMrkSerID = 0, kMrkNumID = 1, kMrkIncrementID = 2, kMrkCatID = 4, kMrkElID = 5, kMrkDateMod = 8,
              kMrkSendStatus = 10, kMrkFlagColor = 11, kMrkDateRemind = 12, kMrkText = 13, kMrkFolderID = 14,
              kMrkOpIncrement = 16;
// The marks feature's change notices.
constexpr UINT kMarksChangedMsgs[] = {3246, 3248, 3250, 3251, 3252};
// Fills the plain disc that takes the avatar's place when a mark has no owner element.
constexpr TColor kMarksAvatarBack = TColor(0xF6EAE6);

// Any index outside the table gives entry 0, so a stored or passed value the table does not know
// shows as the neutral entry: colour 7 of 5 gives the caption "Все".
QString MarksTableEntry(const char *const *aTable, int aCount, Integer aIndex)
{
    return QString::fromUtf8(aTable[aIndex >= 0 && aIndex < aCount ? aIndex : 0]);
}

// The colour tables share one index, the value of MRK_FLAG_COLOR. Entry 0 differs by table: on a
// mark it means no colour (white flag), in the filter it means no restriction (grey flag, "Все").
// A new colour needs an entry in each table and the counts passed to MarksTableEntry and fill
// raised.
const char *const kFlagImages[] = {"SVG_FLAG_WHITE", "SVG_FLAG_BLUE", "SVG_FLAG_BLACK", "SVG_FLAG_YELLOW", "SVG_FLAG_RED"};
const char *const kColorButtonImages[] = {"SVG_FLAG_GRAY", "SVG_FLAG_BLUE", "SVG_FLAG_BLACK", "SVG_FLAG_YELLOW",
                                          "SVG_FLAG_RED"};
const char *const kColorCaptions[] = {"Все", "Синие", "Черные", "Желтые", "Не забыть!"};
// Indexed by the filter's reminder kind: 0 takes every mark, 1 those with a date, 2 those whose
// date has come. checkMark gives the numbers this meaning.
const char *const kRemindImages[] = {"SVG_ALARM_CLOCK_GRAY", "SVG_ALARM_CLOCK_COLOR_WAIT", "SVG_ALARM_CLOCK_COLOR"};
const char *const kRemindCaptions[] = {"Все", "Установлен", "Активен"};

// Draws nothing when the image list or the named picture is not there, so callers need no check of
// their own.
void MarksDrawImage(TCanvas &aCanvas, const QString &aName, Integer aSize, Integer aX, Integer aY)
{
    TCustomImageList *list = GetResourceImageList16(aSize);
    const Integer index = GetResourceImageIndex(aName, 0, aSize);
    if (list && index >= 0)
        list->Draw(aCanvas, aX, aY, index);
}

// The folder and its descendants of the folder catalogue, each once.
void MarksFolderSubtree(TBaseElement *aFolder, std::vector<Integer> &aIDs)
{
    // Guards against a folder reachable by two ways and against a cycle of children, which would
    // otherwise keep the loop running. An explicit stack is used, so the depth of the folders
    // costs no call depth.
    std::set<TBaseElement *> seen;
    std::vector<TBaseElement *> stack{aFolder};
    while (!stack.empty()) {
        TBaseElement *e = stack.back();
        stack.pop_back();
        if (!e || !seen.insert(e).second)
            continue;
        // An element of another category is neither counted nor entered: its children are not
        // looked at.
        if (e->CatID() != kMarksFolderCatalog)
            continue;
        aIDs.push_back(e->ElID());
        if (const TElementPtrList *childs = e->Childs())
            for (TBaseElement *c : *childs)
                stack.push_back(c);
    }
}

} // namespace

QString MarkFlagImageName(Integer aFlag)
{
    return MarksTableEntry(kFlagImages, 5, aFlag);
}
QString MarkColorFilterImageName(Integer aColor)
{
    return MarksTableEntry(kColorButtonImages, 5, aColor);
}
QString MarkColorFilterCaption(Integer aColor)
{
    return MarksTableEntry(kColorCaptions, 5, aColor);
}
QString MarkRemindFilterImageName(Integer aKind)
{
    return MarksTableEntry(kRemindImages, 3, aKind);
}
QString MarkRemindFilterCaption(Integer aKind)
{
    return MarksTableEntry(kRemindCaptions, 3, aKind);
}

// ---------------------------------------------------------------- TRFIMark

TRFIMark::TRFIMark(TRFItems *aParent, Integer aSerID, Integer aNumID) : TKYTMsgItems(aParent, aSerID, aNumID)
{
    Include(dipLineStarted);
    Include(dipLineBreak);
    Include(dipShowCompact);
    Exclude(dipSameAsPrew);
}

// Finds a row by its two ids, or a row still without a series id by its increment number. A row
// held as (0, 57) is thus found for a record (3, 912) with increment 57, and ShowMsgEx then gives
// it the new ids. An increment of 0 switches the second way off. Folder rows are also TRFIMark
// objects and are passed over, as they carry no mark's ids.
TRFIMark *TRFIMark::findItemWith(TRFItems *aParent, Integer aSerID, Integer aNumID, Integer aIncrementID)
{
    if (!aParent)
        return nullptr;
    for (Integer i = 0; i < aParent->Count(); ++i) {
        auto *m = dynamic_cast<TRFIMark *>(aParent->GetItemByIndex(i));
        if (!m || dynamic_cast<TRFIMarkFolder *>(m))
            continue;
        if ((m->SerID() == aSerID && m->NumID() == aNumID) ||
            (m->SerID() == 0 && aIncrementID > 0 && m->NumID() == aIncrementID))
            return m;
    }
    return nullptr;
}

// Starts with the item itself, so a mark passed in is its own answer. A folder row also counts,
// since its class derives from TRFIMark.
TRFIMark *TRFIMark::findParent(TRFItem *aItem)
{
    for (TRFItem *i = aItem; i; i = i->Parent())
        if (auto *m = dynamic_cast<TRFIMark *>(i))
            return m;
    return nullptr;
}

// Builds the owner's name followed by the folders from the top down: owner "A" and folder "C"
// inside "B" give "A / B / C". Without an owner the text starts with the first " / "; without a
// folder it is the owner's name alone.
QString TRFIMark::getPathToRoot(TBaseElement *aOwnerEl, TBaseElement *aFolderEl)
{
    QString path = aOwnerEl ? aOwnerEl->GetViewName() : QString();
    // The folder's levels from the top, each as " / " and its name; a cycle of parents ends
    // the walk.
    QStringList levels;
    std::set<const TBaseElement *> seen;
    // The walk goes upwards and ends at the first parent that is not a folder, so an element above
    // the folders does not show up twice. Putting each name in front turns the order round.
    for (const TBaseElement *f = aFolderEl; f && f->CatID() == kMarksFolderCatalog && seen.insert(f).second;
         f = f->FirstParent())
        levels.prepend(f->GetViewName());
    for (const QString &level : levels)
        path += QStringLiteral(" / ") + level;
    return path;
}

bool TRFIMark::FillParaStyle(TRFParaStyle &aStyle) const
{
    TKYTMsgItems::FillParaStyle(aStyle);
    aStyle.Margin = TRect(ItemPx(this, 52), ItemPx(this, 3), ItemPx(this, 16), ItemPx(this, 3));
    aStyle.MinHeight = ItemPx(this, 56);
    aStyle.LayoutWidth = rflFillParent;
    aStyle.LayoutHeight = rflWrapContent;
    // The effective right margin: it replaces the 16 set in the rectangle above.
    aStyle.Margin.Right = ItemPx(this, 60);
    return true;
}

bool TRFIMarkFolder::FillParaStyle(TRFParaStyle &aStyle) const
{
    TKYTMsgItems::FillParaStyle(aStyle);
    aStyle.MinHeight = ItemPx(this, 56);
    aStyle.LayoutWidth = rflFillParent;
    aStyle.LayoutHeight = rflWrapContent;
    aStyle.BorderStyle = rfbsRoundRect;
    aStyle.roundCornersDiameter = static_cast<uint8_t>(ItemPx(this, 10));
    // The row that leads up has a dark back, which is why AddFolderRow gives its captions white
    // text styles.
    aStyle.BackColor = IsRootUp() ? TColor(0x9F7965) : TColor(0xF2E7E1);
    // Keeps the captions clear of the folder picture, which Draw paints 44 wide from an offset of
    // 5 and so ends at 49.
    aStyle.TextMargin.Left = ItemPx(this, 56);
    aStyle.Margin = TRect(0, 0, ItemPx(this, 6), ItemPx(this, 3));
    aStyle.VAlign = rfvaCenter;
    return true;
}

// Paints the base row and then, over it, the avatar or folder picture with the flag and the alarm
// clock in its corners. It serves folder rows too; their flag and date are the summary
// AddFolderRow computed.
void TRFIMark::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    // The blink mark is decided anew at each paint, so a row whose reminder was moved or removed
    // stops blinking. It has to be cleared before the early returns below.
    Exclude(dipBlinkImg);
    TKYTMsgItems::Draw(aCanvas, aRec);
    if (getIsHidden() || getVisibility() != 1)
        return;
    TRect r = ItemRect(false);
    // ItemRect is in page coordinates; the scroll offsets bring it to those of the canvas.
    OffsetRect(r, -aRec.ScrollX, -aRec.ScrollY);
    const auto *folder = dynamic_cast<const TRFIMarkFolder *>(this);
    const Integer icon = ItemPx(this, 16);
    TRect box;
    if (folder) {
        box = BoundsToRect(r.Left + ItemPx(this, 5), r.Top + ItemPx(this, 10), ItemPx(this, 44), ItemPx(this, 39));
        MarksDrawImage(aCanvas, folder->IsRootUp() ? QStringLiteral("SVG_MARK_FOLDER_GO_UP") : QStringLiteral("SVG_MARK_FOLDER"),
                       ItemPx(this, 44), box.Left, box.Top - ItemPx(this, 7));
        // The row that leads up shows neither flag nor clock.
        if (folder->IsRootUp())
            return;
    } else {
        box = BoundsToRect(r.Left + ItemPx(this, 5), r.Top + ItemPx(this, 3), ItemPx(this, 44), ItemPx(this, 44));
        if (FOwnerElement)
            TRFIElement::DrawAvatarIn(aCanvas, -1, FOwnerElement, box.Left, box.Top, box.Width(), box.Height(), 0);
        else {
            aCanvas.Brush().SetColor(kMarksAvatarBack);
            aCanvas.Ellipse(box);
        }
    }
    MarksDrawImage(aCanvas, MarkFlagImageName(FFlag), icon, box.Left + ItemPx(this, 6), box.Top + ItemPx(this, 6));
    const TPoint alarm(box.Right - ItemPx(this, 7) - icon, box.Bottom - ItemPx(this, 7) - icon);
    // The row's own clock wins when one is set, so painting and the filter can work from the same
    // time source.
    const Int64 now = Clock ? Clock() : GetUTCUnixNow();
    if (FDateRemind == 0) {
        // Grey clock: no reminder. Coloured and steady: the date is still ahead. A date equal to
        // now already counts as due, so 1000 at time 1000 blinks.
        MarksDrawImage(aCanvas, QStringLiteral("SVG_ALARM_CLOCK_GRAY"), icon, alarm.X, alarm.Y);
    } else if (static_cast<Int64>(FDateRemind) > now) {
        MarksDrawImage(aCanvas, QStringLiteral("SVG_ALARM_CLOCK_COLOR"), icon, alarm.X, alarm.Y);
    } else {
        // Due: the clock blinks.
        Include(dipBlinkImg);
        TCustomImageList *list = GetResourceImageList16(icon);
        const Integer index = GetResourceImageIndex(QStringLiteral("SVG_ALARM_CLOCK_COLOR"), 0, icon);
        // Blinking is registered during a normal paint alone, and in page coordinates, so the
        // scroll offset taken off above is added back.
        if (aRec.Kind == rfdkNormal)
            if (TRFOwner *view = OwnerControl())
                view->AddForBlink(this, TPoint(alarm.X + aRec.ScrollX, alarm.Y + aRec.ScrollY), index, -1,
                                  TRFBlinkImages(list));
        if (aRec.showBlinkState && list && index >= 0)
            list->Draw(aCanvas, alarm.X, alarm.Y, index);
    }
}

// ---------------------------------------------------------------- TMarksFilter

TMarksFilter::TMarksFilter(TMonsterMarksView *aOwner) : FMonster(aOwner)
{
}

TMarksFilter::~TMarksFilter() = default;

// Needs a selected element and no open search. While the search is shown the stored values stay
// but have no effect, and the buttons are hidden.
bool TMarksFilter::getIsAvailable() const
{
    return FMonster && FMonster->SelectedElement() && !FMonster->SearchVisible();
}

bool TMarksFilter::getIsActive() const
{
    return getIsAvailable() && (FColor != 0 || FDateRemindKind != 0);
}

// True when the marks are listed flat, without folder rows: during a search, for the element of
// all marks and under an active filter. getSqlString, ShowMsgEx and reloadFolders each ask this,
// so that the records read, the rows kept and the folders shown agree; a new flat case belongs
// here and not in one of them.
bool TMarksFilter::getIgnoreFolders() const
{
    if (!FMonster)
        return false;
    return FMonster->SearchVisible() || FMonster->IsAllMarksElement() || getIsActive();
}

// Gives 1 for a match, 0 for a reminder that would match once its time comes, and -1 for no match.
// With colour 4 and kind 2 at time 1000: colour 4 due at 900 gives 1, due at 1100 gives 0, without
// a date gives -1, and colour 3 gives -1. ShowMsgEx keeps a row just for 1.
Integer TMarksFilter::checkMark(Byte aColor, Cardinal aDateRemind) const
{
    if (FColor != 0 && FColor != aColor)
        return -1;
    if (FDateRemindKind != 0 && aDateRemind == 0)
        return -1;
    // Uses the page's time when there is a page, so that the filter and the clock of a row do not
    // disagree on what is due.
    if (FDateRemindKind == 2 && static_cast<Int64>(aDateRemind) > (FMonster ? FMonster->NowUTC() : GetUTCUnixNow()))
        return 0;
    return 1;
}

void TMarksFilter::OnButtonPaint(TComponent *aSender)
{
    auto *b = dynamic_cast<TWTSpeedButton *>(aSender);
    if (!b)
        return;
    const TScaled *sc = FMonster ? FMonster->Scaler() : nullptr;
    const auto px = [sc](Integer v) { return sc ? sc->px(v) : v; };
    TRect r = b->ClientRect();
    r = TRect(r.Left + px(3), r.Top + px(4), r.Right - px(3), r.Bottom - px(4));
    // The circle takes the smaller side and is centred in the rest, so it stays round in a button
    // that is not square.
    const Integer size = std::min(r.Width(), r.Height());
    MarksDrawImage(b->Canvas(), QStringLiteral("SVG_CIRCLE_BTN_EMPTY"), size, r.Left + (r.Width() - size) / 2,
                   r.Top + (r.Height() - size) / 2);
}

TWTSpeedButton *TMarksFilter::MakeButton(const QString &aImage, const QString &aBlinkImage, const QString &aHint,
                                         TExPopupMenu *aMenu)
{
    auto *b = new TWTSpeedButton(FMonster);
    b->SetParent(FMonster);
    b->SetFlat(true);
    b->SetImages(GetResourceImageList16(21));
    b->SetImageIndex(GetResourceImageIndex(aImage, 0, 21));
    if (!aBlinkImage.isEmpty())
        b->SetImageIndexBlink(GetResourceImageIndex(aBlinkImage, 0, 21));
    b->Hint = aHint;
    b->ShowHint = !aHint.isEmpty();
    // Made after the page took its density: sized by it here, as the page's other floating
    // buttons were when the page was scaled.
    const TScaled *sc = FMonster->Scaler();
    // The picture's 21 plus 10 of surround: 31 before scaling.
    const Integer side = sc ? sc->px(21 + 2 + 8) : 21 + 2 + 8;
    b->SetBounds(0, 0, side, side);
    b->OnBeforePaint = TNotifyEvent(FLifetime, this, &TMarksFilter::OnButtonPaint);
    b->SetDropDownMenu(aMenu);
    // Starts hidden; UpdateFloatButtons shows it once the filter is available.
    b->SetVisible(false);
    return b;
}

// Makes the two buttons and their menus on the first call and afterwards just refreshes their
// pictures. Does nothing until the page has a parent. RealignFloatButtons calls it at each layout,
// so it has to stay repeatable.
void TMarksFilter::updateButtons()
{
    if (!FMonster || !FMonster->Parent())
        return;
    // Fills a menu with one item per table entry. The entry's index goes into the item's name and
    // is the value OnMenuItemClick reads back from the tag, while the name's prefix tells which
    // menu the item belongs to.
    const auto fill = [this](TExPopupMenu *aMenu, const QString &aName, int aCount, QString (*aCaption)(Integer),
                             QString (*aImage)(Integer)) {
        aMenu->SetImages(GetResourceImageList16(16));
        for (int i = 0; i < aCount; ++i)
            FindOrAddMenuItem(i, aName + QString::number(i), aMenu->Items(), aCaption(i),
                              GetResourceImageIndex(aImage(i), 0, 16), TNotifyEvent(FLifetime, this, &TMarksFilter::OnMenuItemClick),
                              0, true, true, false, i);
    };
    if (!FBtnChooseColor) {
        FPopupColor = std::make_unique<TExPopupMenu>();
        fill(FPopupColor.get(), QStringLiteral("miSetFilterColor"), 5, &MarkColorFilterCaption, &MarkColorFilterImageName);
        FBtnChooseColor = MakeButton(QStringLiteral("SVG_FLAG_GRAY"), QString(), QStringLiteral("Выбрать цвет"), FPopupColor.get());
    }
    if (!FBtnChooseRemind) {
        FPopupRemind = std::make_unique<TExPopupMenu>();
        fill(FPopupRemind.get(), QStringLiteral("miSetFilterRemind"), 3, &MarkRemindFilterCaption, &MarkRemindFilterImageName);
        FBtnChooseRemind = MakeButton(QStringLiteral("SVG_ARROW_DOWN"), QStringLiteral("SVG_ARROW_DOWN_TO_UNREAD"), QString(),
                                      FPopupRemind.get());
    }
    FBtnChooseColor->SetImageIndex(GetResourceImageIndex(MarkColorFilterImageName(FColor), 0, 21));
    FBtnChooseRemind->SetImageIndex(GetResourceImageIndex(MarkRemindFilterImageName(FDateRemindKind), 0, 21));
}

// One handler serves both menus. The value that was not picked is passed on unchanged, so picking
// a colour keeps the reminder kind and the other way round.
void TMarksFilter::OnMenuItemClick(TComponent *aSender)
{
    auto *item = dynamic_cast<TMenuItem *>(aSender);
    if (!item)
        return;
    const Byte tag = static_cast<Byte>(item->Tag);
    if (item->Name.contains(QLatin1String("miSetFilterColor")))
        setValues(tag, FDateRemindKind, true);
    else if (item->Name.contains(QLatin1String("miSetFilterRemind")))
        setValues(FColor, tag, true);
}

// The single place where the two values change. The picture of a button is updated if the button
// exists already; otherwise updateButtons takes it from the stored value later. The reload runs
// once even if both values changed, and not at all if neither did or the caller declined it.
void TMarksFilter::setValues(Byte aColorValue, Byte aDateValue, bool aRunOnChange)
{
    bool changed = false;
    if (aColorValue != FColor) {
        FColor = aColorValue;
        changed = true;
        if (FBtnChooseColor)
            FBtnChooseColor->SetImageIndex(GetResourceImageIndex(MarkColorFilterImageName(FColor), 0, 21));
    }
    if (aDateValue != FDateRemindKind) {
        FDateRemindKind = aDateValue;
        changed = true;
        if (FBtnChooseRemind)
            FBtnChooseRemind->SetImageIndex(GetResourceImageIndex(MarkRemindFilterImageName(FDateRemindKind), 0, 21));
    }
    if (changed && aRunOnChange)
        doOnChange();
}

void TMarksFilter::loadFromParams(const QString &aParams)
{
    // A missing key, text that is no number and anything outside 0 to 255 become 0, meaning no
    // restriction: "3" gives 3, "300" and "abc" give 0. The range check comes before the cast,
    // which would turn 300 into 44.
    const auto value = [&aParams](const QString &aKey) {
        bool ok = false;
        const int v = GetKeyListValue(aParams, aKey).trimmed().toInt(&ok);
        return static_cast<Byte>(ok && v >= 0 && v <= 255 ? v : 0);
    };
    // No reload from here: the values are being set up for a load, not changed by the user.
    setValues(value(QStringLiteral("color")), value(QStringLiteral("remind")), false);
}

void TMarksFilter::doOnChange()
{
    if (FMonster)
        FMonster->ADOSelectAll();
}

// ---------------------------------------------------------------- TMonsterMarksView

TMonsterMarksView::TMonsterMarksView(TWinControl *aParent) : TMonsterBaseView(aParent)
{
    drawLinkInfo.onlyTextStyle = -2;
    FMarksFilter = std::make_unique<TMarksFilter>(this);
    FEmptyCaption = QStringLiteral("Нет пометок");
    FNewMessageCaption = QStringLiteral("Создать пометку");
    FShowContentByPages = false;
    // Tells the base view which column of a MARKS row holds its date.
    FDateColumnIndex = kMrkDateMod;
    Options &= ~rfoScrollBottom;
    SetShortContentAtTop(true);
    FEditorType = 3;
    FPopupMenuMarks = std::make_unique<TExPopupMenu>();
    const auto add = [this](const QString &aCaption, bool aEnabled) {
        auto *item = new TMenuItem(FPopupMenuMarks.get());
        item->SetCaption(aCaption);
        item->SetEnabled(aEnabled);
        // The separator is added disabled and gets no handler.
        if (aEnabled)
            item->OnClick = TNotifyEvent(FMarksLifetime, this, &TMonsterMarksView::OnMenuClick);
        FPopupMenuMarks->Items()->Add(item);
        return item;
    };
    FMiOpenMark = add(QStringLiteral("Открыть"), true);
    add(QStringLiteral("-"), false);
    FMiDeleteMark = add(QStringLiteral("Удалить"), true);
    // An invisible control that lends the reminder picker a place to drop from; see
    // OnReminderButton.
    FFakeRemindButton = new TWTSpeedButton(this);
    FFakeRemindButton->SetParent(this);
    FFakeRemindButton->SetVisible(false);
    FOwnReminderPicker = std::make_unique<TMarkReminderDropDown>(this);
    // The page's own picker is the default. The pointer is separate from the owning one, so
    // another picker can be put in without changing who deletes this one.
    ReminderPicker = FOwnReminderPicker.get();
    ApplyListWidth();
}

TMonsterMarksView::~TMonsterMarksView()
{
    FLastMenuMark = nullptr;
}

const TDarvoNaviData *TMonsterMarksView::NaviData() const
{
    return FNavigation ? &FNavigation->Data() : nullptr;
}

Int64 TMonsterMarksView::NowUTC() const
{
    return Clock ? Clock() : GetUTCUnixNow();
}

// Both numbers have to match, since the id alone could belong to an element of another category.
bool TMonsterMarksView::IsAllMarksElement() const
{
    if (!FSelectedElement)
        return false;
    Integer cat = 0, id = 0;
    FSelectedElement->get2ID(cat, id);
    return cat == kMarksFakeCatalog && id == kMarksAllMarksFakeID;
}

void TMonsterMarksView::SetSelectedElement(TBaseElement *aElement)
{
    // Another element starts at its top level.
    if (aElement != FSelectedElement)
        FSelFolderElement = nullptr;
    TMonsterBaseView::SetSelectedElement(aElement);
}

// The filter is read before the base call, so a load started from there already sees the new
// values.
void TMonsterMarksView::setExParams(const QString &aParams)
{
    FMarksFilter->loadFromParams(aParams);
    TMonsterBaseView::setExParams(aParams);
}

// The remembered mark is forgotten before the rows go, and the list's paragraph is put back
// afterwards in case clearing replaced it.
void TMonsterMarksView::Clear()
{
    FLastMenuMark = nullptr;
    TMonsterBaseView::Clear();
    ApplyListWidth();
}

void TMonsterMarksView::ApplyListWidth()
{
    TRFStyles *styles = Styles();
    if (!styles)
        return;
    // A paragraph of the view's own: the style table takes a record that differs only in
    // its maximum width for the one it already holds.
    if (FListParaID == -1) {
        TRFParaStyle p = styles->GetParaStyle(RFParaFillWrapPad2);
        p.MaxWidth = 702;
        FListParaID = addLocalParaStyleNo(p);
    }
    if (Items()->ParaID() != FListParaID)
        Items()->SetParaID(FListParaID);
}

void TMonsterMarksView::findAndScrollToMsg(const TKYTMsgIDDate &aMsg)
{
    findAndScrollToMark(aMsg.SerID, static_cast<Integer>(aMsg.NumID));
}

Integer TMonsterMarksView::GetIsPointIn(Integer X, Integer Y, TRFItem *&aNearItem)
{
    // reloadFolders inserts the row that leads up at index 0, so looking at the first item is
    // enough.
    auto *header = Items()->Count() > 0 ? dynamic_cast<TRFIMarkFolder *>(Items()->GetItemByIndex(0)) : nullptr;
    if (header && header->Has(dipSticky) && !header->getIsHidden()) {
        // Drawn where it lies, or at the top once the list has scrolled past it.
        const TRect r = header->ItemRect(false);
        // A sticky row at page top 0 with a height of 60, scrolled by 200, is drawn from 0 to 60.
        // A click at Y 20 gives top 0 and is passed on as page position 20, inside the row; the
        // plain way would look at 220 and hit a mark hidden behind it.
        const Integer top = std::max(0, r.Top - ScrollY());
        if (Y >= top && Y < top + r.Height()) {
            aNearItem = nullptr;
            return header->GetIsPointIn(TPoint(X, r.Top + Y - top), aNearItem);
        }
    }
    return TMonsterBaseView::GetIsPointIn(X, Y, aNearItem);
}

// A removed row must not stay behind as the target of the menu. Without this a click on "Открыть"
// or "Удалить" after a reload would use a deleted object.
void TMonsterMarksView::DoBeforeRemoveItem(TRFItem *aItem)
{
    if (aItem == FLastMenuMark)
        FLastMenuMark = nullptr;
    TMonsterBaseView::DoBeforeRemoveItem(aItem);
}

// Builds the query for a load or for a change notice. For an element (5, 42) at its top level the
// first load asks for category 5, id 42 and folder 0; a later one adds a date below FMinTopDate to
// get older marks. A notice asks for operation numbers above the highest seen. There is no status
// condition, because ShowMsgEx needs the withdrawn records to remove their rows, and no order,
// because doFormatAndScroll sorts.
TSQLCommand TMonsterMarksView::getSqlString(bool aOnlyNew) const
{
    QString where;
    TSQLParams params;
    // Condition and value are added together, so the question marks and the parameters stay in the
    // same order.
    const auto add = [&](const QString &aCondition, const QVariant &aValue) {
        where += (where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + aCondition;
        params.push_back(aValue);
    };
    if (FSelectedElement && !IsAllMarksElement()) {
        Integer cat = 0, id = 0;
        FSelectedElement->get2ID(cat, id);
        add(QStringLiteral("MRK_CAT_ID=?"), cat);
        add(QStringLiteral("MRK_EL_ID=?"), id);
        // A change notice reads the changes of every folder: a mark moved out of the folder
        // shown must leave it.
        if (!aOnlyNew && !FMarksFilter->getIgnoreFolders())
            add(QStringLiteral("MRK_FOLDER_ID=?"), FSelFolderElement ? FSelFolderElement->ElID() : 0);
    }
    if (aOnlyNew) {
        if (FMaxOperationIncrement != 0)
            add(QStringLiteral("OPERATION_INCREMENT_ID>?"), static_cast<qint64>(FMaxOperationIncrement));
    } else if (FMinTopDate != 0) {
        add(QStringLiteral("MRK_DATEMOD<?"), static_cast<qint64>(FMinTopDate));
    }
    TSQLCommand c;
    // The column constants at the top are positions in this full row, so the star cannot be
    // replaced by a list of names without changing them.
    c.SQL = QStringLiteral("SELECT * FROM MARKS") + where;
    c.Params = params;
    return c;
}

// Searches the text across all folders of the element, or across all marks when no single element
// is chosen, newest first.
TSQLCommand TMonsterMarksView::getSqlSearchString(const QString &aText) const
{
    TSQLCommand c;
    QString where;
    if (FSelectedElement && !IsAllMarksElement()) {
        Integer cat = 0, id = 0;
        FSelectedElement->get2ID(cat, id);
        where = QStringLiteral("MRK_CAT_ID=? AND MRK_EL_ID=? AND MRK_SEND_STATUS>=? AND ");
        c.Params = {cat, id, 0};
    }
    c.SQL = QStringLiteral("SELECT MRK_SERID, MRK_NUMID, MRK_DATEMOD, MRK_INCREMENT_ID FROM MARKS WHERE ") + where +
            QStringLiteral("MRK_TEXT LIKE ?") + QLatin1String(SQL_LIKE_ESCAPE_CLAUSE) +
            QStringLiteral(" ORDER BY MRK_DATEMOD DESC");
    // Added last because its question mark stands last in the text. The user's text is escaped to
    // match the escape clause, so a "%" typed in is searched for as a character.
    c.Params.push_back(SQLLikeEscape(aText, true));
    return c;
}

// Takes one record and removes, updates or adds its row. The result is nullptr in every case, also
// when a row was added: the row is put into Items here and its place is settled later by the sort
// in doFormatAndScroll.
TKYTMsgItems *TMonsterMarksView::ShowMsgEx(const TBridgeRow &aRow, bool aToTheBottom, bool aNoCompact)
{
    (void)aToTheBottom, (void)aNoCompact;
    const Integer serID = aRow.GetIntField(kMrkSerID);
    const Integer numID = aRow.GetIntField(kMrkNumID);
    const Integer inc = aRow.GetIntField(kMrkIncrementID);
    const Cardinal dateMod = aRow.GetCardinalField(kMrkDateMod);
    const Integer sendStatus = aRow.GetIntField(kMrkSendStatus);
    const Byte flag = static_cast<Byte>(aRow.GetIntField(kMrkFlagColor));
    const Cardinal remind = aRow.GetCardinalField(kMrkDateRemind);
    const Integer folderID = aRow.GetIntField(kMrkFolderID);
    const Cardinal opInc = aRow.GetCardinalField(kMrkOpIncrement);

    TRFIMark *item = nullptr;
    // A lookup is made just when the increment lies within the range loaded so far. With 10 to 50
    // loaded, a record with 57 cannot be on the page and gets a new row without a walk through the
    // list; on the first record the range is empty.
    if (inc != 0 && static_cast<Cardinal>(inc) >= FMinTopIncrement && static_cast<Cardinal>(inc) <= FMaxBottomIncrement)
        item = TRFIMark::findItemWith(Items(), serID, numID, inc);
    const bool ignoreFolders = FMarksFilter->getIgnoreFolders();
    // A record leaves the page when its status is negative, when it lies in another folder than
    // the one shown, or when the active filter rejects it. Folder 0 is the top level. This repeats
    // the folder test of the query because a change notice reads records of every folder.
    const bool dropped = sendStatus < 0 ||
                         (!ignoreFolders && folderID != (FSelFolderElement ? FSelFolderElement->ElID() : 0)) ||
                         (FMarksFilter->getIsActive() && FMarksFilter->checkMark(flag, remind) < 1);
    if (dropped) {
        if (item)
            Items()->DeleteItem(Items()->IndexOf(item));
        // The row still counts as seen: a later notice reads only what changed after it.
        FMaxOperationIncrement = std::max(FMaxOperationIncrement, opInc);
        return nullptr;
    }
    if (!item) {
        item = new TRFIMark(Items(), serID, numID);
        item->SetParaID(DefRFStyleIds().DefParaIncomingMsg2);
        Items()->AddItem(item, true);
    }
    // Also done for a row that was found: one known by its increment alone gets its final ids
    // here, and later lookups by id depend on them.
    item->SetIDs(serID, numID);
    item->SetMsgDate(dateMod);
    fillMarkItem(item, aRow);
    FLastShownMsgDate = std::max(FLastShownMsgDate, dateMod);
    FMaxBottomDate = std::max(FMaxBottomDate, dateMod);
    // Zero means nothing loaded yet, so the first record sets the bound instead of losing to 0.
    // Dates 500, 300 and 900 leave 300, below which the next load continues. Dropped records do
    // not move the date and increment bounds.
    FMinTopDate = FMinTopDate == 0 ? dateMod : std::min(FMinTopDate, dateMod);
    FMaxBottomIncrement = std::max(FMaxBottomIncrement, static_cast<Cardinal>(inc));
    FMinTopIncrement = FMinTopIncrement == 0 ? static_cast<Cardinal>(inc) : std::min(FMinTopIncrement, static_cast<Cardinal>(inc));
    FMaxOperationIncrement = std::max(FMaxOperationIncrement, opInc);
    return nullptr;
}

// Empties the row and builds its contents again, so one path serves new and changed records.
// Fields that steer the picture (owner, flag, reminder, clock) are stored on the row for Draw.
void TMonsterMarksView::fillMarkItem(TRFIMark *aItem, const TBridgeRow &aRow)
{
    aItem->Clear();
    TRFStyles *styles = Styles();
    const TRFDefStyleIds &def = DefRFStyleIds();
    const Integer textStyle = styles ? styles->AddTextStyle2(TColor(0x000001), 0, def.DefTextBlack, 1, true) : 0;
    const Integer pathStyle = styles ? styles->AddTextStyle2(TColor(0x767676), 0, def.DefTextBlack, 0, true) : 0;
    const TDarvoNaviData *data = NaviData();
    const Integer cat = aRow.GetIntField(kMrkCatID);
    // A category of 0 or less marks a record without an element of its own, and the signed-in
    // user's avatar is shown. Without navigation data the owner stays empty and Draw paints the
    // plain disc.
    aItem->FOwnerElement = cat > 0 ? (data ? data->ElementOf(cat, aRow.GetIntField(kMrkElID)) : nullptr)
                                   : (data ? data->SignedInUser() : nullptr);
    aItem->SetMsgDate(aRow.GetCardinalField(kMrkDateMod));
    aItem->FFlag = static_cast<Byte>(aRow.GetIntField(kMrkFlagColor));
    aItem->FDateRemind = aRow.GetCardinalField(kMrkDateRemind);
    aItem->Clock = Clock;
    const Integer folderID = aRow.GetIntField(kMrkFolderID);
    // The folder element is looked up again only if its id changed.
    if (folderID == 0)
        aItem->FFolder = nullptr;
    else if (!aItem->FFolder || aItem->FFolder->ElID() != folderID)
        aItem->FFolder = data ? data->ElementOf(kMarksFolderCatalog, folderID) : nullptr;

    QString text = aRow.GetStrField(kMrkText);
    bool hasAttachments = false;
    GetMessagePreviewLine(text, hasAttachments);
    TRFICaptionImage *caption = TRFICaptionImage::newInstance(
        aItem, GetResourceImageList16(16),
        hasAttachments ? GetResourceImageIndex(QStringLiteral("SVG_ICON_PICTURE"), 0, 16) : -1, text, textStyle);
    // The link id that DoLinkClick takes as "open this mark".
    caption->SetUrlID(-1011);
    caption->Include(dipFillParent);

    TRFIButton *dots = TRFIButton::addButton(aItem, QString(), 0, rfbdsStaticLinkButton);
    dots->SetUrlID(0);
    dots->Include(dipSameAsPrew);
    dots->Include(dipLineBreak);
    dots->Include(dipSingleLine);
    // The rows share one menu, which therefore does not know its mark; the click handler below
    // stores it for OnMenuClick.
    dots->SetDropDownMenu(FPopupMenuMarks.get());
    dots->SetParaID(def.DefParaPad1RightVCenter);
    dots->setImage(def.DefImgDotsMenuGray, VGPImageList16(), 0, rfilImageLeft);
    dots->OnClick = TRFItemEvent(FMarksLifetime, [this](TRFItem *aButton) { FLastMenuMark = TRFIMark::findParent(aButton); });

    // The path line is added after owner and folder have been settled above.
    aItem->AddText(aItem->pathToRoot(), pathStyle, -1, true);
    if (aItem->Count() > 0)
        aItem->getLast()->setBreakLineInfo(true, false);

    TRFIRemindButton *remind = TRFIRemindButton::addButton(aItem, aItem->FDateRemind, false, false);
    // OnReminderPicked finds the button again by this tag, so the two texts have to stay equal.
    remind->SetStrTag(QStringLiteral("reminderItem"));
    remind->OnClick = TRFItemEvent(FMarksLifetime, [this](TRFItem *aButton) { OnReminderButton(aButton); });

    TRFIDateWithSerStatus *time =
        AddMsgTimeCaption(aItem, DateTimeToFriendlyText(UTCUnixToLocalDateTime(aItem->MsgDate()), false));
    time->SetStyleNo(def.DefTextGreySmall);
    aItem->Changed();
}

// Makes a folder row whose flag, reminder and date sum up the folder and everything below it. The
// maps are keyed by folder id and come from reloadFolders; a folder missing in a map adds nothing.
// A header row is the sticky one that leads up.
TRFIMarkFolder *TMonsterMarksView::AddFolderRow(TBaseElement *aFolder, bool aHeader, Integer aIndex,
                                                const std::map<Integer, Integer> &aFlags,
                                                const std::map<Integer, Integer> &aReminds,
                                                const std::map<Integer, Integer> &aDates)
{
    auto *row = new TRFIMarkFolder(Items());
    row->FFolder = aFolder;
    row->Clock = Clock;
    if (aHeader) {
        row->FProps |= rfmfpRootUp;
        row->Include(dipSticky);
    }
    std::vector<Integer> ids;
    MarksFolderSubtree(aFolder, ids);
    // The highest colour, the earliest reminder and the latest date win. For folder 7 with a child
    // 9, colours 1 and 4 give 4, and reminders 5000 and 3000 give 3000, so the clock of the outer
    // folder blinks as soon as a mark inside is due. For the reminder 0 means none yet and must
    // not win the minimum.
    Integer flag = 0, remind = 0, date = 0;
    for (Integer id : ids) {
        if (auto it = aFlags.find(id); it != aFlags.end())
            flag = std::max(flag, it->second);
        if (auto it = aReminds.find(id); it != aReminds.end() && it->second > 0)
            remind = remind == 0 ? it->second : std::min(remind, it->second);
        if (auto it = aDates.find(id); it != aDates.end())
            date = std::max(date, it->second);
    }
    row->FFlag = static_cast<Byte>(flag);
    row->FDateRemind = static_cast<Cardinal>(remind);
    row->SetMsgDate(static_cast<Cardinal>(date));
    const TElemViewStyleIds ids2 = AddElemViewStyles(Styles());
    TRFIElementCaption::addElCaption(row, QStringLiteral("@name1"), aFolder,
                                     aHeader ? ids2.TextWhiteBoldLarge : ids2.TextBlackBold, false);
    TRFIElementCaption::addElCaption(row, QStringLiteral("@name2"), aFolder, aHeader ? ids2.TextWhite : ids2.TextGrey, true);
    Items()->InsertItem(aIndex, row);
    return row;
}

// Inserts the folder rows at the head of the list. It does not remove earlier ones, so
// doFormatAndScroll deletes those first; calling it alone would double them.
void TMonsterMarksView::reloadFolders()
{
    if (FMarksFilter->getIgnoreFolders() || !FSelectedElement)
        return;
    std::map<Integer, Integer> flags, reminds, dates;
    // Without the database the maps stay empty and the folders still appear, just without flag,
    // reminder and date.
    if (TADOSimpleBridge *bridge = HistoryBridge()) {
        Integer cat = 0, id = 0;
        FSelectedElement->get2ID(cat, id);
        // Records with a negative status are left out, as in ShowMsgEx, so a withdrawn mark no
        // longer colours its folder.
        const QString condition = QStringLiteral(" WHERE MRK_CAT_ID=? AND MRK_EL_ID=? AND MRK_SEND_STATUS>=0 ");
        // Runs one grouped query and stores its value per folder: column 0 is the folder id,
        // column 1 the aggregate.
        const auto read = [&](const QString &aAggregate, const QString &aExtra, std::map<Integer, Integer> &aOut) {
            bridge->ForEachRow(QStringLiteral("SELECT MRK_FOLDER_ID, ") + aAggregate + QStringLiteral(" FROM MARKS ") +
                                   condition + aExtra + QStringLiteral("  GROUP BY MRK_FOLDER_ID "),
                               {cat, id}, [&](const TBridgeRow &row) {
                                   aOut[row.GetIntField(0)] = row.GetIntField(1);
                                   return true;
                               });
        };
        read(QStringLiteral(" MAX(MRK_FLAG_COLOR) "), QStringLiteral(" AND MRK_FLAG_COLOR>0"), flags);
        // The condition above 0 matters here: a mark without a reminder holds 0 and would
        // otherwise be the minimum of its folder.
        read(QStringLiteral(" MIN(MRK_DATEREMIND) "), QStringLiteral(" AND MRK_DATEREMIND>0 "), reminds);
        read(QStringLiteral(" MAX(MRK_DATEMOD) "), QString(), dates);
    }
    Integer index = 0;
    // Inside a folder the row that leads up comes first and the visible subfolders follow; the
    // marks stay below them.
    if (FSelFolderElement) {
        AddFolderRow(FSelFolderElement, true, index++, flags, reminds, dates);
        if (const TElementPtrList *childs = FSelFolderElement->Childs())
            for (TBaseElement *c : *childs)
                if (c && c->Visible() && c->CatID() == kMarksFolderCatalog)
                    AddFolderRow(c, false, index++, flags, reminds, dates);
        return;
    }
    const TDarvoNaviData *data = NaviData();
    if (!data)
        return;
    for (TBaseElement *f : data->MarkFolders()) {
        auto *folder = dynamic_cast<TFolderElement *>(f);
        // At the top level just the folders directly under the selected element are shown; deeper
        // ones are reached by opening these.
        if (folder && folder->Visible() && folder->ParentFolder() == FSelectedElement)
            AddFolderRow(folder, false, index++, flags, reminds, dates);
    }
}

// Finishes each load: old folder rows out, marks sorted, new folder rows in, then the base
// formatting. The order matters, as folder rows left in during the sort would be mixed among the
// marks by their dates.
void TMonsterMarksView::doFormatAndScroll()
{
    // Read before the base call below, which may move the load state on.
    const bool fullLoad = CurrLoadState() == mvlsLoadAll;
    BeginUpdate();
    // Folder rows stand together at the head, so deleting from the front until another kind comes
    // up removes them.
    while (Items()->Count() > 0 && dynamic_cast<TRFIMarkFolder *>(Items()->getFirst()))
        Items()->DeleteItem(0);
    const auto key = [](const TRFItem *aItem) -> Int64 {
        const auto *m = dynamic_cast<const TRFIMark *>(aItem);
        return m ? static_cast<Int64>(m->MsgDate()) : kMarksNotAMarkKey;
    };
    // Newest first: dates 300, 900 and 500 become 900, 500, 300.
    Items()->SortItems([&key](const TRFItem *a, const TRFItem *b) { return key(a) > key(b); });
    reloadFolders();
    EndUpdate();
    // The list starts at the top; a change notice keeps the reading position.
    FOneTimeIgnoreScrollDown = true;
    // "Нет пометок" when no row is left (a change notice may have removed the last one).
    bool anyRow = false;
    // Folder rows count here too, since their class derives from TRFIMark; a level that holds
    // folders alone is not empty.
    for (Integer i = 0; i < Items()->Count() && !anyRow; ++i)
        anyRow = dynamic_cast<TRFIMark *>(Items()->GetItemByIndex(i)) != nullptr;
    // The date serves as the sign that something is shown. ShowMsgEx sets it for marks but not for
    // folders, so a level with folders alone gets 1 in its place.
    if (!anyRow)
        FLastShownMsgDate = 0;
    else if (FLastShownMsgDate == 0)
        FLastShownMsgDate = 1;
    TMonsterBaseView::doFormatAndScroll();
    // A full load starts at the top; other loads leave the position to the base view.
    if (fullLoad)
        ScrollTo(0);
}

// The buttons may not exist before the first layout, so each is checked on its own.
void TMonsterMarksView::UpdateFloatButtons()
{
    TMonsterBaseView::UpdateFloatButtons();
    const bool available = FMarksFilter->getIsAvailable();
    if (FMarksFilter->BtnChooseColor())
        FMarksFilter->BtnChooseColor()->SetVisible(available);
    if (FMarksFilter->BtnChooseRemind())
        FMarksFilter->BtnChooseRemind()->SetVisible(available);
}

void TMonsterMarksView::RealignFloatButtons()
{
    TMonsterBaseView::RealignFloatButtons();
    FMarksFilter->updateButtons();
    // Buttons made by the line above are still hidden, so their visibility has to be set after it.
    UpdateFloatButtons();
    const TScaled *sc = Scaler();
    const auto px = [sc](Integer v) { return sc ? sc->px(v) : v; };
    TWTSpeedButton *color = FMarksFilter->BtnChooseColor();
    TWTSpeedButton *remind = FMarksFilter->BtnChooseRemind();
    Integer left = 0;
    if (color) {
        // Unscaled, with a page 400 wide and a button of 31, the left edge is 400 - 31 - 18 = 351.
        // The reminder button takes the same edge and starts at 31 + 24 = 55, which leaves 8 below
        // the colour button's end at 47.
        left = ClientWidth() - color->Width() - px(18);
        color->SetBounds(left, px(16), color->Width(), color->Height());
    }
    if (remind) {
        if (!color)
            left = ClientWidth() - remind->Width() - px(18);
        remind->SetBounds(left, color ? color->Height() + px(24) : px(16), remind->Width(), remind->Height());
    }
}

// Answers change notices and the reminder alarm; other messages go to the base view. While the
// page is not visible no message is handled at all, not even by the base.
void TMonsterMarksView::OnKYTMessage(TComponent *aSender, TMessage &aMsg)
{
    if (!Visible())
        return;
    if (std::find(std::begin(kMarksChangedMsgs), std::end(kMarksChangedMsgs), aMsg.Msg) != std::end(kMarksChangedMsgs)) {
        BeginUpdate();
        // As long as the folder shown still exists for the user, reading the changes is enough. If
        // it has become hidden, the page goes back to the top level and loads everything again,
        // since its rows belong to a place that can no longer be opened.
        if (!FSelFolderElement || FSelFolderElement->Visible()) {
            EndUpdate();
            ADOLoadMore(true);
        } else {
            FSelFolderElement = nullptr;
            EndUpdate();
            ADOSelectAll();
        }
        return;
    }
    if (aMsg.Msg == RM_ALARM_MARKS_UPDATE) {
        // For kinds 0 and 1 the passing of time changes no row's membership, just its clock, so a
        // repaint will do. For kind 2 marks that have just become due must be added, and that
        // takes a new load.
        if (FMarksFilter->DateRemindKind() < 2) {
            Format(false);
            Invalidate();
        } else {
            ADOSelectAll();
        }
        return;
    }
    TMonsterBaseView::OnKYTMessage(aSender, aMsg);
}

// A click anywhere in a folder row opens that folder, or its parent for the row that leads up; the
// walk upwards covers clicks on the captions.
bool TMonsterMarksView::DoItemClick(Integer aHitResult, Integer X, Integer Y, TRFItem *aItem)
{
    TRFIMarkFolder *row = nullptr;
    for (TRFItem *i = aItem; i; i = i->Parent())
        if ((row = dynamic_cast<TRFIMarkFolder *>(i)))
            break;
    if (row) {
        // The parent of a first-level folder may be an element that is no folder. The cast then
        // gives nullptr, which is the top level.
        if (row->IsRootUp())
            FSelFolderElement = dynamic_cast<TFolderElement *>(row->FFolder ? row->FFolder->FirstParent() : nullptr);
        else
            FSelFolderElement = row->FFolder;
        ADOSelectAll();
        return true;
    }
    return TMonsterBaseView::DoItemClick(aHitResult, X, Y, aItem);
}

void TMonsterMarksView::DoLinkClick(TRFItem *aItem)
{
    if (aItem && aItem->UrlID() == -1011)
        if (TRFIMark *mark = TRFIMark::findParent(aItem)) {
            OpenMark(mark);
            return;
        }
    TMonsterBaseView::DoLinkClick(aItem);
}

void TMonsterMarksView::OpenMark(TRFIMark *aMark)
{
    const TDarvoNaviData *data = NaviData();
    if (aMark && data)
        data->OpenMarkEditor(aMark->SerID(), aMark->NumID());
}

// Asks first if wanted; any answer but yes leaves the mark alone.
void TMonsterMarksView::DeleteMark(TRFIMark *aMark, bool aAsk)
{
    const TDarvoNaviData *data = NaviData();
    if (!aMark || !data)
        return;
    if (aAsk && ShowMessageDlgEx(ParentForm(), QStringLiteral("Удалить пометку?"), mtConfirmation,
                                 MsgDlgBtn(mbYes) | MsgDlgBtn(mbCancel), false, true) != mrYes)
        return;
    // The store's change notice removes the row.
    data->DeleteMark(aMark->SerID(), aMark->NumID());
}

void TMonsterMarksView::OnMenuClick(TComponent *aSender)
{
    // The mark stored by the dots button comes first; without one, the row of the last clicked
    // item is used. Both can be missing, and OpenMark and DeleteMark accept nullptr.
    TRFIMark *mark = FLastMenuMark ? FLastMenuMark : TRFIMark::findParent(LastClickedItem());
    if (aSender == FMiOpenMark)
        OpenMark(mark);
    else if (aSender == FMiDeleteMark)
        DeleteMark(mark, true);
}

// The reminder button is an item of the list and not a control, so the hidden control is moved
// over it and serves as the picker's anchor.
void TMonsterMarksView::OnReminderButton(TRFItem *aButton)
{
    TRFIMark *mark = TRFIMark::findParent(aButton);
    if (!mark || !ReminderPicker)
        return;
    const TRect r = aButton->ItemRect(false);
    // From page to client coordinates, so the picker opens at the button also in a scrolled list.
    FFakeRemindButton->SetBounds(r.Left - ScrollX(), r.Top - ScrollY(), r.Width(), r.Height());
    ReminderPicker->DropDown(FFakeRemindButton, mark->FDateRemind, mark->SerID(), mark->NumID());
}

// Shows the picked date in the row at once and then passes it on to be stored. If the row has left
// the list in the meantime, nothing happens.
void TMonsterMarksView::OnReminderPicked(Integer aSerID, Integer aNumID, Cardinal aDate)
{
    // Increment 0: just the exact pair of ids counts.
    TRFIMark *mark = TRFIMark::findItemWith(Items(), aSerID, aNumID, 0);
    if (!mark)
        return;
    // A failure while updating the row is logged and does not keep the date from being stored
    // below.
    try {
        mark->FDateRemind = aDate;
        if (auto *b = dynamic_cast<TRFIRemindButton *>(mark->GetItemByStrTag(QStringLiteral("reminderItem"))))
            b->setRemindDateEx(aDate, true);
        Format(false);
    } catch (...) {
        LogException(QStringLiteral("TMonsterMarksView.OnReminderPicked"), std::current_exception());
    }
    if (const TDarvoNaviData *data = NaviData())
        data->SetMarkDateRemind(aSerID, aNumID, aDate);
}

// Scrolls to a mark that is already in the list; one that is not loaded, or is in another folder,
// leaves the page as it is.
void TMonsterMarksView::findAndScrollToMark(Integer aSerID, Integer aNumID)
{
    if (TRFIMark *mark = TRFIMark::findItemWith(Items(), aSerID, aNumID, 0))
        ScrollToItem(mark, true, 0.2);
}
