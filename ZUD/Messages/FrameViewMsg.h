#pragma once
// The classic list of private messages of the history window: every stored message as one
// row (time, date, colleague, text), sorted by date, colleague or text, filtered by a text and
// by a colleague or a department, read in pages of a thousand rows as the user scrolls, with
// the focused message's whole text in the pane below. From it a message is written, hidden
// (deleted here and on the server), copied or exported. Main thread only.
#include "SDK/Tree/ExVSTree.h"
#include "SDK/UnitDbBridges.h"
#include "platform/ui/ExtCtrls.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

class TBaseCatalogClient;
class TBaseElement;
class TButton;
class TCheckBox;
class TEdit;
class TFilterElementPicker;
class TWinControl;
class TKYTEvents;
class TMenuItem;
class TPopupMenu;
class TMsgController;
class TOneElementFilter;
class TRFControl;
class TSearchFilter;
class TFilterList;
class TSplitter;
class TTimer;
struct TMessage;

// ---------------------------------------------------------------- the query

enum TMsgListOrder { mloDate, mloUser, mloContent };

struct TMsgListQuery
{
    TMsgListOrder Order = mloDate;
    bool Descending = true;
    // Only rows newer than MinDate (the load of new rows).
    bool HasMinDate = false;
    Cardinal MinDate = 0;
    // The text filter: rows whose text holds it, matched literally (no wildcards).
    bool SearchActive = false;
    QString SearchText;
    // The colleague filter: rows exchanged with these users; an active filter without any
    // (a department with nobody in it) matches the id 0, that is nothing.
    bool UsersActive = false;
    std::vector<Integer> UserIDs;
};

// "SELECT * FROM MSGS" with the filters' conditions and the order; the searched text is a
// bound value escaped for LIKE with "\".
TSQLCommand BuildMsgListQuery(const TMsgListQuery &aQuery);
// The users the rows under the same conditions were exchanged with (the colleague filter's
// own condition is left out by the caller).
TSQLCommand BuildMsgListUsersQuery(const TMsgListQuery &aQuery);
// The text with LIKE's wildcards and the escape character itself escaped by "\".
QString EscapeMsgListLike(const QString &aText);

// One line of a copy or an export: "time sender > recipient: text"; the time is "hh:mm" for
// a message of aNow's day, else "dd.MM.yy hh:mm" (local time).
QString MsgListLine(const QDateTime &aNow, Cardinal aDateUts, const QString &aSender, const QString &aRecipient,
                    const QString &aContent);
// The file name an export proposes: "переписка", " с " and the colleague's name when there
// is one, spaces turned into "_", path separators and control characters dropped, ".txt".
QString MsgListExportName(const QString &aUserName);

// ---------------------------------------------------------------- the frame

struct TMsgListRow
{
    // Server ids are 32-bit values: a row must name its message whatever its number.
    Cardinal SerID = 0;
    Cardinal NumID = 0;
    Integer UserID = 0;
    Integer Direction = 0;
    Cardinal DateUts = 0;
    // The plain text, at most 200 characters.
    QString Msg;
    TBaseElement *Element = nullptr;
};

// How the list looks and loads, at 96 dpi.
struct TMsgListLooks
{
    Integer PageRows = 1000;
    Integer ReloadNewDelayMs = 800;
    Integer PlainLength = 200;
    Integer NodeHeight = 17;
    Integer PaneHeight = 130;
    TColor GridColor = RGBColor(0xC0, 0xC0, 0xC0);
    TColor IncomingUserColor = RGBColor(0xFF, 0, 0);
    TColor OutgoingUserColor = RGBColor(0, 0, 0xFF);
    TColor OutgoingTextColor = RGBColor(19, 32, 135);
    QString EmptyCaption = QStringLiteral("Нет объектов для отображения");
};
inline const TMsgListLooks kMsgListLooks;

enum TMsgListColumn { mlcDirection, mlcTime, mlcDate, mlcUser, mlcOrganisation, mlcMessage, mlcCount };

class TMsgListTree;

class TFrameViewMsg : public TCustomPanel
{
public:
    explicit TFrameViewMsg(TComponent *aOwner);
    ~TFrameViewMsg() override;

    // Where rows find their users (nullptr: rows without one).
    void InitFrame(TBaseCatalogClient *aCatalogClient);
    // The colleague filter's catalogue edit (made by whoever has the catalogue views), placed
    // after its check box; the filter takes its choices. A child of the frame from then on.
    void SetUserPicker(TWinControl *aControl, TFilterElementPicker *aPicker);
    TWinControl *UserPicker() const { return FUserPicker; }
    void SetActive(bool aValue);
    bool Active() const { return FActive; }
    void ReloadAll();
    // The rows newer than the newest one known, without reloading the others.
    void ReloadNew();
    bool NewItemsOnTop() const { return FDescending; }
    void SetNewItemsOnTop(bool aValue);
    void SetShowElepsis(bool aValue) { FShowElepsis = aValue; }
    void ChooseElement(TBaseElement *aElement);
    TBaseElement *Element() const;
    void CancelFilters();
    void BeginFilterUpdate();
    void EndFilterUpdate();
    void ShowSearch(const QString &aText);
    void GetMsgIds(PVirtualNode aNode, Int64 &aSerID, Int64 &aNumID) const;
    const TMsgListRow *Row(PVirtualNode aNode) const;

