/*
 * Rewrites file paths between roots that stand for the same shared folder: a common prefix, a
 * local bind path, a Samba share and a WebDAV address. The roots are read from a settings text and
 * the ini profile into a container, which is published as a shared const object. A reload copies
 * the current container, changes the copy and swaps it in under a lock, so a reader keeps a
 * consistent set of roots for as long as it holds its pointer. A rewrite looks for the root the
 * path starts with, checks that the rest does not climb above it, and puts the target root in its
 * place.
 */
#include "ZUD/Marks/Data/FileSysInfo.h"

#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "SDK/TextUtils.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Marks/Data/DavCollection.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "platform/IniFile.h"

#include <QStringList>

namespace {

bool IsPathSeparator(QChar aChar)
{
    return aChar == QLatin1Char('/') || aChar == QLatin1Char('\\');
}

bool EndsWithSeparator(const QString &aText)
{
    // back() needs a non-empty string, so the emptiness test has to come first.
    return !aText.isEmpty() && IsPathSeparator(aText.back());
}

// The first aCount characters equal, ASCII letters compared without case.
bool SameStartAsciiCI(const QString &aText, const QString &aStart, qsizetype aCount)
{
    // Rejects short strings first, which keeps the indexing below in range.
    if (aText.size() < aCount || aStart.size() < aCount)
        return false;
    for (qsizetype i = 0; i < aCount; ++i) {
        char16_t a = aText[i].unicode();
        char16_t b = aStart[i].unicode();
        // Case is folded only between two ASCII characters; other letters must match exactly, and
        // so must the separators, since '/' and '\' count as different here.
        if (a < 128 && b < 128) {
            if (a >= 'A' && a <= 'Z')
                a = static_cast<char16_t>(a + 32);
            if (b >= 'A' && b <= 'Z')
                b = static_cast<char16_t>(b + 32);
        }
        if (a != b)
            return false;
    }
    return true;
}

std::shared_ptr<const TFileSysInfoCnt> EmptyFileSys()
{
    return std::make_shared<const TFileSysInfoCnt>();
}

} // namespace

// ---------------------------------------------------------------- TFileSysInfo

