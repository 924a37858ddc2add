#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/storage/history_fixture.h"

namespace {

// Starts the saving child with its own data folder and waits for its first save.
pid_t startSaver(const std::string& dataHome) {
    int out[2];
    if (pipe(out) != 0) return -1;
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
    close(out[0]);
    return pid;
}

// Every line complete and the messages numbered 0, 1, 2, ... without a gap.
size_t checkComplete(const std::string& path) {
    auto bytes = readFileBytes(path);
    EXPECT_TRUE(bytes.has_value());
    if (!bytes) return 0;
    EXPECT_TRUE(bytes->empty() || bytes->back() == '\n');
    size_t count = 0, start = 0;
    while (start < bytes->size()) {
        size_t nl = bytes->find('\n', start);
        std::string_view line(bytes->data() + start,
                              (nl == std::string::npos ? bytes->size() : nl) - start);
        Msg m;
        EXPECT_TRUE(decodeHistoryLine(line, m));
        EXPECT_EQ(m.mid, std::to_string(count));
        EXPECT_EQ(m.text.rfind("message " + std::to_string(count) + " ", 0), 0u);
        ++count;
        start = nl == std::string::npos ? bytes->size() : nl + 1;
    }
    return count;
}

TEST_F(HistoryTest, KilledWhileSavingLeavesACompleteHistory) {
    const std::string dataHome = home_.path() + "/data";
    const std::string path = dataHome + "/parlora/history.txt";
    size_t lastCount = 0;
    for (int round = 0; round < 6; ++round) {
        pid_t pid = startSaver(dataHome);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + 70 * round));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        const size_t count = checkComplete(path);
        ASSERT_FALSE(HasFailure()) << "round " << round;
        EXPECT_GT(count, lastCount) << "each run starts from the last one and adds";
        lastCount = count;
    }
}

}  // namespace
