// The shared folders' settings element as the server sends it, paths rewritten over the roots
// it names, and the same path taken as a WebDAV address. Besides not crashing, it checks the
// promises themselves, with a reader of its own (DavPathOracle.h) that shares nothing with
// the rewriting: a rewritten path reaches its root or below it however a server decodes and
// resolves it; an address the WebDAV view would request (at or below its root) reaches that
// root or below it on the root's host, and so does its canonical form, which is stable;
// rewriting to the canonical form and back works; a folder name made from the catalogue is
// one path component.
#include "ZUD/Marks/Data/DavCollection.h"
#include "ZUD/Marks/Data/FileSysInfo.h"
#include "ZUD/Marks/Data/PublicFolders.h"
#include "fuzz/DavPathOracle.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

// The WebDAV view's gate, against the oracle: what it lets through reaches the root or below.
void CheckDavGate(const QString &aAddress, const QString &aRoot)
{
    const TPathObject root(aRoot);
    // The oracle reads the root only when the gate lets something through.
    const auto rootReach = [&aRoot] { return kytfuzz::OracleReachOf(aRoot, true); };
    if (TPathObject(aAddress).isAtOrBelow(root))
        Check(kytfuzz::OracleAtOrBelow(kytfuzz::OracleReachOf(aAddress, true), rootReach()));
    const QString canonical = DavCanonicalUri(aAddress);
    if (canonical.isEmpty())
        return;
    Check(DavCanonicalUri(canonical) == canonical);
    if (TPathObject(canonical).isAtOrBelow(root))
        Check(kytfuzz::OracleAtOrBelow(kytfuzz::OracleReachOf(canonical, true), rootReach()));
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
        // The rewrite writes the root with one kind of separator; the oracle takes both.
        const QString root = roots.getRootPathFor(kind);
        Check(kytfuzz::OracleAtOrBelow(kytfuzz::OracleReachOf(uri, false), kytfuzz::OracleReachOf(root, false)));
        if (kind == fskWebDav)
            CheckDavGate(uri, DavCanonicalUri(root).isEmpty() ? root : DavCanonicalUri(root));
    }
    CheckDavGate(path, QStringLiteral("https://files.example.org/dav/pub/"));
    if (roots.WebDavInfo() && !DavCanonicalUri(roots.WebDavInfo()->RootUri()).isEmpty())
        CheckDavGate(path, DavCanonicalUri(roots.WebDavInfo()->RootUri()));
    const QString name = SafePathComponent(path);
    Check(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && name != QLatin1String(".."));
    QString local = path;
    if (!roots.Prefix().isEmpty() && roots.correctPathFor(local, fskLocal)) {
        QString back = local;
        Check(roots.correctPasteText(back));
    }
    return 0;
}
