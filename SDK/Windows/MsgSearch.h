#pragma once
// Searching inside a conversation: the hits of one search (TKYTMsgResultList), newest first,
// and the search bar a view places at its top (TRFISearchMsgFilter): the text entry, the
// "n из m" counter with its up and down buttons, search, global search and close. Positions
// count from 1 = the newest hit; "up" goes to older hits. Main thread only.
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFLinearLayout.h"
#include "SDK/UnitSortList.h"

#include <memory>
#include <unordered_map>
#include <vector>

class TRFIDiv;
class TRFICaption;

// A message id with its date (UTC Unix seconds).
class TKYTMsgIDDate : public TKYTMsgID
{
public:
    TKYTMsgIDDate(Integer aSerID, Cardinal aNumID, Cardinal aDate) : TKYTMsgID(aSerID, aNumID), date(aDate) {}
    Cardinal date;
};

class TKYTMsgResultList
{
public:
    explicit TKYTMsgResultList(TBase2IntIDObj *aElement) : FElement(aElement) {}
    virtual ~TKYTMsgResultList() = default;

    // A known pair keeps its first date.
    void add(Integer aSerID, Cardinal aNumID, Cardinal aDate);
    bool Contains(Integer aSerID, Cardinal aNumID) const;
    // Newest first: date descending, then number id descending.
    void done();
    Integer Count() const { return static_cast<Integer>(FDateOrderList.size()); }
    // The hit at a 1-based position; nullptr outside 1..count.
    const TKYTMsgIDDate *getItemMsgByPosition(Integer aPosition) const;
    // The position of the hit at or before aDate: 1 for a date at or after the newest hit
    // (or a single hit), the count for one at or before the oldest, 0 when empty.
    Integer getPosition(Cardinal aDate) const;
    // A hit's own position (-2 when not in the date list); anything else by its date.
    Integer getPositionID(Integer aSerID, Cardinal aNumID, Cardinal aDate) const;

    TBase2IntIDObj *Element() const { return FElement; }
    QString FSearchText;
    QString FSnowbollWord;

protected:
    // Every hit once, in the order the filler left them (done() sorts them newest first).
    std::vector<std::unique_ptr<TKYTMsgIDDate>> FDateOrderList;

private:
    static quint64 Key(Integer aSerID, Cardinal aNumID)
    {
        return (quint64(quint32(aSerID)) << 32) | aNumID;
    }
    std::unordered_map<quint64, Integer> FResults;
    TBase2IntIDObj *FElement;
};

class TRFISearchMsgFilter : public TRFILinearLayout
{
public:
    explicit TRFISearchMsgFilter(TRFItems *aParent);
    ~TRFISearchMsgFilter() override;
    QString ClassName() const override { return QStringLiteral("TRFISearchMsgFilter"); }

    // Builds the bar (added to aItems when that is its parent and it is not there yet). The
    // global-search button is made whatever aWithGlobButton says.
    void init(TRFItems *aItems, bool aWithGlobButton, TRFItemEvent aBtnOnClickEvent);
    void setNewResults(Integer aTotalCount, Integer aNewPosition);
    void SetCurrentResultPosition(Integer aPosition);
    // The next older hit, from the oldest back to the newest; only with two hits or more.
    bool runUp();
    QString getSearchStrLowerCase();
    bool trySetEditControlFocus();
    void updateCaptions();
    QString GetText() const override;

    Integer TotalCountResult() const { return FTotalCountResult; }
    Integer CurrentResultPosition() const { return FCurrentResultPosition; }
    TRFIButton *SearchButton() const { return FSearchButton; }
    TRFIButton *GoToGlobalButton() const { return FGoToGlobalButton; }
    TRFIButton *CloseButton() const { return FCloseButton; }
    TRFIEditText *Edit() const { return FEdit; }
    TRFIDiv *ResultsNavi() const { return FResultsNavi; }
    TRFICaption *CountCaption() const { return FCountCaption; }
    TRFIButton *BtnUp() const { return FBtnUp; }
    TRFIButton *BtnDown() const { return FBtnDown; }
    TRFItemEvent FOnButtonsClick;

private:
    void OnRFISearchMsgFilterInnerEvent(TRFItem *aSender);
    TRFIButton *AddImageButton(TRFItems *aParent, const QString &aImage, Integer aWeight);
    void Reformat();

    TRFIButton *FSearchButton = nullptr;
    TRFIButton *FGoToGlobalButton = nullptr;
    TRFIButton *FCloseButton = nullptr;
    TRFIEditText *FEdit = nullptr;
    TRFIDiv *FResultsNavi = nullptr;
    TRFICaption *FCountCaption = nullptr;
    TRFIButton *FBtnUp = nullptr;
    TRFIButton *FBtnDown = nullptr;
    TRFIDiv *FISearch = nullptr;
    Integer FTotalCountResult = 0;
    Integer FCurrentResultPosition = 0;
};
