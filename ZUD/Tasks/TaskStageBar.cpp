#include "ZUD/Tasks/TaskStageBar.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/RichView/RFLinearLayout.h"
#include "SDK/RichView/RFStatic.h"
#include "SDK/RichView/RFStyles.h"
#include "platform/Colors.h"
#include "platform/ui/Graphics.h"

#include <QPainter>

namespace {

// The row of the stage bar. When the width runs short the par counter gives up its room
// first, down to what its text needs, so the stage captions keep theirs; only what is still
// missing is then taken from every stage button by its weight.
class TRFIStageBarRow : public TRFILinearLayout
{
public:
    TRFIStageBarRow(TRFItems *aParent, TRFIDiv *&aCounter) : TRFILinearLayout(aParent), FCounter(aCounter) {}

protected:
    void afterWidthsDistributed() override
    {
        Integer shortfall = ExpectedClientWidth() - CellsRoom();
        if (shortfall <= 0)
            return;
        Integer weights = 0;
        for (Integer i = 0; i < Count(); ++i) {
            const TLLCellRect *cell = CellInfo(i);
            if (GetItemByIndex(i)->getVisibility() >= 0 && cell && cell->weight > 0 && GetItemByIndex(i) != FCounter)
                weights += cell->weight;
        }
        if (FCounter && FCounter->getVisibility() >= 0) {
            const Integer index = IndexOf(FCounter);
            const TLLCellRect *cell = CellInfo(index);
            const Integer needed = CounterNeeds();
            const Integer given = cell ? std::max<Integer>(needed, cell->expWidth - shortfall) : needed;
            if (cell) {
                shortfall -= cell->expWidth - given;
                SetCellUseWidth(index, given);
            }
        }
        shortfall = std::max<Integer>(shortfall, 0);
        if (weights <= 0)
            return;
        Integer remainder = shortfall % weights;
        for (Integer i = 0; i < Count(); ++i) {
            const TLLCellRect *cell = CellInfo(i);
            if (GetItemByIndex(i)->getVisibility() < 0 || !cell || cell->weight == 0 || GetItemByIndex(i) == FCounter)
                continue;
            const Integer extra = std::min<Integer>(remainder, cell->weight);
            remainder -= extra;
            SetCellUseWidth(i, std::max<Integer>(0, cell->expWidth - shortfall / weights * cell->weight - extra));
        }
    }

private:
    // The counter's text with the box's own margins.
    Integer CounterNeeds() const
    {
        Integer text = 0;
        if (FCounter->Count() > 0)
            if (auto *caption = dynamic_cast<TRFIStatic *>(FCounter->GetItemByIndex(0)))
                text = caption->getAdjustedSizeWithOffs(nullptr, false).cx;
        const TRect off = FCounter->GetClientOffsets(nullptr);
        return text + off.Left + off.Right + 2;
    }

    TRFIDiv *&FCounter;
};

} // namespace

