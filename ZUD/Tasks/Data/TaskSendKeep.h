#pragma once
// The sends of composed tasks, kept in the task store before they go out: a send whose
// answer never came (the program ended between the send and the answer) is recognised when
// the server's copy of the task arrives, so the task is stored once and counted as created
// here; an answered one keeps only the server ids of the task it created.
#include "platform/WinTypes.h"

#include <QByteArray>

#include <utility>
#include <vector>

class TADOSimpleBridge;

// Creates the table of kept sends when it is missing.
void EnsureTaskSendTable(TADOSimpleBridge &aBridge);
// Keeps the content of a task message about to be sent; its row id, 0 when it could not be kept.
Integer KeepTaskSend(TADOSimpleBridge &aBridge, const QByteArray &aContent, Cardinal aDate);
// Drops a kept send that was never handed to the session.
void ForgetTaskSend(TADOSimpleBridge &aBridge, Integer aRowID);
// A task message of the signed-in user stored with the server ids: the oldest unanswered
// kept send of the same content becomes the record of the task it created (its content
// dropped). True when one was found. Runs inside the caller's transaction.
bool ResolveTaskSend(TADOSimpleBridge &aBridge, const QByteArray &aContent, Cardinal aSerID, Cardinal aNumID);
// The server ids of the tasks created here, oldest first.
std::vector<std::pair<Cardinal, Cardinal>> LoadCreatedTaskIDs(TADOSimpleBridge &aBridge);
// The kept sends still waiting for their answer or for the server's copy.
int CountUnansweredTaskSends(TADOSimpleBridge &aBridge);
// Unanswered sends older than this many seconds are given up when the store opens.
constexpr Cardinal kTaskSendKeepSeconds = 30u * 24u * 3600u;
void PruneTaskSends(TADOSimpleBridge &aBridge, Cardinal aNow);
