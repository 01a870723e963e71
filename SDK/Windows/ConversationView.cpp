/*
 * Shows a conversation as day groups holding message groups, and decides when an incoming message
 * counts as read. AddMsg files a message under its local day; an incoming one not yet read also
 * enters FCBUnread, the list shared by the timers, the badge and scrolling. Painting in an active
 * window records which ends of such a group were seen. The reading timer then checks idle time and
 * calls OnAllReaded, and a second timer marks fully seen groups read and drops their highlight.
 * After long idleness the view counts as inactive until activation, a click or a resting mouse.
 */
#include "SDK/Windows/ConversationView.h"

#include "SDK/AppTime.h"
#include "SDK/Controls/DelayEvent.h"
#include "SDK/Controls/FormAddOns.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFStyles.h"
#include "platform/DateTime.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Timer.h"
#include "platform/ui/WindowServices.h"
#include "platform/ui/WindowStack.h"

#include <QApplication>
#include <QCursor>
#include <QDate>
#include <QDateTime>
#include <QEvent>
#include <QPainter>
#include <QTimeZone>
#include <QWidget>

#include <algorithm>

namespace {

// Reading: the first look 500 ms after a message came, then once a second.
constexpr Cardinal kReadingFirstMs = 500;
// ReadingTimerTick switches to this interval on its first run, and NoteUnreadAdded goes back to
// the short one for each new unread message.
constexpr Cardinal kReadingNextMs = 1000;
// The highlight stays this long after everything unread was seen.
constexpr Cardinal kBgShownMs = 3000;
// The pause between the mouse entering the activation area and AutoActivateTick looking whether it
// is still there.
constexpr Integer kAutoActivateMs = 1000;
// Above this idle time the user is not reading; above the second one he is away and the
// window gives up the foreground.
constexpr UInt64 kNoIdleMs = 5000;
// Both limits are compared with ">", so exactly 5000 ms still counts as reading and exactly 60000
// ms is not yet away.
constexpr UInt64 kNAIdleMs = 60000;
// A following bubble continues the previous one of the same side within this time.
constexpr Cardinal kBubbleRunSeconds = 3600;
// Light green behind an unread message.
const TColor kUnreadBackColor = RGBColor(235, 252, 233);
const TColor kBadgeColor = RGBColor(229, 124, 10);
// The day label.
constexpr Integer kDayBandHeight = 26;
const TColor kDayPillColor = RGBColor(131, 148, 178);
const TColor kDayBorderColor = RGBColor(239, 242, 245);
const TColor kDayBorderGrayColor = RGBColor(214, 218, 229);

// Remembers when the user last touched a key or the mouse in any window of the program. It
// starts knowing of no input: a program started while nobody is at the machine has no user
// looking at it until someone touches a key or the mouse.
class TUserInputClock : public QObject
{
public:
    bool AnyInput() const { return FAnyInput; }
    UInt64 Last() const { return FLast; }

protected:
    // Installed on the application object, so it sees the events of all its widgets. It only takes
    // the time: the base filter returns false and the event goes on to its receiver.
    bool eventFilter(QObject *aWatched, QEvent *aEvent) override
    {
        switch (aEvent->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
            FLast = GetTickCount64();
            FAnyInput = true;
            break;
        default:
            break;
        }
        return QObject::eventFilter(aWatched, aEvent);
    }

private:
    UInt64 FLast = 0;
    bool FAnyInput = false;
};

// The clock lives with the window services: it watches the application those serve and goes
// with them.
TUserInputClock *InputClock()
{
    TWindowServices &services = TWindowServices::Required();
    // Created on the first call, so input before that call is unknown. The filter is installed
    // only at this moment; the application object has to exist by then, or the clock never hears
    // of any input.
    if (!services.UserInputClock) {
        auto clock = std::make_unique<TUserInputClock>();
        if (QCoreApplication *app = QCoreApplication::instance())
            app->installEventFilter(clock.get());
        services.UserInputClock = std::move(clock);
    }
    // The static cast relies on the UserInputClock slot being filled with a TUserInputClock and
    // nothing else.
    return static_cast<TUserInputClock *>(services.UserInputClock.get());
}

QWidget *FormWidget(const TRFControlZUD *aView)
{
    TCustomForm *form = aView->ParentForm();
    return form ? form->Widget() : nullptr;
}

// UTC keeps log lines independent of the local time zone. The day groups, in contrast, go by local
// time, so a logged date can differ from the label above the message.
QString DateText(Cardinal aDate)
{
    return QDateTime::fromSecsSinceEpoch(aDate, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

// Call it at program start, once the application object exists: it creates the clock early, so
// that input made before the first conversation view opens is counted too.
void WatchUserInput()
{
    InputClock();
}

// Before the first input the answer is the kNoUserInputYet marker, not a measured time. The
// comparison below gives 0 when the last input is not older than now; a bare unsigned subtraction
// would wrap to a huge idle time.
UInt64 MsSinceLastUserInput()
{
    const TUserInputClock *clock = InputClock();
    if (!clock->AnyInput())
        return kNoUserInputYet;
    const UInt64 now = GetTickCount64();
    const UInt64 last = clock->Last();
    return now > last ? now - last : 0;
}

// ---------------------------------------------------------------- TKYTMsgItems

TKYTMsgItems::TKYTMsgItems(TRFItems *aParent, Integer aSerID, Integer aNumID)
    : TRFItems(aParent), FSerID(aSerID), FNumID(aNumID)
{
}

QString TKYTMsgItems::toString() const
{
    return ClassName() + QStringLiteral("{serid=%1,numid=%2,date=%3}").arg(FSerID).arg(FNumID).arg(FMsgDate);
}

QString TKYTMsgItems::Description() const
{
    return QStringLiteral("serid=%1 numid=%2 msgdate=%3").arg(FSerID).arg(FNumID).arg(DateText(FMsgDate));
}

void TKYTMsgItems::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    // Widens the range of dates on screen; TRFControlZUD::Paint sets both ends to 0 first, and 0
    // means nothing drawn yet. Drawing messages dated 300, 200 and 500 leaves 200 as the top date
    // and 500 as the bottom one.
    if (auto *view = dynamic_cast<TRFControlZUD *>(OwnerControl())) {
        if (view->FTopDateShown == 0 || view->FTopDateShown > FMsgDate)
            view->FTopDateShown = FMsgDate;
        view->FBottomDateShown = std::max(view->FBottomDateShown, FMsgDate);
    }
    TRFItems::Draw(aCanvas, aRec);
}

// The search starts at the item itself, so a message group finds itself. A null item gives null.
TKYTMsgItems *TKYTMsgItems::findParentMsgOf(TRFItem *aItem)
{
    for (TRFItem *i = aItem; i; i = i->Parent())
        if (auto *m = dynamic_cast<TKYTMsgItems *>(i))
            return m;
    return nullptr;
}

// On false both output arguments keep the values the caller put there.
bool TKYTMsgItems::findSerNumIDOf(TRFItem *aItem, Integer &aSerID, Integer &aNumID)
{
    TKYTMsgItems *m = findParentMsgOf(aItem);
    if (!m)
        return false;
    aSerID = m->FSerID;
    aNumID = m->FNumID;
    return true;
}

// ---------------------------------------------------------------- TRFIFUnreadUsedItems

TRFIFUnreadUsedItems::TRFIFUnreadUsedItems(TRFItems *aParent, Integer aSerID, Integer aNumID, bool aToTheBottom,
                                           bool aIsUnread)
    : TKYTMsgItems(aParent, aSerID, aNumID)
{
    // An unread group starts with only its highlight and with no end seen yet. It joins the front
    // or the back of FCBUnread to match where it is added, so the list runs from top to bottom and
    // its first match is the topmost one. A read group gets all the seen flags at once and stays
    // out of the list.
    if (aIsUnread) {
        FExState = rfisBgShown;
        if (TRFControlZUD *view = View()) {
            if (aToTheBottom)
                view->FCBUnread.push_back(this);
            else
                view->FCBUnread.insert(view->FCBUnread.begin(), this);
        }
    } else {
        FExState = rfisReaded | rfisTopShown | rfisBottomShown;
    }
}

// FCBUnread holds plain pointers, so a group has to leave it here, or the timers would walk over a
// freed object.
TRFIFUnreadUsedItems::~TRFIFUnreadUsedItems()
{
    if (TRFControlZUD *view = View())
        std::erase(view->FCBUnread, this);
}

TRFControlZUD *TRFIFUnreadUsedItems::View() const
{
    return dynamic_cast<TRFControlZUD *>(OwnerControl());
}

// Works one way: true is ignored, and a read message never becomes unread again. Assigning the
// whole state also drops rfisBgShown, and with it the highlight. The view's FUnreadCount is not
// touched here; MarkItemRead is the path that lowers it.
void TRFIFUnreadUsedItems::setIsUnreaded(bool aValue)
{
    if (!aValue && GetUnreaded())
        FExState = rfisReaded | rfisTopShown | rfisBottomShown;
}

bool TRFIFUnreadUsedItems::FillParaStyle(TRFParaStyle &aStyle) const
{
    TKYTMsgItems::FillParaStyle(aStyle);
    if (GetUnreaded() || GetBgShown())
        aStyle.BackColor = kUnreadBackColor;
    return true;
}

void TRFIFUnreadUsedItems::DrawBackgrnd(TCanvas &aCanvas, const TRect &aCellRect, TDrawRec &aRec,
                                        const TRFParaStyle &aParaStyle)
{
    // Only a highlighted bubble with a nine-part picture border needs the two-step drawing below;
    // anything else is left to the base class.
    if (IsNoneColor(aParaStyle.BackColor) || aParaStyle.BorderStyle != rfbs9Png) {
        TKYTMsgItems::DrawBackgrnd(aCanvas, aCellRect, aRec, aParaStyle);
        return;
    }
    // The highlight runs across the whole row, behind the bubble.
    TRect band = aCellRect;
    if (Parent()) {
        // ItemRect is in document coordinates, so the horizontal scroll is taken off. Top and
        // bottom stay those of the cell; only the width grows to that of the parent.
        const TRect pr = Parent()->ItemRect(false);
        band.Left = pr.Left - aRec.ScrollX;
        band.Right = pr.Right - aRec.ScrollX;
    } else {
        band.Left = 2;
        band.Right = aRec.ClientWidth - 2;
    }
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(aParaStyle.BackColor);
    aCanvas.FillRect(band);
    // The base class now draws the bubble from a copy without a back colour, so it does not fill
    // the cell a second time over the band.
    TRFParaStyle bubble = aParaStyle;
    bubble.BackColor = clNone;
    TKYTMsgItems::DrawBackgrnd(aCanvas, aCellRect, aRec, bubble);
}

// Seeing is tied to painting: a message that was never drawn cannot become read by the timers.
void TRFIFUnreadUsedItems::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    TKYTMsgItems::Draw(aCanvas, aRec);
    UpdateShown();
}

// Collects the two ends separately, over several paints, so a bubble taller than the view can
// still be seen in full. With a view 400 high and a bubble 600 high, Top=10 and Bottom=610 set the
// top flag; after scrolling, Top=-210 and Bottom=390 set the bottom flag, and the group is fully
// shown. The flags are not taken back when the bubble scrolls away.
void TRFIFUnreadUsedItems::UpdateShown()
{
    if (!GetUnreaded())
        return;
    TRFControlZUD *view = View();
    const QString tail = Description();
    auto log = [&](const QString &aWhat) {
        const QString line = QStringLiteral(" TRFIFUnreadUsedItems.UpdateShown ") + aWhat + QStringLiteral(" ") + tail;
        if (view)
            view->LogRead(line);
        else
            Log(line, 0, LogClassOf<TMsgsLogObject>());
    };
    log(QStringLiteral("start"));
    if (GetFullShown()) {
        log(QStringLiteral("already fullshown"));
        return;
    }
    if (!view) {
        log(QStringLiteral("wrong owner"));
        return;
    }
    // What is painted in an inactive window does not count as seen. Activated() therefore
    // repaints, so that this check runs again.
    if (!view->RefreshFormActive()) {
        log(QStringLiteral("form not active"));
        return;
    }
    const TRect r = ItemPaintRect(false);
    const Integer h = view->ClientHeight();
    if (FExState & rfisTopShown) {
        log(QStringLiteral("already top shown"));
    } else if (r.Top >= 0 && r.Top <= h) {
        FExState |= rfisTopShown;
        log(QStringLiteral("top now shown"));
    } else {
        log(QStringLiteral("top is not shown yet"));
    }
    if (FExState & rfisBottomShown) {
        log(QStringLiteral("already bottom shown"));
    } else if (Has(dipShowCompact)) {
        // Shown shortened: the bottom of the bubble is not the end of the message. Its end is
        // on screen only once the user expanded it.
        log(QStringLiteral("bottom is not shown yet (shortened)"));
    } else if (r.Bottom >= 0 && r.Bottom <= h) {
        FExState |= rfisBottomShown;
        log(QStringLiteral("bottom now shown"));
    } else {
        log(QStringLiteral("bottom is not shown yet"));
    }
    if (GetFullShown()) {
        log(QStringLiteral("now full shown"));
        // Seeing this message may have been the last thing the highlight timer was waiting for.
        view->CheckBgShownTimer(this);
    }
    log(QStringLiteral("end"));
}

// ---------------------------------------------------------------- TRFIDateWithSerStatus

TRFIDateWithSerStatus::TRFIDateWithSerStatus(TRFItems *aParent, const QString &aText) : TRFICaptionImage(aParent)
{
    SetCaption(aText);
    FParaID = RFParaPlain;
    FImageLayout = rfilImageRight;
    FImageIndent = 4 + 4;
    FImageList.List = GetResourceImageList16(16);
}

TRFIDateWithSerStatus *AddMsgTimeCaption(TRFItems *aGroup, const QString &aTime)
{
    const TRFDefStyleIds &def = DefRFStyleIds();
    auto *caption = new TRFIDateWithSerStatus(aGroup, aTime);
    caption->SetStyleNo(def.DefTextTimeGray);
    caption->SetParaID(def.DefParaRight);
    caption->setBreakLineInfo(true, true);
    aGroup->AddItem(caption, true);
    return caption;
}

// An unknown status has no picture; SetSerStatus turns the empty name into image index -1. Status
// 101 has a picture but no hint.
QString TRFIDateWithSerStatus::ImageNameOf(Integer aStatus)
{
    switch (aStatus) {
    case 101: return QStringLiteral("SVG_UNREAD_STATUS0");
    case 0: return QStringLiteral("SVG_UNREAD_STATUS1");
    case 1: return QStringLiteral("SVG_UNREAD_STATUS2");
    case 2: return QStringLiteral("SVG_UNREAD_STATUS3");
    default: return QString();
    }
}

QString TRFIDateWithSerStatus::HintOf(Integer aStatus)
{
    switch (aStatus) {
    case 0: return QStringLiteral("Отправлено");
    case 1: return QStringLiteral("Доставлено");
    case 2: return QStringLiteral("Прочтено");
    default: return QString();
    }
}

void TRFIDateWithSerStatus::SetSerStatus(Integer aStatus)
{
    if (aStatus == FSerStatus)
        return;
    FSerStatus = aStatus;
    const QString name = ImageNameOf(aStatus);
    FHint = HintOf(aStatus);
    if (!setNewImageIndex(name.isEmpty() ? -1 : GetResourceImageIndex(name, 0, 16)))
        Changed();
}

// ---------------------------------------------------------------- TRFIReadedStatus

TRFIReadedStatus::TRFIReadedStatus(TRFItems *aParent, Integer aSerID, Integer aNumID)
    : TKYTMsgItems(aParent, aSerID, aNumID)
{
}

// Only the last caption in the group shows the status, hence the search from the end. Without a
// caption the value is just kept in FSerStatus, and AddMsgTimeCaption does not pass it on, so add
// the caption before setting the status.
void TRFIReadedStatus::SetSerStatus(Integer aStatus)
{
    FSerStatus = aStatus;
    for (Integer i = Count() - 1; i >= 0; --i)
        if (auto *caption = dynamic_cast<TRFIDateWithSerStatus *>(GetItemByIndex(i))) {
            caption->SetSerStatus(aStatus);
            return;
        }
}

// ---------------------------------------------------------------- TRFIOneDateItems

TRFIOneDateItems::TRFIOneDateItems(TRFItems *aParent, Cardinal aDate) : TRFItems(aParent), FDay(LocalDayOf(aDate))
{
    FParaID = RFParaPlain;
}

// The day is that of the user's clock, kept as a Julian day number so that days compare as plain
// integers. At UTC+3 a message sent at 22:30 UTC already belongs to the next day.
Int64 TRFIOneDateItems::LocalDayOf(Cardinal aDate)
{
    const QDate d = QDateTime::fromSecsSinceEpoch(aDate).toLocalTime().date();
    return d.toJulianDay();
}

Cardinal TRFIOneDateItems::GetDateTimeUnix() const
{
    // startOfDay gives the first moment of the local day, which need not be 00:00 where a clock
    // change falls on midnight.
    return static_cast<Cardinal>(QDate::fromJulianDay(FDay).startOfDay().toSecsSinceEpoch());
}

QString TRFIOneDateItems::LabelText() const
{
    return DateTimeToFriendlyText(UTCUnixToLocalDateTime(GetDateTimeUnix()), true);
}

// Sorting is only noted here and done once in the next Format, however many messages come in
// between. A child that is not a message group switches sorting off, also for later layouts,
// because the comparison casts each child to TKYTMsgItems without a check.
void TRFIOneDateItems::AddItem(TRFItem *aItem, bool aToTheBottom)
{
    FExProps |= epodNeedSortingStructureChanged;
    if (!dynamic_cast<TKYTMsgItems *>(aItem))
        FExProps |= epodHasNotOnlyKYTMsgItems;
    TRFItems::AddItem(aItem, aToTheBottom);
}

void TRFIOneDateItems::Format(TRFFormatObj &aFObj)
{
    // The order must be settled before the base class lays the children out. Date decides first,
    // then NumID, then SerID: (date 100, num 7), (100, 3), (90, 9) become (90, 9), (100, 3), (100,
    // 7).
    if ((FExProps & epodNeedSortingStructureChanged) && !(FExProps & epodHasNotOnlyKYTMsgItems))
        SortItems([](const TRFItem *a, const TRFItem *b) {
            const auto *x = static_cast<const TKYTMsgItems *>(a);
            const auto *y = static_cast<const TKYTMsgItems *>(b);
            if (x->MsgDate() != y->MsgDate())
                return x->MsgDate() < y->MsgDate();
            if (x->NumID() != y->NumID())
                return x->NumID() < y->NumID();
            return x->SerID() < y->SerID();
        });
    FExProps &= ~unsigned(epodNeedSortingStructureChanged);
    TRFItems::Format(aFObj);
}

bool TRFIOneDateItems::FillParaStyle(TRFParaStyle &aStyle) const
{
    TRFItems::FillParaStyle(aStyle);
    // Room for the day label above the first message.
    const TScaled *sc = Scaler();
    // Added to the margin the style already has: 26 + 4 = 30 px before scaling. Draw puts the
    // label into this strip, so the two have to change together.
    aStyle.TextMargin.Top += sc ? sc->px(kDayBandHeight + 4) : kDayBandHeight + 4;
    return true;
}

void TRFIOneDateItems::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    // The messages are drawn first, so a label stuck to the top edge lies over them.
    TRFItems::Draw(aCanvas, aRec);
    if (getIsHidden())
        return;
    const TScaled *sc = Scaler();
    auto px = [sc](Integer v) { return sc ? sc->px(v) : v; };
    const TRect r = ItemPaintRect(false);
    const Integer band = px(kDayBandHeight);
    Integer top = r.Top;
    Byte alpha = 255;
    const bool stick = (FExProps & epodDrawStick) && r.Top < px(4);
    if (stick) {
        // The stuck label stays 4 px below the top edge until the end of its day pushes it out.
        // Unscaled, with r.Bottom=200 it is min(4, 164) = 4; with r.Bottom=30 it is min(4, -6) =
        // -6, and the label slides out upwards. It is also drawn partly transparent, as messages
        // pass beneath it.
        top = std::min(px(4), r.Bottom - px(36));
        alpha = 172;
    }
    const TColor border = (FExProps & epodGray) ? kDayBorderGrayColor : kDayBorderColor;
    if (!stick && (FExProps & epodDrawLines) && !(FExProps & epodGray)) {
        aCanvas.Pen().SetColor(border);
        aCanvas.Pen().SetWidth(1);
        aCanvas.MoveTo(r.Left, top + band / 2);
        aCanvas.LineTo(r.Right, top + band / 2);
    }
    const QString text = LabelText();
    if (aRec.Styles || getStyles())
        ApplyTextStyle(aCanvas, DefRFStyleIds().DefTextWhiteSmall, false, false);
    // The extra width is 2*2 + 8 = 12 px before scaling. The text starts 2 + 4 = 6 px from the
    // left edge, so 6 px remain on the right as well.
    const Integer tw = aCanvas.TextWidth(text) + px(2) * 2 + px(8);
    const Integer th = aCanvas.TextHeight(text) + px(2) * 2;
    const Integer cx = (r.Left + r.Right) / 2;
    TRect pill = Rect(cx - tw / 2, top + (band - th) / 2, cx - tw / 2 + tw, top + (band - th) / 2 + th);
    QPainter *painter = aCanvas.Painter();
    const qreal oldOpacity = painter ? painter->opacity() : 1.0;
    if (painter)
        painter->setOpacity(alpha / 255.0);
    aCanvas.Pen().SetColor(border);
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(kDayPillColor);
    aCanvas.RoundRect(pill, px(3), px(3));
    aCanvas.Brush().SetStyle(bsClear);
    aCanvas.Font().SetColor(clWhite);
    aCanvas.TextOut(pill.Left + px(2) + px(4), pill.Top + px(2), text);
    // The painter is shared with whatever is drawn next, so the opacity it came with is put back.
    if (painter)
        painter->setOpacity(oldOpacity);
}

