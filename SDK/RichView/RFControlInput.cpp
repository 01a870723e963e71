// The view's vertical scroll bar, its hint per item, the context menu of the clicked item
// and the applying of auto height after a batch.
#include "SDK/RichView/RFControl.h"

#include "platform/ui/Menus.h"
#include "platform/ui/ScrollBar.h"

namespace {
constexpr Integer kScrollLinePx = 10;
}

void TRFControl::SetDisableScrollBar(bool aValue)
{
    if (aValue == FDisableScrollBar)
        return;
    FDisableScrollBar = aValue;
    UpdateScrollBars();
}

void TRFControl::UpdateScrollBars()
{
    if (FUpdateCount > 0) {
        FUpdateInfo.nowCalled |= rfucScrollChange;
        return;
    }
    // Showing or hiding the bar changes the client width and so re-formats, which comes
    // back here: the outer call sets the values for the final layout.
    if (FInScrollBarUpdate || !HandleAllocated())
        return;
    const bool show = !FDisableScrollBar && FTotalHeight > TControl::ClientHeight();
    if (!show && !HasVertScrollBar()) {
        FUpdateInfo.lastScrollBarYShown = false;
        return;
    }
    FInScrollBarUpdate = true;
    try {
        TControlScrollBar *bar = VertScrollBar();
        bar->SetVisible(show);
        TScrollInfo si;
        if (bar->Visible()) {
            si.Max = FTotalHeight;
            si.Page = std::max(0, TControl::ClientHeight());
            si.Pos = FScrollY;
        }
        bar->SetScrollInfo(si, true);
        FUpdateInfo.lastScrollBarYShown = bar->Visible();
    } catch (...) {
        FInScrollBarUpdate = false;
        throw;
    }
    FInScrollBarUpdate = false;
}

void TRFControl::DoVScroll(int aCode, Integer aTrackPos16)
{
    // The message carries only 16 bits of the position; the bar has all of it.
    const Integer track = HasVertScrollBar() ? VertScrollBar()->TrackPos() : aTrackPos16;
    switch (aCode) {
    case SB_LINEUP: ScrollTo(FScrollY - kScrollLinePx, true); break;
    case SB_LINEDOWN: ScrollTo(FScrollY + kScrollLinePx, true); break;
    case SB_PAGEUP: ScrollTo(FScrollY - TControl::ClientHeight(), true); break;
    case SB_PAGEDOWN: ScrollTo(FScrollY + TControl::ClientHeight(), true); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: ScrollTo(track, true); break;
    case SB_TOP: ScrollTo(0, true); break;
    case SB_BOTTOM: ScrollTo(FTotalHeight, true); break;
    default: break;
    }
}

void TRFControl::DoApplyAutoHeight()
{
    UpdateScrollBars();
    if (FAutoHeightInfo)
        FAutoHeightInfo->apply();
    NotifyVisibleItems(false);
}

void TRFControl::DoHintShow(THintInfo &aInfo)
{
    const TPoint p = ScreenToClient(aInfo.CursorPos);
    TRFItem *near = nullptr;
    if (GetIsPointIn(p.X, p.Y, near) == 0 && near) {
        aInfo.HintStr = near->GetHint();
        // The hint is asked for again once the pointer leaves this item.
        aInfo.CursorRect = near->ItemPaintRect(false);
    } else {
        aInfo.HintStr.clear();
    }
}

TPopupMenu *TRFControl::GetPopupMenu()
{
    for (TRFItem *it = FLastClickedItem; it; it = it->Parent())
        if (TPopupMenu *m = it->GetPopupMenu(FLastClickedItem))
            return m;
    return TDPIAwareCustomControl::GetPopupMenu();
}

bool TRFControl::InputWndProc(TMessage &aMessage)
{
    switch (aMessage.Msg) {
    case WM_VSCROLL:
        DoVScroll(LOWORD(aMessage.WParam), HIWORD(aMessage.WParam));
        return true;
    case CM_HINTSHOW:
        TDPIAwareCustomControl::WndProc(aMessage);
        if (aMessage.LParam)
            DoHintShow(*reinterpret_cast<THintInfo *>(aMessage.LParam));
        return true;
    case WM_SIZE:
        BeginUpdate();
        try {
            TDPIAwareCustomControl::WndProc(aMessage);
            Format(true);
        } catch (...) {
            EndUpdate();
            throw;
        }
        EndUpdate();
        return true;
    case RFCM_APPLY_AUTO_HEIGHT:
        DoApplyAutoHeight();
        return true;
    default:
        return false;
    }
}
