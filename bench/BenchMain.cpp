// Benchmark entry. Benchmarks come in pairs measured side by side in one run:
// "<NAME>/ours" and "<NAME>/baseline" (a benchmark name may carry arguments after these).
// After the normal report a line "NAME ratio X.XX" is printed for each pair: our rate over
// the baseline's rate (above 1 means ours is faster), from the median time of each side's
// repetitions. A pair that sets ours against ours doing less ("<NAME>/ours" and
// "<NAME>/less": the same code over half the text, without the nesting, ...) measures how
// ours scales, not how fast it is: it prints "NAME scaling X.XX" (less's rate over ours). Unless the command line sets --benchmark_repetitions, every benchmark runs
// three times, so that no ratio rests on one sample of a busy machine: in three rounds over
// the selected benchmarks, each side of a pair once a round. The heap runs with the
// program's own settings (ApplyProgramHeapSettings) and the catalogue classes are registered
// as the program registers them, so that each side pays for memory and builds elements as
// the program does; there is no untimed warm pass that would leave pages mapped for the
// timed ones. The machine's load average is printed
// beside the ratios, and a counter named "..._MB" or "..._ms" as a line "NAME COUNTER X.X MB"
// (or "ms").
#include "SDK/BusServices.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/LogServices.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "platform/HeapSettings.h"
#include "platform/PlatformServices.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, std::vector<double>> FOurs, FBaseline, FLess;
    // Figures that are no ratio: "NAME COUNTER" to the unit and the values of the counter.
    std::map<std::string, std::pair<std::string, std::vector<double>>> FFigures;

    void ReportRuns(const std::vector<Run> &aReports) override
    {
        ConsoleReporter::ReportRuns(aReports);
        for (const Run &r : aReports) {
            if (r.error_occurred || r.iterations == 0 || r.run_type != Run::RT_Iteration)
                continue;
            const std::string name = r.benchmark_name();
            if (name.find("/repeats:") == std::string::npos && std::find(FRan.begin(), FRan.end(), name) == FRan.end())
                FRan.push_back(name);
            for (const auto &[counter, value] : r.counters)
                for (const char *unit : {"_MB", "_ms"})
                    if (counter.size() > 3 && counter.compare(counter.size() - 3, 3, unit) == 0) {
                        auto &figure = FFigures[name.substr(0, name.find("/iterations:")) + " " + counter.substr(0, counter.size() - 3)];
                        figure.first = unit + 1;
                        figure.second.push_back(value);
                    }
            const double perIter = r.GetAdjustedRealTime();
            if (perIter <= 0)
                continue;
            Take(name, "/ours", perIter, FOurs);
            Take(name, "/baseline", perIter, FBaseline);
            Take(name, "/less", perIter, FLess);
        }
    }

    void PrintRatios() const
    {
        for (const auto &[name, ours] : FOurs) {
            auto it = FBaseline.find(name);
            if (it == FBaseline.end())
                continue;
            std::printf("%s ratio %.2f\n", name.c_str(), Median(it->second) / Median(ours));
        }
        for (const auto &[name, ours] : FOurs) {
            auto it = FLess.find(name);
            if (it != FLess.end())
                std::printf("%s scaling %.2f\n", name.c_str(), Median(it->second) / Median(ours));
        }
        for (const auto &[name, figure] : FFigures)
            std::printf("%s %.1f %s\n", name.c_str(), Median(figure.second), figure.first.c_str());
        double load[3] = {0, 0, 0};
        if (getloadavg(load, 3) == 3)
            std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
        std::fflush(stdout);
    }

    // A filter that selects exactly the benchmarks that ran so far without a number of
    // repetitions of their own; empty when there are none.
    std::string RoundFilter() const
    {
        std::string filter;
        for (const std::string &name : FRan) {
            filter += filter.empty() ? "^(" : "|";
            for (char c : name) {
                if (std::strchr(".[](){}*+?^$|\\", c))
                    filter += '\\';
                filter += c;
            }
        }
        return filter.empty() ? filter : filter + ")$";
    }

private:
    std::vector<std::string> FRan;

    static double Median(std::vector<double> aSamples)
    {
        std::sort(aSamples.begin(), aSamples.end());
        const size_t n = aSamples.size();
        return n % 2 ? aSamples[n / 2] : (aSamples[n / 2 - 1] + aSamples[n / 2]) / 2;
    }

    static void Take(const std::string &aName, const char *aTag, double aTime,
                     std::map<std::string, std::vector<double>> &aTo)
    {
        const auto pos = aName.find(aTag);
        if (pos == std::string::npos)
            return;
        std::string key = aName.substr(0, pos) + aName.substr(pos + std::strlen(aTag));
        aTo[key].push_back(aTime);
    }
};

} // namespace

int main(int argc, char **argv)
{
    ApplyProgramHeapSettings();
    // Text layout benchmarks measure fonts, control benchmarks paint widgets: a widget
    // application without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The program-wide services the measured code reads, for the whole run.
    kyttest::TScopedServices<TPlatformServices, TLogServices, TBusServices, TSDKServices, TWindowServices, TControlsServices, TRichViewServices, TSDKUIServices,
                             TSessionServices, TCatalogServices, TMessagesDataServices>
        services;
    // Which class serves which catalogue, as the program sets it before its catalogue client.
    RegisterDirectoryClasses();
    std::vector<char *> args(argv, argv + argc);
    const char kRepetitions[] = "--benchmark_repetitions";
    const bool repetitionsGiven = std::any_of(args.begin() + 1, args.end(), [&kRepetitions](const char *a) {
        return std::strncmp(a, kRepetitions, std::strlen(kRepetitions)) == 0;
    });
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    TRatioReporter reporter;
    // Three samples of each side, taken in rounds: every benchmark once per round, so that
    // each sample of ours is taken next to one of its baseline and a load that comes and goes
    // during the run weighs on both sides alike (three repetitions in a row would give ours
    // one stretch of the run and its baseline the next). A benchmark that sets its own number
    // of repetitions runs in the first round only.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string again = reporter.RoundFilter();
    for (int round = 1; round < 3 && !repetitionsGiven && !again.empty(); ++round)
        benchmark::RunSpecifiedBenchmarks(&reporter, again);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
