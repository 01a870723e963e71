#include "ZUD/CatalogViews/CatEdit.h"

#include "SDK/KeyboardLayout.h"
#include "SDK/Log.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/CatalogViews/CatSearchPanel.h"
#include "ZUD/CatalogViews/Data/CatElementLists.h"
#include "ZUD/UIServices/ExActionList.h"
#include "platform/CodePage1251.h"
#include "platform/Thread.h"

#include <QDeadlineTimer>
#include <QHash>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// How long one slice of the walk of a long list's catalogues, or of the reading of its names,
// may keep the main thread.
constexpr Integer kCatEditNamesSliceMs = 10;

bool IsCatEditSeparator(QChar aChar)
{
    return aChar == QLatin1Char(',') || aChar == QLatin1Char(';');
}

// The start of the list item the caret is in: just after the previous separator.
qsizetype CatEditItemStart(const QString &aText, qsizetype aCaret)
{
    for (qsizetype i = std::min(aCaret, aText.size()) - 1; i >= 0; --i)
        if (IsCatEditSeparator(aText[i]))
            return i + 1;
    return 0;
}

// The end of the list item the caret is in: the next separator or the end of the text.
qsizetype CatEditItemEnd(const QString &aText, qsizetype aCaret)
{
    for (qsizetype i = std::max<qsizetype>(aCaret, 0); i < aText.size(); ++i)
        if (IsCatEditSeparator(aText[i]))
            return i;
    return aText.size();
}

QByteArray CatEditKeyword(const QString &aText)
{
    return StringToKeyword(WideToCP1251(aText));
}

// A lower-cased type-ahead text and how it is matched: any case, from the start when it is
// one character long, else anywhere.
struct TCatEditMatchText
{
    explicit TCatEditMatchText(const QString &aText) : Text(aText), Matcher(aText, QString(), aText.size() == 1)
    {
        bool isNumber = false;
        const qlonglong number = aText.toLongLong(&isNumber);
        ByID = isNumber && number > 0;
    }
    bool Matches(QStringView aValue) const { return Matcher.Matches(aValue); }
    QString Text;
    TSearchMatcher Matcher;
    bool ByID = false;
};

// Tries one candidate against a text: the entry it gives, or false.
bool MatchCatEditCandidate(const TCatEditMatchText &aText, TBaseElement *aElement, const QString &aView,
                           const TUserElement *aUser, TDropItems &aItems)
{
    if (aText.Matcher.MatchesFolded(aElement->FoldedViewName())) {
        aItems.Add(aView, aElement);
        return true;
    }
    if (aUser) {
        // Made in place: most candidates match neither.
        TUserElement::TTextBuffer buffer;
        const QStringView nick = aUser->TraderNickIn(buffer);
        if (!nick.isEmpty() && aText.Matches(nick)) {
            aItems.Add(nick.toString() + QStringLiteral(", ") + aView, aElement);
            return true;
        }
        const QStringView mail = aUser->EMailIn(buffer);
        if (!mail.isEmpty() && aText.Matches(mail)) {
            aItems.Add(mail.toString() + QStringLiteral(", ") + aView, aElement);
            return true;
        }
    }
    if (aText.ByID) {
        const QString id = QString::number(aElement->ElID());
        if (aText.Matches(id)) {
            aItems.Add(id + QStringLiteral(", ") + aView, aElement);
            return true;
        }
    }
    return false;
}

// The type-ahead over the candidates for the text and, when there is one, its retyped
// form. The retyped matches count only when the text itself matched nothing, so both are
// gathered in the one walk (each candidate's names are made once) and the walk ends when
// the text alone has filled the list.
// One candidate that passed the quick test (or every one, for an id): the entries it gives.
// False once the list is full.
bool TakeCatEditCandidate(const TCatEditMatchText &aText, const TCatEditMatchText *aRetyped, TBaseElement *aElement,
                          const TUserElement *aUser, TDropItems &aItems, TDropItems &aRetypedItems)
{
    const QString view = aElement->ViewName();
    MatchCatEditCandidate(aText, aElement, view, aUser, aItems);
    if (aRetyped && aItems.Count() == 0 && aRetypedItems.Count() < kCatEditMaxMatches)
        MatchCatEditCandidate(*aRetyped, aElement, view, aUser, aRetypedItems);
    return aItems.Count() < kCatEditMaxMatches;
}

