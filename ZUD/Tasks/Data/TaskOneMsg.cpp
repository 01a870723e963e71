/*
 * Holds one message of a task with its optional par data, the rules for naming and ordering pars,
 * and the queries on the HISTORY table. Rows are selected with one shared column list and read by
 * position in loadFrom, which creates the par data only when a row has some. User elements are
 * looked up on first use and kept beside their ids. Each query first asks OpenTasksBridge for an
 * open base and gives an empty result without one; those that walk rows also log an exception and
 * return what they had read so far.
 */
#include "ZUD/Tasks/Data/TaskOneMsg.h"

#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"

#include <QSet>

#include <algorithm>

// The order is a contract: loadFrom reads fields 0 to 12 by index and LoadTaskOneMsgs reads 13. A
// new column belongs at the end, or those indexes must move with it.
const char *const TASK_HISTORY_COLUMNS =
    "MSG_SERID, MSG_NUMID, MSG_TASK_SERID, MSG_TASK_NUMID, MSG_SENDER_ID, MSG_DATE_CREATED, MSG_XML, MSG_PAR_NAME, "
    "MSG_PAR_STATUS, MSG_MOD_DATE, MSG_MOD_USER_ID, MSG_PAR_EXECID, MSG_PAR_CURREXECID, OPERATION_INCREMENT_ID";

namespace {

TBaseElement *UserOf(Integer aID, TBaseElement *&aCache)
{
    if (aID == 0)
        return nullptr;
    // The kept element counts only while its id matches, so a changed user is looked up anew. A
    // failed lookup leaves null and is tried again on the next call.
    if (!aCache || aCache->ElID() != aID) {
        TCatalogUsers *users = UsersCatalog();
        aCache = users ? users->GetElementByID(aID) : nullptr;
    }
    return aCache;
}

// Only 0 to 9 count. QChar::isDigit would also accept digits of other scripts, and LeadingNumber's
// subtraction of '0' would go wrong on them.
bool IsDigit(QChar aChar)
{
    return aChar >= QLatin1Char('0') && aChar <= QLatin1Char('9');
}

// A character a par name token is made of: a decimal digit, a Latin or a Cyrillic letter.
bool IsTokenChar(QChar aChar)
{
    const char16_t c = aChar.unicode();
    return IsDigit(aChar) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'А' && c <= u'я');
}

// The next token of a name from aPos on (separators skipped); false when none is left.
bool NextToken(const QString &aName, qsizetype &aPos, QStringView &aToken)
{
    // aPos moves only when a token was found. The token is a view into aName and is valid only as
    // long as that string is. "1.2 б" gives "1", "2" and "б".
    qsizetype from = aPos;
    while (from < aName.size() && !IsTokenChar(aName[from]))
        ++from;
    if (from >= aName.size())
        return false;
    qsizetype to = from;
    while (to < aName.size() && IsTokenChar(aName[to]))
        ++to;
    aToken = QStringView(aName).mid(from, to - from);
    aPos = to;
    return true;
}

bool AllDigits(QStringView aText)
{
    return std::all_of(aText.begin(), aText.end(), [](QChar c) { return IsDigit(c); });
}

// Two digit runs as numbers of any length.
int CompareNumbers(QStringView aLeft, QStringView aRight)
{
    // Without leading zeros the longer run is the larger number, and runs of equal length compare
    // as text. "007" against "10" becomes "7" against "10" and is less by length. One digit is
    // always left, so "000" becomes "0". No conversion means no overflow.
    while (aLeft.size() > 1 && aLeft.front() == QLatin1Char('0'))
        aLeft = aLeft.mid(1);
    while (aRight.size() > 1 && aRight.front() == QLatin1Char('0'))
        aRight = aRight.mid(1);
    if (aLeft.size() != aRight.size())
        return aLeft.size() < aRight.size() ? -1 : 1;
    return aLeft.compare(aRight);
}

int Sign(int aValue)
{
    return aValue < 0 ? -1 : aValue > 0 ? 1 : 0;
}

// The number of a name's leading digits (0 without), saturated far above any real par count.
qint64 LeadingNumber(const QString &aName)
{
    qint64 value = 0;
    for (const QChar c : aName) {
        if (!IsDigit(c))
            break;
        // The cap is applied at each digit, so value * 10 + 9 stays near 1.1e16 and cannot
        // overflow qint64, however many digits the name has.
        value = std::min<qint64>(value * 10 + (c.unicode() - u'0'), qint64(1) << 50);
    }
    return value;
}

