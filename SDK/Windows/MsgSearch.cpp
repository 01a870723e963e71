/*
 * Keeps the hits of one search in display order and runs the bar that steps through them. A filler
 * adds hits and then calls done(), because the position lookups by date count on the sorted order.
 * The bar holds just two numbers, the total and the current position, and knows nothing of the
 * list; its owner passes them in through setNewResults. Clicks and text changes go through one
 * inner handler, which moves the position where needed and then calls the owner's handler.
 */
#include "SDK/Windows/MsgSearch.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFStatic.h"
#include "SDK/RichView/RFStyles.h"
#include "platform/ui/StdCtrls.h"

#include <algorithm>

// ---------------------------------------------------------------- TKYTMsgResultList

void TKYTMsgResultList::add(Integer aSerID, Cardinal aNumID, Cardinal aDate)
{
    // The key holds the series id in the upper 32 bits and the number id in the lower ones: 2 and
    // 5 give 2 * 4294967296 + 5 = 8589934597. The date is not part of it, so the same message with
    // another date is still a duplicate.
    const quint64 key = Key(aSerID, aNumID);
    if (FResults.contains(key))
        return;
    FResults.emplace(key, Count());
    FDateOrderList.push_back(std::make_unique<TKYTMsgIDDate>(aSerID, aNumID, aDate));
}

bool TKYTMsgResultList::Contains(Integer aSerID, Cardinal aNumID) const
{
    return FResults.contains(Key(aSerID, aNumID));
}

void TKYTMsgResultList::done()
{
    // Hits dated 100 (id 7), 100 (id 9) and 200 (id 1) come out as 200/1, 100/9, 100/7. The series
    // id is not compared, so hits equal in date and number id keep the order they were added in,
    // which is why the sort is a stable one.
    std::stable_sort(FDateOrderList.begin(), FDateOrderList.end(), [](const auto &a, const auto &b) {
        if (a->date != b->date)
            return a->date > b->date;
        return a->NumID > b->NumID;
    });
}

const TKYTMsgIDDate *TKYTMsgResultList::getItemMsgByPosition(Integer aPosition) const
{
    if (aPosition < 1 || aPosition > Count())
        return nullptr;
    // The list still owns the hit. Sorting moves the owning pointers and not the objects, so a
    // pointer handed out here outlives a later done().
    return FDateOrderList[static_cast<size_t>(aPosition - 1)].get();
}

Integer TKYTMsgResultList::getPosition(Cardinal aDate) const
{
    const Integer n = Count();
    if (n == 0)
        return 0;
    // From here on the list must be sorted: front() is taken as the newest date and back() as the
    // oldest.
    if (n == 1 || aDate >= FDateOrderList.front()->date)
        return 1;
    // With dates 50, 40, 30, a date of 45 stops at 40 and gives 2. A date of 30 or less skips the
    // loop and gives 3, the oldest hit.
    if (aDate > FDateOrderList.back()->date) {
        for (Integer i = 0; i < n; ++i)
            if (FDateOrderList[static_cast<size_t>(i)]->date <= aDate)
                return i + 1;
    }
    return n;
}

Integer TKYTMsgResultList::getPositionID(Integer aSerID, Cardinal aNumID, Cardinal aDate) const
{
    // A message that is not a hit still gets a usable place, the one its date would lead to.
    if (!Contains(aSerID, aNumID))
        return getPosition(aDate);
    for (Integer i = 0; i < Count(); ++i) {
        const TKYTMsgIDDate &m = *FDateOrderList[static_cast<size_t>(i)];
        if (m.SerID == aSerID && m.NumID == aNumID)
            return i + 1;
    }
    return -2;
}

// ---------------------------------------------------------------- TRFISearchMsgFilter

TRFISearchMsgFilter::TRFISearchMsgFilter(TRFItems *aParent) : TRFILinearLayout(aParent)
{
    // The buttons' pictures come from the shared 16-px set, kept while the bar lives.
    AcquireResourceImages(16);
    SetPropertys(TDrawItemProps{dipLinkInList, dipLineStarted, dipLineBreak});
}

TRFISearchMsgFilter::~TRFISearchMsgFilter()
{
    // Pairs with the acquire in the constructor; the size must be the same in both.
    ReleaseResourceImages(16);
}

QString TRFISearchMsgFilter::GetText() const
{
    // The edit exists only after init(), so until then the text is empty.
    return FEdit ? FEdit->getEditText() : QString();
}