void MatchCatEditCandidates(const TCatEditMatchText &aText, const TCatEditMatchText *aRetyped, const TSearchMatcher &aEither,
                            const TElementPtrList &aCandidates, TDropItems &aItems, TDropItems &aRetypedItems)
{
    // Most candidates match neither text: they are turned down on the name kept folded and
    // on the nick and e-mail as they are, with no text built.
    for (TBaseElement *e : aCandidates) {
        if (aItems.Count() >= kCatEditMaxMatches)
            return;
        if (!e)
            continue;
        const auto *user = dynamic_cast<const TUserElement *>(e);
        if (!aText.ByID && !(aRetyped && aRetyped->ByID) && !aEither.MatchesFolded(e->FoldedViewName()) &&
            (!user || (!aEither.Matches(user->TraderNick()) && !aEither.Matches(user->EMail()))))
            continue;
        if (!TakeCatEditCandidate(aText, aRetyped, e, user, aItems, aRetypedItems))
            return;
    }
}

void MatchCatEditRows(const TCatEditMatchText &aText, const TCatEditMatchText *aRetyped, const TSearchMatcher &aEither,
                      const TCatNameIndex &aIndex, TBaseCatView *aSelectableIn, TDropItems &aItems, TDropItems &aRetypedItems)
{
    // The index holds the ids too: a number finds its rows like any text.
    TCatNameIndex::TScan scan(aIndex, aEither);
    for (qsizetype row = scan.Next(); row >= 0; row = scan.Next()) {
        TBaseElement *e = aIndex.Elements()[row];
        if (!e || (aSelectableIn && !aSelectableIn->IsElementCanBeeSelected(e)))
            continue;
        if (!TakeCatEditCandidate(aText, aRetyped, e, dynamic_cast<const TUserElement *>(e), aItems, aRetypedItems))
            return;
    }
}

// The type-ahead's texts for what was typed: as typed, and retyped in the other keyboard
// layout ("ivanov" on Latin keys for a Russian name) when that gives another text.
struct TCatEditTexts
{
    explicit TCatEditTexts(const QString &aText)
        : Text(aText.toLower()), Typed(Text), Retyped(RetypedOf(Text)), Swapped(!Retyped.Text.isEmpty()),
          // Either text at once; from the start only while both match so.
          Either(Typed.Text, Swapped ? Retyped.Text : QString(), Typed.Matcher.PrefixOnly() && (!Swapped || Retyped.Matcher.PrefixOnly()))
    {
    }
    static QString RetypedOf(const QString &aText)
    {
        QString retyped;
        const bool swapped = SwapKeyboardLayoutAnsi(WideToCP1251(aText), retyped, false) && !retyped.isEmpty() && retyped != aText;
        return swapped ? retyped : QString();
    }
    const TCatEditMatchText *RetypedOrNull() const { return Swapped ? &Retyped : nullptr; }
    QString Text;
    TCatEditMatchText Typed;
    TCatEditMatchText Retyped;
    bool Swapped;
    TSearchMatcher Either;
};

// The entries found: those of the text as typed, or, when it found none, those retyped;
// namesakes get their ids.
void FinishCatEditMatches(TDropItems &aItems, TDropItems &aRetypedItems)
{
    if (aItems.Count() == 0)
        aItems = std::move(aRetypedItems);
    QHash<QString, int> counts;
    for (const QString &s : aItems.Strings)
        ++counts[s];
    for (Integer i = 0; i < aItems.Count(); ++i)
        if (counts.value(aItems.Strings[i]) > 1)
            if (auto *e = static_cast<TBaseElement *>(aItems.Object(i)))
                aItems.Strings[i] += QStringLiteral(" (") + QString::number(e->ElID()) + QLatin1Char(')');
}

} // namespace

