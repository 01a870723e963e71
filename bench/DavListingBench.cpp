// Reading a WebDAV folder of 5,000 entries: the multistatus answer of a "Depth: 1" listing
// (folders and files, Cyrillic names percent-encoded, two propstat blocks an entry) read
// into a listing (every entry judged, the first 1,000 kept) and sorted. The baseline is Qt's
// stream reader over the same answer doing what a folder view needs of it, as a plain Qt
// program would: the "DAV:" elements by namespace (servers choose their own prefixes), the
// href, content type and length of each response, the entries inside the folder asked for
// (a prefix of the href), the first 1,000 kept with their names percent-decoded, sorted
// folders first, then by name. Both sides must give the same names, kinds and sizes in the
// same order, or the pair stops with an error.
#include "ZUD/Marks/Data/DavCollection.h"

#include <benchmark/benchmark.h>

#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const QByteArray &DavAnswer()
{
    static const QByteArray answer = [] {
        QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">\n";
        auto entry = [&body](const QByteArray &aHref, bool aFolder, int aSize) {
            body += "<D:response><D:href>" + aHref + "</D:href><D:propstat><D:prop>";
            if (aFolder)
                body += "<D:resourcetype><D:collection/></D:resourcetype><D:getcontenttype>httpd/unix-directory</D:getcontenttype>";
            else
                body += "<D:resourcetype/><D:getcontenttype>application/pdf</D:getcontenttype><D:getcontentlength>" +
                        QByteArray::number(aSize) + "</D:getcontentlength>";
            body += "<D:getlastmodified>Tue, 15 Dec 2026 03:55:00 GMT</D:getlastmodified></D:prop>"
                    "<D:status>HTTP/1.1 200 OK</D:status></D:propstat><D:propstat><D:prop><D:quota-used-bytes/></D:prop>"
                    "<D:status>HTTP/1.1 404 Not Found</D:status></D:propstat></D:response>\n";
        };
        entry("/dav/public/%D0%9E%D1%82%D0%B4%D0%B5%D0%BB%D1%8B/", true, 0);
        for (int i = 0; i < 5000; ++i) {
            const bool folder = i % 10 == 0;
            const QString name = (i % 3 ? QStringLiteral("Отчёт %1") : QStringLiteral("report-%1")).arg((i * 7919) % 5000) +
                                 (folder ? QString() : QStringLiteral(".pdf"));
            entry("/dav/public/%D0%9E%D1%82%D0%B4%D0%B5%D0%BB%D1%8B/" + QUrl::toPercentEncoding(name) + (folder ? "/" : ""), folder,
                  i * 13);
        }
        return body + "</D:multistatus>\n";
    }();
    return answer;
}

void BM_DavListing5k_ours(benchmark::State &aState)
{
    const QByteArray &answer = DavAnswer();
    for (auto _ : aState) {
        TDavCollection listing(QStringLiteral("https://files.example.org/dav/public/"));
        listing.LoadFromResponce(QStringLiteral("https://files.example.org/dav/public/%D0%9E%D1%82%D0%B4%D0%B5%D0%BB%D1%8B/"),
                                 answer);
        listing.SortByName();
        benchmark::DoNotOptimize(listing.GetCount());
    }
}
BENCHMARK(BM_DavListing5k_ours)->Name("BM_DavListing5k/ours")->Unit(benchmark::kMillisecond);

struct TPlainDavEntry
{
    QString Href, ContentType, ContentLength, Caption;
    bool Folder = false;
};

// The listing as a plain Qt program reads it (see the top of the file).
std::vector<TPlainDavEntry> PlainDavListing(const QByteArray &aAnswer, const QString &aFolderPath)
{
    const QString dav = QStringLiteral("DAV:");
    std::vector<TPlainDavEntry> entries;
    TPlainDavEntry entry;
    QXmlStreamReader reader(aAnswer);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && reader.namespaceUri() == dav) {
            const QStringView name = reader.name();
            QString *target = name == QLatin1String("response") ? nullptr
                              : name == QLatin1String("href") ? &entry.Href
                              : name == QLatin1String("getcontenttype") ? &entry.ContentType
                              : name == QLatin1String("getcontentlength") ? &entry.ContentLength
                                                                        : nullptr;
            if (name == QLatin1String("response"))
                entry = TPlainDavEntry();
            if (target) {
                const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                if (target->isEmpty())
                    *target = text;
            }
        } else if (token == QXmlStreamReader::EndElement && reader.namespaceUri() == dav &&
                   reader.name() == QLatin1String("response")) {
            if (!entry.Href.startsWith(aFolderPath))
                continue;
            if (entries.size() >= 1000)
                continue;
            QStringView path(entry.Href);
            entry.Folder = path.endsWith(u'/') || entry.ContentType == QLatin1String("httpd/unix-directory");
            if (path.endsWith(u'/'))
                path.chop(1);
            entry.Caption = QUrl::fromPercentEncoding(path.mid(path.lastIndexOf(u'/') + 1).toUtf8());
            entries.push_back(std::move(entry));
        }
    }
    if (reader.hasError())
        entries.clear();
    if (entries.size() > 2)
        std::stable_sort(entries.begin() + 1, entries.end(), [](const TPlainDavEntry &a, const TPlainDavEntry &b) {
            if (a.Folder != b.Folder)
                return a.Folder;
            return a.Caption.compare(b.Caption, Qt::CaseInsensitive) < 0;
        });
    return entries;
}

const QString kDavFolderPath = QStringLiteral("/dav/public/%D0%9E%D1%82%D0%B4%D0%B5%D0%BB%D1%8B/");

// Whether ours and the baseline list the same entries in the same order.
bool SameDavListing(const QByteArray &aAnswer)
{
    TDavCollection listing(QStringLiteral("https://files.example.org/dav/public/"));
    listing.LoadFromResponce(QStringLiteral("https://files.example.org") + kDavFolderPath, aAnswer);
    listing.SortByName();
    const std::vector<TPlainDavEntry> plain = PlainDavListing(aAnswer, kDavFolderPath);
    if (listing.GetCount() != static_cast<Integer>(plain.size()) || plain.size() != 1000)
        return false;
    for (Integer i = 0; i < listing.GetCount(); ++i) {
        const TDavCollItem *item = listing.GetItemByIndex(i);
        const TPlainDavEntry &e = plain[static_cast<size_t>(i)];
        if (item->Caption() != e.Caption || (item->ItemKind() == cikDirectory) != e.Folder || item->ContentLength != e.ContentLength)
            return false;
    }
    return true;
}

void BM_DavListing5k_baseline(benchmark::State &aState)
{
    const QByteArray &answer = DavAnswer();
    if (!SameDavListing(answer))
        aState.SkipWithError("the baseline lists other entries than ours");
    for (auto _ : aState)
        benchmark::DoNotOptimize(PlainDavListing(answer, kDavFolderPath).size());
}
BENCHMARK(BM_DavListing5k_baseline)->Name("BM_DavListing5k/baseline")->Unit(benchmark::kMillisecond);

} // namespace
