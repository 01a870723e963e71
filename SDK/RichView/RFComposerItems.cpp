/*
 * Provides the items for composing and showing messages in a rich view: a strip of attached
 * pictures, a reminder button, a drop-down chooser, a toolbar, dialog buttons, file rows and a
 * caption between lines. Attached pictures travel as [img] text: it is read into addresses, each
 * becomes a picture in the strip, and the strip's addresses are written back as text. Pictures
 * report the mouse to their strip, which moves one delete button over the picture concerned. The
 * link sorter, the picture card and the reminder's blink images are shared through
 * TRichViewServices, so a change to them reaches all their users.
 */
#include "SDK/RichView/RFComposerItems.h"

#include "SDK/AppTime.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/GPDrawHelper.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFOutSideControl.h"
#include "SDK/RichView/RFPaint.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/TextUtils.h"
#include "SDK/ui/LinkOpener.h"
#include "SDK/ui/UnitCacheControl.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// Sorts an address by its beginning: 2 for web, mail and news schemes, 3 for a share or a file
// address without a drive, 4 for a drive path, 0 for anything else. Blanks around the address and
// letter case do not matter.
int ComposerDefaultUrlKind(const QString &aUrl)
{
    const QString u = aUrl.trimmed();
    static const char *const kWeb[] = {"www.", "http:", "https:", "ftp:", "mailto:", "nntp:", "telnet:", "news:", "wais:"};
    for (const char *p : kWeb)
        if (u.startsWith(QLatin1String(p), Qt::CaseInsensitive))
            return 2;
    if (u.startsWith(QLatin1String("\\\\")))
        return 3;
    QString rest = u;
    if (rest.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        rest = rest.mid(5);
        while (rest.startsWith(QLatin1Char('/')))
            rest = rest.mid(1);
        return rest.size() >= 2 && rest.at(0).isLetter() && rest.at(1) == QLatin1Char(':') ? 4 : 3;
    }
    // Without "file:" a slash must follow the colon: "C:\a" gives 4, but "C:" or "C:a" gives 0.
    if (rest.size() >= 3 && rest.at(0).isLetter() && rest.at(1) == QLatin1Char(':') &&
        (rest.at(2) == QLatin1Char('\\') || rest.at(2) == QLatin1Char('/')))
        return 4;
    return 0;
}

// The sorter the rich views' set holds; ours when none is installed.
TRFUrlKindProc ComposerUrlKindProc()
{
    TRichViewServices *set = TRichViewServices::Current();
    return set && set->UrlKind ? set->UrlKind : ComposerDefaultUrlKind;
}

bool IsWebPreviewAddress(const QString &aUrl)
{
    return aUrl.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           aUrl.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Scales a 96-dpi value for the item; without a scaler the value is used as it is.
Integer ComposerPx(const TRFItem *aItem, Integer aValue)
{
    const TScaled *sc = aItem->Scaler();
    return sc ? sc->px(aValue) : aValue;
}

Integer ComposerRootStyle1()
{
    TRichViewServices *s = TRichViewServices::Current();
    return s ? s->RootTextStyle1 : 0;
}

// Turns a failed lookup into -1, the index used here for no image, so a missing picture name does
// not stop an item from being built.
Integer ComposerVGPIndex(const QString &aName)
{
    try {
        return GetVGPImageIndex(aName);
    } catch (const Exception &) {
        return -1;
    }
}

// The shared blink images of the reminder: the colour clock and nothing.
TRFBlinkImgInfo &ReminderBlinkInfo()
{
    // Made on first use and kept by the services set, so all reminder buttons share one record.
    std::unique_ptr<TRFBlinkImgInfo> &info = TRichViewServices::Required().ReminderBlinkInfo;
    if (!info)
        info = std::make_unique<TRFBlinkImgInfo>(-1, -1);
    return *info;
}

} // namespace

// ------------------------------------------------------------------ link kinds

TRFUrlKindProc SetRFUrlKindProc(TRFUrlKindProc aProc)
{
    // Read before the new sorter is stored. When none was installed the answer is the default one,
    // so a caller can always hand the result back; storing null also brings the default back.
    TRFUrlKindProc old = ComposerUrlKindProc();
    // With no rich views' set there is nothing to keep it in: the views keep their own.
    if (TRichViewServices *set = TRichViewServices::Current())
        set->UrlKind = aProc;
    return old;
}

int RFGetUrlKind(const QString &aUrl)
{
    return ComposerUrlKindProc()(aUrl);
}

// ------------------------------------------------------------------ attachments text

QString MakeAttachmentsText(const QStringList &aUrls, bool aAddRootTag)
{
    // An empty list gives an empty text even when the root tag is asked for, so no empty
    // [attachments] block is written.
    if (aUrls.isEmpty())
        return QString();
    QStringList parts;
    parts.reserve(aUrls.size());
    // The address is written twice, as link and as picture: "a" becomes [url=a][img]a[/img][/url].
    // ReadAttachmentsText reads only the [img] part back.
    for (const QString &u : aUrls)
        parts << QStringLiteral("[url=%1][img]%1[/img][/url]").arg(u);
    QString s = parts.join(QStringLiteral("  "));
    if (aAddRootTag)
        s = QStringLiteral("[attachments]") + s + QStringLiteral("[/attachments]");
    return s;
}

// Collects what stands between [img] and [/img] in order and ignores everything else, including
// the [url] tags. Empty pairs are skipped and an opening tag without its end stops the scan:
// "[img]a[/img][img][/img][img]b" gives just "a". The tags are matched in lower case only.
QStringList ReadAttachmentsText(const QString &aContent)
{
    QStringList out;
    const QLatin1String open("[img]"), close("[/img]");
    qsizetype pos = 0;
    while (true) {
        const qsizetype a = aContent.indexOf(open, pos);
        if (a < 0)
            break;
        const qsizetype start = a + open.size();
        const qsizetype b = aContent.indexOf(close, start);
        if (b < 0)
            break;
        const QString url = aContent.mid(start, b - start);
        if (!url.isEmpty())
            out << url;
        pos = b + close.size();
    }
    return out;
}

// Cuts the first block out of aText: "x[attachments]y[/attachments]z" leaves "xz" and gives the
// content "y". If either tag is missing, aText is unchanged, aFound is false and aContent is
// empty.
void SplitAttachmentsBlock(QString &aText, bool &aFound, QString &aContent)
{
    aFound = false;
    aContent.clear();
    const QLatin1String open("[attachments]"), close("[/attachments]");
    const qsizetype a = aText.indexOf(open);
    if (a < 0)
        return;
    const qsizetype b = aText.indexOf(close, a + open.size());
    if (b < 0)
        return;
    aContent = aText.mid(a + open.size(), b - a - open.size());
    aText = aText.left(a) + aText.mid(b + close.size());
    aFound = true;
}

// ------------------------------------------------------------------ picture card

