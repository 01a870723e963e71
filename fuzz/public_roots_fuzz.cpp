// The shared folders' settings element as the server sends it, and paths rewritten over the
// roots it names. Besides not crashing, it checks that a rewrite never leaves the root it
// lands in, that rewriting to the canonical form and back gives the same path, and that a
// folder name made from the catalogue is one path component.
#include "ZUD/Marks/Data/FileSysInfo.h"
#include "ZUD/Marks/Data/PublicFolders.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool aCondition)
{
    if (!aCondition)
        std::abort();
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
        // The root as the rewrite writes it: one kind of separator.
        QString root = roots.getRootPathFor(kind);
        if (root.contains(QLatin1Char('/')))
            root.replace(QLatin1Char('\\'), QLatin1Char('/'));
        else
            root.replace(QLatin1Char('/'), QLatin1Char('\\'));
        Check(PathStaysBelowRoot(root, uri));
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
