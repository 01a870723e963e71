/*
 * Shows the messages or board posts of an element in a plain panel with a search line, loading
 * them in batches as the user scrolls. The messages view and the boards view are thin fronts over
 * the same kind of panel, which holds the element, filters, sort order and activity. The panel's
 * Reload takes a source from the message store, narrows it by the search, reverses it if asked and
 * hands it over to the conversation, which owns it from then on. While FFilterUpdates is above
 * zero, changes in the search controls do not reload. The view factory and the store may both be
 * absent.
 */
#include "ZUD/CatalogWindows/FormHistoryViews.h"

#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/Scaled.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/CatalogWindows/CatalogWindowsServices.h"
#include "ZUD/UIServices/KytLinks.h"
#include "platform/Messages.h"
#include "platform/ui/StdCtrls.h"

#include <QDateTime>

#include <algorithm>

namespace {

// The view asks itself for the next batch once the scroll that brought it near the end of
// what it holds is over.
constexpr UINT CM_HISTORY_LOAD_MORE = WM_USER + 0x0751;

// The messages of a source whose text holds a search text, in the source's order.
class THistorySearchSource : public THistoryMsgSource
{
public:
    THistorySearchSource(std::unique_ptr<THistoryMsgSource> aAll, const QString &aText) : FAll(std::move(aAll))
    {
        // The whole source is read once here and the positions of the matches are kept, so matches
        // at 2 and 5 become messages 0 and 1. Messages the source gains later are not searched.
        for (Integer i = 0; i < FAll->Count(); ++i)
            if (FAll->Message(i).Text.contains(aText, Qt::CaseInsensitive))
                FIndexes.push_back(i);
    }
    Integer Count() const override { return static_cast<Integer>(FIndexes.size()); }
    // at() throws for an index outside the matches instead of reading past them.
    THistoryMsg Message(Integer aIndex) const override { return FAll->Message(FIndexes.at(static_cast<size_t>(aIndex))); }

private:
    std::unique_ptr<THistoryMsgSource> FAll;
    std::vector<Integer> FIndexes;
};

// The newest message first.
class THistoryReversedSource : public THistoryMsgSource
{
public:
    explicit THistoryReversedSource(std::unique_ptr<THistoryMsgSource> aAll) : FAll(std::move(aAll)) {}
    Integer Count() const override { return FAll->Count(); }
    // With 10 messages, index 0 reads message 9 and index 9 reads message 0.
    THistoryMsg Message(Integer aIndex) const override { return FAll->Message(FAll->Count() - 1 - aIndex); }

private:
    std::unique_ptr<THistoryMsgSource> FAll;
};

} // namespace

// Both live in the catalogue windows' set; clearing one with no set is a no-op.
void SetHistoryViewFactory(THistoryViewFactory *aFactory)
{
    if (TCatalogWindowsServices *set = aFactory ? &TCatalogWindowsServices::Required() : TCatalogWindowsServices::Current())
        set->HistoryViewFactory = aFactory;
}

// With no factory the window makes its plain views.
THistoryViewFactory *HistoryViewFactory()
{
    TCatalogWindowsServices *set = TCatalogWindowsServices::Current();
    return set ? set->HistoryViewFactory : nullptr;
}

void SetHistoryMsgStore(THistoryMsgStore *aStore)
{
    if (TCatalogWindowsServices *set = aStore ? &TCatalogWindowsServices::Required() : TCatalogWindowsServices::Current())
        set->HistoryMsgStore = aStore;
}

// Reload asks for the store each time, so one set later is used from the next reload on.
THistoryMsgStore *HistoryMsgStore()
{
    TCatalogWindowsServices *set = TCatalogWindowsServices::Current();
    return set ? set->HistoryMsgStore : nullptr;
}

// ---------------------------------------------------------------- THistoryConversationView

THistoryConversationView::THistoryConversationView(TComponent *aOwner) : TRFControl(aOwner)
{
    // The shared styles have to be set up before the next line fetches them.
    InitDefRFStyles();
    SetStyles(GetDefRFStyles());
    SetColor(kHistoryConversationLooks.Background);
    drawLinkInfo.onlyTextStyle = -1;
}

