// Button items on a view driven by real mouse and key input offscreen: clicks of enabled
// and disabled buttons, the latch groups, the colour drawers per state, what an image change
// costs, the check box's events, the hosted edit of the edit-text item, and the drop-up menu
// placing itself over the control that opened it.
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFLikeDropUpMenu.h"
#include "SDK/RichView/RFPaint.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "tests/SDK/RichView/RFViewKit.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QTest>

#include <string>
#include <vector>

using namespace rftest;
using kyttest::ColorAt;
using kyttest::RenderWidget;
using kyttest::WaitUntil;

namespace rfbutton {

// The position in this table is the image index in the list built below, so a test that gives a
// button image 2 looks for colour 2, blue, in the rendered pixels.
const TColor kButtonImageColors[] = {RGBColor(255, 0, 0), RGBColor(0, 160, 0), RGBColor(0, 0, 255), RGBColor(200, 120, 0),
                               RGBColor(90, 0, 140)};

// Solid 16 x 16 squares, one per colour above.
std::unique_ptr<TImageList> ButtonSolidImages()
{
    auto list = std::make_unique<TImageList>(16, 16);
    for (TColor c : kButtonImageColors) {
        QImage img(16, 16, QImage::Format_ARGB32);
        // QColor built from three channels is fully opaque, so a pixel taken inside a square reads
        // exactly the table's colour and the tests can compare without tolerance.
        img.fill(QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
        list->AddImage(img);
    }
    return list;
}

// Fixture shared by the button tests: a shown 320 x 200 view that fills itself through Build,
// drives the mouse over items and reads back pixels. Points are worked out from the current layout
// on each call, so they follow items that moved or changed size.
struct TButtonView : TFormView
{
    std::unique_ptr<TImageList> Images = ButtonSolidImages();
    // Counts finished formats. Tests take the value beforehand and compare with it later, because
    // building the view already formats it and the absolute number means nothing.
    int Formatted = 0;
    // The pointer is shared by the tests of this process: put it back afterwards.
    QPoint SavedPointer = QCursor::pos();

    TButtonView() : TFormView(320, 200)
    {
        View->OnFormatted = [this](TComponent *) { ++Formatted; };
        Form->Show();
    }
    ~TButtonView() { QCursor::setPos(SavedPointer); }

    // Appends one button to the view's items. Without aImage the button has no picture at all;
    // aClass takes a factory function for a derived item, and the caller may then cast the result
    // to that class.
    TRFIButton *Add(const QString &aCaption, TRFButtonDrawStyle aStyle, Integer aImage = -1,
                    TClassOfRFIButton aClass = nullptr)
    {
        TRFIButton *b = TRFIButton::addButton(View->Items(), aCaption, 0, aStyle, aClass);
        // Index 0 is a real image, so only negative values mean "no image".
        if (aImage >= 0)
            b->setImage(aImage, Images.get(), 3, rfilImageLeft);
        return b;
    }
    // Puts the additions inside one update, so the layout is made for the whole batch. Tests read
    // widths and positions as soon as this returns. It can be called again on the same view, and
    // then adds to what is there.
    void Build(const std::function<void()> &aFill)
    {
        View->BeginUpdate();
        aFill();
        View->EndUpdate();
        View->ScrollTo(0);
    }
    // Midpoint of the whole item, margins included, moved from document to widget coordinates by
    // taking off the vertical scroll. The halves are truncated: edges 10 and 51 give 30.
    QPoint CenterOf(TRFItem *aItem) const
    {
        const TRect r = aItem->ItemRect(true);
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - View->ScrollY());
    }
    // The middle of the item's content (where an image-only button shows its image).
    QPoint ContentCenterOf(TRFIStatic *aItem) const
    {
        const TRect r = aItem->ItemPaintRect(true);
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
    void Hover(TRFItem *aItem) { QTest::mouseMove(W(), CenterOf(aItem)); }
    // The pointer is moved to the item before the press, so the view handles a hover first, as
    // with a real mouse. Disabled items get the same input as enabled ones.
    void Click(TRFItem *aItem)
    {
        Hover(aItem);
        QTest::mouseClick(W(), Qt::LeftButton, {}, CenterOf(aItem));
    }
    // Each call renders the widget anew, so a check made right after a state change reads the new
    // state without waiting for a paint event.
    TColor At(const QPoint &aPoint) { return ColorAt(RenderWidget(W()), aPoint.x(), aPoint.y()); }
};

// Compares channel by channel, not by summed distance: with tolerance 2, a channel of 100 matches
// 102 but not 103, and one channel out of range is enough to fail. Blended colours need this,
// because rounding may differ by a step.
bool ButtonNear(TColor a, TColor b, int aTolerance = 2)
{
    return std::abs(int(GetRValue(a)) - int(GetRValue(b))) <= aTolerance &&
           std::abs(int(GetGValue(a)) - int(GetGValue(b))) <= aTolerance &&
           std::abs(int(GetBValue(a)) - int(GetBValue(b))) <= aTolerance;
}

// A colour drawn at alpha (0..255) over white.
TColor ButtonOverWhite(TColor aColor, int aAlpha)
{
    // Moves each channel from white towards the colour by aAlpha/255. At alpha 76 a channel of 0
    // becomes 255 - 76 = 179 and one of 255 stays 255, so red turns into (255, 179, 179). Alpha
    // 255 gives the colour itself back.
    auto ch = [aAlpha](int c) { return 255 + (c - 255) * aAlpha / 255; };
    return RGBColor(ch(GetRValue(aColor)), ch(GetGValue(aColor)), ch(GetBValue(aColor)));
}

} // namespace rfbutton

using namespace rfbutton;

TEST(RFIButtonTest, ADisabledButtonGivesNoClickAndDrawsFaded)
{
    TButtonView v;
    TRFIButton *on = nullptr;
    TRFIButton *off = nullptr;
    v.Build([&] {
        on = v.Add(QString(), rfbdsNone, 0);
        off = v.Add(QString(), rfbdsNone, 0);
        off->SetUrlID(v.View->GetUrlID(QStringLiteral("https://kyt.example/b")));
    });
    auto menu = std::make_unique<TPopupMenu>();
    // One entry is added, so that the menu staying closed cannot be put down to its being empty.
    menu->Items()->Add(new TMenuItem(menu.get()));
    std::vector<std::string> events;
    on->OnClick = [&](TRFItem *) { events.push_back("on"); };
    off->OnClick = [&](TRFItem *) { events.push_back("off"); };
    // The item handler and the view handler write to the same list, which makes their order part
    // of the check: the button's own OnClick comes before the view's OnItemClick.
    v.View->OnItemClick = [&](TRFItem *aItem) { events.push_back(aItem == on ? "item on" : "item off"); };
    v.View->OnLinkClick = [&](TComponent *, TRFItem *) { events.push_back("link"); };

    // The disabled button has a link, a menu and a click handler, so every route a click could
    // take is open to it and must be refused because of the disabled state alone.
    off->SetEnabled(false);
    off->SetDropDownMenu(menu.get());
    // The disabled button is clicked first: anything it let through would stand ahead of "on" in
    // the list, so the one comparison below covers both clicks.
    v.Click(off);
    v.Click(on);
    EXPECT_EQ(events, (std::vector<std::string>{"on", "item on"}));
    EXPECT_FALSE(menu->Tracking());

    // Opacity 30 % of full, truncated: 76; the enabled one is solid.
    EXPECT_EQ(off->GetAlpha(), 76);
    EXPECT_EQ(on->GetAlpha(), 255);
    // The faded colour is compared with a tolerance because it is blended, while the enabled
    // button's pixel must match exactly.
    EXPECT_TRUE(ButtonNear(v.At(v.ContentCenterOf(off)), ButtonOverWhite(kButtonImageColors[0], 76)));
    EXPECT_EQ(v.At(v.ContentCenterOf(on)), kButtonImageColors[0]);
    // The disabled image is used when there is one, drawn faded as well.
    off->SetImageIndexDisabled(2);
    EXPECT_TRUE(ButtonNear(v.At(v.ContentCenterOf(off)), ButtonOverWhite(kButtonImageColors[2], 76)));
}

TEST(RFIButtonTest, LatchingAButtonReleasesOnlyItsGroup)
{
    TButtonView v;
    TRFIButton *a = nullptr, *b = nullptr, *c = nullptr;
    v.Build([&] {
        a = v.Add(QStringLiteral("A"), rfbdsColorButton);
        b = v.Add(QStringLiteral("B"), rfbdsColorButton);
        c = v.Add(QStringLiteral("C"), rfbdsColorButton);
    });
    // Two buttons share group 1 and the third is alone in group 2, so latching one of the pair
    // must release its partner and leave the third as it was.
    a->SetGroupIndex(1);
    b->SetGroupIndex(1);
    c->SetGroupIndex(2);
    // Tabs latch themselves when clicked.
    for (TRFIButton *t : {a, b, c})
        t->OnClick = [](TRFItem *aSender) { static_cast<TRFIButton *>(aSender)->SetDown(true); };
    // These two are in different groups and stay down together. The later click on the first
    // button is what releases the second.
    v.Click(b);
    v.Click(c);
    EXPECT_TRUE(b->Down());
    EXPECT_TRUE(c->Down());
    v.Click(a);
    EXPECT_TRUE(a->Down());
    EXPECT_FALSE(b->Down());
    EXPECT_TRUE(c->Down());
    // A latched tab of a group keeps the down colour under the mouse.
    auto *drawer = static_cast<TRFButtonBgColorDrawer *>(a->EffectiveDrawer());
    v.Hover(a);
    // Half the content height plus one pixel above the centre is just outside the content: with a
    // height of 16 that is 9 pixels up. The point therefore shows background and cannot hit a
    // letter.
    EXPECT_TRUE(ButtonNear(v.At(v.CenterOf(a) + QPoint(0, -a->ItemPaintRect(true).Height() / 2 - 1)),
                     ColorToRGB(drawer->BgColorDownNormal())));
}

TEST(RFIButtonTest, SetButtonDownByTagFindsOrReleasesTheGroup)
{
    struct TCase
    {
        const char *Name;
        Integer Tag;
        bool IsDown;
        // Matters only when the tag is not found: 0 then releases every button that is down, a
        // positive number releases that group, and -1 leaves all as they are. With a matching tag,
        // the button's own group decides what else is released.
        Integer Group;
        bool Found;
        std::vector<bool> Want; // the four buttons' Down afterwards
    };
    // Buttons: tag 1 group 1 (down), tag 2 group 1, tag 3 group 2 (down), tag 4 group 0 (down).
    const TCase cases[] = {
        {"found: set down", 2, true, 0, true, {false, true, true, true}},
        {"found: released", 3, false, 0, true, {true, false, false, true}},
        {"unknown, group 0: every down one released", 9, true, 0, false, {false, false, false, false}},
        {"unknown, group 2: only that group", 9, true, 2, false, {true, false, false, true}},
        {"unknown, -1: nothing", 9, true, -1, false, {true, false, true, true}},
        {"unknown, not down: nothing", 9, false, 0, false, {true, false, true, true}},
    };
    // Every case gets its own view and buttons, so the latches left by one row cannot affect the
    // next.
    for (const TCase &k : cases) {
        TButtonView v;
        std::vector<TRFIButton *> bs;
        v.Build([&] {
            for (int i = 0; i < 4; ++i)
                bs.push_back(v.Add(QStringLiteral("T%1").arg(i + 1), rfbdsSpeedButton));
        });
        // Groups are given before anything is pressed down. The buttons latched afterwards are in
        // groups 1, 2 and 0, so none of them releases another and the starting state is down, up,
        // down, down.
        const Integer groups[] = {1, 1, 2, 0};
        for (int i = 0; i < 4; ++i) {
            bs[i]->SetIntTag(i + 1);
            bs[i]->SetGroupIndex(groups[i]);
        }
        for (int i : {0, 2, 3})
            bs[i]->SetDown(true);
        TRFIButton *r = TRFIButton::setButtonDownByTag(v.View->Items(), k.Tag, k.IsDown, k.Group);
        // The returned button tells whether the tag was found, not whether anything changed: the
        // group-wide release in the unknown-tag cases still returns null.
        EXPECT_EQ(r != nullptr, k.Found) << k.Name;
        if (r) {
            EXPECT_EQ(r->IntTag(), k.Tag) << k.Name;
        }
        std::vector<bool> got;
        for (TRFIButton *b : bs)
            got.push_back(b->Down());
        EXPECT_EQ(got, k.Want) << k.Name;
    }
    // A null list is accepted by both lookups and gives null, the same answer as an unknown tag.
    EXPECT_EQ(TRFIButton::setButtonDownByTag(nullptr, 1, true, 0), nullptr);
    EXPECT_EQ(TRFIButton::getButtonByTag(nullptr, 1), nullptr);
}

// A button has the one tag of every item: whoever sets it, through the button or through the
// item, reads the same through either (a click handler sees the clicked item only).
TEST(RFIButton, TheTagIsTheItemsTag)
{
    TButtonView v;
    TRFIButton *b = nullptr;
    v.Build([&] { b = v.Add(QStringLiteral("Проработка"), rfbdsSpeedButton); });
    b->SetIntTag(96);
    TRFItem *item = b;
    EXPECT_EQ(item->IntTag(), 96);
    // Written through the base class and negative on purpose: the lookup below has to find it like
    // any other tag, so -1 or lower is not reserved by the search.
    item->SetIntTag(-23);
    EXPECT_EQ(b->IntTag(), -23);
    EXPECT_EQ(TRFIButton::getButtonByTag(v.View->Items(), -23), b);
}

TEST(RFIButtonTest, TheColourDrawersFollowTheStateTable)
{
    TButtonView v;
    TRFIButton *b = nullptr;
    v.Build([&] { b = v.Add(QStringLiteral("Colour"), rfbdsColorButton); });
    // The drawers stand alone and are never attached to the button. They are asked for a colour
    // with the button as argument, so the result depends on the button's state and the drawer's
    // own colours, with no painting involved.
    TRFButtonBgColorDrawer one;
    TRFButtonBgColorDrawer2Color two;
    struct TCase
    {
        bool Enabled, Down, Hot, Pressed;
        TColor One, Two;
    };
    // As the table uses them: n at rest, m under the mouse, d down, dm down and under the mouse, p
    // pressed under the mouse. The one-colour drawer has a stored colour for each, while the
    // two-colour drawer darkens n or d instead.
    const TColor n = 0x9E7965, m = 0xB69A8B, d = 0x7F6051, dm = 0x7F6551, p = 0x544036;
    // Mixes the given percentage of black into a colour, which is how the two-colour drawer gets
    // its hover and pressed shades from the base ones.
    auto dark = [](TColor c, int pct) { return BlendColorsRounded(c, clBlack, pct); };
    // The disabled row has hover and press set as well, to show that being disabled wins. A press
    // whose pointer has left the button, the third row, is weaker than one still over it: 10 %
    // darker instead of 20 %.
    const TCase cases[] = {
        {false, false, true, true, 0x808080, clNone},
        {true, false, true, true, p, dark(n, 20)},
        {true, false, false, true, d, dark(n, 10)},
        {true, true, false, false, d, d},
        {true, true, true, false, dm, dark(d, 10)},
        {true, false, true, false, m, dark(n, 10)},
        {true, false, false, false, n, n},
    };
    for (const TCase &k : cases) {
        b->SetEnabled(k.Enabled);
        b->SetDown(k.Down);
        // The flags are written straight into the item, past the view's mouse tracking, so
        // combinations that are awkward to reach by input can be tested too. All four states are
        // set for each row, which makes the rows independent of their order.
        SetItemDrawProp(b, dipUnderMouse, k.Hot);
        SetItemDrawProp(b, dipMousePressed, k.Pressed);
        EXPECT_EQ(one.getCurrBgColor(b), k.One) << k.Enabled << k.Down << k.Hot << k.Pressed;
        EXPECT_EQ(two.getCurrBgColor(b), k.Two) << k.Enabled << k.Down << k.Hot << k.Pressed;
    }
    // A down button of a group keeps its down colour in the two-colour drawer.
    b->SetGroupIndex(1);
    b->SetDown(true);
    SetItemDrawProp(b, dipUnderMouse, true);
    SetItemDrawProp(b, dipMousePressed, true);
    // Neither hover nor press darkens it: the expected value is the plain d, where the ungrouped
    // button of the table turned 10 % darker under the mouse alone.
    EXPECT_EQ(two.getCurrBgColor(b), d);
    // Hover counts only while nothing else is held down.
    b->SetGroupIndex(0);
    b->SetDown(false);
    SetItemDrawProp(b, dipMousePressed, false);
    TRFIButton *other = nullptr;
    v.Build([&] { other = v.Add(QStringLiteral("Other"), rfbdsColorButton); });
    // The first button still carries its hover flag here. With another item registered as pressed
    // in the view, the drawer must ignore that flag and return n instead of the 10 % darker shade.
    v.View->SetItemMousePressed(other);
    EXPECT_EQ(two.getCurrBgColor(b), n);
    v.View->SetItemMousePressed(nullptr);
    SetItemDrawProp(b, dipUnderMouse, false);

    // setAllColorsBy derives the states from the down colour.
    one.setAllColorsBy(RGBColor(10, 20, 30), RGBColor(100, 100, 100));
    EXPECT_EQ(one.BgColorUnderMouse(), RGBColor(147, 147, 147));
    EXPECT_EQ(one.BgColorPressed(), RGBColor(70, 70, 70));
    EXPECT_EQ(one.ColorUnderMouseAndPressed(), RGBColor(90, 90, 90));
    one.setAllColorsInvertBy(RGBColor(100, 100, 100), RGBColor(0, 0, 0));
    // Here the hover shade comes from the first colour: 100 plus a tenth of the way to 255 is
    // 115.5, rounded to 116.
    EXPECT_EQ(one.BgColorUnderMouse(), RGBColor(116, 116, 116));
    EXPECT_EQ(one.BgColorDisabled(), TColor(0x808080));
}

TEST(RFIButtonTest, ColourButtonsPaintTheirStateUnderRealInput)
{
    TButtonView v;
    TRFIButton *b = nullptr;
    TRFIButton *grey = nullptr;
    v.Build([&] {
        b = v.Add(QStringLiteral("Colour"), rfbdsColorButton);
        grey = v.Add(QStringLiteral("Grey"), rfbdsColorButton);
    });
    // Gives a point two pixels in from the corner of the paint rectangle, where only the button's
    // background is drawn. The rectangle is read at each call, so it suits either button.
    auto fillPoint = [&](TRFIButton *aItem) {
        // Inside the margin, above the text.
        const TRect r = aItem->ItemPaintRect(false);
        return QPoint(r.Left + 2, r.Top + 2);
    };
    const TColor normal = ColorToRGB(0x9E7965);
    EXPECT_TRUE(ButtonNear(v.At(fillPoint(b)), normal));
    v.Hover(b);
    EXPECT_TRUE(ButtonNear(v.At(fillPoint(b)), BlendColorsRounded(normal, clBlack, 10)));
    QTest::mousePress(v.W(), Qt::LeftButton, {}, v.CenterOf(b));
    // Press and hover together give the 20 % shade, the same as the matching row of the state
    // table for the two-colour drawer.
    EXPECT_TRUE(ButtonNear(v.At(fillPoint(b)), BlendColorsRounded(normal, clBlack, 20)));
    // Released before the second button is looked at, so that no item is left pressed in the view
    // to influence later painting.
    QTest::mouseRelease(v.W(), Qt::LeftButton, {}, v.CenterOf(b));

    // Disabled: no background from the shared drawer, grey from a plain colour drawer.
    grey->SetEnabled(false);
    // The shared two-colour drawer answers clNone for a disabled button, so the view's white shows
    // through.
    EXPECT_EQ(v.At(fillPoint(grey)), clWhite);
    auto *own = new TRFButtonBgColorDrawer();
    own->SetOwner(grey);
    grey->SetCustomDrawer(own);
    EXPECT_EQ(v.At(fillPoint(grey)), RGBColor(0x80, 0x80, 0x80));
}

TEST(RFIButtonTest, AnImageThatAppearsReformatsAnotherOneOnlyRepaints)
{
    TButtonView v;
    TRFIButton *b = nullptr;
    v.Build([&] {
        b = v.Add(QString(), rfbdsNone);
        // The list alone gives the button nothing to show: no index is chosen yet, so the width
        // measured below is that of a button without a picture.
        b->SetImageList(v.Images.get());
    });
    const int before = v.Formatted;
    const Integer width = b->Width();
    b->SetImageIndex(3);
    // The layout is only marked dirty at this point. The format itself comes later from the event
    // loop, which is why the new width may be read only after the wait.
    EXPECT_TRUE(b->LayoutDirty());
    ASSERT_TRUE(WaitUntil([&] { return v.Formatted > before; }));
    EXPECT_GT(b->Width(), width);
    EXPECT_EQ(v.At(v.ContentCenterOf(b)), kButtonImageColors[3]);

    const int formatted = v.Formatted;
    // All squares are 16 x 16, so changing from one to another leaves the size alone: the layout
    // stays valid and only the pixels change.
    b->SetImageIndex(4);
    EXPECT_FALSE(b->LayoutDirty());
    EXPECT_FALSE(b->Has(dipChanged));
    EXPECT_EQ(v.At(v.ContentCenterOf(b)), kButtonImageColors[4]);
    // Compared after the view has been rendered, so a format set off by painting would be noticed
    // as well.
    EXPECT_EQ(v.Formatted, formatted);
    // Down shows the down image while it has one.
    b->SetImageIndexDown(1);
    // The down image takes the place of image 4 for as long as the button is down.
    b->SetDown(true);
    EXPECT_EQ(v.At(v.ContentCenterOf(b)), kButtonImageColors[1]);
}

TEST(RFIButtonTest, TheCheckBoxTellsOfAChangeAfterTheClick)
{
    TButtonView v;
    TRFICheckBox *box = nullptr;
    v.Build([&] {
        // The cast is valid because the factory passed in creates exactly this class.
        box = static_cast<TRFICheckBox *>(v.Add(QStringLiteral("Remember"), rfbdsNone, -1, TRFICheckBox::Create));
        box->setImage(0, v.Images.get(), 4, rfilImageLeft);
        box->SetImageIndexChecked(1);
    });
    std::vector<std::string> events;
    // Records the checked state as seen from inside the handler, which shows that the box has
    // already flipped when OnClick runs.
    box->OnClick = [&](TRFItem *) { events.push_back(box->Checked() ? "click checked" : "click unchecked"); };
    box->OnChange = [&](TRFItem *) { events.push_back("change"); };

    // Setting the state from code stays silent. The reset further down relies on this too: a
    // notification there would put an extra "change" in front of the click's events.
    box->SetChecked(true);
    EXPECT_TRUE(events.empty());
    // The content's centre lies between picture and text taken together. Going left by half the
    // text's width and two pixels more lands inside the picture, which stands on the left.
    EXPECT_EQ(v.At(v.ContentCenterOf(box) - QPoint(box->MeasureDrawText().cx / 2 + 2, 0)), kButtonImageColors[1]);
    box->SetChecked(false);
    v.Click(box);
    EXPECT_TRUE(box->Checked());
    EXPECT_EQ(events, (std::vector<std::string>{"click checked", "change"}));

    events.clear();
    box->SetEnabled(false);
    v.Click(box);
    // Still checked from the click before, so the click on the disabled box neither flipped it nor
    // told anyone.
    EXPECT_TRUE(box->Checked());
    EXPECT_TRUE(events.empty());
}

TEST(RFIButtonTest, TheEditTextItemHostsAnEditThatKeepsEnterForItself)
{
    TButtonView v;
    TRFIDiv *div = nullptr;
    TRFIEditText *item = nullptr;
    v.Build([&] {
        // The item goes into a nested container instead of straight into the view, so that hiding
        // the container later can show whether the edit follows.
        auto *box = new TRFIDiv(v.View->Items());
        v.View->Items()->AddItem(box, true);
        div = box;
        item = static_cast<TRFIEditText *>(
            TRFIButton::addButton(div, QString(), 0, rfbdsNone, TRFIEditText::Create));
        item->setEditText(QStringLiteral("start"));
    });
    TEdit *edit = item->EditControl();
    ASSERT_NE(edit, nullptr);
    RenderWidget(v.W());
    // The edit is a child of the view, not of the container, which is only an item. Its Left is
    // therefore in the view's coordinates and can be compared with the item's rectangle.
    EXPECT_EQ(edit->Parent(), v.View);
    EXPECT_EQ(edit->Text(), QStringLiteral("start"));
    EXPECT_TRUE(edit->Visible());
    EXPECT_GE(item->Height(), 22);
    // The edit stands in the item's cell.
    const TRect cell = item->ItemPaintRect(false);
    EXPECT_EQ(edit->Left(), cell.Left);
    EXPECT_EQ(edit->Width(), cell.Width());
    EXPECT_GE(edit->Width(), 22);

    std::vector<std::string> events;
    // The handler gets the item as sender, not the edit control, together with the key that was
    // pressed.
    item->OnEnterPress = [&](TRFItem *aSender, Word aKey) {
        events.push_back(aSender == item && aKey == VK_RETURN ? "enter" : "?");
    };
    item->OnTextChanged = [&](TRFItem *) { events.push_back("text " + item->getEditText().toStdString()); };
    // Puts the caret behind "start" with nothing selected, so the character typed later is
    // appended and does not replace or split the text.
    QTest::keyClick(edit->Widget(), Qt::Key_End);
    QTest::keyClick(edit->Widget(), Qt::Key_Return);
    EXPECT_EQ(edit->Text(), QStringLiteral("start"));
    QTest::keyClicks(edit->Widget(), QStringLiteral("!"));
    // Enter brings its own event and no text change. One typed character brings one change event,
    // in which getEditText already returns the new text.
    EXPECT_EQ(events, (std::vector<std::string>{"enter", "text start!"}));
    EXPECT_EQ(item->getEditText(), QStringLiteral("start!"));

    // A container hidden by formatting hides the edit with it.
    v.View->BeginUpdate();
    // Hidden inside an update, so the layout is redone when the update ends; the edit has to be
    // gone by then without being hidden itself.
    div->setVisible(false);
    v.View->EndUpdate();
    EXPECT_FALSE(edit->Visible());
}

TEST(RFIButtonTest, TheDropDownMenuOpensBelowTheButtonAndKeepsItsOwnHandler)
{
    TButtonView v;
    TRFIButton *b = nullptr;
    v.Build([&] { b = v.Add(QStringLiteral("More"), rfbdsSpeedButton); });
    TPopupMenu menu;
    menu.Items()->Add(new TMenuItem(&menu));
    menu.Items()->Items(0)->SetCaption(QStringLiteral("One"));
    int popups = 0;
    TComponent *sender = nullptr;
    menu.OnPopup = [&](TComponent *aSender) {
        ++popups;
        sender = aSender;
    };
    b->SetDropDownMenu(&menu);
    EXPECT_EQ(b->GetPopupMenu(b), &menu);
    v.Click(b);
    ASSERT_TRUE(menu.Tracking());
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(sender, v.View);
    // OnPopup gets the view as sender, so a handler that needs the button has to ask the view for
    // the last clicked item.
    EXPECT_EQ(v.View->LastClickedItem(), b);
    EXPECT_EQ(menu.PopupComponent, v.View);
    // Opening the menu must leave the handler set by its owner in place, neither cleared nor
    // replaced.
    EXPECT_TRUE(static_cast<bool>(menu.OnPopup));
    // The press is already over for the view although the menu is still open; otherwise the button
    // would stay drawn as pressed.
    EXPECT_EQ(v.View->ItemMousePressed(), nullptr);
    const TRect r = b->ItemRect(false);
    // The expected place is the button's lower left corner, taken from document to view
    // coordinates by the scroll offsets and then to the screen.
    const TPoint anchor = v.View->ClientToScreen(Point(r.Left - v.View->ScrollX(), r.Bottom - v.View->ScrollY()));
    EXPECT_EQ(menu.PopupPoint, anchor);
    menu.CloseMenu();
    // The menu's alignment moves the anchor along the button's bottom edge.
    struct TCase
    {
        TPopupAlignment Alignment;
        Integer Dx;
    };
    // Right alignment moves the anchor by the full width and centre alignment by half of it,
    // truncated: a width of 81 gives 40. The height of the anchor does not change.
    for (const TCase &k : {TCase{paRight, r.Width()}, TCase{paCenter, r.Width() / 2}}) {
        menu.Alignment = k.Alignment;
        v.Click(b);
        EXPECT_EQ(menu.PopupPoint, Point(anchor.X + k.Dx, anchor.Y)) << k.Alignment;
        // Closed in each round, so that the next click opens the menu afresh and OnPopup is
        // counted again: once above and twice here makes 3.
        menu.CloseMenu();
    }
    EXPECT_EQ(popups, 3);
}

TEST(RFIButtonTest, AButtonWithoutAViewRunsOnlyItsClickHandler)
{
    TRFIDiv root(nullptr);
    TPopupMenu menu;
    menu.Items()->Add(new TMenuItem(&menu));
    TRFIButton *b = TRFIButton::addButton(&root, QStringLiteral("Сам по себе"), 0, rfbdsStaticLinkButton);
    b->SetDropDownMenu(&menu);
    int clicks = 0;
    // A wrong sender adds 100, so a total of 1 proves both that the handler ran once and that it
    // was given the right item.
    b->OnClick = [&](TRFItem *aSender) { clicks += aSender == b ? 1 : 100; };
    // There is no view to send input through, so the click is called directly. The handler runs,
    // but the menu stays closed as there is nothing to place it on.
    b->doClick();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(menu.Tracking());
    // Without a parent nothing is added anywhere; the caller owns the item.
    std::unique_ptr<TRFIButton> loose(TRFIButton::addButton(nullptr, QStringLiteral("x"), 0, rfbdsNone));
    EXPECT_EQ(loose->Caption(), QStringLiteral("x"));
    // The tag was never set and is 0, so searching for 0 finds this button.
    EXPECT_EQ(TRFIButton::getButtonByTag(&root, 0), b);
}

namespace {

// Fixture for the drop-up menu: a host form with the control that opens it, and a second form
// holding a menu of two rows. It is left unplaced and hidden, because each test chooses the
// placement call and its arguments.
struct TDropUpRig
{
    // Members are destroyed in reverse order, so the styles and images outlive the popup form,
    // which owns the menu that was given their addresses.
    TRFStyles Styles;
    std::unique_ptr<TImageList> Images = ButtonSolidImages();
    std::unique_ptr<TForm> Host;
    TWinControl *Opener = nullptr;
    std::unique_ptr<TForm> Popup;
    TRFLikeDropUpMenu *Menu = nullptr;
    QPoint SavedPointer = QCursor::pos();

