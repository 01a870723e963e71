/*
 * Fills and keeps task records, turns them into list texts and image names, works out a user's
 * rights and the attention a task needs, and packs and unpacks the task message. TTaskMsgContainer
 * owns the records, while TTaskOrderedList only points to them. Texts, images, rights and
 * attention are computed from the record's fields on each call. Spectators, Keywords, Categories
 * and the reminder fields do not come with the row, so they have to be set before code that reads
 * them.
 */
#include "ZUD/Tasks/Data/TaskMsg.h"

#include "SDK/AppPaths.h"
#include "SDK/BBCodeStyleRec.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTMsgStream.h"
#include "TCPClient/KYTProtocol.h"
#include "platform/DateTime.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>

namespace {

QString UnixText(Cardinal aUnixTime, const QString &aFormat)
{
    return FormatDateTime(aFormat, UnixToDateTime(aUnixTime));
}

} // namespace

// ---------------------------------------------------------------- TTaskMsg

void TTaskMsg::SetStatus(Integer aValue, Integer aMe)
{
    // ExecutorID must be set before this call, as it decides whether the flag is dropped. With aMe
    // and ExecutorID both 7, a translated status of 80 clears tpeACQUAINTSended; with the default
    // aMe of 0 the flag is left alone.
    FStatus = LegacyToTaskStatus(aValue);
    if (aMe != 0 && ExecutorID == aMe && FStatus >= 80 && FStatus <= 82)
        Exclude(tpeACQUAINTSended);
}

bool TTaskMsg::IsConstant() const
{
    return IsConstantDate(DateEnd);
}

QString TTaskMsg::StrNumber() const
{
    return GetTaskNumberStr(SerID, NumID);
}

void TTaskMsg::LoadFromRecordSet(const TBridgeRow &aRow, Integer aMe)
{
    SerID = aRow.GetIntField(0);
    NumID = aRow.GetCardinalField(1);
    IsNew = aRow.GetIntField(2) == 1;
    IsMyIsWasMy = aRow.GetIntField(3);
    RightValue = aRow.GetIntField(4);
    Priority = static_cast<Byte>(aRow.GetIntField(5));
    DateCreated = aRow.GetCardinalField(8);
    DateModify = aRow.GetCardinalField(9);
    DateStart = aRow.GetCardinalField(10);
    DateEnd = aRow.GetCardinalField(11);
    CategoryID = aRow.GetIntField(12);
    AssignCount = static_cast<Byte>(aRow.GetIntField(13));
    Subject = aRow.GetStrField(14);
    SenderID = aRow.GetIntField(15);
    CustomerID = aRow.GetIntField(16);
    ExecutorID = aRow.GetIntField(17);
    State = aRow.GetIntField(18);
    // Comes after ExecutorID has been read, because SetStatus compares it with aMe.
    SetStatus(aRow.GetIntField(19), aMe);
    DateBegin = aRow.GetCardinalField(20);
    SpectatorsID = aRow.GetIntField(21);
    ParCount = aRow.GetIntField(22);
    ParDoneCount = aRow.GetIntField(23);
    WatchOffID = aRow.GetIntField(24);
    KeywordsID = aRow.GetIntField(25);
    TesterID = aRow.GetIntField(26);
    GrID = aRow.GetIntField(27);
}

void TTaskMsg::UpdateOwnership(Integer aMe)
{
    if (aMe <= 0)
        return;
    // Joining sets the values 1 and 2 together; leaving clears 1 only, so 7 becomes 6 and the task
    // still counts as once his. Spectators must be filled before, or a mere participant is taken
    // for an outsider.
    if (TakesPartInTask(*this, aMe))
        IsMyIsWasMy |= 3;
    else
        IsMyIsWasMy &= ~1;
}

bool TTaskMsg::GetIsWatchOff(Integer aUserID, Integer aMe) const
{
    const Integer user = aUserID < 0 ? aMe : aUserID;
    if (user <= 0 || user == CustomerID || user == ExecutorID)
        return false;
    return std::find(WatchOff.begin(), WatchOff.end(), user) != WatchOff.end();
}

