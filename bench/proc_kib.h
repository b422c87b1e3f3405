#pragma once
// A figure in KiB from a /proc file of a process ("Rss:" from smaps_rollup, say).

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/types.h>

inline long proc_kib(pid_t pid, const char* file, const char* key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    return -1;
}
