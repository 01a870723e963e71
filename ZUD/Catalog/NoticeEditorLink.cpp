/*
 * Routes calls between the boards and the notice editor through slots in the current catalogue
 * services. The services are looked up anew on each call, so nothing is cached here when they
 * change. With none installed, registering is silently dropped.
 */
#include "ZUD/Catalog/NoticeEditorLink.h"

#include "ZUD/Catalog/CatalogServices.h"

void RegisterNoticeBoardLink(TNoticeBoardLink *aLink)
{
    if (TCatalogServices *set = TCatalogServices::Current())
        set->Hooks.NoticeBoard = aLink;
}

// The comparison matters when a second link has registered before the first one goes: the late
// call of the first must not clear its successor.
void UnregisterNoticeBoardLink(TNoticeBoardLink *aLink)
{
    TCatalogServices *set = TCatalogServices::Current();
    if (set && set->Hooks.NoticeBoard == aLink)
        set->Hooks.NoticeBoard = nullptr;
}

TNoticeBoardLink *NoticeBoardLink()
{
    TCatalogServices *set = TCatalogServices::Current();
    return set ? set->Hooks.NoticeBoard : nullptr;
}

void RegisterNoticeEditor(TNoticeEditorHooks aHooks)
{
    if (TCatalogServices *set = TCatalogServices::Current())
        set->Hooks.NoticeEditor = std::move(aHooks);
}

bool OpenNoticeEditorVia(TNewNoticeType aType, TForumElement *aForum, const TFVBRec *aRec)
{
    // Each hook is tested by itself, since an editor may register only some of them; true means
    // the hook was called.
    TCatalogServices *set = TCatalogServices::Current();
    if (!set || !set->Hooks.NoticeEditor.Open)
        return false;
    set->Hooks.NoticeEditor.Open(aType, aForum, aRec);
    return true;
}

bool EditNoticeBySrvIDVia(Cardinal aSerID, Cardinal aNumID)
{
    TCatalogServices *set = TCatalogServices::Current();
    if (!set || !set->Hooks.NoticeEditor.EditBySrvID)
        return false;
    set->Hooks.NoticeEditor.EditBySrvID(aSerID, aNumID);
    return true;
}

void CloseAllNoticeEditorsVia()
{
    TCatalogServices *set = TCatalogServices::Current();
    if (set && set->Hooks.NoticeEditor.CloseAll)
        set->Hooks.NoticeEditor.CloseAll();
}