void FillMatchingElements(const QString &aText, const TElementPtrList &aCandidates, TDropItems &aItems)
{
    if (aText.isEmpty())
        return;
    const TCatEditTexts texts(aText);
    TDropItems retypedItems;
    MatchCatEditCandidates(texts.Typed, texts.RetypedOrNull(), texts.Either, aCandidates, aItems, retypedItems);
    FinishCatEditMatches(aItems, retypedItems);
}

void FillMatchingElements(const QString &aText, const TCatNameIndex &aIndex, TBaseCatView *aSelectableIn, TDropItems &aItems)
{
    if (aText.isEmpty())
        return;
    const TCatEditTexts texts(aText);
    TDropItems retypedItems;
    MatchCatEditRows(texts.Typed, texts.RetypedOrNull(), texts.Either, aIndex, aSelectableIn, aItems, retypedItems);
    FinishCatEditMatches(aItems, retypedItems);
}

// ---------------------------------------------------------------- TCatEditFilterPicker

TCatEditFilterPicker::TCatEditFilterPicker(TCatEdit *aView) : FView(aView)
{
    FView->OnSelected = TNotifyElementSelected(this, &TCatEditFilterPicker::ViewSelected);
    FView->OnSelectedCommand = TEvent<TBaseElement *>(this, &TCatEditFilterPicker::ViewCommand);
    FView->OnFilterElementList = TNotifyListEvent(this, &TCatEditFilterPicker::ViewFilterList);
}

TComponent *TCatEditFilterPicker::PickerComponent()
{
    return FView;
}

TBaseElement *TCatEditFilterPicker::SelectedElement()
{
    return FView->SelectedElement();
}

void TCatEditFilterPicker::SetSelectedElement(TBaseElement *aElement)
{
    FQuiet = true;
    try {
        FView->SetSelectedElement(aElement);
    } catch (...) {
        FQuiet = false;
        throw;
    }
    FQuiet = false;
}

bool TCatEditFilterPicker::HasCatalogClient()
{
    return FView->CatalogContainer() && FView->CatalogContainer()->CatalogClient();
}

TBaseElement *TCatEditFilterPicker::ExtractElementFromStr(const QString &aRef)
{
    return HasCatalogClient() ? FView->CatalogContainer()->CatalogClient()->ExtractElementFromStr(aRef, false) : nullptr;
}

TBaseElement *TCatEditFilterPicker::GetElementByID(Integer aElementID, Integer aCatalogID)
{
    return HasCatalogClient() ? FView->CatalogContainer()->CatalogClient()->GetElementByID(aElementID, aCatalogID) : nullptr;
}

QString TCatEditFilterPicker::GetElementRefStr(TBaseElement *aElement)
{
    return ::GetElementRefStr(aElement);
}

Integer TCatEditFilterPicker::CommandID(TBaseElement *aCommand)
{
    return aCommand ? aCommand->ElID() : 0;
}

void TCatEditFilterPicker::ViewSelected(TComponent *, TComponent *, TBaseElement *aElement)
{
    if (!FQuiet && OnSelected)
        OnSelected(aElement);
}

void TCatEditFilterPicker::ViewCommand(TBaseElement *aCommand)
{
    if (OnSelectedCommand)
        OnSelectedCommand(aCommand);
}

void TCatEditFilterPicker::ViewFilterList(TComponent *aSender, TElementPtrList &aList)
{
    if (!OnFilterElementList)
        return;
    TElementList list;
    list.AddList(aList, false);
    OnFilterElementList(aSender, &list);
    aList = list.GetList();
}

// ---------------------------------------------------------------- TCatEdit

