#include "SDK/Windows/LogForm.h"

#include "SDK/Log.h"

#include <QFile>
#include <QWidget>

namespace {

TLogForm *GLogForm = nullptr;

} // namespace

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
    const QByteArray bytes = FFileStream->read(chars * 2);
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

void TLogMemo::WndProc(TMessage &aMessage)
{
    TRFControl::WndProc(aMessage);
    if (aMessage.Msg != WM_LOG_CHANGED || !FFileStream)
        return;
    try {
        ReadNewText(aMessage.WParam == 1);
        if (FLogObj)
            FLogObj->FrcvWait = true;
    } catch (...) {
        // The view stays as it is and is not told of later entries.
        LogException(QStringLiteral("TLogForm.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}

TLogForm::TLogForm(TComponent *aOwner) : TForm(aOwner)
{
    SetCaption(QStringLiteral("Журнал событий - \"%1\"").arg(QStringLiteral("Ombrelia")));
    KeyPreview = true;
    SetBounds(kLeft, kTop, kClientWidth, kClientHeight);
    SetClientSize(kClientWidth, kClientHeight);
    // Freed by its parent, the form.
    FLogMemo = new TLogMemo(nullptr);
    FLogMemo->SetParent(this);
    FLogMemo->SetAlign(alClient);
    // The position is the window's outer corner, its frame included.
    if (QWidget *w = Widget())
        w->move(kLeft, kTop);
}

TLogForm::~TLogForm()
{
    if (GLogForm == this)
        GLogForm = nullptr;
}

void TLogForm::DoClose(TCloseAction &aAction)
{
    aAction = caFree;
    TForm::DoClose(aAction);
    if (aAction == caFree && GLogForm == this)
        GLogForm = nullptr;
}

TLogForm *ShowLogForm()
{
    if (!GLogForm)
        GLogForm = new TLogForm();
    TLogForm *f = GLogForm;
    if (f->WindowState() == wsMinimized)
        f->SetWindowState(wsNormal);
    // Shows a hidden window and raises and activates it either way.
    f->Show();
    return f;
}

TLogForm *ExistingLogForm()
{
    return GLogForm;
}
