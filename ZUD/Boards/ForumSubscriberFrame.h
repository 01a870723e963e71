#pragma once
// The boards the user wants to be told about: a drop-down under the board page's "Подписка"
// button with one check box per readable board. The choice is kept as one boolean tag per
// board ("<id>_notifyaboutnew") in the subscription online object, which the online-object
// container stores and synchronises with the user's other clients. Nothing is written
// before "OK"; "OK" writes every tag in one update of the object. Main thread only.
#include "SDK/Tree/VirtualTrees.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/UIServices/DropButton.h"
#include "ZUD/UIServices/FormDropDown.h"

#include <QString>

#include <vector>

class TBaseCatalogClient;
class TBaseElement;
class TButton;
class TExVSTree;
class TForumController;
class TOnlineObjInfo;
class TPanel;

// Rows the list is sized for: the board count, at least 5; 12 above 11 (the list scrolls).
Integer ForumSubscriptionRows(Integer aBoardCount);

// How the drop-down looks, at 96 dpi.
struct TForumSubscriberLooks
{
    Integer Width = 341;
    Integer Border = 4;
    Integer TopHeight = 33;
    Integer BottomHeight = 34;
    Integer NameWidth = 87;
    Integer DescriptionWidth = 250;
    Integer CheckWidth = 16;
    Integer ButtonWidth = 75;
    Integer ButtonHeight = 25;
    Integer ButtonGap = 8;
    QString TopText = QStringLiteral("Отметьте ленты, на которые вы хотели бы подписаться");
};
inline const TForumSubscriberLooks kForumSubscriberLooks;

class TForumSubscriberFrame : public TDropPanel
{
public:
    TForumSubscriberFrame(TComponent *aOwner, TBaseCatalogClient *aCatalogClient, TForumController *aController);
    ~TForumSubscriberFrame() override;

    // The drop-down's show handler: binds the subscription object, lists the boards and
    // sizes the list for 5 to 12 rows.
    void Init(TControl *aPanel);
    void InvalidateSize() override;
    void LoadForums();
    // Every listed board's tag set to its check box, in one update of the object.
    void StoreForumsActuality();
    // The stored choice of a board; without a stored tag, whether the user may read it.
    bool GetNotifyAboutNew(const TBaseElement *aBoard) const;

    TExVSTree *Forums() const { return FForums; }
    TButton *BOk() const { return FBOk; }
    TButton *BCancel() const { return FBCancel; }
    TPanel *TopPanel() const { return FTop; }
    TOnlineObjInfo *SubscriptionObject() const { return FOOSyncSubscr; }
    Integer ShownRows() const { return FShownRows; }

private:
    void OkClick(TComponent *aSender);
    void CancelClick(TComponent *aSender);
    void FitColumns();
    TBaseElement *BoardOf(PVirtualNode aNode) const;

    TBaseCatalogClient *FCatalogClient;
    TForumController *FController;
    TPanel *FTop = nullptr;
    TPanel *FBottom = nullptr;
    TButton *FBOk = nullptr;
    TButton *FBCancel = nullptr;
    TExVSTree *FForums = nullptr;
    TOnlineObjInfo *FOOSyncSubscr = nullptr;
    std::vector<TBaseElement *> FBoards;
    Integer FShownRows = 5;
    bool FHeaderUpdating = false;
};

// Opens the drop-down under aButton unless the press of that same button has just closed
// it. Answers the drop-down (nullptr when none opened).
TFormDropDown *ShowForumSubscription(TComponent *aOwner, const TDropButton &aButton, TBaseCatalogClient *aCatalogClient,
                                     TForumController *aController, TForumSubscriberFrame **aFrame = nullptr);
