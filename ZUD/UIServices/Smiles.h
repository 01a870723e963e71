#pragma once
// Text smileys (":-)" and the like): one shared table of the smileys the client knows, each
// with its code, a description and a picture cut from the "SMILES" strip; the picker that a
// smiley button opens (four rows of pictures), and the insertion of a chosen smiley into an
// edit: a picture in a rich edit, the code in any other edit. The table lives while someone
// holds a reference (AcquireSmiles / ReleaseSmiles); it is the window services' set's.
// Main thread only.
#include "SDK/Controls/DPIScaled.h"
#include "platform/Component.h"
#include "platform/Events.h"
#include "ZUD/UIServices/FormDropDown.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"

#include <QString>
#include <QImage>
#include <QStringView>

#include <map>
#include <tuple>
#include <memory>
#include <vector>

class TWTSpeedButton;

// The cell of a picture sheet at (aX, aY), aSide square, with every pixel of the key colour
// (aKeyRgb, alpha ignored) made clear and every other one opaque.
QImage CutKeyedCell(const QImage &aSheet, int aX, int aY, int aSide, QRgb aKeyRgb);

// The pictures of a strip, cut at the strip's own cell size; drawn at any other size (on a
// denser screen) from the strip's vector form, so they stay sharp instead of stretched.
class TStripPictureList : public TImageListExStretch
{
public:
    TStripPictureList(const QString &aStripName, Integer aSide);
    const QString &StripName() const { return FStripName; }
    void _DrawIn(TCanvas &aCanvas, const TRect &aRect, Integer aImgInd, bool aEnabled, Byte aAlpha) override;
    void DrawIn(QPainter *aGpGrapics, const TRect &aRect, Integer aImgInd, bool aEnabled) override;
    void DoDraw(Integer aIndex, TCanvas &aCanvas, Integer aX, Integer aY, TDrawingStyle aStyle, bool aEnabled) override;
    // Picture aIndex drawn from the vector form at aWidth x aHeight; null where there is none.
    QImage VectorPicture(Integer aIndex, Integer aWidth, Integer aHeight);

private:
    QString FStripName;
    // Rows of cells drawn together at one size, by (first cell, width, height): a page of a
    // picker walks the strip's drawing once, not once a picture.
    std::map<std::tuple<Integer, Integer, Integer>, QImage> FRuns;
};

enum TCategoryOfSmile { cosUnknown, cosHidden, cosmile1, cosmile2, cosmile3, cosmile4 };

class TSmileInfo
{
public:
    Integer ImageIndex = -1;
    QString Text;
    QString Hint;
    TCategoryOfSmile Category = cosUnknown;
    QChar FirstChar() const { return Text.isEmpty() ? QChar() : Text.at(0); }
    Integer Len() const { return static_cast<Integer>(Text.size()); }
};

class TSmiles : public TComponent
{
public:
    TSmiles();
    ~TSmiles() override;
    // Every character that begins some code, each once, in table order.
    const QString &FirstChars() const { return FFirstChars; }
    TImageListExStretch *SmileImageList() const { return FSmileImageList.get(); }
    Integer Count() const { return static_cast<Integer>(FList.size()); }
    // Null outside the table.
    TSmileInfo *GetSmileByIndex(Integer aIndex) const;
    // The first smiley in table order whose code stands at aPos; -1 when none does.
    Integer FindSmileAt(QStringView aText, qsizetype aPos) const;

private:
    // The first code of the list gets aCategory, every further one is a hidden alternative
    // with the same picture and description.
    void AddSmiles(const QString &aCodes, const QString &aHint, Integer aImageIndex, TCategoryOfSmile aCategory);
    QString FFirstChars;
    // The smileys of each first character, in table order (the search tries only those).
    std::map<char16_t, std::vector<Integer>> FByFirstChar;
    std::unique_ptr<TImageListExStretch> FSmileImageList;
    std::vector<std::unique_ptr<TSmileInfo>> FList;
};

