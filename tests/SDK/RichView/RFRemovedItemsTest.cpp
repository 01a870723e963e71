// An item removed from inside one of its own events (a click on a button, Enter in an edit
// item, the pointer coming over it, a drop on it) finishes that event on live memory and is
// freed once the event has returned: the events are sent as a user makes them.
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFIButton.h"
#include "platform/ui/StdCtrls.h"
#include "tests/SDK/RichView/RFTestKit.h"
#include "tests/SDK/RichView/RFViewKit.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QTest>

#include <functional>
#include <ostream>

using namespace rftest;
using kyttest::RenderWidget;

namespace rfremoved {

// How many items of the kinds below were freed.
int GFreedItems = 0;

class TCountedButton : public TRFIButton
{
public:
    using TRFIButton::TRFIButton;
    ~TCountedButton() override { ++GFreedItems; }
    static TRFIButton *Create(TRFItems *aParent) { return new TCountedButton(aParent); }
};

class TCountedEdit : public TRFIEditText
{
public:
    using TRFIEditText::TRFIEditText;
    ~TCountedEdit() override { ++GFreedItems; }
    static TRFIButton *Create(TRFItems *aParent) { return new TCountedEdit(aParent); }
};

// A leaf the pointer can be over; it tells when the pointer comes.
class TCountedLeaf : public TFixedItem
{
public:
    TCountedLeaf(TRFItems *aParent) : TFixedItem(aParent, 120, 30) { Include(dipMouseCapture); }
    ~TCountedLeaf() override { ++GFreedItems; }
    void WndProc(TMessage &aMessage) override
    {
        TFixedItem::WndProc(aMessage);
        if (aMessage.Msg == RFM_MOUSE_ENTER && OnEnter)
            OnEnter();
    }
    std::function<void()> OnEnter;
};

enum TRemovedBy { rbClick, rbKey, rbHover, rbDrop };

struct TRemovedCase
{
    const char *Name;
    TRemovedBy By;
};

void PrintTo(const TRemovedCase &aCase, std::ostream *aOut)
{
    *aOut << aCase.Name;
}

class RFRemovedItems : public ::testing::TestWithParam<TRemovedCase>
{
protected:
    void SetUp() override { GFreedItems = 0; }
    void TearDown() override { QCursor::setPos(FSavedPointer); }
    QPoint FSavedPointer = QCursor::pos();
};

TEST_P(RFRemovedItems, TheItemGoesWhenItsOwnEventHasReturned)
{
    TFormView v(320, 200);
    // A control to drag from, beside the view.
    v.Form->SetBounds(0, 0, 480, 200);
    auto *source = new TEdit(v.Form.get());
    source->SetParent(v.Form.get());
    source->SetBounds(340, 10, 120, 24);
    v.Form->Show();
    TRFItem *item = nullptr;
    v.View->BeginUpdate();
    auto *box = new TRFIDiv(v.View->Items());
    v.View->Items()->AddItem(box, true);
    box->AddText(QStringLiteral("before"), 0, -1, true);
    switch (GetParam().By) {
    case rbClick: item = TRFIButton::addButton(box, QStringLiteral("Написать"), 0, rfbdsStaticLinkButton, TCountedButton::Create); break;
    case rbKey: item = TRFIButton::addButton(box, QString(), 0, rfbdsNone, TCountedEdit::Create); break;
    case rbHover:
    case rbDrop: {
        auto *leaf = new TCountedLeaf(box);
        box->AddItem(leaf, true);
        item = leaf;
        break;
    }
    }
    item->setBreakLineInfo(true, true);
    box->AddText(QStringLiteral("after"), 0, -1, true);
    v.View->EndUpdate();
    v.View->ScrollTo(0);
    ASSERT_NE(item, nullptr);
    const TRect r = item->ItemRect(false);
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - v.View->ScrollY());

    // The event removes the item, and the rest of the event (the item's own code, the view's
    // after it) still finds it whole.
    int removed = 0, freedWhileInside = -1;
    const auto removeItem = [&] {
        if (removed++ > 0)
            return;
        box->DeleteItem(box->IndexOf(item));
        freedWhileInside = GFreedItems;
    };
    switch (GetParam().By) {
    case rbClick:
        static_cast<TRFIButton *>(item)->OnClick = [&](TRFItem *) { removeItem(); };
        QTest::mouseClick(v.W(), Qt::LeftButton, {}, at);
        break;
    case rbKey: {
        auto *edit = static_cast<TRFIEditText *>(item);
        edit->OnEnterPress = [&](TRFItem *, Word) { removeItem(); };
        RenderWidget(v.W());
        ASSERT_NE(edit->EditControl(), nullptr);
        QTest::keyClick(edit->EditControl()->Widget(), Qt::Key_Return);
        break;
    }
    case rbHover:
        static_cast<TCountedLeaf *>(item)->OnEnter = removeItem;
        QTest::mouseMove(v.W(), at);
        break;
    case rbDrop:
        v.View->OnDragOver = [&](TComponent *, TComponent *, Integer, Integer, TDragState, bool &aAccept) { aAccept = true; };
        v.View->OnDragDrop = [&](TComponent *, TComponent *, Integer X, Integer Y) {
            TRFItem *near = nullptr;
            if (v.View->GetIsPointIn(X, Y, near) == 0 && near == item)
                removeItem();
        };
        source->BeginDrag(true);
        QTest::mouseMove(source->Widget(), at - QPoint(340, 10));
        QTest::mouseRelease(source->Widget(), Qt::LeftButton, {}, at - QPoint(340, 10));
        break;
    }
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(freedWhileInside, 0);
    // Once the event returned the item is freed, and it is not in the tree.
    EXPECT_EQ(GFreedItems, 1);
    EXPECT_EQ(v.View->KeptRemovedItems(), 0);
    EXPECT_EQ(box->Count(), 2);
    EXPECT_EQ(v.View->ItemUnderMouse(), nullptr);
    EXPECT_EQ(v.View->ItemMousePressed(), nullptr);
    EXPECT_EQ(v.View->LastClickedItem(), nullptr);
    // The view goes on: it formats and paints what is left.
    v.View->Format(false);
    RenderWidget(v.W());
}

INSTANTIATE_TEST_SUITE_P(Events, RFRemovedItems,
                         ::testing::Values(TRemovedCase{"Click", rbClick}, TRemovedCase{"Key", rbKey},
                                           TRemovedCase{"Hover", rbHover}, TRemovedCase{"Drop", rbDrop}),
                         [](const ::testing::TestParamInfo<TRemovedCase> &aInfo) { return std::string(aInfo.param.Name); });

// An item removed outside any event goes at once, as before.
TEST(RFRemovedItemsOutside, AnItemRemovedByCodeIsFreedAtOnce)
{
    GFreedItems = 0;
    TFormView v(200, 100);
    auto *leaf = new TCountedLeaf(v.View->Items());
    v.View->Items()->AddItem(leaf, true);
    v.View->Items()->DeleteItem(0);
    EXPECT_EQ(GFreedItems, 1);
    EXPECT_EQ(v.View->KeptRemovedItems(), 0);
}

} // namespace rfremoved
