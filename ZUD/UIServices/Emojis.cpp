/*
 * Builds the emoji table from a compact list of code points, cuts the matching pictures from one
 * sheet, and runs the paged picker that inserts a chosen emoji into an edit. An entry's place in
 * the list is also its picture's number and the Tag of its cell in the picker, so one integer
 * leads from a click to the text and the picture. The table and the picture count sit in the
 * window services' set; a TEmojiButton holds a reference to the table for its whole life, and the
 * panel it opens borrows that table through GetEmojis.
 */
#include "ZUD/UIServices/Emojis.h"

#include <algorithm>

#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Log.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/StdCtrls.h"

#include <QImage>

namespace {

constexpr Integer EmojiCellSide = 20;
// The side of the page arrows' pictures at 96.
constexpr Integer ArrowSide = 16;
// TEmojiInfo::ImageIndex() multiplies by a literal 30, so the two have to change together.
constexpr Integer EmojiCellsInColumn = 30;
// Equals the panel's 8 cells in a line times 4 lines; a different value here would no longer fill
// the grid that UpdateWidth lays out.
constexpr Integer EmojisOnPage = 32;

// The table in picker order: runs of code points ("1F601-1F606"), single ones, and
// sequences given whole ("1F1E9+1F1EA"), by category.
struct TEmojiGroup
{
    TCategoryOfEmoji Category;
    // Tokens are separated by spaces. A token with "+" is exactly two code points and is copied as
    // written, so its hex must already be upper case with at least four digits to match message
    // text. The order of tokens is the order of cells in the sheet: inserting one shifts the
    // picture of every later entry.
    const char *Codes;
};
// static: constant
const TEmojiGroup EmojiGroups[] = {
    {coeEmoticons, "1F601-1F606 1F609-1F60D 1F60F 1F612-1F614 1F616 1F618 1F61A 1F61C-1F61E 1F620-1F625 "
                   "1F628-1F62B 1F62D 1F630-1F633 1F635 1F637-1F640 1F645-1F64F"},
    {coeDingbats, "2702 2705 2708-270C 270F 2712 2714 2716 2728 2733-2734 2744 2747 274C 274E 2753-2755 2757 2764 "
                  "2795-2797 27A1 27B0"},
    {coeTransportMap, "1F680 1F683-1F685 1F687 1F689 1F68C 1F68F 1F691-1F693 1F695 1F697 1F699-1F69A 1F6A2 "
                      "1F6A4-1F6A5 1F6A7-1F6AD 1F6B2 1F6B6 1F6B9-1F6BE 1F6C0"},
    {coeEnclosed, "24C2 1F170-1F171 1F17E-1F17F 1F18E 1F191-1F19A 1F1E9+1F1EA 1F1EC+1F1E7 1F1E8+1F1F3 1F1EF+1F1F5 "
                  "1F1F0+1F1F7 1F1EB+1F1F7 1F1EA+1F1F8 1F1EE+1F1F9 1F1FA+1F1F8 1F1F7+1F1FA 1F201-1F202 1F21A 1F22F "
                  "1F232-1F23A 1F250-1F251"},
    {coeUncategorized,
     "00A9 00AE 203C 2049 0038+20E3 0039+20E3 0037+20E3 0036+20E3 0031+20E3 0030+20E3 0032+20E3 0033+20E3 "
     "0035+20E3 0034+20E3 0023+20E3 2122 2139 2194-2199 21A9-21AA 231A-231B 23E9-23EC 23F0 23F3 25AA-25AB 25B6 "
     "25C0 25FB-25FE 2600-2601 260E 2611 2614-2615 261D 263A 2648-2653 2660 2663 2665-2666 2668 267B 267F 2693 "
     "26A0-26A1 26AA-26AB 26BD-26BE 26C4-26C5 26CE 26D4 26EA 26F2-26F3 26F5 26FA 26FD 2934-2935 2B05-2B07 "
     "2B1B-2B1C 2B50 2B55 3030 303D 3297 3299 1F004 1F0CF 1F300-1F30C 1F30F 1F311 1F313-1F315 1F319 1F31B "
     "1F31F-1F320 1F330-1F331 1F334-1F335 1F337-1F34A 1F34C-1F34F 1F351-1F37B 1F380-1F393 1F3A0-1F3C4 1F3C6 "
     "1F3C8 1F3CA 1F3E0-1F3E3 1F3E5-1F3F0 1F40C-1F40E 1F411-1F412 1F414 1F417-1F429 1F42B-1F43E 1F440 "
     "1F442-1F464 1F466-1F46B 1F46E-1F4AC 1F4AE-1F4B5 1F4B8-1F4EB 1F4EE 1F4F0-1F4F4 1F4F6-1F4F7 1F4F9-1F4FC "
     "1F503 1F50A-1F514 1F516-1F52B 1F52E-1F53D 1F550-1F55B 1F5FB-1F5FF"},
    {coeAdditionalEmoticons, "1F600 1F607-1F608 1F60E 1F610-1F611 1F615 1F617 1F619 1F61B 1F61F 1F626-1F627 1F62C "
                             "1F62E-1F62F 1F634 1F636"},
    {coeAdditionalTransportMap, "1F681-1F682 1F686 1F688 1F68A 1F68D-1F68E 1F690 1F694 1F696 1F698 1F69B-1F6A1 1F6A3 "
                                "1F6A6 1F6AE-1F6B1 1F6B3-1F6B5 1F6B7-1F6B8 1F6BF 1F6C1-1F6C5"},
    {coeOtherAdditionSymbols,
     "1F30D-1F30E 1F310 1F312 1F316-1F318 1F31A 1F31C-1F31E 1F332-1F333 1F34B 1F350 1F37C 1F3C7 1F3C9 1F3E4 "
     "1F400-1F40B 1F40F-1F410 1F413 1F415-1F416 1F42A 1F465 1F46C-1F46D 1F4AD 1F4B6-1F4B7 1F4EC-1F4ED 1F4EF "
     "1F4F5 1F500-1F502 1F504-1F507 1F509 1F515 1F52C-1F52D 1F55C-1F566"},
};

QString EmojiHex(uint aCode)
{
    // Pads to four digits and never truncates: 0xA9 gives "00A9", 0x1F601 gives "1F601". Upper
    // case matters because the text lookup is case-sensitive.
    return QStringLiteral("%1").arg(aCode, 4, 16, QLatin1Char('0')).toUpper();
}

QString EmojiEscape(const QString &aHex)
{
    return QStringLiteral("[\\u%1/]").arg(aHex);
}

// The flags in table order as (message form, stored form).
const std::vector<std::pair<QString, QString>> &EmojiFlagForms()
{
    // static: constant
    static const std::vector<std::pair<QString, QString>> forms = [] {
        // These pairs repeat the flag sequences of the coeEnclosed group; a flag added only there
        // would not be recognised by NormalizeEmojiText.
        std::vector<std::pair<QString, QString>> result;
        for (const char *pair : {"1F1E9+1F1EA", "1F1EC+1F1E7", "1F1E8+1F1F3", "1F1EF+1F1F5", "1F1F0+1F1F7",
                                 "1F1EB+1F1F7", "1F1EA+1F1F8", "1F1EE+1F1F9", "1F1FA+1F1F8", "1F1F7+1F1FA"}) {
            const QStringList codes = QString::fromLatin1(pair).split(QLatin1Char('+'));
            result.emplace_back(EmojiEscape(codes[0]) + EmojiEscape(codes[1]),
                                QStringLiteral("[\\u%1/\\u%2/]").arg(codes[0], codes[1]));
        }
        return result;
    }();
    return forms;
}

} // namespace