TCatEdit::TCatEdit(TComponent *aOwner)
    : TBaseCatView(aOwner), FNamesTurn([this] { MakeNamesTurn(); }), FCollectTurn([this] { CollectTurn(); })
{
    SetHeight(22);
    FExProps = CmpProps({capOnlyElemntCaptions});
    // The view passes the focus on to its edit.
    TabStop = false;
    FSEdit = new TDDEdit(this);
    FSEdit->SetParent(TopPanel());
    FSEdit->SetAlign(alClient);
    FSEdit->SetColor(Color());
    FSEdit->OnChange = TNotifyEvent(this, &TCatEdit::EditChange);
    FSEdit->OnExit = TNotifyEvent(this, &TCatEdit::EditExit);
    FSEdit->OnPopupCreated = TNotifyEvent(this, &TCatEdit::PopupCreated);
    FSEdit->OnFilteringItems = TFilteringItemsEvent(this, &TCatEdit::FillteringList);
    FSEdit->OnSelectedItem = TNotifySelectedDropItemEvent(this, &TCatEdit::OnSelectedItemInSimpleDropFind);
    FSEdit->OnCloseUpEvent = TNotifyCloseUpEvent(this, &TCatEdit::EditCloseUpEvent);
    FSEdit->OnGetDlgCode = TGetDlgCodeNotifyEvent(this, &TCatEdit::DoGetDlgCode);
    // Elements dragged onto the edit are the view's to take.
    TBaseCatView *view = this;
    FSEdit->OnDragOver = TDragOverEvent(view, &TBaseCatView::DoOnDragOverEvent);
    FSEdit->OnDragDrop = TDragDropEvent(view, &TBaseCatView::DoOnDragDropEvent);
}

TCatEdit::~TCatEdit()
{
    StopCollecting();
    StopNames();
    if (FSEdit) {
        FSEdit->OnChange = nullptr;
        FSEdit->OnExit = nullptr;
        FSEdit->OnDragOver = nullptr;
        FSEdit->OnDragDrop = nullptr;
    }
    FFilterPicker.reset();
}

TCatEditFilterPicker *TCatEdit::FilterPicker()
{
    if (!FFilterPicker)
        FFilterPicker = std::make_unique<TCatEditFilterPicker>(this);
    return FFilterPicker.get();
}

void TCatEdit::Notification(TComponent *aComponent, TOperation aOperation)
{
    TBaseCatView::Notification(aComponent, aOperation);
    if (aOperation == opRemove && aComponent == FSEdit)
        FSEdit = nullptr;
}

void TCatEdit::SetColor(TColor aColor)
{
    TBaseCatView::SetColor(aColor);
    if (FSEdit)
        FSEdit->SetColor(aColor);
}

void TCatEdit::SetEmptyCaption(const QString &aValue)
{
    if (aValue == FEmptyCaption)
        return;
    FEmptyCaption = aValue;
    if (FSEdit)
        FSEdit->SetEmptyText(aValue);
}

void TCatEdit::SetEditTextQuiet(const QString &aText)
{
    if (!FSEdit)
        return;
    TCatEditChanging changing(FChanging);
    FSEdit->SetText(aText);
}

TBaseElement *TCatEdit::findElementWithName(const QString &aSearchName, bool aPartially)
{
    try {
        const QString search = aSearchName.toLower();
        for (TBaseElement *e : std::as_const(FElmList)) {
            if (!e)
                continue;
            const QString name = e->ElName().toLower();
            if (aPartially ? name.contains(search) : name == search)
                return e;
        }
    } catch (...) {
        // A lookup never fails its caller: no element.
    }
    return nullptr;
}

Integer TCatEdit::FindElementIndexByText(const QString &aText, bool aExactOnly)
{
    // The names as the type-ahead folds them, kept row for row with the list: a keystroke
    // looks them up (in a list in name order, by halving) instead of building two names of
    // every element.
    const TCatNameIndex &names = NameIndex();
    const QString text = FoldSearchText(aText);
    const qsizetype exact = names.FindExact(text);
    if (exact >= 0 || aExactOnly)
        return static_cast<Integer>(exact);
    return static_cast<Integer>(names.FindViewPrefix(text));
}

const TCatNameIndex &TCatEdit::NameIndex()
{
    // Asked while a long list's catalogues are being walked or its names read: the rest are
    // walked and read now.
    if (FCollector)
        Collect(nullptr);
    if (FNameMaker)
        MakeNames(nullptr);
    // The list is the index's own unless a descendant put another in its place.
    if (!FNameIndex || FNameIndex->Elements().constData() != FElmList.constData() || FNameIndex->Count() != FElmList.size())
        FNameIndex = TCatNameIndex::Make(FElmList);
    return *FNameIndex;
}

