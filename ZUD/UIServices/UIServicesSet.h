#pragma once
// The program-wide objects of the window services: the shared named-action list, made by
// its first acquire and freed by its last release (or with the set), the edit-services
// manager (made on first use, freed with the set), the windows inner links open in, and
// the client's writer of text with links for rich-item views. The program's application object holds one set;
// a test makes its own for its scope. Main thread.
#include "SDK/RichView/RFComposerItems.h"
#include "SDK/RichView/RFHtmlParser.h"
#include "ZUD/UIServices/DropButton.h"
#include "ZUD/UIServices/EditSendKey.h"
#include "ZUD/UIServices/InlineComposer.h"
#include "platform/DateTime.h"
#include "platform/RefCountedSlot.h"
#include "platform/Services.h"
#include "platform/ui/WebBrowser.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class TBaseFormInfo;
class TEmojis;
class TSmiles;
class TExActionList;
class THotBar;
class TKYTManager;
class TStoreTabHisotyCnt;
class TInnerLinkHost;
struct TDarvoIdentity;
struct TDarvoUrlSettings;

class TUIServicesSet : public TServiceSet<TUIServicesSet>
{
public:
    static constexpr const char *kName = "window services of the features";
    TUIServicesSet();
    ~TUIServicesSet();

    // The shared action list (AcquireExActionList): made by the first acquire, freed by the
    // last release or with the set.
    TRefCountedSlot<TExActionList> ExActionList;
    // The edit-services manager: made by the first AcquireKYTManager, kept until the set ends.
    std::unique_ptr<TKYTManager> KYTManager;
    // Where the inner links of the web client open: filled by the program (none: they go to
    // the browser as ordinary addresses).
    std::unique_ptr<TInnerLinkHost> InnerLinks;
    // Where the rewriting of the company site's addresses reads its settings and the user's
    // identity (SetDarvoUrlSources, filled by the program); none: the defaults.
    TDarvoUrlSettings (*DarvoSettingsSource)() = nullptr;
    TDarvoIdentity (*DarvoIdentitySource)() = nullptr;
    // The placements of the forms' sections (GetBaseFormInfo), in the order they were asked
    // for.
    std::vector<std::unique_ptr<TBaseFormInfo>> BaseFormInfos;
    // The tab histories of conversations and of channels (GetMessagesTabHistory,
    // GetForumsTabHistory), made on first use.
    std::unique_ptr<TStoreTabHisotyCnt> MessagesTabHistory;
    std::unique_ptr<TStoreTabHisotyCnt> ForumsTabHistory;
    // The composer under the content views (filled by the program with the messages
    // feature's); none: the views keep their stand-in.
    TInlineComposerMaker MakeInlineComposer = nullptr;
    // The embedded browser's engine (filled by the program); none: a browser view stays empty.
    TWebBrowserMaker MakeWebBrowser = nullptr;
    // Whether a draft waits for an editor type and an element (filled with the composer's
    // maker): a view without a composer yet brings one up for it.
    bool (*InlineComposerHasDraft)(Integer aEditorType, TBaseElement *aElement) = nullptr;
    // The messages' send key for the editors of other features (ProcessEditSendKey), filled
    // by the program with the messages feature's; none: Ctrl+Enter sends.
    TEditSendKeyHandler EditSendKey = nullptr;
    // A content view's conversation was read by the user (the sender is the view, its Tag the
    // person): filled by the program with the message manager's reaction (the receipts, the
    // tray notice taken down); none: nothing is reported.
    TNotifyEvent OnConversationAllReaded;
    // Opens a path of the shared folders (a "file:" or "\\server" link), filled by the program
    // with the shared folders' controller; none: such a path cannot be opened here.
    std::function<bool(const QString &aPath, bool aFolderOnly)> OpenPublicPath;
    // The one shared comment window of the marks feature (ShowCommentForm), while it lives.
    TComponent *CommentForm = nullptr;
    // The shared smiley and emoji tables (AcquireSmiles / AcquireEmojis): made by the first
    // acquire, freed by the last release or with the set; the picture counts stay as loaded.
    TRefCountedSlot<TSmiles> Smiles;
    Integer SmileImageCount = 0;
    // Smileys go into rich edits as pictures: the user's "ChMsgShowSmiles" as the program
    // reads it from the loaded settings (ShowSmilesSource, filled by the program), else this.
    bool ShowSmiles = true;
    bool (*ShowSmilesSource)() = nullptr;
    TRefCountedSlot<TEmojis> Emojis;
    Integer EmojiImageCount = 0;
    // The contacts window's hot bar while it lives (held by the window; CreateHotBar).
    THotBar *HotBar = nullptr;
    // Whether the scaling of forms is written to the log ("logscaling"; SetLogFormScaling).
    std::atomic<bool> LogFormScaling{false};
    // The drop button whose left press has just closed its drop-down: the click that
    // follows the press must not open it again (IsNotSameDropButton). Compared, never used.
    TDropButton LastClosedDropButton;
    // The time of day the reminders' day presets remind at, from the user's settings
    // (RemindDefTime); 0.0 until they are read.
    TDateTime RemindDefTime = 0.0;

private:
    TRFAddTextWithLinksProc FPreviousTextWriter;
    TRFUrlKindProc FPreviousUrlKind;
};