void TTaskMsg::SetDateRemind(Cardinal aValue)
{
    // Setting the same time again must not clear RemindedRemind, or the user would be reminded of
    // it once more.
    if (aValue == DateRemind)
        return;
    DateRemind = aValue;
    RemindedRemind = aValue == 0;
}

void TTaskMsg::SetAttantionOn(Byte aValue)
{
    AttantionOn = aValue;
}

// ---------------------------------------------------------------- containers

bool TTaskMsgContainer::Find(Integer aSerID, Cardinal aNumID, int &aIndex) const
{
    // Binary search by SerID and then NumID, so (1, 9) stands before (2, 1). On a miss aIndex is
    // the place to insert the key, which is Count() when all records are smaller. The ids of a
    // stored record must not be changed in place, or the order breaks.
    const auto it = std::lower_bound(FItems.begin(), FItems.end(), std::make_pair(aSerID, aNumID),
                                     [](const std::unique_ptr<TTaskMsg> &t, const std::pair<Integer, Cardinal> &k) {
                                         return std::make_pair(t->SerID, t->NumID) < k;
                                     });
    aIndex = static_cast<int>(it - FItems.begin());
    return it != FItems.end() && (*it)->SerID == aSerID && (*it)->NumID == aNumID;
}

// aTask must not be null. When its ids are already present the old record is destroyed, and
// pointers to it taken from Item or GetTaskByID, or held in a TTaskOrderedList, dangle.
int TTaskMsgContainer::AddTask(std::unique_ptr<TTaskMsg> aTask)
{
    if (FIsMainList)
        aTask->Include(tpeFromMainList);
    int index = 0;
    if (Find(aTask->SerID, aTask->NumID, index))
        FItems[static_cast<size_t>(index)] = std::move(aTask);
    else
        FItems.insert(FItems.begin() + index, std::move(aTask));
    return index;
}

void TTaskMsgContainer::DeleteTask(int aIndex)
{
    if (aIndex < 0 || aIndex >= Count())
        return;
    FItems.erase(FItems.begin() + aIndex);
}

int TTaskMsgContainer::IndexOf(Integer aSerID, Cardinal aNumID) const
{
    int index = 0;
    return Find(aSerID, aNumID, index) ? index : -1;
}

TTaskMsg *TTaskMsgContainer::GetTaskByID(Integer aSerID, Cardinal aNumID) const
{
    const int index = IndexOf(aSerID, aNumID);
    return index >= 0 ? Item(index) : nullptr;
}

TTaskMsg *TTaskMsgContainer::GetTaskByStrID(const QString &aText) const
{
    Integer ser = 0, num = 0;
    ParseCellName(aText, ser, num);
    return GetTaskByID(ser, static_cast<Cardinal>(num));
}

QString TTaskOrderedList::getAsString() const
{
    QStringList numbers;
    for (const TTaskMsg *task : FItems)
        numbers << task->StrNumber();
    return numbers.join(QLatin1Char(','));
}

// Adds to what the list already holds and does not clear it. The records stay owned by aTasks,
// which must outlive their use here. With A15 in the list, "A15, ,A16" adds only A16, and that
// only if aTasks has it.
void TTaskOrderedList::loadFrom(const QString &aContent, const TTaskMsgContainer &aTasks)
{
    for (const QString &item : aContent.split(QLatin1Char(','))) {
        const QString number = item.trimmed();
        if (number.isEmpty())
            continue;
        TTaskMsg *task = aTasks.GetTaskByStrID(number);
        if (task && std::find(FItems.begin(), FItems.end(), task) == FItems.end())
            FItems.push_back(task);
    }
}

// ---------------------------------------------------------------- names and images

Integer NormalizeTaskStatus(Integer aStatus)
{
    // Each limit is the top of its stage, so the order of the tests matters: 101 to 125 give 125,
    // 126 to 150 give 150, but 151 to 199 give 175. Anything below 80 counts as 80 and anything
    // above 209 as 210.
    const Integer s = LegacyToTaskStatus(aStatus);
    if (s <= 82)
        return 80;
    if (s <= 92)
        return 90;
    if (s <= 96)
        return 96;
    if (s <= 100)
        return 100;
    if (s <= 125)
        return 125;
    if (s <= 150)
        return 150;
    if (s <= 199)
        return 175;
    if (s <= 209)
        return 200;
    return 210;
}

