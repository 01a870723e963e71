/*
 * Builds the line that tells what a task message changes, by asking its parsed XML which fields it
 * holds and adding a phrase for those it can word. MakeTaskChangeText drives it in a fixed order:
 * pars, edits, subject, dates, people, categories, state and stage, rights, participants,
 * keywords. The Add helpers share only the growing line, plus one flag that AddDates hands on to
 * AddStateAndStage. Names of participants and categories come through the lookups, whose default
 * versions read the loaded catalogues, while people in roles and pars stay as bracketed
 * references.
 */
#include "ZUD/Tasks/Data/TaskChangeText.h"

#include "ZUD/Tasks/Data/TaskElements.h"

#include "SDK/Log.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogRcv.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TaskOneMsg.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "platform/CodePage1251.h"
#include "platform/DateTime.h"

#include <QRegularExpression>

namespace {

// The change line as it grows: phrases joined by ", ".
class TChangeLine
{
public:
    // The text is held by reference and written in place, so the string must outlive this object.
    explicit TChangeLine(QString &aText) : FText(aText) {}
    void Add(const QString &aPhrase)
    {
        // The comma depends on the text being empty, not on a count of phrases, so a string with
        // old content would get a comma before the first phrase.
        if (!FText.isEmpty())
            FText += QLatin1String(", ");
        FText += aPhrase;
    }
    // The label, a blank and the value in quotation marks.
    static QString Q(const QString &aLabel, const QString &aValue)
    {
        return aLabel + QLatin1String(" \"") + aValue + QLatin1Char('"');
    }
    void AddQ(const QString &aLabel, const QString &aValue) { Add(Q(aLabel, aValue)); }

private:
    QString &FText;
};

// The name is not looked up here: user 17 becomes "[userID=17]", and the line keeps the id.
QString UserRef(qint64 aID)
{
    return QStringLiteral("[userID=%1]").arg(aID);
}

// One par entry: "parname", "parstatus", "parexctr" or "parcurrexctr" with the par's id.
void AddParEntry(TChangeLine &aLine, const TXMLTaskMsg &aXml, const QString &aName, const QString &aID,
                 const QString &aContent)
{
    const QString ref = QStringLiteral("[parnameID=") + aID + QLatin1Char(']');
    const QString par = TChangeLine::Q(QStringLiteral("Пункт"), ref);
    bool isNumber = false;
    // Parsed once for all entry kinds; the flag tells a real 0 from content that is no number,
    // which toInt also returns as 0.
    const Integer value = aContent.trimmed().toInt(&isNumber);
    if (aName == QLatin1String("parname")) {
        aLine.AddQ(QStringLiteral("Создан пункт"), ref);
        // The executor is read from the message, not from this entry, so each "parname" entry of
        // one message names the same executor.
        if (aXml.ParExecutorID() != 0)
            aLine.AddQ(QStringLiteral("назначен"), UserRef(aXml.ParExecutorID()));
    } else if (aName == QLatin1String("parstatus")) {
        // A status that is no number adds no phrase and is only logged, with the content cut to 40
        // characters. The two executor entries below treat such content as 0 instead.
        if (!isNumber) {
            Log(QStringLiteral("task change text: par %1 status \"%2\" is not a number").arg(aID, aContent.left(40)));
            return;
        }
        // Each test relies on the ones before it, so their order matters. For example 99 is
        // cancelled, 100 not done, 130 gives "30%", 200 done, 205 not checked and 210 checked; a
        // value above 210 adds nothing.
        if (value < 100)
            aLine.AddQ(QStringLiteral("Отменен пункт"), ref);
        else if (value == 100)
            aLine.Add(par + QStringLiteral(" не выполнен"));
        else if (value < 200)
            aLine.AddQ(QString::number(value - 100) + QLatin1Char('%'), ref);
        else if (value == 200)
            aLine.Add(par + QStringLiteral(" выполнен"));
        else if (value <= 205)
            aLine.Add(par + QStringLiteral(" не проверен"));
        else if (value <= 210)
            aLine.Add(par + QStringLiteral(" проверен"));
    } else if (aName == QLatin1String("parexctr")) {
        // Zero stands for nobody, so it selects the phrase for a removed assignment rather than a
        // reference to user 0.
        const Integer user = isNumber ? value : 0;
        aLine.Add(user != 0 ? par + QStringLiteral(" назначен ") + UserRef(user) : par + QStringLiteral(" назначение снято"));
    } else if (aName == QLatin1String("parcurrexctr")) {
        const Integer user = isNumber ? value : 0;
        aLine.Add(user != 0 ? par + QStringLiteral(" выполняется ") + UserRef(user)
                            : par + QStringLiteral(" не выполняется"));
    }
}

void AddPars(TChangeLine &aLine, const TXMLTaskMsg &aXml)
{
    // An entry without an id is skipped, because the par phrases are built around the reference to
    // it.
    ForEachTaskXmlElement(aXml.ParsXML(), [&](const QString &aName, const QString &aAttributes, const QString &aContent) {
        const QString id = GetXMLAttrID(aAttributes);
        if (!id.isEmpty())
            AddParEntry(aLine, aXml, aName, id, aContent);
    });
}

// Dates; true when the message postpones the task (its state phrase is then left out).
bool AddDates(TChangeLine &aLine, const TXMLTaskMsg &aXml)
{
    // This case comes first and ends the date phrases, so the constant end date is not also
    // written as a deadline. Returning false lets the state phrase still appear.
    if (aXml.Has(xtt_date_end) && IsConstantDate(static_cast<Cardinal>(aXml.DateEnd()))) {
        aLine.Add(QStringLiteral("Стала постоянной"));
        return false;
    }
    bool postponed = false;
    // A start date counts as a postponement only when the message's state is -1 or postponed. With
    // another state the date adds nothing here and the state phrase is kept.
    if (aXml.Has(xtt_date_start) && (aXml.State() == -1 || aXml.State() == TASK_STATE_POSTPONED)) {
        postponed = true;
        // A zero date is a value of its own in these fields: postponed without limit here, a
        // deadline taken back in the two below.
        if (aXml.DateStart() != 0)
            aLine.AddQ(QStringLiteral("Отложена до"), TaskChangeDateText(static_cast<Cardinal>(aXml.DateStart())));
        else
            aLine.Add(QStringLiteral("Отложена бессрочно"));
    }
    if (aXml.Has(xtt_date_begin)) {
        if (aXml.DateBegin() != 0)
            aLine.AddQ(QStringLiteral("проработать до"), TaskChangeDateText(static_cast<Cardinal>(aXml.DateBegin())));
        else
            aLine.Add(QStringLiteral("срок проработки отменен"));
    }
    if (aXml.Has(xtt_date_end)) {
        if (aXml.DateEnd() != 0)
            aLine.AddQ(QStringLiteral("завершить"), TaskChangeDateText(static_cast<Cardinal>(aXml.DateEnd())));
        else
            aLine.Add(QStringLiteral("срок завершения отменен"));
    }
    return postponed;
}

void AddPeople(TChangeLine &aLine, const TXMLTaskMsg &aXml)
{
    if (aXml.Has(xtt_customer_id))
        aLine.AddQ(QStringLiteral("заказчик"), UserRef(aXml.CustomerID()));
    if (aXml.Has(xtt_executor_id))
        aLine.AddQ(QStringLiteral("исполнитель"), UserRef(aXml.ExecutorID()));
    // Zero means the tester was removed, which needs its own phrase instead of a reference.
    if (aXml.Has(xtt_tester_id)) {
        if (aXml.TesterID() != 0)
            aLine.AddQ(QStringLiteral("проверяющий"), UserRef(aXml.TesterID()));
        else
            aLine.Add(QStringLiteral("проверяющий удален"));
    }
}

QString RightPhrase(int aBit, bool aSet)
{
    // The default branch words bit 3, the last one AddRights asks for; a further bit would need
    // its own case here as well as a higher loop limit there.
    switch (aBit) {
    case 0: return aSet ? QStringLiteral("исполнитель имеет права заказчика") : QStringLiteral("у исполнителя нет прав заказчика");
    case 1: return aSet ? QStringLiteral("приватная") : QStringLiteral("не приватная");
    case 2: return aSet ? QStringLiteral("запрошен срок исполнения") : QStringLiteral("запрос срока отменен");
    default:
        return aSet ? QStringLiteral("все участники могут управлять пунктами")
                    : QStringLiteral("пунктами могут управлять только заказчики");
    }
}

// The four bits of the rights against the value they replace (0 on the task's first
// message; a negative one names every bit).
void AddRights(TChangeLine &aLine, const TXMLTaskMsg &aXml, const TTaskOneMsg *aMsg)
{
    const Integer previous = aMsg && aMsg->IsFirstMsg() ? 0 : aXml.OldExRight();
    const Integer value = aXml.ExRight();
    // Only bits that differ are named. From 1 to 6, bit 0 is now clear, bits 1 and 2 are now set,
    // and bit 3 stays silent.
    for (int bit = 0; bit < 4; ++bit) {
        const bool set = ((value >> bit) & 1) != 0;
        const bool was = ((previous >> bit) & 1) != 0;
        if (previous >= 0 && set == was)
            continue;
        // When the message also carries an end date, the date phrase already tells what became of
        // the deadline, so the withdrawn request is not mentioned.
        if (bit == 2 && !set && aXml.Has(xtt_date_end))
            continue;
        aLine.Add(RightPhrase(bit, set));
    }
}

// The references of a list text: its items, trimmed, each once.
QStringList ListRefs(const QString &aText)
{
    QStringList refs;
    // Both separators are accepted, and order is kept: "6:12, 7;6:12" gives "6:12" and "7".
    for (const QString &item : aText.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts))
        if (const QString ref = item.trimmed(); !ref.isEmpty() && !refs.contains(ref))
            refs << ref;
    return refs;
}

