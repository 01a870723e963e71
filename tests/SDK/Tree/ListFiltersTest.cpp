// List filters bound to real controls: the stored line read and written, typing, Enter and
// the check box switching, drops of text from an edit and a tree, batched apply events, and
// the one-element filter driven through a picker.
#include "SDK/Tree/ListFilters.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/StdCtrls.h"
#include "tests/SDK/Tree/TreeTestKit.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

// A form with a check box and an edit bound to a search filter in a filter list.
struct TSearchForm
{
    // Declared ahead of List and so destroyed after it: the filters owned by List go while the
    // check box and the edit, which are freed with the form, still exist.
    std::unique_ptr<TForm> Form;
    TCheckBox *Check = nullptr;
    TEdit *Edit = nullptr;
    TFilterList List;
    TSearchFilter *Filter = nullptr;
    int Applies = 0;

    TSearchForm()
    {
        Form = std::make_unique<TForm>();
        Form->SetBounds(0, 0, 400, 200);
        kyttest::UseTestFont(Form->Font(), -13);
        Check = new TCheckBox();
        Check->SetParent(Form.get());
        Check->SetBounds(10, 10, 20, 20);
        Edit = new TEdit();
        Edit->SetParent(Form.get());
        Edit->SetBounds(40, 10, 200, 22);
        Filter = List.AddFilter(std::make_unique<TSearchFilter>(QStringLiteral("Search")));
        Filter->SetCheckBox(Check);
        Filter->SetEdit(Edit);
        // The handler keeps a pointer to this struct, so the struct has to stay where it was
        // built. Each report adds one, which lets the tests tell one batched report from several.
        List.OnApplyFilterList = [this](TComponent *) { ++Applies; };
        Form->Show();
        // The focus and key tests need an active window. ADD_FAILURE records the problem without
        // stopping, so the later checks of the same test still run and may fail with it.
        if (!QTest::qWaitForWindowActive(Form->Widget()))
            ADD_FAILURE() << "the form did not become active";
    }
};

// A picker of elements for the one-element filter; elements are plain numbers here.
class TFakePicker : public TComponent, public TFilterElementPicker
{
public:
    TComponent *PickerComponent() override { return this; }
    TBaseElement *SelectedElement() override { return Selected; }
    // Stores the element without calling OnSelected, unlike Pick, so a filter that writes its
    // element back here does not set off its own handler again.
    void SetSelectedElement(TBaseElement *aElement) override { Selected = aElement; }
    bool HasCatalogClient() override { return true; }
    // An exact match over Known; an unknown reference gives nullptr.
    TBaseElement *ExtractElementFromStr(const QString &aRef) override
    {
        for (auto &[ref, el] : Known)
            if (ref == aRef)
                return el;
        return nullptr;
    }
    // The id comes first in the arguments but the catalog first in the reference: element 101 of
    // catalog 2 is looked up as "2:101".
    TBaseElement *GetElementByID(Integer aElementID, Integer aCatalogID) override
    {
        return ExtractElementFromStr(QStringLiteral("%1:%2").arg(aCatalogID).arg(aElementID));
    }
    // The reverse lookup, by pointer. Null or an element that is not in Known gives "nil".
    QString GetElementRefStr(TBaseElement *aElement) override
    {
        for (auto &[ref, el] : Known)
            if (el == aElement)
                return ref;
        return QStringLiteral("nil");
    }
    // Only AllCommand answers 2, the command on which the filter drops its element; the 7 stands
    // for a command that it has to ignore.
    Integer CommandID(TBaseElement *aCommand) override { return aCommand == AllCommand ? 2 : 7; }

    // The user picks.
    void Pick(TBaseElement *aElement)
    {
        // Set before the event, so a handler that asks SelectedElement already sees the new
        // choice.
        Selected = aElement;
        if (OnSelected)
            OnSelected(aElement);
    }

    TBaseElement *Selected = nullptr;
    std::vector<std::pair<QString, TBaseElement *>> Known;
    TBaseElement *AllCommand = nullptr;
};

// Turns the address of an int into a distinct non-null pointer to serve as an identity. No element
// lives there, so the result may be compared and passed on but never dereferenced.
TBaseElement *FakeElement(int &aStorage)
{
    return reinterpret_cast<TBaseElement *>(&aStorage);
}

} // namespace

