// Drives the real program in a real terminal: a tmux server of its own on a
// private socket, one 80x25 window with a clean shell, keys sent with
// send-keys and the screen read with capture-pane.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace dk::testsupport {

inline bool haveCommand(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// s as one word for /bin/sh.
inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// What cmd writes to its standard output.
inline std::string commandOutput(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

inline bool contains(const std::string& s, const std::string& t) { return s.find(t) != std::string::npos; }

// Debian's libfaketime preload library, or empty when it is not installed.
// Preloaded directly: the faketime wrapper makes a named semaphore per pid
// that a killed run leaves behind, and a later run with the same pid fails.
inline std::string fakeTimeLibrary() {
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib/i386-linux-gnu",
                            "/usr/lib64", "/usr/lib"}) {
        const std::filesystem::path p = std::filesystem::path(dir) / "faketime" / "libfaketime.so.1";
        std::error_code ec;
        if (std::filesystem::exists(p, ec)) return p.string();
    }
    return {};
}

// How much faster than real time the preloaded clock runs. The program's
// pauses (three seconds after a printer test, the steps of a falling window)
// and its waits then take a tenth of the time; a test's few seconds are a
// minute or less of the program's day.
constexpr int kClockRate = 10;

// The environment assignments that start a program with its clock running
// from when ("1994-06-10 12:00:00") at kClockRate.
inline std::string fakeTimeEnvironment(const std::string& when) {
    return "LD_PRELOAD=" + shellQuote(fakeTimeLibrary()) + " FAKETIME=" +
           shellQuote("@" + when + " x" + std::to_string(kClockRate));
}

class TmuxTerminal {
public:
    // The shell starts in dir with an empty environment but for HOME, PATH,
    // TERM and LANG.
    explicit TmuxTerminal(const std::filesystem::path& dir) {
        // Never the user's server: a socket named for this process and object.
        socket_ = "dk_e2e_" + std::to_string(getpid()) + "_" +
                  std::to_string(reinterpret_cast<std::uintptr_t>(this));
        const std::string cmd = "tmux -L " + socket_ + " -f /dev/null new-session -d -s dk -x 80 -y 25 -c " +
                                shellQuote(dir.string()) + " 'env -i HOME=" + shellQuote(dir.string()) +
                                " PATH=/usr/bin:/bin TERM=screen LANG=C.UTF-8 bash --norc --noprofile +o history'";
        ok_ = std::system(cmd.c_str()) == 0;
        if (ok_) {
            tmux("set-option -t dk status off");
            socketPath_ = commandOutput("tmux -L " + socket_ + " display-message -p '#{socket_path}'");
            while (!socketPath_.empty() && socketPath_.back() == '\n') socketPath_.pop_back();
            watchThisProcess(dir);
        }
    }
    // The server goes with the object, whatever became of it, and so does
    // its socket file. The shell keeps no history, so it leaves nothing
    // behind in the directory either.
    ~TmuxTerminal() {
        tmux("kill-server");
        std::error_code ec;
        if (!socketPath_.empty()) std::filesystem::remove(socketPath_, ec);
    }
    TmuxTerminal(const TmuxTerminal&) = delete;
    TmuxTerminal& operator=(const TmuxTerminal&) = delete;

    // A killed test runs no destructor: a hidden window waits for this
    // process to end and then removes the directory and the socket file, and
    // ends the server (and with it the program under test) last, by its pid:
    // the end of the server hangs up on the watcher too, and the server
    // leaves its socket file behind. A normal end kills the server first,
    // and the watcher with it.
    void watchThisProcess(const std::filesystem::path& dir) {
        const std::string server = commandOutput("tmux -L " + socket_ + " display-message -p '#{pid}'");
        const std::string watcher = "tail -s 0.1 --pid=" + std::to_string(getpid()) + " -f /dev/null; rm -rf " +
                                    shellQuote(dir.string()) + "; rm -f " + shellQuote(socketPath_) + "; kill " +
                                    std::to_string(std::atol(server.c_str()));
        tmux("new-window -d -t dk: " + shellQuote(watcher));
    }

    bool ok() const { return ok_; }
    const std::string& socket() const { return socket_; }
    const std::string& socketPath() const { return socketPath_; }
    void tmux(const std::string& args) {
        (void)std::system(("tmux -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
    }
    // Keys in send-keys words ("Enter", "Escape", "M-c", text).
    void send(const std::string& keys) { tmux("send-keys -t dk " + keys); }
    // A shell command line, typed as it is and entered.
    void run(const std::string& line) { send(shellQuote(line) + " Enter"); }
    // The ready-to-run program of the shell's directory with the clock set to
    // when ("1994-06-10 12:00:00"); env: assignments put before it. The same
    // line prints DK_DONE_ and the exit status when it ends: a command typed
    // after the last key could reach the program still reading, and be lost.
    void startDuekeep(const std::string& when, const std::string& args = "", const std::string& env = "") {
        run((env.empty() ? "" : env + " ") + fakeTimeEnvironment(when) + " ./duekeep" +
            (args.empty() ? "" : " " + args) + "; echo DK_DONE_$?");
    }
    std::string screen() { return commandOutput("tmux -L " + socket_ + " capture-pane -p -t dk"); }
    // The screen with its colours and attributes as escape sequences.
    std::string screenWithAttributes() { return commandOutput("tmux -L " + socket_ + " capture-pane -e -p -t dk"); }
    // Waits until every text shows (up to a generous limit); the last capture.
    std::string waitFor(const std::vector<std::string>& texts) {
        return waitUntil([&](const std::string& s) {
            return std::all_of(texts.begin(), texts.end(), [&](const std::string& t) { return contains(s, t); });
        });
    }
    // Waits until none of the texts shows (up to the same limit); the last
    // capture. A text that stays on the screen behind a window says nothing
    // of whether the window is gone.
    std::string waitUntilGone(const std::vector<std::string>& texts) {
        return waitUntil([&](const std::string& s) {
            return std::none_of(texts.begin(), texts.end(), [&](const std::string& t) { return contains(s, t); });
        });
    }
    // Captures the screen every 50 ms until done(screen) holds, for 10 s at
    // most; the last capture.
    template <class Done>
    std::string waitUntil(Done done) {
        std::string s;
        for (int i = 0; i < 200; ++i) {
            s = screen();
            if (done(s)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return s;
    }
    // waitFor, with a test failure for each text that never showed.
    std::string expectToShow(const std::vector<std::string>& texts) {
        const std::string s = waitFor(texts);
        for (const std::string& t : texts)
            if (!contains(s, t)) ADD_FAILURE() << "never showed: " << t << "\n" << s;
        return s;
    }

private:
    std::string socket_, socketPath_;
    bool ok_ = false;
};

}  // namespace dk::testsupport