TRect TRFLayoutObj::getOffsets(const TScaled *aScaler) const
{
    // Radius and border are scaled separately and added on each side, which keeps the content
    // clear of the rounded corners. A radius of 6 and a border of 1 give 7 at 96 dpi.
    const Integer r = aScaler ? aScaler->px(FCornerRadius) : FCornerRadius;
    const Integer b = aScaler ? aScaler->px(FBorderWidth) : FBorderWidth;
    return RectAllSides(r + b);
}

// Besides painting the card it shrinks aRect to the room inside, so the caller must use the
// rectangle as it comes back. With a null canvas it only does the shrinking.
void TRFLayoutObj::drawBg(TCanvas *aCanvas, TRect &aRect, const TScaled *aScaler) const
{
    if (aCanvas) {
        TGPRoundedRectDraw card(aCanvas);
        const Integer r = aScaler ? aScaler->px(FCornerRadius) : FCornerRadius;
        const Integer b = aScaler ? aScaler->px(FBorderWidth) : FBorderWidth;
        card.Init(aRect, 2 * r, FBgColor, FBorderColor, b);
        card.DrawRoundedRect(QString());
    }
    DeflateRectBy(aRect, getOffsets(aScaler));
}

TRFLayoutObj *SharedRFLayoutObj()
{
    // The services set owns the layout and all pictures of the strips point to the same one;
    // callers must not delete it, and a changed colour or radius shows on every card.
    std::unique_ptr<TRFLayoutObj> &layout = TRichViewServices::Required().SharedLayout;
    if (!layout)
        layout = std::make_unique<TRFLayoutObj>();
    return layout.get();
}

TRFIPictureEx::TRFIPictureEx(TRFItems *aParent, Integer aImgIndex, TCustomImageList *aImageList)
    : TRFIPicture(aParent, aImgIndex, aImageList)
{
    Include(dipMouseCapture);
}

TRFIPictureEx::TRFIPictureEx(TRFItems *aParent, Integer aImgIndex, TRFPictureList *aPicList)
    : TRFIPicture(aParent, aImgIndex, aPicList)
{
    Include(dipMouseCapture);
}

namespace {
// One body for both kinds of image source; the two public overloads differ only in the list type
// they pass.
template <class TList>
TRFIPictureEx *NewPictureEx(TRFItems *aParent, Integer aImgIndex, TList *aImgList, Integer aLinkID, TRFVAlign aVAlign,
                            const QString &aAltText)
{
    auto *p = new TRFIPictureEx(aParent, aImgIndex, aImgList);
    p->SetAltText(aAltText);
    p->SetVAlign(aVAlign);
    // Any negative link is stored as -1, no link. 0 is kept, because TRFIPictureEx::WndProc takes
    // it to mean the picture's own address.
    p->SetUrlID(aLinkID >= 0 ? aLinkID : -1);
    aParent->AddItem(p, true);
    return p;
}
} // namespace

TRFIPictureEx *TRFIPictureEx::newInstance(TRFItems *aParent, Integer aImgIndex, TRFPictureList *aImgList,
                                          Integer aLinkID, TRFVAlign aVAlign, const QString &aAltText)
{
    return NewPictureEx(aParent, aImgIndex, aImgList, aLinkID, aVAlign, aAltText);
}

TRFIPictureEx *TRFIPictureEx::newInstance(TRFItems *aParent, Integer aImgIndex, TCustomImageList *aImgList,
                                          Integer aLinkID, TRFVAlign aVAlign, const QString &aAltText)
{
    return NewPictureEx(aParent, aImgIndex, aImgList, aLinkID, aVAlign, aAltText);
}

// The size comes from the fixed width, height and margins, not from the image, so the layout does
// not move when a picture is loaded later. At 150% a width of 100 with side margins of 4 gives 150
// + 6 + 6 = 162.
TSize TRFIPictureEx::GetSize() const
{
    return TSize(ComposerPx(this, FWidth96ppi) + ComposerPx(this, FMargin96ppi.Left) + ComposerPx(this, FMargin96ppi.Right),
                 ComposerPx(this, FHeight96ppi) + ComposerPx(this, FMargin96ppi.Top) + ComposerPx(this, FMargin96ppi.Bottom));
}

void TRFIPictureEx::SetWidth96ppi(Integer aValue)
{
    FWidth96ppi = aValue;
    Changed();
}

void TRFIPictureEx::SetHeight96ppi(Integer aValue)
{
    FHeight96ppi = aValue;
    Changed();
}

void TRFIPictureEx::SetMargin96ppi(const TRect &aValue)
{
    FMargin96ppi = aValue;
    Changed();
}

// The image's size before it is fitted into the item. 0 x 0 means there is nothing to draw: no
// index, no entry, or a picture without a usable size.
TSize TRFIPictureEx::NaturalSize() const
{
    if (ImageIndex() < 0)
        return TSize(0, 0);
    if (ImageList())
        return ShownSize();
    if (TRFPictureList *list = PictureList()) {
        TRFPictureObj *e = list->PictureObj(ImageIndex());
        if (!e)
            return TSize(0, 0);
        // A picture is loaded when its size is first needed. The size is checked afterwards
        // because loading may not have produced an image.
        if (!e->getIsInited())
            list->EnsureLoaded(e);
        if (e->RealWidth() <= 0 || e->RealHeight() <= 0)
            return TSize(0, 0);
        const Integer max = list->MaxSizePx();
        // A positive limit of the list gives the size fitted to it; otherwise the picture's real
        // size counts.
        return max > 0 ? e->getFitSize(max) : TSize(e->RealWidth(), e->RealHeight());
    }
    return TSize(0, 0);
}

void TRFIPictureEx::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    if (getVisibility() != 1)
        return;
    try {
        TSize size = NaturalSize();
        // Left before the card is drawn, so a picture that is not available shows no empty card
        // either.
        if (size.cx <= 0 || size.cy <= 0)
            return;
        TRect r = ItemRect(true);
        OffsetRect(r, -aRec.ScrollX, -aRec.ScrollY);
        const TScaled *sc = Scaler();
        DeflateRectBy(r, sc ? sc->pxOffsets(FMargin96ppi) : FMargin96ppi);
        if (FLayout)
            FLayout->drawBg(&aCanvas, r, sc);
        // Measured after drawBg, which has taken the card's border and corners off the rectangle.
        const Integer sw = r.Width(), sh = r.Height();
        if (sw <= 0 || sh <= 0)
            return;
        // Shrinks to the width first and then to the height, keeping the proportions; a smaller
        // image is not enlarged. A 400 x 300 image in 100 x 60 becomes 100 x 75, then 80 x 60, and
        // is centred with 10 pixels on each side. The products are made in 64 bits so that large
        // images do not overflow.
        if (size.cx > sw) {
            size.cy = static_cast<Integer>(static_cast<int64_t>(size.cy) * sw / size.cx);
            size.cx = sw;
        }
        if (size.cy > sh) {
            size.cx = static_cast<Integer>(static_cast<int64_t>(size.cx) * sh / size.cy);
            size.cy = sh;
        }
        const TRect at = BoundsToRect(r.Left + (sw - size.cx) / 2, r.Top + (sh - size.cy) / 2, size.cx, size.cy);
        if (ImageList())
            DrawImageIn(aCanvas, ImageList(), ImageIndex(), at, dsNormal, 255);
        else
            DrawImageIn(aCanvas, PictureList(), ImageIndex(), at, dsNormal, 255);
    } catch (const Exception &) {
        // One picture that fails is logged and skipped; the rest of the view still gets painted.
        LogException(QStringLiteral("TRFIPictureEx.Draw"), std::current_exception());
    }
}

