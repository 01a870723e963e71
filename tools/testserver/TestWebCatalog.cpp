/*
 * Keeps an organisation tree and a separate list of searchable subjects in memory and answers web
 * queries about them with compact JSON. The Add and Set methods fill the state; Handle sorts a
 * request by path and "module", logs it, and either answers it itself or passes it to
 * CatalogInfoPage or Subjects. FLock guards the state, and those two helpers count on the caller
 * holding it, while the message source is called without it. The functions at the end turn a
 * store's history into searchable messages and fill a catalogue from built-in data or from a file,
 * where a group must exist before people can join it.
 */
#include "TestWebCatalog.h"

#include "TestStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <algorithm>
#include <chrono>

namespace kyttest {

namespace {

// Splits at '&' before decoding, so an encoded ampersand stays in its value: "word=a%26b&x" gives
// word = "a&b" and drops "x", which has no '='. A pair with an empty name is dropped too, and of
// two pairs with one name the later wins.
QMap<QString, QString> WebCatalogQuery(const QByteArray &aQuery)
{
    QMap<QString, QString> values;
    for (const QByteArray &pair : aQuery.split('&')) {
        const int eq = pair.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromLatin1(pair.left(eq)), QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1))));
    }
    return values;
}

QByteArray WebCatalogJson(const QJsonObject &aObject)
{
    return QJsonDocument(aObject).toJson(QJsonDocument::Compact);
}

// A missing, unreadable or negative number gives aDefault. Zero passes through, so a caller that
// needs a positive number must clamp it.
int WebCatalogInt(const QMap<QString, QString> &aValues, const char *aName, int aDefault)
{
    bool ok = false;
    const int n = aValues.value(QLatin1String(aName)).toInt(&ok);
    return ok && n >= 0 ? n : aDefault;
}

} // namespace

void TTestWebCatalog::SetRoot(const QString &aCode, const QString &aName, const QString &aShort)
{
    std::lock_guard<std::mutex> g(FLock);
    FRootCode = aCode;
    FRootName = aName;
    FRootShort = aShort;
}

void TTestWebCatalog::AddMember(const TTestOrgMember &aMember)
{
    std::lock_guard<std::mutex> g(FLock);
    // The size before the append is the position the new member gets, so the index has to be
    // written first.
    FMemberIndex.insert(aMember.Code, FMembers.size());
    FMembers.append(aMember);
}

bool TTestWebCatalog::AddGroupMember(const QString &aGroupCode, const TTestOrgMember &aMember)
{
    std::lock_guard<std::mutex> g(FLock);
    // The iterator stays valid to the end of the method because just FMembers and FMemberIndex
    // change in between, not FGroups.
    const auto group = std::find_if(FGroups.begin(), FGroups.end(), [&](const TTestOrgGroup &x) { return x.Code == aGroupCode; });
    if (group == FGroups.end())
        return false;
    // A person already known keeps the name, position and gender stored earlier; those in aMember
    // are then ignored.
    if (!FMemberIndex.contains(aMember.Code)) {
        FMemberIndex.insert(aMember.Code, FMembers.size());
        FMembers.append(aMember);
    }
    // The group holds the bare code; CatalogInfoPage looks up the name when it builds a page.
    group->Members.append(aMember.Code);
    return true;
}

// The code need not belong to a known member: the page then shows the person with the code alone.
void TTestWebCatalog::AddRootMember(const QString &aCode)
{
    std::lock_guard<std::mutex> g(FLock);
    FRootMembers.append(aCode);
}

void TTestWebCatalog::AddGroup(const TTestOrgGroup &aGroup)
{
    std::lock_guard<std::mutex> g(FLock);
    FGroups.append(aGroup);
}

void TTestWebCatalog::AddSubject(const TTestSolrSubject &aSubject)
{
    std::lock_guard<std::mutex> g(FLock);
    FSubjects.append(aSubject);
}

void TTestWebCatalog::SetCanMakeSubgroups(bool aCan)
{
    std::lock_guard<std::mutex> g(FLock);
    FCanMakeSubgroups = aCan;
}

// A status of 200 brings back normal answers, whatever aFromPage is.
void TTestWebCatalog::SetCatalogInfoStatus(int aStatus, int aFromPage)
{
    std::lock_guard<std::mutex> g(FLock);
    FInfoStatus = aStatus;
    FInfoFailFrom = aFromPage;
}

