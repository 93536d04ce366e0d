#pragma once

// Processor time of processes, read from /proc: for the CPU a request costs in the server and
// in the database.

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace vserver::bench {

// CPU seconds (user and system) a process has used, with its reaped children's.
inline double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto end = text.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(end + 2));
    std::vector<std::string> f((std::istream_iterator<std::string>(fields)),
                               std::istream_iterator<std::string>());
    if (f.size() < 15)
        return 0;
    // Fields 14 to 17 of the file (utime stime cutime cstime) are 11 to 14 after the name.
    double ticks = 0;
    for (int i = 11; i <= 14; ++i)
        ticks += std::stod(f[static_cast<std::size_t>(i)]);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds of a process and all its present children: PostgreSQL's postmaster and backends.
inline double treeCpuSeconds(pid_t root) {
    double total = cpuSeconds(root);
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto end = text.rfind(')');
        if (end == std::string::npos)
            continue;
        std::istringstream fields(text.substr(end + 2));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == root)
            total += cpuSeconds(std::stoi(name));
    }
    return total;
}

} // namespace vserver::bench