std::shared_ptr<const std::vector<qint32>> TCatEdit::KeptTreeOrders()
{
    const TCatNameIndex &index = NameIndex();
    return std::shared_ptr<const std::vector<qint32>>(FNameIndex, &index.TreeOrders());
}

bool TCatEdit::CollectInTurns(std::unique_ptr<TElementsCollector> &aRun)
{
    // A walk under way gives way to this one.
    StopCollecting();
    if (!CollectInSlices || aRun->Size() < BackgroundSortFrom)
        return false;
    // From the next turn of the event loop on, a slice at a time; the list shown meanwhile
    // stays.
    FCollector = std::move(aRun);
    FCollectFor = SelectedElement();
    FCollectTurn.Queue();
    return true;
}

void TCatEdit::Collect(const QDeadlineTimer *aDeadline)
{
    if (!FCollector)
        return;
    if (!FCollector->Continue(aDeadline)) {
        FCollectTurn.Queue();
        return;
    }
    FCollectTurn.Cancel();
    TElementPtrList list = FCollector->Take();
    FCollector.reset();
    LoadList(list, SelectedElement() != FCollectFor);
}

void TCatEdit::CollectTurn()
{
    try {
        const QDeadlineTimer deadline(kCatEditNamesSliceMs);
        Collect(&deadline);
    } catch (...) {
        StopCollecting();
        LogException(QStringLiteral("TCatEdit.Collect"), std::current_exception());
    }
}

void TCatEdit::StopCollecting()
{
    FCollectTurn.Cancel();
    FCollector.reset();
}

void TCatEdit::ShowElementList(TElementPtrList &aList)
{
    StopCollecting();
    StopNames();
    if (FSorter)
        FSorter->Cancel();
    if (aList.size() < BackgroundSortFrom) {
        // Each name is read and folded once, into one block that the order is worked out from.
        TakeSortedNames(TCatNameIndex::Make(aList)->Sorted());
        return;
    }
    // A long list's names are read a slice at a time, from the next turn of the event loop
    // on, and then ordered by a worker; meanwhile the list as loaded answers lookups.
    FNameIndex.reset();
    FElmList = aList;
    FNameMaker = std::make_unique<TCatNameIndexMaker>(aList);
    FNamesTurn.Queue();
}

void TCatEdit::MakeNames(const QDeadlineTimer *aDeadline)
{
    if (!FNameMaker)
        return;
    if (!FNameMaker->Continue(aDeadline)) {
        FNamesTurn.Queue();
        return;
    }
    FNamesTurn.Cancel();
    FNameIndex = FNameMaker->Take();
    FNameMaker.reset();
    FElmList = FNameIndex->Elements();
    if (!FSorter)
        FSorter = std::make_unique<TCatNameSorter>(TCatNameSorter::TSortedEvent(this, &TCatEdit::TakeSortedNames));
    FSorter->Sort(FNameIndex);
}

void TCatEdit::MakeNamesTurn()
{
    try {
        const QDeadlineTimer deadline(kCatEditNamesSliceMs);
        MakeNames(&deadline);
    } catch (...) {
        StopNames();
        LogException(QStringLiteral("TCatEdit.MakeNames"), std::current_exception());
    }
}

void TCatEdit::StopNames()
{
    FNamesTurn.Cancel();
    FNameMaker.reset();
}

void TCatEdit::TakeSortedNames(const std::shared_ptr<const TCatNameIndex> &aIndex)
{
    std::shared_ptr<const TCatNameIndex> before = std::move(FNameIndex);
    FNameIndex = aIndex;
    FElmList = aIndex->Elements();
    // The index of the list as it was loaded goes on the worker that sorted it.
    if (FSorter)
        FSorter->Release(std::move(before));
    ElementListSorted();
}

