#pragma once
// The conversation view over the private-message store: the newest messages of a partner
// shown from the store, and the view's read report turned into read receipts.
#include "platform/WinTypes.h"

class TRFControlZUD;
class TMsgController;

// Clears the view and shows the newest aCount stored messages with aUserID, oldest at the
// top; the view's tag becomes the partner. Answers how many were shown.
Integer ShowStoredConversation(TRFControlZUD *aView, TMsgController *aStore, Cardinal aUserID, Integer aCount);

// When the view reports its messages read, the store sends the partner's read receipts for
// the messages not newer than the newest one the view has wholly shown; with none wholly
// shown nothing is sent (a report for all of them would mark unseen ones read).
void ConnectReadReceipts(TRFControlZUD *aView, TMsgController *aStore);
