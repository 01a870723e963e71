/*
 * Works out what a link note points at and carries the answer as a small bar-separated text.
 * GetNoteLinkRecForPath prepares the path and tests the disk, then ClassifyLinkTarget picks one of
 * three builders, each of which sets a single kind flag. The text form escapes nothing, so Text
 * must hold no "|" to survive the round trip.
 */
#include "ZUD/Marks/Data/NoteLinkRec.h"

#include "ZUD/Marks/Data/MarksDataServices.h"

#include <QFileInfo>

QString LinkRecToText(const TNoteIconRec &aRec)
{
    // If several flags are set, folder wins over url and url over file.
    const char *kind = aRec.IsFolder ? "folder" : aRec.IsUrl ? "url" : aRec.IsFile ? "file" : "unknown";
    return QLatin1StringView(kind) + QLatin1Char('|') + aRec.Text + QLatin1Char('|');
}

TNoteIconRec LinkRecFromText(const QString &aText)
{
    TNoteIconRec rec;
    if (aText.isEmpty())
        return rec;
    const qsizetype bar = aText.indexOf(QLatin1Char('|'));
    const QStringView kind = bar < 0 ? QStringView(aText) : QStringView(aText).left(bar);
    rec.IsFile = kind == QLatin1StringView("file");
    rec.IsFolder = kind == QLatin1StringView("folder");
    rec.IsUrl = kind == QLatin1StringView("url");
    // For "file|.pdf|" bar is 4 and next is 9, so Text is the 4 characters from index 5. Without a
    // closing bar the rest of the text is taken.
    if (bar >= 0 && bar + 1 < aText.size()) {
        const qsizetype next = aText.indexOf(QLatin1Char('|'), bar + 1);
        rec.Text = next < 0 ? aText.mid(bar + 1) : aText.mid(bar + 1, next - bar - 1);
    }
    return rec;
}

namespace {

TNoteIconRec FolderLinkRec()
{
    TNoteIconRec rec;
    rec.IsFolder = true;
    rec.Text = QStringLiteral("folder");
    return rec;
}

TNoteIconRec FileLinkRec(const QString &aPath)
{
    TNoteIconRec rec;
    rec.IsFile = true;
    // The extension with its dot, from the last dot of the file's name.
    const QString name = QFileInfo(aPath).fileName();
    // "a.tar.gz" gives ".gz"; a name without a dot leaves Text empty.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    rec.Text = dot < 0 ? QString() : name.mid(dot);
    return rec;
}

TNoteIconRec UrlLinkRec()
{
    TNoteIconRec rec;
    rec.IsUrl = true;
    rec.Text = QStringLiteral(".html");
    return rec;
}

} // namespace

TNoteIconRec ClassifyLinkTarget(const QString &aPath, bool aIsFolder, bool aIsFile)
{
    // A flag set by the caller decides without a disk test, folder before file.
    if (aIsFolder)
        return FolderLinkRec();
    if (aIsFile)
        return FileLinkRec(aPath);
    const QFileInfo info(aPath);
    if (!aPath.isEmpty() && info.isDir())
        return FolderLinkRec();
    if (!aPath.isEmpty() && info.isFile())
        return FileLinkRec(aPath);
    return UrlLinkRec();
}

TNoteIconRec GetNoteLinkRecForPath(const QString &aPath)
{
    QString path = aPath;
    if (TMarksDataServices *set = TMarksDataServices::Current(); set && set->PrepareNoteLinkPath)
        path = set->PrepareNoteLinkPath(path);
    // An empty path skips the disk and ends as a web address.
    if (path.isEmpty())
        return ClassifyLinkTarget(path, false, false);
    const QFileInfo info(path);
    const bool isFile = info.isFile();
    const bool isFolder = !isFile && info.isDir();
    return ClassifyLinkTarget(path, isFolder, isFile);
}