void TCatEdit::DoCorrectViewList(TElementPtrList &aList, bool aApplyFilter)
{
    UpdateSelected();
    TBaseCatView::DoCorrectViewList(aList, aApplyFilter);
}

void TCatEdit::EditChange(TComponent *)
{
    if (FChanging >= 1 || !FSEdit)
        return;
    FEditChanged = true;
    TCatEditChanging changing(FChanging);
    const QString text = FSEdit->Text();
    if (!text.isEmpty()) {
        const Integer index = FindElementIndexByText(text, true);
        if (index < 0 || index >= static_cast<Integer>(FElmList.size()))
            return;
        DoSelectFromControl(FSEdit, std::as_const(FElmList)[index]);
        FSEdit->SetSelLength(0);
        FSEdit->SetSelStart(static_cast<Integer>(FSEdit->Text().size()));
        return;
    }
    FSelectedElements.Clear();
    if (SelectedElement())
        DoSelectFromControl(FSEdit, nullptr);
}

void TCatEdit::EditExit(TComponent *)
{
    if (Multiselect())
        UpdateSelected();
    if (!FExProps.test(capOnlyElemntCaptions))
        return;
    SetEditTextQuiet(Multiselect() ? FSelectedElements.GetCaptions(QStringLiteral(", "))
                                   : (SelectedElement() ? SelectedElement()->ViewName() : QString()));
}

void TCatEdit::DoSelectFromControl(TComponent *aControl, TBaseElement *aElement)
{
    TBaseCatView::DoSelectFromControl(aControl, aElement);
    if (FChanging >= 1 || !FSEdit)
        return;
    TCatEditChanging changing(FChanging);
    if (aElement) {
        FSEdit->SetText(aElement->ViewName());
        TBaseElement *element = aElement;
        if (OnEditChanged)
            OnEditChanged(FSEdit, element);
        if (aControl == FSEdit && CatalogContainer())
            CatalogContainer()->SetElementAsLastOpened(aElement);
    } else {
        FSEdit->SetText(QString());
    }
}

void TCatEdit::UpdateSelected()
{
    if (!Multiselect()) {
        FSelectedElements.Clear();
        return;
    }
    if (!FEditChanged || !FSEdit)
        return;
    const TLogClass threads = LogClassOf<TThread>();
    QString text = FSEdit->Text();
    Log(QStringLiteral("TCatEdit.UpdateSelected started \"") + text + QStringLiteral("\" before 1st while"), 0, threads);
    TElementPtrList &selected = FSelectedElements.GetList();
    qsizetype position = 0;
    while (!text.isEmpty()) {
        const QString item = ExtractListItem(text);
        if (item.isEmpty())
            continue;
        const QByteArray keyword = CatEditKeyword(item);
        qsizetype at = -1;
        for (qsizetype i = 0; i < selected.size(); ++i)
            if (selected[i] && CatEditKeyword(selected[i]->ViewName()) == keyword) {
                at = i;
                break;
            }
        if (at >= 0) {
            if (at < position)
                continue; // named twice: kept once, where it came first
            if (at > position)
                selected.swapItemsAt(at, position);
            ++position;
            continue;
        }
        TBaseElement *found = nullptr;
        for (TBaseElement *e : std::as_const(FElmList))
            if (e && CatEditKeyword(e->ViewName()) == keyword) {
                found = e;
                break;
            }
        if (!found)
            continue;
        selected.insert(position, found);
        ++position;
    }
    Log(QStringLiteral("TCatEdit.UpdateSelected after 1st while"), 0, threads);
    while (selected.size() > position)
        selected.removeLast();
    Log(QStringLiteral("TCatEdit.UpdateSelected after 2nd while"), 0, threads);
}

void TCatEdit::PopupCreated(TComponent *aSender)
{
    // The list is a window of its own over the others, so it keeps no parent; it takes the
    // view's width and drop-down colour.
    if (auto *list = dynamic_cast<TPopupListbox *>(aSender)) {
        list->SetWidth(Width());
        list->SetColor(DropDownBgColor);
    }
}

