// 1000 small downloads over HTTPS from the loopback test server: through the program's web
// client ("ours", one client reusing its connection) against the same requests made with a
// plain libcurl easy handle ("baseline", reused the same way, with the same checks).
#include "SDK/UnitWinHTTP.h"
#include "tools/testhttps/TestHttpServer.h"

#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <memory>

namespace {

constexpr int kDownloads = 1000;

// Cert is declared before Server so that it outlives it: the server is handed a pointer to it, and
// members are destroyed in reverse order.
struct TBenchServer
{
    TTestCertificate Cert = TTestCertificate::MakeSelfSigned({QStringLiteral("localhost")}, {});
    std::unique_ptr<TTestHttpServer> Server;

    TBenchServer()
    {
        // The request is ignored, so whatever the path, the body is the 512 bytes that both
        // benchmarks check for.
        Server = std::make_unique<TTestHttpServer>(
            [](const TTestHttpRequest &, TTestHttpResponse &aResp) {
                aResp.AddHeader("Content-Type", "application/octet-stream");
                aResp.Body = QByteArray(512, 'p');
            },
            &Cert);
        Server->Start();
        SetWinHTTPTrustedCertificates(Cert.CertPem);
        TWinHTTP initialisesCurl;
    }
    // The host is the name the certificate was made for; i only varies the path, so 7 ends in
    // /pic/7.
    QByteArray Url(int i) const { return "https://localhost:" + QByteArray::number(Server->Port()) + "/pic/" + QByteArray::number(i); }
};

// Built on the first call and shared by both benchmarks, which call it before their timed loops,
// so the setup is not measured.
TBenchServer &Server()
{
    static TBenchServer server;
    return server;
}

void BM_Ours(benchmark::State &aState)
{
    TBenchServer &s = Server();
    for (auto _ : aState) {
        // A new client for each iteration, so the timing includes its construction and first
        // connection.
        TWinHTTP http;
        for (int i = 0; i < kDownloads; ++i) {
            TMemoryStream out;
            int error = 0;
            if (!http.Get(QString::fromLatin1(s.Url(i)), &out, error) || out.Size() != 512) {
                aState.SkipWithError("download failed");
                return;
            }
        }
    }
}

// libcurl may deliver a body in several pieces, hence the append; returning any other count than
// it passed would abort the transfer.
size_t Collect(char *aData, size_t aSize, size_t aCount, void *aTarget)
{
    static_cast<QByteArray *>(aTarget)->append(aData, static_cast<qsizetype>(aSize * aCount));
    return aSize * aCount;
}

void BM_Baseline(benchmark::State &aState)
{
    TBenchServer &s = Server();
    for (auto _ : aState) {
        CURL *h = curl_easy_init();
        curl_blob blob{const_cast<char *>(s.Cert.CertPem.constData()), static_cast<size_t>(s.Cert.CertPem.size()), CURL_BLOB_COPY};
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
        for (int i = 0; i < kDownloads; ++i) {
            QByteArray out;
            const QByteArray url = s.Url(i);
            curl_easy_setopt(h, CURLOPT_URL, url.constData());
            // Set again for each download, because out is a new local each time.
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
            long code = 0;
            // CURLE_OK alone is not enough: without CURLOPT_FAILONERROR a 404 also counts as a
            // completed transfer.
            if (curl_easy_perform(h) != CURLE_OK || curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK ||
                code != 200 || out.size() != 512) {
                aState.SkipWithError("download failed");
                curl_easy_cleanup(h);
                return;
            }
        }
        curl_easy_cleanup(h);
    }
}

} // namespace

// One iteration is 1000 downloads, so a reported 250 ms means 0.25 ms each.
BENCHMARK(BM_Ours)->Name("BM_HttpDownloads1k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("BM_HttpDownloads1k/baseline")->Unit(benchmark::kMillisecond);