QString GetTaskStateName(Integer aState)
{
    switch (aState) {
    case TASK_STATE_OPEN: return QStringLiteral("Открыта");
    case TASK_STATE_POSTPONED: return QStringLiteral("Отложена");
    case TASK_STATE_CLOSED: return QStringLiteral("Закрыта");
    case TASK_STATE_DRAFT: return QStringLiteral("Черновик");
    case TASK_STATE_SKIN: return QStringLiteral("Шаблон");
    default: return QStringLiteral("Unknown ") + QString::number(aState);
    }
}

QString GetTaskStatusName(Integer aStatus)
{
    // The percentage comes from the status itself and not from its stage: 130 falls in stage 150
    // yet reads 30%, and 199 reads 99%.
    const Integer raw = LegacyToTaskStatus(aStatus);
    switch (NormalizeTaskStatus(raw)) {
    case 80: return QStringLiteral("Назначена");
    case 90: return QStringLiteral("Ознакомлен");
    case 96: return QStringLiteral("Проработка");
    case 100: return QStringLiteral("Выполнение");
    case 125:
    case 150:
    case 175: return QString::number(raw - 100) + QStringLiteral("% выполнено");
    case 200: return QStringLiteral("Выполнено");
    default: return QStringLiteral("Проверено");
    }
}

QString GetTaskPriorityName(Integer aPriority)
{
    if (aPriority <= 1)
        return QStringLiteral("Обычная");
    if (aPriority == 2)
        return QStringLiteral("Высокая");
    return QStringLiteral("Критическая");
}

QString GetTaskStatusImageName(const TTaskMsg &aTask)
{
    if (aTask.State == TASK_STATE_DRAFT)
        return QStringLiteral("SVG_TASK_FILTER_DRAFT");
    if (aTask.State == TASK_STATE_SKIN)
        return QStringLiteral("SVG_TASK_FILTER_SKIN") + ((aTask.IsMyIsWasMy & 4) ? QStringLiteral("$autorun") : QString());
    const QString variant = aTask.State == TASK_STATE_POSTPONED ? QStringLiteral("$postpone")
                            : aTask.State == TASK_STATE_CLOSED  ? QStringLiteral("$closed")
                                                                : QString();
    const Integer raw = aTask.Status();
    const Integer stage = NormalizeTaskStatus(raw);
    // From 96 on a single image carries both progress and state: status 130 in a postponed task
    // gives SVG_TASK_STATUS_50$postpone. A constant task shows _UNLIM in place of its progress.
    if (raw >= 96) {
        QString suffix;
        if (aTask.IsConstant())
            suffix = QStringLiteral("_UNLIM");
        else
            switch (stage) {
            case 96: suffix = QStringLiteral("_PREWORK"); break;
            case 100: suffix = QStringLiteral("_0"); break;
            case 125: suffix = QStringLiteral("_25"); break;
            case 150: suffix = QStringLiteral("_50"); break;
            case 175: suffix = QStringLiteral("_75"); break;
            case 200: suffix = QStringLiteral("_99"); break;
            default: suffix = QStringLiteral("_VERIFIED"); break;
            }
        return QStringLiteral("SVG_TASK_STATUS") + suffix + variant;
    }
    // Below 96 the name has two layers, and only the lower one takes the state's variant. A closed
    // task at status 80 with AssignCount 0 gives
    // SVG_TASK_STATUS_0$closed;SVG_TASK_STATUS_ACQ$unread. Statuses 93 to 95 normalise to 96 and
    // so reach the last branch.
    QString layer;
    if (stage == 80)
        layer = aTask.AssignCount > 0 ? QStringLiteral("SVG_TASK_STATUS_ACQ2$unread") : QStringLiteral("SVG_TASK_STATUS_ACQ$unread");
    else if (stage == 90)
        layer = aTask.AssignCount > 0 ? QStringLiteral("SVG_TASK_STATUS_ACQ2") : QStringLiteral("SVG_TASK_STATUS_ACQ");
    else
        layer = QStringLiteral("SVG_TASK_STATUS_ACQ");
    return QStringLiteral("SVG_TASK_STATUS_0") + variant + QLatin1Char(';') + layer;
}