TADOSimpleBridge *OpenTasksBridge()
{
    TControlTasks *tasks = ControlTasks();
    TADOSimpleBridge *bridge = tasks ? tasks->Bridge() : nullptr;
    // A bridge that exists but is not open is treated like a missing one, so callers need only a
    // null check.
    return TADOSimpleBridge::GetIsOpened(bridge) ? bridge : nullptr;
}

QString OneStr(const QString &aSQL, const TSQLParams &aParams)
{
    TADOSimpleBridge *bridge = OpenTasksBridge();
    if (!bridge)
        return {};
    THistoryDBGuard guard;
    return bridge->ExecuteGetOneStr(aSQL, QString(), aParams);
}

} // namespace

// ---------------------------------------------------------------- par data

void TTaskOneParInfo::Clear()
{
    FStatus = 0;
    FParName.clear();
    FParExecutorID = 0;
    FAutoParSchedule.clear();
    FParCurrExecID = 0;
    FParExecutorElement = nullptr;
    FParCurrExecElement = nullptr;
}

// A null source clears the data. The kept user elements are copied along with their ids, so the
// copy needs no new lookup.
void TTaskOneParInfo::CopyFrom(const TTaskOneParInfo *aSourceParInfo)
{
    if (!aSourceParInfo) {
        Clear();
        return;
    }
    FStatus = aSourceParInfo->FStatus;
    FParName = aSourceParInfo->FParName;
    FParExecutorID = aSourceParInfo->FParExecutorID;
    FAutoParSchedule = aSourceParInfo->FAutoParSchedule;
    FParCurrExecID = aSourceParInfo->FParCurrExecID;
    FParExecutorElement = aSourceParInfo->FParExecutorElement;
    FParCurrExecElement = aSourceParInfo->FParCurrExecElement;
}

TBaseElement *TTaskOneParInfo::ParExecutorEl()
{
    return UserOf(FParExecutorID, FParExecutorElement);
}

TBaseElement *TTaskOneParInfo::ParCurrExecEl()
{
    return UserOf(FParCurrExecID, FParCurrExecElement);
}

// ---------------------------------------------------------------- message

TTaskOneMsg::TTaskOneMsg(const TBridgeRow *aCursor)
{
    if (aCursor)
        loadFrom(*aCursor);
}

TTaskOneMsg::~TTaskOneMsg() = default;

void TTaskOneMsg::loadFrom(const TBridgeRow &aCursor)
{
    FSerID = aCursor.GetCardinalField(0);
    FNumID = aCursor.GetCardinalField(1);
    // A task carries the id of its first message, so the message whose own id equals the task id
    // is the first one.
    FFirstMsg = aCursor.GetCardinalField(2) == FSerID && aCursor.GetCardinalField(3) == FNumID;
    FSenderID = aCursor.GetCardinalField(4);
    FDateCreate = aCursor.GetCardinalField(5);
    FMSGXMLTemp = aCursor.GetStrField(6);
    FDateMod = aCursor.GetCardinalField(9);
    FUserMod = aCursor.GetCardinalField(10);
    const QString name = aCursor.GetStrField(7);
    const Integer status = aCursor.GetIntField(8);
    const Integer executor = aCursor.GetIntField(11);
    const Integer current = aCursor.GetIntField(12);
    // Plain messages get no par data. Once it exists it is kept and overwritten even by empty
    // fields; FAutoParSchedule is not among the columns and is left alone.
    if (!FParInfo && (!name.isEmpty() || status > 0 || executor > 0 || current > 0))
        FParInfo = std::make_unique<TTaskOneParInfo>();
    if (!FParInfo)
        return;
    FParInfo->FParName = name;
    FParInfo->FStatus = status;
    // The comparison has to come before the new id is stored, as it decides whether the kept user
    // element still belongs to it.
    if (FParInfo->FParExecutorID != executor)
        FParInfo->FParExecutorElement = nullptr;
    FParInfo->FParExecutorID = executor;
    if (FParInfo->FParCurrExecID != current)
        FParInfo->FParCurrExecElement = nullptr;
    FParInfo->FParCurrExecID = current;
}

