#pragma once
// The rows the element lists are made of: an element row with its round avatar and corner
// status pictures (TRFIElement, TRFIContact), a collapsible contact group (TRFIGroup), a
// caption that reads an element's name when drawn (TRFIElementCaption), the presence
// pictures of a user (TElementStatusImagesInfo, TRFIImgUserStatus) and the routines the
// lists fill their rows with. The texts a row shows (feed dates, presence lines, the
// delivery picture of a last dialog) are plain functions so that their tables can be
// checked without a view. Main thread only.
#include "SDK/Controls/VGPImageList.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFPicture.h"
#include "SDK/RichView/RFStatic.h"
#include "TCPClient/UserStatus.h"
#include "platform/DateTime.h"

#include <QString>
#include <QTimeZone>

#include <memory>
#include <unordered_map>

class TBaseElement;
class TBaseGroup;
class TCanvas;
class TCustomImageList;
class TRFIOneDateItems;
class TRFStyles;
class TUserElement;

enum TElementViewKind : unsigned char {
    evkNone,
    evkContactLastMsg,  // a last-dialog or last-mark row
    evkContactDraftMsg, // a draft row
    evkContactOrg,      // a plain element row: contacts, feeds, applications
    evkContactStatus    // the header row with a presence line
};

enum TRFPartItem : unsigned char { rfpiBorder, rfpiAvatar, rfpiAvatar2, rfpiContent, rfpiDropMark };

enum TDrawAvatarStyle : unsigned { dasNoUserStatus = 1, dasWithRepost = 2 };
using TDrawAvatarStyles = unsigned;

// The text and paragraph styles of the element lists, added once to a style table (an equal
// style already there is found, not added again).
struct TElemViewStyleIds
{
    Integer TextBlack = -1;
    Integer TextBlue = -1;
    Integer TextWhiteBoldLarge = -1;
    Integer TextGrey = -1;
    Integer TextWhite = -1;
    Integer TextBlackBold = -1;
    Integer TextBoldUnderlineSmall = -1;
    Integer TextNavyBold = -1;
    Integer ParaIndent18 = -1;
    Integer TextGreyRoot2 = -1;
    Integer TextBlackRoot2 = -1;
    Integer TextRedRoot2 = -1;
};
TElemViewStyleIds AddElemViewStyles(TRFStyles *aStyles);

// ---------------------------------------------------------------- texts

// The date beside a feed: "hh:nn" today, "Вч.hh:nn" yesterday, "dd mmm" this year, else
// "dd/mm/yy"; the last two lower-cased. Both times local.
// aValue (96-PPI pixels) in the pixels of the view aItem is in; unchanged without a view.
Integer ItemPx(const TRFItem *aItem, Integer aValue);

QString FormatFeedDate(TDateTime aLocal, TDateTime aNowLocal);
QString FormatFeedDate(TDateTime aLocal);

// What the presence line of a user is made of.
struct TUserStatusLineFacts
{
    TUserStatus Status = usOffline;
    bool Female = false;
    bool DND = false; // the user asked not to be disturbed
    Cardinal LastLineStatusDate = 0;
    Cardinal LastIdlefdDate = 0;
    Cardinal LastDNDDate = 0;
};
QString GetUserStatusLine(const TUserStatusLineFacts &aFacts);
QString GetUserStatusLine(const TUserElement *aUser);

// The delivery picture of a last dialog: none for an incoming message (direction 1) or the
// conversation with oneself, else "SVG_UNREAD_STATUS1/2/3" for server status 0, 1, 2 and
// none for any other status.
QString LastDialogDeliveryImageName(Integer aDirection, Integer aUserID, Integer aSignedInUserID, Integer aSerStatus);

// The picture an element without a picture of its own is drawn with.
QString DefaultAvatarImageName(const TBaseElement *aElement);

// The "[attachments]" block cut off, the rest as one line of plain text of at most 112
// characters cut at a word; aHasPicture tells whether there was a block.
QString MakePreviewText(const QString &aText, bool &aHasPicture);

// ---------------------------------------------------------------- status pictures

