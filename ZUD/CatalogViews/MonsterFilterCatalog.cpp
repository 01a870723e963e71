/*
 * Shows a catalogue page: a filter with a search edit above a list of clickable rows. Without a
 * search text reloadCurrPage fills the list with the default content, which is the organisation
 * tree, the search history or a list from OnFillDefault, depending on FKind. With a text doSearch
 * prepares a request on the main thread, SearchTask runs it as a queued task, and OnSearchReply
 * turns the answer into rows back on the main thread. FSearchText is empty while default content
 * is shown, and FSearchSeq tells the newest search from older ones. DoLinkClick sends clicks to
 * the filter, the history or the element behind a row.
 */
#include "ZUD/CatalogViews/MonsterFilterCatalog.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ProgressView.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFDiv.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFStatic.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/WebAuthUrls.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/CatalogViews/Data/DarvoCatalogRcv.h"
#include "ZUD/CatalogViews/Data/SearchHistory.h"
#include "ZUD/UIServices/FeatureActions.h"
#include "platform/ui/Forms.h"

#include <algorithm>

namespace {

// The same size must go to the acquire call in the constructor and the release call in the
// destructor.
constexpr Integer kCatalogPageImageSize = 16;

} // namespace

QString CatalogPageTabCaption(TCatalogPageWhat aWhat)
{
    switch (aWhat) {
    case cpwOrgs: return QStringLiteral("По сообщениям");
    case cpwLines: return QStringLiteral("По каналам");
    default: return QStringLiteral("Пользователя, организации, сообщества");
    }
}

// Each tab has a history of its own under its key. Stored searches are looked up by these strings,
// so a changed key would start with an empty history.
QString CatalogPageHistoryKey(TCatalogPageWhat aWhat)
{
    switch (aWhat) {
    case cpwOrgs: return QStringLiteral("messages_search");
    case cpwLines: return QStringLiteral("forums_search");
    default: return QStringLiteral("elements_search");
    }
}

// Reads both values independently of their order; a missing one gives tab 0 or an empty text. For
// example, defPage=1;searchText="a ""b"" c"; gives tab 1 and the text a "b" c.
void ParseCatalogPageExParams(const QString &aExParams, Integer &aTab, QString &aSearchText)
{
    aTab = 0;
    aSearchText.clear();
    const QString pageKey = QStringLiteral("defPage=");
    if (const qsizetype at = aExParams.indexOf(pageKey); at >= 0) {
        const qsizetype end = aExParams.indexOf(QLatin1Char(';'), at);
        bool ok = false;
        // Without a closing ";" the length is -1, which makes mid take everything up to the end.
        const int tab = aExParams.mid(at + pageKey.size(), end < 0 ? -1 : end - at - pageKey.size()).trimmed().toInt(&ok);
        // Only the three tabs exist; anything else shows the first.
        aTab = ok && tab >= 0 && tab <= 2 ? tab : 0;
    }
    const QString textKey = QStringLiteral("searchText=\"");
    if (const qsizetype at = aExParams.indexOf(textKey); at >= 0) {
        // The value ends at a quote followed by ";" that is not one of a doubled pair.
        QString value;
        for (qsizetype i = at + textKey.size(); i < aExParams.size(); ++i) {
            const QChar c = aExParams[i];
            if (c == QLatin1Char('"')) {
                // A doubled quote stands for one quote in the text, and the extra step skips its
                // second half.
                if (i + 1 < aExParams.size() && aExParams[i + 1] == QLatin1Char('"')) {
                    value += c;
                    ++i;
                    continue;
                }
                // A single quote ends the value only before ";" or at the end of the string. In
                // a"b"; the first quote is followed by b and stays in the text, the second ends
                // it.
                if (i + 1 >= aExParams.size() || aExParams[i + 1] == QLatin1Char(';'))
                    break;
            }
            value += c;
        }
        aSearchText = value;
    }
}

