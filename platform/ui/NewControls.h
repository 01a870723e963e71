#pragma once
// Making a window's controls: one at a time (NewControl), or written as a table: a row names the kind of control and the member
// that keeps it, its parent (the window or the control of an earlier row), its alignment,
// its bounds and its caption. MakeControls walks the rows in order, so the controls are made
// and set in the order they are written; what a row cannot say (events, a kind's own
// properties) the window sets after the walk, through the members.
#include "platform/ui/WinControl.h"

#include <QString>

#include <array>
#include <cstddef>
#include <type_traits>

// A new control of type T placed in aParent at the given bounds; the parent frees it. The
// owner, when given, only names it (see the ownership rule in DESIGN.md).
template <class T>
T *NewControl(TComponent *aOwner, TWinControl *aParent, Integer aLeft, Integer aTop, Integer aWidth, Integer aHeight)
{
    auto *control = new T(aOwner);
    control->SetParent(aParent);
    control->SetBounds(aLeft, aTop, aWidth, aHeight);
    return control;
}

template <class T>
T *NewControl(TWinControl *aParent, Integer aLeft, Integer aTop, Integer aWidth, Integer aHeight)
{
    return NewControl<T>(nullptr, aParent, aLeft, aTop, aWidth, aHeight);
}

// A bound a row leaves as the control was made.
inline constexpr Integer kRowKeeps = -32768;
// The parent of a row whose control sits on the window itself.
inline constexpr int kRowOnWindow = -1;

template <class TWindow>
struct TControlRow
{
    // Makes the control (the kind) for its parent and stores it in the window's member.
    TControl *(*Make)(TWindow &aWindow, TWinControl *aParent);
    int Parent = kRowOnWindow;
    TAlign Align = alNone;
    Integer Left = kRowKeeps;
    Integer Top = kRowKeeps;
    Integer Width = kRowKeeps;
    Integer Height = kRowKeeps;
    // nullptr: the caption it was made with.
    const char16_t *Caption = nullptr;
};

// The kind of a row: a control of the member's type, owned (named) by the window when
// aOwned, kept in that member.
template <auto Member, bool aOwned = true, class TWindow>
TControl *RowMember(TWindow &aWindow, TWinControl *)
{
    using TKind = std::remove_pointer_t<std::remove_reference_t<decltype(aWindow.*Member)>>;
    auto *control = new TKind(aOwned ? &aWindow : nullptr);
    aWindow.*Member = control;
    return control;
}

// The kind of a row whose control the window keeps no member for (the answer of
// MakeControls holds it).
template <class TKind, bool aOwned = true, class TWindow>
TControl *RowOf(TWindow &aWindow, TWinControl *)
{
    return new TKind(aOwned ? &aWindow : nullptr);
}

// The kind of a row whose control its parent names (a panel's parts that a scaling walk
// reaches through the panel), kept in the window's member.
template <auto Member, class TWindow>
TControl *RowMemberOfParent(TWindow &aWindow, TWinControl *aParent)
{
    using TKind = std::remove_pointer_t<std::remove_reference_t<decltype(aWindow.*Member)>>;
    auto *control = new TKind(aParent);
    aWindow.*Member = control;
    return control;
}

// The controls of the rows, made in order; the answer holds each row's control. A part of
// the window built on a panel of its own gives that panel as aBase: its kRowOnWindow rows go
// there.
template <class TWindow, std::size_t N>
std::array<TControl *, N> MakeControls(TWindow &aWindow, const TControlRow<TWindow> (&aRows)[N], TWinControl *aBase = nullptr)
{
    std::array<TControl *, N> made{};
    for (std::size_t i = 0; i < N; ++i) {
        const TControlRow<TWindow> &row = aRows[i];
        TWinControl *parent = aBase ? aBase : &aWindow;
        if (row.Parent != kRowOnWindow)
            parent = static_cast<TWinControl *>(made[static_cast<std::size_t>(row.Parent)]);
        TControl *control = row.Make(aWindow, parent);
        made[i] = control;
        control->SetParent(parent);
        if (row.Align != alNone)
            control->SetAlign(row.Align);
        if (row.Left != kRowKeeps && row.Top != kRowKeeps && row.Width != kRowKeeps && row.Height != kRowKeeps) {
            control->SetBounds(row.Left, row.Top, row.Width, row.Height);
        } else {
            if (row.Left != kRowKeeps)
                control->SetLeft(row.Left);
            if (row.Top != kRowKeeps)
                control->SetTop(row.Top);
            if (row.Width != kRowKeeps)
                control->SetWidth(row.Width);
            if (row.Height != kRowKeeps)
                control->SetHeight(row.Height);
        }
        if (row.Caption)
            control->SetCaption(QString::fromUtf16(row.Caption));
    }
    return made;
}
