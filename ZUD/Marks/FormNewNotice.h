#pragma once
// The notice editor: the window in which the user writes a new notice for a board, a new
// version of one of his notices, or a reply. "Записать" checks the text, sends the notice as
// one message in a group of its own through the board controller's link and waits for the
// group's end: sent, the window closes; refused, the user is told and may send again. An
// editor opened again for the same reply or notice is brought to the front; every new notice
// gets a window of its own. A window frees itself when closed. Main thread only.
#include "ZUD/Catalog/NoticeEditorLink.h"
#include "ZUD/UIServices/EditSendKey.h"
#include "platform/MainThread.h"
#include "platform/ui/Forms.h"

#include <QString>

#include <memory>
#include <vector>

class TButton;
class TCheckBox;
class TFSEdit;
class TFormIconChanger;
class TForumElement;
class TGroupOfJobs;
class TLabel;
class TPanel;
class TWTRichEdit;

// The limits of what is sent.
constexpr Integer kNoticeSubjectMax = 255;
constexpr Integer kNoticeTextMax = 16000;

// The first failing check of what is about to be sent, as the user is told it; empty when
// it may go. aFocusSubject: the subject (not the text) is what to correct.
QString CheckNoticeToSend(TNewNoticeType aType, bool aSubjectUsed, const QString &aSubject, const QString &aText,
                          const QString &aSourceText, bool &aFocusSubject);

// The text of an edited notice without its attachment block ("[attachment]" ... "[/attachment]"
// or "[attachments]" ... "[/attachments]"), and the block itself.
void SplitNoticeAttachments(const QString &aContent, QString &aText, QString &aAttachments);

class TFormNewNotice : public TForm
{
public:
    explicit TFormNewNotice(TComponent *aOwner);
    ~TFormNewNotice() override;

    // Fills the window for aType on the board (aRec: the notice edited or replied to).
    void Fill(TNewNoticeType aType, TForumElement *aForum, const TFVBRec *aRec);
    // Whether the window is the one for aType on aForum and the notice of aRec.
    bool IsSameAs(TNewNoticeType aType, const TForumElement *aForum, const TFVBRec *aRec) const;
    // Checks and sends ("Записать"); false when nothing went.
    bool Send();
    // The group of the send has ended (the board controller's answer).
    void SendDone(const std::shared_ptr<TGroupOfJobs> &aGroup);
    // Restores, raises and focuses the window, then the text.
    void GoOnTop();
    // Empties text and subject, so that closing asks nothing.
    void ClearTexts();

    TNewNoticeType FormType() const { return FFormType; }
    TForumElement *ForumEl() const { return FForumEl; }
    TWTRichEdit *Memo() const { return MemoMsg; }
    TFSEdit *SubjectEdit() const { return eSubject; }
    TLabel *CaptionLabel() const { return lCaption; }
    TPanel *TopPanel() const { return BPTop; }
    TCheckBox *PriorityBox() const { return chPriority; }
    TButton *SaveButton() const { return BSave; }
    const QString &Attachments() const { return FAttachments; }
    Cardinal RootSerID() const { return FRootSerID; }
    Cardinal RootNumID() const { return FRootNumID; }
    Cardinal ParentSerID() const { return FParentSerID; }
    Cardinal ParentNumID() const { return FParentNumID; }
    Cardinal ModSerID() const { return FModSerID; }
    Cardinal ModNumID() const { return FModNumID; }

protected:
    void Resize() override;
    void KeyDown(Word &aKey, TShiftState aShift) override;

private:
    bool SubjectUsed() const;
    bool NothingEntered() const;
    void FormCloseQuery(TComponent *aSender, bool &aCanClose);
    void FormClose(TComponent *aSender, TCloseAction &aAction);
    void Tell(const QString &aText);

    TPanel *BPTop = nullptr;
    TLabel *lCaption = nullptr;
    TFSEdit *eSubject = nullptr;
    TPanel *bpMsg = nullptr;
    TWTRichEdit *MemoMsg = nullptr;
    TPanel *BPBottom = nullptr;
    TCheckBox *chPriority = nullptr;
    TButton *BSave = nullptr;
    TFormIconChanger *FFormIconChanger = nullptr;
    TForumElement *FForumEl = nullptr;
    QString FSourceText;
    QString FSourceSubj;
    QString FAttachments;
    Cardinal FModSerID = 0;
    Cardinal FModNumID = 0;
    Cardinal FRootSerID = 0;
    Cardinal FRootNumID = 0;
    Cardinal FParentSerID = 0;
    Cardinal FParentNumID = 0;
    TNewNoticeType FFormType = nntNew;
    bool FImagesAcquired = false;
    // The send key's state between the keys of the text (a double Enter).
    TEditSendKeyState FSendKeyState;
    TLifetime FLifetime;
};

// Brings an open editor for the same reply or notice to the front, or opens a new one.
TFormNewNotice *OpenNoticeEditor(TNewNoticeType aType, TForumElement *aForum, const TFVBRec *aRec);
// A new version of the stored notice (server id, number id); nil when it is not stored.
TFormNewNotice *EditNoticeBySrvID(Cardinal aSerID, Cardinal aNumID);
// Every notice editor closed without a question.
void CloseAllNoticeEditors();
// The open notice editors.
std::vector<TFormNewNotice *> NoticeEditorWindows();
// Registers the three above as the program's notice editor (ZUD/Catalog/NoticeEditorLink.h).
void InstallNoticeEditor();