    // The commands of the buttons and the menu.
    void SendMsg();
    void HideSelected();
    QStringList SelectedLines() const;
    void CopySelectedToClipboard();
    // Writes the selected rows to a file in aFolder named after the colleague filter; the
    // path written, empty on failure.
    QString ExportSelected(const QString &aFolder);
    // The same to a file of the user's choice: the save dialog proposes the name in the last
    // folder (the menu's "Экспорт выделенных сообщений").
    void ExportSelectedAsked();
    bool ExportSelectedTo(const QString &aPath);
    QString ExportName() const;
    void SetExportFolder(const QString &aValue) { FExportFolder = aValue; }

    TMsgListTree *Tree() const { return FTree; }
    TRFControl *Pane() const { return FPane; }
    TButton *SendButton() const { return FSendBtn; }
    TButton *DeleteButton() const { return FDelBtn; }
    TCheckBox *SearchCheck() const { return FSearchCheck; }
    TEdit *SearchEdit() const { return FSearchEdit; }
    TCheckBox *UserCheck() const { return FUserCheck; }
    TPopupMenu *Menu() const { return FMenu; }
    TFilterList *Filters() const { return FFilters.get(); }
    // The query of the last full load.
    const TSQLCommand &LastQuery() const { return FQuery; }
    // Rows read from the query so far, and whether it has more.
    Integer CursorPos() const { return FCursorPos; }
    bool CursorEnded() const { return FCursorEnded; }
    void SetLastFocused(Cardinal aSerID, Cardinal aNumID);

protected:
    void Resize() override;

private:
    friend class TMsgListTree;
    TMsgListQuery CurrentQuery() const;
    void LoadNextPage();
    PVirtualNode AddRow(const TMsgListRow &aRow, bool aOnTop);
    TMsgListRow ReadRow(const TBridgeRow &aRow);
    void Scrolled();
    void FocusChanged(TBaseVirtualTree *aSender, PVirtualNode aNode, TColumnIndex aColumn);
    void GetText(TBaseVirtualTree *aSender, PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType aType, QString &aText);
    void PaintText(TBaseVirtualTree *aSender, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType aType);
    void HeaderClick(TVTHeader *aSender, const TVTHeaderHitInfo &aInfo);
    void NodeDblClick(TBaseVirtualTree *aSender, const THitInfo &aInfo);
    void FiltersApplied(TComponent *aSender);
    void ButtonClick(TComponent *aSender);
    void MenuPopup(TComponent *aSender);
    void MenuClick(TComponent *aSender);
    void BusMessage(TComponent *aSender, TMessage &aMessage);
    void NewRowsTimer(TComponent *aSender);
    void UpdateButtons();
    void LayoutTop();
    void MakeTopControls();
    void MakeList();
    void MakeMenu();
    QString FullContent(const TMsgListRow &aRow) const;
    QString UserName(const TMsgListRow &aRow) const;
    QString OwnName() const;

    TMsgController *FMessages = nullptr;
    TBaseCatalogClient *FCatalogClient = nullptr;
    TPanel *FTop = nullptr;
    TButton *FSendBtn = nullptr;
    TButton *FDelBtn = nullptr;
    TCheckBox *FUserCheck = nullptr;
    TWinControl *FUserPicker = nullptr;
    TCheckBox *FSearchCheck = nullptr;
    TEdit *FSearchEdit = nullptr;
    TMsgListTree *FTree = nullptr;
    TSplitter *FSplitter = nullptr;
    TRFControl *FPane = nullptr;
    TPopupMenu *FMenu = nullptr;
    TMenuItem *FMiDelMsg = nullptr;
    TMenuItem *FMiCopy = nullptr;
    TMenuItem *FMiExport = nullptr;
    QString FExportFolder;
    std::unique_ptr<TFilterList> FFilters;
    TSearchFilter *FSearchFilter = nullptr;
    TOneElementFilter *FUserFilter = nullptr;
    std::unique_ptr<TKYTEvents> FBus;
    std::unique_ptr<TTimer> FNewRowsTimer;
    std::vector<std::unique_ptr<TMsgListRow>> FRows;
    TSQLCommand FQuery;
    Integer FCursorPos = 0;
    bool FCursorEnded = true;
    bool FActive = false;
    bool FDescending = true;
    bool FShowElepsis = false;
    bool FLoading = false;
    Cardinal FMaxDate = 0;
    Cardinal FLastSerID = 0;
    Cardinal FLastNumID = 0;
    bool FHasLast = false;
    TMsgListOrder FOrder = mloDate;
};

// The list's tree: tells the frame when the rows scrolled, whatever moved them.
class TMsgListTree : public TExVSTree
{
public:
    explicit TMsgListTree(TFrameViewMsg *aFrame);
    void WndProc(TMessage &aMessage) override;

private:
    TFrameViewMsg *FFrame;
};
