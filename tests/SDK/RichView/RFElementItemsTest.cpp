// Element chips on a view driven by real mouse input offscreen: the empty text, the drop
// area of people by scale, reloading by element id, reusing chips for a new list, the row
// hiding what does not fit behind the show-more menu, and the double click posting the
// element's action.
#include "SDK/RichView/RFElementItems.h"

#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/RichView/RFDiv.h"
#include "platform/Messages.h"
#include "platform/ui/Menus.h"
#include "tests/SDK/RichView/RFViewKit.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <stdexcept>

using namespace rftest;
using kyttest::ColorAt;
using kyttest::RenderWidget;
using kyttest::WaitUntil;

namespace rfelement {

// A chip element whose answers are plain public fields, so a test can change the name, status or
// picture after a chip has loaded it and then check whether the chip picks the change up. The chip
// keeps a pointer to the element, as Element() shows, so the element has to stay alive for as long
// as the chip may reload from it.
class TFakeElement : public IRFChipElement
{
public:
    // The default catalogue 7 is the one that the RunUpdateIfID calls must name to reach an
    // element built without aCat.
    TFakeElement(Integer aID, const QString &aName, bool aPerson, TColor aStatus = clNone, Integer aCat = 7)
        : ID(aID), Name(aName), Person(aPerson), Status(aStatus), Cat(aCat)
    {
    }
    Integer ElementID() const override { return ID; }
    Integer CatalogID() const override { return Cat; }
    QString ViewName() const override
    {
        // Lets a test hand a chip an element whose name cannot be read, as if it were only partly
        // loaded.
        if (Broken)
            throw std::runtime_error("incomplete element");
        return Name;
    }
    bool IsPerson() const override { return Person; }
    Integer StatusImageIndex() const override { return StatusImage; }
    TColor StatusColor() const override { return Status; }
    QString StatusHint() const override { return Person ? StatusText : QString(); }

    Integer ID;
    QString Name;
    bool Person;
    TColor Status;
    Integer Cat;
    bool Broken = false;
    // -1 means that there is no status picture, and a person's chip then draws the dot in
    // StatusColor instead.
    Integer StatusImage = -1;
    QString StatusText = QStringLiteral("В сети");
};

// A shown form with a rich view and a registered element menu. The menu registration and the mouse
// pointer are shared by the whole process, so the destructor puts both back for the next test.
struct TChipView : TFormView
{
    // Read when the object is built, before the test moves the mouse, so the destructor can
    // restore it.
    QPoint SavedPointer = QCursor::pos();
    TPopupMenu ElementMenu;

    explicit TChipView(Integer aWidth = 400) : TFormView(aWidth, 120)
    {
        ElementMenu.Items()->Add(new TMenuItem(&ElementMenu));
        ElementMenu.Items()->Items(0)->SetCaption(QStringLiteral("Написать"));
        SetElementPanelMenu(&ElementMenu);
        Form->Show();
    }
    ~TChipView()
    {
        // Runs before the ElementMenu member is destroyed; otherwise the global registration would
        // keep pointing at a dead menu.
        SetElementPanelMenu(nullptr);
        QCursor::setPos(SavedPointer);
    }
    // Fills the view inside one BeginUpdate/EndUpdate pair, so that several items are added as a
    // single change. The tests read captions, visibility and rectangles right after this returns,
    // so they rely on the layout being done by then.
    template <class F> void Build(F aFill)
    {
        View->BeginUpdate();
        aFill();
        View->EndUpdate();
    }
    // Turns document coordinates, such as those of DropAreaRect, into client ones for the mouse by
    // taking off the vertical scroll. With a scroll of 30, a document y of 50 becomes 20.
    // Rectangles from ItemPaintRect are client coordinates already and must not pass through here.
    QPoint ToClient(Integer aX, Integer aY) const { return QPoint(aX, aY - View->ScrollY()); }
};

} // namespace rfelement

using namespace rfelement;

