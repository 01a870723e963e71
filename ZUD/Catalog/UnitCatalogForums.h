#pragma once
// The forums catalogue (9): the notice boards the signed-in user may read, with their
// permission, counters of new messages and the group forum each belongs to (its first
// parent). The board controller creates and counts them; views read them.
//
// Main thread only. The counters post their notice, so views repaint after the caller.
#include "SDK/AppPaths.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "platform/GUID.h"

class TForumElement : public TBaseElement
{
public:
    TForumElement(TBaseCatalog *aOwner, Integer aID);

    void ParseContent(const QString &aContent) override;
    // Deleted, or not permitted to the user.
    bool GetIsDeleted() const override;
    QString GetReport() const override;
    QString GetExViewNameByType(Integer aNameType) const override;

    // Hidden and deleted marks only; permission is not considered.
    bool IsVisibleByStates() const;
    Integer MsgType() const { return FMsgType; }
    const QString &Destription() const { return FDestription; }
    const QString &Rights() const { return FRights; }
    const QString &LevelRights() const { return FLevelRights; }
    bool HideInTerminal() const { return FHideInTerminal; }
    bool CanBeeImportant() const { return FCanBeeImportant; }
    bool DefSubscribe() const { return FDefSubscribe; }
    Integer CountOfNew() const { return FCountOfNew; }
    void SetCountOfNew(Integer Value);
    Integer CountOfImpNew() const { return FCountOfImpNew; }
    void SetCountOfImpNew(Integer Value);
    bool IsPermited() const { return FIsPermited; }
    void SetIsPermited(bool Value) { FIsPermited = Value; }
    Integer GrID() const { return FGrID; }
    void SetGrID(Integer Value);
    bool IsActual() const { return FIsActual; }
    void SetIsActual(bool Value) { FIsActual = Value; }
    bool IsAutoMarkNewAsReaded() const { return FIsAutoMarkNewAsReaded; }
    void SetIsAutoMarkNewAsReaded(bool Value) { FIsAutoMarkNewAsReaded = Value; }
    const TGUID &OrgGuid() const { return FOrgGuid; }
    void SetOrgGuid(const TGUID &Value) { FOrgGuid = Value; }

private:
    void PostImageChanged() const;

    Integer FMsgType = 0;
    Integer FGrID = 0;
    QString FRights;
    QString FLevelRights;
    QString FDestription;
    bool FHideInTerminal = false;
    bool FCanBeeImportant = false;
    bool FDefSubscribe = false;
    Integer FCountOfNew = 0;
    Integer FCountOfImpNew = 0;
    bool FIsPermited = true;
    bool FIsActual = true;
    bool FIsAutoMarkNewAsReaded = false;
    TGUID FOrgGuid;
};

class TCatalogForums : public TBaseCatalog
{
public:
    using TBaseCatalog::TBaseCatalog;
    TBaseElementClass GetElementClass() const override { return &NewElementOf<TForumElement>; }
    bool HasUnreadNotices() const;
};
