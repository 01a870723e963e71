/*
 * Fills a conversation view from the message store and turns the view's read report into receipts.
 * The two functions meet in the view's Tag: showing a conversation puts the partner's id there,
 * and the report handler reads it only when it fires. One connected handler therefore serves
 * whichever partner is shown at that moment.
 */
#include "ZUD/Messages/ConversationStore.h"

#include "ZUD/Messages/Data/MsgManager.h"

#include "SDK/Log.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/Windows/ConversationView.h"
#include "ZUD/Messages/Data/MsgController.h"

#include <QDateTime>

Integer ShowStoredConversation(TRFControlZUD *aView, TMsgController *aStore, Cardinal aUserID, Integer aCount)
{
    aView->Tag = static_cast<Integer>(aUserID);
    aView->BeginUpdate();
    aView->Clear();
    Integer total = 0;
    TStoredMsgKey last;
    std::vector<TStoredMsg> rows;
    // A count of zero or less, or a store that finds no end for this partner, leaves rows empty:
    // the view is still cleared and the answer is 0.
    if (aCount > 0 && aStore->ConversationEnd(aUserID, total, last))
        rows = aStore->ConversationBefore(aUserID, last, aCount, true);
    const TRFDefStyleIds &def = DefRFStyleIds();
    for (const TStoredMsg &m : rows) {
        TKYTMsgItems *g = aView->AddMsg(static_cast<Integer>(m.SerID), static_cast<Integer>(m.NumID), m.Direction,
                                        m.SerStatus, m.Date, true);
        // An empty message gets a single space, so its item still has a text part.
        g->AddText(m.Content.isEmpty() ? QStringLiteral(" ") : m.Content, def.DefTextBlack, -1, true);
        AddMsgTimeCaption(g, QDateTime::fromSecsSinceEpoch(m.Date).toString(QStringLiteral("hh:mm")));
        if (auto *out = dynamic_cast<TRFIReadedStatus *>(g))
            out->SetSerStatus(m.SerStatus);
    }
    aView->EndUpdate();
    aView->ScrollTo(aView->TotalHeight());
    return static_cast<Integer>(rows.size());
}

void ConnectReadReceipts(TRFControlZUD *aView, TMsgController *aStore)
{
    // The handler keeps both plain pointers, so the store must outlive every report the view can
    // make.
    aView->OnAllReaded = [aView, aStore](TComponent *) {
        const TMsgController::TMsgIds shown = aView->ShownUnreadKeys();
        if (shown.empty()) {
            aView->LogRead(QStringLiteral(" read report without a wholly shown message: no receipts"));
            return;
        }
        aView->LogRead(QStringLiteral(" SendAllReaded for %1 shown").arg(shown.size()));
        // The manager also takes the sender's tray notice down and tells the other views.
        if (TMsgManager *manager = MsgManager())
            manager->OnAllReaded(static_cast<Integer>(aView->Tag), &shown, aView);
        else
            aStore->SendAllReaded(static_cast<Cardinal>(aView->Tag), &shown);
    };
}