void TRFIPictureEx::WndProc(TMessage &aMessage)
{
    switch (aMessage.Msg) {
    case RFM_MOUSE_ENTER:
    case RFM_MOUSE_LEAVE:
        // Only a picture that stands directly in a strip reports the mouse. The message then goes
        // on to the base class as well.
        if (auto *strip = dynamic_cast<TRFIPictureSlider *>(Parent()))
            strip->setActiveAction(this, aMessage.Msg == RFM_MOUSE_ENTER);
        break;
    case RFM_LINK_CLICK:
        // Link 0 stands for the picture's own address. Once it is opened, Result is 1 and the base
        // does not see the click; other links, and an empty address, go on to the base.
        if (UrlID() == 0) {
            const QString url = getImageUrl();
            if (!url.isEmpty()) {
                // Through the one link opener: only web and mail addresses are opened.
                OpenLink(url);
                aMessage.Result = 1;
                return;
            }
        }
        break;
    default:
        break;
    }
    TRFIPicture::WndProc(aMessage);
}

// ------------------------------------------------------------------ picture strip

TRFIPictureSlider::TRFIPictureSlider(TRFItems *aParent) : TRFIDiv(aParent) {}

TRFIPictureSlider::~TRFIPictureSlider() = default;

// Null when the strip does not stand in a TRFControl, so callers have to check the answer.
TRFControl *TRFIPictureSlider::View() const
{
    return dynamic_cast<TRFControl *>(OwnerControl());
}

TRFIPictureEx *TRFIPictureSlider::AddPicture(Integer aImgIndex, TRFPictureList *aImgList, Integer aLinkID,
                                             TRFVAlign aVAlign, const QString &aAltText, bool)
{
    TRFIPictureEx *p = TRFIPictureEx::newInstance(this, aImgIndex, aImgList, aLinkID, aVAlign, aAltText);
    // These marks let the pictures run on along one line instead of each starting its own.
    p->SetIndent(2);
    p->Exclude(dipLineStarted);
    p->Exclude(dipLineBreak);
    p->Include(dipSameAsPrew);
    p->SetLayout(SharedRFLayoutObj());
    return p;
}

TRFIPictureEx *TRFIPictureSlider::AddImgFromUrl(const QString &aImgUrl, bool aRaiseChanged)
{
    TRFControl *view = View();
    if (!view || !view->Styles() || !view->NormalPicList())
        return nullptr;
    TRFPictureList *list = view->NormalPicList();
    const int kind = RFGetUrlKind(aImgUrl);
    const Integer index = list->AddPictureByName(aImgUrl);
    try {
        // A failure here is logged and the picture is still added, so the address is not lost from
        // the strip.
        LoadRFPictureFromCache(list, index, view->Handle());
    } catch (const Exception &) {
        LogException(QStringLiteral("TRFIPictureSlider.AddImgFromUrl"), std::current_exception());
    }
    bool preview = kind >= 2 && AllowPreviewLinks;
    if (preview && ReceivedContent)
        preview = IsWebPreviewAddress(aImgUrl);
    // Link 0 makes a click open the address, -1 leaves the picture without a link.
    TRFIPictureEx *p = AddPicture(index, list, preview ? 0 : -1, rfvaNone, QString(), false);
    p->SetStrTag(aImgUrl);
    if (aRaiseChanged)
        NotifyChanged();
    return p;
}

// For changes that count as edits: it marks the strip modified, hides it when the last picture is
// gone and tells the owner. LoadFrom does not use it.
void TRFIPictureSlider::NotifyChanged()
{
    FModified = true;
    Changed();
    setVisible(Count() > 0);
    if (OnChanged)
        OnChanged(nullptr);
}

// Replaces all pictures. Filling the strip is not an edit, so OnChanged is not raised and
// FModified is not set; layout and visibility are updated once, after the last picture.
void TRFIPictureSlider::LoadFrom(const QStringList &aImgUrls)
{
    if (FActionUnderItem)
        setActiveAction(nullptr, false);
    // Cleared directly as well, because setActiveAction returns early while changes are locked or
    // when there is no button. Otherwise the pointer would name an item that Clear removes.
    FActionUnderItem = nullptr;
    Clear();
    TRFControl *view = View();
    if (view && view->Styles() && view->NormalPicList())
        for (const QString &u : aImgUrls)
            AddImgFromUrl(u, false);
    Changed();
    setVisible(Count() > 0);
}

void TRFIPictureSlider::LoadFromBBContent(const QString &aAttachContent)
{
    LoadFrom(ReadAttachmentsText(aAttachContent));
}

// Appends to the caller's list without emptying it. With aIgnoreEmpty false, children without an
// address add an empty entry, so the positions match those of the children.
void TRFIPictureSlider::fillImgUrls(QStringList &aImgUrls, bool aIgnoreEmpty) const
{
    for (Integer i = 0; i < Count(); ++i) {
        QString url;
        if (auto *p = dynamic_cast<TRFIPicture *>(GetItemByIndex(i)))
            url = p->getImageUrl();
        if (url.isEmpty() && aIgnoreEmpty)
            continue;
        aImgUrls << url;
    }
}

QString TRFIPictureSlider::getBBCodeAttachContent(bool aAddRootTag) const
{
    // A hidden strip gives no text, even if it still holds pictures.
    if (getIsHidden())
        return QString();
    QStringList urls;
    fillImgUrls(urls, true);
    return MakeAttachmentsText(urls, aAddRootTag);
}

TWTSpeedButton *TRFIPictureSlider::makeActionButtonDel()
{
    TRFControl *view = View();
    if (!view)
        return nullptr;
    // The view owns the button; the strip keeps just a pointer to it. It starts hidden and is
    // shown by PlaceActionControl.
    auto *b = new TWTSpeedButton(view);
    b->SetParent(view);
    b->SetVisible(false);
    b->SetFlat(true);
    b->SetBounds(0, 0, 15, 15);
    b->SetImages(VGPImageList16());
    b->SetImageIndex(ComposerVGPIndex(QStringLiteral("SVG_CLOSE_X$red")));
    b->OnClick = [this](TComponent *aSender) { DeleteClick(aSender); };
    FActionControl = b;
    return b;
}