    TDropUpRig()
    {
        Host = std::make_unique<TForm>();
        Host->SetBounds(100, 100, 500, 400);
        Opener = new TWinControl(Host.get());
        Opener->SetParent(Host.get());
        // The size of 40 x 30 puts the opener's centre at (20, 15), the point against which the
        // tests measure the tab.
        Opener->SetBounds(380, 340, 40, 30);
        Host->Show();
        Popup = std::make_unique<TForm>();
        // Without a border, the form is as large as its client area, so its size can equal the
        // menu's and the region can serve as its mask unchanged.
        Popup->SetBorderStyle(bsNone);
        Menu = new TRFLikeDropUpMenu(Popup.get());
        Menu->SetStyles(&Styles);
        Menu->SetParent(Popup.get());
        Menu->SetColor(clWhite);
        Menu->SetImages(Images.get());
        // The fourth argument is the image index, and the last one is the number that ends up as
        // the form's ModalResult when the row is chosen.
        Menu->addButton(QStringLiteral("copy"), QStringLiteral("Копировать"), 0, 0, 11);
        Menu->addButton(QStringLiteral("send"), QStringLiteral("Отправить"), 0, 1, 12);
    }
    ~TDropUpRig() { QCursor::setPos(SavedPointer); }
};

} // namespace

TEST(RFIButtonTest, TheDropUpMenuStandsItsTabOnTheOpenerAndPostsTheChoice)
{
    TDropUpRig rig;
    QRegion region;
    // Sizes the form, adds the tab behind the rows and returns the window's shape in region. The
    // caller has to put that shape on the window itself, as is done below before showing it.
    rig.Menu->initBoundsEx(rig.Opener, 2, Point(0, 0), Point(0, 0), 20, region);
    ASSERT_FALSE(region.isEmpty());
    EXPECT_EQ(rig.Menu->Radius(), 20);
    // The tab: 2 x radius plus the side margins wide, 2 x radius less the bottom margin high.
    EXPECT_EQ(rig.Menu->TabSize(), Point(44, 36));
    rig.Popup->Widget()->setMask(region);
    rig.Popup->Show();

    const Integer w = rig.Menu->Items()->Width();
    EXPECT_EQ(rig.Popup->Width(), w);
    EXPECT_EQ(rig.Menu->Width(), w);
    EXPECT_EQ(rig.Popup->Height(), rig.Menu->TotalHeight());
    // The tab is an ordinary button placed after the last row. Its tag of -1 keeps it apart from
    // the rows, whose results are 11 and 12.
    auto *tab = static_cast<TRFIButton *>(rig.Menu->Items()->getLast());
    EXPECT_EQ(tab->IntTag(), -1);
    EXPECT_EQ(tab->ButtonDrawStyle(), rfbdsNone);
    const TRect t = tab->ItemPaintRect(false);
    const TPoint tabCentre = rig.Menu->ClientToScreen(Point(t.Left + t.Width() / 2, t.Top + t.Height() / 2));
    // With both offsets zero, the tab's centre falls exactly on the opener's centre in screen
    // coordinates.
    EXPECT_EQ(tabCentre, rig.Opener->ClientToScreen(Point(20, 15)));
    // The region holds the tab and the rows but not the corner left of the tab.
    EXPECT_TRUE(region.contains(QPoint(t.Left + t.Width() / 2, t.Top + t.Height() / 2)));
    EXPECT_TRUE(region.contains(QPoint(w / 2, 20)));
    EXPECT_FALSE(region.contains(QPoint(2, rig.Popup->Height() - 2)));

    // The border runs round the shape in the border colour.
    const QImage img = RenderWidget(rig.Menu->Widget());
    // One match among the first four columns is enough and the tolerance is wide, so the check
    // does not depend on the exact column or the smoothing of the line.
    bool border = false;
    for (int x = 0; x < 4; ++x)
        border = border || ButtonNear(ColorAt(img, x, rig.Menu->Height() / 4), ColorToRGB(0x9F7965), 40);
    EXPECT_TRUE(border);

    std::vector<std::string> events;
    rig.Menu->onBtnClick = [&](TComponent *aSender) {
        events.push_back(aSender == rig.Menu ? "chosen " + std::to_string(rig.Popup->ModalResult()) : "?");
    };
    TRFItem *row = rig.Menu->Items()->GetItemByIndex(1);
    const TRect rr = row->ItemRect(true);
    const QPoint p((rr.Left + rr.Right) / 2, (rr.Top + rr.Bottom) / 2);
    QTest::mouseMove(rig.Menu->Widget(), p);
    QTest::mouseClick(rig.Menu->Widget(), Qt::LeftButton, {}, p);
    // The choice is posted: the owner hears of it after the click is done with.
    EXPECT_TRUE(events.empty());
    // The result is stored during the click itself, while the handler and the hiding of the popup
    // follow from the event loop, hence the waits below.
    EXPECT_EQ(rig.Popup->ModalResult(), 12);
    ASSERT_TRUE(WaitUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"chosen 12"}));
    EXPECT_TRUE(WaitUntil([&] { return !rig.Popup->Visible(); }));
}