TEST(ListFiltersTest, TheStoredLineRoundTripsAndOldLinesRead)
{
    struct TCase
    {
        QString Line;
        bool Allow;
        QString Text;
    };
    // On is read from -1, 1 and True, off from 0. Unknown names such as Colour and Size are
    // skipped, a value may hold ":" because the first one ends the name, and the last ";" may be
    // absent. In "Text:end;;;" the first two semicolons make one literal ";" and the third closes
    // the value, giving "end;".
    const TCase cases[] = {
        {QStringLiteral("Search=Allow:-1;Text:abc;"), true, QStringLiteral("abc")},
        {QStringLiteral("Search=Allow:0;Text:abc;"), false, QStringLiteral("abc")},
        {QStringLiteral("Allow:-1;Text:abc;"), true, QStringLiteral("abc")}, // no name: parameters from the start
        {QStringLiteral("Search=Allow:1;Colour:red;Text:a:b;Size:2;"), true, QStringLiteral("a:b")},
        {QStringLiteral("Search=Allow:True;Text:x"), true, QStringLiteral("x")},
        // A value with ";" written doubled, and one that ends with it.
        {QStringLiteral("Search=Allow:-1;Text:a;;b;"), true, QStringLiteral("a;b")},
        {QStringLiteral("Search=Allow:-1;Text:end;;;"), true, QStringLiteral("end;")},
        // Written before values were escaped: a lone ";" still ends the value.
        {QStringLiteral("Search=Allow:-1;Text:a;b;"), true, QStringLiteral("a")},
    };
    // A new form for each line keeps the text and switch of one case from hiding a failure in the
    // next.
    for (const TCase &k : cases) {
        TSearchForm f;
        f.Filter->LoadFromStr(k.Line);
        EXPECT_EQ(f.Filter->Allow(), k.Allow) << k.Line.toStdString();
        EXPECT_EQ(f.Filter->Text(), k.Text) << k.Line.toStdString();
        EXPECT_EQ(f.Edit->Text(), k.Text) << k.Line.toStdString();
        // What is saved reads back the same.
        const QString saved = f.Filter->SaveToStr();
        // The second form starts out empty, so what it shows after loading can only have come from
        // the saved line.
        TSearchForm g;
        g.Filter->LoadFromStr(saved);
        EXPECT_EQ(g.Filter->Allow(), k.Allow) << saved.toStdString();
        EXPECT_EQ(g.Filter->Text(), k.Text) << saved.toStdString();
    }
    // Reading back what was saved would succeed with any consistent format. This pins the written
    // one: on is stored as -1 and the last value is closed with ";".
    TSearchForm f;
    f.Filter->LoadFromStr(QStringLiteral("Search=Allow:-1;Text:abc;"));
    EXPECT_EQ(f.Filter->SaveToStr(), QStringLiteral("Search=Allow:-1;Text:abc;"));
}

TEST(ListFiltersTest, AnEmptyTextIsNotActiveAndTheSearchStringsFollowTheText)
{
    TSearchForm f;
    f.Filter->SetAllow(true);
    EXPECT_TRUE(f.Check->Checked());
    // Being switched on is not enough: without a text the filter is not active and switching it
    // reports nothing.
    EXPECT_FALSE(f.Filter->Active());
    EXPECT_TRUE(f.Filter->SearchString().isEmpty());
    EXPECT_EQ(f.Applies, 0);
    // The filter goes from inactive to active here, which makes the single report. The two search
    // strings are case-folded copies, while the caption keeps the text as it was given.
    f.Filter->SetSearchString(QStringLiteral("Отчёт"));
    EXPECT_TRUE(f.Filter->Allow());
    EXPECT_TRUE(f.Filter->Active());
    EXPECT_EQ(f.Filter->SearchString(), QStringLiteral("ОТЧЁТ"));
    EXPECT_EQ(f.Filter->LowerCaseSearchString(), QStringLiteral("отчёт"));
    EXPECT_EQ(f.Filter->GetCaption(), QStringLiteral("Поиск строки \"Отчёт\""));
    EXPECT_EQ(f.Applies, 1);
}

