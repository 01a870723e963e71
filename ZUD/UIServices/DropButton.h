#pragma once
// What a drop-down opens from: a control (a speed or split button, any TControl), a button
// item of a rich-item view, or none. Compared by identity only.
#include <cstddef>

class TControl;
class TRFIButton;

// A drop button: a control, a button item of a rich-item view, or none.
struct TDropButton
{
    TControl *Control = nullptr;
    TRFIButton *Item = nullptr;

    TDropButton() = default;
    TDropButton(std::nullptr_t) {}
    TDropButton(TControl *aControl) : Control(aControl) {}
    TDropButton(TRFIButton *aItem) : Item(aItem) {}
    explicit operator bool() const { return Control || Item; }
    bool operator==(const TDropButton &aOther) const { return Control == aOther.Control && Item == aOther.Item; }
};

