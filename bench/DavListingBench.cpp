// Reading a WebDAV folder of 5,000 entries: the multistatus answer of a "Depth: 1" listing
// (folders and files, Cyrillic names percent-encoded, two propstat blocks an entry) read
// into a listing (every entry judged, the first 1,000 kept) and sorted. The baseline is Qt's stream reader over the same answer,
// taking only the hrefs.
#include "ZUD/Marks/Data/DavCollection.h"

#include <benchmark/benchmark.h>

#include <QUrl>
#include <QXmlStreamReader>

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

void BM_DavListing5k_baseline(benchmark::State &aState)
{
    const QByteArray &answer = DavAnswer();
    for (auto _ : aState) {
        QStringList hrefs;
        QXmlStreamReader reader(answer);
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("href"))
                hrefs << reader.readElementText();
        benchmark::DoNotOptimize(hrefs.size());
    }
}
BENCHMARK(BM_DavListing5k_baseline)->Name("BM_DavListing5k/baseline")->Unit(benchmark::kMillisecond);

} // namespace
