#pragma once
// A tree on a form of its own, in the test font, whose cells show texts the test keeps:
// node data is one pointer-sized number, the row of aTexts that the node shows.
#include "SDK/Tree/ExVSTree.h"
#include "platform/ui/Forms.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QPoint>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

namespace treetest {

// Types text as a keyboard would, letters of any alphabet.
inline void TypeText(QWidget *aWidget, const QString &aText)
{
    for (QChar ch : aText) {
        QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

template <class TTree = TExVSTree>
struct TTreeForm
{
    std::unique_ptr<TForm> Form;
    TTree *Tree = nullptr;
    // The texts of row i, one per column.
    std::vector<QStringList> Rows;
    int InitCount = 0;
    int FreeCount = 0;

    explicit TTreeForm(Integer aWidth = 300, Integer aHeight = 200, bool aShow = true)
    {
        Form = std::make_unique<TForm>();
        Form->SetBounds(0, 0, aWidth, aHeight);
        kyttest::UseTestFont(Form->Font(), -13);
        Tree = new TTree();
        Tree->SetParent(Form.get());
        Tree->SetAlign(alClient);
        Tree->SetBorderStyle(bsNone);
        Tree->TreeOptions().SetAutoOptions(Tree->TreeOptions().AutoOptions() & ~toAutoSort);
        Tree->OnGetText = [this](TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType aType,
                                 QString &aText) {
            if (aType != ttNormal) {
                aText.clear();
                return;
            }
            const size_t row = RowOf(aNode);
            const int col = aColumn < 0 ? 0 : aColumn;
            aText = row < Rows.size() && col < Rows[row].size() ? Rows[row][col] : QString();
        };
        Tree->OnInitNode = [this](TBaseVirtualTree *, PVirtualNode, PVirtualNode, TVirtualNodeInitStates &) {
            ++InitCount;
        };
        Tree->OnFreeNode = [this](TBaseVirtualTree *, PVirtualNode) { ++FreeCount; };
        if (aShow) {
            Form->Show();
            if (!QTest::qWaitForWindowActive(Form->Widget()))
                ADD_FAILURE() << "the form did not become active";
        }
    }

    size_t RowOf(PVirtualNode aNode) const
    {
        if (auto *d = Tree->template GetNodeData<std::intptr_t>(aNode))
            return static_cast<size_t>(*d);
        return 0;
    }

    // A node under aParent showing a new row of texts.
    PVirtualNode Add(PVirtualNode aParent, const QStringList &aTexts)
    {
        Rows.push_back(aTexts);
        return Tree->AddChild(aParent, reinterpret_cast<void *>(static_cast<std::intptr_t>(Rows.size() - 1)));
    }
    PVirtualNode Add(PVirtualNode aParent, const QString &aText) { return Add(aParent, QStringList{aText}); }

    QWidget *W() const { return Tree->Widget(); }
    QImage Render() const { return kyttest::RenderWidget(W()); }

    // The middle of the node's text, of its cell in aColumn, of its expand button, of its
    // check box, of its normal icon (client coordinates).
    QPoint LabelPoint(PVirtualNode aNode, TColumnIndex aColumn = NoColumn) const
    {
        const TRect r = Tree->GetDisplayRect(aNode, aColumn, true);
        return QPoint(r.Left + std::min<Integer>(8, r.Width() / 2), (r.Top + r.Bottom) / 2);
    }
    QPoint ButtonPoint(PVirtualNode aNode) const
    {
        const TRect r = Tree->GetDisplayRect(aNode, Tree->Header().MainColumn(), false);
        const Integer level = static_cast<Integer>(Tree->GetNodeLevel(aNode)) +
                              ((Tree->TreeOptions().PaintOptions() & toShowRoot) ? 1 : 0);
        return QPoint(r.Left + (level - 1) * Tree->Indent() + Tree->Indent() / 2, (r.Top + r.Bottom) / 2);
    }
    QPoint CheckPoint(PVirtualNode aNode) const
    {
        const TRect r = Tree->GetDisplayRect(aNode, Tree->Header().MainColumn(), false);
        const Integer level = static_cast<Integer>(Tree->GetNodeLevel(aNode)) +
                              ((Tree->TreeOptions().PaintOptions() & toShowRoot) ? 1 : 0);
        const Integer c = MulDiv(vtlooks::CheckSize, Tree->CurrentPPI(), 96);
        return QPoint(r.Left + level * Tree->Indent() + Tree->Margin() + c / 2, (r.Top + r.Bottom) / 2);
    }
    void Click(const QPoint &aAt, Qt::MouseButton aButton = Qt::LeftButton, Qt::KeyboardModifiers aMods = {})
    {
        QTest::mouseClick(W(), aButton, aMods, aAt);
    }
};

} // namespace treetest