// One search on its way from the main thread to the task and back. doSearch fills in the number,
// the address, the lower-case text and WithTree; the task adds the body, the status and the tree
// hits. Status stays -1 when the request throws before setting it, so OnSearchReply reports an
// error.
struct TMonsterFilterCatalog::TSearchResult
{
    UInt64 Seq = 0;
    QString Url;
    QString TextLower;
    bool WithTree = false;
    QByteArray Body;
    int Status = -1;
    std::vector<TBaseElement *> TreeHits;
};

TMonsterFilterCatalog::TMonsterFilterCatalog(TWinControl *aParent, TCatalogPageKind aKind) : TRFControl(aParent), FKind(aKind)
{
    AcquireResourceImages(kCatalogPageImageSize);
    SetVisible(false);
    SetParent(aParent);
    SetAlign(alClient);
    SetColor(RGBColor(0xF7, 0xF4, 0xF3));
    InitDefRFStyles();
    SetStyles(GetDefRFStyles());
    Options |= rfoDisableTextSelection | rfoHideSelection;
    Options &= ~rfoScrollBottom;
    // The page reads from the top, whatever its length (a conversation keeps to the bottom).
    SetShortContentAtTop(true);
    Items()->setLayoutWH(rflFillParent, rflWrapContent);
    // This style is reused for the heading below: fields not set again there, such as the
    // fill-parent width and the centred text, carry over.
    TRFParaStyle p;
    InitParaStyle(p);
    p.Margin = TRect(2, 3, 2, 0);
    p.TextMargin = TRect(8, 2, 4, 0);
    p.LayoutWidth = rflFillParent;
    p.MinHeight = 20;
    p.VAlign = rfvaCenter;
    FRowStyle = addLocalParaStyleNo(p);
    // A heading band (the organisation, a department): taller, on its own colour.
    p.Margin = TRect(2, 3, 2, 5);
    p.TextMargin = TRect(8, 2, 4, 2);
    p.MinHeight = 30;
    p.BackColor = RGBColor(0xE5, 0xDA, 0xD6);
    FHeadingStyle = addLocalParaStyleNo(p);
    TRFParaStyle sub;
    InitParaStyle(sub);
    sub.Margin = TRect(2, 0, 2, 4);
    sub.TextMargin = TRect(8, 0, 4, 2);
    sub.LayoutWidth = rflFillParent;
    FSubStyle = addLocalParaStyleNo(sub);
    TRFParaStyle list;
    InitParaStyle(list);
    list.VChildsDivider = 1;
    list.Margin = TRect(2, 0, 2, 0);
    list.BackColor = RGBColor(0xF7, 0xF4, 0xF3);
    list.LayoutWidth = rflFillParent;
    list.LayoutHeight = rflWrapContent;
    FListStyle = addLocalParaStyleNo(list);
    TRFParaStyle history;
    InitParaStyle(history);
    history.TextMargin = TRect(12, 4, 4, 4);
    history.LayoutWidth = rflFillParent;
    FHistoryStyle = addLocalParaStyleNo(history);
    FFilter.init(FKind);
    FFilter.OnEnterPress = TEvent<>(FLifetime, [this] { doSearch(); });
    // Erasing the text brings the default content back at once.
    FFilter.OnTextEmptied = TEvent<>(FLifetime, [this] {
        // Results are on the page only when FSearchText is set. Erasing a text that was never
        // searched for leaves the default content as it is.
        if (!FSearchText.isEmpty()) {
            FSearchText.clear();
            reloadCurrPage();
        }
    });
    FResults = new TRFIDiv(Items());
    Items()->AddItem(FResults, true);
    FResults->SetParaID(FListStyle);
    FResults->setBreakLineInfo(true, true);
    FResults->setLayoutWH(rflFillParent, rflWrapContent);
}

TMonsterFilterCatalog::~TMonsterFilterCatalog()
{
    // Closed before the members the search task works with are destroyed.
    FTaskGuard.Close();
    ReleaseResourceImages(kCatalogPageImageSize);
}

void TMonsterFilterCatalog::selectTab(TCatalogPageWhat aWhat)
{
    FFilter.selectTab(aWhat);
}

