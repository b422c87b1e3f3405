#pragma once
// Processor time of every thread of this process, by name, between two
// moments: the work a step did on each core, which the machine's load changes
// far less than its wall-clock time. A thread that ended in between is not
// named, but counts in the process's sum.

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <ctime>
#include <string>

namespace vell::bench {

class ThreadCpu {
public:
    ThreadCpu() : process_start_(process_ns()) { take(start_); }

    // "name N ms, name N ms" for threads that ran at least min_ms since the
    // start, and their sum.
    std::string since(double min_ms = 1.0) const
    {
        std::map<int, sample> now;
        take(now);
        std::string out;
        for (const auto& [tid, s] : now) {
            const auto was = start_.find(tid);
            const double ms = double(s.ns - (was != start_.end() ? was->second.ns : 0)) / 1e6;
            if (ms < min_ms)
                continue;
            char part[96];
            std::snprintf(part, sizeof part, "%s%s %.0f ms", out.empty() ? "" : ", ", s.name.c_str(), ms);
            out += part;
        }
        char total[64];
        std::snprintf(total, sizeof total, "; all threads %.0f ms", double(process_ns() - process_start_) / 1e6);
        return out + total;
    }

private:
    static unsigned long long process_ns()
    {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return (unsigned long long)t.tv_sec * 1000000000ull + (unsigned long long)t.tv_nsec;
    }
    struct sample {
        std::string name;
        unsigned long long ns = 0;
    };
    static void take(std::map<int, sample>& out)
    {
        DIR* d = ::opendir("/proc/self/task");
        if (!d)
            return;
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            const std::string dir = std::string("/proc/self/task/") + e->d_name;
            sample s;
            std::ifstream(dir + "/schedstat") >> s.ns; // time on a processor, in ns
            std::getline(std::ifstream(dir + "/comm"), s.name);
            out[std::atoi(e->d_name)] = s;
        }
        ::closedir(d);
    }
    unsigned long long process_start_;
    std::map<int, sample> start_;
};

} // namespace vell::bench
