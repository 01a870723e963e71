#pragma once
// The catalogue window ("Справочник"): a stand-alone window in which the user browses the
// organisation's people, departments and organisations in a tree, with the private phone
// book below it; the right side shows the selected element: its name, a row of action
// buttons, a short information text and its card. The controller (TCatalogViewer) makes,
// opens and closes it and keeps its sizes.
//
// Main thread only.
#include "platform/ui/Forms.h"

#include "ZUD/Catalog/CatalogElement.h"
#include "SDK/Tree/VirtualTrees.h"
#include "platform/Events.h"

#include <QString>

#include <memory>


class TBaseCatContainer;
class TBaseCatView;
class TBaseElement;
class TCustomImageList;
class TElementList;
class TRFControl;
class TDESkin;
class TUserElement;
class TCatTree;
class TExPopupMenu;
class TLabel;
class TMenuItem;
class TWTSpeedButton;
class TPanel;
class TRFBrowser;
class TSplitter;
class TWTBalloonHint;
class TWTButton;
class TWTSplitButton;
class TIdJob;

enum TInfoType { itNewContact, itCatalog };

class TFormCatalogue : public TForm
{
public:
    explicit TFormCatalogue(TComponent *aOwner = nullptr);
    ~TFormCatalogue() override;

    // Lays the window out over the program's catalogue container and loads both trees.
    void InitForm(TBaseCatContainer *aContainer);
    // Plain catalogue, nothing selected.
    void ActiveForm();
    // A person (catalogue 2); 0: the adding mode with nothing selected.
    void ActiveForm(Integer aUserID);
    // On an element; shown only when aGoActive.
    void ActiveForm(Integer aID, Integer aCatID, bool aGoActive);
    // Shows, enables and places the top buttons for the current selection.
    void ArrangeTopButtons();
    // Places the shown top buttons in a row, wrapped into more rows while the right side is
    // narrower than the row; the buttons' panel is as high as its rows.
    void PlaceTopButtons();
    void ShowForm();
    // The width the top buttons need side by side: all of them (the portal button twice)
    // with their gaps and a margin, as wide as the window right of the tree must be.
    Integer TopButtonsWidth() const;
    // The window no narrower than the tree, the splitter and every top button need.
    void FitTopButtons();

    TInfoType InfoType() const { return FInfoType; }
    TCatTree *CatTree() const { return FCatTree; }
    TCatTree *CatTreePhones() const { return FCatTreePhones; }
    TPanel *PanelLeft() const { return FPanelLeft; }
    TBaseElement *LastSelectedObj() const { return FLastSelectedObj; }
    TWTSplitButton *NameButton() const { return sbFullName; }
    TPanel *InfoPanel() const { return pnlDarvoInfo; }
    TLabel *InfoText() const { return FInfoText; }
    TRFBrowser *Browser() const { return FRVBrowser; }
    // The card's source as last loaded.
    const QString &CardHtml() const { return FCardHtml; }
    TWTButton *AddButton() const { return bAdd; }
    TWTButton *StatusButton() const { return BWaitStatus; }
    TWTButton *EditMyInfoButton() const { return btnEditMyDarvoInfo; }
    TWTButton *EmailButton() const { return btnEmail; }
    TWTButton *DarvoInfoButton() const { return btnDarvoInfo; }
    TWTButton *CommonFolderButton() const { return btnCommonFolder; }
    // "Позвонить": shown while the phone offers a call to the selection; a click drops
    // down its menu, which holds the selection's "actCallToElement".
    TWTButton *PhoneButton() const { return btnPhone; }
    TExPopupMenu *CallToMenu() const { return pMenuCallTo; }
    // The "darvourl" setting is set and the selection is a person, a department, or an
    // organisation above 2999: its web pages may be offered.
    bool WebLinksPossible() const;
    TWTButton *EditContactButton() const { return bEditContact; }
    TWTButton *DeleteContactButton() const { return bDelContact; }
    TWTSpeedButton *AddContactButton() const { return sbAddContact; }
    // The catalogue tree's and name button's menu, and the phone tree's.
    TExPopupMenu *CatalogMenu() const { return PMenuCat; }
    TExPopupMenu *PhoneBookMenu() const { return pMenuPhoneBook; }

    // The phone book's commands: the selected contact's dialog ("Необходимо выделить
    // контакт" without one), its deletion after the question, a new contact's dialog.
    void EditPhoneContact();
    void DeletePhoneContactAsked();
    void NewPhoneContact();

    // The text a click on the add button (or Insert) shows the user when it cannot add;
    // empty when the people can be offered. Answers for the tree's selection.
    QString AddingRefusal() const;

    // The live status line under the buttons: the picture and the note as BBCode; no note
    // hides it. The same note of the same date is not laid out again (nor scrolled).
    void ShowLiveStatus(Cardinal aDate, const QString &aText);
    // People whose status or note changed: the shown person among them gets his line again.
    void StatusesChanged(const TElementList &aChanged);
    TPanel *LiveStatusPanel() const { return pPars; }
    // The status button's query: the person's stored status and live note asked from the
    // server; the answer shows the status balloon and the live note, a failure the error
    // balloon (only while the window still shows him).
    void QueryStatus();
    // The status balloon on the status button (its header and text are the last shown).
    TWTBalloonHint *StatusBalloon() const { return FStatusBalloon; }
    void HideStatusBalloon();
    // The status balloon for a person's stored status text and its time (the query's answer).
    void ShowStatusBalloon(TUserElement *aUser, const QString &aStatusText, Cardinal aStatusTime);
    // Made on first use; nullptr until then.
    TRFControl *LiveStatusView() const { return FLiveMsgRichView; }
    Cardinal LastLiveStatusDate() const { return FLastLiveStatusDate; }

