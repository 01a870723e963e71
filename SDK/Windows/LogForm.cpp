#include "SDK/Windows/LogForm.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Log.h"
#include "SDK/Windows/KytFindDialog.h"
#include "SDK/ui/SafeFocus.h"
#include "SDK/ui/ShellUtils.h"
#include "platform/ui/WindowServices.h"

#include <QFile>
#include <QFileInfo>
#include <QWidget>

TLogMemo::TLogMemo(TComponent *aOwner) : TRFControl(aOwner), FOwnStyles(std::make_unique<TRFStyles>())
{
    SetStyles(FOwnStyles.get());
    FLogObj = AcquireMainLog();
    OpenLogStream();
}

TLogMemo::~TLogMemo()
{
    if (FLogObj) {
        FLogObj->FrcvHandle = 0;
        FLogObj->FrcvWait = false;
        ReleaseMainLog();
        FLogObj = nullptr;
    }
    FFileStream.reset();
    // The items go before the table their styles point into.
    Clear();
}

void TLogMemo::OpenLogStream()
{
    try {
        if (!FLogObj || FLogObj->FLogFileName.isEmpty())
            return;
        // Read-only: the log goes on writing (and may move the file aside) meanwhile.
        auto stream = std::make_unique<QFile>(FLogObj->FLogFileName);
        if (!stream->open(QIODevice::ReadOnly))
            return;
        const Int64 size = stream->size();
        const Int64 started = FLogObj->FStartedPos;
        if (!stream->seek(size - started <= kMaxLogRead ? started : size - kMaxLogRead))
            return;
        FFileStream = std::move(stream);
    } catch (...) {
        // The log window never writes to the log it shows (the line would bring it back here): it shows nothing new this time.
    }
}

void TLogMemo::SetParent(TWinControl *aParent)
{
    TRFControl::SetParent(aParent);
    if (aParent && FFileStream && FLogObj) {
        EnsureWidget();
        FLogObj->FrcvHandle = Handle();
        PostMessage(Handle(), WM_LOG_CHANGED, 0, 0);
    }
}

