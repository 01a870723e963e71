#pragma once
// The profile page of a person, organisation or community in the main window: the person's
// live status line on top, the large avatar with the buttons that switch to the element's
// channel or conversation, "Настройки" when the web interface has a settings page of the
// element for the user, and the information card, one line per value (icon, value, label)
// with the related elements grouped under their captions. Every load rebuilds the page;
// there is no paging and no editor. A change of any element shown reloads the page a second
// later. The element's content comes
// through the navigation's data.
// Main thread only.
#include "ZUD/Catalog/UnitDarvoElementInfoParser.h"
#include "ZUD/MainWindows/Data/DarvoNaviData.h"
#include "ZUD/MainWindows/ElementRows.h"
#include "ZUD/MainWindows/MonsterViews.h"

#include <memory>

class TRFPictureList;
class TElementList;
class TRFICaption;

// The link ids of the page.
constexpr Integer ABOUT_LINK_SETTINGS = -1031;
constexpr Integer ABOUT_LINK_CHANNEL = -1013;
constexpr Integer ABOUT_LINK_MESSAGES = -1017;
constexpr Integer ABOUT_LINK_PHONE = -1033;

// The prefix of a link that copies the text after it to the clipboard.
inline constexpr char16_t kClipboardCopyPrefix[] = u"?clipbrdcopy:";

// The dialling characters of a phone text: digits, "#", "(", ")", "+", "-", "[", "]"; each
// "Д" or "д" (an extension word) becomes "#", anything else is dropped.
QString PhoneDialText(const QString &aText);
// The address a "mailto:" link of a card names, when it is one plain e-mail address; empty
// otherwise (a query, a second address, anything a mail program would read as more).
QString ValidMailtoAddress(const QString &aUrl);

// One line of the information card: an icon, the element's avatar or a picture at the left,
// the value (often a link with a copy icon) and its label.
class TRFIOneLineInfo : public TRFIElement
{
public:
    explicit TRFIOneLineInfo(TRFItems *aParent);
    QString ClassName() const override { return QStringLiteral("TRFIOneLineInfo"); }

    void initCaptions(const QString &aCaption, const QString &aSubCaption, TOneDarvoInfoKind aKind, const QString &aUrl);
    // The element's picture again (its avatar may have arrived).
    void reInit();
    // The line's icon is one of the phone pictures.
    bool getIsPhoneNumb() const;

    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;
    void Format(TRFFormatObj &aFObj) override;
    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    Integer GetMinHeight() const override;

    TCustomImageList *FImgList = nullptr;
    Integer FImageIndex = -1;
    // The icon's name (empty: none).
    QString FResourceName;
    TRFLayout FLayoutWidth = rflFillParent;
    TRFLayout LayoutWidth() const { return FLayoutWidth; }
};

class TMonsterAboutElementView : public TMonsterBaseView
{
public:
    explicit TMonsterAboutElementView(TWinControl *aParent);
    ~TMonsterAboutElementView() override;

    bool HasSearch() const override { return false; }
    void SetSelectedElement(TBaseElement *aElement) override;
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg) override;
    void ADOLoadMore(bool aOnlyNew) override;
    // The page's load empties the view itself.
    void ReloadRows() override { ADOLoadMore(false); }
    void Clear() override;
    void DoLinkClick(TRFItem *aItem) override;
    void DoBeforeRemoveItem(TRFItem *aItem) override;
    Integer doFormatting(bool aForResize) override;

    void LoadFromContent();
    void reloadLiveMessage();
    void invalidateEditSettingsButton(bool aNeedRepaint);

    // What the page shows, for the owner and the tests.
    TRFICaption *EditSettingsButton() const { return FEditSettingsButton; }
    TRFItems *LiveMsgItems() const { return FLiveMsgItems; }
    TRFItems *ButtonsItems() const { return FButtonsItems; }
    // Where the switch buttons' row starts after a formatting (page coordinates).
    Integer SwitchButtonsLeft() const;
    const std::vector<TBaseElement *> &UsedElements() const { return FUsedElements; }
    Integer ScrollToTopCount() const { return FScrollToTopCount; }
    // Reloads asked for by a change of a shown element, counted when they run.
    Integer DelayedReloads() const { return FDelayedReloads; }
    // Loads of the page so far.
    Integer Loads() const { return FLoads; }
    // How long after a change of a shown element the page reloads (ms).
    static constexpr Integer ReloadDelayMs = 1000;
    const Integer FAvaBigSize96 = 200;

private:
    bool IsPersonPage() const override { return true; }
    const TDarvoNaviData *NaviData() const;
    void AddAvatarAndButtons(const QString &aContent);
    void AddSwitchButtons(TRFItems *aLine);
    void runSendNeedHardReloadAsync();
    bool OpenPhone(const QString &aText);

    std::vector<TBaseElement *> FUsedElements;
    TRFICaption *FEditSettingsButton = nullptr;
    TRFItems *FLiveMsgItems = nullptr;
    TRFItems *FButtonsItems = nullptr;
    Integer FScrollToTopCount = 1;
    Integer FDelayedReloads = 0;
    Integer FLoads = 0;
    HWND FReloadTarget = 0;
    std::unique_ptr<TRFPictureList> FBigPictures;
    TLifetime FAboutLifetime;
    TQueueTaskGuard FAboutTaskGuard; // last: closing it drops a queued reload
};
