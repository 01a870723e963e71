/*
 * Keeps a number field, the person attached to it and that person's other numbers in step,
 * whichever of them changes first. Typed text goes through PhoneTextChanged, list choices through
 * PhoneListItemSelected or DoSelectFromControl, and attaching a person refills FPhonesSelAlt, from
 * which the number's type and the drop-down's extra rows are taken. Suggestions travel as plain
 * strings holding reference and number, and are split again when drawn or chosen. Two counters
 * steer the flow: FChanging marks text set by the code itself, and FKnownSelecting marks a number
 * that must survive the attaching of its owner.
 */
#include "ZUD/CatalogViews/CatChoosePhone.h"

#include "SDK/Controls/DrawEx.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Log.h"
#include "SDK/UnitDBSystem.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "ZUD/CatalogViews/CatEdit.h"

#include <QSet>

#include <algorithm>

namespace {

// Limits the length of the whole list handed to ReadCallHistory, not the number of calls. In the
// type-ahead, 15 matches found earlier leave room for 5 calls; the drop-down starts from an empty
// list and can show 20.
constexpr Integer kHistoryStopAt = 20;
// Rows read at most from each table on a refresh.
constexpr Integer kRowLimit = 100;

// "cat:el;number" split into its reference and number.
bool SplitEntry(const QString &aEntry, Integer &aCatID, Integer &aElID, QString &aNumber)
{
    // Cuts at the first semicolon, then at the first colon before it: "2:15;300" gives catalogue
    // 2, element 15 and number "300". A reference without a colon gives 0 and 0, which callers
    // treat as no element. Without a semicolon the result is false and the three outputs keep
    // their values.
    const qsizetype semi = aEntry.indexOf(QLatin1Char(';'));
    if (semi < 0)
        return false;
    aNumber = aEntry.mid(semi + 1);
    const QString ref = aEntry.left(semi);
    const qsizetype colon = ref.indexOf(QLatin1Char(':'));
    aCatID = colon < 0 ? 0 : ref.left(colon).toInt();
    aElID = colon < 0 ? 0 : ref.mid(colon + 1).toInt();
    return true;
}

QString EntryNumber(const QString &aEntry)
{
    // An entry without a semicolon counts as a bare number and comes back whole.
    const qsizetype semi = aEntry.indexOf(QLatin1Char(';'));
    return semi < 0 ? aEntry : aEntry.mid(semi + 1);
}

} // namespace

void TEditForChoosePhone::Change()
{
    if (OnChange2)
        OnChange2(this);
    TDDEdit::Change();
}

TCommandAddToContacts::TCommandAddToContacts() : TCommandElement(0, QStringLiteral("Создать контакт")) {}

QString PhoneEntryText(Integer aCatID, Integer aElID, const QString &aNumber)
{
    // The number is put in last, so a percent sign followed by a digit inside it is not taken for
    // a placeholder.
    return QStringLiteral("%1:%2;%3").arg(aCatID).arg(aElID).arg(aNumber);
}

void ReadCallHistory(TADOSimpleBridge *aBridge, QStringList &aList, Integer aStopAt)
{
    if (!TADOSimpleBridge::GetIsOpened(aBridge))
        return;
    // Whole entries are compared, not numbers: "2:15;300" and "0:0;300" both stay, while a second
    // call with the same person and number is dropped.
    QSet<QString> seen(aList.begin(), aList.end());
    try {
        // The row limit applies before repeats are skipped, so 100 calls to the same few numbers
        // give only those few entries. The element comes before the catalogue in the columns, the
        // reverse of the order PhoneEntryText takes.
        aBridge->ForEachRow(QStringLiteral("SELECT SC_ELID, SC_CATID, SC_NUMBER FROM SIPCALLS WHERE SC_SYNCSTATE<2 "
                                           "ORDER BY SC_DATE DESC LIMIT ?"),
                            TSQLParams{kRowLimit}, [&](const TBridgeRow &aRow) {
                                const QString number = aRow.GetStrField(2);
                                // Returning true goes on to the next row; only the size test at
                                // the end stops the reading.
                                if (number.isEmpty())
                                    return true;
                                const QString entry = PhoneEntryText(aRow.GetIntField(1), aRow.GetIntField(0), number);
                                if (seen.contains(entry))
                                    return true;
                                seen.insert(entry);
                                aList << entry;
                                // Tested after the entry is added: the 20th entry ends the
                                // reading, and a list that came in with 25 grows to 26 and stops
                                // there.
                                return aList.size() < aStopAt;
                            });
    } catch (const std::exception &e) {
        // A failed query is logged and goes no further; entries gathered before the failure stay
        // in aList.
        Log(QStringLiteral("ReadCallHistory: ") + QString::fromUtf8(e.what()));
    }
}