// Only the group at the end where the message is added is looked at. A message for an earlier day
// added at the bottom therefore opens a new group below the last one, even if that day already has
// a group higher up. Adding in date order from either end keeps one group per day.
TRFIOneDateItems *TRFIOneDateItems::_ensureItemsForDay(TRFItems *aContainer, Cardinal aDate, bool aAddToBottom)
{
    TRFItem *end = aAddToBottom ? aContainer->getLast() : aContainer->getFirst();
    if (auto *day = dynamic_cast<TRFIOneDateItems *>(end))
        if (day->FDay == LocalDayOf(aDate))
            return day;
    auto *day = new TRFIOneDateItems(aContainer, aDate);
    day->SetPropertys(TDrawItemProps{dipLinkInList, dipLineStarted, dipLineBreak});
    aContainer->AddItem(day, aAddToBottom);
    return day;
}

// ---------------------------------------------------------------- TRFNewCountLink

TRFNewCountLink::TRFNewCountLink(TRFControlZUD *aView) : TLabel(aView), FView(aView)
{
    SetParent(aView);
    SetVisible(false);
    Transparent = false;
    SetAutoSize(true);
    SetColor(kBadgeColor);
    Font().SetColor(clWhite);
    SetCursor(crHandPoint);
}

// Zero or less hides the badge, but a positive count does not show it: UpdateNewCountInfo does
// that after placing it.
void TRFNewCountLink::SetNewCount(Integer aValue)
{
    if (aValue == FNewCount)
        return;
    FNewCount = aValue;
    SetCaption(QStringLiteral("Новых %1").arg(aValue));
    if (aValue <= 0)
        SetVisible(false);
}