Integer TEmojiInfo::ImageIndexForOutsideUse() const
{
    // The smileys take the numbers from 0 to SmileImageCount() - 1, so emoji picture 5 is number
    // SmileImageCount() + 5.
    return ImageIndex() + SmileImageCount();
}

QString TEmojiInfo::GetValueForText() const
{
    QString result;
    for (const QString &piece : FText.split(QStringLiteral("/\\"))) {
        if (!piece.startsWith(QLatin1String("[\\u"), Qt::CaseInsensitive) &&
            !piece.startsWith(QLatin1Char('u'), Qt::CaseInsensitive))
            continue;
        const qsizetype u = piece.indexOf(QLatin1Char('u'), 0, Qt::CaseInsensitive);
        qsizetype slash = piece.indexOf(QLatin1Char('/'), u + 1);
        // Every piece but the last lost its slash to the split, so its digits run to the end.
        if (slash < 0)
            slash = piece.size();
        const QString digits = piece.mid(u + 1, slash - u - 1);
        bool ok = false;
        digits.toUInt(&ok, 16);
        // Digits that are not hex end the conversion; the escapes collected so far are still
        // returned.
        if (!ok)
            break;
        result += EmojiEscape(digits);
    }
    return result;
}

TEmojis::TEmojis()
    : TComponent(nullptr), FEmojiImageList(std::make_unique<TStripPictureList>(QStringLiteral("EMOJI"), EmojiCellSide))
{
    // Counts entries across all groups, so it equals FList.size() at each step and gives every
    // entry the sheet cell of its list position.
    Integer cell = 0;
    for (const TEmojiGroup &group : EmojiGroups)
        for (const QString &token : QString::fromLatin1(group.Codes).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            QStringList texts;
            bool oneChar = true;
            if (token.contains(QLatin1Char('+'))) {
                const QStringList codes = token.split(QLatin1Char('+'));
                // A sequence stays within one bracket, as FindEmojiAt looks up exactly one
                // bracket.
                texts << QStringLiteral("[\\u%1/\\u%2/]").arg(codes[0], codes[1]);
                oneChar = false;
            } else {
                const QStringList ends = token.split(QLatin1Char('-'));
                const uint from = ends[0].toUInt(nullptr, 16);
                // A lone code point is a range of one; both ends of a range are included, so
                // "2733-2734" makes two entries.
                const uint to = ends.size() > 1 ? ends[1].toUInt(nullptr, 16) : from;
                for (uint code = from; code <= to; ++code)
                    texts << EmojiEscape(EmojiHex(code));
            }
            for (const QString &text : texts) {
                auto info = std::make_unique<TEmojiInfo>();
                // Cell 65 lands in column 2, row 5, and ImageIndex() gives 2 * 30 + 5 = 65 again.
                info->FColumnIndex = cell / EmojiCellsInColumn;
                info->FRowIndex = cell % EmojiCellsInColumn;
                info->FText = text;
                info->FOneChar = oneChar;
                info->FCategory = group.Category;
                // FList.size() is the index this entry is about to get, so both maps must be
                // filled before push_back.
                FByImage.emplace(info->ImageIndex(), static_cast<Integer>(FList.size()));
                // When a text occurs twice the first entry keeps it, which is what FindEmojiAt
                // promises.
                if (!FByText.contains(text))
                    FByText.insert(text, static_cast<Integer>(FList.size()));
                FMaxTextLen = std::max(FMaxTextLen, text.size());
                FList.push_back(std::move(info));
                ++cell;
            }
        }
}