QString GetTaskPriorityImageName(Integer aPriority, Integer aState)
{
    if (aPriority <= 0)
        return QStringLiteral("SVG_TASK_PRIORITY_1$low");
    QString name = QStringLiteral("SVG_TASK_PRIORITY_") + QString::number(std::min(aPriority, 3));
    if (aState == TASK_STATE_POSTPONED)
        name += QStringLiteral("$postpone");
    else if (aState == TASK_STATE_CLOSED)
        name += QStringLiteral("$closed");
    return name;
}

bool IsConstantDate(Cardinal aDate)
{
    // The largest signed and the largest unsigned 32-bit number. GetTaskColumnText and
    // GetTaskAttention test for them before they use DateEnd as a time.
    return aDate == 2147483647u || aDate == 4294967295u;
}

QString GetTaskNumberStr(Integer aSerID, Cardinal aNumID)
{
    return MakeCellName(std::max(aSerID, 0), static_cast<Integer>(aNumID));
}

// ---------------------------------------------------------------- columns and texts

QString GetTaskColumnCaption(int aColumn)
{
    // Indexed by column number, in the order GetTaskColumnText uses; the bound of 15 below is the
    // array's length and must change with it.
    static const char16_t *const kCaptions[] = {u"№",           u"Пометка",      u"Стадия",      u"Тема",
                                                u"Категория",   u"Внесена",      u"Изменена",    u"Проработать до",
                                                u"Отложена до", u"Завершить до", u"Напомнить",   u"Отправитель",
                                                u"Заказчик",    u"Исполнитель",  u"Соучастники"};
    return aColumn >= 0 && aColumn < 15 ? QString::fromUtf16(kCaptions[aColumn]) : QString();
}

QString TaskDateTimeToText(Cardinal aUnixTime)
{
    const TDateTime when = UnixToDateTime(aUnixTime);
    // Counts calendar days, not spans of 24 hours: 23:50 seen at 00:10 is already yesterday.
    // aUnixTime has to be on the same clock as Now(), or the day is wrong near midnight.
    const int days = static_cast<int>(DateOf(when) - DateOf(Now()));
    const QString time = FormatDateTime(QStringLiteral("hh:nn"), when);
    if (days == 0)
        return QStringLiteral("Сегодня ") + time;
    if (days == -1)
        return QStringLiteral("Вчера ") + time;
    if (days == 1)
        return QStringLiteral("Завтра ") + time;
    return UnixText(aUnixTime, QStringLiteral("ddd dd.mm.yy  hh:nn")).toLower();
}

QString TaskDateToText(Cardinal aUnixTime)
{
    // 0 means that no date is set and gives an empty cell rather than a day in 1970.
    return aUnixTime == 0 ? QString() : TaskDateTimeToText(aUnixTime);
}

QString MakeTaskSubject(const QString &aText)
{
    // Leading blanks and line breaks go first; otherwise a text that starts with an empty line
    // could give an empty subject.
    qsizetype start = 0;
    while (start < aText.size() && QStringView(u"\t\n\r ").contains(aText.at(start)))
        ++start;
    QString subject = BBCodeToPlainText(aText.mid(start), 255, false);
    const qsizetype lineEnd = subject.indexOf(QLatin1String("\r\n"));
    if (lineEnd >= 0)
        subject.truncate(lineEnd);
    subject.replace(QLatin1Char('\t'), QLatin1String("  "));
    return subject;
}

bool IsSubjectFromText(const QString &aSubject, const QString &aText)
{
    if (aSubject.trimmed().isEmpty())
        return true;
    // Trailing blanks, commas and dots are dropped on both sides, so a subject shortened to "Print
    // the rep..." still matches the text "Print the report": 13 characters are compared.
    const auto bare = [](QString aValue) {
        while (!aValue.isEmpty() && QStringView(u"\t\r\n ,.").contains(aValue.back()))
            aValue.chop(1);
        return aValue;
    };
    const QString a = bare(aSubject);
    const QString b = bare(MakeTaskSubject(aText));
    const qsizetype n = std::min(a.size(), b.size());
    return QStringView(a).left(n) == QStringView(b).left(n);
}

