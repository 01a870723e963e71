#pragma once
// The editor of the user's public live note: a short text every user of the network sees
// beside his name, also while he is offline. The user writes, changes or deletes it here;
// the window also pops up by itself, counting down to its own close, when the note was
// changed on another of his machines. There is at most one window; it is made on first use,
// closes itself after a successful send and frees itself when closed.
//
// The note travels as a private message of type (0, 2) to the user's own id; its content
// names the session that sent it, so that the echo of a note sent from here is told apart
// from one sent elsewhere.
//
// Main thread only.
#include "SDK/Controls/BrdPanel.h"
#include "TCPClient/JobEvents.h"
#include "ZUD/UIServices/BaseForm.h"
#include "platform/HookRegistration.h"
#include "platform/ui/Forms.h"

#include <QString>

#include <functional>
#include <memory>

class TBaseCatalogClient;
class TCustomImageList;
class TKYTEvents;
class TOnlineClient;
class TPanel;
class TWTButton;
class TWTRichEdit;

// The looks and sizes of the window, at 96 dpi.
struct TFormTypeLiveMsgLooks
{
    Integer Width = 412;
    Integer Height = 258;
    Integer BorderWidth = 5;
    TColor FrameColor = static_cast<TColor>(7552000);
    Integer InfoHeight = 14;
    Integer InfoMargin = 2;
    Integer BottomHeight = 32;
    // The room around the buttons inside the bottom strip.
    Integer BottomPadding = 4;
    Integer ClearWidth = 81;
    Integer OkWidth = 77;
    QString FontName = QStringLiteral("Tahoma");
    Integer FontHeight = -11;
    // The edit while a note can be sent, and while it cannot.
    TColor EditColorEnabled = clWhite;
    TColor EditColorDisabled = clBtnFace;
};
const TFormTypeLiveMsgLooks &FormTypeLiveMsgLooks();

// The most characters a note may have.
constexpr Integer kLiveMsgMaxLength = 240;
// The countdown's timer and its first value, in seconds.
constexpr UINT_PTR kLiveMsgAutoCloseTimerID = 1313;
constexpr Integer kLiveMsgAutoCloseStart = 9;

class TFormTypeLiveMsg : public TBaseForm
{
public:
    explicit TFormTypeLiveMsg(TComponent *aOwner = nullptr);
    ~TFormTypeLiveMsg() override;

    void WndProc(TMessage &aMessage) override;

    TBaseCatalogClient *CatalogClient() const { return FCatalogClient; }
    void SetCatalogClient(TBaseCatalogClient *aClient);
    // Shown without a countdown, restored when minimized, in front.
    void GoOnTop();
    // The countdown from 9, its first step at once.
    void RunAutoCloseTimer();
    void StopAutoCloseTimer();
    Integer AutoClosePosition() const { return FAutoClosePosition; }
    bool AutoCloseRunning() const;

    // What the buttons do.
    void bOkClick(TComponent *aSender);
    void bClearClick(TComponent *aSender);
    // The own element's note into the edit (unless the user has typed something).
    void OnUserLineStatusChanged(TComponent *aSender);
    // Whether a note can be sent now: the button and the edit's colour follow.
    void Changed();
    // The send of the note ended (the job's error code tells how).
    void LiveStatusSended(const TIdJobPtr &aJob);

    TBrdPanel *BrdPanel1 = nullptr;
    TLabelWithImage *lLiveMsgInfo = nullptr;
    TWTRichEdit *mLiveMsg = nullptr;
    TPanel *pBottom = nullptr;
    TWTButton *bClear = nullptr;
    TWTButton *bOk = nullptr;

protected:
    void DoClose(TCloseAction &aAction) override;
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    void CreateButtons(TCustomImageList *aImages);
    void CreateNoteArea(TCustomImageList *aImages);
    void TimerAutoCloseTimer();
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    bool Destroying() const { return (ComponentState() & csDestroying) != 0; }

    TBaseCatalogClient *FCatalogClient = nullptr;
    Integer FAutoClosePosition = kLiveMsgAutoCloseStart;
    bool FTimerRunning = false;
    bool FSessionAcquired = false;
    bool FImagesAcquired = false;
    std::unique_ptr<TKYTEvents> FKytEvents;
};

// The window, made on first use and given the catalogue client (aSession is the program's
// one session; it is not consulted). With aAutoClose it is shown without being activated
// and counts down to its close; without, the countdown stops and it comes to the front.
void ShowTypeLiveMsg(TOnlineClient *aSession, TBaseCatalogClient *aCatalogClient, bool aAutoClose);
// The window now, or nullptr.
TFormTypeLiveMsg *FormTypeLiveMsg();
// The send of the own note ended: the window closes, or on an error stays in front with the
// error shown.
void LiveStatusSended(const TIdJobPtr &aJob);
// Whether a received note content was sent by this client's session (its "sender_info").
bool LiveStatusSendedByMe(const QString &aText);

// The content of a note: the sending session, now in UTC and in local wall-clock seconds,
// and the text as typed. An empty text gives the empty content, which deletes the note.
QString BuildLiveMsgContent(Cardinal aWebSessionID, const QString &aText, Int64 aUTCNow, Int64 aLocalNow);
// The clock of the note's times (UTC Unix seconds); nullptr restores the system's.
void SetLiveMsgClock(std::function<Int64()> aClock);

// Fills the contact list's hooks with this window: the note changed elsewhere pops it up,
// the echo of one sent from here is told apart, and the end of a send reaches it. The
// catalogue client is the users catalogue's. The registration's end takes them back.
[[nodiscard]] THookRegistrations InstallLiveMsgViews();
