#pragma once
// The small window of a ringing call: it slides up above the notification area, names the
// caller and offers to answer or refuse. The windows of several calls at once stack upwards,
// each in a slot of its own counted from the bottom of the work area.
#include "platform/ui/Forms.h"
#include "platform/ui/GraphicControl.h"

#include <QPointer>
#include <QPropertyAnimation>

#include <vector>


class TWTButton;
class TResourceImages;

// A picture of the resource store drawn in the control's rectangle.
class TPopupPicture : public TGraphicControl
{
public:
    TPopupPicture(TComponent *aOwner, const QString &aResName);

protected:
    void Paint() override;

private:
    QString FResName;
};

// The caller's name: bold, underlined, wrapped over its lines, with the hand cursor.
class TPopupNameLabel : public TGraphicControl
{
public:
    explicit TPopupNameLabel(TComponent *aOwner = nullptr);

protected:
    void Paint() override;
};

// The flat close button: a cross that darkens under the pointer.
class TPopupCloseButton : public TGraphicControl
{
public:
    explicit TPopupCloseButton(TComponent *aOwner = nullptr);

protected:
    void Paint() override;
    void MouseEnter() override;
    void MouseLeave() override;

private:
    bool FHot = false;
};

class TFormPhonePopup : public TForm
{
public:
    explicit TFormPhonePopup(TComponent *aOwner = nullptr);
    ~TFormPhonePopup() override;
    // Hiding slides the window out, unless a button closed it (then it goes at once).
    void SetVisible(bool aVisible) override;

    TPopupNameLabel *lUserName = nullptr;
    TPopupCloseButton *bClose = nullptr;
    TWTButton *bAccept = nullptr;
    TWTButton *bReject = nullptr;

    // A click on the caller's name, close, answer or refuse (sender: the control), and the
    // window's end (sender: the form, which frees itself after it).
    TNotifyEvent OnCallBackEvent;

    // The slot the window holds (0 at the bottom).
    Integer Position() const { return FPosition; }
    // Gives up the window's slot and takes the lowest free one; the window's place for it.
    void GetXYForNewForm(Integer &aX, Integer &aY);
    // The slide of the window in or out while it runs; nullptr otherwise.
    QPropertyAnimation *Animation() const { return FAnimation; }
    // The popups now open, in the order they were made.
    static std::vector<TFormPhonePopup *> OpenPopups();

    static constexpr Integer SlideMs = 400;

protected:
    void DoShow() override;
    void DoHide() override;
    void DoClose(TCloseAction &aAction) override;

private:
    void OnEvent(TComponent *aSender);
    void Slide(bool aIn);

    bool FCloseNoAnimate = false;
    Integer FPosition = -1;
    bool FHiding = false;
    TResourceImages *FImages = nullptr;
    QPointer<QPropertyAnimation> FAnimation;
};
