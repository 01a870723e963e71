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

#include <QString>

#include <memory>

enum TDisplayUserNameSet {
    dunsNick, dunsNickCompany, dunsFI, dunsIF, dunsFIO, dunsFInitials, dunsNickFInitials, dunsFInitialsNick, dunsFICompany
};
enum TUserDesktopPCType { udptStandard, udptHome, udptLaptop };
enum TGenderKind { gkUnknown, gkMale, gkFemale };

inline constexpr Integer kDemoUserID = 10000;

class TCatalogUsers;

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

    QString GetDisplayName(bool aIgnoreRename) const;
    bool HasCachedDisplayName() const { return !FCashedDisplayNameIR.isEmpty(); }
    void InvalidateDisplayName() { FCashedDisplayNameIR.clear(); }
    QString FullName() const;
    QString Initials() const;
    Integer TraderID() const { return ElID(); }
    QString TraderName() const;
    QString TraderNick() const;
    const QString &TraderPosition() const { return FUserPosition; }
    const QString &EMail() const { return FEMail; }
    const QString &FamilyName() const { return FFamilyName; }
    const QString &FirstName() const { return FFirstName; }
    const QString &Patronymic() const { return FPatronymic; }
    Cardinal FireDate() const { return FFireDate; }
    // The content last parsed.
    QString Content() const { return QString::fromUtf8(FContent); }
    TPhoneType DefPhoneType() const { return FDefPhoneType; }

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

    const QString &RenameStr() const { return FRenameStr; }
    void SetRenameStr(const QString &Value);
    Byte AttantionOn() const { return FAttantionOn; }
    void SetAttantionOn(Byte Value);
    bool IsInBlackList() const { return FIsInBlackList; }
    void SetIsInBlackList(bool Value);
    Cardinal RemindDate() const { return FRemindDate; }
    void SetRemindDate(Cardinal Value);
    bool RemindWait() const { return FRemindWait; }
    void SetRemindWait(bool Value) { FRemindWait = Value; }
    TGenderKind Gender() const { return FGender; }
    void SetGender(TGenderKind Value) { FGender = Value; }
    TUserDeviceType DeviceType() const { return FPresence.DeviceType; }
    void SetDeviceType(TUserDeviceType Value) { FPresence.DeviceType = Value; }
    bool IsFemale() const { return FGender == gkFemale; }

    // 3 task VIP, 2 chief of a department, 1 deputy chief, 0 none, -1 unknown.
    Integer GetChiefPosition() const;
    // This user's standing (2 chief, 1 deputy, 0) in the department he shares with aUserID.
    Integer GetIsChiefOf(Integer aUserID) const;
    QString GetLongHint(bool aOrd) const;

    // ---- presence (the rules are with the presence unit). The writers store a changed
    // value and announce it through the users catalogue's status batch.
    const TUserPresence &Presence() const { return FPresence; }
    TUserStatus LineStatus() const { return FPresence.LineStatus; }
    // usOffline of a dismissed user is kept as usWantAsk; a change clears both status times.
    void SetLineStatus(TUserStatus Value);
    TUserLineStatusesEx LineStatusEx() const { return FPresence.LineStatusEx; }
    // A change of the subscription bit alone is not announced.
    void SetLineStatusEx(TUserLineStatusesEx Value);
    Cardinal LastLineStatusDate() const { return FPresence.LastLineStatusDate; }
    void SetLastLineStatusDate(Cardinal Value);
    Cardinal LastIdlefdDate() const { return FPresence.LastIdlefdDate; }
    void SetLastIdlefdDate(Cardinal Value);
    Cardinal LastDNDDate() const { return FPresence.LastDNDDate; }
    void SetLastDNDDate(Cardinal Value);
    Cardinal LiveStatusDate() const { return FPresence.LiveStatusDate; }
    const QString &LiveStatusMsg() const { return FPresence.LiveStatusMsg; }
    // Reads a status text from the server (aReason says who asks, for the log).
    void SetStrLineStatus(const QString &aStrLineStratus, const QString &aReason);
    // Reads a live note; false when neither its date nor its text changed.
    bool SetLiveStatusContent(const QString &aLiveStatusContent);
    bool UserOnDesktop() const { return FPresence.UserOnDesktop(); }
    // The status image name (";" joins layers), the attention mark included.
    QString GetRecourceForStatus(bool aIncludeDeviceType) const;
    int GetLineStatusForImgRes() const { return 0; }
    QString GetHintForStatus() const;

protected:
    Byte FAttantionOn = 0;
    bool FRemindWait = false;
    Cardinal FRemindDate = 0;
    TUserPresence FPresence;

private:
    // The away timer turns away users not available without the writers' side effects.
    friend class TUsersPresence;

    TCatalogUsers *Users() const;
    void AnnounceStatus();
    QString BuildDisplayName() const;
    void RelinkDepartments(TBaseElement *aMain, TElementPtrList aList);
    void RelinkOrganisations(QStringView aOtherCompanies);

    TBaseElement *FSectionEl = nullptr;
    TBaseElement *FOrgElement = nullptr;
    QString FUserPosition;
    QString FUserNick;
    mutable QString FCashedDisplayNameIR;
    QString FEMail;
    QString FRenameStr;
    QString FFamilyName, FFirstName, FPatronymic;
    Cardinal FFireDate = 0;
    TPhoneType FDefPhoneType = ptSonvero;
    Integer FGR_ID = 0;
    Integer FPartnersListID = 0;
    // Kept as UTF-8: a content is mostly tag names and digits, half the room of UTF-16, and
    // it is held for every user of a catalogue of hundreds of thousands while it is read
    // again only on request.
    QByteArray FContent;
    bool FIsInBlackList = false;
    TGenderKind FGender = gkUnknown;
    // The style handed out by the last GetStyleObj call; valid until the next call.
    mutable std::unique_ptr<TStyleObj> FStyleCopy;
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
};

// The users catalogue of the process (the first one created); nil when there is none.
TCatalogUsers *UsersCatalog();
// The group element of the current user, set by the account container on every change.
TBaseElement *CurrUserOneGroupElement();
void SetCurrUserOneGroupElement(TBaseElement *aElement);