THistoryConversationView::~THistoryConversationView() = default;

void THistoryConversationView::SetSource(std::unique_ptr<THistoryMsgSource> aSource, bool aTopDown)
{
    FSource = std::move(aSource);
    FTopDown = aTopDown;
    // The loaded messages are the range from FFirstLoaded up to, but not including, FEndLoaded,
    // empty at first. Top-down it starts at 0 and grows at its end. Otherwise it starts at the
    // count and grows towards 0: of 500 messages, a batch of 50 would take 450 to 499.
    FFirstLoaded = FEndLoaded = (FSource && !FTopDown) ? FSource->Count() : 0;
    // A request posted for the old source may still arrive; it then only makes LoadMore check
    // whether the new one needs more.
    FLoadPosted = false;
    BeginUpdate();
    Items()->Clear();
    EndUpdate();
    // NeedsMore measures from the scroll position, so the old source's position must not carry
    // over.
    ScrollTo(0);
    if (!FSource || FSource->Count() == 0) {
        ShowEmpty();
        return;
    }
    LoadMore(kHistoryConversationLooks.ScreensAhead);
    // Filled from the top, the view opens at the first message, otherwise at the last.
    ScrollTo(FTopDown ? 0 : TotalHeight());
}

Integer THistoryConversationView::LoadedCount() const
{
    return FEndLoaded - FFirstLoaded;
}

void THistoryConversationView::ShowEmpty()
{
    const TRFDefStyleIds &def = DefRFStyleIds();
    BeginUpdate();
    TRFItems *para = Items()->AddParagraph(def.DefParaCenterMargin1);
    para->AddText(kHistoryConversationLooks.EmptyText, def.DefTextGrey, -1, true);
    EndUpdate();
}

void THistoryConversationView::AddMessage(const THistoryMsg &aMsg, bool aOnTop)
{
    const TRFDefStyleIds &def = DefRFStyleIds();
    TRFItems *para = Items()->AddParagraph(aMsg.Outgoing ? def.DefParaOutgoingMsg1 : def.DefParaIncomingMsg1, !aOnTop);
    para->AddText(aMsg.Sender, def.DefTextBlueBold, -1, true);
    // The date counts seconds since the start of 1970 UTC and is shown in local time.
    const QString time = QDateTime::fromSecsSinceEpoch(aMsg.Date).toString(kHistoryConversationLooks.TimeFormat);
    para->AddText(QStringLiteral("  ") + time, def.DefTextGreySmall, -1, false);
    // Addresses in the text are links: a click opens them through the edit services.
    if (aMsg.Text.isEmpty())
        para->AddText(QStringLiteral(" "), def.DefTextBlack, -1, true);
    else
        AddTextWithLinks(para, aMsg.Text, def.DefTextBlack, true, false, -1, false);
}

bool THistoryConversationView::NeedsMore(Integer aScreens) const
{
    if (!FSource)
        return false;
    // A view that has no height yet counts as one pixel high, so the threshold does not drop to
    // zero.
    const Integer client = std::max<Integer>(ClientHeight(), 1);
    // Top-down, what lies below the screen counts: with a height of 600, two screens, a total of
    // 3000 and a scroll of 1500, 900 pixels remain, fewer than 1200, so more is needed. Otherwise
    // the space above the screen counts, which is the scroll position itself.
    if (FTopDown)
        return FEndLoaded < FSource->Count() &&
               TotalHeight() - (ScrollY() + ClientHeight()) < client * aScreens;
    return FFirstLoaded > 0 && ScrollY() < client * aScreens;
}