TEmojis::~TEmojis() = default;

TImageListExStretch *TEmojis::EmojiImageList() const
{
    if (!FCellsCut) {
        // Set before the cutting, so a missing sheet is not tried again on every call; the list
        // then stays empty.
        FCellsCut = true;
        CutCells();
    }
    return FEmojiImageList.get();
}

void TEmojis::CutCells() const
{
    InitControlsImageResources();
    // Without the sheet the method leaves early and the set's EmojiImageCount is not written.
    const QImage sheet(QStringLiteral(":/BITMAP/EMOJI"));
    if (sheet.isNull())
        return;
    // Column by column: 30 cells in each of the first 28 columns and 3 in the last, 843 in all.
    const Integer columns = 28;
    for (Integer c = 0; c <= columns; ++c)
        for (Integer r = 0; r < EmojiCellsInColumn; ++r) {
            // The last column is short: 28 * 30 + 3 = 843 pictures, two more than the 841 entries
            // of the table. Pictures 841 and 842 therefore belong to no entry.
            if (c == columns && r >= 3)
                break;
            FEmojiImageList->AddImage(CutKeyedCell(sheet, c * EmojiCellSide, r * EmojiCellSide, EmojiCellSide, 0x00FFFFFF));
        }
    // The count is kept in the set, where EmojiImageCount() can still read it when no table is
    // loaded.
    if (TUIServicesSet *set = TUIServicesSet::Current())
        set->EmojiImageCount = FEmojiImageList->Count();
}

TEmojiInfo *TEmojis::GetEmojiByIndex(Integer aIndex) const
{
    if (aIndex < 0 || aIndex >= Count())
        return nullptr;
    return FList[static_cast<size_t>(aIndex)].get();
}

TEmojiInfo *TEmojis::GetEmojiByImageIndex(Integer aImageIndex) const
{
    if (aImageIndex < 0)
        return nullptr;
    // A picture number without an entry, such as 841, is an ordinary miss and gives null.
    const auto it = FByImage.find(aImageIndex);
    return it == FByImage.end() ? nullptr : GetEmojiByIndex(it->second);
}

