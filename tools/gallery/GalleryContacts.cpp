#include "tools/gallery/GalleryContacts.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Tree/ExVSTree.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Shell/ContactTree.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/FormGetFolder.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Forms.h"
#include "tools/gallery/Gallery.h"
#include "tools/gallery/GalleryNavigation.h"
#include "SDK/RichView/RFIButton.h"
#include "ZUD/MainWindows/DarvoManager.h"

#include <memory>

namespace kytgallery {

namespace {

class TContactTreeFixtureForm : public TForm
{
public:
    TContactTreeFixtureForm()
    {
        SetBounds(100, 100, 480, 300);
        AcquireResourceImages(16);
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(-12);
        List = std::make_unique<TBaseContactList>();
        List->SetLoaded(true);
        TBaseGroup *sales = List->AddGroup(QStringLiteral("Отдел продаж"), 5000);
        TBaseGroup *family = List->AddGroup(QStringLiteral("Семья"), 5001);
        family->SetExtraParams(0x00206020, 0x00D8EED8, nullptr, cfsBold | cfsItalic, 0x00F0FAF0);
        List->AddGroup(QStringLiteral("Поставщики"), 5002)->SetExpanded(false);
        List->sortGroups();
        Add(3001, QStringLiteral("Иванова Мария"), sales, usOnline);
        Add(3002, QStringLiteral("Петров Сергей"), sales, usAway);
        Add(3003, QStringLiteral("Соколова Анна"), sales, usOffline);
        Add(3004, QStringLiteral("Кузнецов Дмитрий Александрович"), sales, usNA);
        Add(3005, QStringLiteral("Мама"), family, usOnline);
        Add(3006, QStringLiteral("Брат"), family, usOffline);
        Add(3007, QStringLiteral("ООО «Ромашка»"), List->GetGroupByID(5002), usOnline);
        List->EnsureUserExsist(3009, true)->SetElName(QStringLiteral("Гость с сайта"));

        Tree = new TExVSTree();
        Tree->SetParent(this);
        Tree->SetBounds(8, 8, 264, 284);
        View = std::make_unique<TContactTree>(List.get(), Tree, false);
        // An unread message: the row blinks with the message picture.
        TBaseUser *blinking = List->GetUserByID(3006);
        blinking->SetBlinkIndex(GetResourceImageIndex(QStringLiteral("ZUD_INFORMERS"), 1, 16));
        View->SetBlinkPhase(true);
        PVirtualNode selected = static_cast<PVirtualNode>(List->GetUserByID(3002)->VNode);
        Tree->SetSelected(selected, true);
        Tree->SetFocusedNode(selected);

        FilterTree = new TExVSTree();
        FilterTree->SetParent(this);
        FilterTree->SetBounds(280, 8, 192, 284);
        Filter = std::make_unique<TBaseContactsFilter>(List.get(), FilterTree);
        Filter->Subscribe();
        for (PVirtualNode n = FilterTree->GetFirst(); n; n = FilterTree->GetNext(n))
            if (FilterTree->GetNodeLevel(n) > 0 && FilterTree->GetNodeLevel(n) % 2 == 1 && n->Index % 2 == 0)
                FilterTree->SetCheckState(n, csCheckedNormal);
    }
    ~TContactTreeFixtureForm() override
    {
        Filter.reset();
        View.reset();
        ReleaseResourceImages(16);
    }

