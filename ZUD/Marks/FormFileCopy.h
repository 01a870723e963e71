#pragma once
// The file copy window: files dropped or attached while writing to a colleague are copied
// into the "incoming" folder of a shared folder (by default the one shared with him) on a
// thread of their own, while a small window shows the copy; when all were copied the copies'
// canonical paths go into the message being written at its caret, one "<path> " a line, and
// onto the clipboard, and the window closes; an error stays shown in red. Main thread.
#include "platform/MainThread.h"
#include "platform/WinTypes.h"
#include "platform/ui/Forms.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TBaseElement;
class TButton;
class TLabel;
class TProgressBar;
class TThreadFilesCopy;

class TFormFileCopy : public TForm
{
public:
    // The thread's "all copied" (wParam the number of files written).
    static constexpr UINT WMU_THREAD_DONE = WM_USER + 1001;

    explicit TFormFileCopy(TComponent *aOwner = nullptr);
    ~TFormFileCopy() override;

    // Copies the existing files of aFiles into aOUTPublicPath's incoming folder and shows the
    // window; none (logged only) without files, without shared folders or without a rich
    // edit. The window frees itself when closed.
    static TFormFileCopy *newForm(const QStringList &aFiles, const QString &aOUTPublicPath, HWND aRichHandle);
    // newForm into the folder shared with a user; none for any other element or without the
    // public-files controller.
    static TFormFileCopy *newFormPubWithUser(const QStringList &aFiles, TBaseElement *aUserElement, HWND aRichHandle);
    // The text the copies become: "<canonical path> " a line, CR LF between them.
    static QString LinksText(const QStringList &aOutFiles);

    TLabel *StateLabel() const { return lbState; }
    TProgressBar *ProgressBar() const { return pbMain; }
    TButton *CancelButton() const { return bCancel; }
    TThreadFilesCopy *Thread() const { return FThread.get(); }
    HWND RichEditHandle() const { return FRichEditHandle; }
    // Shows a failure in red.
    void ShowError(const QString &aText);
    // Starts the copy (newForm does it); aBeforeStart may look at the thread first (tests).
    void StartCopy(const QString &aPath, const QStringList &aFiles, Int64 aTotalSize, HWND aRichHandle,
                   const std::function<void(TThreadFilesCopy &)> &aBeforeStart = nullptr);

private:
    void ThreadDone(const QStringList &aOutFiles);
    void ThreadTerminated();
    void FormClose(TComponent *aSender, TCloseAction &aAction);

    TLabel *lbState = nullptr;
    TProgressBar *pbMain = nullptr;
    TButton *bCancel = nullptr;
    HWND FRichEditHandle = 0;
    bool FDone = false;
    std::unique_ptr<TThreadFilesCopy> FThread;
    TLifetime FLifetime;
};