Integer TEmojis::FindEmojiAt(QStringView aText, qsizetype aPos, qsizetype &aLen) const
{
    // Zero on every miss, so a caller never sees a stale length.
    aLen = 0;
    if (aPos < 0 || aPos >= aText.size() || aText[aPos] != QLatin1Char('['))
        return -1;
    // Only as far as the longest text: the search stays linear in the text.
    const qsizetype limit = std::min(aText.size(), aPos + FMaxTextLen);
    qsizetype close = aPos + 1;
    while (close < limit && aText[close] != QLatin1Char(']'))
        ++close;
    if (close >= limit)
        return -1;
    // The lookup takes the whole bracket exactly, including the case of the hex digits.
    const auto it = FByText.constFind(aText.mid(aPos, close + 1 - aPos).toString());
    if (it == FByText.constEnd())
        return -1;
    aLen = close + 1 - aPos;
    return it.value();
}

Integer TEmojis::IndexOf(const TEmojiInfo *aInfo) const
{
    // Compares addresses, not texts: an equal entry of another table is not found.
    for (Integer i = 0; i < Count(); ++i)
        if (FList[static_cast<size_t>(i)].get() == aInfo)
            return i;
    return -1;
}

TEmojis *AcquireEmojis()
{
    // Needs a window services' set, unlike ReleaseEmojis and GetEmojis, which accept that there is
    // none. Each call is to be paired with one ReleaseEmojis.
    return TUIServicesSet::Required().Emojis.Acquire();
}

void ReleaseEmojis()
{
    if (TUIServicesSet *set = TUIServicesSet::Current())
        set->Emojis.Release();
}

TEmojis *GetEmojis()
{
    TUIServicesSet *set = TUIServicesSet::Current();
    // Takes no reference, so the pointer is good only while someone else holds the table.
    return set ? set->Emojis.Get() : nullptr;
}

Integer EmojiImageCount()
{
    TUIServicesSet *set = TUIServicesSet::Current();
    if (!set)
        return 0;
    if (const TEmojis *emojis = set->Emojis.Get())
        emojis->EmojiImageList();
    return set->EmojiImageCount;
}

bool ShowEmojis()
{
    return true;
}

void NormalizeEmojiText(QString &aText)
{
    if (aText.trimmed().isEmpty())
        return;
    // Two escapes side by side show as "/][\" in the text. Without that no flag can be in its
    // message form, and the replacements are skipped.
    const bool sideBySide = aText.contains(QLatin1String("/][\\"));
    if (sideBySide && aText.contains(QLatin1String("[\\u1F1")))
        for (const auto &[message, stored] : EmojiFlagForms())
            aText.replace(message, stored);
    const QString keycap = QStringLiteral("[\\u20E3/]");
    if (!aText.contains(keycap))
        return;
    for (char d = '0'; d <= '9'; ++d) {
        const QString stored = QStringLiteral("[\\u003%1/\\u20E3/]").arg(QLatin1Char(d));
        // Tested anew for each digit, as earlier replacements may have removed the last
        // neighbouring escapes.
        if (aText.contains(QLatin1String("/][\\")))
            aText.replace(QStringLiteral("[\\u003%1/]").arg(QLatin1Char(d)) + keycap, stored);
        aText.replace(QLatin1Char(d) + keycap, stored);
    }
    // The hash sign's keycap gets the same two replacements; 0023 is outside the digits' "003"
    // pattern.
    const QString hash = QStringLiteral("[\\u0023/\\u20E3/]");
    if (aText.contains(QLatin1String("/][\\")))
        aText.replace(QStringLiteral("[\\u0023/]") + keycap, hash);
    aText.replace(QStringLiteral("#") + keycap, hash);
}

void InsertEmoji(TControl *aEdit, Integer aIndex, TEmojis *aEmojis, bool aAsText)
{
    if (!aEdit || !aEmojis)
        return;
    // An index outside the table, such as the -1 of a click without a sender, ends here with
    // nothing inserted.
    TEmojiInfo *info = aEmojis->GetEmojiByIndex(aIndex);
    if (!info)
        return;
    // If the picture can't be inserted, the rich edit falls through to the text form, like the
    // plain edits.
    if (!aAsText && dynamic_cast<TWTRichEdit *>(aEdit) &&
        InsertListPictureIntoEdit(aEdit, aEmojis->EmojiImageList(), info->ImageIndex(), info->ImageIndexForOutsideUse()))
        return;
    const QString text = info->GetValueForText();
    if (auto *memo = dynamic_cast<TCustomMemo *>(aEdit))
        memo->SetSelText(text);
    else if (auto *edit = dynamic_cast<TCustomEdit *>(aEdit))
        edit->SetSelText(text);
}

