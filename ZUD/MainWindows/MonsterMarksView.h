#pragma once
// The marks of an element in the main window: every mark of the element (or, for the
// all-marks page, of every element) newest first, without paging, under the rows of the
// element's mark folders, each folder showing the highest flag, the earliest reminder and the
// latest change over everything below it. Two buttons in the upper right corner filter by
// flag colour and by reminder (a filtered list is flat). Rows come from MARKS of the history
// database; the view never writes the table: opening, deleting and setting a reminder go to
// the marks feature through the navigation's data. Main thread only.
#include "ZUD/MainWindows/MonsterViews.h"

#include <map>
#include <memory>

class TDarvoNaviData;
class TExPopupMenu;
class TMenuItem;
class TMonsterMarksView;
class TWTSpeedButton;
class TRFIRemindButton;

// The flag of a mark (MRK_FLAG_COLOR): 0 none, 1 blue, 2 black, 3 yellow, 4 red. Out of range
// gives entry 0.
QString MarkFlagImageName(Integer aFlag);
QString MarkColorFilterImageName(Integer aColor);
QString MarkColorFilterCaption(Integer aColor);
QString MarkRemindFilterImageName(Integer aKind);
QString MarkRemindFilterCaption(Integer aKind);

// The item group of one mark.
class TRFIMark : public TKYTMsgItems
{
public:
    TRFIMark(TRFItems *aParent, Integer aSerID, Integer aNumID);
    QString ClassName() const override { return QStringLiteral("TRFIMark"); }
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;
    bool FillParaStyle(TRFParaStyle &aStyle) const override;

    // The first mark child of aParent with the server ids, or, for a mark without server ids
    // yet (aSerID 0 while aIncrementID > 0), whose number is that increment; nullptr for none.
    static TRFIMark *findItemWith(TRFItems *aParent, Integer aSerID, Integer aNumID, Integer aIncrementID);
    // The item itself or its nearest enclosing mark.
    static TRFIMark *findParent(TRFItem *aItem);
    // "owner / folder / sub-folder": the owner's view name, then " / " and the view name of
    // every folder level from the top; the owner's name alone without a folder; empty for
    // neither.
    static QString getPathToRoot(TBaseElement *aOwnerEl, TBaseElement *aFolderEl);
    QString pathToRoot() const { return getPathToRoot(FOwnerElement, FFolder); }

    Byte FFlag = 0;
    TBaseElement *FFolder = nullptr;
    // The element the mark is about (the item's own view owner is TRFItems::Owner()).
    TBaseElement *FOwnerElement = nullptr;
    Cardinal FDateRemind = 0;
    // The view's clock when the row is drawn (nullptr: the system's).
    Int64 (*Clock)() = nullptr;
};

enum TMarkFolderProp : unsigned { rfmfpRootUp = 1 };

// One folder row; the header of the folder shown carries rfmfpRootUp.
class TRFIMarkFolder : public TRFIMark
{
public:
    explicit TRFIMarkFolder(TRFItems *aParent) : TRFIMark(aParent, 0, 0) {}
    QString ClassName() const override { return QStringLiteral("TRFIMarkFolder"); }
    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    bool IsRootUp() const { return (FProps & rfmfpRootUp) != 0; }
    unsigned FProps = 0;
};

// The flag colour and reminder filter of the view with its two buttons.
class TMarksFilter
{
public:
    explicit TMarksFilter(TMonsterMarksView *aOwner);
    ~TMarksFilter();

    void setValues(Byte aColorValue, Byte aDateValue, bool aRunOnChange);
    void loadFromParams(const QString &aParams);
    bool getIsAvailable() const;
    bool getIsActive() const;
    bool getIgnoreFolders() const;
    // -1 the mark is filtered out, 0 it waits for its reminder (the due-only filter), 1 shown.
    Integer checkMark(Byte aColor, Cardinal aDateRemind) const;
    void updateButtons();
    void doOnChange();
    void OnMenuItemClick(TComponent *aSender);

    Byte Color() const { return FColor; }
    Byte DateRemindKind() const { return FDateRemindKind; }
    TWTSpeedButton *BtnChooseColor() const { return FBtnChooseColor; }
    TWTSpeedButton *BtnChooseRemind() const { return FBtnChooseRemind; }
    TExPopupMenu *PopupColor() const { return FPopupColor.get(); }
    TExPopupMenu *PopupRemind() const { return FPopupRemind.get(); }

private:
    TWTSpeedButton *MakeButton(const QString &aImage, const QString &aBlinkImage, const QString &aHint, TExPopupMenu *aMenu);
    void OnButtonPaint(TComponent *aSender);

    Byte FColor = 0;
    Byte FDateRemindKind = 0;
    TMonsterMarksView *FMonster;
    std::unique_ptr<TExPopupMenu> FPopupColor;
    std::unique_ptr<TExPopupMenu> FPopupRemind;
    TWTSpeedButton *FBtnChooseColor = nullptr;  // child of the view
    TWTSpeedButton *FBtnChooseRemind = nullptr; // child of the view
    TLifetime FLifetime;
};

