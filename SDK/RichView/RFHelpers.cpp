/*
 * Finds search matches in text, tells double and triple clicks apart, paints a frame, fits a
 * control's height to its content and drives a window timer. The parts share no state, but several
 * need their calls in order. A highlighter is given its word, run over one text and then read by
 * index until the next run. A click must be stored before it is tested. Auto height works out a
 * target in apply and hands it to setHeightOf, while the timer's setters all end in UpdateTimer,
 * which alone starts or kills the system timer.
 */
#include "SDK/RichView/RFHelpers.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RichViewServices.h"
#include "platform/Messages.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"

#include <QGuiApplication>
#include <QStyleHints>

// ---------------------------------------------------------------- highlighter

void TRFTextHighliter::setText(const QString &aHighliteWord, const QString &aSnowballOfWord, bool aEnabled)
{
    FHighLiteWord = aHighliteWord;
    FSnowballWord = aSnowballOfWord;
    FEnabled = aEnabled && !aHighliteWord.isEmpty();
}

// The count is reset before the early returns, so a disabled run leaves no matches from the
// previous text. With a stem set, each hit is stretched to the end of its word: stem "run" in
// "Running runs" gives position 1 length 7, then position 9 length 4. Without one, exactly the
// search word is marked, even inside a longer word.
void TRFTextHighliter::runFor(const QString &aText)
{
    FCount = 0;
    if (!FEnabled || FHighLiteWord.isEmpty())
        return;
    const QString text = aText.toLower();
    const QString term = (FSnowballWord.isEmpty() ? FHighLiteWord : FSnowballWord).toLower();
    // An empty term would be found everywhere with length 0, so the search position would not
    // advance and the loop would not end.
    if (term.isEmpty())
        return;
    auto isWordChar = [](QChar c) {
        const ushort u = c.unicode();
        if (u >= 256)
            return true;
        return !(u <= 47 || (u >= 58 && u <= 64) || (u >= 91 && u <= 96) || (u >= 123 && u <= 191));
    };
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(term, from);
        if (at < 0)
            break;
        qsizetype len = term.size();
        if (!FSnowballWord.isEmpty())
            while (at + len < text.size() && isWordChar(text[at + len]))
                ++len;
        // The list grows in steps of 8 and keeps its size between runs; only the first FCount
        // entries belong to the current text.
        if (FCount >= static_cast<Integer>(FItems.size()))
            FItems.resize(FItems.size() + 8);
        FItems[static_cast<size_t>(FCount)] = TRFRecHighliter{static_cast<int32_t>(at + 1), static_cast<int32_t>(len)};
        ++FCount;
        from = at + len;
    }
}

TRFRecHighliter TRFTextHighliter::getHighliteItemBy(Integer aIndex) const
{
    // An index out of range yields position 1 with length 0, an empty match.
    if (aIndex < 0 || aIndex >= FCount)
        return FNullRec;
    return FItems[static_cast<size_t>(aIndex)];
}

// ---------------------------------------------------------------- click history

Integer RFDoubleClickTime()
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return app->styleHints()->mouseDoubleClickInterval();
    return 500;
}

// Shifts the earlier times back by one. Clicks on one object at 1000, 1200 and 1350 leave 1350,
// 1200 and 1000, so the gaps tested are 150 and 200. A click on another object clears the older
// times, so a series cannot span two objects.
void TClickHisory::storeClick(const void *inObject)
{
    const uint64_t now = RFTickCount();
    if (inObject == FLastClickObj) {
        FLast2ClickTime = FLast1ClickTime;
        FLast1ClickTime = FLastClickTime;
    } else {
        FLastClickObj = inObject;
        FLast1ClickTime = 0;
        FLast2ClickTime = 0;
    }
    FLastClickTime = now;
}

// Compares the two stored times, not the present moment, so the answer stays the same until the
// next click is stored. Null accepts whichever object was clicked last; a negative extra time
// counts as 0.
bool TClickHisory::isDblClick(const void *inObjectOrNil, Integer exTimeMs) const
{
    if (inObjectOrNil && inObjectOrNil != FLastClickObj)
        return false;
    if (FLastClickTime == 0 || FLast1ClickTime == 0)
        return false;
    const uint64_t limit = static_cast<uint64_t>(RFDoubleClickTime()) + static_cast<uint64_t>(std::max(0, exTimeMs));
    return FLastClickTime - FLast1ClickTime <= limit;
}

