#pragma once
// The users catalogue (2): one TUserElement per person the client knows, with the name
// forms, organisation and department links, display style and hints; and the signed-in
// user (CurrUserElement, CurrUserID). User id 10000 stands for no account signed in.
//
// Main thread only (the receipt thread's parse of a received user content is handed to the
// main thread before it reaches an element).
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/ElementLists.h"
#include "ZUD/Catalog/UserPresence.h"
#include "SDK/PhoneNumbers.h"

#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVarLengthArray>

#include <array>
#include <deque>
#include <memory>
#include <vector>

enum TDisplayUserNameSet {
    dunsNick, dunsNickCompany, dunsFI, dunsIF, dunsFIO, dunsFInitials, dunsNickFInitials, dunsFInitialsNick, dunsFICompany
};
enum TUserDesktopPCType { udptStandard, udptHome, udptLaptop };
enum TGenderKind : quint8 { gkUnknown, gkMale, gkFemale };

inline constexpr Integer kDemoUserID = 10000;

class TCatalogUsers;

// The tag texts users' contents are made of ("<lastname>", "</edit>", "<f right=\"10\">"),
// each kept once by the users catalogue: a user keeps his content with every tag the table
// knows as two bytes (kTagMark and the tag's number), the rest as UTF-8. Main thread only.
class TContentTagTable
{
public:
    static constexpr int kMaxTags = 255;
    static constexpr qsizetype kMaxTagSize = 64;
    static constexpr uchar kTagMark = 0xFE; // never a byte of UTF-8
    // Stands for the value of a tag its holder keeps as a text of its own (FoldFields).
    static constexpr uchar kFieldMark = 0xFF; // never a byte of UTF-8 either

    // A value a holder of an encoded content keeps as a text besides it: the tags it lies
    // between and the text (nil: none).
    struct TField
    {
        QStringView Open, Close;
        const QString *Text;
    };

    // The tag's number, learnt when new while there is room; -1 when there is none.
    int IndexOf(QStringView aTag);
    int Count() const { return static_cast<int>(FTags.size()); }
    // aText as UTF-8 with the tags aTable knows or learns as marks (nil: none). The stretch
    // aKeepFrom..aKeepTo is written as it stands and aKeptAt gets where it begins.
    static void Encode(TContentTagTable *aTable, QStringView aText, qsizetype aKeepFrom, qsizetype aKeepTo,
                       QVarLengthArray<char, 1024> &aOut, qsizetype &aKeptAt);
    // Writes each value of aBytes that reads as the text of a field (the first stretch
    // between the field's tags, as Encode writes them) as kFieldMark and the field's number:
    // the holder keeps the text anyway, and the content is not to hold it twice. The stretch
    // aKeptAt..+aKeptSize is left as it is and aKeptAt moved with what goes before it.
    void FoldFields(const TField *aFields, int aCount, QVarLengthArray<char, 1024> &aBytes, qsizetype &aKeptAt,
                    qsizetype aKeptSize);
    // The text Encode was given (a lone surrogate reads as the replacement character), with
    // the texts of the fields FoldFields was given in their places.
    static QString Decode(const TContentTagTable *aTable, QByteArrayView aBytes, const TField *aFields = nullptr,
                          int aFieldCount = 0);
    // The size of Encode's UTF-8 for a text without tags.
    static qsizetype EncodedSize(QStringView aText);

private:
    // Open addressing over a power of two at least twice kMaxTags: a lookup hashes the tag
    // where it lies in the content and compares at most a few known tags, with no key made.
    static constexpr int kSlots = 512;
    static size_t SlotOf(QStringView aTag);
    // The tag's number without learning it; -1 when unknown.
    int Find(QStringView aTag) const;
    // The numbers of the fields' tags, found once each (-1: not known yet).
    static constexpr int kFieldTagSlots = 16;
    std::array<qint16, kFieldTagSlots> FFieldTags = MakeEmptyFieldTags();
    int FieldTag(int aSlot, QStringView aTag);
    static constexpr std::array<qint16, kFieldTagSlots> MakeEmptyFieldTags()
    {
        std::array<qint16, kFieldTagSlots> empty{};
        empty.fill(-1);
        return empty;
    }
    std::array<qint16, kSlots> FSlots = MakeEmptySlots();
    std::vector<QString> FTags;
    // The tag that followed each tag (kMaxTags: the start of a content) the last time:
    // contents of one catalogue repeat their tags in the same order, so the next tag is
    // mostly known and compared in place, with no search for its end and no hash.
    std::array<qint16, kMaxTags + 1> FNext = MakeEmptyNext();