TEST(RFElementPanel, EmptyTextShowsNetAndAClearedOneHidesTheChipWithItsLabel)
{
    TChipView v;
    TRFIElementPanel *shown = nullptr;
    TRFIElementPanel *cleared = nullptr;
    v.Build([&] {
        shown = TRFIElementPanel::makeElPanel(v.View->Items(), nullptr, QStringLiteral("Заказчик:"), 0);
        shown->SetElement(nullptr);
        cleared = TRFIElementPanel::makeElPanel(v.View->Items(), nullptr, QStringLiteral("Исполнитель:"), 0);
        // The text is cleared before SetElement, so the chip already has nothing to show when it
        // learns that it has no element. Visibility -1 means gone, and the label has to go with
        // its chip rather than stay behind alone.
        cleared->SetEmptyText(QString());
        cleared->SetElement(nullptr);
    });
    EXPECT_EQ(shown->Caption(), QStringLiteral("Нет"));
    EXPECT_EQ(shown->getVisibility(), 1);
    ASSERT_NE(shown->LabelItem(), nullptr);
    EXPECT_EQ(shown->LabelItem()->getVisibility(), 1);
    EXPECT_EQ(cleared->getVisibility(), -1);
    ASSERT_NE(cleared->LabelItem(), nullptr);
    EXPECT_EQ(cleared->LabelItem()->getVisibility(), -1);

    // An element that cannot name itself yet keeps the empty text.
    TFakeElement broken(5, QStringLiteral("x"), false);
    broken.Broken = true;
    // The exception from ViewName has to be caught inside SetElement; if it escaped, the test
    // would fail here before reaching the caption check.
    v.Build([&] { shown->SetElement(&broken); });
    EXPECT_EQ(shown->Caption(), QStringLiteral("Нет"));
}

// A person's presence picture comes from the shared 16-pixel resource images with his
// status hint, follows him when he reports a change, and gives way to the dot without one.
TEST(RFElementPanel, APersonShowsHisPresencePictureAndFollowsHisChanges)
{
    AcquireResourceImages(16);
    // A failed ASSERT leaves the test early, so the release sits in a guard to keep the acquire
    // and release calls paired. The guard is declared before the view, so the view is gone by the
    // time the images are released.
    const auto release = qScopeGuard([] { ReleaseResourceImages(16); });
    const Integer online = GetResourceImageIndex(QStringLiteral("SVG_ONLINE_WEB"), 0, 16);
    const Integer offline = GetResourceImageIndex(QStringLiteral("SVG_BASE_STATUS_OFFLINE"), 0, 16);
    // A missing resource must stop the test here, because a negative index would be taken as "no
    // picture" further down.
    ASSERT_GE(online, 0);
    ASSERT_GE(offline, 0);
    // With equal indices the later switch from online to offline could not be seen.
    ASSERT_NE(online, offline);
    TFakeElement person(1, QStringLiteral("Иванов Пётр"), true, RGBColor(40, 180, 60));
    person.StatusImage = online;
    TChipView v;
    TRFIElementPanel *chip = nullptr;
    v.Build([&] {
        chip = TRFIElementPanel::makeElPanel(v.View->Items(), nullptr, QStringLiteral("Заказчик:"), 0);
        chip->SetElement(&person);
    });
    EXPECT_TRUE(chip->ShowsStatusImage());
    EXPECT_EQ(chip->ImageIndex(), online);
    EXPECT_EQ(chip->GetImageList().List, GetResourceImageList16(16));
    EXPECT_EQ(chip->getImageSize().cx, 16);
    EXPECT_EQ(chip->getImageSize().cy, 16);
    EXPECT_EQ(chip->Hint(), QStringLiteral("В сети"));
    EXPECT_EQ(chip->Caption(), QStringLiteral("Иванов Пётр"));

    // He goes offline: the chip shows it once told.
    person.StatusImage = offline;
    person.StatusText = QStringLiteral("Не в сети");
    // Another element's id leaves the chip as it was, so it still shows the old picture although
    // the element has already changed. The chip reads its element only when told to reload.
    EXPECT_FALSE(chip->RunUpdateIfID(2, 7));
    EXPECT_EQ(chip->ImageIndex(), online);
    EXPECT_TRUE(chip->RunUpdateIfID(1, 7));
    EXPECT_EQ(chip->ImageIndex(), offline);
    EXPECT_EQ(chip->Hint(), QStringLiteral("Не в сети"));

    // Without a picture the presence dot stands in.
    person.StatusImage = -1;
    // Id 0 stands for the whole catalogue, so this reaches the chip without naming element 1.
    EXPECT_TRUE(chip->RunUpdateIfID(0, 7));
    EXPECT_FALSE(chip->ShowsStatusImage());
    EXPECT_EQ(chip->ImageIndex(), -1);
    // The dot takes the place of the picture, so the chip still reports an image although its
    // index is -1.
    EXPECT_TRUE(chip->getHasImage());
}

