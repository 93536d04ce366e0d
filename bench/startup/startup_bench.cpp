// Start-up time and memory of the terminal beside the floor of any terminal like it, measured
// in one run: from the spawn of each process to its screen drawn (the terminal's login form,
// after the hello probe and the upgrade check against voucher-server on loopback; the floor
// program's window with one CJK label over one picture), and the resident memory at that
// moment. Offscreen, alternating the two programs, median of the repetitions.
//
//   startup_bench [--repetitions N] [--terminal-probe PATH]
//
// --terminal-probe measures another build's startup_terminal_probe, to compare.
//
// Targets: the terminal takes at most 1.5 times the floor's time and stays under 1.5 times
// its resident memory.

#include "server_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "piped_spawn.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double ms = 0;                       // spawn to screen drawn
    double cpuMs = 0;                    // user and system time of the whole process
    double mainMs = 0;                   // main() to screen drawn, as the process saw it
    long rssKiB = 0;                     // resident at that moment
    long peakKiB = 0;                    // peak so far
    std::map<std::string, double> marks; // moments on the way ("look_ms"), in main() time
};

// Runs `argv` until it reports its screen; nothing when it fails or takes over 20 s.
std::optional<Sample> measure(std::vector<std::string> args) {
    const auto start = Clock::now();
    int output = -1;
    const pid_t pid = vserver::test::spawnWithPipedOutput(std::move(args), &output);
    if (pid < 0)
        return std::nullopt;
    std::string line;
    char c;
    pollfd fd{output, POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&fd, 1, 20000) > 0 &&
           read(output, &c, 1) == 1)
        line += c;
    const auto shown = Clock::now();
    close(output);
    int status = 0;
    if (line.find('\n') == std::string::npos)
        kill(pid, SIGKILL);
    rusage usage{};
    wait4(pid, &status, 0, &usage);

    Sample s;
    if (std::sscanf(line.c_str(), "shown rss_kib=%ld hwm_kib=%ld main_ms=%lf", &s.rssKiB,
                    &s.peakKiB, &s.mainMs) != 3)
        return std::nullopt;
    s.ms = std::chrono::duration<double, std::milli>(shown - start).count();
    s.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    std::istringstream fields(line.substr(line.find("main_ms=")));
    std::string field;
    fields >> field; // main_ms itself
    while (fields >> field)
        if (const auto eq = field.find('='); eq != std::string::npos)
            s.marks[field.substr(0, eq)] = std::atof(field.c_str() + eq + 1);
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Summary {
    double ms, cpuMs, mainMs, beforeMainMs, rssMiB, peakMiB;
    std::map<std::string, double> marks;
};

Summary summarise(const std::vector<Sample> &samples) {
    std::vector<double> ms, cpu, mainMs, beforeMain, rss, peak;
    for (const Sample &s : samples) {
        ms.push_back(s.ms);
        cpu.push_back(s.cpuMs);
        mainMs.push_back(s.mainMs);
        beforeMain.push_back(s.ms - s.mainMs);
        rss.push_back(s.rssKiB / 1024.0);
        peak.push_back(s.peakKiB / 1024.0);
    }
    std::map<std::string, std::vector<double>> marks;
    for (const Sample &s : samples)
        for (const auto &[name, at] : s.marks)
            marks[name].push_back(at);
    Summary summary{median(ms),   median(cpu), median(mainMs), median(beforeMain), median(rss),
                    median(peak), {}};
    for (const auto &[name, at] : marks)
        summary.marks[name] = median(at);
    return summary;
}

// An interface with a hardware address, so the identity is a real one as on a device.
std::string identityInterface() {
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/sys/class/net", ec)) {
        const std::string name = entry.path().filename();
        std::ifstream address(entry.path() / "address");
        std::string text;
        if (name != "lo" && address >> text && text != "00:00:00:00:00:00")
            return name;
    }
    return "lo";
}

std::string besideThisProgram(const char *self, const char *name) {
    return (std::filesystem::path(self).parent_path() / name).string();
}

} // namespace