void FillPhoneEntries(TPhoneCntCatalog *aPhoneBook, TADOSimpleBridge *aUserDB, const QString &aText, TDropItems &aItems)
{
    if (aText.isEmpty() || !aPhoneBook)
        return;
    // The phone book, in catalogue order.
    for (int i = 0; i < aPhoneBook->CountElements(); ++i) {
        // The catalogue may hold elements of other classes, which the cast turns into null and the
        // loop passes over.
        auto *contact = dynamic_cast<TPhoneCntElement *>(aPhoneBook->GetElementByIndex(i));
        if (!contact)
            continue;
        const TPhoneNumbers &phones = contact->Phones();
        for (int k = 0; k < phones.GetCount(); ++k) {
            const QString &number = phones.GetPhoneNumbByIndex(k).Number;
            // Each matching number makes its own entry, so a contact with two matches is listed
            // twice, both times with the contact attached and no later lookup needed.
            if (number.contains(aText, Qt::CaseSensitive))
                aItems.Add(PhoneEntryText(contact->CatID(), contact->ElID(), number), contact);
        }
    }
    if (!TADOSimpleBridge::GetIsOpened(aUserDB))
        return;
    // The stored numbers: one character finds those starting with it, more anywhere.
    const QString pattern = aText.size() > 1 ? SQLLikeEscape(aText, true) : SQLLikeEscape(aText, false) + QLatin1Char('%');
    try {
        aUserDB->ForEachRow(QStringLiteral("SELECT PH_ELID, PH_CATID, PH_TYPE, PH_NUMB FROM PHONES WHERE PH_NUMB LIKE ?") +
                                QLatin1String(SQL_LIKE_ESCAPE_CLAUSE) + QStringLiteral(" AND PH_DELST=0 LIMIT ?"),
                            TSQLParams{pattern, kRowLimit}, [&](const TBridgeRow &aRow) {
                                // Stored without an element; drawing or choosing the row looks it
                                // up from the reference in the text.
                                aItems.Add(PhoneEntryText(aRow.GetIntField(1), aRow.GetIntField(0), aRow.GetStrField(3)));
                                return true;
                            });
    } catch (const std::exception &e) {
        // The failure ends only this step: the phone book's matches stay and the call history is
        // still read.
        Log(QStringLiteral("TCatChoosePhone.FillPhoneList: ") + QString::fromUtf8(e.what()));
    }
    // The recent calls: at least one more when the list already holds 20.
    QStringList list = aItems.Strings;
    // The history is read into a copy of the entries found so far, so that it can skip those
    // already listed. Only the tail from this position on is new and goes back into aItems.
    const qsizetype before = list.size();
    ReadCallHistory(aUserDB, list, kHistoryStopAt);
    for (qsizetype i = before; i < list.size(); ++i)
        aItems.Add(list[i]);
}

// ---------------------------------------------------------------- the view

