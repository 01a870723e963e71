#pragma once
// The change text of a task message: what the message changes in its task (people, dates,
// stage, rights, pars) as one Russian line, shown beside the message's own text. The line
// carries a small markup that the history view resolves: "[userID=N]" names a user,
// "[parnameID=S:N]" a par message, "[url=...]...[/url]" a link. A pure function of the
// message, its parsed XML and the catalogues; main thread.
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

#include <functional>

class TTaskOneMsg;
class TXMLTaskMsg;

// What the change text asks of the catalogues.
struct TTaskChangeLookups
{
    // The names of the elements a text of references names (ids of users, or "cat:el"),
    // existing elements only.
    std::function<QStringList(const QString &aRefs)> ElementNames;
    // The captions of the category list a categories text names; false when it names none.
    // Unset: categories add nothing (no task controller).
    std::function<bool(const QString &aText, QStringList &aCaptions)> CategoryCaptions;
    // The task's participants just before the message (their references, "," separated), so
    // that a new list can say who was taken off. Unset: it cannot.
    std::function<QString(const TTaskOneMsg &aMsg)> ParticipantsBefore;
};

// The program's lookups: the loaded catalogues; categories only while the task controller
// exists.
TTaskChangeLookups DefaultTaskChangeLookups();

// Sets aMsgText to the XML's message text and aChangeText to the change line ("Нет данных"
// when both would be empty). aMsg may be nil (then it is no first message and not edited).
void MakeTaskChangeText(QString &aChangeText, QString &aMsgText, const TTaskOneMsg *aMsg, const TXMLTaskMsg &aXml,
                        const TTaskChangeLookups &aLookups);
void MakeTaskChangeText(QString &aChangeText, QString &aMsgText, const TTaskOneMsg *aMsg, const TXMLTaskMsg &aXml);

// "ddd dd.mm.yy hh:nn" of a Unix time, "Нет данных" for 0.
QString TaskChangeDateText(Cardinal aUnixTime);