TEST(RFIButtonTest, TheDropUpMenuOffAFormChangesNothing)
{
    TRFStyles styles;
    TRFLikeDropUpMenu menu;
    menu.SetStyles(&styles);
    // Starts out non-empty so that the empty region afterwards proves the call cleared it, and did
    // not just leave it alone.
    QRegion region(0, 0, 5, 5);
    menu.initBoundsEx(nullptr, 0, Point(0, 0), Point(0, 0), 20, region);
    EXPECT_TRUE(region.isEmpty());
    EXPECT_EQ(menu.Items()->Count(), 0);
    // The radius of 20 passed in is not taken over: radius and tab size keep the values they had
    // from construction, and no tab is added to the items.
    EXPECT_EQ(menu.Radius(), 26);
    EXPECT_EQ(menu.TabSize(), Point(59, 55));
}

TEST(RFIButtonTest, AButtonWithChildrenLaysThemOutRightOfItsCaption)
{
    TButtonView v;
    TRFIButton *plain = nullptr;
    TRFIButtonCnt *cnt = nullptr;
    TRFIButton *child = nullptr;
    v.Build([&] {
        // Serves as the yardstick: it has the same caption and style as the button with children,
        // so any difference in width must come from the children.
        plain = v.Add(QStringLiteral("Фильтр"), rfbdsSpeedButton);
        plain->setBreakLineInfo(true, false);
        cnt = static_cast<TRFIButtonCnt *>(v.Add(QStringLiteral("Фильтр"), rfbdsSpeedButton, -1, TRFIButtonCnt::Create));
        cnt->setBreakLineInfo(true, false);
        EXPECT_EQ(cnt->CountChilds(), 0);
        EXPECT_FALSE(cnt->getIsChildsPlaceNotEmpty());
        // Children go into the button's own inner list and not into the view's items. Before this
        // line, the button reports no children and no space for them.
        child = TRFIButton::addButton(cnt->Childs(), QString(), 0, rfbdsNone);
        child->setImage(2, v.Images.get(), 3, rfilImageLeft);
    });
    EXPECT_EQ(cnt->CountChilds(), 1);
    ASSERT_TRUE(cnt->getIsChildsPlaceNotEmpty());
    EXPECT_EQ(cnt->Childs()->getLayerItem(), cnt);
    // The children's width and the image gap are added to the button.
    EXPECT_EQ(cnt->Width(), plain->Width() + cnt->Childs()->Width() + cnt->GetIndentImage());
    const TRect outer = cnt->ItemRect(true);
    const TRect inner = child->ItemRect(true);
    EXPECT_GE(inner.Left, outer.Left);
    EXPECT_LE(inner.Right, outer.Right);
    EXPECT_GE(inner.Top, outer.Top);
    EXPECT_LE(inner.Bottom, outer.Bottom);
    // What the child shows is drawn there, right of the caption.
    const QPoint c = v.ContentCenterOf(child);
    EXPECT_EQ(v.At(c), kButtonImageColors[2]);
    // The comparison uses the centre of the button's whole content, so the child has to lie in its
    // right part, behind the caption.
    EXPECT_GT(c.x(), v.ContentCenterOf(cnt).x());
}