void TRFNewCountLink::Click()
{
    TLabel::Click();
    FView->ScrollToFirstUnread();
    SetVisible(false);
}

// ---------------------------------------------------------------- TRFControlZUD

TRFControlZUD::TRFControlZUD(TComponent *aOwner) : TRFControl(aOwner)
{
    // The status icons of the captions come from the shared 16-px set, kept while the view lives.
    AcquireResourceImages(16);
    // The message log is shared by all views: the first one registers it and later ones find it
    // there. Without a main log nothing is registered.
    if (MainLog() && !FindClassLog(LogClassOf<TMsgsLogObject>()))
        AddClassLog(LogClassOf<TMsgsLogObject>(), QStringLiteral("msgs.log"), 3072);
    InitDefRFStyles();
    SetStyles(GetDefRFStyles());
    drawLinkInfo.onlyTextStyle = -1;
    // The view reaches its surroundings through these hooks, and its code also copes with an empty
    // one: no IdleMs counts as no idle time, no FormActive as an inactive window, and no CursorPos
    // as a pointer far off the view.
    Env.IdleMs = [] { return MsSinceLastUserInput(); };
    Env.FormActive = [](const TRFControlZUD *aView) {
        // A minimised window is nobody's reading, even where the desktop counts it active.
        QWidget *w = FormWidget(aView);
        return w && w->isActiveWindow() && !w->isMinimized();
    };
    Env.GiveUpForeground = [](TRFControlZUD *aView) {
        // No desktop window to hand the foreground to: the window stays where it is, only
        // counted inactive, and asks for attention in the taskbar.
        if (QWidget *w = FormWidget(aView))
            QApplication::alert(w, 0);
    };
    Env.BringBack = [](TRFControlZUD *aView) {
        if (TCustomForm *form = aView->ParentForm())
            SetForegroundWindow(form->Handle());
    };
    Env.CursorPos = [] {
        const QPoint p = QCursor::pos();
        return Point(p.x(), p.y());
    };
    // All three timers report to OnEvent, which tells them apart by sender. The reading and
    // highlight timers start switched off; unread messages set them going.
    FAutoActivateDelay = new TDelayEvent(this, TNotifyEvent(this, &TRFControlZUD::OnEvent), kAutoActivateMs);
    FTimerReading = new TTimer(this);
    FTimerReading->SetEnabled(false);
    FTimerReading->SetInterval(kReadingFirstMs);
    FTimerReading->SetOnTimer(TNotifyEvent(this, &TRFControlZUD::OnEvent));
    FTimerBgShown = new TTimer(this);
    FTimerBgShown->SetEnabled(false);
    FTimerBgShown->SetInterval(kBgShownMs);
    FTimerBgShown->SetOnTimer(TNotifyEvent(this, &TRFControlZUD::OnEvent));
}