// Chooses the picture the delete button belongs to. An active call with an item moves the button
// there, and an inactive call hides it.
void TRFIPictureSlider::setActiveAction(TRFItem *aUnderItem, bool aActive)
{
    TRFControl *view = View();
    if (!view || !FActionControl)
        return;
    // Locked while the delete question is open, so mouse moves in the meantime cannot switch the
    // picture the question is about.
    if (FLockActionChange > 0)
        return;
    // A leave from a picture that is no longer the chosen one is ignored. If B is entered before A
    // reports its leave, the button stays on B. A null item skips this test and hides the button
    // in any case.
    if (!aActive && aUnderItem && aUnderItem != FActionUnderItem)
        return;
    if (aActive && aUnderItem) {
        if (auto *sb = dynamic_cast<TWTSpeedButton *>(FActionControl)) {
            const Integer dpi = aUnderItem->Scaler() ? aUnderItem->Scaler()->getCurrentDPI() : 96;
            const Integer was = sb->CurrentPPI();
            // The button is rescaled only when its density differs, so repeated mouse moves do not
            // scale it again.
            if (dpi != was)
                sb->ChangeScale(dpi, was, true);
        }
        FActionUnderItem = aUnderItem;
        // During formatting the item rectangles are not final yet; RFM_VISIBLE_BAND places the
        // button afterwards.
        if (!view->getIsFormatting())
            PlaceActionControl();
    } else {
        FActionUnderItem = nullptr;
        FActionControl->SetVisible(false);
    }
}

void TRFIPictureSlider::PlaceActionControl()
{
    TRFControl *view = View();
    if (!FActionControl || !view)
        return;
    if (!FActionUnderItem) {
        FActionControl->SetVisible(false);
        return;
    }
    TRect r = FActionUnderItem->ItemRect(false);
    // Puts the button in the picture's top right corner, in window coordinates. With a right edge
    // of 200, an X offset of 3 and a width of 15, its left is 200 - 3 - 15 = 182; a top of 50 with
    // a Y offset of 2 and a scroll of 30 gives 22.
    OffsetRect(r, -ActionControlOffset.X, ActionControlOffset.Y - view->ScrollY());
    FActionControl->SetBounds(r.Right - FActionControl->Width(), r.Top, FActionControl->Width(),
                              FActionControl->Height());
    FActionControl->SetVisible(true);
    FActionControl->BringToFront();
}

// The locks are counted, so nested calls must come in pairs; an extra release is held at 0. The
// last release hides the button and forgets the picture.
void TRFIPictureSlider::lockActionItemChange(bool aValue)
{
    FLockActionChange += aValue ? 1 : -1;
    if (FLockActionChange <= 0) {
        // The count must be 0 before the call below, which does nothing while the lock is held.
        FLockActionChange = 0;
        setActiveAction(nullptr, false);
    }
}

// Asks, then removes the picture under the button. The item is remembered before the question,
// because the dialog lets other messages run.
void TRFIPictureSlider::DeleteClick(TComponent *)
{
    TRFItem *item = FActionUnderItem;
    TRFControl *view = View();
    if (!item || !view)
        return;
    lockActionItemChange(true);
    try {
        const TModalResult answer = ShowMessageDlgEx(view->ParentForm(), QStringLiteral("Удалить изображение?"),
                                                     mtConfirmation, mbYesNo, false, true);
        // The strip may have been reloaded or formatted while the dialog was open, which clears
        // FActionUnderItem. The comparison, and the IndexOf test after it, keep a picture that has
        // gone from being deleted.
        if (answer == mrYes && FActionUnderItem == item) {
            // Cleared before the deletion, so nothing reached from it can use the old pointer.
            FActionUnderItem = nullptr;
            const Integer index = IndexOf(item);
            if (index >= 0) {
                // The view forgets the item (under the mouse, pressed) before it goes.
                view->DoBeforeRemoveItem(item);
                DeleteItem(index);
                NotifyChanged();
            }
        }
    } catch (const Exception &e) {
        Log(QStringLiteral("Удалить изображение?..error..") + e.Message());
    }
    // Stands after the catch, so that a caught error does not leave the button locked.
    lockActionItemChange(false);
}

void TRFIPictureSlider::Format(TRFFormatObj &aFObj)
{
    TRFIDiv::Format(aFObj);
    // The picture under the button may have been removed since the last layout; the button is then
    // hidden, so it does not hang over an empty place.
    if (FActionUnderItem && IndexOf(FActionUnderItem) < 0) {
        FActionUnderItem = nullptr;
        if (FActionControl)
            FActionControl->SetVisible(false);
    }
}

void TRFIPictureSlider::WndProc(TMessage &aMessage)
{
    // The button is a real control and does not move with the drawn content, so it is placed again
    // whenever the visible part of the view is reported.
    if (aMessage.Msg == RFM_VISIBLE_BAND && FActionControl)
        PlaceActionControl();
    TRFIDiv::WndProc(aMessage);
}

// ------------------------------------------------------------------ reminder

TRFIRemindButton::TRFIRemindButton(TRFItems *aParent) : TRFIButton(aParent)
{
    SetStrTag(QStringLiteral("reminderItem"));
    SetImgOffset(6);
    SetSpace(1);
    SetButtonDrawStyle(rfbdsSpeedButton);
    SetStyleNo(ComposerRootStyle1());
    SetImageList(static_cast<TCustomImageList *>(VGPImageList16()));
    SetImageIndex(ComposerVGPIndex(QStringLiteral("SVG_ALARM_CLOCK_GRAY")));
    SetCaption(QStringLiteral("Напомнить"));
}

TRFIRemindButton *TRFIRemindButton::addButton(TRFItems *aParent, Int64 aRemindDate, bool aFromNewLine,
                                              bool aLineBreak)
{
    auto *b = new TRFIRemindButton(aParent);
    aParent->AddItem(b, true);
    b->setBreakLineInfo(aFromNewLine, aLineBreak);
    b->setRemindDateEx(aRemindDate, false);
    return b;
}

// Sets or, with 0 or a negative date, removes the reminder. The same date again changes nothing. A
// set reminder shows the button down with the coloured clock and the time as caption; without one
// it is up, grey and does not blink.
void TRFIRemindButton::setRemindDateEx(Int64 aRemindDate, bool aNeedInvalidate)
{
    if (aRemindDate == FRemindDate)
        return;
    FRemindDate = aRemindDate;
    FRemindDateTime = -1.0;
    SetDown(aRemindDate > 0);
    if (aRemindDate > 0) {
        // The whole 64-bit time: a date past 2038 must not wrap.
        FRemindDateTime = UTCUnixToLocalDateTime(aRemindDate);
        SetCaption(DateTimeToFriendlyText(FRemindDateTime, false));
        SetImageIndex(ComposerVGPIndex(QStringLiteral("SVG_ALARM_CLOCK_COLOR")));
        // Needs FRemindDateTime in local time, so it has to come after the conversion above.
        updateBlinkInfo();
    } else {
        FRemindDateTime = 0.0;
        SetImageIndex(ComposerVGPIndex(QStringLiteral("SVG_ALARM_CLOCK_GRAY")));
        SetCaption(QStringLiteral("Напомнить"));
        Exclude(dipBlinkImg);
    }
    Changed();
    if (aNeedInvalidate)
        RePaint();
}

