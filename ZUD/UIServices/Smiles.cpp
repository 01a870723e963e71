/*
 * Holds the smiley table, its picture list and the drop-down button that offers the smileys. The
 * table is shared through TUIServicesSet: a TSmileButton acquires it for its lifetime, while other
 * callers only look it up. A click in TSmilePanel comes back to the button, which inserts the
 * smiley into the paste control and closes the drop-down. A picture in a rich edit carries the
 * smiley's table index, and SmileOrEmojiText turns that number back into the code. Picture lists
 * draw from bitmap cells at their own size and from vector renderings at other sizes.
 */
#include "ZUD/UIServices/Smiles.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Log.h"
#include "ZUD/UIServices/Emojis.h"
#include "ZUD/UIServices/RichEditPictures.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>

namespace {

// The side of one cell of the "SMILES" strip.
constexpr Integer SmilesCellSide = 19;

// Cells drawn together from a vector strip, and the most rows kept.
constexpr Integer StripRunCells = 64;
constexpr size_t StripRunsKept = 32;

} // namespace

// ---------------------------------------------------------------- the pictures

QImage CutKeyedCell(const QImage &aSheet, int aX, int aY, int aSide, QRgb aKeyRgb)
{
    // The key is compared without the alpha byte, so aKeyRgb must have a zero top byte or nothing
    // would match. Pixels of the key colour become fully clear, and the rest become fully opaque
    // whatever alpha they had.
    QImage cell = aSheet.copy(aX, aY, aSide, aSide).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < cell.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(cell.scanLine(y));
        for (int x = 0; x < cell.width(); ++x)
            row[x] = (row[x] & 0x00FFFFFF) == aKeyRgb ? 0 : (row[x] | 0xFF000000u);
    }
    return cell;
}

TStripPictureList::TStripPictureList(const QString &aStripName, Integer aSide)
    : TImageListExStretch(aSide, aSide), FStripName(aStripName)
{
    ColorDepth = cd32Bit;
}

QImage TStripPictureList::VectorPicture(Integer aIndex, Integer aWidth, Integer aHeight)
{
    // A null image tells the drawing methods to fall back to the bitmap cells. That also happens
    // for sizes above 512, which keeps the cached rows bounded.
    if (aIndex < 0 || aIndex >= Count() || aWidth <= 0 || aHeight <= 0 || aWidth > 512 || aHeight > 512)
        return QImage();
    // Cells are rendered in rows of 64 and the row is cached per size. Index 70 belongs to the row
    // starting at 64, so its picture is cut at 6 times the width.
    const Integer first = aIndex - aIndex % StripRunCells;
    const auto key = std::make_tuple(first, aWidth, aHeight);
    auto it = FRuns.find(key);
    if (it == FRuns.end()) {
        // A full cache is emptied as a whole; rows still in use are rendered again when next
        // drawn.
        if (FRuns.size() >= StripRunsKept)
            FRuns.clear();
        it = FRuns.emplace(key, RenderStripCellsVector(FStripName, first, StripRunCells, aWidth, aHeight)).first;
    }
    const Integer x = (aIndex - first) * aWidth;
    // A null row stays in the cache too, so a failed rendering is not repeated on each paint. The
    // width check covers a row that comes out shorter than the requested cells.
    if (it->second.isNull() || x + aWidth > it->second.width())
        return QImage();
    return it->second.copy(x, 0, aWidth, aHeight);
}

void TStripPictureList::_DrawIn(TCanvas &aCanvas, const TRect &aRect, Integer aImgInd, bool aEnabled, Byte aAlpha)
{
    // Sizes in the screen's own pixels: at the bitmap's size on a screen Qt scales, the
    // bitmap would be stretched after it and come out blurred.
    const TSize device = DevicePixelSize(aCanvas, aRect);
    // At the list's own size the bitmap cell is already sharp, and disabled pictures are left to
    // the base class, which is given aEnabled.
    if (aEnabled && (device.cx != Width() || device.cy != Height())) {
        const QImage img = VectorPicture(aImgInd, device.cx, device.cy);
        if (QPainter *p = aCanvas.Painter(); p && !img.isNull()) {
            // The alpha multiplies whatever opacity the painter already has, and the old value is
            // put back for later drawing: opacity 0.5 with alpha 51 draws at 0.1.
            const qreal opacity = p->opacity();
            p->setOpacity(opacity * aAlpha / 255.0);
            p->drawImage(QRectF(aRect.Left, aRect.Top, aRect.Width(), aRect.Height()), img);
            p->setOpacity(opacity);
            return;
        }
    }
    TImageListExStretch::_DrawIn(aCanvas, aRect, aImgInd, aEnabled, aAlpha);
}