TRFControlZUD::~TRFControlZUD()
{
    // The groups leave the list as they go; none is left to look at a freed view.
    FCBUnread.clear();
    BeginUpdate();
    // The items are freed while the view is still a complete TRFControlZUD, because the group
    // destructors look up the view and its FCBUnread.
    Items()->Clear();
    FCBUnread.clear();
    ReleaseResourceImages(16);
}

void TRFControlZUD::LogRead(const QString &aText)
{
    const QString line = GetStrDescriptor() + aText;
    Log(line, 0, LogClassOf<TMsgsLogObject>());
    OnLogLine(line);
}

// Stores the answer in FFormActive as well as returning it. The mouse handlers read the stored
// value, so it is only as fresh as the last call.
bool TRFControlZUD::RefreshFormActive()
{
    // A window cannot hand the foreground to the desktop here: after giving it up for a long
    // idle time the view counts its window inactive until the user is back (activation, a
    // click, or the mouse resting over the view).
    FFormActive = !FNeedAutoActivateWhenInteractiveDetected && Env.FormActive && Env.FormActive(this);
    return FFormActive;
}

void TRFControlZUD::OnEvent(TComponent *aSender)
{
    if (aSender == FTimerReading)
        ReadingTimerTick();
    else if (aSender == FTimerBgShown)
        BgShownTimerTick();
    else if (aSender == FAutoActivateDelay)
        AutoActivateTick();
}

