#include "ZUD/Tasks/TaskMsgItems.h"

#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Tasks/Data/TaskMsgItemsPlan.h"

QString FormatElementCaption(const QString &aName, TRFFormatCaptionSmpls aFormat)
{
    QString s = aName;
    if (aFormat & rffcLQuot)
        s.prepend(QLatin1Char('"'));
    if (aFormat & rffcRQuot)
        s.append(QLatin1Char('"'));
    if (aFormat & rffcRComma)
        s.append(QStringLiteral(", "));
    else if (aFormat & rffcRSpace)
        s.append(QLatin1Char(' '));
    return s;
}

TRFIElementName *TRFIElementName::makeNew(TRFItems *aParent, Integer aUserID, TRFFormatCaptionSmpls aFormatSmpl,
                                          Integer aTextStyleNo)
{
    auto *item = new TRFIElementName(aParent);
    aParent->AddItem(item, true);
    item->Exclude(dipLineStarted);
    item->Exclude(dipLineBreak);
    item->SetStyleNo(aTextStyleNo);
    item->SetIntTag(aUserID);
    item->SetUrlID(TASK_LINK_USER_NAME);
    item->FFormatSmpl = aFormatSmpl;
    return item;
}

void TRFIElementName::initByElement(const TBaseElement *aElement)
{
    if (aElement && aElement->ElID() == IntTag())
        SetUserName(aElement->ViewName());
}

void TRFIElementName::SetUserName(const QString &aName)
{
    SetCaption(FormatElementCaption(aName, FFormatSmpl));
}

namespace {

TRFICaption *AddRefCaption(TRFICaption *aItem, TRFItems *aParent, const QString &aText, Integer aStyle, Integer aLinkID)
{
    aParent->AddItem(aItem, true);
    aItem->Exclude(dipLineStarted);
    aItem->Exclude(dipLineBreak);
    aItem->SetStyleNo(aStyle);
    aItem->SetUrlID(aLinkID);
    aItem->SetCaption(aText);
    return aItem;
}

} // namespace

void addTaskTextItems(TRFItems *aParent, const QString &aText, Integer aTextStyle, Integer aBoldTextStyle,
                      const TTaskUserNameFunc &aUserName)
{
    if (!aParent)
        return;
    for (const TTaskTextRun &run : ReadTaskTextTags(aText)) {
        const Integer style = run.Bold ? aBoldTextStyle : aTextStyle;
        switch (run.Kind) {
        case TTaskTextRunKind::Text:
            if (!run.Text.isEmpty())
                TRFICaption::addCaption(aParent, run.Text, style);
            break;
        case TTaskTextRunKind::Link:
            AddRefCaption(new TRFICaption(aParent), aParent, run.Text, style, TASK_LINK_URL)->SetStrTag(run.Target);
            break;
        case TTaskTextRunKind::ParRef:
            AddRefCaption(new TRFIParName(aParent), aParent, run.Target, style, TASK_LINK_PAR_NAME)->SetStrTag(run.Target);
            break;
        case TTaskTextRunKind::UserRef: {
            TRFIElementName *item = TRFIElementName::makeNew(aParent, run.UserID, 0, style);
            const QString name = aUserName ? aUserName(run.UserID) : QString();
            item->SetUserName(name.isEmpty() ? QString::number(run.UserID) : name);
            break;
        }
        }
    }
}
