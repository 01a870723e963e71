#pragma once
// The web interface's organisation tree and full-text search for the test server, answered by
// its HTTPS web service:
// - "/CODE/catalog-info": the one organisation (whatever root CODE names) in pages of
//   "items_on_page" subgroups, "members_on_page" root members and "subgroup_members_on_page"
//   members per subgroup ("page" from 0). A subgroup comes on the page of its slice and comes
//   again on later pages while it has members left; the last-page flags say when all came.
// - "/user/can_make_subgroups-ctl?group_id=N": {"result": bool}.
// - "/registry/?module=solrsearchone_org": subjects whose name holds "word" (mode
//   "subjects", "types" a comma list of user, company, group, application), or with mode
//   "messages" the people whose conversation with "user_id" holds the word; {"data": [{"id",
//   "name", "avatar", "gender"}]}. Mode "walls": no channel index, an empty list.
// - "//registry/?module=solrsearch": with mode "messages" the messages between "user_id" and
//   "id" whose text holds "word" ({"data": [{"serverid", "msgno", "timerecv"}]}), with
//   "get_word_form=1" the word form ({"snowball_text": ...}); mode "walls": an empty list.
// Words are matched case-insensitively. Any thread.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace kyttest {

struct TTestOrgMember
{
    QString Code;  // 12 digits
    QString Name;  // "name_0"
    QString Short; // "name_2"
    QString Gender;
};

struct TTestOrgGroup
{
    QString Code;
    QString Name;
    QString Short;
    QString List = QStringLiteral("departments"); // departments, branches or groups
    QString Type;                                 // empty: no "type" member
    QStringList Members;                          // member codes
};

// A subject of the search index.
struct TTestSolrSubject
{
    QString Code;
    QString Name;
    QString Type; // user, company, group, application
    QString Gender;
};

// A message the search may find: its ids, date, parties and text.
struct TTestSolrMessage
{
    uint32_t SerID = 0;
    uint32_t NumID = 0;
    uint32_t Date = 0;
    uint32_t Sender = 0;
    uint32_t Recipient = 0;
    QString Text;
};

class TTestWebCatalog
{
public:
    void SetRoot(const QString &aCode, const QString &aName, const QString &aShort);
    void AddMember(const TTestOrgMember &aMember);
    void AddRootMember(const QString &aCode);
    void AddGroup(const TTestOrgGroup &aGroup);
    // aMember (added as a member unless his code is known) in the group of code aGroupCode;
    // false when there is no such group.
    bool AddGroupMember(const QString &aGroupCode, const TTestOrgMember &aMember);
    void AddSubject(const TTestSolrSubject &aSubject);
    void SetCanMakeSubgroups(bool aCan);
    // A status other than 200 is answered to every "catalog-info" page from aFromPage on.
    void SetCatalogInfoStatus(int aStatus, int aFromPage = 0);
    // The messages the search reads (the server's store); called for each search.
    void SetMessageSource(std::function<std::vector<TTestSolrMessage>()> aSource);

    // Answers a request of one of the addresses above; false when the path is not one.
    bool Handle(const QByteArray &aPath, const QByteArray &aQuery, int &aStatus, QByteArray &aBody);

    int CatalogInfoRequests() const;

    // A "solrsearchone_org" search for aWord (as typed) waits, unanswered, until
    // ReleaseHeldSearch (at most a minute), so that a test can let a later search overtake it.
    void HoldSearch(const QString &aWord);
    void ReleaseHeldSearch();
    int HeldSearches() const; // searches waiting now
    QStringList Queries() const; // every query answered, in order (tokens included: tests only)

private:
    QByteArray CatalogInfoPage(const QString &aRoot, int aItems, int aMembers, int aGroupMembers, int aPage);
    QByteArray Subjects(const QString &aWord, const QString &aMode, const QString &aTypes, uint32_t aUser);
    QByteArray Messages(const QString &aWord, uint32_t aUser, uint32_t aElement, bool aWordForm);

    mutable std::mutex FLock;
    QString FRootCode, FRootName, FRootShort;
    QList<TTestOrgMember> FMembers;
    QHash<QString, qsizetype> FMemberIndex; // code -> the last member of FMembers with it
    QStringList FRootMembers;
    QList<TTestOrgGroup> FGroups;
    QList<TTestSolrSubject> FSubjects;
    bool FCanMakeSubgroups = false;
    int FInfoStatus = 200;
    int FInfoFailFrom = 0;
    int FInfoRequests = 0;
    QStringList FQueries;
    std::function<std::vector<TTestSolrMessage>()> FMessageSource;
    QString FHoldWord; // empty: no search is held
    int FHeld = 0;
    std::condition_variable FHoldChanged;
};

class TTestStore;
// The private messages (type 4) of the users in the store, each once; the text is the
// content read as UTF-8 and as UTF-16, so a word matches in either coding.
std::vector<TTestSolrMessage> SolrMessagesOf(const TTestStore &aStore, const std::vector<uint32_t> &aUsers);

// The demonstration organisation: "ООО «Демо»" (287000000500) with the departments of sales
// (288000000601: 1001, 1002) and development (288000000602: 1003), 1001 and 1003 also root members,
// and a search index of 1001, 1002 and the organisation (1003 is found in the tree only).
void AddDemoWebCatalog(TTestWebCatalog &aCatalog);
// More people in the organisation's groups, from a file of lines "GROUP USER NAME": the
// community id of a group (601: code 288000000601), the id of a person (20000: code
// 281000020000) and his full name. Empty lines and lines from "#" are skipped; false with
// aError (the line's number) at a line of another form or a group the tree does not have.
bool LoadOrgMembersFile(TTestWebCatalog &aCatalog, const QString &aPath, QString &aError, int *aCount = nullptr);

} // namespace kyttest
