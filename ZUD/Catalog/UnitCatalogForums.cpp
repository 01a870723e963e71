#include "ZUD/Catalog/UnitCatalogForums.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "platform/SysUtils.h"

TForumElement::TForumElement(TBaseCatalog *aOwner, Integer aID) : TBaseElement(aOwner, aID), FOrgGuid(MakeElementGUID(0, 0)) {}

void TForumElement::ParseContent(const QString &aContent)
{
    TBaseElement::ParseContent(aContent);
    FDestription = GetContentTagValue(QStringLiteral("descr"), aContent, QString());
    FRights = GetContentTagValue(QStringLiteral("rights"), aContent, QString());
    FLevelRights = GetContentTagValue(QStringLiteral("rights_level"), aContent, QString());
    FHideInTerminal = !GetContentTagValue(QStringLiteral("hide_in_terminal"), aContent, QString()).trimmed().isEmpty();
    FCanBeeImportant = !GetContentTagValue(QStringLiteral("important"), aContent, QString()).isEmpty();
    SetGrID(GetContentTagInt(QStringLiteral("gr_id"), aContent, 0));
    FDefSubscribe = true;
    FIsActual = true;
    FMsgType = GetContentTagInt(QStringLiteral("msg_type"), aContent, 0);
}

bool TForumElement::GetIsDeleted() const
{
    return TBaseElement::GetIsDeleted() || !FIsPermited;
}

bool TForumElement::IsVisibleByStates() const
{
    return !FStates.Contains(esHidden) && !FStates.Contains(esDeleted);
}

QString TForumElement::GetExViewNameByType(Integer aNameType) const
{
    return aNameType == 0 || aNameType == 1 ? GetViewName() : QStringLiteral("Форум");
}

QString TForumElement::GetReport() const
{
    return Format(QStringLiteral("%s MsgType=%d"), {TBaseElement::GetReport(), FMsgType});
}

void TForumElement::PostImageChanged() const
{
    PostKYTMessage(RM_IMAGE_CHANGED, static_cast<WPARAM>(CatID()), static_cast<LPARAM>(ElID()));
}

void TForumElement::SetCountOfNew(Integer Value)
{
    if (Value == FCountOfNew)
        return;
    FCountOfNew = Value;
    if (Value < FCountOfImpNew)
        FCountOfImpNew = Value;
    PostImageChanged();
}

void TForumElement::SetCountOfImpNew(Integer Value)
{
    if (Value == FCountOfImpNew)
        return;
    FCountOfImpNew = Value;
    PostImageChanged();
}

void TForumElement::SetGrID(Integer Value)
{
    if (Value == FGrID)
        return;
    if (FGrID != 0 && Catalog())
        RemoveParent(Catalog()->GetElementByID(FGrID));
    FGrID = Value;
    if (Value != 0 && Catalog()) {
        TBaseElement *group = Catalog()->GetElementByID(Value);
        if (group != this)
            AddParent(group, true);
    }
    changed();
}

bool TCatalogForums::HasUnreadNotices() const
{
    try {
        for (int i = 0; i < CountElements(); ++i)
            if (auto *f = dynamic_cast<TForumElement *>(GetElementByIndex(i)); f && f->CountOfNew() > 0)
                return true;
    } catch (...) {
        LogException(QStringLiteral("TCatalogForums.HasUnreadNotices"), std::current_exception());
    }
    return false;
}
