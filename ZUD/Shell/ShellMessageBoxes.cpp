#include "ZUD/Shell/ShellMessageBoxes.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include <cstdio>

namespace {

bool ShellBoxesHeadless()
{
    return !qobject_cast<QApplication *>(QCoreApplication::instance()) ||
           QGuiApplication::platformName() == QLatin1String("offscreen") ||
           QGuiApplication::platformName() == QLatin1String("minimal");
}

void ShellBoxToConsole(const QString &aText)
{
    std::fprintf(stderr, "%s\n", aText.toLocal8Bit().constData());
    std::fflush(stderr);
}

int ShellBoxRun(QMessageBox::Icon aIcon, const QString &aCaption, const QString &aText, QMessageBox::StandardButtons aButtons)
{
    QMessageBox box(aIcon, aCaption, aText, aButtons);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec();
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
        ShellBoxRun(QMessageBox::Information, QGuiApplication::applicationDisplayName(), aText, QMessageBox::Ok);
    }
    bool AskYesNo(const QString &aText) override
    {
        if (ShellBoxesHeadless()) {
            ShellBoxToConsole(aText);
            return false;
        }
        return ShellBoxRun(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), aText,
                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    void ShowSystemMessage(const QString &aText, const QString &aCaption) override
    {
        if (ShellBoxesHeadless()) {
            ShellBoxToConsole(aCaption + QStringLiteral(": ") + aText);
            return;
        }
        ShellBoxRun(QMessageBox::Critical, aCaption, aText, QMessageBox::Ok);
    }
};

} // namespace

TShellDialogs &ShellMessageBoxes()
{
    // Holds no Qt object: each box lives for its own call.
    static TShellMessageBoxes boxes;
    return boxes;
}
