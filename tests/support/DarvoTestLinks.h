#pragma once
// Every feature the main windows ask of the program, for the main windows' tests: the views
// of the main windows' own kinds, no catalogue, no counts, no contact list; what the main
// windows do themselves (opening sections, the create pages, copying inner links, the
// dialogs) is done by the library's own functions; the counts and the program's commands
// answer as a program with nothing to show. A test derives from it and overrides what
// it watches. Header only: the test programs that use it link the main windows' library.
#include "SDK/Log.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/MainWindows/DarvoFeatureLinks.h"
#include "ZUD/MainWindows/DarvoMenus.h"
#include "ZUD/MainWindows/MonsterViews.h"
#include "ZUD/UIServices/InnerLinks.h"
#include "ZUD/UIServices/KytLinks.h"
#include "tools/darvostubs/DarvoStubLinks.h"

namespace kyttest {

class TDarvoTestLinks : public kytstub::TQuietDarvoLinks<TAllDarvoManagerLinks>
{
public:
    TDarvoTestLinks() = default;
    TDarvoTestLinks(const TDarvoTestLinks &) = delete;
    TDarvoTestLinks &operator=(const TDarvoTestLinks &) = delete;
    // The holder of every feature, as a manager takes it (EnsureManager(Links.Held())) and
    // the menus' builders are handed it.
    TDarvoManagerLinks &Held() { return FHeld; }
    operator TDarvoManagerLinks &() { return FHeld; }

    TDarvoViewFactory *ViewFactory() override { return &MonsterViews; }
    const TDarvoNaviData *NaviData() override { return nullptr; }
    TBaseCatalogClient *CatalogClient() override { return nullptr; }
    TBaseElement *FakeElement(const QString &aName) override { return DarvoFakeElement(aName, CatalogClient()); }
    void MainWindowCreated() override {}

    void OpenConversation(TBaseElement *aElement) override
    {
        Log(QStringLiteral("test links: conversation %1 not opened").arg(aElement ? aElement->ElID() : 0));
    }
    bool OpenInnerLink(const QString &aUrl) override { return OpenDarvoInnerLink(aUrl); }
    void OpenUrl(const QString &aUrl) override { OpenKytUrl(nullptr, aUrl); }
    void RunAction(const QString &aName) override { Log(QStringLiteral("test links: action %1 not run").arg(aName)); }
    void ShowMainState(TDarvoMainStateKind aKind) override { ShowDarvoMainState(aKind); }
    void CopyInnerLink(TDarvoSubStateKind aKind, TBaseElement *aElement) override { CopyDarvoInnerLink(aKind, aElement); }
    void OpenCreatePage(Integer aWhat) override { OpenDarvoCreatePage(aWhat, FakeElement(QStringLiteral("Домашняя страница"))); }
    void ShowGlobalSearch() override { ShowDarvoMainGlobalSearch(); }
    std::vector<std::pair<QString, QString>> HomePageMenuLinks() override { return DarvoHomePageMenuLinks(); }

    std::vector<TBaseElement *> ConversationHistory() override { return {}; }
    std::vector<TBaseElement *> ChannelHistory() override { return {}; }
    void SetLastActiveConversation(TBaseElement *) override {}
    void SetLastActiveChannel(TBaseElement *) override {}
    void StoreTabHistories() override {}

    bool AskText(const QString &aCaption, const QString &aPrompt, QString &aText) override
    {
        return DarvoAskText(aCaption, aPrompt, aText);
    }
    void ShowMessage(const QString &aText) override { DarvoShowMessage(aText); }

    bool HardReadingScheme(TBaseElement *) override { return false; }
    void SetHardReadingScheme(TBaseElement *, bool) override {}
    bool FollowsChannel(TBaseElement *aElement) override { return DarvoFollowsChannel(aElement); }
    void Unsubscribe(TBaseElement *aElement) override { DarvoFollowChannel(aElement, false); }
    void Subscribe(TBaseElement *aElement) override { DarvoFollowChannel(aElement, true); }
    QString CreateMarksFolder(TBaseElement *, const QString &) override { return QStringLiteral("нет пометок"); }

    bool ContactGroupExists(const QString &) override { return false; }
    void AddContactGroup(const QString &) override {}
    TBaseGroup *MenuContactGroup() override { return nullptr; }
    bool InformOnlineState(TBaseElement *, bool &) override { return false; }
    void ToggleInformOnline(TBaseElement *) override {}
    void MoveContactToOtherGroup(TBaseElement *) override {}
    void DeleteFromContacts() override {}
    bool ComplaintsAvailable() override { return false; }
    void ComplainAbout(TBaseElement *) override {}
    Integer ContactGroupMoves(TBaseGroup *) override { return 0; }
    void MoveContactGroup(TBaseGroup *, Integer) override {}
    void SetGroupStyle(TBaseGroup *) override {}

    // The conversation, feed, marks, information, home and browser views.
    TMonsterViewFactory MonsterViews;

private:
    TDarvoManagerLinks FHeld{*this};
};

} // namespace kyttest