// Makes the button blink once the time has come. Before that it asks the view to format again at
// the due time, and that format comes back here through Format.
void TRFIRemindButton::updateBlinkInfo()
{
    const TDateTime now = Now();
    if (FRemindDate > 0 && FRemindDateTime <= now) {
        Include(dipBlinkImg);
        return;
    }
    Exclude(dipBlinkImg);
    auto *view = dynamic_cast<TRFControl *>(OwnerControl());
    if (view && FRemindDate > 0 && FRemindDateTime > now) {
        // Date-times count in days, and a day has 86,400,000 ms. Rounding up keeps the timer from
        // firing just before the due time and finding the reminder not yet due.
        const double ms = std::ceil((FRemindDateTime - now) * 86400000.0);
        // The view's timer takes at most about 24 days; a later reminder looks again then.
        const double capped = std::min(ms, 2000000000.0);
        // A reminder 30 days ahead is 2,592,000,000 ms away, too much for a signed 32-bit value,
        // so 2,000,000,000 is used, about 23 days. The lower bound of 1 keeps the delay positive.
        view->setNeedFormatAfter(std::max<Integer>(1, static_cast<Integer>(capped)));
    }
}

void TRFIRemindButton::Format(TRFFormatObj &aFObj)
{
    TRFIButton::Format(aFObj);
    if (FRemindDate > 0)
        updateBlinkInfo();
}

void TRFIRemindButton::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    // Catches a reminder that fell due since the last format. The mark is set before the base
    // draws, so it already holds in this paint.
    if (FRemindDate > 0 && !Has(dipBlinkImg) && FRemindDateTime <= Now())
        Include(dipBlinkImg);
    TRFIButton::Draw(aCanvas, aRec);
}

const TRFBlinkImgInfo *TRFIRemindButton::getBlinkImgInfo() const
{
    // The record is shared by all reminder buttons, so nothing that belongs to one button may be
    // kept in it.
    TRFBlinkImgInfo &info = ReminderBlinkInfo();
    // Indexes are looked up again: the image store may have been made afresh.
    info.SetImgIndex(ComposerVGPIndex(QStringLiteral("SVG_ALARM_CLOCK_COLOR")));
    info.SetImgIndex2(-1);
    return &info;
}

void TRFIRemindButton::ApplyTextStyle(TCanvas &aCanvas, Integer aStyleNo, bool aSelected, bool aIsLink)
{
    TRFIButton::ApplyTextStyle(aCanvas, aStyleNo, aSelected, aIsLink);
    // Set after the base call, which would otherwise replace the colour with the style's own.
    if (FRemindDate == 0)
        aCanvas.Font().SetColor(EmptyTextColor);
}

bool TRFIRemindButton::FillParaStyle(TRFParaStyle &aStyle) const
{
    const bool r = TRFIButton::FillParaStyle(aStyle);
    aStyle.TextMargin.Bottom += 1;
    return r;
}

// ------------------------------------------------------------------ drop-down chooser

TRFIDropDown::TRFIDropDown(TRFItems *aParent) : TRFIButton(aParent) {}

TRFIDropDown::~TRFIDropDown()
{
    // The base class holds a plain pointer to the menu, and FMenu is destroyed before the base
    // destructor runs, so the pointer is taken back first.
    if (DropDownMenu() == FMenu.get())
        SetDropDownMenu(nullptr);
}

TRFIDropDown *TRFIDropDown::newDropDown(TRFItems *aParent, const QStringList &aArrCpts, const QStringList &aArrImgRes,
                                        TCustomImageList *aImages)
{
    auto *d = new TRFIDropDown(aParent);
    d->FCpt = aArrCpts;
    d->FRes = aArrImgRes;
    d->SetImageList(aImages ? aImages : static_cast<TCustomImageList *>(VGPImageList16()));
    aParent->AddItem(d, true);
    // Comes after the captions and images are stored, since it reads them. It shows the first
    // entry while the value stays -1, so choosing that entry later still counts as a change.
    d->SetValue(-1);
    return d;
}

// An index out of range gives the default. The white suffix is added even to an empty name, which
// is why SetValue tests for the bare suffix.
QString TRFIDropDown::getResByValue(Integer aIndex, const QString &aDefaultValue, bool aIsOnWhiteBg) const
{
    QString r = aIndex >= 0 && aIndex < FRes.size() ? FRes.at(aIndex) : aDefaultValue;
    if (aIsOnWhiteBg)
        r += QStringLiteral("_IN_WHITE");
    return r;
}

// A value out of range shows entry 0 but is kept as given: with three captions, 7 shows the first
// one and FValue is 7. OnChange is not raised from here.
void TRFIDropDown::SetValue(Integer aValue)
{
    const Integer shown = aValue >= 0 && aValue < FCpt.size() ? aValue : 0;
    SetCaption(shown < FCpt.size() ? FCpt.at(shown) : QString());
    const QString res = getResByValue(shown, QString(), FIsOnWhiteBg);
    // An entry without a picture gives an empty name, or the bare suffix on white; neither is
    // looked up.
    SetImageIndex(res.isEmpty() || res == QLatin1String("_IN_WHITE") ? -1 : ComposerVGPIndex(res));
    FValue = aValue;
    Changed();
}

void TRFIDropDown::SetIsOnWhiteBg(bool aValue)
{
    FIsOnWhiteBg = aValue;
    // Setting the same value again looks up the picture with or without the white suffix.
    SetValue(FValue);
}

// The menu is built at the first click and kept; later clicks only move the default mark to the
// current value. The base then does the rest of the click with the menu already in place.
void TRFIDropDown::doClick()
{
    if (!FMenu) {
        FMenu = std::make_unique<TExPopupMenu>(nullptr);
        FMenu->SetImages(VGPImageList16());
        for (Integer i = 0; i < FCpt.size(); ++i) {
            auto *mi = new TMenuItem(FMenu.get());
            mi->SetCaption(FCpt.at(i));
            mi->SetDefault(i == FValue);
            // The menu uses the plain pictures, whatever background the button itself stands on.
            const QString res = getResByValue(i, QString(), false);
            mi->SetImageIndex(res.isEmpty() ? -1 : ComposerVGPIndex(res));
            // The entry's index travels in Tag, and MenuItemClick turns it back into the value.
            mi->Tag = i;
            mi->OnClick = [this](TComponent *aSender) { MenuItemClick(aSender); };
            FMenu->Items()->Add(mi);
        }
        SetDropDownMenu(FMenu.get());
    } else {
        for (Integer i = 0; i < FMenu->Items()->Count(); ++i)
            FMenu->Items()->Items(i)->SetDefault(FMenu->Items()->Items(i)->Tag == FValue);
    }
    TRFIButton::doClick();
}