// Handle copies the function under the lock and calls it after unlocking, so a source may run on
// several threads at once, and an old one may still be running after it was replaced here.
void TTestWebCatalog::SetMessageSource(std::function<std::vector<TTestSolrMessage>()> aSource)
{
    std::lock_guard<std::mutex> g(FLock);
    FMessageSource = std::move(aSource);
}

int TTestWebCatalog::CatalogInfoRequests() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FInfoRequests;
}

QStringList TTestWebCatalog::Queries() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FQueries;
}

// The word is compared exactly, case included, with the decoded "word" of a search.
void TTestWebCatalog::HoldSearch(const QString &aWord)
{
    std::lock_guard<std::mutex> g(FLock);
    FHoldWord = aWord;
}

// The word is cleared under the lock so that a waiting search cannot miss the change between
// testing it and going to sleep. The notification comes after unlocking, so the woken threads can
// take the lock at once.
void TTestWebCatalog::ReleaseHeldSearch()
{
    {
        std::lock_guard<std::mutex> g(FLock);
        FHoldWord.clear();
    }
    FHoldChanged.notify_all();
}

int TTestWebCatalog::HeldSearches() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FHeld;
}

// For a foreign address it returns false and leaves aStatus and aBody untouched, so the caller can
// try another handler. A refused catalogue page still counts as handled and returns true.
bool TTestWebCatalog::Handle(const QByteArray &aPath, const QByteArray &aQuery, int &aStatus, QByteArray &aBody)
{
    const QMap<QString, QString> values = WebCatalogQuery(aQuery);
    const QString module = values.value(QStringLiteral("module"));
    const bool info = aPath.endsWith("/catalog-info");
    const bool right = aPath == "/user/can_make_subgroups-ctl";
    const bool orgSearch = aPath == "/registry/" && module == QLatin1String("solrsearchone_org");
    // The two searches differ in the doubled slash as well as in the module, and both must match.
    const bool msgSearch = aPath == "//registry/" && module == QLatin1String("solrsearch");
    if (!info && !right && !orgSearch && !msgSearch)
        return false;
    std::function<std::vector<TTestSolrMessage>()> source;
    {
        // The request is logged before any hold, so Queries already shows a search that is still
        // waiting.
        std::lock_guard<std::mutex> g(FLock);
        FQueries.append(QString::fromLatin1(aPath + '?' + aQuery));
        source = FMessageSource;
    }
    if (orgSearch) {
        std::unique_lock<std::mutex> g(FLock);
        const QString word = values.value(QStringLiteral("word"));
        if (!FHoldWord.isEmpty() && word == FHoldWord) {
            ++FHeld;
            // The wait gives up FLock, so other requests and ReleaseHeldSearch can proceed
            // meanwhile. Its result is not looked at: released or timed out, the search goes on to
            // be answered.
            FHoldChanged.wait_for(g, std::chrono::minutes(1), [&] { return FHoldWord != word; });
            --FHeld;
        }
    }
    aStatus = 200;
    if (info) {
        const int page = WebCatalogInt(values, "page", 0);
        std::lock_guard<std::mutex> g(FLock);
        ++FInfoRequests;
        // Refused pages have been counted by now. With status 500 from page 2, pages 0 and 1 are
        // answered as usual and page 2 gets the 500.
        if (FInfoStatus != 200 && page >= FInfoFailFrom) {
            aStatus = FInfoStatus;
            aBody = "refused";
            return true;
        }
        // Cuts the code from between the first two slashes. The sizes are raised to at least 1
        // because CatalogInfoPage divides by the number of items, and "items_on_page=0" would
        // otherwise reach it as zero.
        aBody = CatalogInfoPage(QString::fromLatin1(aPath.mid(1, aPath.indexOf('/', 1) - 1)),
                                std::max(1, WebCatalogInt(values, "items_on_page", 28)),
                                std::max(1, WebCatalogInt(values, "members_on_page", 28)),
                                std::max(1, WebCatalogInt(values, "subgroup_members_on_page", 28)), page);
        return true;
    }
    if (right) {
        std::lock_guard<std::mutex> g(FLock);
        aBody = WebCatalogJson(QJsonObject{{QStringLiteral("result"), FCanMakeSubgroups}});
        return true;
    }
    const QString word = values.value(QStringLiteral("word"));
    const uint32_t user = values.value(QStringLiteral("user_id")).toUInt();
    const QString mode = values.value(QStringLiteral("mode"));
    if (orgSearch) {
        if (mode == QLatin1String("messages")) {
            // The people the user wrote to or heard from about the word.
            QJsonArray data;
            QList<uint32_t> seen;
            // Called without FLock, so a slow source does not hold up other requests. With no
            // source set there are simply no messages.
            const std::vector<TTestSolrMessage> all = source ? source() : std::vector<TTestSolrMessage>();
            for (const TTestSolrMessage &m : all) {
                if ((m.Sender != user && m.Recipient != user) || !m.Text.contains(word, Qt::CaseInsensitive))
                    continue;
                // The other side of the conversation; for a message to oneself this is the user.
                const uint32_t other = m.Sender == user ? m.Recipient : m.Sender;
                if (seen.contains(other))
                    continue;
                seen.append(other);
                // A user number becomes a 12-digit code by padding it to nine digits: 1001 gives
                // 281000001001.
                data.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("281%1").arg(other, 9, 10, QLatin1Char('0'))}});
            }
            aBody = WebCatalogJson(QJsonObject{{QStringLiteral("data"), data}});
            return true;
        }
        // Subjects reads FSubjects and takes no lock of its own.
        std::lock_guard<std::mutex> g(FLock);
        aBody = Subjects(word, mode, values.value(QStringLiteral("types")), user);
        return true;
    }
    // From here on the request is a message search. "walls" is tested before "get_word_form", so
    // it wins when both are given.
    if (mode == QLatin1String("walls")) {
        aBody = WebCatalogJson(QJsonObject{{QStringLiteral("data"), QJsonArray()}});
        return true;
    }
    if (values.value(QStringLiteral("get_word_form")) == QLatin1String("1")) {
        // A plain stemmer: lower case, a final vowel dropped from words of five letters or more.
        QString form = word.toLower();
        // One letter goes at most: "Мария" becomes "мари", while the four letters of "дела" stay
        // as they are.
        if (form.size() >= 5 && QStringLiteral("аеёиоуыэюяaeiouy").contains(form.back()))
            form.chop(1);
        aBody = WebCatalogJson(QJsonObject{{QStringLiteral("snowball_text"), form}});
        return true;
    }
    // Here "id" is the plain user number, such as 1001. A 12-digit code does not fit 32 bits and
    // would be read as 0.
    const uint32_t element = values.value(QStringLiteral("id")).toUInt();
    QJsonArray data;
    const std::vector<TTestSolrMessage> all = source ? source() : std::vector<TTestSolrMessage>();
    // Both directions of the conversation count. The ids are widened to qint64 since QJsonValue
    // has no unsigned constructor; "msgno" goes out as a string, unlike the other two.
    for (const TTestSolrMessage &m : all)
        if (((m.Sender == user && m.Recipient == element) || (m.Sender == element && m.Recipient == user)) &&
            m.Text.contains(word, Qt::CaseInsensitive))
            data.append(QJsonObject{{QStringLiteral("serverid"), qint64(m.SerID)},
                                    {QStringLiteral("msgno"), QString::number(m.NumID)},
                                    {QStringLiteral("timerecv"), qint64(m.Date)}});
    aBody = WebCatalogJson(QJsonObject{{QStringLiteral("data"), data}});
    return true;
}