void TStripPictureList::DrawIn(QPainter *aGpGrapics, const TRect &aRect, Integer aImgInd, bool aEnabled)
{
    // The rectangle is in logical units, so the size to render is scaled by the device's ratio: 19
    // units at 1.5 give 28.5, rounded to 29. Without a painter the ratio is 1 and the base class
    // gets the call.
    const qreal ratio = aGpGrapics && aGpGrapics->device() ? aGpGrapics->device()->devicePixelRatio() : 1;
    const Integer w = static_cast<Integer>(std::lround(aRect.Width() * ratio));
    const Integer h = static_cast<Integer>(std::lround(aRect.Height() * ratio));
    if (aGpGrapics && aEnabled && (w != Width() || h != Height())) {
        const QImage img = VectorPicture(aImgInd, w, h);
        if (!img.isNull()) {
            aGpGrapics->drawImage(QRectF(aRect.Left, aRect.Top, aRect.Width(), aRect.Height()), img);
            return;
        }
    }
    TImageListExStretch::DrawIn(aGpGrapics, aRect, aImgInd, aEnabled);
}

void TStripPictureList::DoDraw(Integer aIndex, TCanvas &aCanvas, Integer aX, Integer aY, TDrawingStyle aStyle, bool aEnabled)
{
    // A picture drawn at its own size goes to the screen's pixels the same way.
    const TRect r = Bounds(aX, aY, Width(), Height());
    const TSize device = DevicePixelSize(aCanvas, r);
    if (aEnabled && (device.cx != Width() || device.cy != Height())) {
        const QImage img = VectorPicture(aIndex, device.cx, device.cy);
        if (QPainter *p = aCanvas.Painter(); p && !img.isNull()) {
            p->drawImage(QRectF(r.Left, r.Top, r.Width(), r.Height()), img);
            return;
        }
    }
    TImageListExStretch::DoDraw(aIndex, aCanvas, aX, aY, aStyle, aEnabled);
}

// ---------------------------------------------------------------- the table

TSmiles::TSmiles()
    : TComponent(nullptr), FSmileImageList(std::make_unique<TStripPictureList>(QStringLiteral("SMILES"), SmilesCellSide))
{
    InitControlsImageResources();
    const QImage strip(QStringLiteral(":/BITMAP/SMILES"));
    if (!strip.isNull()) {
        // Cells are square, so the strip's height is also the cell width. A strip 19 high and 200
        // wide gives 10 cells, and the remaining 10 pixels are ignored.
        const Integer side = strip.height();
        FSmileImageList->SetSize(side, side);
        // Each cell on magenta, every magenta pixel clear.
        for (Integer x = 0; x + side <= strip.width(); x += side)
            FSmileImageList->AddImage(CutKeyedCell(strip, x, 0, side, 0x00FF00FF));
    }
    // Kept in the set because it divides the user values: numbers below it mean smileys, numbers
    // from it on mean emoji.
    if (TUIServicesSet *set = TUIServicesSet::Current())
        set->SmileImageCount = FSmileImageList->Count();
    // The order of these calls matters. It gives each code its table index, which pictures in
    // edits carry, decides which code is tried first, and sets the order of the buttons within a
    // row. The picture number is independent of it: ";-)" has table index 1 but picture 14.
    AddSmiles(QStringLiteral(":-)"), QStringLiteral("Улыбнуться"), 0, cosmile1);
    AddSmiles(QStringLiteral(";-)"), QStringLiteral("Подмигнуть"), 14, cosmile1);
    AddSmiles(QStringLiteral(":-D"), QStringLiteral("Рассмеяться"), 2, cosmile1);
    AddSmiles(QStringLiteral(":-P"), QStringLiteral("Показать язык"), 8, cosmile1);
    AddSmiles(QStringLiteral(":-*"), QStringLiteral("Поцелуй"), 7, cosmile1);
    AddSmiles(QStringLiteral(":-("), QStringLiteral("Огорчиться"), 1, cosmile2);
    AddSmiles(QStringLiteral(";-("), QStringLiteral("Заплакать"), 5, cosmile2);
    AddSmiles(QStringLiteral(":-E"), QStringLiteral("Разозлиться"), 16, cosmile2);
    AddSmiles(QStringLiteral(":-X"), QStringLiteral("Ненормативная лексика"), 20, cosmile2);
    // Two codes for one picture: ":-[" gets the button, while "|-)" is recognised in text only.
    AddSmiles(QStringLiteral(":-[ |-)"), QStringLiteral("Прошу прощения"), 11, cosmile2);
    AddSmiles(QStringLiteral(":-|"), QStringLiteral("Равнодушие"), 6, cosmile3);
    AddSmiles(QStringLiteral(":-/"), QStringLiteral("Недоумение"), 38, cosmile3);
    AddSmiles(QStringLiteral(":-o"), QStringLiteral("Легкое удивление"), 4, cosmile3);
    AddSmiles(QStringLiteral(":-O"), QStringLiteral("Сильное удивление"), 3, cosmile3);
    // The description begins with a Latin "C", as the network's other clients have it.
    AddSmiles(QStringLiteral("@>>"), QStringLiteral("Cолнце"), 25, cosmile3);
    AddSmiles(QStringLiteral(":^!"), QStringLiteral("Важно!"), 39, cosmile4);
    AddSmiles(QStringLiteral(":^+"), QStringLiteral("Поддерживаю"), 42, cosmile4);
    AddSmiles(QStringLiteral(":^-"), QStringLiteral("Не поддерживаю"), 43, cosmile4);
    AddSmiles(QStringLiteral(":^#"), QStringLiteral("Пиво"), 30, cosmile4);
    AddSmiles(QStringLiteral("@->"), QStringLiteral("Цветок"), 27, cosmile4);
    // Built once the list is complete; a code added later would not be found by FindSmileAt.
    // Indexes enter each group in ascending order, which preserves table order in the search.
    for (size_t i = 0; i < FList.size(); ++i) {
        const QChar c = FList[i]->FirstChar();
        if (c.isNull())
            continue;
        if (!FFirstChars.contains(c))
            FFirstChars += c;
        FByFirstChar[c.unicode()].push_back(static_cast<Integer>(i));
    }
}

