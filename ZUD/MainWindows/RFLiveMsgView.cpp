/*
 * Builds the status-note bar for one selected user and sizes it to its content. An element goes in
 * through reloadBy, and Rebuild turns its note into a picture, dated text and, when lines were
 * left out, an expand arrow. The one-line flag lasts between rebuilds: expanding clears it, and a
 * different element sets it again. Visibility is worked out separately from the permission level
 * and the results of the last rebuild, so either can change first. Clicks come back as link ids,
 * which lead to another rebuild or to the note editor.
 */
#include "ZUD/MainWindows/RFLiveMsgView.h"

#include "SDK/AppTime.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFBBCode.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFPicture.h"
#include "SDK/RichView/RFStyles.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "platform/DateTime.h"

namespace {
constexpr Integer kLiveMsgImageSize = 16;
}

QString LiveMsgNoteText(const QString &aNote, bool aOneLine, bool &aCut)
{
    // The flag is reset first because callers reuse one variable for several calls.
    aCut = false;
    QString text = aNote;
    // Blanks, tabs and line breaks go from both ends.
    const auto isCut = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'); };
    while (!text.isEmpty() && isCut(text.front()))
        text.remove(0, 1);
    while (!text.isEmpty() && isCut(text.back()))
        text.chop(1);
    // Both ends are already trimmed, so a line feed found here has visible text on either side,
    // and aCut never reports mere trailing blanks. "\nHi\r\nall" becomes "Hi" with aCut true. A
    // lone carriage return does not end the line.
    if (aOneLine) {
        const int lf = text.indexOf(QLatin1Char('\n'));
        if (lf >= 0) {
            text.truncate(lf);
            if (text.endsWith(QLatin1Char('\r')))
                text.chop(1);
            aCut = true;
        }
    }
    return text;
}

TRFLiveMsgView::TRFLiveMsgView(TWinControl *aParent) : TRFControl(aParent)
{
    // Paired with the release in the destructor; both must use the same size.
    AcquireResourceImages(kLiveMsgImageSize);
    SetVisible(false);
    SetParent(aParent);
    SetAlign(alTop);
    SetColor(RGBColor(0xFF, 0xFF, 0xE1));
    InitDefRFStyles();
    SetStyles(GetDefRFStyles());
    Items()->SetContentMargin(TRect(3, 4, 3, 5));
    Items()->setLayoutWH(rflFillParent, rflWrapContent);
    // Matches the initial one-line mode; Rebuild switches it as the mode changes.
    Items()->Include(dipShowCompact);
}

TRFLiveMsgView::~TRFLiveMsgView()
{
    ReleaseResourceImages(kLiveMsgImageSize);
}

QString TRFLiveMsgView::NoteOf(TUserElement *aUser) const
{
    return aUser ? aUser->LiveStatusMsg() : QString();
}

Cardinal TRFLiveMsgView::NoteDateOf(TUserElement *aUser) const
{
    return aUser ? aUser->LiveStatusDate() : 0;
}

void TRFLiveMsgView::SetAllowVisible(Integer aValue)
{
    FAllowVisible = aValue;
    ApplyVisibility();
}

void TRFLiveMsgView::ApplyVisibility()
{
    // At level 0 the length decides, because FHasLiveMessage is also true for the invitation,
    // which has no note behind it. A negative level fails both tests.
    const bool visible = (FAllowVisible == 0 && FUserElement && FLiveMessageLength > 0) || (FAllowVisible > 0 && FHasLiveMessage);
    SetVisible(visible);
}

void TRFLiveMsgView::reloadBy(TBaseElement *aElement)
{
    // Compared before FUserElement is replaced, so reloading the same user keeps an expanded note
    // expanded.
    if (aElement != FUserElement)
        FOneLine = true;
    FUserElement = dynamic_cast<TUserElement *>(aElement);
    if (!FUserElement) {
        Clear();
        FHasLiveMessage = false;
        FLiveMessageLength = 0;
        // The arrow belonged to the item list just cleared, so the pointer must not outlive it.
        FExpandButton = nullptr;
        SetVisible(false);
        return;
    }
    Rebuild();
}

namespace {

// The bottom of the lowest line of aItems that ends within aMost; a text item of several
// lines ends a line every line height up from its bottom.
Integer LiveMsgWholeLinesHeight(TRFItems *aItems, Integer aMost)
{
    Integer best = 0;
    for (Integer i = 0; i < aItems->Count(); ++i) {
        TRFItem *item = aItems->GetItemByIndex(i);
        const TRect r = item->ItemRect(false);
        auto *text = dynamic_cast<TRFIText *>(item);
        const Integer lines = text ? std::max<Integer>(1, text->LinesCount()) : 1;
        const Integer lineHeight = text && text->LineHeight() > 0 ? text->LineHeight() : r.Height();
        // Steps up from the item's last line and stops at the first that fits, the lowest one. An
        // item from 4 to 104 with five lines of 20 tries 104, 84, then 64; with aMost 80 the
        // result is 64. Nothing fitting leaves 0, which the caller must handle.
        for (Integer k = 0; k < lines; ++k) {
            const Integer bottom = r.Bottom - k * lineHeight;
            if (bottom <= aMost && bottom > r.Top) {
                best = std::max(best, bottom);
                break;
            }
        }
    }
    return best;
}

} // namespace