    static constexpr std::array<qint16, kMaxTags + 1> MakeEmptyNext()
    {
        std::array<qint16, kMaxTags + 1> empty{};
        empty.fill(-1);
        return empty;
    }
    static constexpr std::array<qint16, kSlots> MakeEmptySlots()
    {
        std::array<qint16, kSlots> empty{};
        empty.fill(-1);
        return empty;
    }
};

class TUserElement : public TBaseElement
{
public:
    TUserElement(TBaseCatalog *aOwner, Integer aID);
    ~TUserElement() override;

    void ParseContent(const QString &aContent) override;
    void SetState(Integer aState) override;
    QString GetViewName() const override;
    // A fresh style per call: the catalogue's shared defaults are never changed.
    TStyleObj *GetStyleObj() const override;
    QString GetReport() const override;
    QString GetExViewNameByType(Integer aNameType) const override;
    QString GetAvatarUrl() const override;

    QString GetDisplayName(bool aIgnoreRename) const;
    bool HasCachedDisplayName() const { return FLocal && !FLocal->CashedDisplayNameIR.isEmpty(); }
    void InvalidateDisplayName()
    {
        if (FLocal)
            FLocal->CashedDisplayNameIR.clear();
    }
    QString FullName() const;
    QString Initials() const;
    Integer TraderID() const { return ElID(); }
    QString TraderName() const;
    QString TraderNick() const;
    // TraderNick and EMail made in aBuffer, for a walk over many users that only compares
    // them (no block per user); the view is valid until aBuffer changes.
    using TTextBuffer = QVarLengthArray<char16_t, 128>;
    QStringView TraderNickIn(TTextBuffer &aBuffer) const;
    QStringView EMailIn(TTextBuffer &aBuffer) const;
    const QString &TraderPosition() const { return TextOf(FUserPosition); }
    // Read from the kept content (where it lies there), so a person holds no text of it.
    QString EMail() const { return KeptText(FMail, FLocal ? &FLocal->MailCopy : nullptr); }
    const QString &FamilyName() const { return TextOf(FFamilyName); }
    const QString &FirstName() const { return TextOf(FFirstName); }
    const QString &Patronymic() const { return TextOf(FPatronymic); }
    Cardinal FireDate() const { return FLocal ? FLocal->FireDate : 0; }
    // The content last parsed.
    QString Content() const;
    // The bytes the content is kept in.
    quint32 KeptContentSize() const { return FContentSize; }
    TPhoneType DefPhoneType() const { return static_cast<TPhoneType>(FDefPhoneType); }

    // The organisation: a company link, else the catalogue's "Отсутствует" placeholder.
    TBaseElement *OrgElement() const;
    bool IsOrgDetected() const;
    Integer TraderOrgID() const;
    QString TraderOrgName() const;
    TBaseElement *SectionElement() const { return FSectionEl; }
    Integer GR_ID() const { return FGR_ID; }
    void SetGR_ID(Integer Value);
    bool HasCommonOrgWithOtherUser(const TUserElement *aOtherUser) const;
    bool IsInOrg(Integer aOrgId) const;
    bool IsUserInMyOrg() const;