Integer THistoryConversationView::LoadMore(Integer aScreens)
{
    // FLoading stops a nested load, as the updating and scrolling below may lead to further
    // notifications.
    if (!FSource || FLoading)
        return 0;
    FLoading = true;
    Integer taken = 0;
    try {
        // Batch by batch until the messages beyond the view fill aScreens screens.
        while (NeedsMore(aScreens)) {
            const Integer left = FTopDown ? FSource->Count() - FEndLoaded : FFirstLoaded;
            if (left <= 0)
                break;
            const Integer oldTotal = TotalHeight();
            const Integer oldScroll = ScrollY();
            // At least one message is taken, so the loop moves on even with a batch size of 0.
            const Integer batch = std::min(left, std::max<Integer>(kHistoryConversationLooks.Batch, 1));
            BeginUpdate();
            for (Integer i = 0; i < batch; ++i) {
                // Going backwards, each message is put above the one loaded before it, so the
                // paragraphs stay in the source's order.
                if (FTopDown)
                    AddMessage(FSource->Message(FEndLoaded++), false);
                else
                    AddMessage(FSource->Message(--FFirstLoaded), true);
            }
            EndUpdate();
            taken += batch;
            // Messages added above push the content down, so the scroll follows: 900 pixels added
            // at a scroll of 100 give 1000. Messages added below need no correction.
            const Integer grown = TotalHeight() - oldTotal;
            // What was on the screen stays where it was.
            if (!FTopDown)
                ScrollTo(oldScroll + grown);
            // Nothing measured (no room yet): the next scroll asks again.
            if (grown <= 0)
                break;
        }
    } catch (...) {
        // Cleared on this path too, since a flag left set would block later loading. The count
        // returned covers completed batches only.
        FLoading = false;
        LogException(QStringLiteral("THistoryConversationView.LoadMore"), std::current_exception(), QString());
        return taken;
    }
    FLoading = false;
    return taken;
}

void THistoryConversationView::NotifyVisibleItems(bool aByUserAction)
{
    TRFControl::NotifyVisibleItems(aByUserAction);
    // FLoadPosted keeps a single request in the queue, however many notifications one scroll
    // brings.
    if (FLoading || FLoadPosted || !NeedsMore(kHistoryConversationLooks.ScreensAhead))
        return;
    FLoadPosted = true;
    PostMessage(Handle(), CM_HISTORY_LOAD_MORE, 0, 0);
}

void THistoryConversationView::WndProc(TMessage &aMessage)
{
    if (aMessage.Msg == CM_HISTORY_LOAD_MORE) {
        // Cleared before loading, so that a later scroll can post the next request.
        FLoadPosted = false;
        LoadMore(kHistoryConversationLooks.ScreensAhead);
        return;
    }
    TRFControl::WndProc(aMessage);
}

// ---------------------------------------------------------------- THistoryPlainView

THistoryPlainView::THistoryPlainView(TComponent *aOwner, bool aBoards) : TCustomPanel(aOwner), FBoards(aBoards)
{
    SetBevelOuter(bvNone);
    ShowCaption = false;
    FTop = new TPanel(this);
    FTop->SetParent(this);
    FTop->SetAlign(alTop);
    FTop->SetBevelOuter(bvNone);
    FTop->ShowCaption = false;
    // A provisional height; LayoutTop sets the real one from the density.
    FTop->SetHeight(30);
    FTitle = new TLabel(this);
    FTitle->SetParent(FTop);
    FSearchEdit = new TEdit(this);
    FSearchEdit->SetParent(FTop);
    FSearchEdit->Name = QStringLiteral("edSearch");
    FSearchCheck = new TCheckBox(this);
    FSearchCheck->SetParent(FTop);
    FSearchCheck->SetCaption(QStringLiteral("Поиск"));
    FSearchCheck->Name = QStringLiteral("cbSearch");
    FSearchCheck->OnClick = TNotifyEvent(this, &THistoryPlainView::SearchChanged);
    FSearchEdit->OnChange = TNotifyEvent(this, &THistoryPlainView::SearchChanged);
    FConversation = new THistoryConversationView(this);
    FConversation->SetParent(this);
    FConversation->SetAlign(alClient);
    LayoutTop();
}