TKYTMsgItems *TRFControlZUD::GetItemsForMsg(TRFItems *aParent, Integer aSerID, Integer aNumID, Integer aDirection,
                                            Integer aSerStatus, Cardinal aMsgDate, bool aToTheBottom)
{
    const TRFDefStyleIds &def = DefRFStyleIds();
    // Direction 2 is outgoing; any other value is handled as incoming.
    const bool outgoing = aDirection == 2;
    // Only messages added at the bottom can continue a run. After a message of the same side dated
    // 1000, one dated 4599 follows on (3599 s), while 4600 begins a new run. A date of 0 means
    // there is no previous message.
    const bool following = aToTheBottom && FLastMsgWasOutgoing == outgoing && FLastMsgDate != 0 &&
                           aMsgDate >= FLastMsgDate && aMsgDate - FLastMsgDate < kBubbleRunSeconds;
    const Integer para = outgoing ? (following ? def.DefParaOutgoingMsg2 : def.DefParaOutgoingMsg1)
                                  : (following ? def.DefParaIncomingMsg2 : def.DefParaIncomingMsg1);
    FLastMsgWasOutgoing = outgoing;
    // The maximum keeps older messages added at the top from moving the date back.
    FLastMsgDate = std::max(FLastMsgDate, aMsgDate);

    TKYTMsgItems *group = nullptr;
    // Outgoing messages get a group that can show delivery status. Incoming ones with a status
    // above 1 are already read and need no tracking; status 1 or lower creates a tracked group and
    // starts the reading timer.
    if (outgoing) {
        group = new TRFIReadedStatus(aParent, aSerID, aNumID);
    } else if (aSerStatus > 1) {
        group = new TKYTMsgItems(aParent, aSerID, aNumID);
    } else {
        auto *unread = new TRFIFUnreadUsedItems(aParent, aSerID, aNumID, aToTheBottom, true);
        // The date is set before NoteUnreadAdded, whose log line prints it.
        unread->SetMsgDate(aMsgDate);
        group = unread;
        NoteUnreadAdded(unread);
    }
    group->SetMsgDate(aMsgDate);
    group->SetParaID(para);
    group->SetPropertys(TDrawItemProps{dipLinkInList, dipLineStarted, dipLineBreak});
    aParent->AddItem(group, aToTheBottom);
    return group;
}