// Gives the texts in display order, including the small second lines under people and the history
// entries; other kinds of items are left out.
QStringList TMonsterFilterCatalog::RowCaptions() const
{
    QStringList result;
    if (!FResults)
        return result;
    for (Integer i = 0; i < FResults->Count(); ++i)
        if (auto *b = dynamic_cast<TRFIButton *>(FResults->GetItemByIndex(i)))
            result << b->Caption();
        else if (auto *c = dynamic_cast<TRFICaption *>(FResults->GetItemByIndex(i)))
            result << c->Caption();
    return result;
}

void TMonsterFilterCatalog::ClearRows()
{
    // FRowOf is keyed by item pointers, so it is emptied before the items themselves go.
    FRowElements.clear();
    FRowOf.clear();
    FResults->Clear();
}

// Ignores null, so callers can pass the result of ensureElement unchecked. A user becomes a plain
// row, optionally with a small grey second line; an element of another catalogue gets the bold
// heading band.
void TMonsterFilterCatalog::AddRow(TBaseElement *aElement, bool aWithSubCaption)
{
    if (!aElement)
        return;
    const TRFDefStyleIds &def = DefRFStyleIds();
    const bool person = aElement->CatID() == kUsersCatalogID;
    TRFIButton *row = TRFIButton::addButton(FResults, aElement->GetViewName(), person ? def.DefTextBlue : def.DefTextBlueBold,
                                            rfbdsStaticLinkButton);
    row->SetParaID(person ? FRowStyle : FHeadingStyle);
    row->Include(dipFillParent);
    row->setBreakLineInfo(true, true);
    row->SetUrlID(0);
    // DoLinkClick finds the element of a clicked row through this map.
    FRowOf[row] = aElement;
    if (person && aWithSubCaption) {
        // An unknown second name still adds its line, with an empty text.
        const QString sub = aElement->IsUnknownName2() ? QString() : GetElementShortViewName(aElement, 2);
        TRFICaption *c = TRFICaption::addCaption(FResults, sub, def.DefTextGreySmall);
        c->SetParaID(FSubStyle);
        c->setBreakLineInfo(true, true);
    }
    FRowElements.push_back(aElement);
}

// Lays out and repaints after a change of rows. Callers run it after EndUpdate, and a layout error
// is logged without preventing the repaint.
void TMonsterFilterCatalog::Finish()
{
    try {
        Format(false);
    } catch (...) {
        LogException(QStringLiteral("TMonsterFilterCatalog.Format"), std::current_exception());
    }
    Invalidate();
}

// Replaces the rows with the default content of the page's kind. Errors are logged inside, so
// EndUpdate always follows BeginUpdate.
void TMonsterFilterCatalog::reloadCurrPage()
{
    BeginUpdate();
    try {
        ClearRows();
        if (FKind == cpkCatalog) {
            // The tree already held is shown at once. If an update starts, the progress overlay
            // goes up and stays until WndProc receives WM_CATALOG_TREE_DONE.
            FillByCatalogRcv();
            if (TDarvoCatalogRCV *rcv = GetDarvoCatalogRCV(); rcv && rcv->tryActualizeCatalog(Handle()))
                setProgress(true);
        } else if (FKind == cpkSearhInCatalog) {
            FStrKey = CatalogPageHistoryKey(FFilter.WhatSearchPage());
            FillHistory();
        } else if (OnFillDefault) {
            std::vector<TBaseElement *> list;
            OnFillDefault(FKind, &list);
            std::sort(list.begin(), list.end(), [](TBaseElement *a, TBaseElement *b) { return CompareElementsByViewName(a, b) < 0; });
            for (TBaseElement *e : list)
                AddRow(e, false);
        }
    } catch (...) {
        LogException(QStringLiteral("TMonsterFilterCatalog.reloadCurrPage"), std::current_exception());
    }
    EndUpdate();
    Finish();
}