TCatChoosePhone::TCatChoosePhone(TComponent *aOwner) : TBaseCatView(aOwner)
{
    // Without the images the picker still works: the error is logged, and FImagesHeld stays false
    // so that the destructor releases nothing it did not acquire.
    try {
        AcquireResourceImages(16);
        FImagesHeld = true;
    } catch (...) {
        LogException(QStringLiteral("TCatChoosePhone images"), std::current_exception());
    }
    SetHeight(22);
    TabStop = false;
    FAddToContactsCommand = std::make_unique<TCommandAddToContacts>();
    FSEdit = new TEditForChoosePhone(this);
    FSEdit->SetParent(TopPanel());
    FSEdit->SetAlign(alClient);
    FSEdit->SetColor(Color());
    FSEdit->Font().SetStyle(FSEdit->Font().Style() | fsBold);
    // Done before the handlers are attached, so clearing the text cannot reach PhoneTextChanged in
    // a half-built view.
    FSEdit->SetText(QString());
    FSEdit->OnPopupCreated = TNotifyEvent(this, &TCatChoosePhone::PopupCreated);
    FSEdit->OnFilteringItems = TFilteringItemsEvent(this, &TCatChoosePhone::FillPhoneList);
    FSEdit->OnSelectedItem = TNotifySelectedDropItemEvent(this, &TCatChoosePhone::PhoneListItemSelected);
    FSEdit->OnChange2 = TNotifyEvent(this, &TCatChoosePhone::PhoneTextChanged);
    FSEdit->OnGetDlgCode = TGetDlgCodeNotifyEvent(this, &TCatChoosePhone::DoGetDlgCode);
    const TCatalogIDs kinds = CatalogIDs({cidUsers, cidOrgs, cidPhoneContacts});
    SetCataloguesAllowed(kinds);
    SetCataloguesDefault(kinds);
    SetCataloguesShowBtn(TCatalogIDs());
}

TCatChoosePhone::~TCatChoosePhone()
{
    // The edit is not deleted here and can outlast this object's members, so the handlers that
    // would use them are taken off first. FSEdit is already null if the edit went earlier.
    if (FSEdit) {
        FSEdit->OnChange2 = nullptr;
        FSEdit->OnFilteringItems = nullptr;
    }
    FElmList.clear();
    FPhonesSelAlt.ClearNumbers();
    if (FImagesHeld)
        ReleaseResourceImages(16);
}

void TCatChoosePhone::Notification(TComponent *aComponent, TOperation aOperation)
{
    // The edit can be destroyed before the view. Forgetting the pointer here is what makes the
    // null tests on FSEdit elsewhere meaningful.
    TBaseCatView::Notification(aComponent, aOperation);
    if (aOperation == opRemove && aComponent == FSEdit)
        FSEdit = nullptr;
}

TPhoneCntCatalog *TCatChoosePhone::PhoneBook() const
{
    // Null when there is no container, no client, or no phone book of the expected class under
    // that ID, so callers must test the result.
    TBaseCatContainer *c = CatalogContainer();
    TBaseCatalogClient *client = c ? c->CatalogClient() : nullptr;
    return client ? dynamic_cast<TPhoneCntCatalog *>(client->GetCatalogByID(PHONE_CONTACTS_CAT_ID)) : nullptr;
}

TADOSimpleBridge *TCatChoosePhone::UserDB() const
{
    TBaseCatContainer *c = CatalogContainer();
    TBaseCatalogClient *client = c ? c->CatalogClient() : nullptr;
    return client ? client->UserBridge() : nullptr;
}

QString TCatChoosePhone::Text() const
{
    return FSEdit ? FSEdit->Text() : QString();
}

void TCatChoosePhone::SetText(const QString &aValue)
{
    if (!FSEdit)
        return;
    FSEdit->SetText(aValue);
    if (!aValue.isEmpty() && FSEdit->Parent())
        FSEdit->SetSelStart(static_cast<Integer>(aValue.size()));
}

// FChanging stops the new text from starting an owner search. FKnownSelecting stops
// DoSelectFromControl from putting the person's first number in its place: for someone with 100
// and 200, choosing 200 would otherwise turn back into 100. The text is set first because the
// number's type is worked out from it.
void TCatChoosePhone::SelectKnownPhone(const QString &aPhone, TBaseElement *aElement)
{
    TCatEditChanging changing(FChanging);
    TCatEditChanging known(FKnownSelecting);
    SetText(aPhone);
    SetSelectedElement(aElement);
}

void TCatChoosePhone::ShowElementList(TElementPtrList &aList)
{
    // Sorts a copy and leaves the caller's list in its order; equal names keep their relative
    // places.
    FElmList = aList;
    std::stable_sort(FElmList.begin(), FElmList.end(), [](const TBaseElement *a, const TBaseElement *b) {
        // Null elements go last, and two nulls compare as equal, which keeps the ordering
        // consistent as the sort requires.
        if (!a || !b)
            return a && !b;
        return a->ViewName().compare(b->ViewName(), Qt::CaseInsensitive) < 0;
    });
}

