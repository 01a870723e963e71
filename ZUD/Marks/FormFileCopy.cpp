/*
 * Runs one file copy on a worker thread and shows its state in a small dialog. newForm checks its
 * input, keeps the entries that are files, sums their sizes and passes them to StartCopy, which
 * wires the thread's events before starting it. ThreadDone takes the written names, places the
 * links and closes the window; ThreadTerminated shows the error when FDone was not set. Closing
 * stops an unfinished copy and frees the form, whose destructor cuts the events before it destroys
 * the thread.
 */
#include "ZUD/Marks/FormFileCopy.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Log.h"
#include "SDK/ui/Clipboard.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Marks/Data/FileSysInfo.h"
#include "ZUD/Marks/Data/FilesCopy.h"
#include "ZUD/Marks/PublicFiles.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Memo.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WinControl.h"

#include <QFileInfo>

#include <algorithm>

namespace {

QString CopyBoolText(bool aValue)
{
    return aValue ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

TFormFileCopy::TFormFileCopy(TComponent *aOwner) : TForm(aOwner)
{
    Name = QStringLiteral("FormFileCopy");
    SetCaption(QStringLiteral("Копирование..."));
    SetBorderStyle(bsDialog);
    Font().SetName(QStringLiteral("Tahoma"));
    Font().SetHeight(-11);
    SetClientSize(372, 87);
    lbState = new TLabel(this);
    lbState->SetParent(this);
    lbState->Name = QStringLiteral("lbState");
    lbState->SetBounds(16, 8, 345, 13);
    lbState->SetCaption(QStringLiteral("Соединение с сервером..."));
    pbMain = new TProgressBar(this);
    pbMain->SetParent(this);
    pbMain->Name = QStringLiteral("pbMain");
    pbMain->SetBounds(16, 27, 345, 17);
    bCancel = new TButton(this);
    bCancel->SetParent(this);
    bCancel->Name = QStringLiteral("bCancel");
    bCancel->SetCaption(QStringLiteral("Отмена"));
    bCancel->SetBounds(286, 50, 75, 25);
    bCancel->OnClick = TNotifyEvent([this](TComponent *) { Close(); });
    OnClose = TCloseEvent([this](TComponent *aSender, TCloseAction &aAction) { FormClose(aSender, aAction); });
    ApplyFormDPI(this);
}

TFormFileCopy::~TFormFileCopy()
{
    // The thread's terminate event is bound to this lifetime and is read by the thread as it
    // ends: closing the lifetime silences it; writing the event here would race that read.
    FLifetime.Close();
    // The thread exists once StartCopy has run; a form destroyed without it has nothing to stop.
    if (FThread) {
        // Told to stop; it ends after the block it copies.
        FThread->OnDone = nullptr;
        FThread->Terminate();
        FThread.reset();
    }
}

void TFormFileCopy::FormClose(TComponent *, TCloseAction &aAction)
{
    // The form lives on until it is freed, so the button is turned off against a second Close.
    bCancel->SetEnabled(false);
    // After FDone the thread has handed over its result and needs no stop.
    if (FThread && !FDone)
        FThread->Terminate();
    aAction = caFree;
}

// The window grows to fit the text and does not shrink. With the label at 16 and a text 484 wide,
// 32 + 484 = 516 is needed; a client width of 372 then grows by 144 if the screen allows it.
void TFormFileCopy::ShowError(const QString &aText)
{
    lbState->Font().SetColor(clRed);
    lbState->SetCaption(aText);
    // A long path widens the window (up to the screen) rather than being cut.
    const Integer needed = lbState->Left() * 2 + lbState->Width();
    const Integer widest = Screen().WorkAreaRect().Width() - 40;
    const Integer delta = std::min(needed, widest) - ClientWidth();
    if (delta > 0) {
        SetClientSize(ClientWidth() + delta, ClientHeight());
        // The bar gets wider while the button moves, so both keep their distance from the right
        // edge.
        pbMain->SetWidth(pbMain->Width() + delta);
        bCancel->SetLeft(bCancel->Left() + delta);
    }
    lbState->Invalidate();
}

QString TFormFileCopy::LinksText(const QStringList &aOutFiles)
{
    QStringList lines;
    // Taken by value, because CorrectTextToCanonical changes the string in place and the caller's
    // list must stay as it was.
    for (QString name : aOutFiles) {
        CorrectTextToCanonical(name);
        lines << QStringLiteral("<%1> ").arg(name);
    }
    return lines.join(QStringLiteral("\r\n"));
}

void TFormFileCopy::StartCopy(const QString &aPath, const QStringList &aFiles, Int64 aTotalSize, HWND aRichHandle,
                              const std::function<void(TThreadFilesCopy &)> &aBeforeStart)
{
    FRichEditHandle = aRichHandle;
    FThread = std::make_unique<TThreadFilesCopy>(FLifetime, aPath, aFiles, aTotalSize);
    // Both handlers are attached before Start, since a short copy may end at once.
    FThread->OnDone = [this](const QStringList &aOut) { ThreadDone(aOut); };
    FThread->OnTerminate = TEvent<TThread *>(FLifetime, [this](TThread *) { ThreadTerminated(); });
    if (aBeforeStart)
        aBeforeStart(*FThread);
    FThread->Start();
}

void TFormFileCopy::ThreadDone(const QStringList &aOutFiles)
{
    Log(QStringLiteral("WMU_THREAD_DONE: ") + aOutFiles.join(QStringLiteral(", ")));
    // Set before anything else can fail, so that the ThreadTerminated that follows does not report
    // an error for a finished copy.
    FDone = true;
    if (!aOutFiles.isEmpty()) {
        const QString text = LinksText(aOutFiles);
        Log(QStringLiteral("try setText for richedit: ") + text);
        // The clipboard comes first; if it throws, the insertion is skipped too, the error is
        // logged and the window still closes. The edit is looked up by its handle now, because it
        // may have been closed during the copy; then the text is on the clipboard alone.
        try {
            SetClipboardTextInUnicode(text);
            if (auto *edit = dynamic_cast<TCustomMemo *>(FindControl(FRichEditHandle)))
                edit->SetSelText(text);
        } catch (const std::exception &e) {
            Log(QStringLiteral("TFormFileCopy.WMU_THREAD_DONE..SetClipboardTextInUnicode error: ") + QString::fromUtf8(e.what()));
        }
    }
    // Closed once the thread has left this call.
    RunOnMain(FLifetime, [this] { Close(); });
}

void TFormFileCopy::ThreadTerminated()
{
    if (FDone || !FThread)
        return;
    // The thread's own message is preferred; without one the user gets a general text with the
    // error code.
    const QString text = FThread->ErrorText().isEmpty()
                             ? QStringLiteral("Возникла неизвестная ошибка ") + QString::number(FThread->ErrorCode())
                             : FThread->ErrorText();
    ShowError(text);
}

TFormFileCopy *TFormFileCopy::newForm(const QStringList &aFiles, const QString &aOUTPublicPath, HWND aRichHandle)
{
    if (aFiles.isEmpty()) {
        Log(QStringLiteral("Try copy files FAILED: count0"));
        return nullptr;
    }
    const bool allowed = GetPublicFilesAllowed();
    const bool enabled = GetPublicFilesEnabled();
    if (!allowed || !enabled) {
        Log(QStringLiteral("Try copy files FAILED: GetPublicFilesAllowed=") + CopyBoolText(allowed) +
            QStringLiteral(" GetPublicFilesEnabled=") + CopyBoolText(enabled));
        return nullptr;
    }
    if (!aRichHandle) {
        Log(QStringLiteral("Try copy files FAILED: aRichHandle=0"));
        return nullptr;
    }
    Log(QStringLiteral("Try copy files: ") + aFiles.join(QLatin1Char('\n')) + QStringLiteral(" to folder ") + aOUTPublicPath);
    QStringList kept;
    Int64 total = 0;
    // Folders and missing files are logged and skipped, and do not count in the total. Two files
    // of 1000 and 500 bytes plus a folder give two kept names and a total of 1500.
    for (const QString &file : aFiles) {
        const QFileInfo info(file);
        if (!info.isFile()) {
            Log(QStringLiteral("can't copy file ") + file + QStringLiteral(" unknown file size or not permited"));
            continue;
        }
        kept << file;
        total += info.size();
    }
    // Nothing left to copy, so no window is made.
    if (kept.isEmpty())
        return nullptr;
    // Made without an owner: FormClose answers caFree, and that is what ends the form.
    auto *form = new TFormFileCopy(nullptr);
    form->StartCopy(aOUTPublicPath, kept, total, aRichHandle);
    form->Show();
    return form;
}

TFormFileCopy *TFormFileCopy::newFormPubWithUser(const QStringList &aFiles, TBaseElement *aUserElement, HWND aRichHandle)
{
    TPublicFiles *files = PublicFiles();
    // dynamic_cast gives null for a null element, so that case returns here as well.
    if (!dynamic_cast<TUserElement *>(aUserElement) || !files) {
        Log(QStringLiteral("Try copy files FAILED: element not user"));
        return nullptr;
    }
    // The shared folder is asked for before newForm makes its own checks, so it is resolved even
    // for an empty file list.
    return newForm(aFiles, files->getCommonDirectoryWith(aUserElement), aRichHandle);
}
