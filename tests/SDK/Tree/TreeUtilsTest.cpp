// Tree helpers and the expanded-node store: a tree built anew for the same objects gets its
// expansion and focus back.
#include "SDK/Tree/TreeUtils.h"
#include "tests/SDK/Tree/TreeTestKit.h"

#include <gtest/gtest.h>

#include <map>

using treetest::TTreeForm;

namespace {

// Objects the nodes stand for: a node's data points at a TItem; the key is its element.
struct TElement
{
    QString Name;
};
struct TItem
{
    TElement *Element;
};

// The key function given to TExpandStorage. It maps an item, which a reload replaces, to its
// element, which stays the same; null gives null.
void *ElementOfItem(void *aObject)
{
    return aObject ? static_cast<TItem *>(aObject)->Element : nullptr;
}

// A tree of items built from a list of (parent element, element); made anew each time with
// new item objects, as a reload makes them.
struct TElementTree
{
    TTreeForm<TVirtualStringTree> F{300, 300, false};
    std::vector<std::unique_ptr<TItem>> Items;

    TElementTree()
    {
        // Replaces the kit's handler, which takes node data for a row number; here the data is a
        // pointer to a TItem.
        F.Tree->OnGetText = [](TBaseVirtualTree *aTree, PVirtualNode aNode, TColumnIndex, TVSTTextType,
                               QString &aText) {
            auto *item = static_cast<TItem *>(GetNodeElementObject(aTree, aNode));
            aText = item ? item->Element->Name : QString();
        };
    }
    void Build(const std::vector<std::pair<TElement *, TElement *>> &aLinks)
    {
        // The nodes go before the items they point at, so none is left with a dangling pointer.
        F.Tree->Clear();
        Items.clear();
        std::map<TElement *, PVirtualNode> nodes;
        for (const auto &[parent, el] : aLinks) {
            Items.push_back(std::make_unique<TItem>(TItem{el}));
            // A parent has to stand earlier in the list than its children, otherwise at() throws.
            // A null parent makes a root node.
            PVirtualNode p = parent ? nodes.at(parent) : nullptr;
            nodes[el] = F.Tree->AddChild(p, Items.back().get());
        }
    }
    // Searches by element, not by item, so the same call works before and after a rebuild; nullptr
    // if the element has no node.
    PVirtualNode NodeOf(const TElement &aElement) const
    {
        for (PVirtualNode n = F.Tree->GetFirst(); n; n = F.Tree->GetNext(n))
            if (ElementOfItem(GetNodeElementObject(F.Tree, n)) == &aElement)
                return n;
        return nullptr;
    }
};

} // namespace

TEST(TreeUtilsTest, ARebuiltTreeGetsTheSameNodesExpandedAndTheSameElementFocused)
{
    TElement org{"Org"}, dep{"Dep"}, team{"Team"}, ann{"Ann"}, bob{"Bob"}, other{"Other"};
    TElementTree t;
    const std::vector<std::pair<TElement *, TElement *>> links = {
        {nullptr, &org}, {&org, &dep}, {&dep, &team}, {&team, &ann}, {&dep, &bob}, {nullptr, &other}};
    t.Build(links);
    t.F.Tree->FullExpand();
    // Leaves one group closed under open ones, to show that restoring does not simply open
    // everything.
    t.F.Tree->SetExpanded(t.NodeOf(team), false);
    t.F.Tree->SetFocusedNode(t.NodeOf(bob));

    TExpandStorage store(t.F.Tree, &ElementOfItem);
    store.StoreExpandList();
    // The path runs from the root down to the focused node, both included.
    EXPECT_EQ(store.SelectedToRoot(), (std::vector<void *>{&org, &dep, &bob}));
    // Only one root is stored: "Other" has no children and so nothing to expand.
    ASSERT_EQ(store.Count(), 1);
    EXPECT_EQ(store.GetExpandStorageElByIndex(0)->Root(), &org);

    t.Build(links); // new nodes, new item objects, the same elements
    // Rebuilt nodes start out collapsed, so the expansion seen below can only come from the store.
    EXPECT_FALSE(t.F.Tree->Expanded(t.NodeOf(org)));
    store.ReStoreExpandList();
    EXPECT_TRUE(t.F.Tree->Expanded(t.NodeOf(org)));
    EXPECT_TRUE(t.F.Tree->Expanded(t.NodeOf(dep)));
    EXPECT_FALSE(t.F.Tree->Expanded(t.NodeOf(team)));
    EXPECT_FALSE(t.F.Tree->Expanded(t.NodeOf(other)));
    EXPECT_EQ(t.F.Tree->FocusedNode(), t.NodeOf(bob));
    EXPECT_TRUE(t.F.Tree->Selected(t.NodeOf(bob)));
}

