// The phone window's call list: its nodes follow the history's rows page by page, and the
// focused call stays focused whatever rows come or go.
#include "ZUD/Telephony/FormKYTSIPPhone.h"

#include "SDK/Tree/ExVSTree.h"
#include "SDK/Tree/VirtualTrees.h"
#include "ZUD/Telephony/Data/HistoryCalls.h"

void TFormKYTSIPPhone::SyncCallNodes()
{
    // Rows are added on top and below and deleted: the node of the focused row is found by
    // the row's place now, not by the node focused before.
    if (!FHistoryCalls)
        return;
    const int row = FHistoryCalls->FocusedRow();
    FCallNodesSyncing = true;
    FVSTCalls->SetRootNodeCount(static_cast<Cardinal>(FHistoryCalls->Rows().size()));
    PVirtualNode node = nullptr;
    if (row >= 0)
        for (node = FVSTCalls->GetFirst(); node && static_cast<int>(node->Index) != row; node = FVSTCalls->GetNextSibling(node)) {
        }
    if (FVSTCalls->FocusedNode() != node) {
        FVSTCalls->ClearSelection();
        FVSTCalls->SetFocusedNode(node);
        if (node)
            FVSTCalls->SetSelected(node, true);
    }
    FCallNodesSyncing = false;
    FVSTCalls->Invalidate();
}

void TFormKYTSIPPhone::UpdateCallList()
{
    SyncCallNodes();
    CallListScrolled();
}

void TFormKYTSIPPhone::CallListScrolled()
{
    // Also asked while the window is made and freed (resize), without a history then.
    if (FCallListPaging || !FHistoryCalls)
        return;
    FCallListPaging = true;
    // The next 20 rows while the rows below the view are fewer than the list is high.
    while (FHistoryCalls->HasMore() && FVSTCalls->RowsHeight() + FVSTCalls->OffsetY() < 2 * FVSTCalls->ClientHeight() &&
           FHistoryCalls->LoadNextPage())
        SyncCallNodes();
    FCallListPaging = false;
}

void TFormKYTSIPPhone::ShowFocusedCall()
{
    if (PVirtualNode node = FVSTCalls->FocusedNode())
        FVSTCalls->ScrollIntoView(node, false);
}