TRFITaskStageBar::TRFITaskStageBar(TRFItems *aParent) : TRFIDiv(aParent)
{
    setLayoutWH(rflFillParent, rflWrapContent);
    // The bar's own text: two points under the view's body text, so that the five stage
    // captions, the counter and both marks read in full across a task window of 625.
    if (TRFStyles *styles = getStyles()) {
        const TRFTextStyle body = styles->GetTextStyleRec(0);
        FTextStyleNo = styles->AddTextStyle2(body.Color, body.Style, 0, -2, true);
        // The buttons' paragraph: the body's without room at the sides, so that ten buttons
        // in a row leave their captions the width; the stage pictures part the captions.
        TRFParaStyle para = styles->GetParaStyle(0);
        para.Margin.Left = 0;
        para.Margin.Right = 0;
        para.TextMargin.Left = 0;
        para.TextMargin.Right = 0;
        FParaNo = styles->AddParaStyle(para, true);
    }
    // One row that never wraps: when the width runs short the counter gives up its room
    // first, then every stage button a share of its own.
    FRow = new TRFIStageBarRow(this, FParBox);
    AddItem(FRow, true);
    FRow->SetExProps(rflepWeightPropSpace);
    FStageBtnAq = AddStageButton(QStringLiteral("Ознакомлен"), 90);
    AddStageButton(QStringLiteral("Проработка"), 96);
    FMark1Btn = AddStageButton(QString(), kMark1Key);
    AddStageButton(QStringLiteral("Выполнение"), 100);
    AddStageButton(QStringLiteral("25%"), 125);
    AddStageButton(QStringLiteral("50%"), 150);
    AddStageButton(QStringLiteral("75%"), 175);
    // The par counter: a caption in a box of its own, at least 140 wide, framed in Draw.
    FParBox = new TRFIDiv(FRow);
    FParBox->setBreakLineInfo(false, false);
    FParBox->setLayoutWH(rflWrapContent, rflWrapContent);
    // The counter gives up more of its width than a stage button does.
    FRow->addCellItem(FParBox, 4);
    FParBox->SetMinWidth(140);
    FParBox->SetContentMargin(TRect(2, 3, 2, 4));
    FParBox->SetAlign(rfaCenter);
    FParBox->SetVAlign(rfvaCenter);
    FPanelParInfo = TRFICaption::addCaption(FParBox, QString(), FTextStyleNo);
    FParBox->setVisible(false);
    FMark2Btn = AddStageButton(QString(), kMark2Key);
    AddStageButton(QStringLiteral("Выполнено"), 200);
    AddStageButton(QStringLiteral("Проверено"), 210);
    SetDefaultImages();
}

void TRFITaskStageBar::SetDefaultImages()
{
    // The 16-pixel stage pictures: not reached, reached, reached by a postponed or a closed
    // task; the mark buttons show the alarm clock.
    const auto stage = [](Integer aVariant) { return GetResourceImageIndex(QStringLiteral("TASK_STAGES"), aVariant, 16); };
    TCustomImageList *images = GetResourceImageList16(16);
    if (images) {
        const Integer alarm = GetResourceImageIndex(QStringLiteral("BTN_ALARMS"), 0, 16);
        for (TRFIButton *mark : {FMark1Btn, FMark2Btn})
            mark->setImage(alarm, images, 3, rfilImageLeft);
    }
    SetImages(images, stage(1), stage(2), stage(2), stage(0));
}

TRFIButton *TRFITaskStageBar::AddStageButton(const QString &aCaption, Integer aKey)
{
    TRFIButton *button = TRFIButton::addButton(FRow, aCaption, FTextStyleNo, rfbdsSpeedButton);
    const bool mark = aKey == kMark1Key || aKey == kMark2Key;
    FRow->addCellItem(button, mark ? 0 : 1);
    button->SetIntTag(aKey);
    if (FParaNo >= 0)
        button->SetParaID(FParaNo);
    // A mark keeps a point round its picture: it has no caption to be found by.
    button->SetSpace(mark ? 1 : 0);
    button->SetIndent(1);
    button->OnClick = TRFItemEvent(this, &TRFITaskStageBar::ButtonClicked);
    if (aKey != kMark1Key && aKey != kMark2Key)
        FStageButtons.push_back(button);
    return button;
}

void TRFITaskStageBar::ButtonClicked(TRFItem *aSender)
{
    if (OnStageClicked)
        OnStageClicked(aSender);
}

void TRFITaskStageBar::SetCurrentStageKey(Integer aValue)
{
    if (FCurrentStageKey == aValue)
        return;
    FCurrentStageKey = aValue;
    UpdateImageIndexes();
    Changed();
}

void TRFITaskStageBar::SetTaskState(Integer aValue)
{
    if (FTaskState == aValue)
        return;
    FTaskState = aValue;
    UpdateImageIndexes();
    Changed();
}

void TRFITaskStageBar::SetMaxEnabledKey(Integer aValue)
{
    if (FMaxEnabledKey == aValue)
        return;
    FMaxEnabledKey = aValue;
    for (TRFIButton *button : FStageButtons)
        button->SetEnabled(button->IntTag() <= aValue);
}

