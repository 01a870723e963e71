#include "SDK/Controls/PopupListbox.h"

#include "platform/ui/ControlWidget.h"

TPopupListbox::TPopupListbox(TComponent *aOwner) : TCustomListBox(aOwner)
{
    FVisible = false;
    // A press in the list must leave the focus in the edit.
    TabStop = false;
    EnsureWidget();
}

QWidget *TPopupListbox::CreateWidget()
{
    // Above every window, no task-bar button, and never active: the edit keeps the focus
    // (and the list draws its selection as the one in use all the same).
    auto *w = new TControlWidget(this, nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    w->setAttribute(Qt::WA_ShowWithoutActivating, true);
    w->setFocusPolicy(Qt::NoFocus);
    w->setAttribute(Qt::WA_X11DoNotAcceptFocus, true);
    // The row under the pointer follows it without a button held.
    w->setMouseTracking(true);
    return w;
}

void TPopupListbox::Popup()
{
    SetVisible(true);
    Widget()->show();
}

Integer TPopupListbox::GetItemHeight()
{
    // A text's height is the font's full line height, whatever the letters.
    return Font().Metrics().tmHeight;
}

void TPopupListbox::SetEntries(const TDropItems &aItems)
{
    Items().BeginUpdate();
    Items().Clear();
    for (Integer i = 0; i < aItems.Count(); ++i)
        Items().AddObject(aItems.Strings[i], aItems.Object(i));
    Items().EndUpdate();
}

void TPopupListbox::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    TCustomListBox::MouseMove(aShift, aX, aY);
    const Integer i = ItemAtPos(Point(aX, aY), true);
    if (i >= 0 && i == FIgnoredHoverRow)
        return;
    FIgnoredHoverRow = -1;
    if (i >= 0 && i != ItemIndex())
        SetItemIndex(i);
}

void TPopupListbox::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TCustomListBox::MouseUp(aButton, aShift, aX, aY);
    const bool inside = ClientRect().Contains(Point(aX, aY));
    if (OnCloseUp)
        OnCloseUp(inside);
}
