#pragma once
// What the pages of the history window show. The message list and the board view belong to
// the messages and notice-board features: they reach the window through THistoryViewFactory.
// While no feature has registered one, the window shows plain views of its own: a
// conversation (or a board's posts) read from THistoryMsgStore, with a search line over
// it. Main thread only.
//
// The conversation view formats only what is near the screen: it starts with the newest
// messages, as many as fill the view and one more screen above, and takes the next older
// batch only when the user scrolls near its top, so a long history opens at once whatever
// its length.
#include "SDK/RichView/RFControl.h"
#include "platform/WinTypes.h"
#include "platform/ui/ExtCtrls.h"

#include <QString>

#include <memory>
#include <vector>

class TBaseElement;
class TCheckBox;
class TEdit;
class TLabel;
class TWinControl;

// ---------------------------------------------------------------- the views' interfaces

class THistoryView
{
public:
    virtual ~THistoryView() = default;
    // The control placed on the page (its parent is the page).
    virtual TWinControl *Control() = 0;
    // The view's own layout (column widths, splitters...) in the settings file.
    virtual void LoadSettings() = 0;
    virtual void StoreSettings() = 0;
    // Shown and working / left as it is, without freeing anything.
    virtual void Activate() = 0;
    virtual void Deactivate() = 0;
    virtual bool Active() const = 0;
    // New items listed on top.
    virtual bool SortDescended() const = 0;
    virtual void SetSortDescended(bool aValue) = 0;
    virtual void SetShowElipsis(bool aValue) = 0;
    // Every filter off (the F9 key).
    virtual void CancelFilters() = 0;
    virtual void ChooseElement(TBaseElement *aElement) = 0;
    virtual TBaseElement *Element() const = 0;
    // The window's handler of the mouse over a list header (the column hints in its status
    // bar): a view with column lists gives it to their headers. The plain views have none.
    virtual void SetOnHeaderMouseMove(const TMouseMoveEvent &) {}
};

class THistoryMsgView : public THistoryView
{
public:
    // Filter changes between these apply once, at the end.
    virtual void BeginFilterUpdate() = 0;
    virtual void EndFilterUpdate() = 0;
    // The search box gets the text, the focus and a selection; the search is ticked on.
    virtual void ShowSearch(const QString &aText) = 0;
};

class THistoryBoardView : public THistoryView
{
public:
    // The ids of the messages last viewed (kept across a change of board).
    virtual std::vector<Int64> LastViewedIDs() const = 0;
    virtual void SetLastViewedIDs(const std::vector<Int64> &aIDs) = 0;
    // Only the posts of one board of the element (its forum id).
    virtual void SetForumFilter(Integer aForumID) = 0;
    virtual Integer ForumFilter() const = 0;
    // The subscription action (the button "Подписка").
    virtual void Subscribe() = 0;
};

// Makes the views of the two pages; a feature registers one at start-up. The window owns
// the view object; the view's control is a child of the page (freed with it).
class THistoryViewFactory
{
public:
    virtual ~THistoryViewFactory() = default;
    virtual std::unique_ptr<THistoryMsgView> CreateMsgView(TWinControl *aPage) = 0;
    virtual std::unique_ptr<THistoryBoardView> CreateBoardView(TWinControl *aPage) = 0;
};
// nullptr (the default) gives the plain views.
void SetHistoryViewFactory(THistoryViewFactory *aFactory);
THistoryViewFactory *HistoryViewFactory();

// ---------------------------------------------------------------- the plain views' data

struct THistoryMsg
{
    // UTC Unix seconds.
    Cardinal Date = 0;
    bool Outgoing = false;
    QString Sender;
    QString Text;
};

// One conversation or board, oldest message first; read by index as the view needs them.
class THistoryMsgSource
{
public:
    virtual ~THistoryMsgSource() = default;
    virtual Integer Count() const = 0;
    virtual THistoryMsg Message(Integer aIndex) const = 0;
    // The messages whose text contains aText (letters of any case alike), in the same
    // order, when the source can find them itself (a database query); nullptr lets the
    // window read every message and look.
    virtual std::unique_ptr<THistoryMsgSource> Search(const QString &aText) const
    {
        Q_UNUSED(aText);
        return nullptr;
    }
};

// Where the plain views read messages; filled by the program.
class THistoryMsgStore
{
public:
    virtual ~THistoryMsgStore() = default;
    // The private messages exchanged with an element; nullptr for none.
    virtual std::unique_ptr<THistoryMsgSource> Conversation(TBaseElement *aElement) = 0;
    // The posts of an element's boards (one board when aForumID > 0); nullptr for none.
    virtual std::unique_ptr<THistoryMsgSource> BoardPosts(TBaseElement *aElement, Integer aForumID) = 0;
};
void SetHistoryMsgStore(THistoryMsgStore *aStore);
THistoryMsgStore *HistoryMsgStore();

// ---------------------------------------------------------------- the conversation view

