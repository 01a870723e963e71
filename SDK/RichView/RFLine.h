#pragma once
// A horizontal rule between blocks of a view: as wide as its line (or the rest of the line
// when it continues one), with free room around the pen.
#include "SDK/RichView/RFItems.h"
#include "platform/ui/Graphics.h"

class TRFILine : public TRFItem
{
public:
    explicit TRFILine(TRFItems *aParent) : TRFItem(aParent) {}
    QString ClassName() const override { return QStringLiteral("TRFILine"); }

    void Format(TRFFormatObj &aFObj) override;
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;
    Integer GetWidth() const override { return FWidth; }
    Integer GetHeight() const override { return FIndents.Top + FPenSize + FIndents.Bottom; }
    Integer GetBaseLine() const override { return FIndents.Top + FPenSize; }
    TRFVAlign getLayoutVAlign() const override { return FVAlign; }

    TRFVAlign VAlign() const { return FVAlign; }
    void SetVAlign(TRFVAlign aValue) { SetLayoutField(FVAlign, aValue); }
    TColor PenColor() const { return FColor; }
    void SetPenColor(TColor aValue) { FColor = aValue; }
    Integer PenSize() const { return FPenSize; }
    void SetPenSize(Integer aValue) { SetLayoutField(FPenSize, aValue); }
    TPenStyle PenStyle() const { return FPenStyle; }
    void SetPenStyle(TPenStyle aValue) { FPenStyle = aValue; }
    const TRect &Indents() const { return FIndents; }
    void SetIndents(const TRect &aValue) { SetLayoutField(FIndents, aValue); }

private:
    Integer FWidth = 0;
    Integer FPenSize = 1;
    TColor FColor = clBlack;
    TPenStyle FPenStyle = psSolid;
    TRect FIndents = RectAllSides(3);
    TRFVAlign FVAlign = rfvaNone;
};
