// The people of the task in the header of the conversation window: the customer, executor
// and tester chips, the categories chip and the spectators row, their name colours, their
// presence pictures (following the users catalogue's status notices on the bus), and the
// element menu of their drop areas. The window's bus handler lives here too.
#include "ZUD/Tasks/FormTaskTyping.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFElementItems.h"
#include "SDK/RichView/RFLinearLayout.h"
#include "SDK/RichView/RFStyles.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/MonsterTaskView.h"
#include "ZUD/Tasks/TaskHeaderItems.h"
#include "ZUD/Tasks/TaskMsgItems.h"
#include "ZUD/Tasks/TaskPickers.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/FeatureActions.h"
#include "platform/Colors.h"
#include "platform/ui/Menus.h"

#include <QStringList>

#include <map>
#include <memory>
#include <utility>

namespace {

// A catalogue element as a chip sees it. It keeps only the element's ids and finds the
// element again each time, so a catalogue that reloads its elements leaves nothing dangling.
class TTaskPeopleElement : public IRFChipElement
{
public:
    TTaskPeopleElement(Integer aCatID, Integer aID) : FCatID(aCatID), FID(aID) {}
    Integer ElementID() const override { return FID; }
    Integer CatalogID() const override { return FCatID; }
    QString ViewName() const override
    {
        TBaseElement *e = Element();
        return e ? e->ViewName() : QString::number(FID);
    }
    bool IsPerson() const override { return dynamic_cast<TUserElement *>(Element()) != nullptr; }
    // The user's presence: his status picture and the status hint.
    Integer StatusImageIndex() const override
    {
        auto *user = dynamic_cast<TUserElement *>(Element());
        return user ? GetResourceImageIndex(user->GetRecourceForStatus(true), user->GetLineStatusForImgRes(),
                                                    RFElementPanelLooks().StatusImageSize)
                    : -1;
    }
    QString StatusHint() const override
    {
        auto *user = dynamic_cast<TUserElement *>(Element());
        return user ? user->GetHintForStatus() : QString();
    }
    TBaseElement *Element() const
    {
        TCatalogUsers *users = UsersCatalog();
        if (users && FCatID == users->ID())
            return users->GetTraderByID(FID);
        return TaskCatalogElement(FCatID, FID);
    }

private:
    Integer FCatID;
    Integer FID;
};

Integer UsersCatalogID()
{
    TCatalogUsers *users = UsersCatalog();
    return users ? users->ID() : 0;
}

// The element menu of a chip: the standard element actions for the chip's element, with the
// shared action list held while it is filled.
void FillTaskElementMenu(TMenuItem *aRoot, IRFChipElement *aChip)
{
    if (!aRoot || !aChip)
        return;
    TBaseElement *element = TTaskPeopleElement(aChip->CatalogID(), aChip->ElementID()).Element();
    if (!element)
        return;
    const int owner = 0;
    AcquireExActionList(&owner);
    try {
        FillElementActionsMenuFor(aRoot, element, 0);
    } catch (...) {
        LogException(QStringLiteral("TFormTaskTyping.pMenuElementPopup"), std::current_exception());
    }
    ReleaseExActionList(&owner);
}

// A double click on a chip: the main windows show the chip's element (its page for either
// part hit).
void RunTaskElementAction(IRFChipElement *aChip, Integer aPart)
{
    if (!aChip)
        return;
    if (TBaseElement *element = TTaskPeopleElement(aChip->CatalogID(), aChip->ElementID()).Element())
        AskRunActionWithElement(element, aPart);
}

} // namespace

struct TFormTaskTyping::TPeopleElements
{
    // The window's bus subscriber: a user's changed picture, the new hour.
    std::unique_ptr<TKYTEvents> KytEvents;
    std::map<std::pair<Integer, Integer>, std::unique_ptr<TTaskPeopleElement>> Items;

    IRFChipElement *Get(Integer aCatID, Integer aID)
    {
        if (aCatID <= 0 || aID <= 0)
            return nullptr;
        std::unique_ptr<TTaskPeopleElement> &e = Items[{aCatID, aID}];
        if (!e)
            e = std::make_unique<TTaskPeopleElement>(aCatID, aID);
        return e.get();
    }
};