void TRFIDropDown::MenuItemClick(TComponent *aSender)
{
    auto *mi = dynamic_cast<TMenuItem *>(aSender);
    // Choosing the current entry again raises no change.
    if (!mi || mi->Tag == FValue)
        return;
    // The value is set before the event, so a handler reads the new one.
    SetValue(static_cast<Integer>(mi->Tag));
    if (OnChange)
        OnChange(this);
}

// ------------------------------------------------------------------ toolbar

TRFIToolBar::TRFIToolBar(TRFItems *aParent) : TRFIDiv(aParent)
{
    SetParaID(RFParaPlain);
}

void TRFIToolBar::ShowButtonCaptions(bool aShow)
{
    for (Integer i = 0; i < Count(); ++i)
        if (auto *b = dynamic_cast<TRFIButton *>(GetItemByIndex(i)))
            if (b->ShowCaption() != aShow) {
                b->SetShowCaption(aShow);
                // Only a button whose caption really changed is measured again.
                b->MarkLayoutDirty();
            }
}

// Called while the children are laid out, it lets the largest button width only grow. Format
// therefore keeps its own measured value and puts it back after the pass.
void TRFIToolBar::AdjustChildWidth(TRFItem *aItem, Integer &aWidth, Integer &)
{
    if (dynamic_cast<TRFIButton *>(aItem))
        FMaxButtonWidth = std::max(FMaxButtonWidth, aWidth);
}

void TRFIToolBar::FormatItem(Integer aIndex, TRFItem *aItem, TRFFormatObj &aFObj)
{
    // In compact view captions are switched off button by button, just before each one is laid
    // out.
    if (CompactViewHeight > 0)
        if (auto *b = dynamic_cast<TRFIButton *>(aItem))
            if (b->ShowCaption()) {
                b->SetShowCaption(false);
                b->MarkLayoutDirty();
            }
    TRFIDiv::FormatItem(aIndex, aItem, aFObj);
}

// Decides whether the captions fit and then formats the bar. A bar with negative visibility or in
// compact view skips the measuring.
void TRFIToolBar::Format(TRFFormatObj &aFObj)
{
    if (getVisibility() < 0 || CompactViewHeight > 0) {
        if (CompactViewHeight > 0) {
            FShowCaptions = false;
            FMaxButtonWidth = 0;
            FCaptionedWidth = 0;
            FButtonsCount = 0;
        }
        TRFIDiv::Format(aFObj);
        return;
    }
    // The widest button is measured with its caption before the pass, so that the pass
    // lays the buttons out once, with or without captions as the room allows.
    FButtonsCount = 0;
    FMaxButtonWidth = 0;
    FCaptionedWidth = 0;
    for (Integer i = 0; i < Count(); ++i)
        if (auto *b = dynamic_cast<TRFIButton *>(GetItemByIndex(i)))
            if (b->getVisibility() >= 0) {
                ++FButtonsCount;
                const bool was = b->ShowCaption();
                // Each button is measured as if its caption showed and then set back, so the
                // result does not depend on how the last format left it.
                b->SetShowCaption(true);
                FMaxButtonWidth = std::max(FMaxButtonWidth, b->getAdjustedSizeWithOffs(nullptr, false).cx);
                // With the space the line keeps beside the button.
                FCaptionedWidth += b->getAdjustedSizeWithOffs(nullptr, true).cx;
                b->SetShowCaption(was);
            }
    TRFParaStyle ps;
    FillParaStyle(ps);
    const TRect off = GetClientOffsets(&ps);
    // A bar that fills its parent or starts a line can use the full width; any other gets what is
    // left on the current line.
    const Integer room = (LayoutWidth() == rflFillParent || Has(dipLineStarted)) ? aFObj.FWidth : aFObj.fitWidth();
    const Integer expected = std::max(0, room - off.Left - off.Right);
    // The buttons stand side by side at their own widths: the captions show while those
    // widths fit in the bar's room (a short caption leaves its room to a long one).
    const bool show = FButtonsCount > 0 && FCaptionedWidth <= expected;
    ShowButtonCaptions(show);
    const Integer measured = FMaxButtonWidth;
    TRFIDiv::Format(aFObj);
    // The pass may have raised the maximum through AdjustChildWidth; applyMatchParentAlign needs
    // the width measured with captions.
    FMaxButtonWidth = measured;
    FShowCaptions = show;
}

Integer TRFIToolBar::GetMinWidth() const
{
    // Counts the minimum button width for each child that takes part in the layout, plus the bar's
    // own offsets. Three children of 24 with offsets of 5 on each side need 82.
    Integer sum = 0;
    for (Integer i = 0; i < Count(); ++i)
        if (GetItemByIndex(i)->getVisibility() >= 0)
            sum += ComposerPx(this, MinButtonWidth);
    const TRect off = GetClientOffsets();
    return sum + off.Left + off.Right;
}

Integer TRFIToolBar::GetNoWrapWidth(Integer) const
{
    // A space below -1 is an unscaled size with its sign turned: -20 gives 30 at 150%. -1 counts
    // as no space, and 0 or more is used as it stands.
    Integer right = RightSpace();
    if (right < -1)
        right = ComposerPx(this, -right);
    else if (right < 0)
        right = 0;
    return GetMinWidth() + right;
}

// When ExpextedLeft is set and the bar has room to spare, the buttons are moved right towards that
// position instead of being aligned over the whole width.
void TRFIToolBar::applyMatchParentAlign(Integer aWidth, Integer aDeltaWidth)
{
    const Integer w = FMaxButtonWidth * FButtonsCount;
    const Integer d = aWidth - w;
    if (ExpextedLeft > 0 && d > 0) {
        Integer target = ExpextedLeft;
        // In a parent with four or more children the target lies after the first one, so its width
        // is added when it takes part in the layout.
        if (FParent && FParent->Count() >= 4 && FParent->getFirst()->getVisibility() >= 0)
            target += FParent->getFirst()->GetWidth();
        // The shift is held between 0 and the free width. With aWidth 500 and buttons of 300, d is
        // 200; a target of 150 and a left of 20 give a shift of 130.
        const Integer a = std::min(d, std::max(0, target - Left()));
        TRFIDiv::applyMatchParentAlign(w, aDeltaWidth);
        if (Lines().Count() > 0 && a > 0)
            for (Integer i = 0; i < Count(); ++i) {
                TRFItem *c = GetItemByIndex(i);
                // Only the first line is shifted; buttons that wrapped onto further lines keep
                // their places.
                if (c->LineID() == 0)
                    c->moveBy(a, 0);
            }
        return;
    }
    TRFIDiv::applyMatchParentAlign(aWidth, aDeltaWidth);
}

// ------------------------------------------------------------------ colour button

TRFHTMLColorButton::TRFHTMLColorButton(TRFItems *aParent) : TRFIButton(aParent)
{
    // Both the services set and its style ids must exist before the rounded paragraph is asked
    // for; without them the button keeps its paragraph and can still be created.
    if (TRichViewServices *s = TRichViewServices::Current())
        if (s->DefStyleIds)
            SetParaID(DefRFStyleIds().DefParaRound40);
}

