// How many threads this test process has right now.
#pragma once

#include <fstream>
#include <string>

inline long threadsNow() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = -1;
    while (status >> key)
        if (key == "Threads:" && status >> value) break;
    return value;
}