QString TaskRightsToStr(Word aRights)
{
    // A name's position is its bit number in TTaskRight, so both must change together. 0x040C has
    // bits 2, 3 and 10 and gives hpCustomer,hpExecutorOrCustomer,hpRightLikeCustomer.
    static const char *const kNames[] = {"hpSender",        "hpExecutor",          "hpCustomer",
                                         "hpExecutorOrCustomer", "hpExRight",     "hpPrivateTask",
                                         "hpSpectator",     "hpTesterPresent",     "hpTester",
                                         "hpLikeTester",    "hpRightLikeCustomer", "hpRightLikeExecutor",
                                         "hpEditParsAllow"};
    QStringList names;
    for (int i = 0; i < 13; ++i)
        if (aRights & (1u << i))
            names << QString::fromLatin1(kNames[i]);
    return names.join(QLatin1Char(','));
}

QString TaskMsgToLogStr(const TTaskMsg *aTask)
{
    if (!aTask)
        return QStringLiteral("taskmsg is nil");
    return QStringLiteral("taskmsg ser_id=%1,num_id=%2").arg(aTask->SerID).arg(aTask->NumID);
}

QString GetTaskColumnText(const TTaskMsg &aTask, int aColumn, const std::function<QString(Integer)> &aUserName)
{
    const auto userName = [&](Integer aID) { return aID != 0 && aUserName ? aUserName(aID) : QString(); };
    switch (aColumn) {
    case 0:
        return aTask.StrNumber();
    case 2: {
        if (aTask.State == TASK_STATE_DRAFT)
            return QStringLiteral("Черновик");
        if (aTask.State == TASK_STATE_SKIN)
            return QStringLiteral("Шаблон");
        QString text = GetTaskStatusName(aTask.Status());
        // When the task has pars, their count replaces the status name from 100 up to and
        // including 200: 2 of 5 done at status 150 reads "2/5 выполнено" instead of a percentage.
        // The state is then added behind it.
        if (aTask.Status() >= 100 && aTask.Status() <= 200 && aTask.ParCount > 0)
            text = QStringLiteral("%1/%2 выполнено").arg(aTask.ParDoneCount).arg(aTask.ParCount);
        if (aTask.State == TASK_STATE_POSTPONED)
            text += QStringLiteral(", отложена");
        else if (aTask.State == TASK_STATE_CLOSED)
            text += QStringLiteral(", закрыта");
        return text;
    }
    case 3:
        return aTask.Subject;
    case 5:
        return TaskDateToText(aTask.DateCreated);
    case 6:
        return TaskDateToText(aTask.DateModify);
    case 7:
        return TaskDateToText(aTask.DateBegin);
    case 8:
        return TaskDateToText(aTask.DateStart);
    case 9:
        if (aTask.IsConstant())
            return QStringLiteral("Постоянная");
        if (aTask.DateEnd == 0 && (aTask.RightValue & 4))
            return QStringLiteral("Запрос");
        return TaskDateToText(aTask.DateEnd);
    case 10:
        return TaskDateToText(aTask.DateRemind);
    case 4:
        // No name function is passed, so this cell holds the keywords only; a caller who wants
        // category names uses GetTaskCategoryColumnText directly.
        return GetTaskCategoryColumnText(aTask, nullptr);
    case 11:
        return userName(aTask.SenderID);
    case 12:
        return userName(aTask.CustomerID);
    case 13:
        return userName(aTask.ExecutorID);
    case 14: {
        QStringList names;
        for (Integer id : aTask.Spectators)
            if (id != aTask.ExecutorID && id != aTask.CustomerID && id != aTask.TesterID)
                names << userName(id);
        return names.join(QStringLiteral(", "));
    }
    default:
        return {};
    }
}