void TCatEdit::FillteringList(TComponent *, TDropItems &aItems)
{
    if (!FSEdit)
        return;
    QString text = FSEdit->Text();
    if (Multiselect()) {
        const qsizetype caret = std::min<qsizetype>(FSEdit->SelStart(), text.size());
        const qsizetype start = CatEditItemStart(text, caret);
        text = text.mid(start, caret - start);
    }
    // Only the rows whose names hold the text are asked whether they may be selected.
    FillMatchingElements(text.trimmed(), NameIndex(), this, aItems);
}

void TCatEdit::OnSelectedItemInSimpleDropFind(TComponent *, Integer aIndex, const TDropItems &aItems)
{
    auto *element = static_cast<TBaseElement *>(aItems.Object(aIndex));
    if (!element || !FSEdit)
        return;
    if (CatalogContainer())
        CatalogContainer()->SetElementAsLastOpened(element);
    if (!Multiselect()) {
        SetSelectedElement(element);
        return;
    }
    const TLogClass threads = LogClassOf<TThread>();
    TCatEditChanging changing(FChanging);
    FSelectedElements.AddUniq(element);
    const QString text = FSEdit->Text();
    const qsizetype caret = std::min<qsizetype>(FSEdit->SelStart(), text.size());
    Log(QStringLiteral("TCatEdit.OnSelectedItemInSimpleDropFind start item search"), 0, threads);
    const qsizetype start = CatEditItemStart(text, caret);
    Log(QStringLiteral("TCatEdit.OnSelectedItemInSimpleDropFind item start found"), 0, threads);
    const qsizetype end = CatEditItemEnd(text, caret);
    Log(QStringLiteral("TCatEdit.OnSelectedItemInSimpleDropFind item end found"), 0, threads);
    FSEdit->SetSelStart(static_cast<Integer>(start));
    FSEdit->SetSelLength(static_cast<Integer>(end - start));
    FSEdit->SetSelText((start > 0 ? QStringLiteral(" ") : QString()) + element->ViewName() + QStringLiteral(", "));
}

// ---------------------------------------------------------------- TCatGroup

TCatGroup::TCatGroup(TComponent *aOwner) : TCatEdit(aOwner)
{
    FCheckCnt = std::make_unique<TCheckElements>();
    FCheckCnt->OnCheckListChange = TNotifyEvent(this, &TCatGroup::CheckListChanged);
    FExProps = CmpProps({capMultiselect, capOnlyElemntCaptions});
    SetBounds(Left(), Top(), 150, 22);
    SetEmptyCaption(QString());
    MaxVisibleDropItems += 10;
}

TCatGroup::~TCatGroup()
{
    if (FCheckCnt) {
        FCheckCnt->OnCheckListChange = nullptr;
        FCheckCnt->SetTree(nullptr);
    }
}

void TCatGroup::DropDown(TComponent *aComponent)
{
    TCatEdit::DropDown(aComponent);
    if (!DroppedDown())
        return;
    TPopupTreeView *list = PickList();
    FCheckCnt->SetTree(list);
    list->CatIDAllowSelect = FCheckCnt->MinimumCatID;
}

void TCatGroup::CloseUp(bool aAccept)
{
    if (TPopupTreeView *list = PickList(); list && FCheckCnt->Tree() == list) {
        FCheckCnt->SetTree(nullptr);
        list->CatIDAllowSelect = 0;
    }
    TCatEdit::CloseUp(aAccept);
}

void TCatGroup::LoadFromCatalog()
{
    TCatEditChanging changing(FChanging);
    TCatEdit::LoadFromCatalog();
}

Integer TCatGroup::FindElementIndexByText(const QString &aText, bool aExactOnly)
{
    if (!OnGetApproxIndex)
        return TCatEdit::FindElementIndexByText(aText, aExactOnly);
    Integer index = -1;
    OnGetApproxIndex(aText, aExactOnly, index);
    return index;
}

void TCatGroup::UpdateSelected()
{
    TCatEdit::UpdateSelected();
    const TElementPtrList copy = FSelectedElements.GetList();
    FCheckCnt->SetCheckedList(&copy);
}