TEST(RFIButtonTest, TheEarlierDropUpPlacementUsesTheConstructedShape)
{
    TDropUpRig rig;
    QRegion region;
    // This call takes no radius and a single offset. The radius of 26 and the 59 x 55 tab are
    // those of a menu that was never placed.
    rig.Menu->initBounds(rig.Opener, 2, Point(5, -3), region);
    ASSERT_FALSE(region.isEmpty());
    EXPECT_EQ(rig.Menu->Radius(), 26);
    EXPECT_EQ(rig.Menu->TabSize(), Point(59, 55));
    auto *tab = static_cast<TRFIButton *>(rig.Menu->Items()->getLast());
    const TRect t = tab->ItemPaintRect(false);
    const TPoint tabCentre = rig.Menu->ClientToScreen(Point(t.Left + t.Width() / 2, t.Top + t.Height() / 2));
    // The offset is added to the opener's centre: (20, 15) with (5, -3) gives (25, 12).
    EXPECT_EQ(tabCentre, rig.Opener->ClientToScreen(Point(20 + 5, 15 - 3)));
    EXPECT_EQ(rig.Popup->Width(), rig.Menu->Items()->Width());
}

TEST(RFIButtonTest, TheDropUpMenuKeepsItsCaptionsClearOfTheRoundedCorners)
{
    // Rows without pictures, the widest one last above the tab: by the body's lower left corner.
    for (const Integer radius : {20, 26}) {
        TDropUpRig rig;
        // The two rows of the fixture have pictures and must go, since a picture would stand
        // between the edge and the caption being examined.
        rig.Menu->Items()->Clear();
        // Red text is easy to tell from the white ground and the border, so the letters can be
        // found by colour alone.
        const Integer red = rig.Styles.AddTextStyle2(RGBColor(255, 0, 0), fsBold, 0, 1, true);
        rig.Menu->addButton(QStringLiteral("news"), QStringLiteral("Новость"), red, -1, 10);
        rig.Menu->addButton(QStringLiteral("msg"), QStringLiteral("Сообщение"), red, -1, 12);
        QRegion region;
        rig.Menu->initBoundsEx(rig.Opener, 2, Point(-3, -7), Point(0, 0), radius, region);
        ASSERT_FALSE(region.isEmpty());
        const QImage img = RenderWidget(rig.Menu->Widget());
        // Covers the two caption rows only; the tab added by the placement comes after them.
        for (Integer i = 0; i < 2; ++i) {
            const TRect r = rig.Menu->Items()->GetItemByIndex(i)->ItemRect(true);
            // The wide tolerance also counts the smoothed edges of letters: a pixel of (255, 120,
            // 120) is ink, a paler one is not.
            auto ink = [&](int aX, int aY) { return ButtonNear(ColorAt(img, aX, aY), RGBColor(255, 0, 0), 120); };
            // Starts beyond the last column, so a row in which no ink is found fails the assertion
            // below and does not pass unnoticed.
            Integer left = img.width();
            for (Integer y = std::max(0, r.Top); y < std::min<Integer>(img.height(), r.Bottom); ++y)
                for (Integer x = std::max(0, r.Left); x < std::min<Integer>(img.width(), r.Right); ++x)
                    if (ink(x, y))
                        left = std::min(left, x);
            ASSERT_LT(left, r.Right) << radius << " row " << i;
            // The first letter's left-most ink lies inside the window's shape.
            for (Integer y = std::max(0, r.Top); y < std::min<Integer>(img.height(), r.Bottom); ++y)
                if (ink(left, y)) {
                    // Checks each ink pixel in the left-most column, because a rounded corner may
                    // cut the lower end of a letter while its top is still inside.
                    EXPECT_TRUE(region.contains(QPoint(left, y))) << radius << " row " << i << " at " << left << "," << y;
                }
        }
    }
}

