#pragma once
// The comment window: one shared, resizable, read-only window showing a caption and a rich
// text (a single notice, a task's change history). Every caller reuses it; callers that build
// their own content fill RichView between ShowCommentForm (empty text, not on top) and GoOnTop.
// Its bounds are kept in the settings file between runs. Main thread only.
#include "platform/ui/Forms.h"

#include <QString>

class TButton;
class TPanel;
class TRFControl;

class TFormComment : public TForm
{
public:
    explicit TFormComment(TComponent *aOwner);
    ~TFormComment() override;

    // Caption, then the view cleared and, for a non-empty text, filled with it as a message
    // text with tags; formatted and scrolled to the top.
    virtual void InitCommentForm(const QString &aCaption, const QString &aText);
    // Shows a hidden window, restores a minimised one and brings it to the front.
    void GoOnTop();

    TRFControl *RichView() const { return FRichView; }
    TButton *CloseButton() const { return bClose; }
    TPanel *BottomPanel() const { return pnlBottom; }

protected:
    void Resize() override;

private:
    void FormClose(TComponent *aSender, TCloseAction &aAction);
    void CenterCloseButton();

    TPanel *pnlMain = nullptr;
    TPanel *pnlBottom = nullptr;
    TButton *bClose = nullptr;
    TRFControl *FRichView = nullptr;
    bool FSmilesHeld = false;
    bool FEmojisHeld = false;
};

// The one comment window: an open one takes the new caption and text and is brought to the
// front (aGoOnTop) or hidden until GoOnTop; a missing one is made with its stored bounds.
TFormComment *ShowCommentForm(const QString &aCaption, const QString &aText, bool aGoOnTop);
// The open comment window, or nullptr.
TFormComment *CommentForm();