void AddParticipants(TChangeLine &aLine, const TTaskOneMsg *aMsg, const TXMLTaskMsg &aXml, const TTaskChangeLookups &aLookups)
{
    // Unresolved references give no names, so this list can be empty although the message's text
    // is not.
    const QStringList names = aLookups.ElementNames ? aLookups.ElementNames(aXml.Spectators()) : QStringList();
    if (!names.isEmpty())
        aLine.AddQ(QStringLiteral("соучастники:"), names.join(QLatin1String(", ")));
    QStringList gone;
    if (aMsg && aLookups.ParticipantsBefore && aLookups.ElementNames) {
        // The lists are compared as text, reference by reference. With "1,2,3" before and "1,3"
        // now, only "2" is left over and named as taken off.
        const QStringList now = ListRefs(aXml.Spectators());
        QStringList off;
        for (const QString &ref : ListRefs(aLookups.ParticipantsBefore(*aMsg)))
            if (!now.contains(ref))
                off << ref;
        if (!off.isEmpty())
            gone = aLookups.ElementNames(off.join(QLatin1Char(',')));
    }
    if (!gone.isEmpty())
        aLine.AddQ(gone.size() == 1 ? QStringLiteral("не соучастник:") : QStringLiteral("не соучастники:"),
                   gone.join(QLatin1String(", ")));
    else if (names.isEmpty())
        aLine.Add(QStringLiteral("соучастников нет"));
}