TEST(RFIButtonTest, TheThemedLooksFollowTheirStateTables)
{
    TButtonView v;
    TRFIButton *b = nullptr;
    v.Build([&] { b = v.Add(QStringLiteral("Тема"), rfbdsPushButton); });
    struct TCase
    {
        bool Enabled, Down, Hot, Pressed;
        TRFThemedButtonPart Push, Speed, TaskBar;
    };
    // Being disabled wins over everything. A push button looks pressed when down, whatever the
    // mouse does, while the speed looks tell checked from checked and hot. The task bar look
    // differs only in the last row, where a resting button is drawn as hot.
    const TCase cases[] = {
        {false, true, true, true, tbPushButtonDisabled, ttbButtonDisabled, ttbButtonDisabled},
        {true, false, true, true, tbPushButtonPressed, ttbButtonPressed, ttbButtonPressed},
        {true, true, true, false, tbPushButtonPressed, ttbButtonCheckedHot, ttbButtonCheckedHot},
        {true, true, false, false, tbPushButtonPressed, ttbButtonChecked, ttbButtonChecked},
        {true, false, false, true, tbPushButtonPressed, ttbButtonHot, ttbButtonHot},
        {true, false, true, false, tbPushButtonHot, ttbButtonHot, ttbButtonHot},
        {true, false, false, false, tbPushButtonNormal, ttbButtonNormal, ttbButtonHot},
    };
    for (const TCase &k : cases) {
        b->SetEnabled(k.Enabled);
        b->SetDown(k.Down);
        SetItemDrawProp(b, dipUnderMouse, k.Hot);
        SetItemDrawProp(b, dipMousePressed, k.Pressed);
        EXPECT_EQ(PushButtonPartOf(b), k.Push) << k.Enabled << k.Down << k.Hot << k.Pressed;
        // The second argument selects the task bar look, which is why the same state is asked for
        // twice.
        EXPECT_EQ(SpeedButtonPartOf(b, false), k.Speed) << k.Enabled << k.Down << k.Hot << k.Pressed;
        EXPECT_EQ(SpeedButtonPartOf(b, true), k.TaskBar) << k.Enabled << k.Down << k.Hot << k.Pressed;
    }
    // Each draw style has its shared drawer; the link-like styles have none.
    EXPECT_EQ(SharedButtonDrawer(rfbdsNone), nullptr);
    EXPECT_EQ(SharedButtonDrawer(rfbdsStaticLinkButton), nullptr);
    // dynamic_cast gives null for a missing drawer and for one of another class, so one check
    // covers both.
    EXPECT_NE(dynamic_cast<TRFButtonPushButtonDrawer *>(SharedButtonDrawer(rfbdsPushButton)), nullptr);
    auto *speed = dynamic_cast<TRFButtonSpeedButtonDrawer *>(SharedButtonDrawer(rfbdsSpeedButton));
    auto *taskBar = dynamic_cast<TRFButtonSpeedButtonDrawer *>(SharedButtonDrawer(rfbdsSpeedButtonTaskBarStyle));
    // Stops here if either is null, because both are dereferenced next.
    ASSERT_TRUE(speed && taskBar);
    EXPECT_FALSE(speed->VisibleOutOfMouse());
    EXPECT_TRUE(taskBar->VisibleOutOfMouse());
    // The same object serves both colour styles, so changing its colours would show on buttons of
    // either style.
    EXPECT_EQ(SharedButtonDrawer(rfbdsColorButton), SharedButtonDrawer(rfbdsColorToolButton));
    EXPECT_NE(dynamic_cast<TRFButtonBgColorDrawer2Color *>(SharedButtonDrawer(rfbdsColorButton)), nullptr);
}