Integer TSmiles::FindSmileAt(QStringView aText, qsizetype aPos) const
{
    if (aPos < 0 || aPos >= aText.size())
        return -1;
    // Only codes sharing the first character are compared, and case counts, so ":-o" and ":-O"
    // remain different smileys.
    const auto bucket = FByFirstChar.find(aText[aPos].unicode());
    if (bucket == FByFirstChar.end())
        return -1;
    for (const Integer i : bucket->second)
        if (aText.mid(aPos).startsWith(FList[static_cast<size_t>(i)]->Text))
            return i;
    return -1;
}

TSmiles::~TSmiles() = default;

void TSmiles::AddSmiles(const QString &aCodes, const QString &aHint, Integer aImageIndex, TCategoryOfSmile aCategory)
{
    // Each code becomes its own entry with its own table index. Only the first takes the given
    // category; the rest are cosHidden, which the panel has no row for.
    bool first = true;
    for (const QString &code : aCodes.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        auto info = std::make_unique<TSmileInfo>();
        info->Text = code;
        info->Hint = aHint;
        info->ImageIndex = aImageIndex;
        info->Category = first ? aCategory : cosHidden;
        FList.push_back(std::move(info));
        first = false;
    }
}

TSmileInfo *TSmiles::GetSmileByIndex(Integer aIndex) const
{
    // Out-of-range indexes give null, which InsertSmile and SmileOrEmojiText rely on. The entry
    // stays owned by the table.
    if (aIndex < 0 || aIndex >= Count())
        return nullptr;
    return FList[static_cast<size_t>(aIndex)].get();
}

TSmiles *AcquireSmiles()
{
    return TUIServicesSet::Required().Smiles.Acquire();
}

void ReleaseSmiles()
{
    // Each AcquireSmiles needs one matching call here. A missing set is tolerated, so a button
    // destroyed after the set does no harm.
    if (TUIServicesSet *set = TUIServicesSet::Current())
        set->Smiles.Release();
}

TSmiles *GetSmiles()
{
    TUIServicesSet *set = TUIServicesSet::Current();
    // Looks the table up without acquiring it, so callers must not keep the pointer beyond the
    // life of a holder such as TSmileButton.
    return set ? set->Smiles.Get() : nullptr;
}

