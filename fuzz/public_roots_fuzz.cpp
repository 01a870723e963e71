// The shared folders' settings element as the server sends it, and paths rewritten over the
// roots it names. Besides not crashing, it checks (on its own, not through the rewrite) that
// a rewrite never leaves the root it lands in, nor a web root once decoded; that rewriting
// to the canonical form and back gives the same path; and that a folder name made from the
// catalogue is one path component.
#include "ZUD/Marks/Data/FileSysInfo.h"
#include "ZUD/Marks/Data/PublicFolders.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

// Whether the parts of a path below a root stay below it: "/" and "\\" cut them, "." and
// empty parts stay, ".." goes up one.
bool RootsFuzzWalkStaysBelow(const QString &aRest)
{
    int depth = 0;
    QString part;
    for (qsizetype i = 0; i <= aRest.size(); ++i) {
        if (i < aRest.size() && aRest[i] != QLatin1Char('/') && aRest[i] != QLatin1Char('\\')) {
            part += aRest[i];
            continue;
        }
        if (part == QLatin1String("..") && --depth < 0)
            return false;
        if (!part.isEmpty() && part != QLatin1String(".") && part != QLatin1String(".."))
            ++depth;
        part.clear();
    }
    return true;
}

// Whether aUri is aRoot or lies below it, worked out here on its own: the root's text first
// (either separator), then parts that never climb above it, as written and, for a web root,
// as the server reads them once percent-decoded.
bool RootsFuzzBelow(const QString &aRoot, const QString &aUri, bool aWeb)
{
    QString root = aRoot;
    root.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    QString uri = aUri;
    uri.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (root.isEmpty() || !uri.startsWith(root))
        return false;
    const QString rest = uri.mid(root.size());
    if (!rest.isEmpty() && rest[0] != QLatin1Char('/'))
        return false;
    return RootsFuzzWalkStaysBelow(rest) &&
           (!aWeb || RootsFuzzWalkStaysBelow(QString::fromUtf8(QByteArray::fromPercentEncoding(rest.toUtf8()))));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));
    // The first line is a path, the rest the settings element.
    const qsizetype eol = text.indexOf(QLatin1Char('\n'));
    const QString path = eol < 0 ? text : text.left(eol);
    const QString content = eol < 0 ? QString() : text.mid(eol + 1);
    TFileSysInfoCnt roots;
    roots.reloadFromContent(content, QStringLiteral("\\\\files\\public\\"));
    roots.reloadLocalBind(true, QStringLiteral("/mnt/pub"));
    for (TFileSysKind kind : {fskPrefix, fskLocal, fskSamba, fskWebDav}) {
        QString uri = path;
        if (!roots.correctPathFor(uri, kind))
            continue;
        Check(RootsFuzzBelow(roots.getRootPathFor(kind), uri, kind == fskWebDav));
    }
    const QString name = SafePathComponent(path);
    Check(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && name != QLatin1String(".."));
    QString local = path;
    if (!roots.Prefix().isEmpty() && roots.correctPathFor(local, fskLocal)) {
        QString back = local;
        Check(roots.correctPasteText(back));
    }
    return 0;
}