// Expects FLock to be held and aItems to be above zero. A group is introduced on page g / aItems
// and its members are sliced from that page on. With 2 items and 10 members per page, group 3 with
// 25 members starts on page 1 and shows members 0-9, 10-19 and 20-24 on pages 1, 2 and 3.
QByteArray TTestWebCatalog::CatalogInfoPage(const QString &aRoot, int aItems, int aMembers, int aGroupMembers, int aPage)
{
    const auto member = [this](const QString &aCode) {
        QJsonObject o{{QStringLiteral("zariraz"), aCode}};
        // An unknown code is no error: the object then holds "zariraz" alone.
        if (const auto at = FMemberIndex.constFind(aCode); at != FMemberIndex.constEnd()) {
            const TTestOrgMember &m = FMembers[*at];
            o.insert(QStringLiteral("name_0"), m.Name);
            o.insert(QStringLiteral("name_2"), m.Short);
            o.insert(QStringLiteral("gender"), m.Gender);
        }
        return o;
    };
    // One organisation: whatever root the client names, this one answers.
    (void)aRoot;
    QJsonObject page;
    page.insert(QStringLiteral("info"), QJsonObject{{QStringLiteral("zariraz"), FRootCode},
                                                    {QStringLiteral("name_1"), FRootName},
                                                    {QStringLiteral("name_2"), FRootShort}});
    QJsonArray members;
    // With 50 root members and 28 per page, page 0 takes 0 to 27 and page 1 takes 28 to 49. Past
    // the end the loop does not run and the list is empty.
    for (int i = aPage * aMembers; i < std::min<int>(FRootMembers.size(), (aPage + 1) * aMembers); ++i)
        members.append(member(FRootMembers[i]));
    page.insert(QStringLiteral("members"), members);
    const bool membersLast = (aPage + 1) * aMembers >= FRootMembers.size();
    // True at first if every group has been introduced by this page; the loop withdraws it when a
    // group still has members to come.
    bool groupsLast = (aPage + 1) * aItems >= FGroups.size();
    QJsonObject lists;
    // Starts at group 0, not at this page's slice, because earlier groups may have members left.
    // The upper bound keeps intro at or below aPage, so "from" cannot be negative.
    for (int g = 0; g < std::min<int>(FGroups.size(), (aPage + 1) * aItems); ++g) {
        const TTestOrgGroup &group = FGroups[g];
        const int intro = g / aItems;
        const int from = (aPage - intro) * aGroupMembers;
        if (from + aGroupMembers < group.Members.size())
            groupsLast = false;
        // A group without members still appears on the page that introduces it; on later pages a
        // group with nothing left is passed over.
        if (intro != aPage && from >= group.Members.size())
            continue;
        QJsonArray groupMembers;
        for (int i = from; i < std::min<int>(group.Members.size(), from + aGroupMembers); ++i)
            groupMembers.append(member(group.Members[i]));
        QJsonObject entry{{QStringLiteral("info"), QJsonObject{{QStringLiteral("zariraz"), group.Code},
                                                               {QStringLiteral("name_1"), group.Name},
                                                               {QStringLiteral("name_2"), group.Short}}},
                          {QStringLiteral("members"), groupMembers}};
        if (!group.Type.isEmpty())
            entry.insert(QStringLiteral("type"), group.Type);
        // QJsonObject returns its values as copies, so the array is taken out, extended and put
        // back. A list not there yet reads as an empty array.
        QJsonArray list = lists.value(group.List).toArray();
        list.append(entry);
        lists.insert(group.List, list);
    }
    page.insert(QStringLiteral("subgroups"), lists);
    page.insert(QStringLiteral("subgroups_last_page"), groupsLast);
    page.insert(QStringLiteral("members_last_page"), membersLast);
    return WebCatalogJson(page);
}