// How the conversation looks and loads, at 96 dpi.
struct THistoryConversationLooks
{
    TColor Background = RGBColor(236, 240, 245);
    // Messages taken in one step, and how far above the screen they reach (in screens).
    Integer Batch = 20;
    Integer ScreensAhead = 1;
    QString TimeFormat = QStringLiteral("dd.MM.yyyy hh:mm");
    QString EmptyText = QStringLiteral("Сообщений нет");
};
inline const THistoryConversationLooks kHistoryConversationLooks;

class THistoryConversationView : public TRFControl
{
public:
    explicit THistoryConversationView(TComponent *aOwner = nullptr);
    ~THistoryConversationView() override;

    // Shows a new source (nullptr: nothing). Its last message goes at the bottom and the
    // view opens there; with aTopDown its first message goes on top and the view opens
    // there (a source listing the newest first).
    void SetSource(std::unique_ptr<THistoryMsgSource> aSource, bool aTopDown = false);
    THistoryMsgSource *Source() const { return FSource.get(); }
    bool TopDown() const { return FTopDown; }
    // How many messages have been made into items (and formatted) so far.
    Integer LoadedCount() const;
    // Takes further messages (above the top, or below the bottom with TopDown) until they
    // reach aScreens screens beyond what is shown or none are left; answers how many.
    Integer LoadMore(Integer aScreens);

    void WndProc(TMessage &aMessage) override;
    void NotifyVisibleItems(bool aByUserAction) override;

private:
    void AddMessage(const THistoryMsg &aMsg, bool aOnTop);
    void ShowEmpty();
    // Whether the messages not yet taken reach less than aScreens screens beyond the view.
    bool NeedsMore(Integer aScreens) const;

    std::unique_ptr<THistoryMsgSource> FSource;
    bool FTopDown = false;
    // The messages made into items are FFirstLoaded..FEndLoaded-1.
    Integer FFirstLoaded = 0;
    Integer FEndLoaded = 0;
    bool FLoading = false;
    bool FLoadPosted = false;
};

// ---------------------------------------------------------------- the plain views

// A caption line with a search box and its check box over a conversation view.
class THistoryPlainView : public TCustomPanel
{
public:
    explicit THistoryPlainView(TComponent *aOwner, bool aBoards);

    THistoryConversationView *Conversation() const { return FConversation; }
    TEdit *SearchEdit() const { return FSearchEdit; }
    TCheckBox *SearchCheck() const { return FSearchCheck; }
    QString Title() const;
    // Reads the element's messages again (the search text and the filters applied).
    void Reload();

    TBaseElement *FElement = nullptr;
    Integer FForumFilter = 0;
    bool FBoards;
    bool FSortDescended = false;
    bool FShowElipsis = false;
    bool FActive = false;
    Integer FFilterUpdates = 0;
    std::vector<Int64> FLastViewedIDs;
    Integer FSubscribeCount = 0;

protected:
    void Resize() override;

private:
    void LayoutTop();
    void SearchChanged(TComponent *aSender);

    TPanel *FTop = nullptr;
    TLabel *FTitle = nullptr;
    TEdit *FSearchEdit = nullptr;
    TCheckBox *FSearchCheck = nullptr;
    THistoryConversationView *FConversation = nullptr;
};

// The plain message view.
class THistoryPlainMsgView : public THistoryMsgView
{
public:
    explicit THistoryPlainMsgView(TWinControl *aPage);
    THistoryPlainView *Plain() const { return FPanel; }

    TWinControl *Control() override;
    void LoadSettings() override;
    void StoreSettings() override;
    void Activate() override;
    void Deactivate() override;
    bool Active() const override;
    bool SortDescended() const override;
    void SetSortDescended(bool aValue) override;
    void SetShowElipsis(bool aValue) override;
    void CancelFilters() override;
    void ChooseElement(TBaseElement *aElement) override;
    TBaseElement *Element() const override;
    void BeginFilterUpdate() override;
    void EndFilterUpdate() override;
    void ShowSearch(const QString &aText) override;

private:
    THistoryPlainView *FPanel;
};

// The plain board view.
class THistoryPlainBoardView : public THistoryBoardView
{
public:
    explicit THistoryPlainBoardView(TWinControl *aPage);
    THistoryPlainView *Plain() const { return FPanel; }

    TWinControl *Control() override;
    void LoadSettings() override;
    void StoreSettings() override;
    void Activate() override;
    void Deactivate() override;
    bool Active() const override;
    bool SortDescended() const override;
    void SetSortDescended(bool aValue) override;
    void SetShowElipsis(bool aValue) override;
    void CancelFilters() override;
    void ChooseElement(TBaseElement *aElement) override;
    TBaseElement *Element() const override;
    std::vector<Int64> LastViewedIDs() const override;
    void SetLastViewedIDs(const std::vector<Int64> &aIDs) override;
    void SetForumFilter(Integer aForumID) override;
    Integer ForumFilter() const override;
    void Subscribe() override;

private:
    THistoryPlainView *FPanel;
};