int main(int argc, char **argv) {
    int repetitions = 15;
    std::string terminal = besideThisProgram(argv[0], "startup_terminal_probe");
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--repetitions") == 0)
            repetitions = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--terminal-probe") == 0)
            terminal = argv[i + 1];
    }

    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char runtime[] = "/tmp/startup-bench-XXXXXX";
    if (!mkdtemp(runtime))
        return 1;
    // A runtime directory of its own keeps Qt quiet; the terminal's documents stay there too.
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    setenv("HOME", runtime, 1);

    const std::string database = std::string(runtime) + "/vouchers.db";
    int status = 1;
    {
        vserver::test::ServerProcess server(VOUCHER_SERVER_EXECUTABLE, database, {"--create"});
        if (!server.port()) {
            std::fprintf(stderr, "voucher-server did not start\n");
        } else {
            const std::string floor = besideThisProgram(argv[0], "startup_floor_probe");
            const std::vector<std::string> terminalArgs = {
                terminal, "--service-url", "http://127.0.0.1:" + std::to_string(*server.port()),
                "--interface", identityInterface()};

            std::vector<Sample> terminalSamples, floorSamples;
            // One of each first, unmeasured: the files come into the page cache.
            measure(terminalArgs);
            measure({floor});
            bool failed = false;
            for (int i = 0; i < repetitions && !failed; ++i) {
                // Alternating, so a drift of the machine touches both alike.
                const auto t = measure(terminalArgs);
                const auto b = measure({floor});
                failed = !t || !b;
                if (t)
                    terminalSamples.push_back(*t);
                if (b)
                    floorSamples.push_back(*b);
            }
            if (failed) {
                std::fprintf(stderr, "a probe did not report its screen\n");
            } else {
                Summary t = summarise(terminalSamples);
                Summary b = summarise(floorSamples);
                const double timeRatio = t.ms / b.ms;
                const double rssRatio = t.rssMiB / b.rssMiB;
                std::printf("start-up to screen drawn, offscreen, median of %d\n", repetitions);
                std::printf("%-28s %9s %8s %12s %12s %10s %10s\n", "", "spawn ms", "CPU ms",
                            "before main", "in main ms", "RSS MiB", "peak MiB");
                // Before main: the process started and its libraries loaded and relocated.
                for (const auto &[name, r] : {std::pair{"floor: CJK label, picture", &b},
                                              std::pair{"terminal login form", &t}})
                    std::printf("%-28s %9.1f %8.1f %12.1f %12.1f %10.1f %10.1f\n", name, r->ms,
                                r->cpuMs, r->beforeMainMs, r->mainMs, r->rssMiB, r->peakMiB);
                std::printf("resident MiB, anonymous / file-backed (libraries, fonts): floor "
                            "%.1f / %.1f, terminal %.1f / %.1f\n",
                            b.marks["anon_kib"] / 1024, b.marks["file_kib"] / 1024,
                            t.marks["anon_kib"] / 1024, t.marks["file_kib"] / 1024);
                std::printf("terminal on the way (ms in main): look applied %.1f, start view "
                            "built %.1f, login form built %.1f, drawn %.1f\n",
                            t.marks["look_ms"], t.marks["launched_ms"], t.marks["built_ms"],
                            t.mainMs);
                std::printf("CPU    %.2fx the floor\n", t.cpuMs / b.cpuMs);
                std::printf("time   %.2fx the floor (target at most 1.5x): %s\n", timeRatio,
                            timeRatio <= 1.5 ? "met" : "MISSED");
                std::printf("memory %.2fx the floor (target under 1.5x): %s\n", rssRatio,
                            rssRatio < 1.5 ? "met" : "MISSED");
                const double peakRatio = t.peakMiB / b.peakMiB;
                std::printf("peak   %.2fx the floor (target at most 1.5x): %s\n", peakRatio,
                            peakRatio <= 1.5 ? "met" : "MISSED");
                status = 0;
            }
        }
    }
    std::filesystem::remove_all(runtime);
    return status;
}