    const QString &RenameStr() const { return FLocal ? FLocal->RenameStr : NoText(); }
    void SetRenameStr(const QString &Value);
    Byte AttantionOn() const { return FLocal ? FLocal->AttantionOn : 0; }
    void SetAttantionOn(Byte Value);
    bool IsInBlackList() const { return FIsInBlackList; }
    void SetIsInBlackList(bool Value);
    Cardinal RemindDate() const { return FLocal ? FLocal->RemindDate : 0; }
    void SetRemindDate(Cardinal Value);
    bool RemindWait() const { return FLocal && FLocal->RemindWait; }
    void SetRemindWait(bool Value);
    TGenderKind Gender() const { return FGender; }
    void SetGender(TGenderKind Value) { FGender = Value; }
    TUserDeviceType DeviceType() const { return Presence().DeviceType; }
    void SetDeviceType(TUserDeviceType Value);
    bool IsFemale() const { return FGender == gkFemale; }

    // 3 task VIP, 2 chief of a department, 1 deputy chief, 0 none, -1 unknown.
    Integer GetChiefPosition() const;
    // This user's standing (2 chief, 1 deputy, 0) in the department he shares with aUserID.
    Integer GetIsChiefOf(Integer aUserID) const;
    QString GetLongHint(bool aOrd) const;

    // ---- presence (the rules are with the presence unit). The writers store a changed
    // value and announce it through the users catalogue's status batch.
    const TUserPresence &Presence() const { return FPresence ? *FPresence : NoPresence(); }
    TUserStatus LineStatus() const { return Presence().LineStatus; }
    // usOffline of a dismissed user is kept as usWantAsk; a change clears both status times.
    void SetLineStatus(TUserStatus Value);
    TUserLineStatusesEx LineStatusEx() const { return Presence().LineStatusEx; }
    // A change of the subscription bit alone is not announced.
    void SetLineStatusEx(TUserLineStatusesEx Value);
    Cardinal LastLineStatusDate() const { return Presence().LastLineStatusDate; }
    void SetLastLineStatusDate(Cardinal Value);
    Cardinal LastIdlefdDate() const { return Presence().LastIdlefdDate; }
    void SetLastIdlefdDate(Cardinal Value);
    Cardinal LastDNDDate() const { return Presence().LastDNDDate; }
    void SetLastDNDDate(Cardinal Value);
    Cardinal LiveStatusDate() const { return Presence().LiveStatusDate; }
    const QString &LiveStatusMsg() const { return Presence().LiveStatusMsg; }
    // Reads a status text from the server (aReason says who asks, for the log).
    void SetStrLineStatus(const QString &aStrLineStratus, const QString &aReason);
    // Reads a live note; false when neither its date nor its text changed.
    bool SetLiveStatusContent(const QString &aLiveStatusContent);
    bool UserOnDesktop() const { return Presence().UserOnDesktop(); }
    // The status image name (";" joins layers), the attention mark included.
    QString GetRecourceForStatus(bool aIncludeDeviceType) const;
    int GetLineStatusForImgRes() const { return 0; }
    QString GetHintForStatus() const;

private:
    // What the server said of this user's presence: a block made on the first value other
    // than the defaults (NoPresence), since most users of a large catalogue are never heard of.
    std::unique_ptr<TUserPresence> FPresence;
    static const TUserPresence &NoPresence();
    TUserPresence &PresenceToWrite();