bool TRFHTMLColorButton::FillParaStyle(TRFParaStyle &aStyle) const
{
    const bool r = TRFIButton::FillParaStyle(aStyle);
    if (Enabled()) {
        if (!IsNoneColor(BgColor)) {
            const bool hot = Has(dipUnderMouse);
            const bool pressed = Has(dipMousePressed);
            // The darkening towards black shows the state: 10 under the mouse, 20 pressed, 30 for
            // both. At 0 the colour is used unchanged.
            const Integer pct = hot && pressed ? 30 : pressed ? 20 : hot ? 10 : 0;
            aStyle.BackColor = pct > 0 ? BlendColorsRounded(BgColor, clBlack, pct) : BgColor;
        }
    } else {
        aStyle.BackColor = 0x808080;
    }
    aStyle.TextMargin.Left += 3;
    aStyle.TextMargin.Right += 3;
    // Top and bottom are replaced, while left and right are added to what the base set.
    aStyle.TextMargin.Top = 4;
    aStyle.TextMargin.Bottom = 4;
    aStyle.roundCornersDiameter = 20;
    return r;
}

// ------------------------------------------------------------------ dialog buttons

TRFIDialogButtons::TRFIDialogButtons(TRFItems *aParent) : TRFIDiv(aParent) {}

// Makes a centred row over the full width of its place. The text style number is kept for
// addWTButton, which looks it up in the view's table when a button is added.
TRFIDialogButtons *TRFIDialogButtons::makeInstance(TRFItems *aPlacement, Integer aDefTextStyleNo)
{
    auto *row = new TRFIDialogButtons(aPlacement);
    row->FDefTextStyleNo = aDefTextStyleNo;
    row->SetBgColor(clBtnFace);
    row->SetParaID(RFParaFillWrapPad2);
    row->setLayoutWH(rflFillParent, rflWrapContent);
    row->Include(dipGravityCenter);
    row->SetContentMargin(TRect(4, 3, 4, 4));
    aPlacement->AddItem(row, true);
    row->setBreakLineInfo(false, false);
    return row;
}

TWTButton *TRFIDialogButtons::addWTButton(TNotifyEvent aOnClick, const QString &aCaption, Integer aMrValue)
{
    // The view owns the button and is its parent, while the row only hosts it in an item; without
    // a view no button can be made.
    auto *view = dynamic_cast<TRFControl *>(OwnerControl());
    if (!view)
        return nullptr;
    auto *b = new TWTButton(view);
    b->SetParent(view);
    b->SetCaption(aCaption);
    // An empty handler is replaced by one that does nothing, so OnClick is always set.
    b->OnClick = aOnClick ? aOnClick : TNotifyEvent([](TComponent *) {});
    b->ModalResult = aMrValue;
    if (TRFStyles *st = view->Styles()) {
        const TRFTextStyle ts = st->GetTextStyleRec(FDefTextStyleNo);
        b->Font().SetName(st->FontNames().value(ts.FontID));
        // The style's size is a 96-dpi pixel height; the button may already stand at another density.
        b->Font().SetHeight(-MulDiv(ts.Size, b->CurrentPPI(), 96));
    }
    b->SetBounds(0, 0, b->AdjustedWidth() + 8, b->AdjustedHeight());
    // Every new button may change the common size, so the next Format measures the row again.
    Exclude(dipInited);
    if (FSingleLine)
        Include(dipSingleLine);
    TRFIOutSideControl *host = AddControl(b, false);
    host->SetIndent(12);
    if (FSingleLine)
        host->Include(dipSingleLine);
    return b;
}

// The buttons in the order of the children. Items that host something else are left out, so an
// index into this list is not a child index.
std::vector<TWTButton *> TRFIDialogButtons::Buttons() const
{
    std::vector<TWTButton *> out;
    for (Integer i = 0; i < Count(); ++i)
        if (auto *host = dynamic_cast<TRFIOutSideControl *>(GetItemByIndex(i)))
            if (auto *b = dynamic_cast<TWTButton *>(host->Control()))
                out.push_back(b);
    return out;
}

TWTButton *TRFIDialogButtons::getButtonByIndex(Integer aIndex) const
{
    const auto all = Buttons();
    return aIndex >= 0 && aIndex < static_cast<Integer>(all.size()) ? all[static_cast<size_t>(aIndex)] : nullptr;
}

// The first match wins when two buttons have the same result.
TWTButton *TRFIDialogButtons::getButtonByModalResult(Integer aMrValue) const
{
    for (TWTButton *b : Buttons())
        if (b->ModalResult == aMrValue)
            return b;
    return nullptr;
}

TWTButton *TRFIDialogButtons::setCaptionForMr(Integer aMrValue, const QString &aCaption)
{
    TWTButton *b = getButtonByModalResult(aMrValue);
    // An empty caption leaves the button as it is; the button is returned either way, and null
    // means that no button has this result.
    if (b && !aCaption.isEmpty()) {
        b->SetCaption(aCaption);
        Exclude(dipInited);
        Changed();
    }
    return b;
}

// Captions go to the buttons by position, and an empty part leaves its button alone: "A,,C"
// changes the first and the third. Parts beyond the last button are ignored, and a caption set
// this way cannot contain a comma.
void TRFIDialogButtons::setButtonsCaptions(const QString &aCommaCaptions)
{
    const QStringList parts = aCommaCaptions.split(QLatin1Char(','));
    const auto all = Buttons();
    for (qsizetype i = 0; i < parts.size() && i < static_cast<qsizetype>(all.size()); ++i)
        if (!parts.at(i).isEmpty())
            all[static_cast<size_t>(i)]->SetCaption(parts.at(i));
    Exclude(dipInited);
    Changed();
}

void TRFIDialogButtons::SetSingleLine(bool aValue)
{
    // Kept for buttons added later, while the loop reaches those already in the row.
    FSingleLine = aValue;
    for (Integer i = 0; i < Count(); ++i)
        SetItemDrawProp(GetItemByIndex(i), dipSingleLine, aValue);
}

// Before the first layout, and after buttons or captions changed, all buttons get one common size.
// dipInited marks that this is done, so ordinary formats skip it.
void TRFIDialogButtons::Format(TRFFormatObj &aFObj)
{
    try {
        if (!Has(dipInited)) {
            const auto all = Buttons();
            const TScaled *sc = Scaler();
            const Integer dpi = sc ? sc->getCurrentDPI() : 96;
            Integer w = sc ? sc->px(70) : 70;
            Integer h = sc ? sc->px(18) : 18;
            for (TWTButton *b : all) {
                // The button is brought to the row's density first; its adjusted size would
                // otherwise be that of the old density.
                b->updateForDPI(dpi, true, false);
                w = std::max(w, b->AdjustedWidth() + b->scPx(8));
                h = std::max(h, b->AdjustedHeight());
            }
            // A second loop, because the largest size is known only after all buttons are
            // measured. Texts 50 and 90 wide give every button 90 + 8 = 98 at 96 dpi; short ones
            // stay at the minimum of 70.
            for (TWTButton *b : all)
                b->SetBounds(b->Left(), b->Top(), w, h);
            // The items may still hold the sizes from before, so their layout is made again.
            for (Integer i = 0; i < Count(); ++i)
                GetItemByIndex(i)->MarkLayoutDirty();
        }
        TRFIDiv::Format(aFObj);
    } catch (...) {
        // Marked as done even on failure, so the same error is not met in the measuring at every
        // format. The exception still reaches the caller.
        Include(dipInited);
        throw;
    }
    Include(dipInited);
}