// A triple click also passes isDblClick, so a caller that tells them apart must test for the
// triple first.
bool TClickHisory::isTripleClick(const void *inObjectOrNil, Integer exTimeMs) const
{
    if (!isDblClick(inObjectOrNil, exTimeMs) || FLast2ClickTime == 0)
        return false;
    const uint64_t limit = static_cast<uint64_t>(RFDoubleClickTime()) + static_cast<uint64_t>(std::max(0, exTimeMs));
    return FLast1ClickTime - FLast2ClickTime <= limit;
}

TClickHisory *GetClickHistory()
{
    return &TRichViewServices::Required().ClickHistory;
}

// ---------------------------------------------------------------- frame background

TRect TRFCFrameBgObject::contentRect(const TRect &aBounds) const
{
    TRect r = aBounds;
    DeflateRectBy(r, FBorderSides);
    return r;
}

TRect TRFCFrameBgObject::draw(TCanvas &aCanvas, const TRect &aBounds)
{
    const TRect content = contentRect(aBounds);
    drawBorders(aCanvas, aBounds);
    if (!IsNoneColor(FFillColor)) {
        aCanvas.Brush().SetStyle(bsSolid);
        aCanvas.Brush().SetColor(FFillColor);
        aCanvas.FillRect(content);
    }
    return content;
}

void TRFCFrameBgObject::drawBorders(TCanvas &aCanvas, const TRect &aBounds)
{
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(FBorderColor);
    const TRect &b = FBorderSides;
    if (b.Left > 0)
        aCanvas.FillRect(Rect(aBounds.Left, aBounds.Top, aBounds.Left + b.Left, aBounds.Bottom));
    if (b.Top > 0)
        aCanvas.FillRect(Rect(aBounds.Left, aBounds.Top, aBounds.Right, aBounds.Top + b.Top));
    if (b.Right > 0)
        aCanvas.FillRect(Rect(aBounds.Right - b.Right, aBounds.Top, aBounds.Right, aBounds.Bottom));
    if (b.Bottom > 0)
        aCanvas.FillRect(Rect(aBounds.Left, aBounds.Bottom - b.Bottom, aBounds.Right, aBounds.Bottom));
}

// ---------------------------------------------------------------- auto height

TAutoHeightInfo::TAutoHeightInfo(TRFControl *aOwner, Integer aMaxLines, Integer aMaxHeight, bool aAutoHeightPostpone)
    : MaxOfParentHeight(aMaxLines > 0 || aMaxHeight > 0 ? 0.5f : 0.0f), FOwner(aOwner), FMaxLines(aMaxLines),
      FMaxHeight(aMaxHeight), FAutoHeightPostpone(aAutoHeightPostpone)
{
}

// Takes the smallest of the limits that apply. With a content height of 900, a maximum of 400, ten
// lines of 20 and half of the 300 left in the parent, the target goes 900, 400, 200, 150.
void TAutoHeightInfo::apply()
{
    if (FIgnoreApplyCount > 0)
        return;
    // While the count is above zero a nested apply returns at once, so a resize that leads back
    // here cannot recurse. The catch block lowers it again before rethrowing, otherwise auto
    // height would stay off.
    ++FIgnoreApplyCount;
    try {
        if (!FOwner) {
            setHeightOf(nullptr, FMaxHeight, false);
        } else {
            Integer target = FOwner->TotalHeight();
            if (FMaxHeight > 0) {
                const Integer mh = FOwner->Scaler() ? FOwner->Scaler()->px(FMaxHeight) : FMaxHeight;
                target = std::min(mh, target);
            }
            bool makeVisible = false;
            if (FOwner->Options & rfoOneTimeSetVisibleAfterFormat) {
                FOwner->Options &= ~rfoOneTimeSetVisibleAfterFormat;
                makeVisible = true;
            }
            if (FMaxLines > 0)
                if (const TRFLineObj *l = FOwner->Items()->Lines().GetLineObjByIndex(0); l && l->Height > 10)
                    target = std::min(target, l->Height * FMaxLines);
            if (FOwner->Align() == alTop && FOwner->Parent() && MaxOfParentHeight > 0)
                target = std::min(target, static_cast<Integer>((FOwner->Parent()->ClientHeight() - FOwner->Top()) *
                                                               MaxOfParentHeight));
            setHeightOf(FOwner, target, makeVisible);
        }
    } catch (...) {
        --FIgnoreApplyCount;
        throw;
    }
    --FIgnoreApplyCount;
}