TEST(ListFiltersTest, TypingSwitchesTheFilterOffAndEnterOrTheCheckBoxSwitchesItOn)
{
    TSearchForm f;
    // Names the control that takes the focus when the check box switches the filter on; checked
    // below after the click.
    f.Filter->FocusedControl = f.Edit;
    f.Edit->SetFocus();
    treetest::TypeText(f.Edit->Widget(), QStringLiteral("отчёт"));
    EXPECT_EQ(f.Filter->Text(), QStringLiteral("отчёт"));
    EXPECT_FALSE(f.Filter->Allow());
    EXPECT_EQ(f.Applies, 0); // changes while it stays off report nothing
    // Enter turns the filter on with the text typed so far, and only now is there something to
    // report.
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Return);
    EXPECT_TRUE(f.Filter->Allow());
    EXPECT_EQ(f.Applies, 1);
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("отчёт")); // Enter is no character of the text
    // One more letter changes the text of a filter that is on. That switches it off again, and the
    // switch is one report, not one for the text and one for the state.
    treetest::TypeText(f.Edit->Widget(), QStringLiteral("ы"));
    EXPECT_FALSE(f.Filter->Allow());
    EXPECT_EQ(f.Applies, 2); // switched off once

    // The check box switches it on and hands the focus to the edit.
    QTest::mouseClick(f.Check->Widget(), Qt::LeftButton, {}, QPoint(6, 10));
    EXPECT_TRUE(f.Filter->Allow());
    EXPECT_EQ(f.Applies, 3);
    EXPECT_TRUE(f.Edit->Focused());
    // Neither the form nor this test sets these three properties; they come with binding the
    // controls to the filter.
    EXPECT_FALSE(f.Check->TabStop);
    EXPECT_EQ(f.Check->Hint, QStringLiteral("Включить/Выключить фильтр"));
    EXPECT_EQ(f.Edit->TextHint, QStringLiteral("Искать"));

    // A click into the edit selects all of it.
    QTest::mouseClick(f.Edit->Widget(), Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(f.Edit->SelLength(), f.Edit->Text().size());
}

TEST(ListFiltersTest, TextDroppedFromAnEditOrATreeBecomesTheSearchWithoutItsDots)
{
    TSearchForm f;
    auto *source = new TEdit();
    source->SetParent(f.Form.get());
    source->SetBounds(40, 100, 200, 22);
    // The three dots at the end must not reach the filter: the search text becomes the same words
    // without them.
    source->SetText(QStringLiteral("Ивановский завод..."));
    source->SelectAll();
    auto *tree = new TVirtualStringTree();
    tree->SetParent(f.Form.get());
    tree->SetBounds(260, 40, 130, 150);
    tree->OnGetText = [](TBaseVirtualTree *, PVirtualNode, TColumnIndex, TVSTTextType, QString &aText) {
        // The two trailing spaces are there to be trimmed; the drop below has to give the bare
        // word.
        aText = QStringLiteral("Склад  ");
    };
    tree->SetRootNodeCount(1);
    // Keeps the drag inside the process, driven by the mouse messages sent below, instead of a
    // system drag and drop.
    tree->DragType = dtVCL;
    tree->OnDragAllowed = [](TBaseVirtualTree *, PVirtualNode, TColumnIndex, bool &aAllowed) { aAllowed = true; };
    // From the edit below onto the filter's edit (points in the source's coordinates).
    const QPoint target = QPoint(60, 20) - QPoint(40, 100); // (60, 20) of the form, in the source
    // True starts the drag at once, so no press and no move past the threshold is needed, unlike
    // with the tree below.
    source->BeginDrag(true);
    // The events go to the source, which holds the mouse during a drag, though the point lies
    // outside it: (60, 20) less (40, 100) is (20, -80), over the filter's edit.
    QTest::mouseMove(source->Widget(), target);
    QTest::mouseRelease(source->Widget(), Qt::LeftButton, {}, target);
    EXPECT_EQ(f.Filter->Text(), QStringLiteral("Ивановский завод"));
    EXPECT_TRUE(f.Filter->Allow());
    EXPECT_EQ(f.Applies, 1);

    // From the tree's focused node onto the check box.
    tree->SetFocusedNode(tree->GetFirst());
    const TRect label = tree->GetDisplayRect(tree->GetFirst(), NoColumn, true);
    const QPoint from(label.Left + 5, (label.Top + label.Bottom) / 2);
    QTest::mousePress(tree->Widget(), Qt::LeftButton, {}, from);
    // Two pixels past the threshold turn the press into a drag. The assertion below stops the test
    // if it did not start, since the drop would then mean nothing.
    QTest::mouseMove(tree->Widget(), from + QPoint(DragThreshold() + 2, 0));
    ASSERT_TRUE(tree->Dragging());
    // In the tree's coordinates this is (-245, -20), the point (15, 20) of the form, inside the
    // check box.
    const QPoint onCheck = QPoint(15, 20) - QPoint(260, 40);
    QTest::mouseMove(tree->Widget(), onCheck);
    QTest::mouseRelease(tree->Widget(), Qt::LeftButton, {}, onCheck);
    EXPECT_EQ(f.Filter->Text(), QStringLiteral("Склад"));
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("Склад"));
    EXPECT_TRUE(f.Filter->Allow());
    // The filter was already on, so here the new text alone makes the report, and just one.
    EXPECT_EQ(f.Applies, 2);
}