// ------------------------------------------------------------------ file attachments

Integer FileNameTextStyle()
{
    return GetDefRFStyles()->AddTextStyle2(clBlack, 0, ComposerRootStyle1(), -1, true);
}

Integer FileSizeTextStyle()
{
    return GetDefRFStyles()->AddTextStyle2(clBlack, 0, ComposerRootStyle1(), -2, true);
}

namespace {
// The style in the table the item is shown with (the default table's ids are only valid there).
Integer AttachStyleIn(TRFItems *aParent, Integer aSizeDelta)
{
    // In the default table the two ready-made styles serve: -1 gives the file name's and any other
    // value the size's. Another table gets its own style with the same size step.
    TRFStyles *st = aParent->Styles();
    if (!st || st == GetDefRFStyles())
        return aSizeDelta == -1 ? FileNameTextStyle() : FileSizeTextStyle();
    return st->AddTextStyle2(clBlack, 0, 0, aSizeDelta, true);
}

Integer AttachRoundPara()
{
    TRichViewServices *s = TRichViewServices::Current();
    // Falls back to the plain paragraph when the default style ids have not been set up.
    return s && s->DefStyleIds ? DefRFStyleIds().DefParaRound10 : RFParaPlain;
}
} // namespace

TRFIFileAttachDiv::TRFIFileAttachDiv(TRFItems *aParent) : TRFIDiv(aParent)
{
    SetParaID(RFParaPlain);
}

TRFIFileAttachDiv *TRFIFileAttachDiv::makeInstance(TRFItems *aParent)
{
    auto *d = new TRFIFileAttachDiv(aParent);
    aParent->AddItem(d, true);
    return d;
}

TRFIDiv *TRFIFileAttachDiv::AddFileUrl(const QString &aCaption, const QString &aUrl, const QString &, Int64 aFileSize)
{
    auto *row = new TRFIDiv(this);
    AddItem(row, true);
    row->Include(dipMouseCapture);
    row->SetParaID(AttachRoundPara());
    row->setLayoutWH(rflWrapContent, rflWrapContent);
    row->setBreakLineInfo(false, true);
    // A row gets a link only when there is an address and a view that can give it a number;
    // otherwise it is plain text.
    if (!aUrl.isEmpty())
        if (TRFOwner *view = OwnerControl())
            row->SetUrlID(view->GetUrlID(aUrl));
    TRFICaptionImage *name = TRFICaptionImage::newInstance(
        row, static_cast<TCustomImageList *>(VGPImageList16()), ComposerVGPIndex(QStringLiteral("SVG_ATTACHMENT")),
        aCaption, AttachStyleIn(row, -1));
    // The name starts a line without ending it and the size ends the line without starting one, so
    // the two stand side by side.
    name->setBreakLineInfo(true, false);
    name->SetIndentRight(4);
    name->Include(dipGravityRight);
    name->Include(dipFillParent);
    TRFICaption *size = TRFICaption::addCaption(row, QStringLiteral("(") + FormatFileSize(aFileSize) + QStringLiteral(")"),
                                                AttachStyleIn(row, -2));
    size->setBreakLineInfo(false, true);
    size->Include(dipSingleLine);
    size->Include(dipGravityRight);
    return row;
}

// Makes a single caption in the look of the file rows, for a text that stands for the attachments
// as a whole; it has no link and no size part.
TRFICaptionImage *TRFIFileAttachDiv::addAttachInfoWithOneFileStyle(TRFItems *aParent, const QString &aText)
{
    TRFICaptionImage *c = TRFICaptionImage::newInstance(
        aParent, static_cast<TCustomImageList *>(VGPImageList16()), ComposerVGPIndex(QStringLiteral("SVG_ATTACHMENT")),
        aText, AttachStyleIn(aParent, -1));
    c->setBreakLineInfo(true, false);
    c->SetIndentLeft(4);
    c->SetIndentRight(4);
    c->SetParaID(AttachRoundPara());
    return c;
}

// ------------------------------------------------------------------ caption with lines

TRFICaptionLine *TRFICaptionLine::newInstance(TRFItems *aParent, const QString &aCaption, TColor aLineColor,
                                              Integer aParaStyleID, Integer aStyleNo)
{
    auto *c = new TRFICaptionLine(aParent);
    c->SetStyleNo(aStyleNo);
    c->SetCaption(aCaption);
    c->LineColor = aLineColor;
    c->SetParaID(aParaStyleID);
    aParent->AddItem(c, true);
    c->setBreakLineInfo(true, true);
    return c;
}

// Draws the caption and then a line on each side of it at mid-height. The lines come last because
// the base paints the item's background.
void TRFICaptionLine::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    TRFICaption::Draw(aCanvas, aRec);
    if (getVisibility() != 1)
        return;
    TRect r = ItemPaintRect(true);
    OffsetRect(r, -aRec.ScrollX, -aRec.ScrollY);
    TRect img, text;
    // The text's place is worked out again from the item's rectangle, because the lines need the
    // edges of the text and not those of the item.
    CalcImageTextRects(r, MeasureDrawText(), getImageSize(), img, text);
    const TRect whole = [&] {
        TRect w = ItemRect(false);
        OffsetRect(w, -aRec.ScrollX, -aRec.ScrollY);
        return w;
    }();
    const Integer y = (whole.Top + whole.Bottom) / 2;
    const Integer gap = ComposerPx(this, SpaceContent);
    // The lines run across the view's width, held in by the parent's offsets; without a parent
    // these are 0.
    const TRect poff = Parent() ? Parent()->GetClientOffsets() : TRect();
    const Integer viewWidth = OwnerControl() ? OwnerControl()->ClientWidth() : whole.Right;
    aCanvas.Pen().SetColor(LineColor);
    aCanvas.Pen().SetWidth(1);
    // A side without room gets no line. With offsets of 10, a gap of 5, text from 100 to 160 and a
    // view 300 wide, the lines go from 10 to 95 and from 165 to 290.
    if (text.Left - gap > poff.Left) {
        aCanvas.MoveTo(poff.Left, y);
        aCanvas.LineTo(text.Left - gap, y);
    }
    if (viewWidth - poff.Right > text.Right + gap) {
        aCanvas.MoveTo(text.Right + gap, y);
        aCanvas.LineTo(viewWidth - poff.Right, y);
    }
}
