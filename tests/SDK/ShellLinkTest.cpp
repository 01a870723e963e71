// Desktop launchers: what the file says (the program and its arguments quoted, its folder,
// its icon), where it goes and with which rights, and every refusal leaving no file.
#include "SDK/ShellLink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QString LauncherText(const QString &aPath)
{
    QFile f(aPath);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<none>");
}

} // namespace

TEST(ShellLinkTest, ALauncherStartsOnlyTheProgramWithItsArguments)
{
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("my prog"));
    QFile(bin).open(QIODevice::WriteOnly);
    QFile::setPermissions(bin, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir(dir.path()).mkdir(QStringLiteral("icons"));
    QFile(dir.filePath(QStringLiteral("icons/ZZZ_NOTE_C2.png"))).open(QIODevice::WriteOnly);
    const mode_t oldMask = ::umask(0);

    QString made;
    ASSERT_TRUE(CreateShellLink(bin, dir.path(), dir.filePath(QStringLiteral("icons")), made,
                                {QStringLiteral("-EDITNOTE=123"), QStringLiteral("$(rm -rf ~) `x` \\ \" 50%")},
                                QStringLiteral("Покупки"), QStringLiteral("ZZZ_NOTE_C2")));
    ::umask(oldMask);
    EXPECT_EQ(made, dir.filePath(QStringLiteral("Покупки.desktop")));
    EXPECT_EQ(LauncherText(made), QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\nName=Покупки\n"
                                            "Exec=\"") + dir.path() + QStringLiteral("/my prog\" \"-EDITNOTE=123\" "
                                            "\"\\\\$(rm -rf ~) \\\\`x\\\\` \\\\\\\\ \\\\\" 50%%\"\n"
                                            "Path=") + dir.path() + QStringLiteral("\nIcon=") +
                             dir.filePath(QStringLiteral("icons/ZZZ_NOTE_C2.png")) + QStringLiteral("\nTerminal=false\n"));
    // 0644 whatever the umask: readable by all, writable by the owner, never executable.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // Given with its extension, the name is kept; without an icon file the icon is a name.
    ASSERT_TRUE(CreateShellLink(bin, dir.path(), QString(), made, {}, QStringLiteral("Второй.desktop"),
                                QStringLiteral("ZZZ_NOTE_C0")));
    EXPECT_EQ(made, dir.filePath(QStringLiteral("Второй.desktop")));
    EXPECT_TRUE(LauncherText(made).contains(QStringLiteral("\nIcon=ZZZ_NOTE_C0\n")));
    EXPECT_TRUE(LauncherText(made).contains(QStringLiteral("\nName=Второй\n")));
}

TEST(ShellLinkTest, RefusedLaunchersLeaveNoFile)
{
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("prog"));
    QFile(bin).open(QIODevice::WriteOnly);
    QFile::setPermissions(bin, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString plain = dir.filePath(QStringLiteral("plain"));
    QFile(plain).open(QIODevice::WriteOnly);
    struct
    {
        QString Target;
        QString Folder;
        QStringList Args;
        QString Name;
    } const cases[] = {
        {QString(), dir.path(), {}, QStringLiteral("a")},
        {QStringLiteral("prog"), dir.path(), {}, QStringLiteral("a")},                  // not a full path
        {plain, dir.path(), {}, QStringLiteral("a")},                                   // not a program
        {bin, dir.filePath(QStringLiteral("missing")), {}, QStringLiteral("a")},         // no such folder
        {bin, dir.path(), {}, QStringLiteral("../a")},                                  // not one file name
        {bin, dir.path(), {}, QStringLiteral("  ")},
        {bin, dir.path(), {}, QStringLiteral("a\nExec=/bin/sh")},                       // a line of its own
        {bin, dir.path(), {QStringLiteral("x\nExec=/bin/sh")}, QStringLiteral("a")},
    };
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    for (const auto &c : cases) {
        QString made = QStringLiteral("old");
        EXPECT_FALSE(CreateShellLink(c.Target, c.Folder, QString(), made, c.Args, c.Name, QStringLiteral("i")))
            << c.Name.toStdString();
        EXPECT_TRUE(made.isEmpty());
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);
}