// ---------------------------------------------------------------- the emoji picker

TEmojiButton::TEmojiButton(TComponent *aOwner) : TPicturePickerButton(aOwner), FEmojis(AcquireEmojis())
{
    // Held until the destructor: the bound button and the panel's arrows draw from this list.
    AcquireResourceImages(16);
}

TEmojiButton::~TEmojiButton()
{
    // Lets go of the button first, while the pictures and the table are still held; the two
    // releases match the constructor's acquisitions.
    SetButton(nullptr);
    ReleaseResourceImages(16);
    ReleaseEmojis();
}

void TEmojiButton::SetButton(TWTSpeedButton *aValue)
{
    TPicturePickerButton::SetButton(aValue);
    if (!FButton)
        return;
    FButton->AllowAllUp = true;
    FButton->SetCaption(QString());
    // A button that already has its own picture keeps it, along with its drop mark and width
    // settings.
    if (!FButton->Images() || FButton->ImageIndex() < 0)
        if (TResourceImages *images = GetResourceImagesBySize(16)) {
            FButton->SetImages(images->ImageList());
            FButton->SetImageIndex(images->GetImageIndex(QStringLiteral("BTN_SMILE"), 1));
            FButton->SetShowDropMark(true);
            FButton->SetAutoWidth(true);
        }
    FButton->Hint = QStringLiteral("Добавить эмодзи");
    FButton->ShowHint = true;
    SetFreeGroupIndex(FButton, 44);
}

TEmojiPanel *TEmojiButton::Panel() const
{
    // Null while the drop-down is closed.
    return DropDownForm() ? dynamic_cast<TEmojiPanel *>(DropPanel()) : nullptr;
}

TControl *TEmojiButton::DoCreateDropPanel()
{
    return new TEmojiPanel(this);
}

void TEmojiButton::DoInitDropPanel(TControl *aPanel)
{
    if (auto *panel = dynamic_cast<TEmojiPanel *>(aPanel))
        panel->Init(this, TNotifyEvent(this, &TEmojiButton::OnEmojiClick));
}

void TEmojiButton::OnEmojiClick(TComponent *aSender)
{
    try {
        // The Tag of a cell is the emoji's list index, set in ShowPage.
        const Integer tag = static_cast<Integer>(aSender ? aSender->Tag : -1);
        InsertEmoji(PasteControl(), tag, FEmojis, !ShowEmojis());
        // The close result carries the choice as 2000 plus the index: emoji 7 closes with 2007, a
        // null sender with 1999.
        CloseDropDown(2000 + tag);
    } catch (...) {
        // The drop-down stays open: the user may pick again.
    }
}

TEmojiPanel::TEmojiPanel(TComponent *aOwner) : TDropPanel(aOwner)
{
}

std::vector<TWTSpeedButton *> TEmojiPanel::Buttons() const
{
    return PickerButtonsOf(FMainPanel);
}

void TEmojiPanel::Init(TEmojiButton *aEmojiCnt, TNotifyEvent aOnClick)
{
    FEmojiCnt = aEmojiCnt;
    FOnEmojiBtnClick = aOnClick;
    // With no table loaded the panel stays empty; FMainPanel remains null, and ShowPage and
    // UpdateWidth return on that.
    if (!GetEmojis())
        return;
    auto *main = new TPanel(this);
    main->SetBevelOuter(bvNone);
    main->ShowCaption = false;
    main->SetParent(this);
    FMainPanel = main;
    TResourceImages *res = AcquireResourceImages(16);
    auto arrow = [&](Integer aShift) {
        auto *b = new TWTSpeedButton(this);
        // The arrows are children of the panel itself and not of FMainPanel, so they are not among
        // the cells that ShowPage deletes.
        b->SetParent(this);
        b->SetFlat(true);
        b->SetShowCaption(false);
        b->SetImages(res->ImageList());
        b->SetImageIndex(res->GetImageIndex(QStringLiteral("BTN_ARROWS"), aShift));
        // Sized with the grid, as a cell is.
        b->SetVisible(false);
        b->OnClick = TNotifyEvent(this, &TEmojiPanel::ArrowClick);
        return b;
    };
    FPrevButton = arrow(5);
    FNextButton = arrow(4);
    // The arrows go on using this list after the release; the emoji button's own reference to size
    // 16 keeps it alive.
    ReleaseResourceImages(16);
    // Must come after both arrows exist, as ShowPage uses them unchecked. Nothing is moved yet:
    // the panel is only being filled.
    ShowPage(0, false);
}

