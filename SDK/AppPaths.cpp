#include "SDK/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace {
std::mutex gParamsLock;
bool gParamsSet = false;
QStringList gParams;
} // namespace

QStringList CommandLineParams()
{
    std::lock_guard<std::mutex> g(gParamsLock);
    if (gParamsSet)
        return gParams;
    QStringList args = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
    if (!args.isEmpty())
        args.removeFirst();
    return args;
}

void SetCommandLineParams(const QStringList &aParams)
{
    std::lock_guard<std::mutex> g(gParamsLock);
    gParams = aParams;
    gParamsSet = true;
}

bool GetCmdLineParam(const QString &aSwitch, QString &aValue)
{
    aValue.clear();
    const QString name = aSwitch.endsWith(QLatin1Char(' ')) ? aSwitch.left(aSwitch.size() - 1) : aSwitch;
    const QStringList params = CommandLineParams();
    for (int i = params.size() - 1; i >= 0; --i) {
        const QString &p = params[i];
        if (!p.startsWith(name, Qt::CaseInsensitive))
            continue;
        // At most one character after the name: no value.
        if (p.size() <= name.size() + 1)
            return false;
        aValue = p.mid(name.size());
        if (aValue.startsWith(QLatin1Char('=')))
            aValue.remove(0, 1);
        return true;
    }
    return false;
}

bool HasCmdLineParam(const QString &aSwitch)
{
    const QString s = aSwitch.trimmed();
    for (const QString &p : CommandLineParams())
        if (p.compare(s, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString GetCommandLineParams()
{
    QString r;
    for (const QString &p : CommandLineParams())
        r += p + QLatin1Char(' ');
    return r;
}

QString AddBackslash(const QString &aPath)
{
    if (aPath.isEmpty() || aPath.endsWith(QLatin1Char('/')))
        return aPath;
    return aPath + QLatin1Char('/');
}

QString GetDataDir()
{
    QString value;
    if (GetCmdLineParam(QStringLiteral("-DBPATH "), value) && QFileInfo(value).isDir())
        return AddBackslash(QDir(value).absolutePath());
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return AddBackslash(appDir);
}