    // Asked whether a person can still be added to the contact list (null: everyone can).
    TEvent<TBaseElement *, bool &> OnCanUserBeAdded;
    // The people of the selection may be added: the program offers the folder choice.
    TEvent<TBaseElement *> OnAddToContacts;
    // Runs as the window closes, before it is freed (the controller stores its sizes).
    TEvent<TFormCatalogue *> OnClosing;

protected:
    void DoClose(TCloseAction &aAction) override;
    void AlignControls(TControl *aControl, TRect &aRect) override;
    void KeyDown(Word &aKey, TShiftState aShift) override;

private:
    void MakeControls();
    // The parts MakeControls makes in turn: the trees on the left, the name and information
    // over the card, the card's buttons, the card itself and the phone book's add button
    // (aImages: the shared pictures, nullptr when they could not be had).
    void MakeTreePanel();
    void MakeCardHeader();
    void MakeCardButtons(TCustomImageList *aImages);
    void MakeCardBrowser(TCustomImageList *aImages);
    void MakeMenus(TCustomImageList *aImages);
    // The gap around and between the top buttons at the window's density.
    Integer ButtonGap() const;
    // The width of the widest top button, shown or not.
    Integer WidestTopButton() const;
    void PMenuCatPopup(TComponent *aSender);
    void pMenuPhoneBookPopup(TComponent *aSender);
    // The person's own tags the card shows beside the template's values.
    void SetPersonTags(TUserElement *aUser, TDESkin &aSkin);
    void TreeDblClick(TBaseVirtualTree *aSender, const THitInfo &aHitInfo);
    void ElementSelected(TComponent *aSender, TComponent *aControl, TBaseElement *aElement);
    void CorrectElementList(TComponent *aSender, TElementPtrList &aList);
    void ShowElement(TBaseElement *aElement);
    void ShowEmptyCard();
    void ShowLiveStatusPanel();
    void LoadCard(const QString &aHtml);
    void bAddClick(TComponent *aSender);
    void btnEmailClick(TComponent *aSender);
    void btnDarvoInfoClick(TComponent *aSender);
    // The web page action of the selection's kind.
    QString DarvoInfoAction() const;
    // Whether the phone offers a call to the selection (its "actCallToElement" shows).
    bool CallOffered() const;
    bool HasEmail(const TBaseElement *aElement) const;
    void StatusJobDone(const std::shared_ptr<TIdJob> &aJob, bool &aFreeOnFinish);
    QString EmailOf(const TBaseElement *aElement) const;

    TInfoType FInfoType = itCatalog;
    TPanel *FPanelLeft = nullptr;
    TCatTree *FCatTree = nullptr;
    TSplitter *FPhonesSplitter = nullptr;
    TCatTree *FCatTreePhones = nullptr;
    TSplitter *FSplitter = nullptr;
    TPanel *pRight = nullptr;
    TPanel *pFullName = nullptr;
    TWTSplitButton *sbFullName = nullptr;
    TPanel *pnlDarvoInfo = nullptr;
    TLabel *FInfoText = nullptr;
    TPanel *Panel5 = nullptr;
    TWTButton *bAdd = nullptr;
    TWTButton *BWaitStatus = nullptr;
    TWTButton *btnEditMyDarvoInfo = nullptr;
    TWTButton *btnEmail = nullptr;
    TWTButton *btnDarvoInfo = nullptr;
    TWTButton *btnCommonFolder = nullptr;
    TExPopupMenu *pMenuFolder = nullptr;
    TWTButton *btnPhone = nullptr;
    TExPopupMenu *pMenuCallTo = nullptr;
    TWTButton *bEditContact = nullptr;
    TWTButton *bDelContact = nullptr;
    TWTSpeedButton *sbAddContact = nullptr;
    TExPopupMenu *PMenuCat = nullptr;
    TExPopupMenu *pMenuPhoneBook = nullptr;
    TMenuItem *MIAddContact = nullptr;
    TMenuItem *miSearchInCatalogue = nullptr;
    TMenuItem *NIntraportal = nullptr;
    TMenuItem *miDarvoSection = nullptr;
    TMenuItem *miDarvoOrg = nullptr;
    TMenuItem *miNotifyAboutUserReadAllMyMsgs = nullptr;
    TMenuItem *miDarvoUserToBlackList = nullptr;
    TMenuItem *miPhDelete = nullptr;
    TPanel *pPars = nullptr;
    TRFControl *FLiveMsgRichView = nullptr;
    Cardinal FLastLiveStatusDate = 0;
    QString FLastLiveStatusText;
    TPanel *pBrowse = nullptr;
    TRFBrowser *FRVBrowser = nullptr;
    QString FCardHtml;
    TBaseElement *FLastSelectedObj = nullptr;
    bool FImagesHeld = false;
    TWTBalloonHint *FStatusBalloon = nullptr;
    TLifetime FLifetime;
};

// The status balloon's header and text for a person's stored status text and its time: the
// header the status with its time and its do-not-disturb and blocking lines, the text his
// full name, organisation, department and live note.
void StatusBalloonTexts(const TUserElement *aUser, const QString &aStatusText, Cardinal aStatusTime, QString &aHeader,
                        QString &aText);
