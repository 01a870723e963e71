/*
 * Keeps the bounds of secondary windows by settings section and applies them to new forms.
 * GetBaseFormInfo gives one shared record for a section, so forms of the same section read and
 * update the same bounds. The TBaseForm constructor passes these through PlaceNewForm, and the
 * first doCreateDoneAndShow sizes, scales and shows the window. From then on WndProc copies moves
 * and sizes of the active, normal window into the record, and CloseQuery writes it when a change
 * was counted. Recording hangs on the state flags, which block it until the first show has
 * finished.
 */
#include "ZUD/UIServices/BaseForm.h"

#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "ZUD/UIServices/FormScaling.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/FormTaskBar.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WinMessages.h"

#include <QWidget>

#include <vector>

namespace {

// The activation codes of WM_ACTIVATE that make a form the active one (by the keyboard or
// by a click).
constexpr WPARAM kBaseFormWaActive = 1;
constexpr WPARAM kBaseFormWaClickActive = 2;

// The records of every section, in the order they were asked for: the window services'.
std::vector<std::unique_ptr<TBaseFormInfo>> &BaseFormInfos()
{
    // The window services own the records, so a TBaseFormInfo pointer held by a form is good only
    // as long as they keep them.
    return TUIServicesSet::Required().BaseFormInfos;
}

// Whether another form of the screen has its normal (restored) corner at (aX, aY) or at
// (aX, aY) converted from 96 dpi to aFormDPI.
bool BaseFormCornerTaken(Integer aX, Integer aY, Integer aFormDPI, const TCustomForm *aSelf)
{
    // The corner is compared in both readings: at 144 dpi, (100, 80) is also looked for as (150,
    // 120).
    const TPoint scaled(MulDiv(aX, aFormDPI, 96), MulDiv(aY, aFormDPI, 96));
    for (TCustomForm *f : Screen().Forms()) {
        // A form being destroyed or without a window yet takes up no place, and aSelf must not be
        // blocked by its own corner.
        if (f == aSelf || (f->ComponentState() & csDestroying) || !f->HandleAllocated())
            continue;
        TPoint corner(f->Left(), f->Top());
        // Left and Top of a minimized or maximized window do not tell where it will be restored,
        // so its normal geometry is used.
        if (QWidget *w = f->Widget(); w && w->isWindow() && (w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
            corner = TPoint(w->normalGeometry().x(), w->normalGeometry().y());
        if ((corner.X == aX && corner.Y == aY) || corner == scaled)
            return true;
    }
    return false;
}

QString BaseFormPlacementLine(const char *aWhat, const TWHRect &aRect, Integer aFormDPI, Integer aScreenDPI)
{
    return QString::asprintf("%s(x=%d,y=%d,w=%d,h=%d,fDPI=%d,scrDPI=%d)", aWhat, aRect.Left, aRect.Top, aRect.Width,
                             aRect.Height, aFormDPI, aScreenDPI);
}

} // namespace

// ---------------------------------------------------------------- TBaseFormInfo

TBaseFormInfo::TBaseFormInfo(const QString &aSection, Integer aDefLeft, Integer aDefTop, Integer aDefWidth,
                             Integer aDefHeight)
    : FSection(aSection)
{
    FDefFormSize = TWHRect{aDefLeft, aDefTop, aDefWidth, aDefHeight};
    // The defaults must be in place before the read: if loadFromIni fails half-way, the values not
    // yet read keep them.
    FLastFormSize = FDefFormSize;
    loadFromIni();
}

QString TBaseFormInfo::getKey(const QString &aExName) const
{
    return FSection + aExName;
}

void TBaseFormInfo::loadFromIni()
{
    try {
        // Acquire and release must pair up: the inner handler releases after a failed read and
        // passes the exception on, the outer one logs it. A failure of AcquireIniFileEx itself
        // goes straight to the outer one, with nothing to release.
        TIniFileEx *ini = AcquireIniFileEx();
        try {
            FLastFormSize.Left = ini->reStoreIntWithDPI(96, getKey(QStringLiteral("Left")), FDefFormSize.Left, FSection);
            FLastFormSize.Top = ini->reStoreIntWithDPI(96, getKey(QStringLiteral("Top")), FDefFormSize.Top, FSection);
            FLastFormSize.Width = ini->reStoreIntWithDPI(96, getKey(QStringLiteral("Width")), FDefFormSize.Width, FSection);
            FLastFormSize.Height =
                ini->reStoreIntWithDPI(96, getKey(QStringLiteral("Height")), FDefFormSize.Height, FSection);
        } catch (...) {
            ReleaseIniFileEx();
            throw;
        }
        ReleaseIniFileEx();
    } catch (...) {
        LogException(QStringLiteral("TBaseFormInfo.loadFromIni ") + FSection, std::current_exception());
    }
}

void TBaseFormInfo::saveToIni()
{
    // Back to 0 before the write, so SaveToIni stays quiet until something changes again, also
    // after a write that failed.
    if (FChangeCount > 0)
        FChangeCount = 0;
    try {
        TIniFileEx *ini = AcquireIniFileEx();
        try {
            ini->storeIntWithDPI(96, getKey(QStringLiteral("Left")), FLastFormSize.Left, FSection);
            ini->storeIntWithDPI(96, getKey(QStringLiteral("Top")), FLastFormSize.Top, FSection);
            ini->storeIntWithDPI(96, getKey(QStringLiteral("Width")), FLastFormSize.Width, FSection);
            ini->storeIntWithDPI(96, getKey(QStringLiteral("Height")), FLastFormSize.Height, FSection);
        } catch (...) {
            ReleaseIniFileEx();
            throw;
        }
        ReleaseIniFileEx();
    } catch (...) {
        LogException(QStringLiteral("TBaseFormInfo.saveToIni ") + FSection, std::current_exception());
    }
}

void TBaseFormInfo::setLastLT(Integer aLeft, Integer aTop)
{
    // A repeated value returns before the count goes up, so ChangeCount stays 0 and SaveToIni has
    // nothing to write while nothing really moved.
    if (FLastFormSize.Left == aLeft && FLastFormSize.Top == aTop)
        return;
    FLastFormSize.Left = aLeft;
    FLastFormSize.Top = aTop;
    ++FChangeCount;
}

void TBaseFormInfo::setLastWH(Integer aWidth96, Integer aHeight96)
{
    if (FLastFormSize.Width == aWidth96 && FLastFormSize.Height == aHeight96)
        return;
    FLastFormSize.Width = aWidth96;
    FLastFormSize.Height = aHeight96;
    ++FChangeCount;
}

void TBaseFormInfo::setLastMaximixed(bool aValue)
{
    if (FLastMaximixed == aValue)
        return;
    FLastMaximixed = aValue;
    // Counts like a moved corner: a change of this flag alone makes the next SaveToIni write the
    // four bounds.
    ++FChangeCount;
}

TBaseFormInfo *GetBaseFormInfo(const QString &aSection, Integer aDefLeft, Integer aDefTop, Integer aDefWidth,
                               Integer aDefHeight)
{
    auto &infos = BaseFormInfos();
    for (const auto &info : infos)
        if (info->Section() == aSection)
            return info.get();
    // The vector may move its elements when it grows, but these are unique_ptrs: the records stay
    // where they are and pointers given out earlier keep working.
    infos.push_back(std::make_unique<TBaseFormInfo>(aSection, aDefLeft, aDefTop, aDefWidth, aDefHeight));
    return infos.back().get();
}

void FreeBaseFormInfos()
{
    // Current() may give null, and then there is nothing to free. Forms hold raw pointers to their
    // records, so no form with a record may be used after this.
    if (TUIServicesSet *set = TUIServicesSet::Current())
        set->BaseFormInfos.clear();
}

// ---------------------------------------------------------------- placement

TWHRect PlaceNewForm(const TWHRect &aBounds, Integer aFormDPI, const TCustomForm *aSelf)
{
    const TPoint corner(aBounds.Left, aBounds.Top);
    TMonitor monitor;
    TRect area;
    Integer scrDPI;
    // The monitor nearest the corner sets the area and the density; if none is found, the whole
    // desktop and the screen's general density serve instead.
    if (Screen().MonitorFromPoint(corner, monitor, mdNearest)) {
        area = monitor.WorkareaRect;
        scrDPI = TScaled::getDPIForPos(corner);
        Log(BaseFormPlacementLine("START_INIT_FORM", aBounds, aFormDPI, scrDPI));
    } else {
        area = Screen().DesktopRect();
        scrDPI = Screen().PixelsPerInch();
    }
    // Sizes come at aFormDPI while the area is in screen pixels: a width of 600 at 96 dpi takes
    // 900 on a 144-dpi monitor. w and h serve the fit test and the log only.
    const Integer w = aFormDPI == scrDPI ? aBounds.Width : MulDiv(aBounds.Width, scrDPI, aFormDPI);
    const Integer h = aFormDPI == scrDPI ? aBounds.Height : MulDiv(aBounds.Height, scrDPI, aFormDPI);
    const Integer left = aBounds.Left;
    const Integer top = aBounds.Top;
    TWHRect result = aBounds;
    // Writes the candidate into result before testing it, so result holds the latest candidate
    // whether or not it was accepted. The point to test is the corner that leads in the direction
    // of the search.
    const auto accept = [&](Integer x, Integer y, const TPoint &aMustBeInside) {
        result.Left = x;
        result.Top = y;
        return area.Contains(aMustBeInside) && !BaseFormCornerTaken(x, y, aFormDPI, aSelf);
    };
    bool found = false;
    // Right and down first. The bounds count from the work area's own edges, so that a form
    // on a monitor right of or below the first one keeps its place as well.
    for (Integer i = 0; !found && i <= (area.Right - w - left) / 6; ++i)
        for (Integer j = 0; !found && j <= (area.Bottom - h - top) / 12; ++j) {
            // From (100, 100) the inner loop tries (112, 112), (124, 124) and so on, then the
            // outer one starts again at (106, 100). The limit of i leaves out the 12 * j part, so
            // x + w can pass the right edge; accept turns such places down.
            const Integer x = left + 6 * i + 12 * j;
            const Integer y = top + 12 * j;
            found = accept(x, y, TPoint(x + w, y + h));
        }
    // Then left and up.
    for (Integer i = 1; !found && i >= (area.Left - left) / 6; --i)
        for (Integer j = 1; !found && j >= (area.Top - top) / 12; --j) {
            const Integer x = left - 6 * i - 12 * j;
            const Integer y = top - 12 * j;
            found = accept(x, y, TPoint(x, y));
        }
    Log(BaseFormPlacementLine("END_INIT_FORM", TWHRect{result.Left, result.Top, w, h}, aFormDPI, scrDPI));
    return result;
}

// ---------------------------------------------------------------- TBaseForm

TBaseForm::TBaseForm(TComponent *aOwner, TBaseFormInfo *aSizeInfo, TBaseFormOptions aOptions)
    : TForm(aOwner), FScaler(std::make_unique<TDPIScaler>(96)), FSizeInfo(aSizeInfo), FBaseFormOptions(aOptions)
{
    // The window is not owned by another, and with this option it has a task-bar entry
    // even when its border is a tool window's.
    if (FBaseFormOptions & bfoNoTaskBarButton)
        SetFormTaskBarButton(this, true);
    // Nothing set here reaches the record, since MayRecord waits for bfsFullCreateDone.
    // FInitedPosition keeps the 96-dpi size, and px converts it for the window.
    if (FSizeInfo) {
        FInitedPosition = PlaceNewForm(FSizeInfo->lastFormSize(), FScaler->getCurrentDPI(), this);
        SetBounds(FInitedPosition.Left, FInitedPosition.Top, FScaler->px(FInitedPosition.Width),
                  FScaler->px(FInitedPosition.Height));
    }
}

TBaseForm::~TBaseForm() = default;

bool TBaseForm::IsFormActive() const
{
    // FIsActive is needed besides Active(), because an activation that came while
    // ActivateLockCount was above 0 does not count.
    return Active() && WindowState() != wsMinimized && FIsActive;
}

void TBaseForm::doCreateDoneAndShow(bool aMinimizedCreation)
{
    // Counted before the work, so a call made from within the first show, or after one that
    // raised, takes the short branch and does not run LoadFromIni again.
    ++FCreateDoneAndShowCount;
    if (FCreateDoneAndShowCount > 1) {
        Log(ClassName() + QStringLiteral("..doCreateDoneAndGOONTOP(..)"));
        // Clears the minimized bit alone, so a window that was maximized before comes back
        // maximized.
        if (WindowState() == wsMinimized && !aMinimizedCreation && FWidget)
            FWidget->setWindowState(FWidget->windowState() & ~Qt::WindowMinimized);
        if (!Visible())
            Show();
        if (FWidget) {
            FWidget->raise();
            FWidget->activateWindow();
        }
        return;
    }
    Log(ClassName() + QStringLiteral("..doCreateDoneAndShow(..)"));
    FBaseFormStates |= bfsIgnoreSizeAndPosSaving | bfsFirstTimeDoCeatedRunned;
    // The record takes the place actually chosen without counting a change: a form the user leaves
    // alone causes no write on closing, and the next form of the section starts its search from
    // here.
    if (FSizeInfo)
        FSizeInfo->setLastFormSizeQuiet(FInitedPosition);
    // Runs on both ways out. Without it after an exception, bfsIgnoreSizeAndPosSaving would stay
    // set and the form would record nothing later.
    const auto finish = [this] {
        FBaseFormStates &= ~(bfsFirstTimeDoCeatedRunned | bfsIgnoreSizeAndPosSaving);
        FBaseFormStates |= bfsFullCreateDone;
    };
    try {
        if (FSizeInfo && WindowState() != wsMaximized) {
            // Sets the size again at the scaler's present density; the corner stays where it is
            // now.
            SetBounds(Left(), Top(), FScaler->px(FInitedPosition.Width), FScaler->px(FInitedPosition.Height));
            Log(ClassName() + QStringLiteral("..setBounds(w=%1..h=%2)").arg(Width()).arg(Height()));
        }
        // Comes before LoadFromIni, so descendants read their settings into a form that has
        // already been through the scaling.
        ApplyFormDPI(this);
        LoadFromIni();
        const bool maximized = FSizeInfo && FSizeInfo->lastMaximixed();
        if (aMinimizedCreation) {
            // Shown minimized without taking the focus; restoring it brings back the
            // maximized window when it was one.
            FWidget->setAttribute(Qt::WA_ShowWithoutActivating, true);
            FWidget->setWindowState(maximized ? (Qt::WindowMinimized | Qt::WindowMaximized) : Qt::WindowMinimized);
            SetVisible(true);
            // Cleared again, or later shows would not activate the window either.
            FWidget->setAttribute(Qt::WA_ShowWithoutActivating, false);
        } else {
            if (maximized)
                SetWindowState(wsMaximized);
            Show();
        }
        Log(ClassName() + QStringLiteral("..getValue(w=%1..h=%2)").arg(Width()).arg(Height()));
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

bool TBaseForm::MayRecord() const
{
    // The wsNormal test keeps maximized and minimized bounds out of the record, so the last normal
    // ones survive. bfsWndPosChanging shuts out moves handled inside a size message, and FIsActive
    // those made while the form is inactive.
    return Visible() && FIsActive && FSizeInfo && !(FBaseFormStates & (bfsIgnoreSizeAndPosSaving | bfsWndPosChanging))
           && (FBaseFormStates & bfsFullCreateDone) && WindowState() == wsNormal;
}

void TBaseForm::WndProc(TMessage &aMessage)
{
    switch (aMessage.Msg) {
    case WM_MOVE:
        TForm::WndProc(aMessage);
        if (MayRecord()) {
            FSizeInfo->setLastLT(Left(), Top());
            FSizeInfo->setLastMaximixed(false);
        }
        return;
    case WM_SIZE: {
        // A change of the window state comes as a size message of its kind: the maximized
        // flag follows it while the user works with the form.
        const TWindowState now = aMessage.WParam == SIZE_MAXIMIZED   ? wsMaximized
                                 : aMessage.WParam == SIZE_MINIMIZED ? wsMinimized
                                                                     : wsNormal;
        const TWindowState before = FLastWindowState;
        // Kept up to date even while recording is off, because the next size message compares with
        // it.
        FLastWindowState = now;
        FBaseFormStates |= bfsWndPosChanging;
        try {
            TForm::WndProc(aMessage);
        } catch (...) {
            FBaseFormStates &= ~bfsWndPosChanging;
            throw;
        }
        FBaseFormStates &= ~bfsWndPosChanging;
        // Maximizing a normal window sets the flag; minimizing it afterwards leaves the flag set,
        // so the section still counts as maximized. MayRecord cannot decide this, as it refuses a
        // maximized window.
        if (now != before && Visible() && FIsActive && FSizeInfo && !(FBaseFormStates & bfsIgnoreSizeAndPosSaving)
            && (FBaseFormStates & bfsFullCreateDone)) {
            if (now == wsNormal)
                FSizeInfo->setLastMaximixed(false);
            else if (now == wsMaximized)
                FSizeInfo->setLastMaximixed(true);
        }
        if (MayRecord()) {
            // Stored free of density: 900 pixels at 144 dpi are recorded as 600.
            FSizeInfo->setLastWH(FScaler->pxTo96(Width()), FScaler->pxTo96(Height()));
            FSizeInfo->setLastMaximixed(false);
        }
        return;
    }
    case WM_ACTIVATE:
        TForm::WndProc(aMessage);
        ActivationChanged(aMessage.WParam == kBaseFormWaActive || aMessage.WParam == kBaseFormWaClickActive);
        return;
    case WM_DPICHANGED:
        TForm::WndProc(aMessage);
        doAfterDPIChanged();
        return;
    default:
        TForm::WndProc(aMessage);
        return;
    }
}

void TBaseForm::ActivationChanged(bool aActive)
{
    const bool was = FIsActive;
    // An activation dropped by the lock is not made up for when ActivateLockCount falls again;
    // FIsActive waits for the next WM_ACTIVATE.
    FIsActive = aActive && WindowState() != wsMinimized && ActivateLockCount <= 0;
    // FIsActive is already set here, so a correction by EnsureOnWorkArea can pass MayRecord and be
    // kept.
    if (!was && FIsActive)
        EnsureOnWorkArea();
}

void TBaseForm::EnsureOnWorkArea()
{
    if (WindowState() != wsNormal)
        return;
    TMonitor monitor;
    if (!Screen().MonitorFromRect(BoundsRect(), monitor, mdNearest))
        return;
    const TRect area = monitor.WorkareaRect;
    Integer left = Left();
    Integer top = Top();
    // At least 40 pixels of the width must stay in view. With an area from 0 to 1920 and a width
    // of 600, a left of -570 shows 30 and becomes 0; a left of 1890 also shows 30 and becomes
    // 1320.
    if (left + Width() - 40 < area.Left)
        left = area.Left;
    if (left + 40 > area.Right)
        left = area.Right - Width();
    if (top > area.Bottom)
        top = area.Top - Height();
    // A top above the area would put the caption out of the mouse's reach.
    if (top < area.Top)
        top = area.Top;
    if (left != Left() || top != Top())
        SetBounds(left, top, Width(), Height());
}

void TBaseForm::SaveToIni()
{
    if (FSizeInfo && FSizeInfo->ChangeCount() > 0)
        FSizeInfo->saveToIni();
}

bool TBaseForm::CloseQuery()
{
    // Saved before the base is asked, so the settings are written even if the close is then
    // refused. The call is virtual and takes in what descendants save.
    SaveToIni();
    return TForm::CloseQuery();
}

void TBaseForm::ScaleForPPI(Integer aNewPPI)
{
    // The scaler follows after the base call: set beforehand, it would make a ChangeScale to the
    // same density return at once.
    TForm::ScaleForPPI(aNewPPI);
    FScaler->setCurrentPPI(aNewPPI);
}

void TBaseForm::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    // A form already at density aM must not be scaled a second time.
    if (aM == FScaler->getCurrentDPI())
        return;
    // The ordinary scaling leaves size limits, tree columns and status panels as they were.
    ScaleFormWithComponents(this, aM, aD, [&] { TForm::ChangeScale(aM, aD, aIsDpiChange); });
    // Updated last, so the test above and any conversion during the scaling still see the old
    // density.
    if (aM != aD)
        FScaler->setCurrentPPI(aM);
}