void TFileSysInfo::SetRootUri(const QString &aValue)
{
    // The kind follows from how the root starts. A value of neither form leaves FKind as it was,
    // so it matters whether a record is fresh or reused.
    FRootUri = aValue;
    if (aValue.startsWith(QLatin1String("\\\\")))
        FKind = fskSamba;
    else if (aValue.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        FKind = fskWebDav;
}

// ---------------------------------------------------------------- TFileSysInfoCnt

void TFileSysInfoCnt::clear()
{
    // Resets only what comes from the share records. The prefix and the local bind path stay, the
    // latter because it is loaded separately by reloadLocalBind.
    FAllowed = false;
    FSysSambaInfo.reset();
    FSysWebDavInfo.reset();
}

void TFileSysInfoCnt::reloadFromContent(const QString &aContent, const QString &aDefaultPrefix)
{
    clear();
    // Only the exact value "on" enables the roots; otherwise the container stays as clear() left
    // it.
    if (aContent.isEmpty() || GetContentTagValue(QStringLiteral("allow_root_folder"), aContent, QString()) != QLatin1String("on"))
        return;
    FPrefix = GetContentTagValue(QStringLiteral("root_prefix"), aContent, QString());
    if (FPrefix.isEmpty())
        FPrefix = aDefaultPrefix;

    // Takes a record only if its kind has no root yet, so the main record wins over an alternative
    // of the same kind. The result tells the loop below whether the record was used.
    auto adopt = [this](const TFileSysInfo &aInfo) {
        if (aInfo.Kind() == fskSamba && !FSysSambaInfo) {
            FSysSambaInfo = aInfo;
            return true;
        }
        if (aInfo.Kind() == fskWebDav && !FSysWebDavInfo) {
            FSysWebDavInfo = aInfo;
            return true;
        }
        return false;
    };
    TFileSysInfo main;
    main.SetRootUri(GetContentTagValue(QStringLiteral("root_folder"), aContent, QString()));
    main.Login = GetContentTagValue(QStringLiteral("login"), aContent, QString());
    main.Pwd = GetContentTagValue(QStringLiteral("password"), aContent, QString());
    adopt(main);

    // At most one alternative: the first whose kind is still missing. One record is reused
    // for all of them, so a kind once seen stays with the next ones.
    const Integer count = GetContentTagInt(QStringLiteral("alter_name_count"), aContent, 0);
    TFileSysInfo alter;
    // The cap of 1000 bounds the loop whatever count the settings text gives.
    for (Integer i = 0; i < count && i < 1000; ++i) {
        const QString n = QString::number(i);
        alter.SetRootUri(GetContentTagValue(QStringLiteral("alter_name_") + n, aContent, QString()));
        alter.Login = GetContentTagValue(QStringLiteral("alter_login_") + n, aContent, QString());
        alter.Pwd = GetContentTagValue(QStringLiteral("alter_password_") + n, aContent, QString());
        if (adopt(alter))
            break;
    }
    FAllowed = (FSysSambaInfo && !FSysSambaInfo->RootUri().isEmpty()) || (FSysWebDavInfo && !FSysWebDavInfo->RootUri().isEmpty());
}

void TFileSysInfoCnt::reloadLocalBind(bool aOn, const QString &aPath)
{
    // Switching the binding off stores an empty path, which the rest of the class reads as no
    // local binding.
    FLocalBindPath = aOn ? aPath.trimmed() : QString();
}

QString TFileSysInfoCnt::getRootPathFor(TFileSysKind aSysKind) const
{
    switch (aSysKind) {
    case fskPrefix: return FPrefix;
    case fskLocal: return FLocalBindPath;
    case fskSamba: return FSysSambaInfo ? FSysSambaInfo->RootUri() : QString();
    case fskWebDav: return FSysWebDavInfo ? FSysWebDavInfo->RootUri() : QString();
    }
    return QString();
}

bool TFileSysInfoCnt::correctPathFor(QString &aUri, TFileSysKind aSys) const
{
    // An empty target means this kind of root is not configured, so there is nothing to rewrite
    // to.
    const QString target = getRootPathFor(aSys);
    // A path longer than any a share takes is none of its paths.
    if (target.isEmpty() || aUri.size() > DAV_MAX_ADDRESS)
        return false;
    // The first root that matches wins. ReplaceFileSysRoot leaves aUri untouched when it fails, so
    // each try starts from the original text. The target is among the sources too: a path already
    // under it succeeds and only gets its separators unified.
    for (TFileSysKind source : {fskPrefix, fskLocal, fskSamba, fskWebDav})
        if (ReplaceFileSysRoot(aUri, getRootPathFor(source), target))
            return true;
    return false;
}

bool TFileSysInfoCnt::correctPathForWindows(QString &aUri) const
{
    // The local binding takes precedence over the Samba share. When it is set but no root matches
    // the path, the share is not tried as a target.
    if (!FLocalBindPath.isEmpty())
        return correctPathFor(aUri, fskLocal);
    if (FSysSambaInfo)
        return correctPathFor(aUri, fskSamba);
    return false;
}

bool TFileSysInfoCnt::correctPasteText(QString &aUri) const
{
    return correctPathFor(aUri, fskPrefix);
}

bool TFileSysInfoCnt::hasWindowsPath() const
{
    return !FLocalBindPath.isEmpty() || (FSysSambaInfo && !FSysSambaInfo->RootUri().isEmpty());
}

bool TFileSysInfoCnt::hasWebDavPath() const
{
    return FSysWebDavInfo && !FSysWebDavInfo->RootUri().isEmpty();
}

// ---------------------------------------------------------------- rewriting

bool RelativePathStaysBelow(const QString &aRest)
{
    // Counts how deep the path is below its root and fails as soon as it would go above it. For
    // "a/../b" the depth runs 1, 0, 1 and the path passes; for "a/../../b" it runs 1, 0, -1 and it
    // is refused.
    int depth = 0;
    // Walked in place (a path of many items makes no list of them).
    const qsizetype n = aRest.size();
    for (qsizetype from = 0; from < n;) {
        qsizetype to = from;
        while (to < n && !IsPathSeparator(aRest[to]))
            ++to;
        const QStringView raw = QStringView(aRest).mid(from, to - from);
        from = to + 1;
        // Leading, doubled and trailing separators give empty items, which do not change the
        // depth.
        if (raw.isEmpty())
            continue;
        // The rest may become the path of a WebDAV address, which the server decodes once
        // before it resolves the dots: judged as the server reads it.
        QString part;
        // An item that cannot be decoded refuses the whole path, as its meaning is unknown.
        if (!DavDecodeItemOnce(raw.toString(), part))
            return false;
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (--depth < 0)
                return false;
        } else {
            ++depth;
        }
    }
    return true;
}

