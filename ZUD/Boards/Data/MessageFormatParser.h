#pragma once
// Readers of a notice's content for the views: the content is plain BBCode, or a JSON object
// that carries the text with its author, or a news item or a repost with the facts about it.
//
// - The message-format reader (TMessageFormatParser, GetMessageTextFromFormat) takes the text
//   and, for an author unknown here, the name out of a content that starts with "{". It reads
//   the content as JSON; only a content that is not valid JSON goes to the flat scanner
//   (GetJsonStringField), which takes a key wherever it stands and so would let an escaped
//   "message" inside another value replace the text of a well-formed content.
// - The notice information reader (ParseForumMsgInfo) gives a plain, news or repost object.
//
// Both make sure the persons the content names exist in the catalogues (as placeholders when
// unknown) and give unknown ones the name, avatar and gender the content carries; the
// catalogues are the caller's (main thread). Nothing here raises: bad content reads as the
// defaults.
#include "platform/WinTypes.h"

#include <QString>

#include <memory>

class QJsonObject;
class QJsonValue;
class TBaseCatalogClient;
class TBaseElement;

// ---------------------------------------------------------------- flat reading

// Resolves the JSON escapes of a text: \" \/ \\ \b \f \n \r \t, and \u with exactly four
// hexadecimal digits (one UTF-16 unit). Any other escape, a \u without four digits, or a
// backslash at the very end gives "?" for the backslash and the letter after it; what
// follows is copied as it stands.
QString JsonUnescape(const QString &aText);

// The flat reading of one string value: the first occurrence of aKey with a double quote
// right before and right after it (wherever it stands), the value starting three characters
// after the key (its quote, the colon and the value's quote are skipped unchecked) and
// ending before the next double quote not preceded by a backslash. Returns the 1-based
// position of the value's start and the unescaped value, or -1 (aValue untouched).
qsizetype GetJsonStringField(const QString &aContent, const QString &aKey, QString &aValue);

// The text of a member as the content's readers take it: a string as it is, a number as its
// decimal text, true and false as words; missing, null, objects and arrays read as absent.
bool JsonMemberText(const QJsonObject &aObject, const QString &aKey, QString &aText);
QString JsonMemberText(const QJsonObject &aObject, const QString &aKey, const QString &aDefault = QString());

class TMessageFormatParser
{
public:
    // aCatalogs finds and makes the author's element; without them no element is made.
    explicit TMessageFormatParser(TBaseCatalogClient *aCatalogs = nullptr) : FCatalogs(aCatalogs) {}

    // The text to show of a content whose author is (userID, userCatalogID): the "message"
    // value of a content starting with "{", else the content. The author's element is kept
    // while the ids stay, else looked up (a placeholder made when missing and both ids are
    // non-zero); an unknown author takes the content's "name" when the message was found.
    void init(Integer userID, Integer userCatalogID, const QString &content);
    const QString &getMessageText() const { return messageText; }
    TBaseElement *getUserElement() const { return userElement; }

private:
    TBaseCatalogClient *FCatalogs;
    QString messageText;
    TBaseElement *userElement = nullptr;
};

// The text to show of a content, with no author.
QString GetMessageTextFromFormat(const QString &content);

// ---------------------------------------------------------------- notice information

enum TNoticeContentType { nctSimple = 0, nctNews = 1, nctRepost = 2 };

// A plain notice: its text and author; comments closed.
class TParsedInfo
{
public:
    explicit TParsedInfo(TBaseCatalogClient *aCatalogs) : FCatalogs(aCatalogs) {}
    virtual ~TParsedInfo() = default;
    TParsedInfo(const TParsedInfo &) = delete;
    TParsedInfo &operator=(const TParsedInfo &) = delete;