TRFIButton *TRFISearchMsgFilter::AddImageButton(TRFItems *aParent, const QString &aImage, Integer aWeight)
{
    TRFIButton *b = TRFIButton::addButton(aParent, QString(), DefRFStyleIds().DefTextWhite, rfbdsStaticLinkButton);
    b->SetImageList(GetResourceImageList16(16));
    b->SetImageIndex(GetResourceImageIndex(aImage, 0, 16));
    b->SetHint(aImage);
    b->OnClick = TRFItemEvent(this, &TRFISearchMsgFilter::OnRFISearchMsgFilterInnerEvent);
    // The weight matters only in a linear layout. Under another kind of parent the button is made
    // without a cell of its own and aWeight is ignored.
    if (auto *layout = dynamic_cast<TRFILinearLayout *>(aParent))
        layout->addCellItem(b, aWeight);
    return b;
}

void TRFISearchMsgFilter::init(TRFItems *aItems, bool, TRFItemEvent aBtnOnClickEvent)
{
    FOnButtonsClick = aBtnOnClickEvent;
    if (aItems && aItems == Parent() && aItems->IndexOf(this) < 0)
        aItems->AddItem(this, true);
    // Local paragraph styles belong to a view, so without one the bar is still built, but without
    // its colours and margins.
    auto *view = dynamic_cast<TRFControl *>(OwnerControl());
    if (view) {
        TRFParaStyle ps;
        InitParaStyle(ps);
        ps.BackColor = RGBColor(0, 102, 133);
        ps.LayoutWidth = rflFillParent;
        ps.LayoutHeight = rflWrapContent;
        ps.MinHeight = 22;
        ps.VAlign = rfvaCenter;
        SetParaID(view->addLocalParaStyleNo(ps));
    }
    // The cells are added in the order global search, text field, search, counter, close; moving a
    // block here moves its cell in the bar.
    FGoToGlobalButton = AddImageButton(this, QStringLiteral("SVG_SEARCH_GLOBAL"), 0);

    FISearch = new TRFIDiv(this);
    FISearch->SetParaID(RFParaPlain);
    if (view) {
        // The white rounded field the text is typed into.
        TRFParaStyle ps;
        InitParaStyle(ps);
        ps.Margin = Rect(2, 6, 6, 5);
        ps.TextMargin = Rect(2, 1, 3, 3);
        ps.BackColor = clWhite;
        ps.BorderStyle = rfbsRoundRect;
        ps.roundCornersDiameter = 7;
        FISearch->SetParaID(view->addLocalParaStyleNo(ps));
    }
    FISearch->setBreakLineInfo(false, false);
    // The field is the one cell with weight 1; the buttons and the counter block pass 0.
    addCellItem(FISearch, 1);
    FISearch->SetBgColor(clWhite);
    FISearch->SetMinHeight(10);
    FISearch->SetMinWidth(180);
    FISearch->SetVAlign(rfvaCenter);
    FISearch->setLayoutWH(rflFillParent, rflWrapContent);
    // The cast relies on the factory passed as the last argument, which makes the button item an
    // edit item.
    FEdit = static_cast<TRFIEditText *>(
        TRFIButton::addButton(FISearch, QString(), DefRFStyleIds().DefTextBlack, rfbdsNone, TRFIEditText::Create));
    FEdit->SetIndent(4);
    // The edit takes the whole white field, not the least width of an edit item: the text
    // typed must show beyond its first letters.
    if (view) {
        TRFParaStyle ps;
        InitParaStyle(ps);
        ps.LayoutWidth = rflFillParent;
        FEdit->SetParaID(view->addLocalParaStyleNo(ps));
    }
    FEdit->Include(dipFillParent);
    // Typing arrives in the same handler as the clicks, so the owner's handler has to tell the
    // senders apart.
    FEdit->OnTextChanged = TRFItemEvent(this, &TRFISearchMsgFilter::OnRFISearchMsgFilterInnerEvent);

    // The button stands beside the white field, on the dark band: the header's white
    // magnifier reads there (the grey one of a white field does not, 1.2:1).
    FSearchButton = AddImageButton(this, QStringLiteral("SVG_SEARCH_MENU_WHITE"), 0);

    FResultsNavi = new TRFIDiv(this);
    FResultsNavi->SetParaID(RFParaPlain);
    FResultsNavi->setBreakLineInfo(false, false);
    addCellItem(FResultsNavi, 0);
    FResultsNavi->SetStrTag(QStringLiteral("result.navi"));
    FResultsNavi->SetContentMargin(Rect(2, 0, 2, 2));
    FResultsNavi->SetMinHeight(32);
    FResultsNavi->SetVAlign(rfvaCenter);
    FResultsNavi->setLayoutWH(rflWrapContent, rflWrapContent);
    // The counter stays hidden until updateCaptions() sees a total above 0.
    FResultsNavi->setVisible(false);
    FCountCaption = TRFICaption::addCaption(FResultsNavi, QString(), DefRFStyleIds().DefTextWhite);
    FBtnDown = AddImageButton(FResultsNavi, QStringLiteral("SVG_SEARCH_BTN_ROUND_DOWN"), 0);
    FBtnDown->SetImageIndexDisabled(GetResourceImageIndex(QStringLiteral("SVG_SEARCH_BTN_ROUND_DOWN_DARK"), 0, 16));
    FBtnUp = AddImageButton(FResultsNavi, QStringLiteral("SVG_SEARCH_BTN_ROUND_UP"), 0);
    FBtnUp->SetImageIndexDisabled(GetResourceImageIndex(QStringLiteral("SVG_SEARCH_BTN_ROUND_UP_DARK"), 0, 16));
    FBtnUp->SetIndent(8);

    FCloseButton = AddImageButton(this, QStringLiteral("SVG_SEARCH_CLOSE"), 0);
    Reformat();
}