TEST(ListFiltersTest, CancellingThreeActiveFiltersAppliesOnceAndNamesAreFoundInAnyCase)
{
    auto form = std::make_unique<TForm>();
    TFilterList list;
    int applies = 0;
    list.OnApplyFilterList = [&](TComponent *) { ++applies; };
    std::vector<TSearchFilter *> filters;
    for (const char *name : {"Search", "Author", "Subject"}) {
        auto *cb = new TCheckBox();
        cb->SetParent(form.get());
        TSearchFilter *sf = list.AddFilter(std::make_unique<TSearchFilter>(QString::fromLatin1(name)));
        sf->SetCheckBox(cb);
        // The line carries no filter name, so the same text serves all three. Each load makes its
        // filter active and reports once.
        sf->LoadFromStr(QStringLiteral("Allow:-1;Text:x;"));
        filters.push_back(sf);
    }
    // A switch of the owner's own: a speed button.
    auto *button = new TSpeedButton();
    button->SetParent(form.get());
    // A group of its own together with AllowAllUp lets the button stay down after a click and come
    // up again at the next one.
    button->SetGroupIndex(1);
    button->AllowAllUp = true;
    TBaseFilter *own = list.AddFilter(std::make_unique<TBaseFilter>(QStringLiteral("Unread")));
    own->SetAllowControl(button);
    // The button belongs to the owner, so its click is passed on to the filter by hand.
    button->OnClick = [&](TComponent *) { own->FilterChanged(); };
    own->SetAllow(true);
    EXPECT_TRUE(button->Down());
    // Three loads and one SetAllow make four reports, as nothing is batched yet.
    EXPECT_EQ(applies, 4);
    EXPECT_TRUE(list.IsAnyFilterActive());

    applies = 0;
    // Four filters are switched off, the speed button's among them, yet the list reports once for
    // all of them.
    list.CancelAllFilters();
    EXPECT_EQ(applies, 1);
    EXPECT_FALSE(list.IsAnyFilterActive());
    EXPECT_FALSE(button->Down());
    EXPECT_EQ(list.GetFilterByName(QStringLiteral("SEARCH")), filters[0]);
    EXPECT_EQ(list.GetFilterByName(QStringLiteral("subject")), filters[2]);
    EXPECT_EQ(list.GetFilterByName(QStringLiteral("Other")), nullptr);

    // Within a batch of the filter itself, nothing is reported until it ends.
    applies = 0;
    filters[0]->BeginUpdate();
    // Parameters go by the names used in the stored line. The cancel above left the filter off, so
    // these are two changes that EndUpdate folds into one report.
    filters[0]->SetParamValue(QStringLiteral("Allow"), QStringLiteral("-1"));
    filters[0]->SetParamValue(QStringLiteral("Text"), QStringLiteral("y"));
    EXPECT_EQ(applies, 0);
    filters[0]->EndUpdate();
    EXPECT_EQ(applies, 1);
    filters[0]->BeginUpdate();
    filters[0]->SetAllow(false);
    // CancelUpdate closes the batch without the report that EndUpdate would have made.
    filters[0]->CancelUpdate();
    EXPECT_EQ(applies, 1);
}