bool ReplaceFileSysRoot(QString &aUri, const QString &aSource, const QString &aTarget)
{
    if (aSource.isEmpty())
        return false;
    // The root is compared without its trailing separator, so the bare root matches as well.
    // Example: source "P:\pub\" gives n = 6; for "P:\pub\a\b.txt" and target "Z:\docs\" n then
    // becomes 7, and the result is "Z:\docs\a\b.txt".
    qsizetype n = aSource.size();
    if (EndsWithSeparator(aSource))
        --n;
    if (!SameStartAsciiCI(aUri, aSource, n))
        return false;
    // The match must end at an item boundary; otherwise "P:\public\x" would count as lying under
    // "P:\pub".
    if (aUri.size() > n && !IsPathSeparator(aUri[n]))
        return false;
    if (!RelativePathStaysBelow(aUri.mid(n)))
        return false;
    if (EndsWithSeparator(aTarget) && aUri.size() > n)
        ++n; // the path's separator goes; the target's own stays
    QString result = aTarget + aUri.mid(n);
    // The target decides the separator style of the whole result: one '/' anywhere in it turns all
    // backslashes into '/', otherwise all '/' become backslashes.
    if (!aTarget.contains(QLatin1Char('/')))
        result.replace(QLatin1Char('/'), QLatin1Char('\\'));
    else
        result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    aUri = result;
    return true;
}

// ---------------------------------------------------------------- the program's container

std::shared_ptr<const TFileSysInfoCnt> FileSysInfo()
{
    TMarksDataServices *set = TMarksDataServices::Current();
    if (!set)
        return EmptyFileSys();
    // The lock covers only fetching the pointer. The caller gets its own reference and can read
    // the container without the lock, even after a newer one has replaced it. The result is never
    // null.
    std::lock_guard<std::mutex> g(set->FileSysLock);
    if (!set->FileSys)
        set->FileSys = EmptyFileSys();
    return set->FileSys;
}

void SetFileSysInfo(std::shared_ptr<const TFileSysInfoCnt> aValue)
{
    TMarksDataServices &set = TMarksDataServices::Required();
    // Declared outside the locked block so that the previous container, if this was its last
    // reference, is destroyed after the lock is released.
    std::shared_ptr<const TFileSysInfoCnt> old;
    {
        std::lock_guard<std::mutex> g(set.FileSysLock);
        old = std::move(set.FileSys);
        // A null argument is stored as an empty container.
        set.FileSys = aValue ? std::move(aValue) : EmptyFileSys();
    }
}

QString DefaultPublicRootPrefix(const QString &aIniFile)
{
    try {
        TIniFile ini(aIniFile.isEmpty() ? GetIniFileName() : aIniFile);
        const QString value = ini.ReadString(QStringLiteral("Connecting"), QStringLiteral("PublicRootPrefix"), QString()).trimmed();
        // A missing or blank entry falls through to the built-in default, as does a failure to
        // read the ini file.
        if (!value.isEmpty())
            return value;
    } catch (...) {
        LogException(QStringLiteral("DefaultPublicRootPrefix"), std::current_exception());
    }
    return QStringLiteral("\\\\files\\public\\");
}

void reloadInfoFrom(TBaseCatalogClient *aClient, bool aSysElementObject, bool aIniFile)
{
    // Starts from a copy of the current container, so the part not asked for keeps its values; the
    // published object itself is const and shared with readers.
    auto next = std::make_shared<TFileSysInfoCnt>(*FileSysInfo());
    if (aSysElementObject && UsersCatalog() && aClient)
        next->reloadFromContent(GetSettingsElementContent(aClient, QStringLiteral("DARVO_SETTINGS")), DefaultPublicRootPrefix());
    if (aIniFile) {
        bool on = false;
        QString path;
        // Remembers whether the ini file was obtained, so that the handler releases it only in
        // that case.
        bool acquired = false;
        try {
            TIniFileEx *ini = AcquireIniFileEx();
            acquired = true;
            on = ini->ReadBool(QStringLiteral("Options"), QStringLiteral("chPubFilesLocalBindPath"), false);
            path = ini->ReadString(QStringLiteral("Options"), QStringLiteral("ePubFilesLocalBindPath"), QString());
            ReleaseIniFileEx();
        } catch (...) {
            if (acquired)
                ReleaseIniFileEx();
            LogException(QStringLiteral("reloadInfoFrom profile"), std::current_exception());
        }
        // Runs after a failed read too: path is then still empty, so the previous local binding is
        // dropped, not kept.
        next->reloadLocalBind(on, path);
    }
    SetFileSysInfo(std::move(next));
}

bool CorrectUrlForThisMachine(QString &aUri)
{
    // Holding one snapshot keeps the roots the same for the whole rewrite, even if a reload
    // publishes new ones meanwhile. The caller's text changes only on success.
    const std::shared_ptr<const TFileSysInfoCnt> roots = FileSysInfo();
    QString copy = aUri;
    if (!roots->correctPathForWindows(copy))
        return false;
    aUri = copy;
    return true;
}

bool CorrectTextToCanonical(QString &aText)
{
    const std::shared_ptr<const TFileSysInfoCnt> roots = FileSysInfo();
    QString copy = aText;
    // The reverse direction: a path under any known root is brought to the common prefix. Text
    // that starts with none of the roots is left as it is and gives false.
    if (!roots->correctPasteText(copy))
        return false;
    aText = copy;
    return true;
}