void TTaskOneMsg::Assign(TBaseType *aSource)
{
    // A source of another type, a null one and the message itself are ignored without notice.
    auto *source = dynamic_cast<TTaskOneMsg *>(aSource);
    if (!source || source == this)
        return;
    FSerID = source->FSerID;
    FNumID = source->FNumID;
    FFirstMsg = source->FFirstMsg;
    FSenderID = source->FSenderID;
    FDateCreate = source->FDateCreate;
    FMSGXMLTemp = source->FMSGXMLTemp;
    FDateMod = source->FDateMod;
    FUserMod = source->FUserMod;
    if (source->FParInfo && !FParInfo)
        FParInfo = std::make_unique<TTaskOneParInfo>();
    // Par data is copied, not shared. When the source has none, CopyFrom gets null and clears
    // ours, but the emptied object stays.
    if (FParInfo)
        FParInfo->CopyFrom(source->FParInfo.get());
}

QString TTaskOneMsg::GetReport() const
{
    return KYTID() + QStringLiteral(",parName=") + ParName() + QLatin1Char(';');
}

QString TTaskOneMsg::GetParLink(const TTaskMsg &aTask) const
{
    QString par;
    if (IsParNow()) {
        QString name = ParName();
        if (name.size() > 15)
            name = name.left(15) + QLatin1Char('~');
        // The link is delimited by angle brackets and the name by double quotes, so these
        // characters are swapped for similar ones inside the name. They are replaced one for one,
        // which keeps the length cut above: "Подготовить отчет" becomes "Подготовить отч~".
        name.replace(QLatin1Char('"'), QLatin1Char('\''));
        name.replace(QLatin1Char('<'), QLatin1Char('['));
        name.replace(QLatin1Char('>'), QLatin1Char(']'));
        par = QStringLiteral(" пункт \"") + name + QLatin1Char('"');
    }
    // One arg call with three strings fills all the places at once. With chained calls a "%3"
    // inside an earlier value would be taken for a place to fill.
    return QStringLiteral("<Задача №%1 #%2%3>").arg(GetTaskNumberStr(aTask.SerID, aTask.NumID), KYTID(), par);
}

void TTaskOneMsg::SetAutoParSchedule(const QString &aValue)
{
    // An empty schedule creates no par data, so a plain message stays plain; on existing data it
    // clears the old schedule.
    if (!FParInfo) {
        if (aValue.isEmpty())
            return;
        FParInfo = std::make_unique<TTaskOneParInfo>();
    }
    FParInfo->FAutoParSchedule = aValue;
}

QString TTaskOneMsg::KYTID() const
{
    return GetTaskNumberStr(static_cast<Integer>(FSerID), FNumID);
}

// Puts the executor in front of the par name: first name "Иван", family name "Петров" and par "2."
// give "И.Петров.2.". An automatic par without a name is shown by its id. Not const, because
// ParExecutorEl may store the element it looks up.
QString TTaskOneMsg::ParViewName()
{
    QString name = ParName();
    if (IsAutoSkin() && name.isEmpty())
        name = KYTID();
    auto *user = FParInfo ? dynamic_cast<TUserElement *>(FParInfo->ParExecutorEl()) : nullptr;
    // Until the catalogue has told the executor's names there is nothing to put in front:
    // the bare separators would read as "..2".
    if (user && !user->FamilyName().isEmpty()) {
        const QString &family = user->FamilyName();
        // A family name of up to 10 characters is kept whole, a longer one is cut to 9. Without a
        // first name the initial and its dot are both left out.
        const QString initial = user->FirstName().isEmpty() ? QString() : user->FirstName().left(1) + QLatin1Char('.');
        name = initial + (family.size() <= 10 ? family : family.left(9)) + QLatin1Char('.') + name;
    }
    return name;
}

// ---------------------------------------------------------------- container

TTaskOneMsg *TTaskOneMsgContainer::GetItemByParName(const QString &aParName) const
{
    // The first exact match wins, with case and the final dot counting: "1" does not find "1.". An
    // empty name can match a message whose par data has no name.
    for (int i = 0; i < Count(); ++i) {
        TTaskOneMsg *item = Items(i);
        if (item->FParInfo && item->FParInfo->FParName == aParName)
            return item;
    }
    return nullptr;
}

void TTaskOneMsgContainer::ExtractKey(TTaskOneMsg *aItem, Integer &id1, Integer &id2) const
{
    id1 = static_cast<Integer>(aItem->FSerID);
    id2 = static_cast<Integer>(aItem->FNumID);
}