// The drop-down reminder picker a mark's reminder button opens (the window services'
// picker); the view hands it the mark and hears the new time through OnReminderPicked.
class TMarkReminderPicker
{
public:
    virtual ~TMarkReminderPicker() = default;
    virtual void DropDown(TControl *aUnder, Cardinal aDateRemind, Integer aSerID, Integer aNumID) = 0;
};

class TMonsterMarksView : public TMonsterBaseView
{
public:
    explicit TMonsterMarksView(TWinControl *aParent);
    ~TMonsterMarksView() override;

    void SetSelectedElement(TBaseElement *aElement) override;
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg) override;
    void setExParams(const QString &aParams) override;
    TSQLCommand getSqlString(bool aOnlyNew) const override;
    TSQLCommand getSqlSearchString(const QString &aText) const override;
    TKYTMsgItems *ShowMsgEx(const TBridgeRow &aRow, bool aToTheBottom, bool aNoCompact) override;
    void ADOSelectTop() override {}
    void doFormatAndScroll() override;
    void UpdateFloatButtons() override;
    void RealignFloatButtons() override;
    void DoLinkClick(TRFItem *aItem) override;
    bool DoItemClick(Integer aHitResult, Integer X, Integer Y, TRFItem *aItem) override;
    void DoBeforeRemoveItem(TRFItem *aItem) override;
    void Clear() override;
    // A search hit: the mark already shown is scrolled to (nothing is loaded).
    void findAndScrollToMsg(const TKYTMsgIDDate &aMsg) override;
    // While the sticky header row is first, the band of its height at the top of the view
    // is that row, wherever the list is scrolled.
    Integer GetIsPointIn(Integer X, Integer Y, TRFItem *&aNearItem) override;

    void reloadFolders();
    void fillMarkItem(TRFIMark *aItem, const TBridgeRow &aRow);
    // The scroll to one mark (nothing is loaded).
    void findAndScrollToMark(Integer aSerID, Integer aNumID);

    TBaseElement *SelectedFolderElement() const { return FSelFolderElement; }
    TBaseElement *SelectedMarkFolder() const override { return FSelFolderElement; }
    void SetSelectedFolder(TBaseElement *aFolder) { FSelFolderElement = aFolder; }
    TMarksFilter *filter() const { return FMarksFilter.get(); }
    bool IsAllMarksElement() const;
    TExPopupMenu *PopupMenuMarks() const { return FPopupMenuMarks.get(); }
    TMenuItem *MiOpenMark() const { return FMiOpenMark; }
    TMenuItem *MiDeleteMark() const { return FMiDeleteMark; }
    // The mark whose menu opened last.
    TRFIMark *LastMenuMark() const { return FLastMenuMark; }
    // The reminder button of a mark was clicked; the picker, when there is one, drops down.
    void OnReminderButton(TRFItem *aButton);
    // The picker's new time for a mark shown here: the row shows it, the store keeps it.
    void OnReminderPicked(Integer aSerID, Integer aNumID, Cardinal aDate);
    // The menu's commands on a mark.
    void OpenMark(TRFIMark *aMark);
    void DeleteMark(TRFIMark *aMark, bool aAsk);

    // The view's own picker unless another is set (not owned).
    TMarkReminderPicker *ReminderPicker = nullptr;
    TWTSpeedButton *FakeRemindButton() const { return FFakeRemindButton; }
    // The clock the reminders are judged by (nullptr: the system's UTC clock).
    Int64 (*Clock)() = nullptr;
    Int64 NowUTC() const;

private:
    const TDarvoNaviData *NaviData() const;
    // The list's paragraph: the page's, at most 702 px wide.
    void ApplyListWidth();
    Integer FListParaID = -1;
    void OnMenuClick(TComponent *aSender);
    TRFIMarkFolder *AddFolderRow(TBaseElement *aFolder, bool aHeader, Integer aIndex,
                                 const std::map<Integer, Integer> &aFlags, const std::map<Integer, Integer> &aReminds,
                                 const std::map<Integer, Integer> &aDates);

    std::unique_ptr<TExPopupMenu> FPopupMenuMarks;
    TMenuItem *FMiOpenMark = nullptr;
    TMenuItem *FMiDeleteMark = nullptr;
    std::unique_ptr<TMarksFilter> FMarksFilter;
    TBaseElement *FSelFolderElement = nullptr;
    TWTSpeedButton *FFakeRemindButton = nullptr; // hidden child the picker drops down from
    TRFIMark *FLastMenuMark = nullptr;
    std::unique_ptr<TMarkReminderPicker> FOwnReminderPicker;
    TLifetime FMarksLifetime;
};