// The department chip is the baseline: it is built the same way but has no drop area, so any
// difference in margins comes from the area alone.
TEST(RFElementPanel, PeopleGetTheDropAreaByScaleDepartmentsDoNot)
{
    TFakeElement person(1, QStringLiteral("Иванов Пётр"), true, RGBColor(40, 180, 60));
    TFakeElement dept(2, QStringLiteral("Бухгалтерия"), false);
    for (int ppi : {96, 192}) {
        TChipView v;
        TRFIElementPanel *p = nullptr;
        TRFIElementPanel *d = nullptr;
        v.Build([&] {
            p = TRFIElementPanel::makeElPanel(v.View->Items(), nullptr, QString(), 0);
            p->SetElement(&person);
            d = TRFIElementPanel::makeElPanel(v.View->Items(), nullptr, QString(), 0);
            d->SetElement(&dept);
        });
        // The scale changes after the chips were built and laid out, so the sizes have to follow a
        // later change and not only the scale at creation.
        v.View->ScaleForPPI(ppi);
        // The area is 16 px at 96 ppi and 32 px at 192 ppi.
        const Integer area = MulDiv(16, ppi, 96);
        ASSERT_TRUE(p->HasDropArea()) << ppi;
        // The rectangle is one pixel wider than the space reserved in the text margin below: 17
        // against 16 at 96 ppi, 33 against 32 at 192 ppi.
        EXPECT_EQ(p->DropAreaRect().Width(), area + 1) << ppi;
        EXPECT_EQ(p->DropAreaRect().Right, p->ItemRect(false).Right) << ppi;
        TRFParaStyle withArea;
        p->FillParaStyle(withArea);
        TRFParaStyle plain;
        d->FillParaStyle(plain);
        EXPECT_EQ(withArea.TextMargin.Right - plain.TextMargin.Right, area) << ppi;
        EXPECT_FALSE(d->HasDropArea()) << ppi;
        EXPECT_TRUE(d->DropAreaRect().IsEmpty()) << ppi;
        EXPECT_EQ(p->Hint(), QStringLiteral("В сети"));
        // What the user sees: the presence dot in its colour at the left of the name, and
        // grey dots (neither white nor the frame) in the middle of the drop area.
        const QImage img = RenderWidget(v.W());
        const TRect data = p->ItemPaintRect(true);
        const Integer cell = MulDiv(16, ppi, 96);
        // Samples the centre of the square image cell, which is 8 px in from the left at 96 ppi
        // and 16 px at 192 ppi, halfway down the chip.
        EXPECT_EQ(ColorAt(img, data.Left + cell / 2, (data.Top + data.Bottom) / 2), RGBColor(40, 180, 60)) << ppi;
        const TRect dots = p->DropAreaRect();
        // DropAreaRect is in document coordinates while the picture shows the client area, so the
        // scroll is taken off. The rectangle from ItemPaintRect above needed no such step.
        const Integer dotsY = (dots.Top + dots.Bottom) / 2 - v.View->ScrollY();
        bool ink = false;
        // One pixel that is not white anywhere along the middle row is enough, so the check does
        // not depend on where exactly the dots fall at each scale.
        for (Integer x = dots.Left; x < dots.Right; ++x)
            ink = ink || ColorAt(img, x, dotsY) != clWhite;
        EXPECT_TRUE(ink) << ppi;
    }
}