// ---------------------------------------------------------------- par rules

Integer GetParStatusByCounts(Integer aParCount, Integer aDoneCount, QString &aText)
{
    // Zero pars would divide by zero below, so they give the base status and no text.
    if (aParCount <= 0) {
        aText.clear();
        return PAR_STATUS_NEW;
    }
    aText = QStringLiteral("%1/%2").arg(aDoneCount).arg(aParCount);
    // The share is rounded down, so 199 of 200 adds 99 and the full 100 needs every par done; 1 of
    // 3 adds 33 with the text "1/3". The product is formed in 64 bits to avoid overflow.
    return PAR_STATUS_NEW + static_cast<Integer>(qint64(aDoneCount) * 100 / aParCount);
}

// Walks both names token by token, digit tokens as numbers and others as text without case, so
// "2.9" comes before "2.10". Separators between matching tokens are skipped: "1-2" and "1.2"
// compare as 0, as do "01" and "1". A result of 0 therefore does not mean equal strings.
int CompareParNames(const QString &aLeft, const QString &aRight)
{
    qsizetype left = 0, right = 0;
    for (;;) {
        qsizetype nextLeft = left, nextRight = right;
        QStringView tokenLeft, tokenRight;
        if (!NextToken(aLeft, nextLeft, tokenLeft) || !NextToken(aRight, nextRight, tokenRight))
            break;
        const int result = AllDigits(tokenLeft) && AllDigits(tokenRight)
                               ? CompareNumbers(tokenLeft, tokenRight)
                               : Sign(tokenLeft.compare(tokenRight, Qt::CaseInsensitive));
        if (result != 0)
            return result;
        left = nextLeft;
        right = nextRight;
    }
    // One name has run out of tokens. The rest after the last matching pair is compared with its
    // separators, so "1" comes before "1." and before "1.2".
    return Sign(QStringView(aLeft).mid(left).compare(QStringView(aRight).mid(right), Qt::CaseInsensitive));
}

int CompareTaskOneMsgByPar(const TTaskOneMsg *aLeft, const TTaskOneMsg *aRight)
{
    // Null sorts before any message, and two nulls are equal, which keeps the order consistent for
    // sorting.
    if (!aLeft || !aRight) {
        if (aLeft == aRight)
            return 0;
        return aLeft ? 1 : -1;
    }
    const bool autoLeft = aLeft->IsAutoSkin(), autoRight = aRight->IsAutoSkin();
    if (autoLeft != autoRight)
        return autoLeft ? -1 : 1;
    // Automatic pars come before the others, and among themselves the larger id comes first:
    // serial 5 before serial 3. Names decide only when the ids are the same.
    if (autoLeft) {
        if (aRight->FSerID != aLeft->FSerID)
            return aRight->FSerID < aLeft->FSerID ? -1 : 1;
        if (aRight->FNumID != aLeft->FNumID)
            return aRight->FNumID < aLeft->FNumID ? -1 : 1;
    }
    return CompareParNames(aLeft->ParName(), aRight->ParName());
}

QString GetNextParNumber(const TTaskOneMsgContainer *aContainer)
{
    // Gaps are not filled: "1.", "3.2" and "отчет" count as 1, 3 and 0 and give "4.". A null
    // container or one without named pars gives "1.".
    qint64 largest = 0;
    for (int i = 0; aContainer && i < aContainer->Count(); ++i) {
        const TTaskOneMsg *item = aContainer->Items(i);
        if (item->FParInfo && !item->FParInfo->FParName.isEmpty())
            largest = std::max(largest, LeadingNumber(item->FParInfo->FParName));
    }
    return QString::number(largest + 1) + QLatin1Char('.');
}

namespace {

// Gives each par a name not used before it in the list nor by a par of the container.
bool MakeParNamesUnique(TParsArr &aPars, const TTaskOneMsgContainer *aContainer)
{
    QSet<QString> taken;
    for (int i = 0; aContainer && i < aContainer->Count(); ++i) {
        const TTaskOneMsg *item = aContainer->Items(i);
        if (item->FParInfo)
            taken.insert(item->FParInfo->FParName);
    }
    QSet<QString> earlier;
    // The smallest free number only grows: names are only ever added to both sets.
    qint64 next = 1;
    bool changed = false;
    for (auto &par : aPars) {
        // The first holder of a name keeps it, and a given name can push out a later par. With
        // "3." in the container, the list "1.", "1.", "2." becomes "1.", "2.", "4.": the second
        // par takes "2.", so the third must move on past "3.".
        if (earlier.contains(par.ParName) || taken.contains(par.ParName)) {
            QString name;
            for (;; ++next) {
                name = QString::number(next) + QLatin1Char('.');
                if (!earlier.contains(name) && !taken.contains(name))
                    break;
            }
            par.ParName = name;
            changed = true;
        }
        earlier.insert(par.ParName);
    }
    return changed;
}

} // namespace