void AddParticipation(TChangeLine &aLine, const TTaskOneMsg *aMsg, const TXMLTaskMsg &aXml,
                      const TTaskChangeLookups &aLookups)
{
    // One chain, so at most one of these four phrases appears, and the earlier field wins. The
    // spectators list below is tested separately and can follow it.
    if (aXml.Has(xtt_subscribe))
        aLine.Add(QStringLiteral("соучастник"));
    else if (aXml.Has(xtt_unsubscribe))
        aLine.Add(QStringLiteral("не соучастник"));
    else if (aXml.Has(xtt_watch_on))
        aLine.Add(QStringLiteral("теперь отслеживает сообщения"));
    else if (aXml.Has(xtt_watch_off))
        aLine.Add(QStringLiteral("не отслеживает сообщения"));
    if (aXml.Has(xtt_spectators))
        AddParticipants(aLine, aMsg, aXml, aLookups);
}

void AddStateAndStage(TChangeLine &aLine, const TXMLTaskMsg &aXml, bool aPostponed)
{
    if (aXml.Has(xtt_priority))
        aLine.AddQ(QStringLiteral("важность"), GetTaskPriorityName(aXml.Priority()));
    // A postponement has already been worded by AddDates, so repeating the state would say it
    // twice.
    if (aXml.Has(xtt_state) && !aPostponed)
        aLine.AddQ(QStringLiteral("состояние"), GetTaskStateName(aXml.State()));
    // The par log takes the place of the status name when the message holds both.
    if (aXml.Has(xtt_parlog))
        aLine.AddQ(QStringLiteral("стадия"), aXml.ParLog());
    else if (aXml.Has(xtt_status))
        aLine.AddQ(QStringLiteral("стадия"), GetTaskStatusName(aXml.Status()));
    // Only 0 and 2 have a phrase; another value adds nothing.
    if (aXml.Has(xtt_flag_remind)) {
        if (aXml.ixtt_flag_remind() == 0)
            aLine.Add(QStringLiteral("не напоминать"));
        else if (aXml.ixtt_flag_remind() == 2)
            aLine.AddQ(QStringLiteral("напомнить"), TaskChangeDateText(static_cast<Cardinal>(aXml.ixtt_date_remind())));
    }
}

