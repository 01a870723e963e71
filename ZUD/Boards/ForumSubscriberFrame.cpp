#include "ZUD/Boards/ForumSubscriberFrame.h"

#include "SDK/Log.h"
#include "SDK/Scaled.h"
#include "SDK/Tree/ExVSTree.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"

#include <QFontMetrics>

#include <algorithm>

Integer ForumSubscriptionRows(Integer aBoardCount)
{
    if (aBoardCount > 11)
        return 12;
    return std::max<Integer>(aBoardCount, 5);
}

TForumSubscriberFrame::TForumSubscriberFrame(TComponent *aOwner, TBaseCatalogClient *aCatalogClient,
                                             TForumController *aController)
    : TDropPanel(aOwner), FCatalogClient(aCatalogClient), FController(aController)
{
    Name = QStringLiteral("TForumSubscriberFrame");
    FTop = new TPanel(this);
    FTop->SetParent(this);
    FTop->SetAlign(alTop);
    FTop->SetBevelOuter(bvNone);

    FBottom = new TPanel(this);
    FBottom->SetParent(this);
    FBottom->SetAlign(alBottom);
    FBottom->SetBevelOuter(bvNone);
    FBottom->ShowCaption = false;
    FBOk = new TButton(this);
    FBOk->Name = QStringLiteral("BOk");
    FBOk->SetParent(FBottom);
    FBOk->SetCaption(QStringLiteral("OK"));
    FBOk->OnClick = TNotifyEvent(this, &TForumSubscriberFrame::OkClick);
    FBCancel = new TButton(this);
    FBCancel->Name = QStringLiteral("BCancel");
    FBCancel->SetParent(FBottom);
    FBCancel->SetCaption(QStringLiteral("Отмена"));
    FBCancel->OnClick = TNotifyEvent(this, &TForumSubscriberFrame::CancelClick);

    FForums = new TExVSTree(this);
    FForums->Name = QStringLiteral("FvtForums");
    FForums->SetParent(this);
    FForums->SetAlign(alClient);
    FForums->SetNodeDataSize(sizeof(TBaseElement *));
    FForums->TreeOptions().SetMiscOptions(FForums->TreeOptions().MiscOptions() | toCheckSupport);
    FForums->TreeOptions().SetSelectionOptions(toFullRowSelect);
    FForums->TreeOptions().SetPaintOptions(toShowDropmark | toThemeAware);
    FForums->Header().Columns().Add()->SetText(QStringLiteral("Лента"));
    FForums->Header().Columns().Add()->SetText(QStringLiteral("Описание"));
    FForums->Header().Columns()[0]->SetWidth(kForumSubscriberLooks.NameWidth);
    FForums->Header().Columns()[1]->SetWidth(kForumSubscriberLooks.DescriptionWidth);
    FForums->Header().SetOptions(FForums->Header().Options() | hoVisible | hoColumnResize);
    FForums->OnInitNode = TVTInitNodeEvent([this](TBaseVirtualTree *, PVirtualNode, PVirtualNode aNode, TVirtualNodeInitStates &) {
        if (BoardOf(aNode)) {
            aNode->CheckType = ctCheckBox;
            aNode->CheckState = GetNotifyAboutNew(BoardOf(aNode)) ? csCheckedNormal : csUncheckedNormal;
        }
    });
    FForums->OnGetText =
        TVSTGetTextEvent([this](TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType, QString &aText) {
            TBaseElement *board = BoardOf(aNode);
            if (!board)
                return;
            if (aColumn == 1) {
                auto *forum = dynamic_cast<TForumElement *>(board);
                aText = forum ? forum->Destription() : QString();
            } else {
                aText = board->ViewName();
            }
        });
    FForums->OnCompareNodes =
        TVTCompareEvent([this](TBaseVirtualTree *, PVirtualNode a, PVirtualNode b, TColumnIndex, Integer &aResult) {
            aResult = CompareElementsByViewName(BoardOf(a), BoardOf(b));
        });
    // A click on a row's label toggles its box; the box itself is the list's to toggle.
    FForums->OnNodeClick = TVTNodeClickEvent([this](TBaseVirtualTree *, const THitInfo &aHit) {
        PVirtualNode node = aHit.HitNode;
        if (!node || node->CheckType == ctNone || (aHit.HitPositions & hiOnItemCheckbox))
            return;
        const bool on = node->CheckState == csCheckedNormal || node->CheckState == csCheckedPressed ||
                        node->CheckState == csMixedNormal || node->CheckState == csMixedPressed;
        node->CheckState = on ? csUncheckedNormal : csCheckedNormal;
        FForums->InvalidateNode(node);
    });
    FForums->OnResize = TNotifyEvent([this](TComponent *) { FitColumns(); });
    SetWidth(kForumSubscriberLooks.Width);
}