void TCatGroup::CheckWithChildren(TBaseElement *aElement)
{
    // Depth first, each element's children before it; a loop in the parents ends the walk.
    struct TStep
    {
        TBaseElement *Element;
        int Next;
    };
    QSet<const TBaseElement *> seen{aElement};
    std::vector<TStep> stack{{aElement, 0}};
    while (!stack.empty()) {
        TStep &step = stack.back();
        const TElementPtrList *children = step.Element->Childs();
        if (children && step.Next < children->size()) {
            TBaseElement *child = (*children)[step.Next++];
            if (child && child->Visible() && isElementCanBeeInList(child) && !seen.contains(child)) {
                seen.insert(child);
                stack.push_back({child, 0});
            }
            continue;
        }
        TBaseElement *done = step.Element;
        stack.pop_back();
        if (done != aElement && !FCheckCnt->GetIsElementChecked(done))
            FCheckCnt->SetIsElementChecked(done, true);
    }
    FCheckCnt->SetIsElementChecked(aElement, true);
}

void TCatGroup::DoSelectFromControl(TComponent *aControl, TBaseElement *aElement)
{
    TCatEdit::DoSelectFromControl(aControl, aElement);
    if (FChanging >= 1 || !aElement || !isElementCanBeeInList(aElement))
        return;
    // Only a choice in the drop-down or in a catalogue search panel checks.
    if (!dynamic_cast<TPopupTreeView *>(aControl) && !dynamic_cast<TCatSearchPanel *>(aControl))
        return;
    FCheckCnt->BeginUpdate();
    try {
        CheckWithChildren(aElement);
        FCheckCnt->Changed();
    } catch (...) {
        FCheckCnt->EndUpdate();
        throw;
    }
    FCheckCnt->EndUpdate();
}

TElementPtrList TCatGroup::DraggedUnchecked(TComponent *aSource) const
{
    TElementPtrList r;
    const std::unique_ptr<TDragBaseObj> set = DraggedSet(aSource);
    for (Integer i = 0; set && i < set->CountElements(); ++i)
        if (TBaseElement *e = set->GetElementByIndex(i); isElementCanBeeInList(e) && !FCheckCnt->GetIsElementChecked(e) && !r.contains(e))
            r.append(e);
    return r;
}

void TCatGroup::DragOverElement(TComponent *aSender, TComponent *aSource, bool &aAccept, TDragState, Integer, Integer)
{
    aAccept = aSource != aSender && !DraggedUnchecked(aSource).isEmpty();
}

void TCatGroup::DragDropElement(TComponent *, TComponent *aSource, Integer, Integer)
{
    const TElementPtrList dropped = DraggedUnchecked(aSource);
    if (dropped.isEmpty())
        return;
    // One notice for the whole set.
    FCheckCnt->BeginUpdate();
    try {
        for (TBaseElement *e : dropped)
            FCheckCnt->SetIsElementChecked(e, true);
    } catch (...) {
        FCheckCnt->EndUpdate();
        throw;
    }
    FCheckCnt->EndUpdate();
}

void TCatGroup::CheckListChanged(TComponent *)
{
    TElementPtrList list;
    FCheckCnt->FillCheckList(list, TCheckElements::ftMaximal);
    FSelectedElements.Clear();
    FSelectedElements.AddList(list, false);
    SetEditTextQuiet(FSelectedElements.GetCaptions(QStringLiteral(", ")));
}

void TCatGroup::ShowElementList(TElementPtrList &aList)
{
    TCatEdit::ShowElementList(aList);
    SetEditTextQuiet(FSelectedElements.GetCaptions(QStringLiteral(", ")));
}

void TCatGroup::DoCorrectViewList(TElementPtrList &aList, bool aApplyFilter)
{
    // Checked elements that are hidden stay listed, so the set keeps them.
    for (TBaseElement *e : FCheckCnt->GetCheckList())
        if (e && !e->Visible() && !aList.contains(e))
            aList.append(e);
    TCatEdit::DoCorrectViewList(aList, aApplyFilter);
}
