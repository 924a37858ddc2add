#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "tests/storage/history_fixture.h"

namespace {

struct Saver {
    pid_t pid = -1;
    int out = -1;
};

// Starts the saving child with its own data folder and waits for its first
// report that the file holds its messages.
Saver startSaver(const std::string& dataHome) {
    int out[2];
    if (pipe(out) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        execl(HISTORY_SAVE_CHILD, HISTORY_SAVE_CHILD, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') {
    }
    return {pid, out[0]};
}

// After the child is gone: the largest count it reported as on disk.
size_t lastReported(int fd) {
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(n));
    close(fd);
    const size_t end = all.rfind('\n');
    if (end == std::string::npos) return 0;
    const size_t start = all.rfind('\n', end - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    return std::stoul(all.substr(from, end - from));
}

std::string lineOf(size_t n) {
    Msg m;
    m.mid = std::to_string(n);
    m.text = "message " + std::to_string(n) + " " + std::string(n % 300, 'x');
    return encodeHistoryLine(m);
}

// The messages numbered 0, 1, 2, ... each on a complete line, without a gap;
// only the very last line may be cut short (the append the kill hit).
size_t checkComplete(const std::string& path) {
    auto bytes = readFileBytes(path);
    EXPECT_TRUE(bytes.has_value());
    if (!bytes) return 0;
    size_t count = 0, at = 0;
    while (at < bytes->size()) {
        const std::string line = lineOf(count);
        if (bytes->compare(at, line.size(), line) != 0) {
            EXPECT_EQ(line.compare(0, bytes->size() - at, *bytes, at), 0)
                << "line " << count << " is neither whole nor the torn last line";
            break;
        }
        at += line.size();
        ++count;
    }
    return count;
}

TEST_F(HistoryTest, KillDuringAppendsLosesNoEarlierLine) {
    const std::string dataHome = home_.path() + "/data";
    const std::string path = dataHome + "/parlora/history.txt";
    std::mt19937 rng(5);
    size_t lastCount = 0;
    for (int round = 0; round < 12; ++round) {
        Saver saver = startSaver(dataHome);
        ASSERT_GT(saver.pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng() % 60));
        kill(saver.pid, SIGKILL);
        int status = 0;
        waitpid(saver.pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        const size_t reported = lastReported(saver.out);
        const size_t count = checkComplete(path);
        ASSERT_FALSE(HasFailure()) << "round " << round;
        EXPECT_GE(count, reported) << "round " << round << ": reported on disk, then lost";
        EXPECT_GT(count, lastCount) << "each run starts from the last one and adds";
        lastCount = count;
    }
}

}  // namespace
