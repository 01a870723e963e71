#pragma once
// The notice editor (a window of the marks feature) and the boards reach each other here.
// The board page and the notice views open the editor through the hooks the editor's side
// registers (RegisterNoticeEditor); the editor reads the notice it edits or answers and
// sends what the user wrote through the link the board controller registers while it lives
// (RegisterNoticeBoardLink). Either side missing: opening does nothing (false), sending
// fails with an error. Main thread.
#include "platform/WinTypes.h"

#include <QString>

#include <functional>
#include <memory>

class TForumElement;
class TGroupOfJobs;

enum TNewNoticeType : int { nntNew, nntModify, nntReply };

// A notice of a board as the board page lists it.
struct TFVBRec
{
    Cardinal SerID = 0;
    Cardinal NumID = 0;
    Integer ForumID = 0;
    Cardinal RootSerID = 0;
    Cardinal RootNumID = 0;
    Cardinal ParentSerID = 0;
    Cardinal ParentNumID = 0;
    bool IsImportant = false;
    bool IsDeleted = false;
    bool IsNew = false;
    // Publication time (UTC Unix seconds) and author.
    Cardinal DateUts = 0;
    Integer SenderID = 0;
};

// What the editor sends: the texts as written, the attachment block of an edited notice (sent
// again after the text) and where the notice goes. ModSerID/ModNumID name the notice a new
// version replaces (both 0 for a new notice or a reply).
struct TNoticeDraft
{
    const TForumElement *Forum = nullptr;
    QString Subject;
    QString Content;
    QString Attachments;
    bool Important = false;
    Cardinal RootSerID = 0;
    Cardinal RootNumID = 0;
    Cardinal ParentSerID = 0;
    Cardinal ParentNumID = 0;
    Cardinal ModSerID = 0;
    Cardinal ModNumID = 0;
};

// The sent group when it has ended (main thread), before its notice is stored.
using TNoticeSentEvent = std::function<void(const std::shared_ptr<TGroupOfJobs> &aGroup)>;

class TNoticeBoardLink
{
public:
    virtual ~TNoticeBoardLink() = default;
    // The stored notice (server id, number id) and its board; nullptr when there is no such
    // row or its board is unknown.
    virtual TForumElement *ReadNotice(Cardinal aSerID, Cardinal aNumID, TFVBRec &aRec) = 0;
    // Subject and content of a stored notice; false when it is not stored.
    virtual bool GetFullMsg(Cardinal aSerID, Cardinal aNumID, QString &aSubject, QString &aContent) = 0;
    // The notice as one message job in a group of its own, queued on the session; aOnDone
    // gets the group when it has ended. False when nothing was queued: aError says why (the
    // notice could not be built, or the session takes nothing now).
    virtual bool SendNotice(const TNoticeDraft &aDraft, const TNoticeSentEvent &aOnDone, QString &aError) = 0;
};

void RegisterNoticeBoardLink(TNoticeBoardLink *aLink);
// Clears the registration when it is still aLink's.
void UnregisterNoticeBoardLink(TNoticeBoardLink *aLink);
TNoticeBoardLink *NoticeBoardLink();

// The editor's side: opens an editor (aRec nil for a new notice) and closes them all.
struct TNoticeEditorHooks
{
    std::function<void(TNewNoticeType aType, TForumElement *aForum, const TFVBRec *aRec)> Open;
    std::function<void(Cardinal aSerID, Cardinal aNumID)> EditBySrvID;
    std::function<void()> CloseAll;
};
void RegisterNoticeEditor(TNoticeEditorHooks aHooks);
// False when no editor is registered.
bool OpenNoticeEditorVia(TNewNoticeType aType, TForumElement *aForum, const TFVBRec *aRec);
bool EditNoticeBySrvIDVia(Cardinal aSerID, Cardinal aNumID);
void CloseAllNoticeEditorsVia();