// Cuts a text into a head and numbered pars, then makes the names unique. Lines before the first
// par go to the head, later ones to the par open at the time. aHeadText is cleared before aText is
// read, so the two must not be the same string.
int ParseTextToPars(const QString &aText, TParsArr &aPars, QString &aHeadText, const TTaskOneMsgContainer *aContainer,
                    bool &aNamesChanged)
{
    aPars.clear();
    aHeadText.clear();
    aNamesChanged = false;
    bool headStarted = false;
    bool parOpen = false;
    TParRec current;
    const QStringView text(aText);
    qsizetype at = 0;
    while (at < text.size()) {
        // A line ends at CR LF or at a lone LF; the break is not part of it.
        qsizetype end = text.indexOf(u'\n', at);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        if (end < 0)
            end = text.size();
        else if (end > at && text[end - 1] == u'\r')
            --end;
        const QStringView line = text.mid(at, end - at);
        at = next;

        qsizetype from = 0;
        while (from < line.size() && (line[from] == u' ' || line[from] == u'\t'))
            ++from;
        const QStringView stripped = line.mid(from);
        qsizetype blank = 0;
        while (blank < stripped.size() && stripped[blank] != u' ' && stripped[blank] != u'\t')
            ++blank;
        // A name needs a blank after it on the same line, so a line holding just "1." is ordinary
        // text, while "1. " opens a par with an empty text.
        const QStringView token = blank < stripped.size() ? stripped.left(blank) : QStringView();
        // The token must start with a digit, contain a dot and be longer than one character: "1.
        // Проверить" and "1.2 Проверить" open pars, "10 штук" does not.
        if (token.size() > 1 && IsDigit(token.front()) && token.contains(u'.')) {
            if (parOpen)
                aPars.push_back(std::move(current));
            // Only one blank after the name is dropped; further ones stay in the par's text. This
            // assignment also refills current after the move above.
            current = {token.toString(), stripped.mid(blank + 1).toString()};
            parOpen = true;
            continue;
        }
        QString &target = parOpen ? current.ParMsg : aHeadText;
        // headStarted rather than an empty check decides on the break, so a head that begins with
        // an empty line keeps it. Breaks are written as CR LF whatever the source used, and the
        // line goes in with its indent.
        if (parOpen || headStarted)
            target += QLatin1String("\r\n");
        target += line;
        headStarted = headStarted || !parOpen;
    }
    if (parOpen)
        aPars.push_back(std::move(current));
    aNamesChanged = MakeParNamesUnique(aPars, aContainer);
    return static_cast<int>(aPars.size());
}

int GetParsListText(const QString &aText, QString &aListText, const TTaskOneMsgContainer *aContainer)
{
    TParsArr pars;
    QString head;
    bool changed = false;
    const int count = ParseTextToPars(aText, pars, head, aContainer, changed);
    aListText.clear();
    for (size_t i = 0; i < pars.size(); ++i) {
        if (i > 0)
            aListText += QLatin1String(", ");
        aListText += QLatin1Char('"') + pars[i].ParName + QLatin1Char('"');
        // The length is tested after a name is added, so the list may run past 24 characters but
        // never cuts a name. With names like "1." four take 22 characters and the fifth makes 28;
        // a sixth is then shown as "...".
        if (aListText.size() > 24) {
            if (i + 1 < pars.size())
                aListText += QLatin1String("...");
            break;
        }
    }
    // The star tells that at least one name differs from what was typed, even if that name is past
    // the cut. The returned count covers all pars, not just those listed.
    if (changed)
        aListText += QLatin1String(" *");
    return count;
}

// ---------------------------------------------------------------- queries

QString GetTaskLastXML(Integer aSerID, Integer aNumID)
{
    // Looks by the task's id, so any message of the task may be the newest; GetTaskMsgXML looks by
    // the message's own id.
    return OneStr(QStringLiteral("SELECT MSG_XML FROM HISTORY WHERE MSG_TASK_SERID=? AND MSG_TASK_NUMID=? "
                                 "ORDER BY MSG_DATE_CREATED DESC LIMIT 1"),
                  {aSerID, aNumID});
}