// Lists the organisation with its direct members, then each department with its own.
void TMonsterFilterCatalog::FillByCatalogRcv()
{
    TDarvoCatalogRCV *rcv = GetDarvoCatalogRCV();
    if (!rcv)
        return;
    // Held for the whole walk, because the nodes are used directly and the tree must not be
    // replaced meanwhile.
    std::lock_guard<std::recursive_mutex> g(rcv->WebCatalogTreeLock());
    TTreeElNodeGroup *root = rcv->WebCatalogTree();
    if (!root)
        return;
    // Has to run before the root's members are listed, as it sets the hiddenInRoot marks they are
    // filtered by. If A and B are in the root and B is also in a department, A appears under the
    // organisation and B only under the department.
    root->hideInRootElementsPresentInOtherSubgroups();
    // A node whose element is still unknown is sorted by the name the tree itself carries.
    const auto caption = [](TTreeElNode *aNode) {
        TBaseElement *e = aNode->ensureElement();
        return e && !e->IsUnknown() ? e->GetViewName() : aNode->name0;
    };
    const auto members = [&](TTreeElNode *aNode, bool aSkipHidden) {
        std::vector<TTreeElNode *> list;
        for (Integer i = 0; i < aNode->countChilds(); ++i)
            if (!aSkipHidden || !aNode->childAt(i)->hiddenInRoot)
                list.push_back(aNode->childAt(i));
        // By caption, case-insensitively; equal captions by code so that the order is total.
        std::sort(list.begin(), list.end(), [&](TTreeElNode *a, TTreeElNode *b) {
            const int c = QString::compare(caption(a), caption(b), Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a->zariraz < b->zariraz;
        });
        for (TTreeElNode *n : list)
            AddRow(n->ensureElement(), true);
    };
    AddRow(root->ensureElement(), true);
    members(root, true);
    for (Integer g = 0; g < root->getCountSubGroups(); ++g) {
        AddRow(root->subGroupAt(g)->ensureElement(), true);
        members(root->subGroupAt(g), false);
    }
}

// Needs FStrKey set by the caller. If the history can't be read the list stays empty and the "no
// history" caption is shown.
void TMonsterFilterCatalog::FillHistory()
{
    QStringList texts;
    try {
        texts = GetHistoryOfSearches()->SearchTexts(FStrKey);
    } catch (...) {
        LogException(QStringLiteral("TMonsterFilterCatalog.FillHistory"), std::current_exception());
    }
    const TRFDefStyleIds &def = DefRFStyleIds();
    for (const QString &text : texts) {
        TRFIButton *b = TRFIButton::addButton(FResults, text, def.DefTextBlack, rfbdsStaticLinkButton);
        b->SetParaID(FHistoryStyle);
        b->setBreakLineInfo(true, true);
        b->SetUrlID(0);
        // DoLinkClick recognises history entries by this tag and searches for the button's
        // caption, so the caption must be the unaltered search text.
        b->SetStrTag(QStringLiteral("search.this"));
    }
    if (texts.isEmpty()) {
        TRFICaption *c = TRFICaption::addCaption(FResults, NoSearchHistoryCaption(), GetDefRFStyles()->AddTextStyle2(RGBColor(0x0C, 0x54, 0x7B), 0,
                                                                                                  def.DefTextBlack, 0, true));
        c->SetStrTag(QStringLiteral("noNewMsgsCaption"));
        c->setBreakLineInfo(true, true);
    }
}

// Only the search page uses the parameters; other kinds just reload. A text in them starts a
// search at once, while an empty one shows the history of the chosen tab.
void TMonsterFilterCatalog::reloadCurrPageExParams(const QString &aExParams)
{
    if (FKind != cpkSearhInCatalog) {
        reloadCurrPage();
        return;
    }
    Integer tab = 0;
    QString text;
    ParseCatalogPageExParams(aExParams, tab, text);
    // The tab comes first, because the history key and the search address are derived from it.
    selectTab(static_cast<TCatalogPageWhat>(tab));
    FStrKey = CatalogPageHistoryKey(FFilter.WhatSearchPage());
    if (text.isEmpty()) {
        FFilter.Edit()->setEditText(QString());
        FSearchText.clear();
        reloadCurrPage();
        return;
    }
    FFilter.Edit()->setEditText(text);
    doSearch();
}

// Starts a search for the text in the edit, or returns to the default content if it is blank. The
// request runs as a queued task, so this returns before there are results.
void TMonsterFilterCatalog::doSearch()
{
    FSearchText = FFilter.Edit()->getEditText();
    if (FSearchText.trimmed().isEmpty()) {
        FSearchText.clear();
        reloadCurrPage();
        return;
    }
    if (FKind == cpkSearhInCatalog)
        FStrKey = CatalogPageHistoryKey(FFilter.WhatSearchPage());
    try {
        // Stored before the online check, so a search tried offline is remembered too. A failure
        // to store it does not stop the search.
        GetHistoryOfSearches()->storeRequestHistory(FStrKey, FSearchText);
    } catch (...) {
        LogException(QStringLiteral("TMonsterFilterCatalog.storeRequestHistory"), std::current_exception());
    }
    if (!IsOnline()) {
        ShowText(QStringLiteral("Ombrelia не в сети.\r\nДля выполнения операции войдите в сеть"));
        return;
    }
    // The address and the tree's root are read here, on the main thread; the task only asks.
    auto search = std::make_shared<TSearchResult>();
    // A new number makes replies to earlier searches stale: with search 5 under way, a reply to
    // search 4 is dropped and the overlay stays until 5 answers.
    search->Seq = ++FSearchSeq;
    QString root;
    TDarvoCatalogRCV *rcv = GetDarvoCatalogRCV();
    if (rcv) {
        std::lock_guard<std::recursive_mutex> g(rcv->WebCatalogTreeLock());
        if (rcv->WebCatalogTree())
            root = rcv->WebCatalogTree()->zariraz;
    }
    search->Url = AddAuthTokenToUrl(CatalogSearchUrl(CurrentSolrSession(), FKind, FKind == cpkSearhInCatalog ? FFilter.WhatSearchPage() : cpwUsers,
                                                     root, OneOrgElementID(), FSearchText));
    search->TextLower = FSearchText.toLower();
    // The local tree holds people and departments, so it is not searched for the message and
    // channel tabs.
    search->WithTree = FKind != cpkSearhInCatalog || FFilter.WhatSearchPage() == cpwUsers;
    FPending = search;
    setProgress(true);
    AddOneQueueTask(FTaskGuard.Task(this, &TMonsterFilterCatalog::SearchTask));
}

// Runs outside the main thread and touches the page only through RunOnMainSync and RunOnMain.
void TMonsterFilterCatalog::SearchTask()
{
    std::shared_ptr<TSearchResult> search;
    // FPending is read on the main thread, where it is also written, so it needs no lock. A task
    // that starts late picks up the newest search; null means there is nothing left to do.
    RunOnMainSync(FLifetime, [&] { search = FPending; });
    if (!search)
        return;
    try {
        Log(QStringLiteral("solrRq: ") + HideUrlSecrets(search->Url));
        search->Body = SolrGet(search->Url, &search->Status);
        if (search->WithTree)
            if (TDarvoCatalogRCV *rcv = GetDarvoCatalogRCV())
                rcv->findElements(search->TextLower, search->TreeHits);
    } catch (...) {
        LogException(QStringLiteral("TMonsterFilterCatalog.SearchTask"), std::current_exception());
    }
    // Every search reports back, so the overlay always goes.
    RunOnMain(FLifetime, [this, search] { OnSearchReply(search); });
}

// Shows the server's hits in the order they came, then the tree hits the server did not return. An
// HTTP error leaves the old rows in place, since they are cleared only after the status check.
void TMonsterFilterCatalog::OnSearchReply(const std::shared_ptr<TSearchResult> &aResult)
{
    if (!aResult || aResult->Seq != FSearchSeq)
        return; // a later search is under way
    FPending.reset();
    setProgress(false);
    if (aResult->Status != 200) {
        ShowText(QStringLiteral("Ошибка загрузки результатов поиска №%1").arg(aResult->Status));
        return;
    }
    BeginUpdate();
    try {
        ClearRows();
        std::vector<TSolrElementRef> refs;
        QString error;
        if (!ParseCatalogSearchReply(aResult->Body, refs, &error)) {
            // This early return skips the common ending below, so it closes the update itself. The
            // page is laid out before the message appears over it.
            EndUpdate();
            Finish();
            ShowText(QStringLiteral("Ошибка разбора результатов поиска. ") + error);
            return;
        }
        std::vector<TBaseElement *> local = aResult->TreeHits;
        for (const TSolrElementRef &ref : refs) {
            TBaseElement *e = EnsureElementFromJson(ref);
            if (!e)
                continue;
            // Keeps an element from appearing twice: server hits B, C and tree hits A, B give the
            // rows B, C, A.
            std::erase(local, e);
            AddRow(e, true);
        }
        Log(QStringLiteral("locSearch: add %1 items").arg(local.size()));
        for (TBaseElement *e : local)
            AddRow(e, true);
    } catch (...) {
        LogException(QStringLiteral("TMonsterFilterCatalog.OnSearchReply"), std::current_exception());
    }
    EndUpdate();
    Finish();
}

// Ends the progress overlay of a tree update. Statuses 0 and 200 both count as success; the new
// tree is shown only when no search is active, so that it doesn't wipe out results.
void TMonsterFilterCatalog::OnTreeDone(Integer aStatus)
{
    setProgress(false);
    if (aStatus == 0 || aStatus == 200) {
        if (FSearchText.isEmpty())
            reloadCurrPage();
        return;
    }
    ShowText(QStringLiteral("Ошибка загрузки справочника №%1").arg(aStatus));
}

void TMonsterFilterCatalog::setProgress(bool aValue)
{
    FProgress = aValue;
    // An error in the overlay is only logged, so it can't interrupt the search or reload that
    // called this.
    try {
        ShowProgressViewOnForm(this, aValue, 0);
    } catch (...) {
        LogException(QStringLiteral("TMonsterFilterCatalog.setProgress"), std::current_exception());
    }
}

// OnShowMessage takes the text over when it is set; otherwise a message box is shown.
void TMonsterFilterCatalog::ShowText(const QString &aText)
{
    Log(QStringLiteral("catalogPage: ") + aText);
    if (OnShowMessage) {
        OnShowMessage(aText);
        return;
    }
    ShowMessageDlgEx(ParentForm(), aText, mtInformation, mbOKOnly, false, false);
}

void TMonsterFilterCatalog::WndProc(TMessage &aMessage)
{
    if (aMessage.Msg == WM_CATALOG_TREE_DONE) {
        // WParam is unsigned; going through int brings a negative status back with its sign.
        OnTreeDone(static_cast<Integer>(static_cast<int>(aMessage.WParam)));
        return;
    }
    TRFControl::WndProc(aMessage);
}

// The checks run from the filter's own items to history entries and element rows; whatever matches
// none of them goes to the base class.
void TMonsterFilterCatalog::DoLinkClick(TRFItem *aItem)
{
    if (!aItem)
        return;
    if (aItem == FFilter.SearchButton()) {
        doSearch();
        return;
    }
    if (const Integer tab = FFilter.TabOf(aItem); tab >= 0) {
        selectTab(static_cast<TCatalogPageWhat>(tab));
        // Cleared before the edit, so that OnTextEmptied, if the edit fires it, finds no active
        // search and doesn't reload a second time.
        FSearchText.clear();
        FFilter.Edit()->setEditText(QString());
        reloadCurrPage();
        return;
    }
    if (aItem->StrTag() == QLatin1String("search.this")) {
        if (auto *b = dynamic_cast<TRFIButton *>(aItem)) {
            FFilter.Edit()->setEditText(b->Caption());
            doSearch();
        }
        return;
    }
    const auto it = FRowOf.find(aItem);
    if (it == FRowOf.end()) {
        TRFControl::DoLinkClick(aItem);
        return;
    }
    // A handler replaces the default action on the element instead of adding to it.
    if (OnElementClick)
        OnElementClick(it->second);
    else
        AskRunActionWithElement(it->second, 1);
}
