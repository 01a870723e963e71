/*
 * Equips the task forms' pickers and turns chosen catalogue elements into text and back into
 * names. RestrictPickerToOrg and SetupTaskPriorityCombo install handlers that run later, long
 * after the setup call has returned, while the other functions finish their work at once. Element
 * lookups start from the users catalogue and skip whatever it cannot supply. CheckedElementsText
 * writes the "cat:id" list that ElementsTextToNames reads.
 */
#include "ZUD/Tasks/TaskPickers.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Log.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/CatalogViews/CatEdit.h"
#include "ZUD/CatalogViews/SpeedButtonElement.h"
#include "ZUD/Tasks/Data/TaskElements.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/UIServices/ReminderPicker.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/ImgList.h"

#include <QStringList>

#include <algorithm>

TSpeedButtonElement *AddChooseSelfButton(TCatEdit *aPicker, Integer aUserID, Integer aGroupIndex)
{
    TCatalogUsers *users = UsersCatalog();
    // Without a users catalogue, a positive id or a matching element there is nobody to select, so
    // no button is added.
    TBaseElement *me = users && aUserID > 0 ? users->GetElementByID(aUserID) : nullptr;
    if (!aPicker || !me)
        return nullptr;
    return aPicker->AddElementButton(me, QString::fromUtf8(kChooseSelfImage), QString::fromUtf8(kChooseSelfHint), 0,
                                     aGroupIndex);
}

void RestrictPickerToOrg(TBaseCatView *aPicker, std::function<Integer()> aOrgID,
                         std::function<std::vector<Integer>()> aKeep)
{
    if (!aPicker)
        return;
    // The organisation and the kept users are asked for at each call, so a later change in the
    // form takes effect without a new setup. Whatever the two functions refer to must live as long
    // as the handler.
    aPicker->OnCorrectElementList = [aOrgID, aKeep](TComponent *, TElementPtrList &aList) {
        const Integer org = aOrgID ? aOrgID() : 0;
        // With no organisation chosen the list stays complete.
        if (org <= 0)
            return;
        TElementPtrList keep;
        if (TCatalogUsers *users = UsersCatalog(); users && aKeep)
            for (Integer id : aKeep())
                if (TBaseElement *e = id > 0 ? users->GetElementByID(id) : nullptr)
                    keep.append(e);
        RestrictElementsToOrg(aList, org, &keep);
    };
    // The handler belongs to the same picker it captures. Its index counts within ElmList, and an
    // organisation of 0 is passed on to the search.
    if (auto *group = dynamic_cast<TCatGroup *>(aPicker))
        group->OnGetApproxIndex = [group, aOrgID](const QString &aText, bool aExactOnly, Integer &aIndex) {
            aIndex = FindElementByName(group->ElmList(), aText, aExactOnly, aOrgID ? aOrgID() : 0);
        };
}

TBaseElement *TaskCatalogElement(Integer aCatID, Integer aElementID)
{
    TCatalogUsers *users = UsersCatalog();
    TBaseCatalogClient *client = users ? users->CatalogClient() : nullptr;
    return client && aElementID > 0 ? client->GetElementByID(aElementID, aCatID) : nullptr;
}

QString CheckedElementsText(TCatGroup *aGroup)
{
    QStringList out;
    // A null group ends the loop before its first pass, giving an empty text.
    for (Integer i = 0; aGroup && i < aGroup->SelectedElements().Count(); ++i)
        if (TBaseElement *e = aGroup->SelectedElements().GetItemByIndex(i))
            out << QStringLiteral("%1:%2").arg(e->CatID()).arg(e->ElID());
    return out.join(QLatin1Char(','));
}

QString ElementsTextToNames(const QString &aText)
{
    QStringList names;
    // For "6:12, 6:15,,x:3" the empty item is dropped, the space is trimmed, and "x:3" is skipped
    // because its catalogue is no number. An item without exactly one colon leaves both flags
    // false and is skipped too.
    for (const QString &item : aText.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = item.trimmed().split(QLatin1Char(':'));
        bool okCat = false, okId = false;
        const Integer cat = parts.size() == 2 ? parts[0].toInt(&okCat) : 0;
        const Integer id = parts.size() == 2 ? parts[1].toInt(&okId) : 0;
        if (!okCat || !okId)
            continue;
        if (TBaseElement *e = TaskCatalogElement(cat, id))
            names << e->ViewName();
    }
    return names.join(QStringLiteral(", "));
}

void SetupTaskPriorityCombo(TComboBox *aBox)
{
    if (!aBox)
        return;
    aBox->SetStyle(csOwnerDrawFixed);
    aBox->SetItemHeight(std::max<Integer>(18, aBox->ItemHeight()));
    aBox->Items().Clear();
    // Priorities 1 to 3 land in rows 0 to 2, so a row's priority is its index plus 1, as the
    // drawing below relies on.
    for (Integer p = 1; p <= 3; ++p)
        aBox->Items().Add(GetTaskPriorityName(p));
    aBox->SetItemIndex(0);
    aBox->OnDrawItem = [aBox](TComponent *, Integer aIndex, TRect aRect, TOwnerDrawState) {
        TCanvas &c = aBox->Canvas();
        // The background is filled before the index check, so a row without an item is still
        // painted.
        c.FillRect(aRect);
        if (aIndex < 0 || aIndex >= aBox->Items().Count())
            return;
        // The arrow at the density of the list's window, as every other picture.
        const Integer ppi = GetControlCurrentPPI(aBox);
        // At 144 ppi the picture is 24 pixels wide, drawn 3 from the left, and the name starts at
        // 24 + 9 = 33.
        const Integer size = MulDiv(16, ppi, 96);
        Integer image = -1;
        try {
            image = GetResourceImageIndex(GetTaskPriorityImageName(aIndex + 1, 0), 0, 16);
        } catch (...) {
            // A failed image lookup leaves -1: the name is drawn without a picture, at the same
            // indent as the other rows.
            LogException(QStringLiteral("SetupTaskPriorityCombo"), std::current_exception());
        }
        TCustomImageList *images = image >= 0 ? GetImageListForDPI(ppi, GetResourceImageList16(16)) : nullptr;
        if (images)
            images->Draw(c, aRect.Left + MulDiv(2, ppi, 96), aRect.Top + (aRect.Height() - size) / 2, image, aBox->Enabled());
        TRect r = aRect;
        r.Left += size + MulDiv(6, ppi, 96);
        // The clear brush keeps the text from painting over the row's background; the solid style
        // is put back for the next fill.
        c.Brush().SetStyle(bsClear);
        c.DrawText(aBox->Items().Strings(aIndex), r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        c.Brush().SetStyle(bsSolid);
    };
}

void SetupTaskReminderCmp(TReminderCmp *aPicker, bool aIsEnd, bool aIsInterval)
{
    if (!aPicker)
        return;
    // With aIsEnd false and aIsInterval true the captions read "Проработать задачу за..." and
    // "Проработать за".
    const QString when = aIsInterval ? QStringLiteral("за") : QStringLiteral("до");
    aPicker->SetEmptyCaption((aIsEnd ? QStringLiteral("Завершить выполнение задачи ") : QStringLiteral("Проработать задачу ")) +
                             when + QStringLiteral("..."));
    aPicker->SetInsCaption((aIsEnd ? QStringLiteral("Завершить ") : QStringLiteral("Проработать ")) + when);
    aPicker->EmptyIntervalSec = aIsEnd ? 86400 : 3600;
    aPicker->SetChooseDateType(aIsInterval ? cdtInterval : cdtDateEnd);
}