    // The texts a content names.
    struct TTexts
    {
        QString UserPosition;
        QStringView EMail; // where the content holds it
        QString FamilyName, FirstName, Patronymic;
        QStringView Nick; // the alias, where the content holds it
    };
    // What the signed-in user sets on a contact (rename, attention mark, reminder), what is
    // made for the users drawn (the display name, the style handed out) and a dismissal date:
    // one block, made on the first write, for the few users that carry any of it.
    struct TLocal
    {
        QString RenameStr;
        QString CashedDisplayNameIR;
        std::unique_ptr<TStyleObj> StyleCopy;
        Cardinal RemindDate = 0;
        // The dismissal date (few users have one).
        Cardinal FireDate = 0;
        Integer PartnersListID = 0;
        Byte AttantionOn = 0;
        bool RemindWait = false;
        // The avatar's address when its place in the content is past what FAvatarAt reaches;
        // the alias and the e-mail when the kept content holds them in no stretch FNick and
        // FMail reach (a tag inside, a lone surrogate, too far in).
        QString AvatarCopy, NickCopy, MailCopy;
        // The shared texts of a user outside a users catalogue (there is no table to share).
        QString OwnTexts[4];
    };

    // The away timer turns away users not available without the writers' side effects.
    friend class TUsersPresence;

    TCatalogUsers *Users() const;
    void AnnounceStatus();
    QString BuildDisplayName() const;
    void RelinkDepartments(TBaseElement *aMain, TElementPtrList aList);
    void RelinkOrganisations(QStringView aOtherCompanies);

    // Where a text lies in the kept content (bytes of UTF-8; size 0: nowhere).
    struct TKeptAt
    {
        quint16 At = 0, Size = 0;
    };
    static const QString &NoText();
    QString Nick() const { return FNickIsName ? ElName() : KeptText(FNick, FLocal ? &FLocal->NickCopy : nullptr); }
    QString KeptText(TKeptAt aAt, const QString *aCopy) const;
    // The same appended to aBuffer.
    void AppendKeptText(TKeptAt aAt, const QString *aCopy, TTextBuffer &aBuffer) const;
    // Finds aText in the kept content, else keeps a copy of it in aCopy.
    void PlaceKeptText(QStringView aText, TKeptAt &aAt, QString TLocal::*aCopy);
    static const QString &TextOf(const QString *aText) { return aText ? *aText : NoText(); }
    TLocal &Local() const;
    void SetTexts(const TTexts &aTexts);
    void KeepContent(const QString &aContent, QStringView aAvatar, QStringView aNick, QStringView aMail);
    // The texts the kept content leaves to the user's own (TContentTagTable::FoldFields).
    static constexpr int kContentFields = 4;
    std::array<TContentTagTable::TField, kContentFields> ContentFields() const;

    TBaseElement *FSectionEl = nullptr;
    TBaseElement *FOrgElement = nullptr;
    // Kept as UTF-8 with its tags as marks of the catalogue's tag table: a content is mostly
    // tags, and it is held for every user of a catalogue of hundreds of thousands while it
    // is read again only on request.
    std::unique_ptr<char[]> FContent;
    // Also holds the style handed out by the last GetStyleObj call (valid until the next).
    mutable std::unique_ptr<TLocal> FLocal;
    // Texts many users hold alike, the users catalogue's one copy of each (nil: none): a
    // pointer each instead of a text, and no block of texts per user.
    const QString *FFamilyName = nullptr, *FFirstName = nullptr, *FPatronymic = nullptr, *FUserPosition = nullptr;
    quint32 FContentSize = 0;
    Integer FGR_ID = 0;
    // Where the avatar's address lies in FContent (bytes; size 0: none).
    quint16 FAvatarAt = 0, FAvatarSize = 0;
    // The alias and the e-mail, this user's alone, read from the kept content.
    TKeptAt FNick, FMail;
    quint8 FDefPhoneType = ptSonvero; // a TPhoneType
    // The nick is the name: no alias, or a dismissed employee.
    bool FNickIsName = false;
    bool FIsInBlackList = false;
    TGenderKind FGender = gkUnknown;
};

class TCatalogUsers : public TBaseCatalog
{
public:
    TCatalogUsers(TBaseCatalogClient *aClient, Integer aID);
    ~TCatalogUsers() override;

    TBaseElementClass GetElementClass() const override { return &NewElementOf<TUserElement>; }