// Each new unread message starts the process over: a first look after 500 ms, and no highlight
// countdown until SendReadedAndStartBgTimer has run again. If the window is inactive the reading
// timer stays off, and Activated() or a click takes over.
void TRFControlZUD::NoteUnreadAdded(TRFIFUnreadUsedItems *aItems)
{
    FTimerReadingTag = 0;
    FTimerReading->SetInterval(kReadingFirstMs);
    FTimerReading->SetEnabled(RefreshFormActive());
    FTimerBgShown->SetEnabled(false);
    FTimerBgShownTag = 0;
    LogRead(QStringLiteral(" TRFControlZUD.GetItemsForMsg add unread msg ") + aItems->Description());
    ++FUnreadCount;
    if (FNewCountMark)
        UpdateNewCountInfo();
}

// The returned group has no content yet; the caller adds the text and the time caption.
TKYTMsgItems *TRFControlZUD::AddMsg(Integer aSerID, Integer aNumID, Integer aDirection, Integer aSerStatus,
                                    Cardinal aMsgDate, bool aToTheBottom)
{
    TRFIOneDateItems *day = TRFIOneDateItems::_ensureItemsForDay(Items(), aMsgDate, aToTheBottom);
    return GetItemsForMsg(day, aSerID, aNumID, aDirection, aSerStatus, aMsgDate, aToTheBottom);
}

// Only adds the read flag. The highlight bit stays, and that is how BgShownTimerTick finds the
// group again to drop it. Other items and groups already read are ignored, so the count is not
// lowered twice.
void TRFControlZUD::MarkItemRead(TRFItem *aItem)
{
    auto *g = dynamic_cast<TRFIFUnreadUsedItems *>(aItem);
    if (!g || !g->GetUnreaded())
        return;
    g->FExState |= rfisReaded;
    --FUnreadCount;
    LogRead(QStringLiteral(" mark readed -> ") + g->Description());
    if (FUnreadCount <= 0)
        FReadConditions = rcActivate | rcEndIdle;
}

void TRFControlZUD::CheckBgShownTimer(TRFIFUnreadUsedItems *)
{
    // The tag is above 0 only after SendReadedAndStartBgTimer. Before that, scrolling a message
    // fully into view starts no countdown, since nobody has confirmed that the user is there.
    if (FTimerBgShownTag > 0)
        TryStartBgTimer();
}

void TRFControlZUD::TryStartBgTimer()
{
    LogRead(QStringLiteral(" TryStartBgTimer before check"));
    // In this mode the countdown does not wait for the other messages, and each call starts the 3
    // seconds afresh.
    if (FSingleReadMessages) {
        FTimerBgShown->SetEnabled(false);
        FTimerBgShown->SetInterval(kBgShownMs);
        FTimerBgShown->SetEnabled(true);
        return;
    }
    // Otherwise one unread message not yet fully seen holds the countdown back for all. A
    // countdown already running is left alone, so repeated calls do not prolong it.
    for (TRFIFUnreadUsedItems *g : FCBUnread)
        if (g->GetUnreaded() && !g->GetFullShown())
            return;
    LogRead(QStringLiteral(" TryStartBgTimer -> true"));
    if (!FTimerBgShown->Enabled()) {
        FTimerBgShown->SetInterval(kBgShownMs);
        FTimerBgShown->SetEnabled(true);
    }
}

// Pairs of SerID and NumID for messages seen in full but not yet marked read. They can be fetched
// from OnAllReaded, because marking only happens when the highlight timer fires later.
std::vector<std::pair<Cardinal, Cardinal>> TRFControlZUD::ShownUnreadKeys() const
{
    std::vector<std::pair<Cardinal, Cardinal>> keys;
    for (TRFIFUnreadUsedItems *g : FCBUnread)
        if (g->GetUnreaded() && g->GetFullShown())
            keys.emplace_back(static_cast<Cardinal>(g->SerID()), static_cast<Cardinal>(g->NumID()));
    return keys;
}

// Reached when the user is known to be looking, from the reading timer or from a click. Setting
// the tag lets messages scrolled into view later start the countdown through CheckBgShownTimer.
// OnAllReaded comes last, when the timers and tags already have their new state.
void TRFControlZUD::SendReadedAndStartBgTimer()
{
    LogRead(QStringLiteral(" TRFControlZUD.SendReadedAndStartBgTimer FTimerReading enabled->false"));
    FTimerReading->SetEnabled(false);
    FTimerReadingTag = 0;
    LogRead(QStringLiteral(" TRFControlZUD.SendReadedAndStartBgTimer before TryStartBgTimer"));
    TryStartBgTimer();
    FTimerBgShownTag = 1;
    LogRead(QStringLiteral(" TRFControlZUD.SendReadedAndStartBgTimer before OnAllReaded"));
    OnAllReaded(this);
}