class TElementStatusImagesInfo
{
public:
    explicit TElementStatusImagesInfo(TBaseElement *aElement = nullptr);
    TBaseElement *Element() const { return FElement; }
    void SetElement(TBaseElement *aElement);
    void updateElement(TBaseElement *aElement);
    void reloadInfoFromElement();
    void Clear();
    // The picture names behind the indexes (empty: none).
    QString OnlyLiveStatusName, OnlyOnlineStatusName, OnlySendMsgStatusName;
    Integer FFlagIndex = -1;
    Integer FOnlyAlarmStatusIndex = -1;
    Integer FOnlyLiveStatusIndex = -1;
    Integer FOnlyOnlineStatusIndex = -1;
    Integer FOnlySendMsgStatusIndex = -1;

private:
    TBaseElement *FElement = nullptr;
};

// A user's presence picture: the online-status picture of its status info, in a 16-pixel
// cell (nothing before updateElementStatus). The main window's top bar shows the signed-in
// user's with one.
class TRFIImgUserStatus : public TRFIPicture
{
public:
    explicit TRFIImgUserStatus(TRFItems *aParent);
    ~TRFIImgUserStatus() override;
    QString ClassName() const override { return QStringLiteral("TRFIImgUserStatus"); }
    // Makes the status info for the element, or reloads it (a presence may have changed).
    void updateElementStatus(TBaseElement *aUserElement);
    const TElementStatusImagesInfo *StatusInfo() const { return FElementStatusImagesInfo.get(); }
    TSize GetSize() const override;
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;
    // Draws the online-status picture into a rectangle of a canvas (an item's cell, or a
    // painted bar's); false when there is none to draw.
    bool DrawStatusIn(TCanvas &aCanvas, const TRect &aRect) const;

private:
    std::unique_ptr<TElementStatusImagesInfo> FElementStatusImagesInfo;
};

// The signed-in user's avatar (or an element's) as a drawable of the vector pictures: the
// picture store draws its index 1 through the one made current.
class TAvatarDrawable : public TAbstractDrawable
{
public:
    explicit TAvatarDrawable(TBaseElement *aElement = nullptr) : FElement(aElement) {}
    void DrawIn(TCanvas &aCanvas, const TRect &aRect) override;
    TBaseElement *FElement = nullptr;
};

// ---------------------------------------------------------------- rows

class TRFIElement : public TRFItems
{
public:
    explicit TRFIElement(TRFItems *aParent);
    QString ClassName() const override { return QStringLiteral("TRFIElement"); }
    TBaseElement *element = nullptr;
    Integer RightSpace() const { return FRightSpace; }
    void SetRightSpace(Integer aValue) { FRightSpace = aValue; }
    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    Integer GetIsPointIn(const TPoint &aAbsPt, TRFItem *&aNearItem) override;
    bool getIsLinkAt(Integer X, Integer Y) const override;

    // An element's avatar at (aX, aY): its picture or its default picture clipped to a
    // circle, the corner status pictures unless dasNoUserStatus, and the draft marker of
    // the owner's kind of draft. aOwner is the view or an item of it (it gives the scale).
    static void DrawAvatar(const TRFItem *aOwner, TCanvas &aCanvas, Integer aImgIndex, TBaseElement *aElement, Integer aX,
                           Integer aY, TDrawAvatarStyles aDrawAvaStyle);
    static void DrawAvatarIn(TCanvas &aCanvas, Integer aImgIndex, TBaseElement *aElement, Integer aX, Integer aY,
                             Integer aWidth, Integer aHeight, TDrawAvatarStyles aDrawAvaStyle);
    static TRect getPartOfItemRect(TRFPartItem aPart, const TScaled *aScaler, const TRect &aItemContentRect, Integer aDx,
                                   Integer aDy);
    // The avatar picture of an element with an address: its entry in the shared avatar
    // picture list, asked of the picture cache for the window of the item's view (the
    // download runs on the cache's thread; the window hears when it has settled). -1
    // without an address or outside a view. A picture that cannot be had is drawn as the
    // element's default picture.
    static void reInitElementIn(TRFItem *aItem, Integer &aImageIndex, TBaseElement *aElement);
    // The shared avatar picture list (of the default style table); nullptr without one.
    static class TRFPictureList *AvatarPictures();
    // The hit-test info the last point test gave: 1 on the avatar, else 0.
    Integer LastHitInfo() const { return FLastHitInfo; }

protected:
    Integer FRightSpace = -1;
    mutable Integer FLastHitInfo = 0;
    bool AvatarAt(const TPoint &aAbsPt) const;
};