void TCatChoosePhone::UpdateSelectedType()
{
    // Looks for an exact match of the field's text among FPhonesSelAlt and takes the first;
    // without one the type is ptOther. Call it only after both the text and that list are up to
    // date.
    FSelectedType = ptOther;
    const QString text = Text();
    for (int i = 0; i < FPhonesSelAlt.GetCount(); ++i)
        if (FPhonesSelAlt.GetPhoneNumbByIndex(i).Number == text) {
            FSelectedType = FPhonesSelAlt.GetPhoneNumbByIndex(i).pType;
            break;
        }
}

// ---------------------------------------------------------------- the type-ahead list

void TCatChoosePhone::FillPhoneList(TComponent *, TDropItems &aItems)
{
    // Emptied first, so that a missing phone book or an empty text leaves no old suggestions
    // behind.
    aItems = TDropItems();
    TPhoneCntCatalog *book = PhoneBook();
    if (!book || !book->CatalogClient())
        return;
    FillPhoneEntries(book, UserDB(), Text(), aItems);
}

void TCatChoosePhone::PopupCreated(TComponent *aSender)
{
    auto *list = dynamic_cast<TPopupListbox *>(aSender);
    if (!list)
        return;
    list->SetWidth(Width());
    list->SetColor(DropDownBgColor);
    // The rows must be drawn by the handler below, since their raw text carries the reference, as
    // in "2:15;300".
    list->SetStyle(lbOwnerDrawFixed);
    list->OnDrawItem = TDrawItemEvent(this, &TCatChoosePhone::PhoneListItemDraw);
}

void TCatChoosePhone::PhoneListItemDraw(TComponent *aSender, Integer aIndex, TRect aRect, TOwnerDrawState aState)
{
    auto *list = dynamic_cast<TPopupListbox *>(aSender);
    if (!list)
        return;
    TCanvas &c = list->Canvas();
    // The background is filled before the index is checked, so a row without an item is still
    // painted over.
    c.FillRect(aRect);
    if (aIndex < 0 || aIndex >= list->Items().Count())
        return;
    Integer catID = 0, elID = 0;
    QString number;
    const QString entry = list->Items().Strings(aIndex);
    if (!SplitEntry(entry, catID, elID, number))
        number = entry;
    auto *element = static_cast<TBaseElement *>(list->Items().Objects(aIndex));
    // Stored and history rows arrive without an element. Once found, it is kept in the list's
    // item, so later repaints skip the lookup.
    if (!element && elID > 0) {
        TBaseCatContainer *container = CatalogContainer();
        if (TBaseCatalogClient *client = container ? container->CatalogClient() : nullptr) {
            element = client->GetElementByID(elID, catID);
            list->Items().SetObjects(aIndex, element);
        }
    }
    QString text = number;
    if (element)
        text += QLatin1Char(' ') + element->ViewName();
    TRect r = aRect;
    // A margin of 2 pixels at 96 dots per inch, scaled with the screen: at 144 it is 2 * 144 / 96
    // = 3.
    r.Left += MulDiv(2, list->CurrentPPI(), 96);
    c.Brush().SetStyle(bsClear);
    c.Font().SetColor((aState & odSelected) ? clWhite : clBlack);
    // The list takes the edit's bold type; only the typed text stands out in bold.
    c.Font().SetStyle(c.Font().Style() & ~static_cast<TFontStyles>(fsBold));
    DrawSearchResult(Text(), text, c, r, c.Font().Color(), fsBold);
    // Undoes the clear brush set for the text, so that the next row's fill is solid again.
    c.Brush().SetStyle(bsSolid);
}