void TRFControlZUD::ReadingTimerTick()
{
    // The timer stops only when both the counter and the list say that nothing is unread.
    if (FUnreadCount <= 0 && !GetFirstUnreadItems()) {
        FTimerReading->SetEnabled(false);
        return;
    }
    ++FTimerReadingTag;
    FTimerReading->SetInterval(kReadingNextMs);
    // The timer stops here only if the messages are reported; otherwise it looks again each
    // second. Idle for 2000 ms in an active window reports them, 10000 ms just waits, and 70000 ms
    // also gives up the foreground.
    const UInt64 idle = Env.IdleMs ? Env.IdleMs() : 0;
    if (idle > kNAIdleMs) {
        LogRead(QStringLiteral(" TRFControlZUD.OnEvent FTimerReading idle > NAIdle"));
        MakeFormInactive();
        return;
    }
    if (idle > kNoIdleMs) {
        LogRead(QStringLiteral(" TRFControlZUD.OnEvent FTimerReading idle > NoIdle => enabled -> true"));
        return;
    }
    if (RefreshFormActive()) {
        SendReadedAndStartBgTimer();
        return;
    }
    LogRead(QStringLiteral(" unread_count=%1").arg(FUnreadCount));
    LogRead(QStringLiteral(" TRFControlZUD.OnEvent FTimerReading form is not active => enabled -> true"));
    QString seen;
    for (TRFIFUnreadUsedItems *g : FCBUnread)
        if (!g->GetUnreaded())
            seen += g->Description() + QStringLiteral(" <-|");
    LogRead(QStringLiteral(" unread_msgs_info=") + seen);
}

void TRFControlZUD::BgShownTimerTick()
{
    LogRead(QStringLiteral(" TRFControlZUD.OnEvent FTimerBgShown"));
    // Fires once per countdown; TryStartBgTimer has to start it again.
    FTimerBgShown->SetEnabled(false);
    Integer marked = 0;
    const std::vector<TRFIFUnreadUsedItems *> groups = FCBUnread;
    // Marking comes before the highlight pass, which picks only groups already read. If A and B
    // were fully seen and C only in part, A and B become read and lose their highlight, C keeps
    // both states, and the recount below gives 1.
    for (TRFIFUnreadUsedItems *g : groups)
        if (g->GetUnreaded() && g->GetFullShown()) {
            MarkItemRead(g);
            ++marked;
        }
    LogRead(QStringLiteral(" TRFControlZUD.OnEvent FTimerBgShown count_marked_as_readed=%1").arg(marked));
    Integer dropped = 0;
    for (TRFIFUnreadUsedItems *g : groups)
        if (!g->GetUnreaded() && g->GetBgShown()) {
            g->FExState &= ~unsigned(rfisBgShown);
            g->Changed();
            LogRead(QStringLiteral(" TRFControlZUD.OnEvent \"") + g->Description() + QStringLiteral("\" - bgshown"));
            ++dropped;
        }
    if (dropped > 0) {
        LogRead(QStringLiteral(" TRFControlZUD.OnEvent FTimerBgShown bgshown_drop_count=%1").arg(dropped));
        Invalidate();
    }
    // Counted anew from the flags, so the counter agrees with them whatever was added or
    // subtracted before.
    FUnreadCount = 0;
    for (TRFIFUnreadUsedItems *g : groups)
        if (g->GetUnreaded())
            ++FUnreadCount;
    UpdateNewCountInfo();
}