    TExVSTree *Tree = nullptr;
    TExVSTree *FilterTree = nullptr;
    std::unique_ptr<TBaseContactList> List;
    std::unique_ptr<TContactTree> View;
    std::unique_ptr<TBaseContactsFilter> Filter;

private:
    void Add(Integer aID, const QString &aName, TBaseGroup *aGroup, TUserStatus aStatus)
    {
        TBaseUser *u = List->AddUser(aID, aName, aGroup, QString());
        u->SetUserStatus(aStatus);
    }
};

// The group choice over a list of its own: the list lives as long as the window.
class TGetFolderFixtureForm : public TFormGetFolder
{
public:
    explicit TGetFolderFixtureForm(bool aWithError)
    {
        // The form is already at the monitor's density: the font follows it.
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(MulDiv(-12, CurrentPPI(), 96));
        List = std::make_unique<TBaseContactList>();
        List->SetLoaded(true);
        List->AddGroup(QStringLiteral("Отдел продаж"), 5000);
        List->AddGroup(QStringLiteral("Поставщики"), 5001);
        List->sortGroups();
        InitForm(List.get(), nullptr, {TGetFolderPerson{3001, nullptr, nullptr, QStringLiteral("ООО «Ромашка»")}});
        if (aWithError) {
            eFolder->SetText(UnknownContactsGroupName());
            rbNew->SetChecked(true);
            ApplyChoice();
        }
    }

private:
    std::unique_ptr<TBaseContactList> List;
};

// The contacts window over a list of its own, signed in with a few groups, a newcomer in
// the unknown-contacts group and a selected contact.
class TFormContactFixtureForm : public TFormContact
{
public:
    TFormContactFixtureForm()
    {
        AcquireResourceImages(16);
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(MulDiv(-12, CurrentPPI(), 96));
        List = std::make_unique<TBaseContactList>();
        List->SetLoaded(true);
        TBaseGroup *sales = List->AddGroup(QStringLiteral("Отдел продаж"), 5000);
        TBaseGroup *family = List->AddGroup(QStringLiteral("Семья"), 5001);
        List->AddGroup(QStringLiteral("Поставщики"), 5002)->SetExpanded(false);
        List->sortGroups();
        Add(3001, QStringLiteral("Иванова Мария"), sales, usOnline);
        Add(3002, QStringLiteral("Петров Сергей"), sales, usAway);
        Add(3003, QStringLiteral("Соколова Анна"), sales, usOffline);
        Add(3005, QStringLiteral("Мама"), family, usOnline);
        Add(3007, QStringLiteral("ООО «Ромашка»"), List->GetGroupByID(5002), usOnline);
        List->EnsureUserExsist(3009, true)->SetElName(QStringLiteral("Гость с сайта"));
        InitForm(List.get());
        PVirtualNode selected = static_cast<PVirtualNode>(List->GetUserByID(3005)->VNode);
        Tree()->SetSelected(selected, true);
        Tree()->SetFocusedNode(selected);
        // A page of a sensible height, whatever the gallery's screen.
        SetClientSize(MulDiv(260, CurrentPPI(), 96), MulDiv(520, CurrentPPI(), 96));
    }
    ~TFormContactFixtureForm() override
    {
        // The window leaves the list before the list goes.
        InitForm(nullptr);
        ReleaseResourceImages(16);
    }

private:
    void Add(Integer aID, const QString &aName, TBaseGroup *aGroup, TUserStatus aStatus)
    {
        List->AddUser(aID, aName, aGroup, QString())->SetUserStatus(aStatus);
    }
    std::unique_ptr<TBaseContactList> List;
};

// The contacts window decorated by the main windows' manager: the main-menu button on top
// with its badge, the hot bar at the bottom with unread messages and channels.
class TFormContactHotBarFixtureForm : private TMainWindowsGalleryHolder, public TFormContactFixtureForm
{
public:
    TFormContactHotBarFixtureForm()
    {
        Manager()->decorateContactsWindow(this, PopupMenuDarvo, PopupMenuStatus);
        FSBStatusMDarvo = Manager()->StatusButton();
        FSBStatusMDarvo->SetImageIndex(GetResourceImageIndex(ContactsStatusImageName(usAway), 0, 16));
        Manager()->MsgHotButton()->setBadge(3, 3);
        Manager()->NoticeHotButton()->setBadge(2, 0);
        Manager()->MainMenuButton()->setBadge(1, 0);
        // The own name sits in the manager's title bar, as in the program.
        AdoptTitlePanel(Manager()->TopPanel());
        lUsName->SetCaption(QStringLiteral("Иванов Пётр"));
    }
    ~TFormContactHotBarFixtureForm() override { Manager()->forgetContactsWindow(); }
};

// The same window as the user's settings have it by default: kept on top, without the
// system caption (the title bar moves it, a thin frame resizes it, a small button closes it).
class TFormContactBorderlessFixtureForm : public TFormContactHotBarFixtureForm
{
public:
    TFormContactBorderlessFixtureForm()
    {
        SetisTopMost(true);
        SetHideFormBorder(true);
    }
};

// The borderless window while the user has an unsent draft to himself: his name underlined
// in red.
class TFormContactOwnDraftFixtureForm : public TFormContactBorderlessFixtureForm
{
public:
    TFormContactOwnDraftFixtureForm() { SetOwnDraftMark(true); }
};

} // namespace

TCustomForm *BuildFormContactOwnDraft()
{
    return new TFormContactOwnDraftFixtureForm();
}

TCustomForm *BuildFormContactHotBar()
{
    return new TFormContactHotBarFixtureForm();
}

TCustomForm *BuildFormContactBorderless()
{
    return new TFormContactBorderlessFixtureForm();
}

TCustomForm *BuildFormContact()
{
    return new TFormContactFixtureForm();
}

TCustomForm *BuildGetFolder()
{
    return new TGetFolderFixtureForm(false);
}

TCustomForm *BuildGetFolderError()
{
    return new TGetFolderFixtureForm(true);
}

TCustomForm *BuildContactTree()
{
    return new TContactTreeFixtureForm();
}

} // namespace kytgallery