TEST(TreeUtilsTest, AnElementNoLongerInTheTreeIsSkippedWithItsChildren)
{
    // Two different elements share the name "Team", but matching goes by pointer, so they are
    // never taken for each other.
    TElement org{"Org"}, dep{"Dep"}, team{"Team"}, ann{"Ann"}, org2{"Org2"}, team2{"Team"};
    TElementTree t;
    t.Build({{nullptr, &org}, {&org, &dep}, {&dep, &team}, {&team, &ann}, {nullptr, &org2}, {&org2, &team2}});
    t.F.Tree->FullExpand();
    t.F.Tree->SetFocusedNode(t.NodeOf(dep));
    TExpandStorage store(t.F.Tree, &ElementOfItem);
    store.StoreExpandList();

    // "Dep" is gone and "Team" hangs under "Org" directly: Team's expansion was stored under
    // Dep and is not looked for; the focus path stops where it stops matching.
    t.Build({{nullptr, &org}, {&org, &team}, {&team, &ann}, {nullptr, &org2}, {&org2, &team2}});
    store.ReStoreExpandList();
    EXPECT_TRUE(t.F.Tree->Expanded(t.NodeOf(org)));
    EXPECT_FALSE(t.F.Tree->Expanded(t.NodeOf(team)));
    EXPECT_TRUE(t.F.Tree->Expanded(t.NodeOf(org2)));
    // The stored path is Org, Dep. Org matches and Dep does not, so the focus ends on Org.
    EXPECT_EQ(t.F.Tree->FocusedNode(), t.NodeOf(org));
}

TEST(TreeUtilsTest, CheckHelpersAnswerForCheckBoxNodesOnly)
{
    TTreeForm<TVirtualStringTree> f(200, 200, false);
    PVirtualNode p = f.Add(nullptr, QStringLiteral("p"));
    PVirtualNode a = f.Add(p, QStringLiteral("a"));
    PVirtualNode b = f.Add(p, QStringLiteral("b"));
    // With no check box to look at the answer is false, not true for an empty set.
    EXPECT_FALSE(AreAllNodesChecked(f.Tree)); // no check box at all
    EXPECT_FALSE(AreAllChildrenChecked(f.Tree, p));
    f.Tree->SetCheckType(a, ctCheckBox);
    f.Tree->SetCheckType(b, ctTriStateCheckBox);
    int checkedEvents = 0;
    f.Tree->OnChecked = [&](TBaseVirtualTree *, PVirtualNode) { ++checkedEvents; };
    SetAllNodesChecked(f.Tree, true);
    EXPECT_TRUE(AreAllNodesChecked(f.Tree));
    EXPECT_TRUE(AreAllChildrenChecked(f.Tree, p));
    // Two events, for a and b: their parent has no check box, so it is passed over and keeps
    // ctNone.
    EXPECT_EQ(checkedEvents, 2);
    SetAllChildrenChecked(f.Tree, p, false);
    EXPECT_FALSE(AreAllChildrenChecked(f.Tree, p));
    EXPECT_EQ(f.Tree->CheckState(a), csUncheckedNormal);
    EXPECT_EQ(f.Tree->CheckType(p), ctNone);
}

TEST(TreeUtilsTest, FocusMovesOnFromTheFocusedNodeAndFindsRootNodesByIndex)
{
    TTreeForm<TVirtualStringTree> f(200, 200, false);
    EXPECT_EQ(FindNodeByIndex(f.Tree, 0), nullptr);
    PVirtualNode only = f.Add(nullptr, QStringLiteral("only"));
    FocusAndSelectNode(f.Tree, only);
    // There is no other node to go to, so both the focus and the selection are cleared.
    FocusNextOrPrevNode(f.Tree);
    EXPECT_EQ(f.Tree->FocusedNode(), nullptr);
    EXPECT_EQ(f.Tree->SelectedCount(), 0u);

    std::vector<PVirtualNode> n{only};
    for (int i = 1; i < 6; ++i)
        n.push_back(f.Add(nullptr, QStringLiteral("n%1").arg(i)));
    FocusAndSelectNode(f.Tree, n[5]);
    FocusNextOrPrevNode(f.Tree); // the last one: back to the one before
    EXPECT_EQ(f.Tree->FocusedNode(), n[4]);
    // From n[4] there is a next node, and it is preferred to the previous one.
    FocusNextOrPrevNode(f.Tree);
    EXPECT_EQ(f.Tree->FocusedNode(), n[5]);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(FindNodeByIndex(f.Tree, i), n[static_cast<size_t>(i)]);
        // Starting from n[3] must not change the answer, whether the index lies before that node,
        // on it or after it.
        EXPECT_EQ(FindNodeByIndex(f.Tree, i, n[3]), n[static_cast<size_t>(i)]);
    }
    // Six root nodes have the indexes 0 to 5; one past the end and a negative index both give
    // nullptr.
    EXPECT_EQ(FindNodeByIndex(f.Tree, 6), nullptr);
    EXPECT_EQ(FindNodeByIndex(f.Tree, -1), nullptr);

    // Root lines are shown only when some root node has a child: off for the flat list here, on
    // once n[2] gets one.
    UpdateTreeCheckPaintOption(f.Tree);
    EXPECT_FALSE(f.Tree->TreeOptions().PaintOptions() & toShowRoot);
    f.Add(n[2], QStringLiteral("child"));
    UpdateTreeCheckPaintOption(f.Tree);
    EXPECT_TRUE(f.Tree->TreeOptions().PaintOptions() & toShowRoot);
}