void TRFControlZUD::Activated(const QString &aSenderAsStr)
{
    try {
        // A hidden view returns with its flags unchanged: activating the window does not mean that
        // this conversation is seen.
        if (!Showing()) {
            LogRead(QStringLiteral(" RF_activated BUN NOT VISIBLE!!!! c=%1 from ").arg(FUnreadCount) + aSenderAsStr);
            return;
        }
        LogRead(QStringLiteral(" RF_activated c=%1 from ").arg(FUnreadCount) + aSenderAsStr);
        FFormActive = true;
        // Has to be cleared before the repaint, because RefreshFormActive answers false while it
        // is set and UpdateShown would then skip the messages.
        FNeedAutoActivateWhenInteractiveDetected = false;
        FReadConditions = 0;
        if (FUnreadCount > 0) {
            Invalidate();
            FTimerReading->SetEnabled(true);
        }
        LogRead(QStringLiteral(" TRFControlZUD.Activated timerreading enabled=%1")
                    .arg(FTimerReading->Enabled() ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (...) {
        LogException(QStringLiteral("TRFControlZUD.Activated"), std::current_exception(), this);
    }
}

void TRFControlZUD::MakeFormInactive()
{
    // Ends the second and later calls early, since the flag set below makes RefreshFormActive
    // false. The reading timer can keep calling this each second without asking for attention
    // again and again.
    if (!RefreshFormActive())
        return;
    FNeedAutoActivateWhenInteractiveDetected = true;
    FFormActive = false;
    if (Env.GiveUpForeground)
        Env.GiveUpForeground(this);
}

// Leaves out a 10 px rim, so that a pointer merely crossing the edge does not count. Unscaled, a
// client width of 300 accepts X from 10 to 289.
bool TRFControlZUD::GetIsPointInActivationArea(Integer X, Integer Y) const
{
    const TScaled *sc = Scaler();
    const Integer m = sc ? sc->px(10) : 10;
    return X >= m && Y >= m && X < TControl::ClientWidth() - m && Y < TControl::ClientHeight() - m;
}

void TRFControlZUD::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    // A click that brings the window forward is a sure sign that the user looks at it.
    const bool wasActive = FFormActive && !FNeedAutoActivateWhenInteractiveDetected;
    TRFControl::MouseDown(aButton, aShift, aX, aY);
    if (!wasActive && FUnreadCount > 0) {
        FFormActive = true;
        FNeedAutoActivateWhenInteractiveDetected = false;
        SendReadedAndStartBgTimer();
    }
}

void TRFControlZUD::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    TRFControl::MouseMove(aShift, aX, aY);
    // The delay is not restarted while it runs, so steady mouse movement cannot put off
    // AutoActivateTick.
    if (!FFormActive && FNeedAutoActivateWhenInteractiveDetected && !FAutoActivateDelay->Enabled() &&
        GetIsPointInActivationArea(aX, aY))
        FAutoActivateDelay->restart();
}

void TRFControlZUD::AutoActivateTick()
{
    // The window may have been activated or clicked during the delay; then there is nothing left
    // to do.
    if (!FNeedAutoActivateWhenInteractiveDetected)
        return;
    const TScaled *sc = Scaler();
    auto px = [sc](Integer v) { return sc ? sc->px(v) : v; };
    const TPoint tl = ClientToScreen(Point(0, 0));
    // Wider than the area that started the delay, so a small drift does not cancel it. Unscaled,
    // with the left edge at 100 and a width of 300, X from 91 to 409 is accepted. If the pointer
    // is outside, the flag stays set and a later mouse move can try again.
    const TRect area = Rect(tl.X - px(9), tl.Y - px(9), tl.X + Width() + px(10), tl.Y + Height() + px(10));
    const TPoint p = Env.CursorPos ? Env.CursorPos() : Point(-100000, -100000);
    if (p.X < area.Left || p.X >= area.Right || p.Y < area.Top || p.Y >= area.Bottom)
        return;
    if (Env.BringBack)
        Env.BringBack(this);
    // Cleared before the next line, as RefreshFormActive cannot return true while it is set.
    FNeedAutoActivateWhenInteractiveDetected = false;
    FFormActive = RefreshFormActive() || FFormActive;
}

// Assigning rfisReaded alone removes the highlight at once, without the 3 second countdown. The
// reading timer is not stopped here; its next tick finds nothing unread and switches it off.
void TRFControlZUD::doAllReadedByOtherSide()
{
    for (TRFIFUnreadUsedItems *g : FCBUnread) {
        g->FExState = rfisReaded;
        g->Changed();
    }
    FUnreadCount = 0;
    UpdateNewCountInfo();
    Invalidate();
}

TRFIFUnreadUsedItems *TRFControlZUD::GetFirstUnreadItems() const
{
    for (TRFIFUnreadUsedItems *g : FCBUnread)
        if (g->GetUnreaded())
            return g;
    return nullptr;
}

TRFIFUnreadUsedItems *TRFControlZUD::GetFirstBgShownItems() const
{
    for (TRFIFUnreadUsedItems *g : FCBUnread)
        if (g->GetBgShown())
            return g;
    return nullptr;
}

void TRFControlZUD::ScrollToFirstUnread(bool aByUserAction)
{
    if (TRFIFUnreadUsedItems *g = GetFirstBgShownItems()) {
        const TScaled *sc = Scaler();
        // Leaves 22 px above the message, never scrolling above the start: a top of 500 scrolls to
        // 478, a top of 10 to 0.
        ScrollTo(std::max<Integer>(0, g->ItemRect(false).Top - (sc ? sc->px(22) : 22)), aByUserAction);
        SetSelBounds(g->ByteStart(), 0, false);
        return;
    }
    // With nothing highlighted, go to the end of the conversation.
    ScrollTo(TotalHeight(), aByUserAction);
    SetSelBounds(ContentEnd(), 0, false);
}

void TRFControlZUD::UpdateNewCountInfo()
{
    if (FNewCountMarkDisabled) {
        delete FNewCountMark;
        FNewCountMark = nullptr;
        return;
    }
    // A count of 0 hides an existing badge here, and the return below keeps the object for the
    // next unread message.
    if (FNewCountMark)
        FNewCountMark->SetNewCount(FUnreadCount);
    if (FUnreadCount <= 0)
        return;
    LogRead(QStringLiteral(" TRFControlZUD.UpdateNewCountInfo count=%1").arg(FUnreadCount));
    bool allShown = true;
    for (TRFIFUnreadUsedItems *g : FCBUnread)
        if (g->GetUnreaded() && !g->GetFullShown())
            allShown = false;
    // The badge points at messages still to be found, so it goes once all of them were fully seen,
    // even though they stay unread until the highlight timer fires.
    if (allShown) {
        delete FNewCountMark;
        FNewCountMark = nullptr;
        return;
    }
    if (!FNewCountMark)
        FNewCountMark = new TRFNewCountLink(this);
    FNewCountMark->SetNewCount(FUnreadCount);
    PositionNewCountMark();
    FNewCountMark->SetVisible(true);
}

void TRFControlZUD::PositionNewCountMark()
{
    if (!FNewCountMark || FNewCountMarkDisabled || FCBUnread.empty())
        return;
    TRFIFUnreadUsedItems *first = GetFirstBgShownItems();
    if (!first)
        return;
    const Integer t = first->ItemRect(false).Top - ScrollY();
    const Integer h = FNewCountMark->Height();
    // Level with the top of the first unread message, on the right, where an incoming bubble
    // leaves room: above it the badge would cover the message before; once that top has
    // left the view, 5 px from the top.
    Integer top = 5;
    if (t >= 5)
        top = std::min(t, TControl::ClientHeight() - h - 5);
    FNewCountMark->SetBounds(TControl::ClientWidth() - FNewCountMark->Width() - 20, top, FNewCountMark->Width(), h);
}

Integer TRFControlZUD::Format(bool aForResize)
{
    RefreshFormActive();
    const Integer r = TRFControl::Format(aForResize);
    // The new layout may have moved the first unread message, so the badge has to follow it.
    PositionNewCountMark();
    return r;
}

void TRFControlZUD::NotifyVisibleItems(bool aByUserAction)
{
    TRFControl::NotifyVisibleItems(aByUserAction);
    PositionNewCountMark();
}

void TRFControlZUD::Paint()
{
    // Has to come before the base Paint, during which the drawn messages widen this range.
    FTopDateShown = 0;
    FBottomDateShown = 0;
    TRFControl::Paint();
    // Comes after drawing, because drawing is what updates the seen flags the badge depends on.
    UpdateNewCountInfo();
}

void TRFControlZUD::Clear()
{
    // Emptied first, so the groups being destroyed do not each search the list for themselves.
    FCBUnread.clear();
    TRFControl::Clear();
    FCBUnread.clear();
    FUnreadCount = 0;
    // With 0 here the next message added starts a new bubble run instead of continuing one from
    // the cleared conversation.
    FLastMsgDate = 0;
}

void TRFControlZUD::DoLinkClick(TRFItem *aItem)
{
    DoBeforeClose();
    TRFControl::DoLinkClick(aItem);
}
