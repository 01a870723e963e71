// The spectators picker of the program's new task form checks people in its drop-down, signed
// in as 1001 to the test server over its demonstration catalogue: the arrow button drops the
// people down with check boxes, a box ticks one in place, a click on a name takes another and
// closes the list, each in one notice; the edit names them and the form sends them; dropped
// down again the boxes show who is checked, and a box unticks.
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "ZUD/CatalogViews/BaseCatView.h"
#include "ZUD/CatalogViews/CatEdit.h"
#include "ZUD/CatalogViews/CheckElements.h"
#include "ZUD/CatalogViews/TreeElementObject.h"
#include "ZUD/Tasks/FormTaskNew.h"
#include "ZUD/Tasks/TasksServices.h"

#include "SDK/Controls/DDEdit.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Tree/ExVSTree.h"
#include "platform/ui/Forms.h"
#include "tools/testserver/TestCatalogStore.h"
#include "tests/program/SignedInProgram.h"
#include "tests/support/TestUtil.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

class TaskGroupPickerE2E : public programtest::TSignedInProgramTest
{
protected:
    TPopupTreeView *List(TCatGroup *aGroup) const
    {
        return dynamic_cast<TPopupTreeView *>(aGroup->CatalogContainer()->PopupListBox());
    }
    static PVirtualNode RowOf(TPopupTreeView *aList, const TBaseElement *aElement)
    {
        for (PVirtualNode n = aList->GetFirst(); n; n = aList->GetNext(n))
            if (TTreeElementObject *obj = GetTreeElementObject(aList, n);
                obj && obj->Element() == aElement && !dynamic_cast<TTreeElementObjectEx *>(obj))
                return n;
        return nullptr;
    }
    static void PressRelease(TPopupTreeView *aList, const QPoint &aAt)
    {
        QTest::mouseMove(aList->Widget(), aAt);
        QTest::mousePress(aList->Widget(), Qt::LeftButton, Qt::NoModifier, aAt);
        QTest::mouseRelease(aList->Widget(), Qt::LeftButton, Qt::NoModifier, aAt);
    }
    // A press and release on that part of the row (its text, expand button or check box).
    static void ClickRowPart(TPopupTreeView *aList, PVirtualNode aNode, THitPositions aPart)
    {
        ASSERT_NE(aNode, nullptr);
        const TRect row = aList->GetDisplayRect(aNode, NoColumn, false);
        ASSERT_FALSE(row.IsEmpty()) << "the row is not shown";
        const Integer y = row.Top + row.Height() / 2;
        for (Integer x = row.Left; x < row.Right; ++x) {
            THitInfo hit;
            aList->GetHitTestInfoAt(x, y, true, hit);
            if (hit.HitNode == aNode && (hit.HitPositions & aPart)) {
                PressRelease(aList, QPoint(x + 1, y));
                return;
            }
        }
        ADD_FAILURE() << "the row has no such part";
    }
    static void ClickArrow(TCatGroup *aGroup)
    {
        TControl *arrow = aGroup->ButtonArrow();
        const TRect r = arrow->BoundsRect();
        QTest::mouseClick(arrow->Parent()->Widget(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2));
    }
};

TEST_F(TaskGroupPickerE2E, TheSpectatorsDropDownChecksPeopleByTheirBoxOrName)
{
    kyttest::AddDemoCatalog(FServer);
    TBaseCatalogClient *client = FForm->CatalogClient();
    const auto known = [client](Integer aCat, Integer aID) -> TBaseElement * {
        TBaseCatalog *cat = client->GetCatalogByID(aCat);
        TBaseElement *e = cat ? cat->GetElementByID(aID) : nullptr;
        return e && !e->IsUnknown() ? e : nullptr;
    };
    ASSERT_TRUE(kyttest::WaitUntil([&] { return known(2, 1002) && known(2, 1003) && known(10, 501) && known(10, 502); }, 30000));
    TBaseElement *ivan = known(2, 1001);
    TBaseElement *maria = known(2, 1002);
    TBaseElement *petr = known(2, 1003);

    // "Создать" of the task list opens the form.
    TTasksServices *links = TTasksServices::Current();
    ASSERT_NE(links, nullptr);
    ASSERT_TRUE(links->CreateTask);
    links->CreateTask();
    ASSERT_EQ(TaskNewForms().size(), 1u);
    TFormTaskNew *form = TaskNewForms().front();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->Visible(); }));
    TCatGroup *group = form->CatGroupSpec;
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->MaxVisibleDropItems, 30);
    int notices = 0;
    const TNotifyEvent own = group->CheckCnt()->OnCheckListChange;
    group->CheckCnt()->OnCheckListChange = [&](TComponent *aSender) {
        ++notices;
        own(aSender);
    };

    // The arrow drops the people down, each with a check box; the list is the controller's.
    ClickArrow(group);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return group->DroppedDown(); }));
    TPopupTreeView *list = List(group);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(group->CheckCnt()->Tree(), list);
    ASSERT_NE(RowOf(list, maria), nullptr);
    ASSERT_NE(RowOf(list, petr), nullptr);
    EXPECT_EQ(list->CheckType(RowOf(list, maria)), ctTriStateCheckBox);

    // Maria's box ticks her in place: the list stays open and the edit names her.
    notices = 0;
    ClickRowPart(list, RowOf(list, maria), hiOnItemCheckbox);
    EXPECT_TRUE(group->DroppedDown());
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(group->CheckCnt()->GetIsElementChecked(maria));
    EXPECT_EQ(list->CheckState(RowOf(list, maria)), csCheckedNormal);
    EXPECT_EQ(group->Edit()->Text(), maria->ViewName());

    // A click on Pyotr's name takes him too and closes the list, in one notice.
    notices = 0;
    const TRect r = list->GetDisplayRect(RowOf(list, petr), NoColumn, true);
    PressRelease(list, QPoint(r.Left + 3, r.Top + r.Height() / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !group->DroppedDown(); }));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(group->CheckCnt()->Tree(), nullptr);
    EXPECT_EQ(group->CheckCnt()->GetCheckList(), (TElementPtrList{maria, petr}));
    EXPECT_EQ(group->Edit()->Text(), maria->ViewName() + QStringLiteral(", ") + petr->ViewName());
    // The form sends them as the task's spectators.
    EXPECT_EQ(form->Content().Spectators, QStringLiteral("1002,1003"));

    // Dropped down again, the boxes show who is checked; Maria's box unticks her.
    ClickArrow(group);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return group->DroppedDown(); }));
    list = List(group);
    EXPECT_EQ(list->CheckState(RowOf(list, petr)), csCheckedNormal);
    EXPECT_EQ(list->CheckState(RowOf(list, ivan)), csUncheckedNormal);
    ClickRowPart(list, RowOf(list, maria), hiOnItemCheckbox);
    EXPECT_EQ(list->CheckState(RowOf(list, maria)), csUncheckedNormal);
    EXPECT_FALSE(group->CheckCnt()->GetIsElementChecked(maria));
    // The arrow again closes the list.
    ClickArrow(group);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !group->DroppedDown(); }));
    EXPECT_EQ(group->Edit()->Text(), petr->ViewName());
    EXPECT_EQ(form->Content().Spectators, QStringLiteral("1003"));
}

} // namespace
