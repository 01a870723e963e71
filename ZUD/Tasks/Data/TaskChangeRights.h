#pragma once
// Whose change a task message may carry. The task window offers each change only to the
// roles that may make it (its rights flags, GetTaskRights); a received message is held to
// the same rules with its sender's rights on the task as it stands before the message, so
// a change no window of the sender would have offered (forged, or from a person since
// removed from the task) is not taken.
//
// The rules, by what the message carries (R: the sender's rights; C customer-like rights,
// X executor-like rights, E customer or executor, T the tester or one acting as tester):
// - a reply (text, subscription, watching, the sender's own reminder): any participant; a
//   person outside the task only joins it (a reply that subscribes him), never in a private
//   task;
// - a stage above "Выполнено" (verified): C or T; a stage up to it: C, X, T, or a par
//   recount from one who may mark pars; "Ознакомлен" from the executor;
// - closing: C or T; postponing: E, C or X; reopening: any participant;
// - customer, tester, rights, work-out date, constant task: C; executor and participants:
//   E, C or X (and a participant who makes himself executor); end date: C, or X when the
//   executor is asked for the deadline; priority, category, keywords: E, C or X;
// - pars: a new par, a renamed or cancelled par: hpEditParsAllow; a par done or not done
//   and its executor: hpEditParsAllow, X or a participant; a par verified or not: C, T, or
//   the task's author who may manage pars (never the executor alone: he does not verify
//   his own work);
// - an edit of an earlier message: C, its own author, or a par with hpEditParsAllow; the
//   subject: C or the task's author.
#include "ZUD/Tasks/Data/TaskMsg.h"

#include <QString>

class TXMLTaskMsg;

// What the receiver knows of a message an edit names (the edit tag's ids), looked up in
// its history: its sender (0 when not there) and whether it is a par.
struct TEditedMessageInfo
{
    Integer SenderID = 0;
    bool IsPar = false;
};

// The rights context of a user from the users catalogue and the settings: whom he is chief
// of, and whether he is in the task VIP list. Without a catalogue he is chief of nobody.
TTaskRightsContext TaskRightsContextOf(Integer aUserID);
// The rights of aUserID on aTask as a task message from him is judged: the task counts as
// his (IsMy) when he takes part in it.
Word TaskRightsOf(const TTaskMsg &aTask, Integer aUserID);

// Whether the user with aRights on aTask may mark a par verified (or not verified).
bool MayVerifyPars(const TTaskMsg &aTask, Word aRights, Integer aUserID);

// Empty when aSenderID, with rights aRights on aTask, may make every change of aXml;
// otherwise why not (for the log).
QString TaskChangeRefusal(const TTaskMsg &aTask, Integer aSenderID, Word aRights, const TXMLTaskMsg &aXml,
                          const TEditedMessageInfo &aEdited = TEditedMessageInfo());