QString GetTaskCategoryColumnText(const TTaskMsg &aTask, const std::function<QString(const QString &)> &aElementNames)
{
    QStringList parts;
    if (aElementNames && !aTask.Categories.trimmed().isEmpty())
        if (const QString names = aElementNames(aTask.Categories); !names.isEmpty())
            parts << names;
    QString words = aTask.Keywords;
    // The other separators become commas first; a line break of two characters leaves an empty
    // item, which the split skips. "a;b\r\nc" ends as "a, b, c".
    for (QChar &ch : words)
        if (ch == QLatin1Char(';') || ch == QLatin1Char('\r') || ch == QLatin1Char('\n'))
            ch = QLatin1Char(',');
    for (const QString &word : words.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!word.trimmed().isEmpty())
            parts << word.trimmed();
    return parts.join(QStringLiteral(", "));
}

// ---------------------------------------------------------------- rights and attention

Word GetTaskRights(const TTaskMsg &aTask, const TTaskRightsContext &aContext)
{
    // Direct roles come first, then the task's own switches in RightValue, then what a chief or
    // VIP inherits. Inheritance is tried from customer over tester to executor, and the first that
    // applies ends the search.
    const Integer u = aContext.UserID;
    const auto chiefOf = [&](Integer aID) { return aID != 0 && aContext.IsChiefOf && aContext.IsChiefOf(aID); };
    Word r = 0;
    // The exits below go through finish, which adds hpEditParsAllow for anyone with customer
    // rights: a customer's 0x040C leaves as 0x140C. A new exit has to do the same.
    const auto finish = [&r] {
        if (r & hpRightLikeCustomer)
            r |= hpEditParsAllow;
        return r;
    };
    if (u == aTask.SenderID)
        r |= hpSender;
    // 0x040C is hpCustomer, hpExecutorOrCustomer and hpRightLikeCustomer; 0x1340 is hpTester,
    // hpLikeTester, hpSpectator and hpEditParsAllow. A customer who is also the tester gets the
    // first set only.
    if (u == aTask.CustomerID)
        r |= 0x040C;
    else if (aTask.TesterID != 0 && u == aTask.TesterID)
        r |= 0x1340;
    // 0x080A is hpExecutor, hpExecutorOrCustomer and hpRightLikeExecutor. It is added to the
    // above, so an executor who is his own customer holds 0x0C0E.
    if (u == aTask.ExecutorID)
        r |= 0x080A;
    if (aTask.RightValue & 1) {
        r |= hpExRight;
        if (u == aTask.ExecutorID)
            r |= hpRightLikeCustomer;
    }
    if (aTask.RightValue & 2)
        r |= hpPrivateTask;
    if ((aTask.RightValue & 8) && aTask.IsMy())
        r |= hpEditParsAllow;
    const bool spectator = std::find(aTask.Spectators.begin(), aTask.Spectators.end(), u) != aTask.Spectators.end();
    if (spectator)
        r |= hpSpectator;
    // In a private task an outsider stops here, before being a chief or VIP can give him anything
    // more; the bits collected so far remain.
    if ((aTask.RightValue & 2) && u != aTask.SenderID && u != aTask.CustomerID && u != aTask.ExecutorID && !spectator)
        return finish();
    if (aTask.IsMy() && chiefOf(aTask.ExecutorID))
        r |= hpEditParsAllow;
    if (r & hpRightLikeCustomer)
        return finish();
    const bool mineOrSkin = aTask.IsMy() || aTask.State == TASK_STATE_SKIN;
    if (u != aTask.CustomerID && mineOrSkin && (aContext.IsTaskVip || chiefOf(aTask.CustomerID))) {
        r |= hpRightLikeCustomer;
        return finish();
    }
    if (aTask.TesterID != 0 && u != aTask.TesterID && mineOrSkin && chiefOf(aTask.TesterID)) {
        r |= hpLikeTester;
        return finish();
    }
    if (r & hpRightLikeExecutor)
        return finish();
    if (u != aTask.ExecutorID && mineOrSkin && chiefOf(aTask.ExecutorID)) {
        // The chief inherits what his executor has, which under hpExRight includes customer
        // rights.
        if (r & hpExRight)
            r |= hpRightLikeCustomer;
        r |= hpRightLikeExecutor;
    }
    return finish();
}