void TRFISearchMsgFilter::Reformat()
{
    Changed();
}

void TRFISearchMsgFilter::setNewResults(Integer aTotalCount, Integer aNewPosition)
{
    FTotalCountResult = aTotalCount;
    // Position 0 means that no hit is current. A total of 5 with position 7 is stored as 0: the
    // counter starts at 0, Down is disabled, and the first Up goes to hit 1.
    FCurrentResultPosition = (aNewPosition >= 1 && aNewPosition <= aTotalCount) ? aNewPosition : 0;
    updateCaptions();
}

void TRFISearchMsgFilter::SetCurrentResultPosition(Integer aPosition)
{
    // A position that is out of range or already current changes nothing. The owner's handler is
    // not called from here, so the owner can set the position without getting an event back.
    if (aPosition < 1 || aPosition > FTotalCountResult || aPosition == FCurrentResultPosition)
        return;
    FCurrentResultPosition = aPosition;
    updateCaptions();
}

bool TRFISearchMsgFilter::runUp()
{
    if (getVisibility() != 1 || FTotalCountResult < 2)
        return false;
    // At 3 of 3 the next position is 1, whereas a click on the Up button stops at the last hit.
    FCurrentResultPosition = FCurrentResultPosition >= FTotalCountResult ? 1 : FCurrentResultPosition + 1;
    updateCaptions();
    // Calls the owner directly, with Up as the sender. Going through the inner handler would move
    // the position a second time.
    FOnButtonsClick(FBtnUp);
    return false;
}

QString TRFISearchMsgFilter::getSearchStrLowerCase()
{
    return GetText().trimmed().toLower();
}

bool TRFISearchMsgFilter::trySetEditControlFocus()
{
    if (getVisibility() != 1 || !FEdit || !FEdit->EditControl())
        return false;
    TEdit *e = FEdit->EditControl();
    // The whole text is selected first, so that typing replaces the previous search.
    e->SelectAll();
    if (!e->CanFocus())
        return false;
    e->SetFocus();
    return true;
}

void TRFISearchMsgFilter::updateCaptions()
{
    // Nothing to update before init() has built the counter block.
    if (!FResultsNavi)
        return;
    FResultsNavi->setVisible(FTotalCountResult > 0);
    if (FTotalCountResult > 0) {
        // At 1 of 5 Down is off and Up is on; at 5 of 5 it is the other way round.
        FBtnDown->SetEnabled(FCurrentResultPosition > 1);
        FBtnUp->SetEnabled(FCurrentResultPosition < FTotalCountResult);
        FCountCaption->SetCaption(QStringLiteral("%1 из %2").arg(FCurrentResultPosition).arg(FTotalCountResult));
    }
    Reformat();
}

void TRFISearchMsgFilter::OnRFISearchMsgFilterInnerEvent(TRFItem *aSender)
{
    // The position moves before the owner is called, so the owner's handler already reads the new
    // one.
    if (aSender == FBtnUp) {
        if (FCurrentResultPosition < FTotalCountResult) {
            ++FCurrentResultPosition;
            updateCaptions();
        }
    } else if (aSender == FBtnDown) {
        if (FCurrentResultPosition > 1) {
            --FCurrentResultPosition;
            updateCaptions();
        }
    }
    FOnButtonsClick(aSender);
}