TEST(RFElementPanel, WithoutAWindowMenuTheDotsOpenTheSharedMenuFilledForTheClickedChip)
{
    TFakeElement person(1, QStringLiteral("Иванов Пётр"), true, RGBColor(40, 180, 60));
    TFakeElement other(2, QStringLiteral("Петров Иван"), true, RGBColor(40, 180, 60));
    TChipView v;
    // Takes away the menu that the TChipView constructor registered, so that ElementPanelMenu()
    // falls back to the shared default one.
    SetElementPanelMenu(nullptr);
    std::vector<IRFChipElement *> filledFor;
    // The filler is one global callback and it captures the local vector by reference, so it must
    // be removed before that vector goes away.
    SetElementActionsFiller([&](TMenuItem *aItem, IRFChipElement *aElement) {
        filledFor.push_back(aElement);
        auto *act = new TMenuItem(aItem);
        act->SetCaption(QStringLiteral("Написать сообщение"));
        aItem->Add(act);
    });
    // Declared after filledFor and so destroyed before it, also when an ASSERT ends the test
    // early.
    const kyttest::TScopeExit restore([] { SetElementActionsFiller(nullptr); });
    TRFIElementPanel *p = nullptr;
    TRFIElementPanel *q = nullptr;
    v.Build([&] {
        p = TRFIElementPanel::makeElPanel(v.View->Items(), nullptr, QString(), 0);
        p->SetElement(&person);
        q = TRFIElementPanel::makeElPanel(v.View->Items(), nullptr, QString(), 0);
        q->SetElement(&other);
    });
    auto *menu = dynamic_cast<TDefPopupMenuForElement *>(ElementPanelMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(p->HasDropArea());
    EXPECT_EQ(p->GetPopupMenu(p), menu);
    // Each showing is filled afresh for the chip whose dots were clicked.
    for (TRFIElementPanel *chip : {q, p}) {
        const TRect area = chip->DropAreaRect();
        const QPoint at = v.ToClient((area.Left + area.Right) / 2, (area.Top + area.Bottom) / 2);
        QTest::mouseMove(v.W(), at);
        QTest::mouseClick(v.W(), Qt::LeftButton, {}, at);
        // The menu opens while events are being processed, so its state is polled instead of being
        // read straight after the click.
        ASSERT_TRUE(WaitUntil([&] { return menu->Tracking(); }));
        EXPECT_EQ(menu->FilledFor(), chip->Element());
        // On the second round this also proves that the entry from the first showing was removed;
        // otherwise there would be two.
        ASSERT_EQ(menu->Items()->Count(), 1);
        EXPECT_EQ(menu->Items()->Items(0)->Caption(), QStringLiteral("Написать сообщение"));
        menu->CloseMenu();
        // The next click has to meet a closed menu, so the loop waits until tracking has ended.
        ASSERT_TRUE(WaitUntil([&] { return !menu->Tracking(); }));
    }
    // The exact list shows that the filler ran once for each opening and got the clicked chip's
    // element.
    EXPECT_EQ(filledFor, (std::vector<IRFChipElement *>{&other, &person}));
}

TEST(RFElementPanel, AClickOnTheDotsOpensTheElementMenuForThatChip)
{
    TFakeElement person(1, QStringLiteral("Иванов Пётр"), true, RGBColor(40, 180, 60));
    TChipView v;
    TRFIElementPanel *p = nullptr;
    v.Build([&] {
        p = TRFIElementPanel::makeElPanel(v.View->Items(), nullptr, QString(), 0);
        p->SetElement(&person);
    });
    TRFItem *clicked = nullptr;
    // The clicked item is read while the menu is opening, because that is when a window's menu
    // handler needs to know which chip it serves.
    v.ElementMenu.OnPopup = [&](TComponent *) { clicked = v.View->LastClickedItem(); };
    const TRect area = p->DropAreaRect();
    const QPoint at = v.ToClient((area.Left + area.Right) / 2, (area.Top + area.Bottom) / 2);
    QTest::mouseMove(v.W(), at);
    QTest::mouseClick(v.W(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(WaitUntil([&] { return v.ElementMenu.Tracking(); }));
    EXPECT_EQ(clicked, p);
    // Part 3 is the drop area; the double click test below shows parts 1 and 2 for the picture and
    // the name.
    EXPECT_EQ(p->LastHitPart(), 3);
    v.ElementMenu.CloseMenu();
}

TEST(RFElementPanel, ReloadsOnlyForItsElementOrTheWholeCatalogue)
{
    struct TCase
    {
        Integer ID;
        Integer Cat;
        bool Reloads;
    };
    TFakeElement person(11, QStringLiteral("Сидоров"), true, RGBColor(40, 180, 60), 3);
    // The element has id 11 in catalogue 3. Id 0 matches it as part of its whole catalogue, while
    // a different catalogue rejects both id 0 and the element's own id, since ids are compared
    // only within one catalogue.
    for (const TCase &k : {TCase{0, 3, true}, TCase{11, 3, true}, TCase{12, 3, false}, TCase{11, 4, false},
                           TCase{0, 4, false}}) {
        EXPECT_EQ(TRFIElementPanel::CheckNeedUpdateElementByMessageWith(&person, k.ID, k.Cat), k.Reloads)
            << k.ID << " " << k.Cat;
    }
    // A chip without an element has nothing to reload, so even the widest message is refused.
    EXPECT_FALSE(TRFIElementPanel::CheckNeedUpdateElementByMessageWith(nullptr, 0, 0));

    TChipView v;
    int before = 0;
    TRFIElementPanel *p = nullptr;
    v.Build([&] {
        // The handler counts loads: the first SetElement makes it 1, the message for id 12 leaves
        // it alone, and the one for id 11 makes it 2.
        p = TRFIElementPanel::makeElPanel(v.View->Items(), [&](TRFItem *) { ++before; }, QString(), 0);
        p->SetElement(&person);
    });
    EXPECT_EQ(before, 1);
    person.Name = QStringLiteral("Сидоров А.");
    EXPECT_FALSE(p->RunUpdateIfID(12, 3));
    EXPECT_EQ(p->Caption(), QStringLiteral("Сидоров"));
    EXPECT_TRUE(p->RunUpdateIfID(11, 3));
    EXPECT_EQ(p->Caption(), QStringLiteral("Сидоров А."));
    EXPECT_EQ(before, 2);
    // The window colours the name in its update handler.
    p->OnBeforeUpdateEvent = [](TRFItem *aSender) {
        static_cast<TRFIElementPanel *>(aSender)->SetFontColor(RGBColor(200, 0, 0));
    };
    p->reloadFromElement();
    EXPECT_EQ(p->FontColor(), RGBColor(200, 0, 0));
}

TEST(RFElementPanel, ACaptionsChipJoinsItsNamesAndReloadsForAnyOfThem)
{
    TFakeElement a(1, QStringLiteral("Аня"), true, RGBColor(40, 180, 60));
    TFakeElement b(2, QStringLiteral("Боря"), true, RGBColor(200, 60, 40));
    TFakeElement c(3, QStringLiteral("Вера"), false);
    TChipView v;
    TRFIElementPanelCaptions *chip = nullptr;
    v.Build([&] {
        chip = TRFIElementPanelCaptions::makeElPanel2Cpt(v.View->Items(), nullptr, QStringLiteral("Кому:"), 0);
        chip->loadFromList({&a, &b, &c});
    });
    EXPECT_EQ(chip->Caption(), QStringLiteral("Аня, Боря, Вера"));
    // For a chip with several names, Element() gives the first one of the list.
    EXPECT_EQ(chip->Element(), &a);
    c.Name = QStringLiteral("Вера П.");
    // Id 3 belongs to the last element and not to Element(), so the match has to look through the
    // whole list, and the caption is joined again from all the names.
    EXPECT_TRUE(chip->RunUpdateIfID(3, 7));
    EXPECT_EQ(chip->Caption(), QStringLiteral("Аня, Боря, Вера П."));
    EXPECT_FALSE(chip->RunUpdateIfID(4, 7));
    v.Build([&] { chip->loadFromList({}); });
    EXPECT_EQ(chip->Element(), nullptr);
    EXPECT_EQ(chip->Caption(), QStringLiteral("Нет"));
}

TEST(RFElementPanelList, NewListReusesChipsRemovesExtrasAndHidesWhenEmpty)
{
    TFakeElement a(1, QStringLiteral("Аня"), true, RGBColor(40, 180, 60));
    TFakeElement b(2, QStringLiteral("Боря"), true, RGBColor(200, 60, 40));
    TFakeElement c(3, QStringLiteral("Отдел продаж"), false);
    TChipView v(600);
    TRFIElementPanelList *list = nullptr;
    v.Build([&] {
        list = new TRFIElementPanelList(v.View->Items());
        // The list joins the view's items before it is filled.
        v.View->Items()->AddItem(list, true);
        list->NewList({&a, &b, &c});
    });
    const std::vector<TRFIElementPanel *> first = list->Chips();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[2]->Caption(), QStringLiteral("Отдел продаж"));
    EXPECT_EQ(list->getVisibility(), 1);

    // The same elements in the same order change nothing.
    v.View->Format(false);
    EXPECT_FALSE(list->LayoutDirty());
    v.Build([&] { list->NewList({&a, &b, &c}); });
    // Comparing the pointers shows that the chips were kept and not built again with the same
    // captions.
    EXPECT_EQ(list->Chips(), first);

    // One fewer: the chips are reused in order and the last goes at the next format.
    v.Build([&] { list->NewList({&b, &c}); });
    const std::vector<TRFIElementPanel *> second = list->Chips();
    ASSERT_EQ(second.size(), 2u);
    // Reuse goes by position and not by element: the first chip changes from a to b, the second
    // from b to c, and the third is left over.
    EXPECT_EQ(second[0], first[0]);
    EXPECT_EQ(second[0]->Element(), &b);
    EXPECT_EQ(second[1]->Element(), &c);
    // Counts the container's real children, because Chips() alone would not show a leftover chip
    // that is still among the items.
    Integer children = 0;
    for (Integer i = 0; i < list->Count(); ++i)
        children += dynamic_cast<TRFIElementPanel *>(list->GetItemByIndex(i)) ? 1 : 0;
    EXPECT_EQ(children, 2);
    TRFChipElements shown;
    list->fillElements(shown);
    EXPECT_EQ(shown, (TRFChipElements{&b, &c}));
    // The show-more button stays the last child.
    EXPECT_EQ(list->GetItemByIndex(list->Count() - 1), list->ShowMoreButton());

    v.Build([&] { list->NewList({}); });
    EXPECT_EQ(list->getVisibility(), -1);
}

TEST(RFElementPanelList, ANarrowRowHidesChipsBehindTheShowMoreMenu)
{
    // The elements are held through unique_ptr because growing the vector moves only the pointers;
    // the raw addresses collected in all stay valid.
    std::vector<std::unique_ptr<TFakeElement>> people;
    TRFChipElements all;
    for (int i = 0; i < 5; ++i) {
        people.push_back(std::make_unique<TFakeElement>(i + 1, QStringLiteral("Сотрудник номер %1").arg(i + 1), true,
                                                        RGBColor(40, 180, 60)));
        all.push_back(people.back().get());
    }
    TChipView v(360);
    TRFIElementPanelList *list = nullptr;
    v.Build([&] {
        list = new TRFIElementPanelList(v.View->Items());
        v.View->Items()->AddItem(list, true);
        list->NewList(all);
    });
    ASSERT_GT(list->HiddenCount(), 0);
    const std::vector<TRFIElementPanel *> chips = list->Chips();
    TRFIButton *more = list->ShowMoreButton();
    ASSERT_EQ(more->getVisibility(), 1);
    const Integer b = more->getAdjustedSizeWithOffs(nullptr, true).cx;
    // The least width is 44 px or the button with 2 px to spare, whichever is larger: a 30 px
    // button keeps 44, a 50 px one gives 52.
    const Integer minCell = std::max<Integer>(44, b + 2);
    // The shown chips are at least the least width; the hidden ones follow them all.
    Integer shownCount = 0;
    for (TRFIElementPanel *c : chips) {
        if (c->Has(dipHiddenOutSide))
            continue;
        ++shownCount;
        EXPECT_GE(c->Width(), minCell);
    }
    EXPECT_EQ(shownCount + list->HiddenCount(), 5);
    // Together with the count above, this shows that the hidden chips form the tail of the list,
    // with no gap among the shown ones.
    for (size_t k = static_cast<size_t>(shownCount); k < chips.size(); ++k)
        EXPECT_TRUE(chips[k]->Has(dipHiddenOutSide)) << k;
    // The button stands at the right end of the row, after the last shown chip.
    EXPECT_EQ(more->ItemRect(false).Right, list->ItemRect(false).Right - list->GetClientOffsets().Right);
    EXPECT_GE(more->ItemRect(false).Left, chips[static_cast<size_t>(shownCount - 1)]->ItemRect(false).Right);

    // A click on it opens the menu listing every chip's element.
    const TRect r = more->ItemPaintRect(true);
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    QTest::mouseMove(v.W(), at);
    QTest::mouseClick(v.W(), Qt::LeftButton, {}, at);
    TExPopupMenu *menu = list->ShowMoreMenu();
    ASSERT_TRUE(WaitUntil([&] { return menu->Tracking(); }));
    // The menu lists all five elements, including the ones whose chips are still visible in the
    // row.
    ASSERT_EQ(menu->Items()->Count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(menu->Items()->Items(i)->Caption(), people[static_cast<size_t>(i)]->Name);
        // Each entry carries its element's address in Tag, which ties the entry to the element
        // without comparing names.
        EXPECT_EQ(menu->Items()->Items(i)->Tag, reinterpret_cast<std::intptr_t>(all[static_cast<size_t>(i)]));
    }
    // Each entry opens a sub-menu that the window side fills with the element's actions as
    // it opens.
    IRFChipElement *filledFor = nullptr;
    SetElementActionsFiller([&](TMenuItem *aItem, IRFChipElement *aElement) {
        filledFor = aElement;
        auto *act = new TMenuItem(aItem);
        act->SetCaption(QStringLiteral("Написать сообщение"));
        aItem->Add(act);
    });
    TMenuItem *third = menu->Items()->Items(2);
    EXPECT_TRUE(third->HasSubMenu());
    // Announces the opening of the sub-menu by its handle, as the system does when the user hovers
    // over it, so no second mouse walk is needed.
    EXPECT_TRUE(menu->DispatchPopup(third->Handle()));
    EXPECT_EQ(filledFor, all[2]);
    ASSERT_EQ(third->Count(), 1);
    EXPECT_EQ(third->Items(0)->Caption(), QStringLiteral("Написать сообщение"));
    SetElementActionsFiller(nullptr);
    menu->CloseMenu();

    // With room for all, nothing hides and the button goes.
    v.Form->SetBounds(0, 0, 1400, 120);
    // The view is widened along with its form and then formatted explicitly, so the checks below
    // see the new width.
    v.View->SetBounds(0, 0, 1400, 120);
    v.View->Format(false);
    EXPECT_EQ(list->HiddenCount(), 0);
    EXPECT_EQ(more->getVisibility(), -1);
    // The chips collected before the resize are still the list's own; hiding only sets a flag on a
    // chip and does not remove it.
    for (TRFIElementPanel *c : chips)
        EXPECT_FALSE(c->Has(dipHiddenOutSide));
}

TEST(RFElementPanel, ADoubleClickRunsTheElementsActionWithThePartHit)
{
    std::vector<std::pair<IRFChipElement *, Integer>> posted;
    // The runner is global and writes to a local vector; the guard on the next line removes it
    // before that vector is destroyed.
    SetElementActionRunner([&](IRFChipElement *aElement, Integer aPart) { posted.emplace_back(aElement, aPart); });
    const kyttest::TScopeExit restore([] { SetElementActionRunner(nullptr); });
    TFakeElement person(1, QStringLiteral("Иванов Пётр"), true, RGBColor(40, 180, 60));
    TChipView v;
    TRFIElementPanel *p = nullptr;
    v.Build([&] {
        p = TRFIElementPanel::makeElPanel(v.View->Items(), nullptr, QString(), 0);
        p->SetElement(&person);
    });
    const TRect data = p->ItemPaintRect(true);
    const Integer midY = (data.Top + data.Bottom) / 2;
    struct TCase
    {
        Integer X;
        Integer Part;
    };
    // Goes past the picture by 12 px so that the point lands on the name and not in the gap beside
    // the picture.
    const Integer textX = data.Left + p->getImageSize().cx + 12;
    for (const TCase &k : {TCase{data.Left + 3, 1}, TCase{textX, 2}}) {
        // Cleared for each case, so that front() below belongs to this double click and not to the
        // previous one.
        posted.clear();
        // The paint rectangle is in client coordinates already.
        const QPoint at(k.X, midY);
        QTest::mouseMove(v.W(), at);
        // The first press and release, then the second press the system reports as a
        // double click.
        QTest::mouseClick(v.W(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(v.W(), Qt::LeftButton, {}, at);
        // The action is posted and not run inside the mouse event, so the test keeps events going
        // until it arrives.
        ASSERT_TRUE(WaitUntil([&] { return !posted.empty(); })) << k.Part;
        EXPECT_EQ(posted.front().first, static_cast<IRFChipElement *>(&person));
        EXPECT_EQ(posted.front().second, k.Part);
    }
}