bool TakesPartInTask(const TTaskMsg &aTask, Integer aUserID)
{
    // Unset roles hold 0, so a user id of 0 would match them without this test.
    if (aUserID <= 0)
        return false;
    for (Integer part : {aTask.SenderID, aTask.CustomerID, aTask.ExecutorID, aTask.TesterID})
        if (part == aUserID)
            return true;
    return std::find(aTask.Spectators.begin(), aTask.Spectators.end(), aUserID) != aTask.Spectators.end();
}

bool GetTaskAttention(const TTaskMsg &aTask, Integer aUserID, Cardinal aNow, TTaskAttention *aResult)
{
    TTaskAttention local;
    TTaskAttention &res = aResult ? *aResult : local;
    res = TTaskAttention();
    const Integer state = aTask.State;
    const Integer status = aTask.Status();
    if (state > TASK_STATE_DRAFT || (state == TASK_STATE_DRAFT && aTask.SenderID != aUserID))
        return false;
    bool needs = false;
    const auto reason = [&](Byte aBit) {
        res.Reasons |= aBit;
        needs = true;
    };
    // Keeps the earliest time still ahead. For an open, unfinished task with DateEnd 2000 and
    // DateRemind 1500, aNow 1000 gives NextCheck 1500; at 1600 the reminder has passed and
    // NextCheck is 2000.
    const auto record = [&](Cardinal aDate) { res.NextCheck = std::min(res.NextCheck, aDate); };
    // Due dates are announced to the executor only, and only until the matching Reminded flag is
    // set. The task is const here, so setting that flag after the notice is left to the caller.
    const auto announce = [&](bool aReminded) {
        if (aUserID == aTask.ExecutorID && !aReminded)
            res.Notify = true;
    };
    const bool executor = aUserID == aTask.ExecutorID;
    if (aTask.Has(tpeHungTask))
        reason(0x80);
    // Finished work waits for the tester if there is one, else for the customer; with bit 1 of
    // RightValue the executor is asked as well. Without a tester, constant tasks are left out.
    if (aTask.TesterID != 0 && aUserID == aTask.TesterID && state == 0 && status >= 200 && status <= 205)
        reason(0x04);
    else if (aTask.TesterID == 0 && aUserID == aTask.CustomerID && !executor && state == 0 && status >= 200 &&
             !aTask.IsConstant())
        reason((aTask.RightValue & 1) ? 0x02 : 0x01);
    else if (aTask.TesterID == 0 && executor && (aTask.RightValue & 1) && state == 0 && status > 199 &&
             !aTask.IsConstant())
        reason(0x02);
    // Assigned work that the executor has from someone else sets no bit in Reasons, so callers
    // must go by the returned value and not by Reasons alone.
    if (executor && aUserID != aTask.CustomerID && state == 0 && status >= 80 && status <= 82)
        needs = true;
    // The checks below also fill NextCheck and Notify, so they may be skipped only when no result
    // was asked for.
    if (!aResult && needs)
        return true;
    if (state == TASK_STATE_POSTPONED && aTask.DateStart != 0) {
        if (aTask.DateStart <= aNow) {
            announce(aTask.RemindedStart);
            reason(0x10);
        } else
            record(aTask.DateStart);
    }
    const bool active = state == TASK_STATE_OPEN || state == TASK_STATE_POSTPONED;
    if (active && status <= 96 && aTask.DateBegin != 0) {
        if (aTask.DateBegin <= aNow) {
            announce(aTask.RemindedBegin);
            reason(0x08);
        } else
            record(aTask.DateBegin);
    }
    // Without the test for a constant task its marker would be recorded as a time to look again.
    if (active && status < 200 && aTask.DateEnd != 0 && !aTask.IsConstant()) {
        if (aTask.DateEnd <= aNow) {
            announce(aTask.RemindedEnd);
            reason(0x20);
        } else
            record(aTask.DateEnd);
    }
    if (active && status < 200 && (aTask.RightValue & 4) && aTask.DateEnd == 0 && executor)
        reason(0x40);
    if (aTask.DateRemind != 0) {
        // A passed reminder keeps asking for attention until DateRemind is moved or cleared;
        // RemindedRemind holds back only the notice.
        if (aTask.DateRemind <= aNow) {
            needs = true;
            if (!aTask.RemindedRemind)
                res.Notify = res.Remind = true;
        } else if (!aTask.RemindedRemind)
            record(aTask.DateRemind);
    }
    return needs;
}