QString THistoryPlainView::Title() const
{
    if (!FElement)
        return FBoards ? QStringLiteral("Ленты") : QStringLiteral("Сообщения");
    return FElement->GetViewName();
}

void THistoryPlainView::Resize()
{
    TCustomPanel::Resize();
    LayoutTop();
}

void THistoryPlainView::LayoutTop()
{
    // A resize may arrive while the constructor is still making the controls. The check box is the
    // last made of those placed here, so testing it covers the title and the edit as well.
    if (!FTop || !FSearchCheck)
        return;
    const Integer ppi = CurrentPPI();
    const Integer margin = ScaleFrom96(ppi, 6);
    const Integer gap = ScaleFrom96(ppi, 8);
    const Integer editWidth = ScaleFrom96(ppi, 160);
    const Integer checkWidth = ScaleFrom96(ppi, 70);
    const Integer editHeight = ScaleFrom96(ppi, 22);
    // At 96 dpi the bar is 22 + 2 * 6 = 34 high, at 144 dpi 33 + 2 * 9 = 51.
    FTop->SetHeight(editHeight + 2 * margin);
    const Integer w = FTop->ClientWidth();
    // Controls are placed from the right edge: in a bar 400 wide at 96 dpi the check box starts at
    // 324 and the edit at 156. In a narrow bar their left edges stop at the margin.
    const Integer checkLeft = std::max(margin, w - margin - checkWidth);
    FSearchCheck->SetBounds(checkLeft, margin, checkWidth, editHeight);
    const Integer editLeft = std::max(margin, checkLeft - gap - editWidth);
    FSearchEdit->SetBounds(editLeft, margin, editWidth, editHeight);
    // The line's font in bold, at whatever density the view is now.
    FTitle->Font().Assign(FTop->Font());
    FTitle->Font().SetStyle(fsBold);
    // Font and caption are set before the label's height is read, so the centring below uses its
    // present size.
    FTitle->SetCaption(Title());
    FTitle->SetLeft(margin);
    FTitle->SetTop(margin + std::max<Integer>(0, (editHeight - FTitle->Height()) / 2));
}

void THistoryPlainView::SearchChanged(TComponent *)
{
    // Code that changes the search controls itself raises FFilterUpdates, so that their events do
    // not reload.
    if (FFilterUpdates == 0)
        Reload();
}

void THistoryPlainView::Reload()
{
    // The element may have changed since the last layout, and the title is set there.
    LayoutTop();
    std::unique_ptr<THistoryMsgSource> source;
    // No element, no store or a failing store leaves the source null, and the conversation then
    // shows its text for an empty history.
    if (FElement) {
        try {
            if (THistoryMsgStore *store = HistoryMsgStore())
                source = FBoards ? store->BoardPosts(FElement, FForumFilter) : store->Conversation(FElement);
        } catch (...) {
            LogException(QStringLiteral("THistoryPlainView.Reload"), std::current_exception(), QString());
            source.reset();
        }
    }
    const QString search = FSearchEdit->Text().trimmed();
    if (source && FSearchCheck->Checked() && !search.isEmpty()) {
        // The source's own search is tried first; a null answer falls back to scanning the message
        // texts. A blank search line filters nothing even with the box checked.
        std::unique_ptr<THistoryMsgSource> found = source->Search(search);
        source = found ? std::move(found) : std::make_unique<THistorySearchSource>(std::move(source), search);
    }
    // Reversing after the search turns around just the matches. The same flag makes the
    // conversation fill from the top, so it opens at the newest message in either order.
    if (source && FSortDescended)
        source = std::make_unique<THistoryReversedSource>(std::move(source));
    FConversation->SetSource(std::move(source), FSortDescended);
}

// ---------------------------------------------------------------- the plain views' interfaces

