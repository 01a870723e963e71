#pragma once
// The bar above a person's page that shows his public status note (live message): one line
// with the date and an expand arrow, the whole note (up to 80 pixels, then a scroll bar)
// once expanded, or, for the signed-in user without a note, an invitation to write one.
#include "SDK/RichView/RFControl.h"

class TBaseElement;
class TUserElement;
class TRFIPicture;

// Link ids: the expand arrow, and the invitation (and the own note) that opens the editor.
constexpr Integer kLiveMsgLinkExpand = -1000;
constexpr Integer kLiveMsgLinkEdit = -1037;

// The note as shown: blanks, tabs and line breaks cut from both ends; in one-line mode only
// the first line (aCut tells whether more was there).
QString LiveMsgNoteText(const QString &aNote, bool aOneLine, bool &aCut);

class TRFLiveMsgView : public TRFControl
{
public:
    explicit TRFLiveMsgView(TWinControl *aParent);
    ~TRFLiveMsgView() override;

    // Another element starts in one-line mode; a user is shown, anything else hides the bar.
    void reloadBy(TBaseElement *aElement);
    // -1 never shown, 0 shown when the user has a note, above 0 also with the invitation.
    Integer AllowVisible() const { return FAllowVisible; }
    void SetAllowVisible(Integer aValue);
    // The signed-in user's id (his bar invites him to write a note); the program sets it.
    Integer OwnUserID = 0;
    // The editor of the own note (the program's); none: the invitation only shows.
    TNotifyEvent OnEditOwnNote;

    bool HasLiveMessage() const { return FHasLiveMessage; }
    bool OneLineMode() const { return FOneLine; }
    TRFIPicture *ExpandButton() const { return FExpandButton; }
    TUserElement *UserElement() const { return FUserElement; }
    Integer MaxHeight() const { return FMaxHeight; }

    void DoLinkClick(TRFItem *aItem) override;
    // A new picture of the shown user (RM_IMAGE_CHANGED with his catalogue and id) rebuilds.
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);

protected:
    // The user's note and its date (UTC Unix seconds): the catalogue's; a test or the gallery
    // gives its own.
    virtual QString NoteOf(TUserElement *aUser) const;
    virtual Cardinal NoteDateOf(TUserElement *aUser) const;

private:
    void Rebuild();
    void ApplyVisibility();
    TUserElement *FUserElement = nullptr;
    Integer FMaxHeight = 80;
    TRFIPicture *FExpandButton = nullptr;
    bool FHasLiveMessage = false;
    Integer FLiveMessageLength = 0;
    Integer FAllowVisible = -1;
    bool FOneLine = true;
};