Integer SmileImageCount()
{
    TUIServicesSet *set = TUIServicesSet::Current();
    return set ? set->SmileImageCount : 0;
}

bool ShowSmiles()
{
    TUIServicesSet *set = TUIServicesSet::Current();
    if (!set)
        return true;
    // A source function, when set, is asked on each call and overrides the stored switch. Without
    // a set, smileys count as shown.
    return set->ShowSmilesSource ? set->ShowSmilesSource() : set->ShowSmiles;
}

void SetShowSmiles(bool aValue)
{
    TUIServicesSet &set = TUIServicesSet::Required();
    // The source is dropped first; otherwise it would go on overriding the value stored here.
    set.ShowSmilesSource = nullptr;
    set.ShowSmiles = aValue;
}

QString SmileOrEmojiText(qint32 aUserValue)
{
    if (aUserValue < 0)
        return QString();
    // With 50 smiley pictures, value 5 is the table entry ":-(", and value 53 is the emoji with
    // image index 3. Value 30 lies below the limit but has no table entry, so the text is empty.
    if (aUserValue < SmileImageCount()) {
        TSmiles *smiles = GetSmiles();
        TSmileInfo *info = smiles ? smiles->GetSmileByIndex(aUserValue) : nullptr;
        return info ? info->Text : QString();
    }
    TEmojis *emojis = GetEmojis();
    TEmojiInfo *info = emojis ? emojis->GetEmojiByImageIndex(aUserValue - SmileImageCount()) : nullptr;
    return info ? info->GetValueForText() : QString();
}

Integer PickerCellSide(TWTSpeedButton *aButton, Integer aPictureSide96)
{
    if (!aButton)
        return 0;
    const Integer ppi = aButton->CurrentPPI();
    const Integer picture = aButton->Images() ? aButton->Images()->Width() : MulDiv(aPictureSide96, ppi, 96);
    // Of the button's air only the content pad stays at its 96 size.
    const Integer fixed = WTSpeedButtonLooks().FlatContentPad;
    // Takes the button's air back to 96 density, adds the picture's 96 size and scales the sum
    // once. At density 144 with pad 4, width 40 and picture 28, the air is 4 + 5 = 9; a 19-pixel
    // picture then gives 28, scaled to 42.
    const Integer air96 = fixed + MulDiv(aButton->AdjustedWidth() - picture - fixed, 96, ppi);
    return MulDiv(aPictureSide96 + air96, ppi, 96);
}

bool InsertListPictureIntoEdit(TControl *aEdit, TCustomImageList *aList, Integer aImageIndex, qint32 aUserValue)
{
    auto *edit = dynamic_cast<TWTRichEdit *>(aEdit);
    // False means nothing was inserted, and InsertSmile then puts in the code as text.
    if (!edit || !aList || aImageIndex < 0 || aImageIndex >= aList->Count())
        return false;
    // The picture is drawn on the edit's own background at the edit's density.
    TScaled scaler;
    scaler.setCurrentPPI(edit->CurrentPPI());
    TCustomImageList *list = scaler.getScaledImages(aList);
    // The scaled list is used only if it holds this picture too; otherwise the unscaled one is
    // drawn.
    if (!list || aImageIndex >= list->Count())
        list = aList;
    if (list->Width() <= 0 || list->Height() <= 0)
        return false;
    TBitmap bmp(list->Width(), list->Height());
    // The background is filled first, so the clear parts of the picture take the edit's colour at
    // the moment of insertion.
    bmp.Canvas().Brush().SetColor(edit->Color());
    bmp.Canvas().FillRect(Rect(0, 0, list->Width(), list->Height()));
    list->Draw(bmp.Canvas(), 0, 0, aImageIndex);
    bmp.Canvas().Release();
    InsertBitmapIntoRichEdit(edit->Handle(), &bmp, aUserValue);
    return true;
}

void InsertSmile(TControl *aEdit, Integer aIndex, TSmiles *aSmiles, bool aAsText)
{
    if (!aEdit || !aSmiles)
        return;
    TSmileInfo *info = aSmiles->GetSmileByIndex(aIndex);
    if (!info)
        return;
    // The number stored with the picture is the table index, not the image index, because
    // SmileOrEmojiText looks the code up by it.
    if (!aAsText && dynamic_cast<TWTRichEdit *>(aEdit) &&
        InsertListPictureIntoEdit(aEdit, aSmiles->SmileImageList(), info->ImageIndex, aIndex))
        return;
    if (auto *memo = dynamic_cast<TCustomMemo *>(aEdit))
        memo->SetSelText(info->Text);
    else if (auto *edit = dynamic_cast<TCustomEdit *>(aEdit))
        edit->SetSelText(info->Text);
}