void TFormTaskTyping::TPeopleElementsFree::operator()(TPeopleElements *aValue) const { delete aValue; }

void TFormTaskTyping::BuildPeople()
{
    FPeopleElements.reset(new TPeopleElements);
    SetElementActionsFiller(&FillTaskElementMenu);
    SetElementActionRunner(&RunTaskElementAction);
    TRFItems *root = FRFControlTop->Items();
    const TRFItemEvent update = [this](TRFItem *aItem) { PeopleUpdate(aItem); };
    rfllMainMans = new TRFILinearLayout(root);
    root->AddItem(rfllMainMans, true);
    rfllMainMans->SetOrientation(rfiloHorisontal);
    rfllMainMans->SetExProps(rflepWeightPropSpace);
    rfllMainMans->setBreakLineInfo(true, true);
    TRFParaStyle para;
    InitParaStyle(para);
    para.TextMargin = TRect(7, 3, 4, 3);
    rfllMainMans->SetParaID(FRFControlTop->addLocalParaStyleNo(para));
    rfpCustomer = TRFIElementPanel::makeElPanel(rfllMainMans, update, QStringLiteral("Заказчик:"), 1);
    rfpExecutor = TRFIElementPanel::makeElPanel(rfllMainMans, update, QStringLiteral("Исполнитель:"), 1);
    rfpTester = TRFIElementPanel::makeElPanel(rfllMainMans, update, QStringLiteral("Проверяющий:"), 1);
    rfpTester->SetEmptyText(QString());
    rfpCategory = TRFIElementPanelCaptions::makeElPanel2Cpt(rfllMainMans, update, QStringLiteral("Категория:"), 1);
    rfpCategory->SetEmptyText(QString());
    // Without a tester or categories their chips and labels are gone.
    rfpTester->SetElement(nullptr);
    rfpCategory->loadFromList({});
    rfllSpectators = new TRFIElementPanelList(root);
    root->AddItem(rfllSpectators, true);
    rfllSpectators->setBreakLineInfo(true, true);
    rfllSpectators->OnBeforeUpdateEvent = update;
    rfllSpectators->Include(dipVisibilityGone);
    FPeopleElements->KytEvents = std::make_unique<TKYTEvents>(nullptr);
    FPeopleElements->KytEvents->SetOnKYTMessage(
        TWMNotifyEvent([this](TComponent *, TMessage &aMsg) { OnKYTMessage(aMsg); }));
}

void TFormTaskTyping::OnKYTMessage(TMessage &aMsg)
{
    if (aMsg.Msg == RM_IMAGE_CHANGED && aMsg.WParam == kUsersCatalogID) {
        // The chips that show the user whose picture changed.
        const auto id = static_cast<Integer>(aMsg.LParam);
        bool changed = false;
        for (TRFIElementPanel *p : {rfpCustomer, rfpExecutor, rfpTester})
            changed = p->RunUpdateIfID(id, kUsersCatalogID) || changed;
        changed = rfllSpectators->RunUpdateIfID(id, kUsersCatalogID) || changed;
        if (changed)
            FRFControlTop->Invalidate();
    } else if (aMsg.Msg == RM_CATALOG_CHANGED && static_cast<Integer>(aMsg.WParam) == UsersCatalogID()) {
        // Users that arrive after the task was shown (the catalogue loads after sign-in) are
        // named as they come.
        for (TRFIElementPanel *p : {rfpCustomer, rfpExecutor, rfpTester})
            p->RunUpdateIfID(0, kUsersCatalogID);
        rfllSpectators->RunUpdateIfID(0, kUsersCatalogID);
        for (TRFIElementPanel *p : {rfpCustomer, rfpExecutor, rfpTester})
            PeopleUpdate(p);
        FRFControlTop->Invalidate();
    } else if (aMsg.Msg == RM_DRAFTS_OF_OBJECTS_CHANGED) {
        // A task's draft saved or dropped: its tab's mark.
        DraftsOfObjectsChanged(aMsg.WParam, aMsg.LParam);
    } else if (aMsg.Msg == RM_NEW_HOUR && aMsg.LParam != 0) {
        // A new day: the dates of the conversation read differently.
        try {
            if (FMonsterView)
                FMonsterView->Invalidate();
        } catch (...) {
            Log(QStringLiteral("TFormTaskTyping.OnKYTMessage RM_NEW_HOUR Invalidate Failed"));
        }
    }
}