void TCatChoosePhone::PhoneListItemSelected(TComponent *aSender, Integer aIndex, const TDropItems &aItems)
{
    // An index outside the list means that nothing was chosen and detaches the current person.
    if (aIndex < 0 || aIndex >= aItems.Count()) {
        SetSelectedElement(nullptr);
        return;
    }
    const QString number = EntryNumber(aItems.Strings[aIndex]);
    auto *element = static_cast<TBaseElement *>(aItems.Object(aIndex));
    if (!element) {
        // A history or stored row: its element when the catalogue knows it.
        Integer catID = 0, elID = 0;
        QString n;
        TBaseCatContainer *container = CatalogContainer();
        if (SplitEntry(aItems.Strings[aIndex], catID, elID, n) && elID > 0 && container && container->CatalogClient())
            element = container->CatalogClient()->GetElementByID(elID, catID);
    }
    if (element) {
        SelectKnownPhone(number, element);
        if (TBaseCatContainer *container = CatalogContainer())
            container->SetElementAsLastOpened(SelectedElement());
    } else if (aSender == FSEdit) {
        // Nobody is known for this number. With FChanging held, setting the text starts no owner
        // search, and passing null then clears the old person's name and numbers while the chosen
        // number stays in the field.
        TCatEditChanging changing(FChanging);
        FSEdit->SetText(number);
        FSEdit->SetSelStart(0);
        DoSelectFromControl(FSEdit, nullptr);
    }
}

void TCatChoosePhone::PhoneTextChanged(TComponent *)
{
    TPhoneCntCatalog *book = PhoneBook();
    // Text set by the code itself is ignored here; otherwise each selection would start another
    // one.
    if (FChanging > 0 || !book)
        return;
    TCatEditChanging changing(FChanging);
    const QString text = Text();
    if (!text.isEmpty()) {
        TElementPtrList owners;
        TBaseElement *best = book->FindElementByPhone(text, &owners);
        // A number can have several owners. If the attached person is among them they stay, so
        // changing 100 to 200, both theirs, refreshes only the type and tells the listener,
        // without switching to another owner.
        if (SelectedElement() && owners.contains(SelectedElement())) {
            UpdateSelectedType();
            if (OnSelected)
                OnSelected(this, FSEdit, SelectedElement());
        } else {
            // Keeps what the user typed: without it, attaching the owner would replace the text
            // with that person's first number. When best is null the former person is detached.
            TCatEditChanging known(FKnownSelecting);
            DoSelectFromControl(FSEdit, best);
        }
    } else if (FKnownSelecting == 0 && SelectedElement() && book->HasPhoneNumber(SelectedElement())) {
        // Clearing the field detaches only a person who has a number. One without numbers gets an
        // empty field on being chosen, so an empty text does not speak against them.
        DoSelectFromControl(FSEdit, nullptr);
    }
}

// ---------------------------------------------------------------- selecting

void TCatChoosePhone::DoSelectFromControl(TComponent *aControl, TBaseElement *aElement)
{
    if (TPopupTreeView *list = PickList(); list && aControl == list) {
        if (auto *row = dynamic_cast<TTreeElementObjectEx *>(GetTreeElementObject(list, list->FocusedNode()));
            row && !row->Caption.isEmpty()) {
            // The caption of such a row, for instance a past call or another number of the person,
            // is the number itself. It goes into the field as it is, even when the row has no
            // element.
            SelectKnownPhone(row->Caption, row->Element());
            return;
        }
    }
    {
        // Held only to the end of this block. The base class is called after it, so text changed
        // from there on is handled as usual unless a caller holds the counter too.
        TCatEditChanging changing(FChanging);
        TPhoneCntCatalog *book = PhoneBook();
        // The numbers are refilled before the text and the type, since both are taken from them.
        if (aElement && book)
            book->FillPhones(aElement, FPhonesSelAlt);
        else
            FPhonesSelAlt.ClearNumbers();
        // A person chosen without a particular number gets their first one, so 100 and 200 give
        // 100; a person with no numbers empties the field.
        if (FKnownSelecting == 0 && aElement && FSEdit)
            SetText(FPhonesSelAlt.GetCount() > 0 ? FPhonesSelAlt.GetPhoneNumbByIndex(0).Number : QString());
        if (FSEdit) {
            if (aElement && ShowStaticText) {
                FSEdit->SetStaticText(QLatin1Char('<') + aElement->ViewName() + QLatin1Char('>'));
                if (aControl == FSEdit && CatalogContainer())
                    CatalogContainer()->SetElementAsLastOpened(aElement);
            } else if (!aElement) {
                FSEdit->SetStaticText(QString());
            }
        }
        UpdateSelectedType();
    }
    // Called last, so whatever the base class sets off finds the text, numbers and type already
    // matching the new element.
    TBaseCatView::DoSelectFromControl(aControl, aElement);
}

