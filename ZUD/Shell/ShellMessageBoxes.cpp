#include "ZUD/Shell/ShellMessageBoxes.h"

#include "SDK/Controls/MessageDialogs.h"
#include "platform/ui/WindowServices.h"

#include <QApplication>
#include <QGuiApplication>

#include <memory>

#include <cstdio>

namespace {

bool ShellBoxesHeadless()
{
    // The dialogs are forms: without the window services (a start that failed before they
    // were made, or after they ended) the console is all there is.
    return !TWindowServices::Current() || !qobject_cast<QApplication *>(QCoreApplication::instance()) ||
           QGuiApplication::platformName() == QLatin1String("offscreen") ||
           QGuiApplication::platformName() == QLatin1String("minimal");
}

void ShellBoxToConsole(const QString &aText)
{
    std::fprintf(stderr, "%s\n", aText.toLocal8Bit().constData());
    std::fflush(stderr);
}

class TShellMessageBoxes final : public TShellDialogs
{
public:
    void ShowMessage(const QString &aText) override
    {
        if (ShellBoxesHeadless()) {
            ShellBoxToConsole(aText);
            return;
        }
        ShowMessageDlgEx(nullptr, aText, mtInformation, mbOKOnly, false, true);
    }
    bool AskYesNo(const QString &aText) override
    {
        if (ShellBoxesHeadless()) {
            ShellBoxToConsole(aText);
            return false;
        }
        return ShowMessageDlgEx(nullptr, aText, mtError, mbYesNo, false, true) == mrYes;
    }
    void ShowSystemMessage(const QString &aText, const QString &aCaption) override
    {
        if (ShellBoxesHeadless()) {
            ShellBoxToConsole(aCaption + QStringLiteral(": ") + aText);
            return;
        }
        // The classic form: the start may have failed before anything else could be trusted.
        std::unique_ptr<TMessageForm> form(CreateMessageForm(nullptr, aText, mtError, mbOKOnly));
        form->SetCaption(aCaption);
        form->ShowModal();
    }
};

} // namespace

TShellDialogs &ShellMessageBoxes()
{
    // Holds no Qt object and no state: each box lives for its own call. It answers before
    // any set is installed (a start that failed early), so it is not a set's.
    // static: constant
    static TShellMessageBoxes boxes;
    return boxes;
}
