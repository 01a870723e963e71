// Which control a click gives the keyboard focus to: the controls the user types or selects
// in take it; containers, the form's client area and speed buttons leave it with the focused
// control, whose selected text stays selected (a toolbar button acts on that selection).
#include "platform/ui/Buttons.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/Memo.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/UiHarness.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct TClickFocusCase {
    const char *Name;
    // Puts the clicked control on the form at (200, 10, 380, 110) and says whether a click
    // on it takes the focus from the edit.
    std::function<TWinControl *(TForm *, bool &aClicked)> Make;
    bool TakesFocus;
};

template <class T>
T *Place(TWinControl *aParent, const TRect &aBounds)
{
    auto *c = new T(aParent);
    c->SetParent(aParent);
    c->SetBoundsRect(aBounds);
    return c;
}

TWinControl *Windowed(TWinControl *aControl, bool &aClicked)
{
    aControl->OnClick = [&aClicked](TComponent *) { aClicked = true; };
    return aControl;
}

const TRect kTarget(200, 10, 380, 110);

const TClickFocusCase kCases[] = {
    {"panel", [](TForm *f, bool &c) { return Windowed(Place<TPanel>(f, kTarget), c); }, false},
    {"group box", [](TForm *f, bool &c) { return Windowed(Place<TGroupBox>(f, kTarget), c); }, false},
    {"speed button on a panel",
     [](TForm *f, bool &c) -> TWinControl * {
         auto *bar = Place<TPanel>(f, kTarget);
         auto *b = new TSpeedButton(bar);
         b->SetParent(bar);
         b->SetBounds(0, 0, 180, 100);
         b->OnClick = [&c](TComponent *) { c = true; };
         return bar;
     },
     false},
    {"form's client area", [](TForm *, bool &c) -> TWinControl * { c = true; return nullptr; }, false},
    {"edit", [](TForm *f, bool &c) { return Windowed(Place<TEdit>(f, kTarget), c); }, true},
    {"memo", [](TForm *f, bool &c) { return Windowed(Place<TMemo>(f, kTarget), c); }, true},
    {"list box", [](TForm *f, bool &c) { return Windowed(Place<TListBox>(f, kTarget), c); }, true},
    {"button", [](TForm *f, bool &c) { return Windowed(Place<TButton>(f, kTarget), c); }, true},
    {"check box", [](TForm *f, bool &c) { return Windowed(Place<TCheckBox>(f, kTarget), c); }, true},
};

TEST(ClickFocusTest, AClickFocusesOnlyAControlThatTakesTheFocusAndTheEditKeepsItsSelection)
{
    for (const TClickFocusCase &row : kCases) {
        SCOPED_TRACE(row.Name);
        auto form = std::make_unique<TForm>();
        form->SetBounds(0, 0, 400, 200);
        auto *edit = Place<TEdit>(form.get(), TRect(10, 10, 190, 34));
        edit->SetText(QStringLiteral("выделенный текст"));
        bool clicked = false;
        TWinControl *target = row.Make(form.get(), clicked);
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
        edit->SetFocus();
        ASSERT_TRUE(kyttest::WaitUntil([&] { return edit->Focused(); }));
        edit->SetSelStart(0);
        edit->SetSelLength(10);
        const QPoint at = target ? QPoint(kTarget.Left + 20, kTarget.Top + 20) : QPoint(200, 150);
        QTest::mouseClick(form->Widget()->windowHandle(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return clicked; }));
        if (row.TakesFocus) {
            EXPECT_TRUE(kyttest::WaitUntil([&] { return target->Focused(); }));
            EXPECT_FALSE(edit->Focused());
        } else {
            EXPECT_TRUE(edit->Focused());
            EXPECT_FALSE(target && target->Focused());
            EXPECT_EQ(edit->SelText(), QStringLiteral("выделенный"));
        }
    }
}

} // namespace