void TFormTaskTyping::FreePeople()
{
    // The chips outlive the window's fields (the header frees them): they let go first.
    if (!FPeopleElements)
        return;
    FRFControlTop->BeginUpdate();
    for (TRFIElementPanel *p : {rfpCustomer, rfpExecutor, rfpTester})
        p->SetElement(nullptr);
    rfpCategory->loadFromList({});
    for (TRFIElementPanel *p : rfllSpectators->Chips())
        p->SetElement(nullptr);
    rfllSpectators->NewList({});
    FRFControlTop->EndUpdate();
    FPeopleElements->KytEvents.reset();
    FPeopleElements.reset();
}

void TFormTaskTyping::ReloadPeople()
{
    if (!FTask || !FPeopleElements || !UsersCatalog())
        return;
    const Integer users = UsersCatalogID();
    TPeopleElements &els = *FPeopleElements;
    rfpCustomer->SetElement(els.Get(users, FTask->CustomerID));
    rfpExecutor->SetElement(els.Get(users, FTask->ExecutorID));
    rfpTester->SetElement(els.Get(users, FTask->TesterID));
    // The categories as the task message carries them: "6:12,6:15".
    TRFChipElements categories;
    for (const QString &item : FTask->Categories.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = item.trimmed().split(QLatin1Char(':'));
        bool okCat = false, okID = false;
        const Integer cat = parts.size() == 2 ? parts[0].toInt(&okCat) : 0;
        const Integer id = parts.size() == 2 ? parts[1].toInt(&okID) : 0;
        if (okCat && okID && TaskCatalogElement(cat, id))
            if (IRFChipElement *e = els.Get(cat, id))
                categories.push_back(e);
    }
    rfpCategory->loadFromList(categories);
    rfpCategory->reloadFromElement();
    TRFChipElements spectators;
    for (Integer id : FTask->Spectators)
        if (id != FTask->ExecutorID && id != FTask->CustomerID && id != FTask->TesterID)
            if (IRFChipElement *e = els.Get(users, id))
                spectators.push_back(e);
    rfllSpectators->NewList(spectators);
    rfllSpectators->RunUpdateEvent();
    // Names recoloured on every reload: the watch-off list may have changed.
    for (TRFIElementPanel *p : {rfpCustomer, rfpExecutor, rfpTester})
        PeopleUpdate(p);
}

void TFormTaskTyping::PeopleUpdate(TRFItem *aItem)
{
    auto *chip = dynamic_cast<TRFIElementPanel *>(aItem);
    if (!chip) {
        if (auto *list = dynamic_cast<TRFIElementPanelList *>(aItem))
            for (TRFIElementPanel *p : list->Chips())
                PeopleUpdate(p);
        return;
    }
    IRFChipElement *shown = chip->Element();
    auto *user = shown ? dynamic_cast<TUserElement *>(TTaskPeopleElement(shown->CatalogID(), shown->ElementID()).Element())
                       : nullptr;
    TControlTasks *tasks = ControlTasks();
    const Integer me = tasks ? tasks->CurrentUserID() : 0;
    TColor color = clBlack;
    if (user && !user->IsUserInMyOrg()) {
        const TStyleObj *style = user->StyleObj();
        if (style && style->CatStyle.FontColorPresent)
            color = style->CatStyle.FontColor;
    } else if (user && FTask && FTask->GetIsWatchOff(user->ElID(), me)) {
        color = clGrayText;
    } else if (user && FRFControlTop->Styles()) {
        // The colour the user's messages have in the conversation.
        const TTaskMsgStyles styles = MakeTaskMsgStyles(FRFControlTop->Styles());
        color = FRFControlTop->Styles()->GetTextStyleRec(user->ElID() == me ? styles.HdrByMe : styles.HdrByHe).Color;
    }
    chip->SetFontColor(color);
}