namespace {

// An item class that keeps full opacity while disabled: the drawer greys its text instead.
class TOpaqueButton : public TRFIButton
{
public:
    using TRFIButton::TRFIButton;
    // Matches the factory type that addButton takes, so the class can be passed in place of the
    // default button.
    static TRFIButton *Create(TRFItems *aParent) { return new TOpaqueButton(aParent); }
    Byte GetAlpha() const override { return 255; }
};

} // namespace

TEST(RFIButtonTest, CaptionHeightAndTextFollowTheirProperties)
{
    TButtonView v;
    TRFIButton *b = nullptr;
    TRFIButton *opaque = nullptr;
    v.Build([&] {
        b = v.Add(QStringLiteral("Один"), rfbdsStaticLinkButton);
        opaque = v.Add(QStringLiteral("Серый"), rfbdsSpeedButton, -1, TOpaqueButton::Create);
    });
    // A link-like button carries link id 0 and the link flag; it continues the line.
    EXPECT_EQ(b->UrlID(), 0);
    EXPECT_TRUE(b->Has(dipLink));
    EXPECT_TRUE(b->Has(dipMouseCapture));
    EXPECT_FALSE(b->Has(dipLineStarted));
    EXPECT_EQ(b->ParaID(), 0);
    // Its click follows the link once: the view leaves the link of a button to the button.
    int links = 0;
    // A click on any other item would add 100, so the expected 1 proves one call for the right
    // button.
    v.View->OnLinkClick = [&](TComponent *, TRFItem *aItem) { links += aItem == b ? 1 : 100; };
    v.Click(b);
    EXPECT_EQ(links, 1);

    const Integer width = b->Width();
    const int before = v.Formatted;
    // A new caption changes the width only with the next format, which runs later, so the test
    // waits for it before measuring.
    b->SetCaption(QStringLiteral("Один и ещё два"));
    ASSERT_TRUE(WaitUntil([&] { return v.Formatted > before; }));
    EXPECT_GT(b->Width(), width);
    b->SetShowCaption(false);
    // GetText returns what is to be drawn and is empty while the caption is hidden.
    EXPECT_EQ(b->GetText(), QString());
    b->SetUserHeight(40);
    EXPECT_EQ(b->Height(), 40);

    // Disabled with full opacity: grey text; faded buttons keep their colour.
    opaque->SetEnabled(false);
    TCanvas &canvas = v.Styles.Canvas();
    // Called directly on the canvas, so the colour can be read from its font without painting the
    // view.
    opaque->ApplyTextStyle(canvas, 0, false, false);
    EXPECT_EQ(canvas.Font().Color(), clGrayText);
    opaque->SetEnabled(true);
    // Uses the same canvas, whose font is still grey from the call before: the style has to set
    // the colour anew and not leave it as found.
    opaque->ApplyTextStyle(canvas, 0, false, false);
    EXPECT_NE(canvas.Font().Color(), clGrayText);
}