QString GetTaskPeriodParams(Integer aSerID, Integer aNumID)
{
    const QString xml = GetTaskLastXML(aSerID, aNumID);
    if (xml.isEmpty())
        return {};
    TXMLTaskMsg parsed;
    parsed.LoadFromStr(xml);
    return parsed.SkinPeriodParams();
}

int CountParsInWork(Integer aSerID, Integer aNumID)
{
    TADOSimpleBridge *bridge = OpenTasksBridge();
    if (!bridge)
        return 0;
    THistoryDBGuard guard;
    // In SQL a NULL compared with <> is not true, so rows without a current executor value are not
    // counted. 0 is also the answer when the base is not open.
    return bridge->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM HISTORY WHERE MSG_TASK_SERID=? AND "
                                                   "MSG_TASK_NUMID=? AND MSG_PAR_CURREXECID<>0"),
                                    0, {aSerID, aNumID});
}

std::unique_ptr<TTaskOneMsg> LoadTaskOneMsg(Integer aSerID, Integer aNumID)
{
    TADOSimpleBridge *bridge = OpenTasksBridge();
    std::unique_ptr<TTaskOneMsg> result;
    if (!bridge)
        return result;
    try {
        THistoryDBGuard guard;
        bridge->ForEachRow(QStringLiteral("SELECT %1 FROM HISTORY WHERE MSG_SERID=? AND MSG_NUMID=?")
                               .arg(QLatin1String(TASK_HISTORY_COLUMNS)),
                           {aSerID, aNumID}, [&](const TBridgeRow &aRow) {
                               result = std::make_unique<TTaskOneMsg>(&aRow);
                               // One row is wanted, so the callback answers false, where the
                               // loaders of many rows answer true.
                               return false;
                           });
    } catch (const std::exception &e) {
        Log(QStringLiteral("LoadTaskOneMsg %1:%2 %3").arg(aSerID).arg(aNumID).arg(QString::fromUtf8(e.what())));
    }
    return result;
}

QString GetTaskMsgXML(Integer aSerID, Integer aNumID)
{
    return OneStr(QStringLiteral("SELECT MSG_XML FROM HISTORY WHERE MSG_SERID=? AND MSG_NUMID=?"), {aSerID, aNumID});
}

QString GetTaskMsgParName(Integer aSerID, Integer aNumID)
{
    return OneStr(QStringLiteral("SELECT MSG_PAR_NAME FROM HISTORY WHERE MSG_SERID=? AND MSG_NUMID=?"),
                  {aSerID, aNumID});
}

Cardinal GetTaskMsgDateCreated(Integer aSerID, Integer aNumID)
{
    TADOSimpleBridge *bridge = OpenTasksBridge();
    if (!bridge)
        return 0;
    THistoryDBGuard guard;
    // A missing message gives the default 0, the same answer as a base that is not open.
    return static_cast<Cardinal>(bridge->ExecuteGetOneInt(
        QStringLiteral("SELECT MSG_DATE_CREATED FROM HISTORY WHERE MSG_SERID=? AND MSG_NUMID=?"), 0, {aSerID, aNumID}));
}

std::vector<TTaskMsgHit> SearchTaskMsgs(Integer aTaskSerID, Integer aTaskNumID, const QString &aSearch)
{
    std::vector<TTaskMsgHit> hits;
    TADOSimpleBridge *bridge = OpenTasksBridge();
    // An empty search would become the pattern "%%", which matches every text, so it finds nothing
    // instead.
    if (!bridge || aSearch.isEmpty())
        return hits;
    QString pattern = aSearch;
    // The backslash must be doubled first; done later, it would also double those added before %
    // and _. A search for "50%" becomes "%50\%%" and finds that very text, not anything starting
    // with 50.
    pattern.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    pattern.replace(QLatin1Char('%'), QLatin1String("\\%"));
    pattern.replace(QLatin1Char('_'), QLatin1String("\\_"));
    try {
        THistoryDBGuard guard;
        bridge->ForEachRow(QStringLiteral("SELECT MSG_SERID, MSG_NUMID, MSG_DATE_CREATED FROM HISTORY WHERE "
                                          "MSG_TASK_SERID=? AND MSG_TASK_NUMID=? AND (MSG_XML LIKE ? ESCAPE '\\') "
                                          "ORDER BY MSG_DATE_CREATED"),
                           {aTaskSerID, aTaskNumID, QLatin1Char('%') + pattern + QLatin1Char('%')},
                           [&](const TBridgeRow &aRow) {
                               hits.push_back({aRow.GetCardinalField(0), aRow.GetCardinalField(1),
                                               aRow.GetCardinalField(2)});
                               return true;
                           });
    } catch (const std::exception &e) {
        Log(QStringLiteral("SearchTaskMsgs %1").arg(QString::fromUtf8(e.what())));
    }
    return hits;
}