void TLogMemo::ReadNewText(bool aRestarted)
{
    if (aRestarted)
        OpenLogStream();
    if (!FFileStream)
        return;
    const Int64 size = FFileStream->size();
    Int64 remaining = size - FFileStream->pos();
    if (remaining > kMaxLogRead) {
        if (!FFileStream->seek(size - kMaxLogRead))
            throw Exception(QStringLiteral("log file seek failed"));
        Clear();
        remaining = kMaxLogRead;
    }
    // The file holds UTF-16 (little-endian) text: whole characters only; an odd byte is
    // read with the next entry.
    const Int64 chars = remaining / 2;
    if (chars <= 0)
        return;
    const QByteArray bytes = ReadLogBytes(chars * 2);
    if (bytes.size() != chars * 2)
        throw Exception(QStringLiteral("log file read failed"));
    QString text(static_cast<qsizetype>(chars), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(static_cast<char16_t>(static_cast<uchar>(bytes[2 * i]) | (static_cast<uchar>(bytes[2 * i + 1]) << 8)));
    BeginUpdate();
    try {
        Items()->AddText(text, 0, -1, false);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    Format(false);
    if (SelLength() == 0)
        ScrollTo(TotalHeight());
}

QByteArray TLogMemo::ReadLogBytes(Int64 aCount)
{
    return FFileStream->read(aCount);
}

void TLogMemo::WndProc(TMessage &aMessage)
{
    TRFControl::WndProc(aMessage);
    if (aMessage.Msg != WM_LOG_CHANGED || !FFileStream)
        return;
    try {
        ReadNewText(aMessage.WParam == 1);
        FReadFailures = 0;
        if (FLogObj)
            FLogObj->FrcvWait = true;
    } catch (...) {
        LogException(QStringLiteral("TLogForm.WndProc ") + MessageToLogText(aMessage), std::current_exception());
        ReadFailed();
    }
}

void TLogMemo::ReadFailed()
{
    ++FReadFailures;
    const bool giveUp = FReadFailures >= kMaxReadFailures;
    QString notice;
    if (giveUp) {
        FFileStream.reset();
        notice = QStringLiteral("\r\n*** Журнал не читается: окно больше не следит за ним ***\r\n");
    } else {
        // What could not be read is skipped: the view goes on from the log's present end.
        FFileStream.reset();
        OpenLogStream();
        if (FFileStream && !FFileStream->seek(FFileStream->size()))
            FFileStream.reset();
        notice = QStringLiteral("\r\n*** Часть журнала не прочитана ***\r\n");
    }
    try {
        BeginUpdate();
        Items()->AddText(notice, 0, -1, false);
        EndUpdate();
        Format(false);
        if (SelLength() == 0)
            ScrollTo(TotalHeight());
    } catch (...) {
        // The log window never writes to the log it shows (the line would bring it back here): it shows nothing new this time.
    }
    // The next entry is announced again while there is a log to follow.
    if (FLogObj)
        FLogObj->FrcvWait = FFileStream != nullptr;
}

TLogForm::TLogForm(TComponent *aOwner) : TForm(aOwner)
{
    SetCaption(QStringLiteral("Журнал событий - \"%1\"").arg(QStringLiteral("Ombrelia")));
    KeyPreview = true;
    SetBounds(kLeft, kTop, kClientWidth, kClientHeight);
    SetClientSize(kClientWidth, kClientHeight);

    // The strip above the view: the actions, and under them the toggle that folds them.
    FPanelTop = new TPanel(nullptr);
    FPanelTop->SetParent(this);
    FPanelTop->SetAlign(alTop);
    FPanelTop->SetHeight(kActionsHeight);
    FPanelTop->ShowCaption = false;
    FPanelTop->SetBevelOuter(bvNone);
    FPanelTop->SetBevelInner(bvNone);

    FPanelBottom = new TPanel(nullptr);
    FPanelBottom->SetParent(FPanelTop);
    FPanelBottom->SetAlign(alBottom);
    FPanelBottom->ShowCaption = false;
    FPanelBottom->SetBevelOuter(bvNone);
    FPanelBottom->SetBevelInner(bvNone);

    FPnlBottomLabel = new TLabel(nullptr);
    FPnlBottomLabel->SetParent(FPanelBottom);
    FPnlBottomLabel->Transparent = false;
    FPnlBottomLabel->SetColor(clBtnShadow);
    FPnlBottomLabel->Font().SetStyle(fsBold);
    FPnlBottomLabel->Alignment = taCenter;
    FPnlBottomLabel->SetCaption(QStringLiteral("-"));
    FPnlBottomLabel->SetCursor(crHandPoint);
    FPnlBottomLabel->AdjustBounds();
    FPanelBottom->SetHeight(FPnlBottomLabel->Height());
    FPnlBottomLabel->SetAlign(alClient);
    FPnlBottomLabel->OnClick = TNotifyEvent(this, &TLogForm::OnToggleClick);

    const Integer bottom = FPanelBottom->Height();
    FBtnOpenLogFile = new TWTButton(nullptr);
    FBtnOpenLogFile->SetParent(FPanelTop);
    FBtnOpenLogFile->SetCaption(QStringLiteral("Открыть файл"));
    FBtnOpenLogFile->SetBounds(10, 4, FBtnOpenLogFile->AdjustedWidth(), kActionsHeight - bottom - 8);
    FBtnOpenLogFile->OnClick = TNotifyEvent(this, &TLogForm::OnEvent);

    FSearchEdit = new TEdit(nullptr);
    FSearchEdit->SetParent(FPanelTop);
    FSearchEdit->SetBounds(FBtnOpenLogFile->Left() + FBtnOpenLogFile->Width() + 10, 0, FBtnOpenLogFile->Width(),
                           FSearchEdit->Height());
    FSearchEdit->SetTop((kActionsHeight - FSearchEdit->Height() - bottom) / 2);

    FBtnSearch = new TWTButton(nullptr);
    FBtnSearch->SetParent(FPanelTop);
    FBtnSearch->SetCaption(QStringLiteral("Поиск"));
    FBtnSearch->SetBounds(FSearchEdit->Left() + FSearchEdit->Width() + 10, 4, FBtnSearch->AdjustedWidth(),
                          FBtnOpenLogFile->Height());
    FBtnSearch->OnClick = TNotifyEvent(this, &TLogForm::OnEvent);

    SetActionsPanelVisible(false);

    // Freed by its parent, the form.
    FLogMemo = new TLogMemo(nullptr);
    FLogMemo->SetParent(this);
    FLogMemo->SetAlign(alClient);
    // A log reads from its first line down, right under the strip of actions.
    FLogMemo->SetShortContentAtTop(true);
    ApplyFormDPI(this);
    // The position is the window's outer corner, its frame included.
    if (QWidget *w = Widget())
        w->move(kLeft, kTop);
}

void TLogForm::SetActionsPanelVisible(bool aValue)
{
    if (aValue == FLogActionsPanelVisible)
        return;
    FLogActionsPanelVisible = aValue;
    if (aValue) {
        FPanelTop->SetHeight(MulDiv(kActionsHeight, CurrentPPI(), 96));
        FPnlBottomLabel->SetCaption(QStringLiteral("-"));
    } else {
        FPanelTop->SetHeight(FPanelBottom->Height());
        FPnlBottomLabel->SetCaption(QStringLiteral("+"));
    }
    FBtnOpenLogFile->SetVisible(aValue);
    FSearchEdit->SetVisible(aValue);
    FBtnSearch->SetVisible(aValue);
}

void TLogForm::OnToggleClick(TComponent *)
{
    SetActionsPanelVisible(!FLogActionsPanelVisible);
}

void TLogForm::OnEvent(TComponent *aSender)
{
    if (aSender == FBtnOpenLogFile) {
        TLogObject *log = AcquireMainLog();
        const QString path = GetFinalFileName(log->FLogFileName);
        ReleaseMainLog();
        if (!path.isEmpty() && QFileInfo::exists(path))
            ShellExecuteED(Handle(), QStringLiteral("open"), path, QString(), QString(), 1 /* shown normally */, tsdsShow);
        else
            Log(QStringLiteral("LogForm.OnEvent: failed to open file=\"") + path + QStringLiteral("\"!!!"));
    } else if (aSender == FBtnSearch) {
        Search();
    }
}

void TLogForm::Search()
{
    const QString text = FSearchEdit->Text();
    if (!text.trimmed().isEmpty()) {
        if (FindInRFControl(FLogMemo, false, true, text))
            SetSafeFocus(FLogMemo);
        FLogMemo->SetHighLiteWord(text);
    } else {
        FLogMemo->SetHighLiteWord(QString());
    }
}

void TLogForm::KeyUp(Word &aKey, TShiftState aShift)
{
    TForm::KeyUp(aKey, aShift);
    if (aKey != VK_RETURN)
        return;
    if (FSearchEdit->Focused()) {
        if (!FSearchEdit->Text().isEmpty())
            Search();
    } else {
        SetActionsPanelVisible(true);
        FSearchEdit->SelectAll();
        SetSafeFocus(FSearchEdit);
    }
}

namespace {

// The log window is the window set's while it is open: the set frees one still open when it
// ends.
void ForgetLogForm(TLogForm *aForm)
{
    if (TWindowServices *set = TWindowServices::Current(); set && set->LogForm == aForm)
        set->LogForm = nullptr;
}

} // namespace

TLogForm::~TLogForm()
{
    ForgetLogForm(this);
}

void TLogForm::DoClose(TCloseAction &aAction)
{
    aAction = caFree;
    TForm::DoClose(aAction);
    if (aAction == caFree)
        ForgetLogForm(this);
}

TLogForm *ShowLogForm()
{
    TWindowServices &set = TWindowServices::Required();
    if (!set.LogForm)
        set.LogForm = new TLogForm();
    TLogForm *f = static_cast<TLogForm *>(set.LogForm);
    if (f->WindowState() == wsMinimized)
        f->SetWindowState(wsNormal);
    // Shows a hidden window and raises and activates it either way.
    f->Show();
    return f;
}

TLogForm *ExistingLogForm()
{
    TWindowServices *set = TWindowServices::Current();
    return set ? static_cast<TLogForm *>(set->LogForm) : nullptr;
}