void TAutoHeightInfo::setHeightOf(TControl *aControl, Integer aClientHeight, bool aSetControlVisible)
{
    if (!aControl || aControl->ClientHeight() == aClientHeight)
        return;
    // The difference in client height is added to the outer height, so borders and captions keep
    // their size.
    const Integer delta = aClientHeight - aControl->ClientHeight();
    TControl *target = aControl;
    // A client-aligned control takes its size from its parent, so the change goes to the first
    // ancestor that is not client-aligned, or to the form.
    while (target->Align() == alClient && target->Parent() && !dynamic_cast<TCustomForm *>(target))
        target = target->Parent();
    TWinControl *parent = target->Parent();
    if (parent)
        parent->DisableAlign();
    if (dynamic_cast<TCustomForm *>(target)) {
        try {
            // The form grows only as far as the work area of its monitor allows.
            TRect wa = Rect(0, 0, 0, 0);
            TMonitor m;
            if (Screen().MonitorFromRect(target->BoundsRect(), m))
                wa = m.WorkareaRect;
            if (wa.Height() > 100) {
                wa.Top += 10;
                wa.Bottom -= 10;
            }
            Integer h = target->Height() + delta;
            if (!wa.IsEmpty())
                h = std::min(h, wa.Height());
            // The minimum of 100 is applied last and so wins over the work area limit.
            h = std::max(100, h);
            // Half the growth goes above: a form at top 300 growing from 400 to 500 moves to 250,
            // unless that lies above the work area.
            Integer top = target->Top() - (h - target->Height()) / 2;
            top = std::max(wa.IsEmpty() ? 0 : wa.Top, top);
            target->SetBounds(target->Left(), top, target->Width(), h);
        } catch (...) {
            LogException(QStringLiteral("TAutoHeightInfo.setHeightOf"), std::current_exception());
        }
    } else {
        target->SetHeight(target->Height() + delta);
    }
    if (parent)
        parent->EnableAlign();
    if (aSetControlVisible)
        aControl->SetVisible(true);
}

// ---------------------------------------------------------------- window timer

TWndTimer::~TWndTimer()
{
    // Set before UpdateTimer so that it kills a running timer and no longer asks the owner for a
    // handle.
    FDestroying = true;
    FEnabled = false;
    UpdateTimer();
}

void TWndTimer::init(HWND aHandle, UINT_PTR aTimerID, bool aEnabled, Integer aInterval)
{
    FHandle = aHandle;
    FTimerID = aTimerID;
    FEnabled = aEnabled;
    if (aInterval > 0)
        FInterval = aInterval;
    UpdateTimer();
}

void TWndTimer::restart(Integer aIntervalMs)
{
    // Switching off first is needed because SetEnabled ignores an unchanged value; the new
    // interval is then in place before the timer starts again. Zero keeps the current interval.
    SetEnabled(false);
    if (aIntervalMs != 0)
        FInterval = aIntervalMs;
    SetEnabled(true);
}

void TWndTimer::SetEnabled(bool aValue)
{
    if (aValue == FEnabled)
        return;
    FEnabled = aValue;
    UpdateTimer();
}

void TWndTimer::SetInterval(Integer aValue)
{
    if (aValue == FInterval)
        return;
    FInterval = aValue;
    UpdateTimer();
}

// HWND(-1) means no handle yet. The owner's handle is taken only if it already exists, and then
// kept; until then nothing is started and a later update tries again. Calling SetTimer with the
// same window and id replaces the running timer, so a new interval needs no kill first. An
// interval of 0 stops the timer but leaves it enabled.
void TWndTimer::UpdateTimer()
{
    if (FHandle == HWND(-1) && FEnabled)
        if (auto *w = dynamic_cast<TWinControl *>(Owner()); w && !FDestroying && w->HandleAllocated())
            FHandle = w->Handle();
    if (FHandle != HWND(-1) && FInterval != 0 && FEnabled && !FDestroying) {
        SetTimer(FHandle, FTimerID, static_cast<UINT>(FInterval));
        FActive = true;
    } else if (FActive) {
        KillTimer(FHandle, FTimerID);
        FActive = false;
    }
}