std::vector<TTaskMsgVersion> GetTaskMsgVersions(Integer aSerID, Integer aNumID)
{
    std::vector<TTaskMsgVersion> versions;
    TADOSimpleBridge *bridge = OpenTasksBridge();
    if (!bridge)
        return versions;
    // Both queries select date, user and content in this order, the order in which a version is
    // filled. The second needs its own callback, as it picks the user from two columns.
    const auto add = [&](const TBridgeRow &aRow) {
        versions.push_back({aRow.GetCardinalField(0), aRow.GetIntField(1), aRow.GetStrField(2)});
        return true;
    };
    try {
        THistoryDBGuard guard;
        bridge->ForEachRow(QStringLiteral("SELECT TE_DATEPOST, TE_USERID, TE_CONTENT FROM TASK_EDITED WHERE "
                                          "TE_SERID=? AND TE_NUMID=? ORDER BY TE_DATEPOST"),
                           {aSerID, aNumID}, add);
        // The current version is the last editor's (the sender's while never edited).
        bridge->ForEachRow(QStringLiteral("SELECT MSG_MOD_DATE, MSG_SENDER_ID, MSG_XML, MSG_MOD_USER_ID FROM HISTORY "
                                          "WHERE MSG_SERID=? AND MSG_NUMID=?"),
                           {aSerID, aNumID}, [&](const TBridgeRow &aRow) {
                               const Integer editor = aRow.GetIntField(3);
                               versions.push_back({aRow.GetCardinalField(0), editor != 0 ? editor : aRow.GetIntField(1),
                                                   aRow.GetStrField(2)});
                               return false;
                           });
    } catch (const std::exception &e) {
        Log(QStringLiteral("GetTaskMsgVersions %1").arg(QString::fromUtf8(e.what())));
    }
    return versions;
}

// Adds to the container without clearing it, taking only rows whose increment id is above
// aAboveIncrement; a NULL id counts as 0. Passing the container's lastOperationIncrID back in a
// later call asks for rows with higher ids only.
void LoadTaskOneMsgs(Integer aTaskSerID, Integer aTaskNumID, TTaskOneMsgContainer &aContainer, Cardinal aAboveIncrement)
{
    TADOSimpleBridge *bridge = OpenTasksBridge();
    if (!bridge)
        return;
    try {
        THistoryDBGuard guard;
        bridge->ForEachRow(QStringLiteral("SELECT %1 FROM HISTORY WHERE MSG_TASK_SERID=? AND MSG_TASK_NUMID=? AND "
                                          "IFNULL(OPERATION_INCREMENT_ID, 0)>? ORDER BY MSG_DATE_CREATED")
                               .arg(QLatin1String(TASK_HISTORY_COLUMNS)),
                           {aTaskSerID, aTaskNumID, qint64(aAboveIncrement)}, [&](const TBridgeRow &aRow) {
                               // The new message is handed to the container, and this code keeps
                               // no pointer to it.
                               aContainer.EnsureAssignCanFreeItem(new TTaskOneMsg(&aRow), nullptr);
                               // Rows come by creation date, so increment ids may arrive in any
                               // order and the largest is kept. A negative id is raised to 0
                               // before the cast; as a Cardinal, -1 would become a huge number and
                               // win for good.
                               aContainer.lastOperationIncrID =
                                   std::max(aContainer.lastOperationIncrID,
                                            static_cast<Cardinal>(std::max(aRow.GetIntField(13), 0)));
                               return true;
                           });
    } catch (const std::exception &e) {
        Log(QStringLiteral("LoadTaskOneMsgs %1:%2 %3").arg(aTaskSerID).arg(aTaskNumID).arg(QString::fromUtf8(e.what())));
    }
}