class TRFIContact : public TRFIElement
{
public:
    explicit TRFIContact(TRFItems *aParent);
    ~TRFIContact() override;
    QString ClassName() const override { return QStringLiteral("TRFIContact"); }
    Integer FImageIndex = -1;
    TElementViewKind FElementViewKind = evkNone;
    // The delivery picture's name of a last dialog (empty: none).
    QString DeliveryImage;
    virtual void reInit();
    virtual void reInitCaptions();
    bool getIsSelected() const;
    void doInfoElChanged();
    void initCaptions(const QString &aCaption, const QString &aSubCaption);
    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    void Format(TRFFormatObj &aFObj) override;
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;
    // The badge count drawn last (0: none), for tests and the gallery.
    Integer ShownBadge() const { return FShownBadge; }
    bool ShownPin() const { return FShownPin; }

private:
    Integer FShownBadge = 0;
    bool FShownPin = false;
    std::unique_ptr<class TRFBadgeInfo> FBadge;
};

class TRFIGroup : public TRFItems
{
public:
    TRFIGroup(TRFItems *aParent, TBaseGroup *aGroup);
    QString ClassName() const override { return QStringLiteral("TRFIGroup"); }
    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool aValue);
    TBaseGroup *ContactGroup() const { return FContactGroup; }
    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    void DrawBackgrnd(TCanvas &aCanvas, const TRect &aCellRect, TDrawRec &aRec, const TRFParaStyle &aParaStyle) override;

private:
    bool FExpanded = true;
    TBaseGroup *FContactGroup = nullptr;
};

class TRFIElementCaption : public TRFIStatic
{
public:
    explicit TRFIElementCaption(TRFItems *aParent);
    QString ClassName() const override { return QStringLiteral("TRFIElementCaption"); }
    TBaseElement *Element() const { return FElement; }
    void SetElement(TBaseElement *aValue) { FElement = aValue; }
    QString GetDrawText() const override;
    QString GetText() const override { return GetDrawText(); }
    static TRFIElementCaption *addElCaption(TRFItems *aParent, const QString &aTagKind, TBaseElement *aElement,
                                           Integer aStyleNo, bool aLineBreak);

private:
    TBaseElement *FElement = nullptr;
};

// ---------------------------------------------------------------- row builders

// Local times of many UTC times: the zone's offset is asked once per UTC day (and per time
// when that day changes its offset), since every local conversion of the system reads the
// zone again. The offsets come from the system zone's own table, read once; should that
// table not agree with the system's local time, every offset is asked of the system.
class TElemLocalTime
{
public:
    TElemLocalTime();
    Int64 LocalSeconds(Cardinal aUTC);
    // The local day as QDate's Julian day number, the local "hh:mm".
    Int64 LocalDay(Cardinal aUTC);
    QString LocalHourMinute(Cardinal aUTC);

private:
    Int64 OffsetAt(Int64 aUTC) const;
    std::unordered_map<Int64, Int64> FOffsetByDay; // INT64_MIN: the day changes its offset
    QTimeZone FZone;
    bool FZoneChecked = false;
    bool FZoneAgrees = false;
};

TRFIContact *AddElementRow(TBaseElement *aElement, TRFItems *aParent, TElementViewKind aKind, const QString &aDateText);
TRFIContact *AddDatedRow(TBaseElement *aElement, TRFIOneDateItems *aDayGroup, const QString &aName,
                         TElementViewKind aKind, const QString &aDeliveryImage, bool aHasPicture, Cardinal aDate,
                         const QString &aText, TElemLocalTime *aClock = nullptr);
// The day group of a UTC time among aParent's children, which stand newest day first; made
// in its place when missing.
TRFIOneDateItems *EnsureDayGroup(TRFItems *aParent, Cardinal aDate, TElemLocalTime *aClock = nullptr);
// Deletes the last row (walking from the end) of aElement and aKind other than aKeep, and
// its day group when that is left empty; true when one went.
bool RemoveOlderRow(TRFItems *aParent, TBaseElement *aElement, TRFItem *aKeep, TElementViewKind aKind);