namespace {

// The stored layout of a plain view: its search line.
void HistoryPlainStore(THistoryPlainView *aPanel, const QString &aSection)
{
    // Only the search text is kept, not whether the search is switched on.
    TIniFileEx *ini = AcquireIniFileEx();
    ini->StoreStrSetting(QStringLiteral("SearchText"), aPanel->SearchEdit()->Text(), aSection);
    ReleaseIniFileEx();
}

void HistoryPlainLoad(THistoryPlainView *aPanel, const QString &aSection)
{
    TIniFileEx *ini = AcquireIniFileEx();
    const QString text = ini->RestoreStrSetting(QStringLiteral("SearchText"), QString(), aSection);
    ReleaseIniFileEx();
    // Setting the text may fire SearchChanged; the raised count keeps that from reloading, so
    // loading a layout alone does not fetch messages.
    ++aPanel->FFilterUpdates;
    aPanel->SearchEdit()->SetText(text);
    --aPanel->FFilterUpdates;
}

THistoryPlainView *NewHistoryPlainView(TWinControl *aPage, bool aBoards)
{
    // The page is made owner as well as parent, so the panel goes when the page does.
    auto *panel = new THistoryPlainView(aPage, aBoards);
    panel->Name = aBoards ? QStringLiteral("HistoryBoardView") : QStringLiteral("HistoryMsgView");
    panel->SetParent(aPage);
    panel->SetAlign(alClient);
    return panel;
}

} // namespace

THistoryPlainMsgView::THistoryPlainMsgView(TWinControl *aPage) : FPanel(NewHistoryPlainView(aPage, false)) {}

TWinControl *THistoryPlainMsgView::Control()
{
    return FPanel;
}

void THistoryPlainMsgView::LoadSettings()
{
    HistoryPlainLoad(FPanel, QStringLiteral("HistoryMsgView"));
}

void THistoryPlainMsgView::StoreSettings()
{
    HistoryPlainStore(FPanel, QStringLiteral("HistoryMsgView"));
}

void THistoryPlainMsgView::Activate()
{
    // A view that is already active does not load again; it has to be deactivated first.
    if (FPanel->FActive)
        return;
    FPanel->FActive = true;
    // Under a filter update the end of it reloads.
    if (FPanel->FFilterUpdates == 0)
        FPanel->Reload();
}

void THistoryPlainMsgView::Deactivate()
{
    // Only the flag changes. The loaded messages stay in the panel until the next reload.
    FPanel->FActive = false;
}

bool THistoryPlainMsgView::Active() const
{
    return FPanel->FActive;
}

bool THistoryPlainMsgView::SortDescended() const
{
    return FPanel->FSortDescended;
}

void THistoryPlainMsgView::SetSortDescended(bool aValue)
{
    // An unchanged order costs no reload, and an inactive view just remembers the new one for its
    // next Activate.
    if (FPanel->FSortDescended == aValue)
        return;
    FPanel->FSortDescended = aValue;
    if (FPanel->FActive)
        FPanel->Reload();
}

void THistoryPlainMsgView::SetShowElipsis(bool aValue)
{
    FPanel->FShowElipsis = aValue;
}

void THistoryPlainMsgView::CancelFilters()
{
    // The raised count silences the events of both controls, so one reload follows instead of up
    // to three. The chosen element stays.
    ++FPanel->FFilterUpdates;
    FPanel->SearchCheck()->SetChecked(false);
    FPanel->SearchEdit()->SetText(QString());
    --FPanel->FFilterUpdates;
    FPanel->Reload();
}

void THistoryPlainMsgView::ChooseElement(TBaseElement *aElement)
{
    // The pointer is kept and used again for the title at each layout, so the element must stay
    // alive until another is chosen.
    FPanel->FElement = aElement;
    if (FPanel->FFilterUpdates == 0 && FPanel->FActive)
        FPanel->Reload();
}

TBaseElement *THistoryPlainMsgView::Element() const
{
    return FPanel->FElement;
}

void THistoryPlainMsgView::BeginFilterUpdate()
{
    ++FPanel->FFilterUpdates;
}

void THistoryPlainMsgView::EndFilterUpdate()
{
    // Updates nest, and the outermost end reloads, even on an inactive view. An end without a
    // beginning is ignored, so the count does not go below zero.
    if (FPanel->FFilterUpdates > 0 && --FPanel->FFilterUpdates == 0)
        FPanel->Reload();
}