// ---------------------------------------------------------------- the drop-down rows

void TCatChoosePhone::CreatePickListNodes(TPopupTreeView *aTree, TTreeElementObject *aParentObj, TElementPtrList &aList)
{
    TStringTreeOptions &o = aTree->TreeOptions();
    o.SetStringOptions(o.StringOptions() | toShowStaticText);
    TTreeElementObjectEx *last = nullptr;
    if (FPhonesSelAlt.GetCount() == 0) {
        // The row for a new contact needs three things: no known numbers for the selection, a text
        // that looks like a phone number, and a handler to carry out the command.
        if (IsPhoneNumberText(Text()) && OnSelectedCommand) {
            last = aTree->CreateTreeObjEx(nullptr, FAddToContactsCommand.get(), -10000);
            last->ImageIndex = GetResourceImageIndex(QStringLiteral("BTN_ADD_PHONEUS"), 0, 16);
            last->Caption = QStringLiteral("Создать контакт");
        }
    } else {
        const QString text = Text();
        for (int i = 0; i < FPhonesSelAlt.GetCount(); ++i) {
            const TPhoneNumber &phone = FPhonesSelAlt.GetPhoneNumbByIndex(i);
            // The number already in the field is left out: with 100 shown and 100 and 200 known,
            // only 200 gets a row.
            if (phone.Number == text)
                continue;
            last = aTree->CreateTreeObjEx(nullptr, SelectedElement(), i - 10000);
            last->Caption = phone.Number;
            last->ImageIndex = GetResourceImageIndex(QStringLiteral("PHONE_TYPES"), phone.pType, 16);
            last->ElNameAsStaticText = true;
        }
    }
    // Sets the rows above apart from the folders. There may be none, as when the person's only
    // number is the one in the field.
    if (last)
        last->UnderLine = true;

    // The phone book under its folder.
    TElementPtrList book;
    // Walking backwards makes removal harmless to the rows still to be visited, and prepending
    // restores their order. Taking the contacts out of aList keeps the last call below from
    // listing them a second time.
    for (qsizetype i = aList.size() - 1; i >= 0; --i)
        if (dynamic_cast<TPhoneCntElement *>(aList[i])) {
            book.prepend(aList[i]);
            aList.removeAt(i);
        }
    TBaseCatContainer *container = CatalogContainer();
    if (!book.isEmpty() && container) {
        TTreeElementObjectEx *folder = aTree->CreateTreeObjEx(nullptr, container->HotElementsFolderCommand(), -49);
        folder->Caption = QStringLiteral("Телефонная книга");
        TBaseCatView::CreatePickListNodes(aTree, folder, book);
    }

    // The call history under its folder.
    QStringList history;
    // Starts from an empty list, so repeats are skipped only among the calls themselves, whatever
    // the rows above show.
    ReadCallHistory(UserDB(), history, kHistoryStopAt);
    if (!history.isEmpty() && container) {
        TTreeElementObjectEx *folder = aTree->CreateTreeObjEx(nullptr, container->HotElementsFolderCommand(), -48);
        folder->Caption = QStringLiteral("История звонков");
        TBaseCatalogClient *client = container->CatalogClient();
        for (qsizetype i = 0; i < history.size(); ++i) {
            Integer catID = 0, elID = 0;
            QString number;
            // The result needs no test: ReadCallHistory builds its entries with PhoneEntryText, so
            // the semicolon is there.
            SplitEntry(history[i], catID, elID, number);
            // A caller the catalogue does not know still gets a row, with a null element and the
            // number as its caption.
            TBaseElement *element = client && elID > 0 ? client->GetElementByID(elID, catID) : nullptr;
            TTreeElementObjectEx *row = aTree->CreateTreeObjEx(folder, element, static_cast<Integer>(i));
            row->Caption = number;
            row->ElNameAsStaticText = element != nullptr;
        }
    }

    // Adds what is left of aList, now without the contacts, under the parent the caller gave.
    TBaseCatView::CreatePickListNodes(aTree, aParentObj, aList);
}