// The existing elements of a text of references: "cat:el" items, and plain ids of users.
QList<TBaseElement *> ElementsOf(const QString &aRefs)
{
    QList<TBaseElement *> elements;
    TKYTCatalogRcv *rcv = CatalogRcv();
    TBaseCatalogClient *client = rcv ? rcv->CatalogClient() : nullptr;
    TCatalogUsers *users = UsersCatalog();
    qsizetype at = 0;
    // Cuts the text into runs of digits, colons and minus signs, and whatever else stands between
    // them separates. Each pass moves forward by at least one character, so the loop ends on
    // malformed text too.
    while (at < aRefs.size()) {
        qsizetype end = at;
        while (end < aRefs.size() && (aRefs[end].isDigit() || aRefs[end] == QLatin1Char(':') || aRefs[end] == QLatin1Char('-')))
            ++end;
        if (end == at) {
            ++at;
            continue;
        }
        const QString token = aRefs.mid(at, end - at);
        at = end;
        TBaseElement *element = nullptr;
        // A colon marks a catalogue element, a bare number a user: "6:12,7" asks the client for
        // "6:12" and the users' catalogue for 7. Without the catalogue in question the token is
        // dropped.
        if (token.contains(QLatin1Char(':')))
            element = client ? client->ExtractElementFromStr(token, false) : nullptr;
        else if (users)
            element = users->GetElementByID(token.toInt());
        // Unknown elements are left out, and one named twice is listed once, at its first place.
        if (element && !elements.contains(element))
            elements.append(element);
    }
    return elements;
}

QStringList NamesOf(const QString &aRefs)
{
    QStringList names;
    for (TBaseElement *element : ElementsOf(aRefs))
        names << element->GetViewName();
    return names;
}

} // namespace

QString TaskChangeDateText(Cardinal aUnixTime)
{
    if (aUnixTime == 0)
        return QStringLiteral("Нет данных");
    return FormatDateTime(QStringLiteral("ddd dd.mm.yy hh:nn"), UnixToDateTime(aUnixTime));
}