bool TaskReminderDue(const TTaskMsg &aTask, Integer aUserID, Cardinal aNow, Cardinal *aNextCheck)
{
    TTaskAttention attention;
    // A result is passed even when aNextCheck is null, so the early exit cannot hide Remind.
    GetTaskAttention(aTask, aUserID, aNow, &attention);
    if (aNextCheck)
        *aNextCheck = attention.NextCheck;
    // With DateRemind 1500 and an acknowledgement at 1600 nothing is due; moved to 1700 by
    // SetDateRemind, it is due again once that time comes. An acknowledgement at exactly the
    // reminder time counts.
    return attention.Remind && aTask.DateRemindAck < aTask.DateRemind;
}

// ---------------------------------------------------------------- the wire buffer

QByteArray MakeTaskMsgBuffer(Integer aRootSerID, Integer aRootNumID, Integer aOrgID, const QString &aText1,
                             const QString &aText2, Byte aQtType, Cardinal aValue3, Cardinal aValue4)
{
    if (aQtType == 0)
        aQtType = (aRootSerID != 0 || aRootNumID != 0) ? tqtInTask : tqtNewTask;
    TKYTMsgStream s;
    // ReadTaskMsgBuffer expects this order: it takes 4 header bytes, a 16-byte key and four 4-byte
    // numbers, 36 bytes in all, before the first text. Both have to change together.
    s.WriteHeader(1, 1, aQtType, 11);
    const TGUID key = MakeElementGUID(aOrgID, 1);
    s.WriteBuffer(key.Bytes.data(), static_cast<Int64>(key.Bytes.size()));
    s.WriteCardinal(static_cast<Cardinal>(aRootSerID));
    s.WriteCardinal(static_cast<Cardinal>(aRootNumID));
    s.WriteCardinal(aValue3);
    s.WriteCardinal(aValue4);
    s.WriteSizedText(aText1);
    s.WriteSizedText(aText2);
    return s.Bytes();
}

bool ReadTaskMsgBuffer(const QByteArray &aContent, TTaskWireMsg &aMsg, QString &aError)
{
    // Cleared first, but a failure part way leaves the fields read so far, so aMsg may be used
    // only when true is returned.
    aMsg = TTaskWireMsg();
    const TByteView view(aContent);
    Int64 pos = 0;
    try {
        const Byte version = BufReadByte(view, pos);
        BufReadByte(view, pos);
        aMsg.QtType = BufReadByte(view, pos);
        BufReadByte(view, pos);
        if (version != 1) {
            aError = QStringLiteral("task message version %1 not known").arg(version);
            return false;
        }
        // The key is read by direct indexing below, which checks no bounds, so all its 16 bytes
        // must be there.
        if (view.Size - pos < 16)
            throw EKYTFormatError(QStringLiteral("task message cut short"));
        // The id is in the first four bytes, lowest first: 2A 01 00 00 gives 42 + 256 = 298. The
        // casts to Cardinal keep the shift by 24 out of signed arithmetic. The other 12 bytes of
        // the key are skipped.
        aMsg.OrgID = static_cast<Integer>(Cardinal(view.Data[pos]) | (Cardinal(view.Data[pos + 1]) << 8) |
                                          (Cardinal(view.Data[pos + 2]) << 16) | (Cardinal(view.Data[pos + 3]) << 24));
        pos += 16;
        aMsg.RootSerID = BufReadCrd(view, pos);
        aMsg.RootNumID = BufReadCrd(view, pos);
        BufReadCrd(view, pos);
        BufReadCrd(view, pos);
        // The limit is worked out before the call moves pos: in a buffer of 100 bytes with pos at
        // 36 it is 60.
        aMsg.Name = BufReadSizedStr(view, pos, view.Size - pos - 4);
        aMsg.XML = BufReadSizedStr(view, pos, view.Size - pos - 4);
    } catch (const Exception &e) {
        aError = QStringLiteral("task message unreadable: ") + e.Message();
        return false;
    }
    return true;
}