// Needs FLock held by the caller. A mode other than "subjects" gives an empty list, and an empty
// aTypes lets through subjects of every type.
QByteArray TTestWebCatalog::Subjects(const QString &aWord, const QString &aMode, const QString &aTypes, uint32_t aUser)
{
    (void)aUser;
    const QStringList types = aTypes.split(QLatin1Char(','), Qt::SkipEmptyParts);
    QJsonArray data;
    if (aMode == QLatin1String("subjects"))
        for (const TTestSolrSubject &s : FSubjects)
            if ((types.isEmpty() || types.contains(s.Type)) && s.Name.contains(aWord, Qt::CaseInsensitive))
                data.append(QJsonObject{{QStringLiteral("id"), s.Code},
                                        {QStringLiteral("name"), s.Name},
                                        {QStringLiteral("gender"), s.Gender},
                                        {QStringLiteral("avatar"), QString()}});
    return WebCatalogJson(QJsonObject{{QStringLiteral("data"), data}});
}

// Messages are told apart by the pair SerID and NumID, since one between two of aUsers can turn up
// in the history of both.
std::vector<TTestSolrMessage> SolrMessagesOf(const TTestStore &aStore, const std::vector<uint32_t> &aUsers)
{
    std::vector<TTestSolrMessage> result;
    QList<QPair<uint32_t, uint32_t>> seen;
    for (uint32_t user : aUsers)
        for (const TStoredMessage &m : aStore.History(user, 4, [](const TStoredMessage &) { return true; })) {
            if (seen.contains({m.SerID, m.NumID}))
                continue;
            seen.append({m.SerID, m.NumID});
            // The length is in 16-bit units, so an odd last byte is left out: 7 bytes give 3
            // units.
            const QString utf16 = QString::fromUtf16(reinterpret_cast<const char16_t *>(m.Content.constData()), m.Content.size() / 2);
            // The values follow the field order of TTestSolrMessage; the first five are all
            // numbers, so a swap would compile unnoticed. The line break keeps a word from
            // matching across the two readings.
            result.push_back({m.SerID, m.NumID, m.TimeRecv, m.Sender, m.Recipient,
                              QString::fromUtf8(m.Content) + QLatin1Char('\n') + utf16});
        }
    return result;
}