void TRFLiveMsgView::Rebuild()
{
    BeginUpdate();
    Clear();
    FExpandButton = nullptr;
    FHasLiveMessage = false;
    FLiveMessageLength = 0;
    try {
        const TRFDefStyleIds &def = DefRFStyleIds();
        // An OwnUserID of 0 means no signed-in user is set, so it must not match an element whose
        // id is 0.
        const bool own = FUserElement && OwnUserID != 0 && FUserElement->ElID() == OwnUserID;
        bool cut = false;
        // Measures the whole trimmed note whatever the mode; the cut value from this call is
        // overwritten by the next one.
        FLiveMessageLength = static_cast<Integer>(LiveMsgNoteText(NoteOf(FUserElement), false, cut).size());
        const QString note = LiveMsgNoteText(NoteOf(FUserElement), FOneLine, cut);
        TCustomImageList *images = GetResourceImageList16(kLiveMsgImageSize);
        const Integer picture = GetResourceImageIndex(QStringLiteral("LIVE_MESSAGE_MAIN"), 0, kLiveMsgImageSize);
        if (note.isEmpty()) {
            if (own) {
                FHasLiveMessage = true;
                auto *p = new TRFIPicture(Items(), picture, images);
                Items()->AddItem(p, true);
                p->SetUrlID(kLiveMsgLinkEdit);
                const Integer grey = GetDefRFStyles()->AddTextStyle2(RGBColor(0x76, 0x76, 0x76), 0, def.DefTextBlack, 0, true);
                Items()->AddText(QStringLiteral("  Добавить публичное сообщение"), grey, kLiveMsgLinkEdit, false);
            }
        } else {
            FHasLiveMessage = true;
            // A note that fits on one line needs no arrow. From here on, FOneLine being true means
            // that text was really left out.
            if (!cut)
                FOneLine = false;
            const Cardinal date = NoteDateOf(FUserElement);
            // A zero date is left out instead of being shown as the start of the Unix epoch.
            QString text = QStringLiteral("  ") + (date ? DateTimeToFriendlyText(UnixToDateTime(date), false) : QString()) +
                           QStringLiteral("  ") + note;
            if (FOneLine)
                text += QLatin1Char(' ');
            auto *p = new TRFIPicture(Items(), picture, images);
            Items()->AddItem(p, true);
            const Integer style = GetDefRFStyles()->AddTextStyle2(RGBColor(0, 0, 0), 0, def.DefTextBlack, 1, true);
            // The own note carries the edit link, so clicking it opens the editor just as the
            // invitation does.
            AddBBCodeTextToRFItems(Items(), text, style, false, 0, false, own ? kLiveMsgLinkEdit : -1, false);
            if (FOneLine) {
                FExpandButton = new TRFIPicture(Items(), GetResourceImageIndex(QStringLiteral("SVG_EXPAND_CONTENT"), 0, kLiveMsgImageSize), images);
                Items()->AddItem(FExpandButton, true);
                FExpandButton->SetUrlID(kLiveMsgLinkExpand);
                FExpandButton->Include(dipSameAsPrew);
                FExpandButton->Include(dipSingleLine);
                FExpandButton->Include(dipLink);
                FExpandButton->Include(dipLayoutGravityVCenter);
            }
        }
        if (FOneLine)
            Items()->Include(dipShowCompact);
        else
            Items()->Exclude(dipShowCompact);
    } catch (...) {
        LogException(QStringLiteral("TRFLiveMsgView.Rebuild"), std::current_exception());
    }
    // Outside the try block, so the BeginUpdate above is matched even after an exception was
    // logged.
    EndUpdate();
    ApplyVisibility();
    // A hidden bar that has a parent is laid out too, so its height is already right when
    // SetAllowVisible shows it later.
    if (Visible() || Parent()) {
        Format(false);
        const Integer ppi = CurrentPPI() > 0 ? CurrentPPI() : 96;
        // FMaxHeight is kept at 96 dpi: 80 becomes 120 at 144 dpi.
        const Integer most = MulDiv(FMaxHeight, ppi, 96);
        Integer height = TotalHeight();
        if (height > most) {
            // Held to its largest height, the bar ends under the last line it shows whole.
            const Integer whole = LiveMsgWholeLinesHeight(Items(), most);
            // When not even one line fits, the plain limit is used, cutting through the content.
            height = whole > 0 ? whole : most;
        }
        SetHeight(std::max<Integer>(1, height));
    }
}

void TRFLiveMsgView::DoLinkClick(TRFItem *aItem)
{
    // The id is read before anything else, since Rebuild clears the list that aItem belongs to;
    // the expand branch must not touch aItem afterwards.
    const Integer link = aItem ? aItem->UrlID() : 0;
    if (link == kLiveMsgLinkExpand) {
        FOneLine = false;
        Rebuild();
        return;
    }
    if (link == kLiveMsgLinkEdit) {
        OnEditOwnNote(this);
        return;
    }
    TRFControl::DoLinkClick(aItem);
}

void TRFLiveMsgView::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    // Both ids must match, as element ids are compared within a catalogue. The rebuild leaves
    // FOneLine alone, so a note the reader has expanded does not collapse.
    if (aMsg.Msg == RM_IMAGE_CHANGED && FUserElement && static_cast<Integer>(aMsg.WParam) == FUserElement->CatID() &&
        static_cast<Integer>(aMsg.LParam) == FUserElement->ElID())
        Rebuild();
}