TForumSubscriberFrame::~TForumSubscriberFrame()
{
    if (FForums) {
        FForums->OnResize = TNotifyEvent();
        FForums->OnInitNode = TVTInitNodeEvent();
    }
}

TBaseElement *TForumSubscriberFrame::BoardOf(PVirtualNode aNode) const
{
    if (!aNode)
        return nullptr;
    TBaseElement *const *data = FForums->GetNodeData<TBaseElement *>(aNode);
    return data ? *data : nullptr;
}

void TForumSubscriberFrame::Init(TControl *)
{
    FTop->SetCaption(kForumSubscriberLooks.TopText);
    if (!FOOSyncSubscr)
        if (TOnlineObjContainer *objects = GetOnlineObjContainer()) {
            FOOSyncSubscr = objects->GetRefOnlineObj(kForumSubscriptionObjID, stXml, false);
            if (FOOSyncSubscr)
                FOOSyncSubscr->Tags().AutoRemoveEmptyTags = false;
        }
    LoadForums();
    FShownRows = ForumSubscriptionRows(static_cast<Integer>(FBoards.size()));
    InvalidateSize();
}

void TForumSubscriberFrame::InvalidateSize()
{
    const Integer ppi = CurrentPPI();
    const auto s = [ppi](Integer v) { return ScaleFrom96(ppi, v); };
    const TForumSubscriberLooks &l = kForumSubscriberLooks;
    SetBorderWidth(s(l.Border));
    FTop->SetHeight(s(l.TopHeight));
    FBottom->SetHeight(s(l.BottomHeight));
    // The two buttons centred in a row.
    const Integer bw = s(l.ButtonWidth), bh = s(l.ButtonHeight), gap = s(l.ButtonGap);
    // Wide enough for the top line in the font of this density.
    const QFontMetrics fm(FTop->Font().ToQFont());
    const Integer width = std::max<Integer>(s(l.Width), fm.horizontalAdvance(l.TopText) + 2 * s(l.Border) + s(12));
    const Integer x = (width - 2 * s(l.Border) - 2 * bw - gap) / 2;
    const Integer y = (s(l.BottomHeight) - bh) / 2;
    FBOk->SetBounds(x, y, bw, bh);
    FBCancel->SetBounds(x + bw + gap, y, bw, bh);
    const Integer list = FForums->Header().Height() + FShownRows * FForums->DefaultNodeHeight() + 4;
    SetBounds(Left(), Top(), width, 2 * s(l.Border) + s(l.TopHeight) + s(l.BottomHeight) + list);
    FitColumns();
}

void TForumSubscriberFrame::LoadForums()
{
    FForums->BeginUpdate();
    FForums->Clear();
    FBoards.clear();
    TBaseCatalog *forums = FCatalogClient ? FCatalogClient->EnsureExsistCatalog(FORUM_CATALOG_ID) : nullptr;
    if (forums && FController)
        for (int i = 0; i < forums->CountElements(); ++i) {
            TBaseElement *e = forums->ElementAt(i);
            auto *forum = dynamic_cast<TForumElement *>(e);
            if (forum && forum->IsVisibleByStates() && FController->IsForumReadable(forum))
                FBoards.push_back(forum);
        }
    for (TBaseElement *board : FBoards)
        FForums->AddChild(nullptr, board);
    FForums->SortTree(0, FForums->Header().SortDirection());
    FForums->EndUpdate();
    FitColumns();
}

