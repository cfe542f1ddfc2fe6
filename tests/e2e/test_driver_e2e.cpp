// The terminal driver the end-to-end tests stand on: the clock it gives the
// program, and what a killed test leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "../support/temp_dir.h"
#include "../support/tmux_driver.h"

namespace fs = std::filesystem;

namespace {

using namespace dk::testsupport;

// The preloaded clock starts at the given time and runs on within the
// process: two readings a fifth of a second apart differ by as much.
TEST(TerminalEndToEnd, PreloadedClockStartsWhereSetAndRuns) {
    ASSERT_FALSE(fakeTimeLibrary().empty()) << "libfaketime is needed: bash tools/test.sh installs it";
    const std::string script =
        "import time\n"
        "a = time.time()\n"
        "time.sleep(0.2)\n"
        "print(time.strftime('%Y-%m-%d', time.localtime(a)))\n"
        "print('%.3f %.3f' % (a, time.time()))\n";
    const std::string out =
        commandOutput("env " + fakeTimeEnvironment("1994-06-10 12:00:00") + " /usr/bin/python3 -c " + shellQuote(script));
    const std::string day = out.substr(0, out.find('\n'));
    EXPECT_EQ(day, "1994-06-10") << out;
    double first = 0, second = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + day.size() + 1, "%lf %lf", &first, &second), 2) << out;
    EXPECT_GE(second - first, 0.199) << out;  // both printed to the millisecond
    EXPECT_LT(second - first, 30) << out;
}

// A test killed outside its destructors: the driver's watcher still ends the
// tmux server (and the program in it) and removes the test's directory.
TEST(TerminalEndToEnd, KilledTestLeavesNoServerNorDirectory) {
    if (!haveCommand("tmux")) GTEST_SKIP() << "tmux is not installed";
    const fs::path dir = makeTestDir();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        TmuxTerminal t(dir);
        const std::string socket = t.ok() ? t.socketPath() : "";
        (void)!write(fds[1], socket.data(), socket.size());
        close(fds[1]);
        t.run("sleep 600");  // a program still running when the test dies
        raise(SIGKILL);
    }
    close(fds[1]);
    char buf[256];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_GT(n, 0) << "the child's terminal did not start";
    const fs::path socket(std::string(buf, static_cast<std::size_t>(n)));
    // The server's command line names its socket.
    const std::string alive = "pgrep -f " + shellQuote("[t]mux -L " + socket.filename().string() + " ") + " >/dev/null";
    auto left = [&] { return fs::exists(dir) || fs::exists(socket) || std::system(alive.c_str()) == 0; };
    for (int i = 0; i < 300 && left(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_NE(std::system(alive.c_str()), 0) << "the server still runs: " << socket;
    std::error_code ec;
    fs::remove_all(dir, ec);
    (void)std::system(("tmux -S " + shellQuote(socket.string()) + " kill-server >/dev/null 2>&1").c_str());
}

}  // namespace