TSmiles *AcquireSmiles();
void ReleaseSmiles();
// The table or null, without a reference.
TSmiles *GetSmiles();
// The number of smiley pictures (0 until the table was loaded): the emoji pictures are
// numbered after them in the pictures' user values.
Integer SmileImageCount();
// Smileys go into rich edits as pictures (the user's "ChMsgShowSmiles", on by default).
bool ShowSmiles();
void SetShowSmiles(bool aValue);
// The code of a picture's user value: a smiley's code below SmileImageCount, an emoji's
// message text from there on; empty for a value no entry has.
QString SmileOrEmojiText(qint32 aUserValue);

// Puts smiley aIndex into the edit: a picture at the caret of a rich edit (unless aAsText),
// else its code over the selection. Nothing for an index outside the table.
void InsertSmile(TControl *aEdit, Integer aIndex, TSmiles *aSmiles, bool aAsText);
// The cell of a picture list for the edit's density drawn on the edit's background and put
// into the edit at the caret with the user value; false when the edit takes no pictures.
// The side of a picker's square cell at the button's density: its picture and the flat
// button's air around it at 96 sizes, all grown by the density (the button's own fitted width
// keeps part of its air at the 96 size).
Integer PickerCellSide(TWTSpeedButton *aButton, Integer aPictureSide96);
bool InsertListPictureIntoEdit(TControl *aEdit, TCustomImageList *aList, Integer aImageIndex, qint32 aUserValue);

// The picture buttons a picker panel holds, in their order (nothing without the panel).
std::vector<TWTSpeedButton *> PickerButtonsOf(TWinControl *aPanel);

// ---------------------------------------------------------------- the pickers

// The base of the smiley and emoji pickers: a drop-down opened from a speed button or a
// button item of a view, holding the picker's panel; a choice goes into the paste control
// and closes the drop-down with a result the host can read.
class TPicturePickerButton : public TBaseDropDownCnt
{
public:
    explicit TPicturePickerButton(TComponent *aOwner = nullptr);
    ~TPicturePickerButton() override;
    // The edit a choice goes into (free-notified).
    TControl *PasteControl() const { return FPasteControl; }
    void SetPasteControl(TControl *aValue);
    // The speed button that opens the picker; it becomes the drop button.
    TWTSpeedButton *Button() const { return FButton; }
    virtual void SetButton(TWTSpeedButton *aValue);
    // The result the last drop-down closed with (mrNone while open or never opened).
    TModalResult LastModalResult() const { return FLastModalResult; }
    // Fits the open drop-down to its panel and places it next to its button again.
    void PlaceDropDown();
    void DoDropDownClosed(TModalResult aModalResult) override;

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;
    // Closes the open drop-down with a result.
    void CloseDropDown(TModalResult aResult);
    TControl *FPasteControl = nullptr;
    TWTSpeedButton *FButton = nullptr;
    TModalResult FLastModalResult = mrNone;
};

class TSmilePanel;

class TSmileButton : public TPicturePickerButton
{
public:
    explicit TSmileButton(TComponent *aOwner = nullptr);
    ~TSmileButton() override;
    void SetButton(TWTSpeedButton *aValue) override;
    TSmilePanel *Panel() const;
    // A smiley button of the panel.
    void OnSmileClick(TComponent *aSender);
    TControl *DoCreateDropPanel() override;
    void DoInitDropPanel(TControl *aPanel) override;

private:
    TSmiles *FSmiles = nullptr;
};

class TSmilePanel : public TDropPanel
{
public:
    explicit TSmilePanel(TComponent *aOwner = nullptr);
    // Four rows of the table's pictures; nothing without the table.
    void Init(TSmileButton *aSmileCnt, TNotifyEvent aOnClick);
    // The grid laid out again at the present density.
    void InvalidateSize() override;
    TWinControl *MainPanel() const { return FMainPanel; }
    // The picture buttons in table order.
    std::vector<TWTSpeedButton *> Buttons() const;

private:
    TSmileButton *FSmileCnt = nullptr;
    TWinControl *FMainPanel = nullptr;
    // Each button's column and row.
    std::vector<std::pair<Integer, Integer>> FCells;
};