// The pointer rests where one button was; the line moves under it (a button before it goes),
// so another button is there now. A press there, with no move in between, clicks the button
// now under the pointer, not the one it was over before.
TEST(RFIButtonTest, APressClicksWhatIsUnderThePointerAfterTheLineMoved)
{
    TButtonView v;
    TRFIButton *first = nullptr, *second = nullptr, *third = nullptr;
    v.Build([&] {
        first = v.Add(QStringLiteral("AAAA"), rfbdsSpeedButton);
        second = v.Add(QStringLiteral("AAAA"), rfbdsSpeedButton);
        third = v.Add(QStringLiteral("AAAA"), rfbdsSpeedButton);
    });
    std::vector<TRFIButton *> clicked;
    // The button is captured by value, since the loop variable is gone by the time the handlers
    // run; the list is captured by reference so that all three write to the same one.
    for (TRFIButton *b : {first, second, third})
        b->OnClick = [&clicked, b](TRFItem *) { clicked.push_back(b); };
    const QPoint at = v.CenterOf(second);
    v.Hover(second);
    first->setVisible(false);
    // Formats at once, so the new positions hold before the press and no events have to be waited
    // for.
    v.View->Format(false);
    // Checks the premise: equal captions give equal widths, so hiding the first button moves the
    // third exactly to where the second was.
    ASSERT_EQ(v.CenterOf(third), at);
    QTest::mouseClick(v.W(), Qt::LeftButton, {}, at);
    // Compares the whole list, so a second click reported for the button hovered earlier would
    // fail as well.
    EXPECT_EQ(clicked, std::vector<TRFIButton *>{third});
}