// ---------------------------------------------------------------- the pickers

TPicturePickerButton::TPicturePickerButton(TComponent *aOwner) : TBaseDropDownCnt(aOwner)
{
    Alignment = ddaLeft;
}

TPicturePickerButton::~TPicturePickerButton()
{
    // Both controls may outlive the picker, so the notifications are withdrawn and the click
    // handler is cleared before the object it points to is gone.
    SetPasteControl(nullptr);
    if (FButton) {
        FButton->RemoveFreeNotification(this);
        FButton->OnClick = TNotifyEvent();
    }
}

void TPicturePickerButton::SetPasteControl(TControl *aValue)
{
    if (FPasteControl == aValue)
        return;
    if (FPasteControl)
        FPasteControl->RemoveFreeNotification(this);
    // The control is not owned. The free notification lets Notification clear this pointer if the
    // control is destroyed first.
    FPasteControl = aValue;
    if (FPasteControl)
        FPasteControl->FreeNotification(this);
}

void TPicturePickerButton::SetButton(TWTSpeedButton *aValue)
{
    if (FButton == aValue)
        return;
    // The previous button is detached completely before the new one is taken, so a click on it no
    // longer opens this picker. Passing null only detaches.
    if (FButton) {
        FButton->RemoveFreeNotification(this);
        FButton->OnClick = TNotifyEvent();
        FButton->OnMouseDown = TMouseEvent();
    }
    FButton = aValue;
    SetDropButton(TDropButton(static_cast<TControl *>(FButton)));
    if (FButton) {
        FButton->FreeNotification(this);
        FButton->OnClick = TNotifyEvent(this, &TBaseDropDownCnt::DoDropDown);
    }
}

void TPicturePickerButton::Notification(TComponent *aComponent, TOperation aOperation)
{
    TBaseDropDownCnt::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    if (aComponent == FPasteControl)
        FPasteControl = nullptr;
    if (aComponent == FButton)
        FButton = nullptr;
}

void TPicturePickerButton::DoDropDownClosed(TModalResult aModalResult)
{
    FLastModalResult = aModalResult;
}

void TPicturePickerButton::CloseDropDown(TModalResult aResult)
{
    if (TFormDropDown *form = DropDownForm())
        form->CloseUp(aResult);
}

void TPicturePickerButton::PlaceDropDown()
{
    TFormDropDown *form = DropDownForm();
    TControl *panel = DropPanel();
    if (!form || !panel)
        return;
    // The form takes the panel's size as its client area first, since its outer width and height,
    // read on the next line, are what the placement needs.
    form->SetClientSize(panel->Width(), panel->Height());
    PlaceDropDownForm(form, DropButton(), form->Width(), form->Height(), Alignment);
}

// ---------------------------------------------------------------- the smiley picker

TSmileButton::TSmileButton(TComponent *aOwner) : TPicturePickerButton(aOwner), FSmiles(AcquireSmiles())
{
    AcquireResourceImages(16);
}

TSmileButton::~TSmileButton()
{
    // The button is detached first, so no click can reach the picker while the images and the
    // table are being released.
    SetButton(nullptr);
    ReleaseResourceImages(16);
    ReleaseSmiles();
}

void TSmileButton::SetButton(TWTSpeedButton *aValue)
{
    // The base class stores the button and connects the click; the rest only dresses it, and is
    // skipped when the button was just detached.
    TPicturePickerButton::SetButton(aValue);
    if (!FButton)
        return;
    FButton->AllowAllUp = true;
    FButton->SetCaption(QString());
    if (TResourceImages *images = GetResourceImagesBySize(16)) {
        FButton->SetImages(images->ImageList());
        FButton->SetImageIndex(images->GetImageIndex(QStringLiteral("BTN_SMILE"), 0));
    }
    FButton->SetShowDropMark(true);
    FButton->SetAutoWidth(true);
    FButton->Hint = QStringLiteral("Добавить смайл");
    FButton->ShowHint = true;
    SetFreeGroupIndex(FButton, 43);
}

TSmilePanel *TSmileButton::Panel() const
{
    return DropDownForm() ? dynamic_cast<TSmilePanel *>(DropPanel()) : nullptr;
}

