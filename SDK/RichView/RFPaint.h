#pragma once
// Drawing routines shared by the containers and leaves of a rich-item view (frames,
// background pictures, colour blending, text on a filled box) and the flat byte-position
// numbering the selection, search and hit tests of a view work on.
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFPictureList.h"

#include <QImage>

class TCustomImageList;

uint8_t BlendChannel(Integer a, Integer b, Integer aPercent);
TColor BlendColorsRounded(TColor aColor1, TColor aColor2, Integer aPercent);
void Draw3DFrame(TCanvas &aCanvas, TRect &aRect, Integer aWidth, TColor aBorderColor, TColor aBackColor, bool aRaised);
void DrawFlatBorders(TCanvas &aCanvas, TRect &aRect, const TRect &aWidths, TColor aBorderColor, TColor aBackColor);
void DrawFrameRect(TCanvas &aCanvas, const TRect &aRect, TColor aColor, Integer aWidth);
// Rounded rectangle with a border of aWidth in aBorderColor, filled with aFillColor.
void DrawRoundedRect(TCanvas &aCanvas, const TRect &aRect, Integer aDiameter, Integer aWidth, TColor aBorderColor,
                     TColor aFillColor);
void DrawBackgroundImage(TCanvas &aCanvas, const TRect &aClipRect, const TRect &aRect, const TRFPictureList *aList,
                         const TRFBackground &aBackground);
void DrawBackgroundImage(TCanvas &aCanvas, const TRect &aClipRect, const TRect &aRect, TCustomImageList *aList,
                         const TRFBackground &aBackground);
Integer TextOutWithBg(TCanvas &aCanvas, Integer X, Integer Y, const QString &aText);

// Byte positions.
void AssignBytePositions(TRFItem *aItem, Integer &aCounter);
TRFRange MakeRange(Integer aStart, Integer aLength);
// The end of a byte range, held in 32 bits: a length such as MaxInt ("to the end") would
// overflow start + length, so the sum saturates instead.
Integer RangeEnd(Integer aStart, Integer aLength);
Integer GetRangesCross(Integer aStart, Integer aLength, Integer aItemStart, Integer aItemLen, TRFRange *apRange);
Integer ComparePointWithRect(const TRect &aRect, const TPoint &aPoint);
Integer BytePosSideOfRect(const TRect &aRect, const TPoint &aPoint, Integer aLen);

// A text written item by item, in Windows-1251 (search) or UTF-16 (copy); with position
// recording on, an offset found in it maps back to a byte position of the view.
class TRFStream
{
public:
    explicit TRFStream(bool aUnicode = false) : FUnicode(aUnicode) {}
    void setUseCorrectionItemPos() { FRecording = true; }
    void WriteStr(const QString &aStr, TRFItem *aItem);
    void WriteStrEx(const QString &aStr, Integer aPos, Integer aLen, TRFItem *aItem);
    Integer getCorrectBytePos(int64_t aPosInStream) const;
    QString GetText(int64_t aSize = -1) const;
    const QByteArray &Bytes() const { return FData; }
    // Positions count characters of the stream's encoding (one byte of the 8-bit code
    // page, one UTF-16 unit).
    int64_t Position() const;

private:
    struct TRFPosItem
    {
        int64_t Start = 0;
        Integer Shift = 0;
        Integer Length = 0;
        TRFItem *item = nullptr;
    };
    QByteArray Encode(const QString &aStr) const;
    void Record(Integer aShift, Integer aLen, TRFItem *aItem);
    bool FUnicode;
    bool FRecording = false;
    QByteArray FData;
    std::vector<TRFPosItem> FPosList;
};
