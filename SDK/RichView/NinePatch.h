#pragma once
// A stretchable frame picture: a PNG with a one-pixel marker frame (opaque black pixels)
// telling which columns and rows stretch and where the content area lies. Corners keep
// their pixel size; edges stretch one way; the centre stretches both ways or, when the
// stretch area is a single pixel, is filled with that pixel's colour.
#include "SDK/RichView/RFPictureList.h"
#include "platform/Colors.h"
#include "platform/ui/Types.h"

#include <QImage>

class TCanvas;

class TNinePatchDrawer : public TRFGraphic
{
public:
    TNinePatchDrawer() = default;
    // Raise when the file or resource cannot be read as an image.
    void LoadFromFile(const QString &aFileName);
    void LoadFromResName(const QString &aResName);
    void LoadFromResource(const QString &aResName) { LoadFromResName(aResName); }
    // Takes an image already decoded (pictures made in memory).
    void LoadFromImage(const QImage &aImage);

    bool getIsInited() const;
    Integer getWidth() const;
    Integer getHeight() const;
    Integer Width() const override { return getWidth(); }
    Integer Height() const override { return getHeight(); }
    TPoint getMinContent() const;
    const TRect &contentOffsets() const { return FContentOffsets; }
    TColor centerColor() const { return FCenterColor; }
    Integer StartX() const { return FStartX; }
    Integer StartY() const { return FStartY; }
    Integer EndX() const { return FEndX; }
    Integer EndY() const { return FEndY; }

    void Draw(TCanvas &aCanvas, const TRect &aRect);

private:
    void Parse();
    TRect Patch(int aIndex, Integer aW, Integer aH) const;

    QImage FSource;
    Integer FStartX = -1;
    Integer FStartY = -1;
    Integer FEndX = -1;
    Integer FEndY = -1;
    TColor FCenterColor = clNone;
    TRect FContentOffsets;
    TRect FDrawRect;
};