TTaskChangeLookups DefaultTaskChangeLookups()
{
    TTaskChangeLookups lookups;
    lookups.ElementNames = NamesOf;
    // The controller is tested when the lookup is set and fetched again at each call, since the
    // lookup may be kept and run after the controller has gone.
    if (ControlTasks())
        lookups.ParticipantsBefore = [](const TTaskOneMsg &aMsg) {
            TControlTasks *tasks = ControlTasks();
            return tasks ? tasks->ParticipantsBefore(aMsg.SerID(), aMsg.NumID()) : QString();
        };
    // Left unset without a controller, which makes the caller pass over categories altogether
    // instead of reporting that there are none.
    if (ControlTasks())
        lookups.CategoryCaptions = [](const QString &aText, QStringList &aCaptions) {
            aCaptions = NamesOf(aText);
            return !aCaptions.isEmpty();
        };
    return lookups;
}

void MakeTaskChangeText(QString &aChangeText, QString &aMsgText, const TTaskOneMsg *aMsg, const TXMLTaskMsg &aXml)
{
    MakeTaskChangeText(aChangeText, aMsgText, aMsg, aXml, DefaultTaskChangeLookups());
}

void MakeTaskChangeText(QString &aChangeText, QString &aMsgText, const TTaskOneMsg *aMsg, const TXMLTaskMsg &aXml,
                        const TTaskChangeLookups &aLookups)
{
    // Cleared before the first phrase, because the line decides on commas by whether this string
    // is empty.
    aChangeText.clear();
    aMsgText = aXml.Msg();
    TChangeLine line(aChangeText);
    if (aXml.Has(xtt_pars))
        AddPars(line, aXml);
    if (aXml.Has(xtt_edittaskmsg)) {
        Integer ser = 0, num = 0;
        aXml.ExtractEditedMsgID(ser, num);
        line.Add(QStringLiteral("изменено [url=#") + GetTaskNumberStr(ser, static_cast<Cardinal>(num)) +
                 QStringLiteral("]сообщение..>[/url] "));
    }
    // This phrase comes from the message record, not its XML, so it needs aMsg; a modification
    // date of 0 means no edit to report.
    if (aMsg && aMsg->DateMod() != 0)
        line.Add(TChangeLine::Q(QStringLiteral("изменено"), UserRef(aMsg->UserMod())) + QStringLiteral(" в ") +
                 TaskChangeDateText(aMsg->DateMod()));
    if (aXml.Has(xtt_skin_subject))
        line.Add(QStringLiteral("изменена тема задачи"));
    // Must run before AddStateAndStage, which needs to know whether the postponement was already
    // worded.
    const bool postponed = AddDates(line, aXml);
    AddPeople(line, aXml);
    // The lookup's answer chooses between the captions and "без категории"; fewer than two
    // captions take the singular label.
    if (aXml.Has(xtt_category_id) && aLookups.CategoryCaptions) {
        QStringList captions;
        if (aLookups.CategoryCaptions(aXml.CategoryiesAsStr(), captions))
            line.AddQ(captions.size() < 2 ? QStringLiteral("категория") : QStringLiteral("категории"),
                      captions.join(QLatin1String(", ")));
        else
            line.Add(QStringLiteral("без категории"));
    }
    AddStateAndStage(line, aXml, postponed);
    if (aXml.Has(xtt_ex_right))
        AddRights(line, aXml, aMsg);
    AddParticipation(line, aMsg, aXml, aLookups);
    if (aXml.Has(xtt_keywords))
        line.AddQ(QStringLiteral("ключевые слова"), KeywordsToTaskLinks(aXml.Keywords()));
    // The placeholder is set only when there is neither message text nor change. A message with
    // text but no changes keeps an empty change line.
    if (aMsgText.isEmpty() && aChangeText.isEmpty())
        aChangeText = QStringLiteral("Нет данных");
}