void TEmojiPanel::ShowPage(Integer aPage, bool aMove)
{
    TEmojis *emojis = GetEmojis();
    if (!emojis || !FMainPanel || aPage < 0)
        return;
    const Integer last = emojis->Count() - 1;
    const Integer first = aPage * EmojisOnPage;
    // With 841 entries last is 840. Page 26 starts at 832 and holds the 9 entries 832 to 840; page
    // 27 would start at 864 and is refused, leaving the current page as it was.
    if (first >= last)
        return;
    FCurrPageNumber = aPage;
    // Set before UpdateWidth, which leaves room only for visible arrows.
    FPrevButton->SetVisible(aPage > 0);
    FNextButton->SetVisible(first + EmojisOnPage < last);
    // Buttons() returns a list of its own, so deleting the cells does not disturb the loop.
    for (TWTSpeedButton *b : Buttons())
        delete b;
    for (Integer i = first; i <= std::min(first + EmojisOnPage - 1, last); ++i) {
        auto *b = new TWTSpeedButton(FMainPanel);
        b->SetParent(FMainPanel);
        b->SetFlat(true);
        b->SetShowCaption(false);
        b->SetCaption(QString());
        b->SetImages(emojis->EmojiImageList());
        b->SetImageIndex(emojis->GetEmojiByIndex(i)->ImageIndex());
        b->Tag = i;
        b->OnClick = FOnEmojiBtnClick;
    }
    UpdateWidth(aMove);
}

void TEmojiPanel::InvalidateSize()
{
    UpdateWidth(false);
}

void TEmojiPanel::UpdateWidth(bool aMove)
{
    if (!FMainPanel)
        return;
    // The grid keeps the size of a full page whatever the page holds, so the window keeps
    // its height and the arrows their places.
    const auto buttons = Buttons();
    // All cells take the side of the first one; a page without cells collapses the grid to zero.
    const Integer side = buttons.empty() ? 0 : PickerCellSide(buttons[0], EmojiCellSide);
    for (size_t k = 0; k < buttons.size(); ++k)
        buttons[k]->SetBounds((static_cast<Integer>(k) % FEmojiCountInLineOnPage) * side,
                              (static_cast<Integer>(k) / FEmojiCountInLineOnPage) * side, side, side);
    const Integer gridW = FEmojiCountInLineOnPage * side;
    const Integer gridH = FEmojiLineCountOnPage * side;
    // Inside the panel's one-pixel frame: the previous arrow, the grid, the next arrow.
    const Integer air = MulDiv(2, CurrentPPI(), 96);
    Integer x = 1;
    if (FPrevButton->Visible()) {
        FPrevButton->SetBounds(x, air, PickerCellSide(FPrevButton, ArrowSide), gridH);
        x += FPrevButton->Width();
    }
    FMainPanel->SetBounds(x, air, gridW, gridH);
    x += gridW;
    if (FNextButton->Visible()) {
        FNextButton->SetBounds(x, air, PickerCellSide(FNextButton, ArrowSide), gridH);
        x += FNextButton->Width();
    }
    // The added pixel is the right side of the frame, as x started at 1 for the left.
    SetClientSize(x + 1, gridH + 2 * air);
    // Showing or hiding an arrow changes the width, so after a page turn the open drop-down is
    // placed again.
    if (aMove && FEmojiCnt) {
        try {
            FEmojiCnt->PlaceDropDown();
        } catch (...) {
            // The new page is already laid out by now; a failed placement is logged and the panel
            // stays usable.
            LogException(QStringLiteral("TEmojiPanel.UpdateWidth"), std::current_exception());
        }
    }
}

void TEmojiPanel::ArrowClick(TComponent *aSender)
{
    // ShowPage checks the range itself, so a step past either end changes nothing.
    if (aSender == FNextButton)
        ShowPage(FCurrPageNumber + 1, true);
    else if (aSender == FPrevButton)
        ShowPage(FCurrPageNumber - 1, true);
}