TControl *TSmileButton::DoCreateDropPanel()
{
    return new TSmilePanel(this);
}

void TSmileButton::DoInitDropPanel(TControl *aPanel)
{
    if (auto *panel = dynamic_cast<TSmilePanel *>(aPanel))
        panel->Init(this, TNotifyEvent(this, &TSmileButton::OnSmileClick));
}

void TSmileButton::OnSmileClick(TComponent *aSender)
{
    try {
        // The tag is the table index set in TSmilePanel::Init. Tag 3 inserts entry 3 and closes
        // with result 1003, which DoDropDownClosed keeps. Without a sender the tag is -1, for
        // which InsertSmile does nothing. With smileys switched off, the code goes in as text.
        const Integer tag = static_cast<Integer>(aSender ? aSender->Tag : -1);
        InsertSmile(PasteControl(), tag, FSmiles, !ShowSmiles());
        CloseDropDown(1000 + tag);
    } catch (...) {
        // The drop-down stays open: the user may pick again.
    }
}

TSmilePanel::TSmilePanel(TComponent *aOwner) : TDropPanel(aOwner)
{
}

std::vector<TWTSpeedButton *> PickerButtonsOf(TWinControl *aPanel)
{
    std::vector<TWTSpeedButton *> result;
    if (!aPanel)
        return result;
    // Keeps the order of the panel's controls, by which InvalidateSize matches buttons to cells.
    for (Integer i = 0; i < aPanel->ControlCount(); ++i)
        if (auto *b = dynamic_cast<TWTSpeedButton *>(aPanel->Controls(i)))
            result.push_back(b);
    return result;
}

std::vector<TWTSpeedButton *> TSmilePanel::Buttons() const
{
    return PickerButtonsOf(FMainPanel);
}

void TSmilePanel::Init(TSmileButton *aSmileCnt, TNotifyEvent aOnClick)
{
    FSmileCnt = aSmileCnt;
    TSmiles *smiles = GetSmiles();
    if (!smiles)
        return;
    auto *main = new TPanel(this);
    main->SetBevelOuter(bvNone);
    main->ShowCaption = false;
    main->SetParent(this);
    FMainPanel = main;
    // One row per category, with columns counted from 0 in table order. Each button's column and
    // row go to FCells as it is created, so the two lists must stay in step; a button added
    // without a cell would shift the ones after it.
    for (Integer r = 0; r < 4; ++r) {
        const auto category = static_cast<TCategoryOfSmile>(cosmile1 + r);
        Integer c = 0;
        for (Integer i = 0; i < smiles->Count(); ++i) {
            TSmileInfo *info = smiles->GetSmileByIndex(i);
            if (info->Category != category)
                continue;
            auto *b = new TWTSpeedButton(main);
            b->SetParent(main);
            b->SetFlat(true);
            b->SetShowCaption(false);
            b->SetCaption(QString());
            b->SetImages(smiles->SmileImageList());
            b->SetImageIndex(info->ImageIndex);
            b->Hint = info->Text + QLatin1Char(' ') + info->Hint;
            b->ShowHint = true;
            b->Tag = i;
            b->OnClick = aOnClick;
            FCells.emplace_back(c, r);
            ++c;
        }
    }
    InvalidateSize();
}

void TSmilePanel::InvalidateSize()
{
    if (!FMainPanel)
        return;
    const auto buttons = Buttons();
    const Integer picture96 = GetSmiles() ? GetSmiles()->SmileImageList()->Width() : SmilesCellSide;
    for (size_t i = 0; i < buttons.size() && i < FCells.size(); ++i) {
        // Square: the side is the width the picture needs.
        const Integer side = PickerCellSide(buttons[i], picture96);
        // With a side of 30, the cell in column 2, row 1 is placed at 60, 30.
        buttons[i]->SetBounds(FCells[i].first * side, FCells[i].second * side, side, side);
    }
    FitClientToChildren(FMainPanel);
    const Integer w = FMainPanel->Width();
    const Integer h = FMainPanel->Height();
    // Inside the panel's one-pixel frame, with a little air above and below.
    const Integer air = MulDiv(2, CurrentPPI(), 96);
    FMainPanel->SetBounds(1, air, w, h);
    // The extra 2 is the frame's pixel on each side. At density 144 the air is 3, so a main panel
    // of 150 by 120 needs a client area of 152 by 126.
    SetClientSize(w + 2, h + 2 * air);
}