    TUserElement *CurrUserElement() const;
    Integer CurrUserID() const;
    Integer CurrUserGrID() const;
    QString CurrUserViewName() const;
    bool CurrUserIsDemo() const;
    TBaseElement *getCurrUserOneGroupElementOrOrg() const;
    bool getCurrUserOneGroupElementIsOrganization() const;
    // The user of an id, a placeholder when unknown; nil for 0.
    TUserElement *GetTraderByID(Integer aID);
    bool hasDraftMessage(const TBaseElement *aElement) const;
    bool IsUserInUnknownNoPartnerNoCommonOrgsWithCurr(const TBaseElement *aElement) const;
    TDisplayUserNameSet DisplayUserNameType() const { return FDisplayUserNameType; }
    void SetDisplayUserNameType(TDisplayUserNameSet Value);
    TUserDesktopPCType UserDesktopPCType() const { return FUserDesktopPCType; }
    void SetUserDesktopPCType(TUserDesktopPCType Value) { FUserDesktopPCType = Value; }
    void CancelRenamed();
    bool AllowAddUnknownUser() const { return FAllowAddUnknownUser; }
    void SetAllowAddUnknownUser(bool Value) { FAllowAddUnknownUser = Value; }
    TBaseElement *UnknownOrg() const { return FUnknownOrg.get(); }
    // The tags of the users' contents, shared by every user of the catalogue.
    TContentTagTable &ContentTags() { return FContentTags; }
    // A text many users hold alike (a first name, a patronymic, a position): the catalogue's
    // one copy of it, so that a catalogue of hundreds of thousands keeps each such text once;
    // nil for an empty text. The copy stays where it is while the catalogue lives.
    const QString *SharedText(const QString &aText);

    // Presence: status changes of many users are announced once (RM_IMAGE_CHANGED).
    TUsersPresence &Presence() { return *FPresence; }
    void BeginStatusUpdate() { FPresence->BeginStatusUpdate(); }
    void EndStatusUpdate() { FPresence->EndStatusUpdate(); }
    void NotifyStatusChanged(TBaseElement *aElement) { FPresence->NotifyStatusChanged(aElement); }
    TElementList &StatusChangeList() { return FPresence->StatusChangeList(); }
    void DropAllStatuses() { FPresence->DropAllStatuses(); }
    void startTimerAwayToNAIntervalRecalculate() { FPresence->startTimerAwayToNAIntervalRecalculate(); }

    const TStyleObj &DefStyleVIP() const { return *FDefStyleVIP; }
    const TStyleObj &DefStyleMyOrg() const { return *FDefStyleMyOrg; }
    const TStyleObj &DefStyleOtherContactsNotMyOrg() const { return *FDefStyleOtherContactsNotMyOrg; }
    const TStyleObj &DefStyleAllTheOthers() const { return *FDefStyleAllTheOthers; }

private:
    Integer FMaxID = 1;
    std::unique_ptr<TBaseElement> FUnknownOrg;
    bool FAllowAddUnknownUser = true;
    std::unique_ptr<TStyleObj> FDefStyleVIP;
    std::unique_ptr<TStyleObj> FDefStyleMyOrg;
    std::unique_ptr<TStyleObj> FDefStyleOtherContactsNotMyOrg;
    std::unique_ptr<TStyleObj> FDefStyleAllTheOthers;
    TDisplayUserNameSet FDisplayUserNameType = dunsFI;
    TUserDesktopPCType FUserDesktopPCType = udptStandard;
    std::unique_ptr<TUsersPresence> FPresence;
    TContentTagTable FContentTags;
    QHash<QString, const QString *> FSharedTextIndex;
    std::deque<QString> FSharedTexts; // never moves a text it holds
};

// The users catalogue of the process (the first one created); nil when there is none.
TCatalogUsers *UsersCatalog();
// The group element of the current user, set by the account container on every change.
TBaseElement *CurrUserOneGroupElement();
void SetCurrUserOneGroupElement(TBaseElement *aElement);
