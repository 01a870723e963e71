// Replays a fuzz target's corpus with the ordinary compiler: every file under the given
// folders (or the given files) is passed once to the entry point of the target named first.
// Usage: replay_fuzz TARGET PATH...
#include "fuzz/ReplayMain.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

const TReplayTarget *gReplayTarget = nullptr;

} // namespace

// The leak checker asks at the end of the run: the running target's suppressions.
extern "C" const char *__lsan_default_suppressions()
{
    return gReplayTarget && gReplayTarget->LeakSuppressions ? gReplayTarget->LeakSuppressions() : "";
}

static int RunFile(const TReplayTarget &aTarget, const std::filesystem::path &aPath)
{
    std::ifstream in(aPath, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    aTarget.Run(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    return 1;
}

int main(int argc, char **argv)
{
    const TReplayTarget *target = nullptr;
    for (size_t i = 0; argc > 1 && i < kReplayTargetCount; ++i)
        if (std::strcmp(kReplayTargets[i].Name, argv[1]) == 0)
            target = &kReplayTargets[i];
    if (!target) {
        std::fprintf(stderr, "usage: %s TARGET PATH...; targets:", argv[0]);
        for (size_t i = 0; i < kReplayTargetCount; ++i)
            std::fprintf(stderr, " %s", kReplayTargets[i].Name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    gReplayTarget = target;
    // The target sees its paths as a fuzzer would, without the target's name.
    argv[1] = argv[0];
    int targetArgc = argc - 1;
    char **targetArgv = argv + 1;
    if (target->Init)
        target->Init(&targetArgc, &targetArgv);
    int count = 0;
    for (int i = 1; i < targetArgc; ++i) {
        std::filesystem::path p(targetArgv[i]);
        if (std::filesystem::is_directory(p)) {
            for (const auto &e : std::filesystem::recursive_directory_iterator(p))
                if (e.is_regular_file())
                    count += RunFile(*target, e.path());
        } else if (std::filesystem::exists(p)) {
            count += RunFile(*target, p);
        }
    }
    // An empty input is always worth one run.
    target->Run(nullptr, 0);
    std::printf("replayed %d inputs\n", count);
    return 0;
}