bool TForumSubscriberFrame::GetNotifyAboutNew(const TBaseElement *aBoard) const
{
    if (!FOOSyncSubscr || !aBoard)
        return false;
    const bool readable = FController && FController->IsForumReadable(aBoard);
    if (!FOOSyncSubscr->ObjState().Contains(oosLoaded))
        return readable;
    return FOOSyncSubscr->Tags().GetTagBoolValueDef(ForumSubscriptionTag(aBoard->ElID()), readable);
}

void TForumSubscriberFrame::StoreForumsActuality()
{
    if (!FOOSyncSubscr)
        return;
    // One batch: a changed object is stored and sent once.
    FOOSyncSubscr->BeginUpdate();
    try {
        for (PVirtualNode n = FForums->GetFirst(); n; n = FForums->GetNext(n)) {
            TBaseElement *board = BoardOf(n);
            if (!board || n->CheckType == ctNone || !FForums->IsVisible(n))
                continue;
            const bool on = n->CheckState == csCheckedNormal || n->CheckState == csCheckedPressed;
            FOOSyncSubscr->Tags().SetTagBoolValue(ForumSubscriptionTag(board->ElID()), on);
        }
    } catch (...) {
        LogException(QStringLiteral("TForumSubscriberFrame.StoreForumsActuality"), std::current_exception());
    }
    FOOSyncSubscr->EndUpdate();
}

void TForumSubscriberFrame::OkClick(TComponent *)
{
    StoreForumsActuality();
    CloseParentFormWithResult(this, mrOk);
}

void TForumSubscriberFrame::CancelClick(TComponent *)
{
    CloseParentFormWithResult(this, mrCancel);
}

void TForumSubscriberFrame::FitColumns()
{
    if (FHeaderUpdating || !FForums)
        return;
    FHeaderUpdating = true;
    TVirtualTreeColumn *name = FForums->Header().Columns()[0];
    TVirtualTreeColumn *descr = FForums->Header().Columns()[1];
    const Integer free = FForums->ClientWidth();
    if (free > 0) {
        const QFontMetrics fm(FForums->Font().ToQFont());
        Integer widest = 0;
        for (TBaseElement *board : FBoards)
            widest = std::max<Integer>(widest, fm.horizontalAdvance(board->ViewName()));
        const Integer needed = widest + 2 * FForums->TextMargin() + FForums->Margin() +
                               ScaleFrom96(CurrentPPI(), kForumSubscriberLooks.CheckWidth);
        const Integer total = name->Width() + descr->Width();
        if (free < needed && total > 0) {
            name->SetWidth(name->Width() * free / total);
            descr->SetWidth(free - name->Width());
        } else {
            name->SetWidth(needed);
            descr->SetWidth(free - needed);
        }
    }
    FHeaderUpdating = false;
}

TFormDropDown *ShowForumSubscription(TComponent *aOwner, const TDropButton &aButton, TBaseCatalogClient *aCatalogClient,
                                     TForumController *aController, TForumSubscriberFrame **aFrame)
{
    if (!IsNotSameDropButton(aButton))
        return nullptr;
    // A child of the drop-down, freed with it; made without an owner so that it starts at
    // 96 dpi like the drop-down, which scales it to its monitor.
    auto *frame = new TForumSubscriberFrame(nullptr, aCatalogClient, aController);
    try {
        TFormDropDown *form = ShowDropDownForm(aOwner, aButton, frame, TDropPanelInit(frame, &TForumSubscriberFrame::Init), ddaRight);
        if (aFrame)
            *aFrame = frame;
        return form;
    } catch (...) {
        LogException(QStringLiteral("ShowForumSubscription"), std::current_exception());
        return nullptr;
    }
}
