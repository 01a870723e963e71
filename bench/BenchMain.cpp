// Benchmark entry. Benchmarks come in pairs measured side by side in one run:
// "<NAME>/ours" and "<NAME>/baseline" (a benchmark name may carry arguments after these).
// After the normal report a line "NAME ratio X.XX" is printed for each pair: our rate over
// the baseline's rate (above 1 means ours is faster).
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> FOurs, FBaseline;

    void ReportRuns(const std::vector<Run> &aReports) override
    {
        ConsoleReporter::ReportRuns(aReports);
        for (const Run &r : aReports) {
            if (r.error_occurred || r.iterations == 0 || r.run_type != Run::RT_Iteration)
                continue;
            const std::string name = r.benchmark_name();
            const double perIter = r.GetAdjustedRealTime();
            if (perIter <= 0)
                continue;
            Take(name, "/ours", perIter, FOurs);
            Take(name, "/baseline", perIter, FBaseline);
        }
    }

    void PrintRatios() const
    {
        for (const auto &[name, ours] : FOurs) {
            auto it = FBaseline.find(name);
            if (it == FBaseline.end())
                continue;
            std::printf("%s ratio %.2f\n", name.c_str(), it->second / ours);
        }
        std::fflush(stdout);
    }

private:
    static void Take(const std::string &aName, const char *aTag, double aTime, std::map<std::string, double> &aTo)
    {
        const auto pos = aName.find(aTag);
        if (pos == std::string::npos)
            return;
        std::string key = aName.substr(0, pos) + aName.substr(pos + std::strlen(aTag));
        aTo[key] = aTime;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