void THistoryPlainMsgView::ShowSearch(const QString &aText)
{
    // Inside a caller's update the count goes from 1 to 2 and back to 1, and the reload waits for
    // EndFilterUpdate. Called alone, it returns to 0 and reloads here.
    ++FPanel->FFilterUpdates;
    TEdit *edit = FPanel->SearchEdit();
    edit->SetText(aText);
    edit->SetFocus();
    edit->SelectAll();
    FPanel->SearchCheck()->SetChecked(true);
    --FPanel->FFilterUpdates;
    if (FPanel->FFilterUpdates == 0)
        FPanel->Reload();
}

THistoryPlainBoardView::THistoryPlainBoardView(TWinControl *aPage) : FPanel(NewHistoryPlainView(aPage, true)) {}

TWinControl *THistoryPlainBoardView::Control()
{
    return FPanel;
}

void THistoryPlainBoardView::LoadSettings()
{
    HistoryPlainLoad(FPanel, QStringLiteral("HistoryBoardView"));
}

void THistoryPlainBoardView::StoreSettings()
{
    HistoryPlainStore(FPanel, QStringLiteral("HistoryBoardView"));
}

void THistoryPlainBoardView::Activate()
{
    if (FPanel->FActive)
        return;
    FPanel->FActive = true;
    // ShowBoardInHistory deactivates the view first, so a newly chosen element or forum is loaded
    // here.
    FPanel->Reload();
}

void THistoryPlainBoardView::Deactivate()
{
    FPanel->FActive = false;
}

bool THistoryPlainBoardView::Active() const
{
    return FPanel->FActive;
}

bool THistoryPlainBoardView::SortDescended() const
{
    return FPanel->FSortDescended;
}

void THistoryPlainBoardView::SetSortDescended(bool aValue)
{
    if (FPanel->FSortDescended == aValue)
        return;
    FPanel->FSortDescended = aValue;
    if (FPanel->FActive)
        FPanel->Reload();
}

void THistoryPlainBoardView::SetShowElipsis(bool aValue)
{
    FPanel->FShowElipsis = aValue;
}

void THistoryPlainBoardView::CancelFilters()
{
    ++FPanel->FFilterUpdates;
    FPanel->SearchCheck()->SetChecked(false);
    FPanel->SearchEdit()->SetText(QString());
    // The forum filter is dropped along with the search; 0 stands for no filter.
    FPanel->FForumFilter = 0;
    --FPanel->FFilterUpdates;
    FPanel->Reload();
}

void THistoryPlainBoardView::ChooseElement(TBaseElement *aElement)
{
    FPanel->FElement = aElement;
    // The filter was set for the former element, so it is dropped. Nothing reloads here, even in
    // an active view: set the forum filter after this call, then activate.
    FPanel->FForumFilter = 0;
}

TBaseElement *THistoryPlainBoardView::Element() const
{
    return FPanel->FElement;
}

std::vector<Int64> THistoryPlainBoardView::LastViewedIDs() const
{
    // The caller gets a copy, so later changes to the view do not touch its list.
    return FPanel->FLastViewedIDs;
}

void THistoryPlainBoardView::SetLastViewedIDs(const std::vector<Int64> &aIDs)
{
    FPanel->FLastViewedIDs = aIDs;
}

void THistoryPlainBoardView::SetForumFilter(Integer aForumID)
{
    // Takes effect at the next reload, so it belongs between ChooseElement and Activate.
    FPanel->FForumFilter = aForumID;
}

Integer THistoryPlainBoardView::ForumFilter() const
{
    return FPanel->FForumFilter;
}

void THistoryPlainBoardView::Subscribe()
{
    // The plain view counts the request and logs the title it was made for; ShowBoardInHistory
    // makes it for a negative id.
    ++FPanel->FSubscribeCount;
    Log(QStringLiteral("History board view: subscription asked for ") + FPanel->Title());
}