void TRFITaskStageBar::SetMinEnabledKey(Integer aValue)
{
    if (FMinEnabledKey == aValue)
        return;
    FMinEnabledKey = aValue;
    for (TRFIButton *button : FStageButtons)
        button->SetEnabled(button->IntTag() >= aValue);
}

void TRFITaskStageBar::SetParsCount(Integer aCountPars, Integer aCountParsDone)
{
    if (aCountPars == FCountPars && aCountParsDone == FCountParsDone)
        return;
    if (aCountPars != FCountPars)
        for (TRFIButton *button : FStageButtons)
            if (button->IntTag() > 100 && button->IntTag() < 200)
                button->setVisible(aCountPars <= 0);
    FCountPars = aCountPars;
    FCountParsDone = aCountParsDone;
    FPanelParInfo->SetCaption(QStringLiteral("%1/%2").arg(aCountParsDone).arg(aCountPars));
    FParBox->setVisible(aCountPars > 0);
    Changed();
}

void TRFITaskStageBar::SetImages(TCustomImageList *aImages, Integer aDone, Integer aDoneP, Integer aDoneC,
                                 Integer aNotDone)
{
    FImages = aImages;
    FImageIndStageDone = aDone;
    FImageIndStageDoneP = aDoneP;
    FImageIndStageDoneC = aDoneC;
    FImageIndStageNotDone = aNotDone;
    UpdateImageIndexes();
}

void TRFITaskStageBar::UpdateImageIndexes()
{
    const Integer current = FTaskState == 1 ? FImageIndStageDoneP : FTaskState == 3 ? FImageIndStageDoneC : FImageIndStageDone;
    for (TRFIButton *button : FStageButtons)
        button->setImage(button->IntTag() == FCurrentStageKey ? current : FImageIndStageNotDone, FImages, 1,
                         rfilImageLeft);
}

Integer TRFITaskStageBar::BandRight() const
{
    const Integer left = ItemRect(false).Left;
    Integer right = -1;
    if (FCountPars > 0 && FCurrentStageKey >= 100 && FCurrentStageKey <= 199) {
        const TRect counter = FParBox->ItemRect(false);
        right = counter.Left + static_cast<Integer>(qint64(counter.Width()) * FCountParsDone / FCountPars);
    } else {
        for (TRFIButton *button : FStageButtons)
            if (button->IntTag() <= FCurrentStageKey)
                right = button->ItemRect(false).Right + 1;
    }
    return right > left ? right : -1;
}

TColor TRFITaskStageBar::BandColor() const
{
    switch (FTaskState) {
    case 0: return RGBColor(0, 128, 0);
    case 1: return RGBColor(255, 255, 0);
    case 3: return RGBColor(128, 128, 128);
    default: return RGBColor(255, 0, 0);
    }
}

void TRFITaskStageBar::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    TRFIDiv::Draw(aCanvas, aRec);
    const Integer right = BandRight();
    QPainter *painter = aCanvas.Painter();
    if (!painter)
        return;
    if (FParBox->getVisibility() > 0) {
        TRect box = FParBox->ItemRect(false);
        OffsetRect(box, -aRec.ScrollX, -aRec.ScrollY);
        painter->save();
        painter->setPen(QColor(128, 128, 128));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(box.Left, box.Top, box.Width() - 1, box.Height() - 1);
        painter->restore();
    }
    if (right < 0)
        return;
    TRect band = ItemRect(false);
    band.Right = right;
    OffsetRect(band, -aRec.ScrollX, -aRec.ScrollY);
    const TColor color = BandColor();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(GetRValue(color), GetGValue(color), GetBValue(color), 76));
    const qreal radius = band.Height() / 2.0;
    painter->drawRoundedRect(QRectF(band.Left, band.Top, band.Width(), band.Height()), radius, radius);
    painter->restore();
}
