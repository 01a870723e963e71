#pragma once
// Actions: commands with a name, a caption, an image, a shortcut and an enabled, visible and
// checked state, which menu items and controls bind to instead of carrying a handler each.
//
// A client bound to an action (TMenuItem::SetAction, TControl::SetAction) shows what the
// action shows and follows every later change of it; clicking the client runs the action,
// unless the client has an OnClick of its own. Running an action asks its list first
// (TCustomActionList::ExecuteAction, the list's OnExecute), then the action's own OnExecute;
// updating it asks the list (UpdateAction, OnUpdate), then the action's OnUpdate. A list
// updates its actions on demand (UpdateActions) and once the application is idle after
// input; a popup menu updates the actions of its items before it shows them. A key message
// runs the action of a list that has its shortcut (IsShortCut).
//
// Lifetime: a list is a component; its actions are components with any owner (usually the
// list); an action leaving its list, or freed, leaves its clients unbound with the looks they
// had. Main thread only.
#include "platform/Component.h"
#include "platform/Events.h"
#include "platform/ui/Menus.h"

#include <algorithm>
#include <vector>

class TBasicAction;
class TCustomActionList;

// What binds one client (a menu item, a control) to an action. The action tells its links
// every change of what it shows; the client's click runs the action through its link.
class TActionLink
{
public:
    explicit TActionLink(TComponent *aClient) : FClient(aClient) {}
    virtual ~TActionLink();
    TActionLink(const TActionLink &) = delete;
    TActionLink &operator=(const TActionLink &) = delete;

    TComponent *Client() const { return FClient; }
    TBasicAction *Action() const { return FAction; }
    // Joins the action's clients (leaving the one before) and takes on what it shows.
    void SetAction(TBasicAction *aAction);
    // Runs the action with the client as its action component (cleared afterwards).
    bool Execute(TComponent *aComponent);
    // Updates the action: the client then shows the outcome.
    bool Update();

    virtual void SetCaption(const QString &) {}
    virtual void SetEnabled(bool) {}
    virtual void SetVisible(bool) {}
    virtual void SetChecked(bool) {}
    virtual void SetImageIndex(Integer) {}
    virtual void SetShortCut(TShortCut) {}
    virtual void SetHint(const QString &) {}

private:
    friend class TBasicAction;
    TComponent *FClient;
    TBasicAction *FAction = nullptr;
};

class TBasicAction : public TComponent
{
public:
    explicit TBasicAction(TComponent *aOwner = nullptr);
    ~TBasicAction() override;

    // The client that runs or updates the action now (the one a link last ran it for, or the
    // one a caller named); nullptr when none. Cleared when that component goes.
    TComponent *ActionComponent() const { return FActionComponent; }
    void SetActionComponent(TComponent *aValue);

    // OnExecute when set (true), else false.
    virtual bool Execute();
    // OnUpdate when set (true), else false.
    virtual bool Update();

    TNotifyEvent OnExecute;
    TNotifyEvent OnUpdate;

    Integer ClientCount() const { return static_cast<Integer>(FClients.size()); }
    TActionLink *Clients(Integer aIndex) const { return FClients.at(static_cast<size_t>(aIndex)); }

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;
    // Every bound client hears a change.
    template <class F>
    void ForEachClient(F &&aFn)
    {
        const std::vector<TActionLink *> copy = FClients;
        for (TActionLink *link : copy)
            if (std::find(FClients.begin(), FClients.end(), link) != FClients.end())
                aFn(*link);
    }
    // A new link takes on what the action shows.
    virtual void Bind(TActionLink &) {}

private:
    friend class TActionLink;
    std::vector<TActionLink *> FClients;
    TComponent *FActionComponent = nullptr;
};

class TCustomAction : public TBasicAction
{
public:
    explicit TCustomAction(TComponent *aOwner = nullptr);
    ~TCustomAction() override;

    TCustomActionList *ActionList() const { return FActionList; }
    // Leaves the list it was in and joins aList (nullptr: none).
    void SetActionList(TCustomActionList *aList);
    Integer Index() const;

    QString Caption() const { return FCaption; }
    void SetCaption(const QString &aValue);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool aValue);
    bool Visible() const { return FVisible; }
    void SetVisible(bool aValue);
    bool Checked() const { return FChecked; }
    void SetChecked(bool aValue);
    TShortCut ShortCut() const { return FShortCut; }
    void SetShortCut(TShortCut aValue);
    Integer ImageIndex() const { return FImageIndex; }
    void SetImageIndex(Integer aValue);
    QString Hint() const { return FHint; }
    void SetHint(const QString &aValue);

    // Updates first; a disabled action does not run. Then the list (ExecuteAction), then
    // OnExecute.
    bool Execute() override;
    // The list (UpdateAction), then OnUpdate.
    bool Update() override;
    // A shortcut key: Execute.
    bool HandleShortCut() { return Execute(); }

protected:
    void Bind(TActionLink &aLink) override;

private:
    friend class TCustomActionList;
    TCustomActionList *FActionList = nullptr;
    QString FCaption;
    bool FEnabled = true;
    bool FVisible = true;
    bool FChecked = false;
    TShortCut FShortCut = scNone;
    Integer FImageIndex = -1;
    QString FHint;
};

class TAction : public TCustomAction
{
public:
    using TCustomAction::TCustomAction;
};

// Sender action, var Handled.
using TActionEvent = TEvent<TBasicAction *, bool &>;

class TCustomActionList : public TComponent
{
public:
    explicit TCustomActionList(TComponent *aOwner = nullptr);
    ~TCustomActionList() override;

    Integer ActionCount() const { return static_cast<Integer>(FActions.size()); }
    TCustomAction *Actions(Integer aIndex) const { return FActions.at(static_cast<size_t>(aIndex)); }

    // Asked first when an action of the list runs: OnExecute; true when it handled it.
    virtual bool ExecuteAction(TBasicAction *aAction);
    // Asked first when an action of the list is updated: OnUpdate; true when it handled it.
    virtual bool UpdateAction(TBasicAction *aAction);
    // Updates every action of the list.
    void UpdateActions();
    // A key message (WM_KEYDOWN, WM_SYSKEYDOWN): the first action whose shortcut it is runs;
    // true when one ran.
    virtual bool IsShortCut(const TMessage &aKeyMessage);

    TActionEvent OnExecute;
    TActionEvent OnUpdate;

private:
    friend class TCustomAction;
    std::vector<TCustomAction *> FActions;
    // The list's idle update, joined to the application's idle observers while both exist.
    TLifetime FLifetime;
    void IdleUpdate();
};

class TActionList : public TCustomActionList
{
public:
    using TCustomActionList::TCustomActionList;
};
