#pragma once
// The small visual parts of the phone: the dial pad's keys drawn from a key picture, the
// one-line call status, and the bar of rising blocks that shows (and lets the user set) a
// level such as the output volume.
#include "SDK/Controls/WTButton.h"
#include "platform/Colors.h"
#include "platform/ui/GraphicControl.h"

#include <QImage>

#include <map>
#include <memory>

// The pictures of the dial pad's keys for one pixel density. Each picture holds two keys
// side by side, released on the left and pressed on the right. One shared set made for 96
// dpi exists while a key button exists; it makes (once) and keeps a stretched copy of itself
// for every other density asked for.
class TWTKYTPhoneKeyTheme
{
public:
    // The set made for 96 dpi from the built-in pictures "PHONE_KEY_BTN" and
    // "PHONE_KEY_BTN_S" (a picture that cannot be loaded stays empty).
    TWTKYTPhoneKeyTheme();
    // A copy of aSource stretched to aPPI.
    TWTKYTPhoneKeyTheme(const TWTKYTPhoneKeyTheme &aSource, Integer aPPI);

    // The set for a density: this one for 96 (densities below 32 count as 32), else the
    // copy already made for it, or a new one kept for later.
    TWTKYTPhoneKeyTheme *getScaled(Integer aPPI);
    // How many copies for other densities were made.
    Integer ScaledCount() const { return static_cast<Integer>(FScaledObjects.size()); }

    const QImage &BtnBg() const { return FBtnBg; }
    const QImage &BtnBgS() const { return FBtnBgS; }
    TPoint DefKeySize() const { return FDefKeySize; }
    TPoint DefKeySSize() const { return FDefKeySSize; }
    Integer DPI() const { return FDPI; }

private:
    QImage FBtnBg;
    QImage FBtnBgS;
    TPoint FDefKeySize;
    TPoint FDefKeySSize;
    Integer FDPI = 96;
    std::map<Integer, std::unique_ptr<TWTKYTPhoneKeyTheme>> FScaledObjects;
};

// The shared key picture set with one more reference (made on the first); the set goes with
// its last reference.
TWTKYTPhoneKeyTheme *AcquirePhoneKeyTheme();
void ReleasePhoneKeyTheme();
// The shared set while it exists, without a reference; nullptr when none.
TWTKYTPhoneKeyTheme *PhoneKeyTheme();

enum TWTKeyBtnTheme { wkbtBig = 0, wkbtSmall = 1 };

// A key of the dial pad: the program's push button drawn from the key picture of its density
// instead of its usual face.
class TWTKeyButton : public TWTButton
{
public:
    explicit TWTKeyButton(TComponent *aOwner = nullptr);
    ~TWTKeyButton() override;

    TWTKeyBtnTheme BtnTheme() const { return FBtnTheme; }
    void SetBtnTheme(TWTKeyBtnTheme aValue);

protected:
    void DrawButtonImage(TCanvas &aCanvas, const TRect &aRect, TRect &aContent, TColor aColor, bool aEnabled, bool aDefault,
                         bool aHot, bool aPressed) override;

private:
    TWTKeyBtnTheme FBtnTheme = wkbtBig;
};

// A control without a window that may leave its background to the parent.
class TTransparentGraphicControl : public TGraphicControl
{
public:
    explicit TTransparentGraphicControl(TComponent *aOwner = nullptr);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool aValue);

private:
    bool FTransparent = false;
};

// The call status line: the status on the left; the bit rate, the codec and the handset's
// name on the right.
class TStatusLabel : public TTransparentGraphicControl
{
public:
    explicit TStatusLabel(TComponent *aOwner = nullptr);

    double BitrateKbts() const { return FBitrateKbts; }
    void SetBitrateKbts(double aValue);
    QString Codec() const { return FCodec; }
    void SetCodec(const QString &aValue);
    QString UsbPhone() const { return FUsbPhone; }
    void SetUsbPhone(const QString &aValue);
    QString CurrStatus() const { return FCurrStatus; }
    void SetCurrStatus(const QString &aValue);
    QString MainStatus() const { return FMainStatus; }
    void SetMainStatus(const QString &aValue);
    // The call is over: no bit rate, no codec.
    void CallEnd();

    // What the line shows on the left and on the right.
    QString MainText() const;
    QString SideText() const;

protected:
    void Paint() override;

private:
    double FBitrateKbts = -2;
    QString FMainStatus;
    QString FUsbPhone;
    QString FCodec;
    QString FCurrStatus;
};

// A bit rate as "#.##" with the user's decimal separator: 12.5 is "12,5" where the
// separator is ",", 12 is "12".
QString FormatBitrateKbts(double aValue);

// A bar of blocks rising from left to right, filled up to the position, with an optional
// mark at it. With OnChanged assigned the user sets the position by clicking or dragging.
class TProgressCallBack : public TGraphicControl
{
public:
    explicit TProgressCallBack(TComponent *aOwner = nullptr);

    Byte Space() const { return FSpace; }
    void SetSpace(Byte aValue);
    Integer SampleCount() const { return FSampleCount; }
    // Taken only when above 0.
    void SetSampleCount(Integer aValue);
    TColor SampleBColor() const { return FSampleBColor; }
    void SetSampleBColor(TColor aValue);
    TColor SampleEColor() const { return FSampleEColor; }
    void SetSampleEColor(TColor aValue);
    Integer Maximum() const { return FMax; }
    // Taken only when above 0.
    void SetMaximum(Integer aValue);
    Integer Position() const { return FPos; }
    // Kept within 0..Maximum.
    void SetPosition(Integer aValue);
    bool ShowMark() const { return FShowMark; }
    void SetShowMark(bool aValue);
    TColor MarkColor() const { return FMarkColor; }
    void SetMarkColor(TColor aValue);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool aValue);
    // The user moved the position.
    TNotifyEvent OnChanged;

    // Where the mark stands (client x).
    Integer MarkPos() const;

protected:
    void Paint() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;

private:
    void Seek(Integer aX);

    Byte FSpace = 2;
    bool FMouseDown = false;
    Integer FSampleCount = 8;
    TColor FSampleBColor = RGBColor(16, 51, 132);
    TColor FSampleEColor = RGBColor(221, 220, 225);
    Integer FMax = 100;
    Integer FPos = 0;
    bool FShowMark = true;
    TColor FMarkColor = clRed;
    bool FTransparent = false;
};