    virtual TBaseElement *GetMainAuthorElement() const { return FAuthorElement; }
    virtual QString GetTotalMessageText() const { return FMessageText; }
    virtual TNoticeContentType getContentType() const { return nctSimple; }
    virtual TBaseElement *GetReposterElement() const { return nullptr; }
    // Fills the object from the content (parsed as JSON here).
    void ParseContent(const QString &aContent);
    // The address of a news item or repost on the web site; empty for a plain notice.
    QString GetSpecialDarvoUrl() const;
    // The default author: element aElId of catalogue aCatId when both are non-zero and the
    // catalogue exists, made as a placeholder when missing.
    void SetDefElementFromIds(Integer aCatId, Integer aElId);

    QString FMessageText;
    TBaseElement *FAuthorElement = nullptr; // not owned
    bool FCommentsClosed = true;

protected:
    friend std::unique_ptr<TParsedInfo> ParseForumMsgInfo(TBaseCatalogClient *aCatalogs, Integer aElId, Integer aCatId,
                                                          const QString &text);
    // aObject is the content's JSON object (empty when the content is not one).
    virtual void FillFrom(const QString &aContent, const QJsonObject &aObject);

    TBaseCatalogClient *FCatalogs;
};

// What a news item and a repost share: the reposted item's facts, read from the info object
// ("news_info" or "repost_info") of the content.
class TForumMsgOriginalInfo : public TParsedInfo
{
public:
    using TParsedInfo::TParsedInfo;
    TBaseElement *GetMainAuthorElement() const override;
    QString GetTotalMessageText() const override { return FOriginalText; }

    TBaseElement *FOriginalPosterElement = nullptr;
    QString FOriginalTitle;
    Integer FOriginalType = 3; // "news" 0, "event" 1, anything else 3
    Cardinal FOriginalOfficialDate = 0;
    QString FOriginalDarvoUrl;
    QString FOriginalText;
    bool FOriginalTextShorten = true;
    QString FOriginalPictureUrl;
    Cardinal FOriginalDate = 0;

protected:
    void FillFrom(const QString &aContent, const QJsonObject &aObject) override;
    // The member of the content holding the info object.
    virtual QString InfoKey() const = 0;
    virtual void FillInfo(const QJsonObject *aInfo);
};

// A news item or event published directly.
class TForumMsgNewsInfo : public TForumMsgOriginalInfo
{
public:
    using TForumMsgOriginalInfo::TForumMsgOriginalInfo;
    TNoticeContentType getContentType() const override { return nctNews; }

protected:
    QString InfoKey() const override;
};

// A repost of a news item or event, with who reposted it and when.
class TForumMsgRepostInfo : public TForumMsgOriginalInfo
{
public:
    using TForumMsgOriginalInfo::TForumMsgOriginalInfo;
    TNoticeContentType getContentType() const override { return nctRepost; }
    TBaseElement *GetReposterElement() const override { return FReposterElement; }

    TBaseElement *FReposterElement = nullptr;
    Cardinal FReposterRepostDate = 0;

protected:
    QString InfoKey() const override;
    void FillInfo(const QJsonObject *aInfo) override;
};

// The information of a notice sent by (aElId, aCatId): a repost when the content is a JSON
// object with a member "repost_info" (of any kind), else news with "news_info", else plain.
std::unique_ptr<TParsedInfo> ParseForumMsgInfo(TBaseCatalogClient *aCatalogs, Integer aElId, Integer aCatId,
                                               const QString &text);

// The element a JSON object names by an element code under aIdKey: made (blank-named
// temporary placeholder) when its catalogue exists and both ids are above 0; an element not
// named yet and still unknown takes the name, the avatar (when aAvatarKey is given) and, a
// person, the gender (when aGenderKey is given: F female, M male, anything else unknown).
// Nil for no object or no such element.
TBaseElement *ElementFromJson(TBaseCatalogClient *aCatalogs, const QJsonObject *aObject, const QString &aIdKey,
                              const QString &aNameKey, const QString &aAvatarKey = QString(),
                              const QString &aGenderKey = QString());
