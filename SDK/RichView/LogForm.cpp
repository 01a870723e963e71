#include "SDK/RichView/LogForm.h"

#include <QWidget>

namespace {

TLogForm *GLogForm = nullptr;

} // namespace

TLogMemo::TLogMemo(TComponent *aOwner) : TRFControl(aOwner), FOwnStyles(std::make_unique<TRFStyles>())
{
    SetStyles(FOwnStyles.get());
}

TLogMemo::~TLogMemo()
{
    // The items go before the table their styles point into.
    Clear();
}

TLogForm::TLogForm(TComponent *aOwner) : TForm(aOwner)
{
    SetCaption(QStringLiteral("Журнал событий - \"%1\"").arg(QStringLiteral("Ombrelia")));
    KeyPreview = true;
    SetBounds(kLeft, kTop, kClientWidth, kClientHeight);
    SetClientSize(kClientWidth, kClientHeight);
    FLogMemo = new TLogMemo(this);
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