// Meant for a fresh catalogue: members, groups and subjects are appended, so a second call would
// list them twice.
void AddDemoWebCatalog(TTestWebCatalog &aCatalog)
{
    aCatalog.SetRoot(QStringLiteral("288000000001"), QStringLiteral("ООО «Демо»"), QStringLiteral("Демо"));
    aCatalog.AddMember({QStringLiteral("281000001001"), QStringLiteral("Иванов Иван Иванович"), QStringLiteral("Менеджер"), QStringLiteral("M")});
    aCatalog.AddMember({QStringLiteral("281000001002"), QStringLiteral("Петрова Мария Сергеевна"), QStringLiteral("Руководитель отдела"), QStringLiteral("F")});
    aCatalog.AddMember({QStringLiteral("281000001003"), QStringLiteral("Сидоров Пётр Николаевич"), QStringLiteral("Разработчик"), QStringLiteral("M")});
    aCatalog.AddRootMember(QStringLiteral("281000001001"));
    aCatalog.AddRootMember(QStringLiteral("281000001003"));
    aCatalog.AddGroup({QStringLiteral("288000000601"), QStringLiteral("Отдел продаж"), QStringLiteral("Продажи"),
                       QStringLiteral("departments"), QStringLiteral("department"),
                       {QStringLiteral("281000001001"), QStringLiteral("281000001002")}});
    aCatalog.AddGroup({QStringLiteral("288000000602"), QStringLiteral("Отдел разработки"), QStringLiteral("Разработка"),
                       QStringLiteral("departments"), QStringLiteral("department"), {QStringLiteral("281000001003")}});
    // The search index is filled on its own; adding a member to the tree does not make him
    // searchable.
    aCatalog.AddSubject({QStringLiteral("281000001001"), QStringLiteral("Иванов Иван Иванович"), QStringLiteral("user"), QStringLiteral("M")});
    aCatalog.AddSubject({QStringLiteral("281000001002"), QStringLiteral("Петрова Мария Сергеевна"), QStringLiteral("user"), QStringLiteral("F")});
    aCatalog.AddSubject({QStringLiteral("288000000001"), QStringLiteral("ООО «Демо»"), QStringLiteral("company"), QString()});
}

// Stops at the first bad line, but people from the lines before it stay in the catalogue. aCount
// is written on success alone and counts accepted lines, not new people.
bool LoadOrgMembersFile(TTestWebCatalog &aCatalog, const QString &aPath, QString &aError, int *aCount)
{
    QFile file(aPath);
    if (!file.open(QIODevice::ReadOnly)) {
        aError = QStringLiteral("cannot read %1").arg(aPath);
        return false;
    }
    int count = 0, number = 0;
    while (!file.atEnd()) {
        // Counted before the skipping, so an error names the line as an editor shows it, with
        // blank lines and comments included.
        ++number;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList w = line.split(u' ', Qt::SkipEmptyParts);
        bool groupOk = false, userOk = false;
        // value() gives an empty string for a missing word, which fails to convert, so a short
        // line is caught by the check below.
        const uint group = w.value(0).toUInt(&groupOk), user = w.value(1).toUInt(&userOk);
        // Nine digits is the most that fits behind the three-digit prefix; a larger number would
        // make a code longer than 12 digits.
        if (w.size() < 3 || !groupOk || !userOk || group > 999999999u || user > 999999999u) {
            aError = QStringLiteral("%1:%2: not \"GROUP USER NAME\"").arg(aPath).arg(number);
            return false;
        }
        // The name is the rest of the line, with runs of spaces between its words reduced to one.
        // Position and gender are not in the file and stay empty.
        const TTestOrgMember member{QStringLiteral("281%1").arg(user, 9, 10, QLatin1Char('0')), w.mid(2).join(u' '), QString(),
                                    QString()};
        if (!aCatalog.AddGroupMember(QStringLiteral("288%1").arg(group, 9, 10, QLatin1Char('0')), member)) {
            aError = QStringLiteral("%1:%2: no group %3 in the organisation tree").arg(aPath).arg(number).arg(group);
            return false;
        }
        ++count;
    }
    if (aCount)
        *aCount = count;
    return true;
}

} // namespace kyttest