TEST(ListFiltersTest, TheOneElementFilterFollowsThePickerAndItsStoredLine)
{
    // Only the addresses count: three variables give three different fake elements.
    int ivanov = 0, petrov = 0, all = 0;
    auto form = std::make_unique<TForm>();
    auto *cb = new TCheckBox();
    cb->SetParent(form.get());
    TFakePicker picker;
    // The keys have the catalog:element form that GetElementByID builds.
    picker.Known = {{QStringLiteral("2:101"), FakeElement(ivanov)}, {QStringLiteral("2:102"), FakeElement(petrov)}};
    picker.AllCommand = FakeElement(all);
    TFilterList list;
    int applies = 0;
    list.OnApplyFilterList = [&](TComponent *) { ++applies; };
    auto *filter = list.AddFilter(std::make_unique<TOneElementFilter>(QStringLiteral("Author")));
    filter->SetCheckBox(cb);
    filter->SetCatView(&picker);

    // Picking alone switches the filter on and stores the element, with one report for both.
    picker.Pick(FakeElement(ivanov));
    EXPECT_TRUE(filter->Allow());
    EXPECT_TRUE(filter->Active());
    EXPECT_EQ(filter->Element(), FakeElement(ivanov));
    EXPECT_EQ(applies, 1);
    EXPECT_EQ(filter->SaveToStr(), QStringLiteral("Author=Allow:-1;SelEl:2:101;"));

    picker.OnSelectedCommand(FakeElement(ivanov)); // some other command: ignored
    EXPECT_TRUE(filter->Active());
    // The command with id 2 clears the element, the switch and the picker's own selection, again
    // in one report.
    picker.OnSelectedCommand(FakeElement(all));
    EXPECT_FALSE(filter->Allow());
    EXPECT_EQ(filter->Element(), nullptr);
    EXPECT_EQ(picker.Selected, nullptr);
    EXPECT_EQ(applies, 2);

    // The reference after "SelEl:" is the whole "2:102", colon included. The picker resolves it to
    // an element and is then set to show it.
    filter->LoadFromStr(QStringLiteral("Author=Allow:-1;SelEl:2:102;"));
    EXPECT_EQ(filter->Element(), FakeElement(petrov));
    EXPECT_EQ(picker.Selected, FakeElement(petrov));
    EXPECT_TRUE(filter->Active());
    EXPECT_EQ(applies, 3);
    // The arguments are the switch, the element id and the catalog id, so this asks for "2:101".
    filter->SetParams(true, 101, 2);
    EXPECT_EQ(filter->Element(), FakeElement(ivanov));
    // Id 0 leaves the filter without an element, and without one it is not active although the
    // switch was passed as true.
    filter->SetParams(true, 0, 2);
    EXPECT_EQ(filter->Element(), nullptr);
    EXPECT_FALSE(filter->Active());

    // The pick-list request reaches a handler set after binding.
    TElementList *asked = nullptr;
    // Set after SetCatView on purpose: the filter has to look its handler up when the request
    // comes, not copy it while binding.
    filter->OnFilterPickList = [&](TComponent *, TElementList *aList) { asked = aList; };
    auto *fakeList = reinterpret_cast<TElementList *>(&all);
    picker.OnFilterElementList(&picker, fakeList);
    EXPECT_EQ(asked, fakeList);
}

TEST(ListFiltersTest, FreedControlsAreForgottenAndAFreedFilterLeavesTheControlsAlone)
{
    auto form = std::make_unique<TForm>();
    auto *cb = new TCheckBox();
    cb->SetParent(form.get());
    auto *edit = new TEdit();
    edit->SetParent(form.get());
    {
        // Stands outside any list and dies at the closing brace, before the controls it is bound
        // to.
        TSearchFilter filter(QStringLiteral("Search"));
        filter.SetCheckBox(cb);
        filter.SetEdit(edit);
        filter.SetAllow(true);
        EXPECT_TRUE(filter.Allow());
    }
    // The filter is gone: its handlers went with it.
    cb->SetChecked(false);
    edit->SetText(QStringLiteral("after"));
    EXPECT_FALSE(static_cast<bool>(cb->OnClick));
    EXPECT_FALSE(static_cast<bool>(edit->OnChange));

    TSearchFilter filter(QStringLiteral("Search"));
    filter.SetCheckBox(cb);
    form.reset(); // frees the check box and the edit
    EXPECT_EQ(filter.CheckBox(), nullptr);
    // The switch state is that of the check box; with the box freed there is none to read, so the
    // filter counts as off.
    EXPECT_FALSE(filter.Allow());
    filter.SetAllow(true); // nothing to switch: no harm
    EXPECT_FALSE(filter.Allow());
}
