#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "os/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <deque>
#include <stdexcept>
#include <string>

#include <ncursesw/curses.h>

#include "core/codepage.h"
#include "core/cp437.h"
#include "os/keyparser.h"
#include "os/term_check.h"
#include "core/keys.h"
#include "os/termcolour.h"

namespace dk {

namespace {

// State the signal handlers need. It belongs to the one live terminal owner
// and is written only while it takes or gives back the terminal.
volatile std::sig_atomic_t gActive = 0;
volatile std::sig_atomic_t gResized = 0;
volatile std::sig_atomic_t gResumed = 0;
int gWake[2] = {-1, -1};
char gRestore[512];
std::size_t gRestoreLen = 0;
char gEnter[512];  // taking the terminal again after a stop
std::size_t gEnterLen = 0;
struct termios gSavedModes;
struct termios gProgModes;  // the program's own modes (raw, no echo)
bool gHaveModes = false;
TerminalBackend::Impl* gOwner = nullptr;

// Meta sends Esc: the terminal's own setting is saved and put back (where
// saving is not understood, the mode is simply switched off again).
constexpr const char* kMetaEscOn = "\033[?1036s\033[?1036h";
constexpr const char* kMetaEscOff = "\033[?1036l\033[?1036r";
// Signals that end the program: the terminal is given back first. The
// faults are here too, so even a crash leaves a usable terminal.
constexpr int kFatalSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGABRT,
                                 SIGSEGV, SIGBUS,  SIGFPE,  SIGILL};

void writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= std::size_t(w);
    }
}

// Async-signal-safe restore: precomputed bytes and the saved tty modes.
void restoreFromSignal() {
    if (!gActive) return;
    gActive = 0;
    writeAll(STDOUT_FILENO, gRestore, gRestoreLen);
    if (gHaveModes) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
}

extern "C" void onFatalSignal(int sig) {
    restoreFromSignal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void wake() {
    if (gWake[1] >= 0) {
        char b = 'w';
        [[maybe_unused]] ssize_t n = ::write(gWake[1], &b, 1);
    }
}

extern "C" void onResize(int) {
    int saved = errno;
    gResized = 1;
    wake();
    errno = saved;
}

// Ctrl-Z (raised by the key reader) or a stop sent from outside: the
// terminal goes back to the shell, the process stops; on `fg` the key
// reader takes the terminal again and draws the whole screen.
extern "C" void onStop(int) {
    int saved = errno;
    const bool wasActive = gActive != 0;
    restoreFromSignal();
    struct sigaction dfl {}, ours {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, &ours);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);  // stops here until continued
    sigaction(SIGTSTP, &ours, nullptr);
    if (wasActive) {
        gResumed = 1;
        wake();
    }
    errno = saved;
}

// Continued after a stop we did not see coming (SIGSTOP): the shell has
// had the terminal, so its modes are set again and the screen drawn anew.
extern "C" void onContinue(int) {
    int saved = errno;
    if (gActive && gHaveModes) tcsetattr(STDIN_FILENO, TCSANOW, &gProgModes);
    gResized = 1;
    wake();
    errno = saved;
}

extern "C" void restoreAtExit() { restoreTerminal(); }

void appendBytes(char* to, std::size_t& len, std::size_t cap, const char* s) {
    std::size_t n = std::strlen(s);
    if (len + n < cap) {
        std::memcpy(to + len, s, n);
        len += n;
    }
}

void appendCap(char* to, std::size_t& len, std::size_t cap, const char* name) {
    char* s = tigetstr(const_cast<char*>(name));
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
    appendBytes(to, len, cap, s);
}

// The character set the terminal is spoken to in: UTF-8, or the single-byte
// set of the locale (its upper half as Unicode, 0 where undefined).
struct Charset {
    bool utf8 = true;
    UpperHalf upper{};
};
Charset gCharset;

bool namesUtf8(const char* cs) { return std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0; }

// Follows the locale's character set: UTF-8, or a single-byte set such as
// ISO-8859-1, in which ncursesw writes and the keys arrive. The C locale
// says nothing about the terminal, and gets UTF-8. Other multibyte sets are
// refused: the key parser reads UTF-8 or single bytes.
void chooseLocale() {
    // Only the character type: numbers and dates keep the C rules.
    std::setlocale(LC_CTYPE, "");
    const char* cs = nl_langinfo(CODESET);
    gCharset = Charset{};
    if (cs && namesUtf8(cs)) return;
    if (!cs || std::strcmp(cs, "ANSI_X3.4-1968") == 0) {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
            if (std::setlocale(LC_CTYPE, name)) return;
        return;
    }
    if (MB_CUR_MAX != 1)
        throw std::runtime_error(std::string("the locale's character set ") + cs +
                                 " is not one DUEKEEP! can use: choose a UTF-8 locale (LANG=C.UTF-8)"
                                 " or a single-byte one such as ISO-8859-1");
    gCharset.utf8 = false;
    const auto upper = upperHalfOfCharset(cs);
    if (!upper) throw std::runtime_error(std::string("no converter for the character set ") + cs);
    gCharset.upper = *upper;
}

// Input in the locale's single-byte set, as the UTF-8 the key parser reads.
std::string inputAsUtf8(std::string_view bytes) {
    if (gCharset.utf8) return std::string(bytes);
    std::string out;
    for (const char ch : bytes) {
        const std::uint8_t b = std::uint8_t(ch);
        if (b < 0x80) out += ch;
        else if (gCharset.upper[b - 128]) appendUtf8(out, gCharset.upper[b - 128]);
    }
    return out;
}

// A code page 437 glyph the locale's set lacks, drawn with the terminal's
// line-drawing set or a stand-in.
chtype standIn(std::uint8_t ch) {
    switch (ch) {
    case 0xB3: case 0xBA: return ACS_VLINE;
    case 0xC4: case 0xCD: return ACS_HLINE;
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return ACS_ULCORNER;
    case 0xBF: case 0xBB: case 0xB8: case 0xB7: return ACS_URCORNER;
    case 0xC0: case 0xC8: case 0xD4: case 0xD3: return ACS_LLCORNER;
    case 0xD9: case 0xBC: case 0xBE: case 0xBD: return ACS_LRCORNER;
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return ACS_LTEE;
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return ACS_RTEE;
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return ACS_TTEE;
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return ACS_BTEE;
    case 0xC5: case 0xCE: case 0xD8: case 0xD7: return ACS_PLUS;
    case 0xB0: case 0xB1: case 0xB2: return ACS_CKBOARD;
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: return ACS_BLOCK;
    default: return '?';
    }
}

// NO_COLOR set to anything but the empty text asks for no colours.
bool noColourAsked() {
    const char* v = std::getenv("NO_COLOR");
    return v != nullptr && *v != '\0';
}

// The same for text printed on the terminal's normal screen.
char asciiStandIn(std::uint8_t ch) {
    if (ch == 0xC4 || ch == 0xCD) return '-';
    if (ch == 0xB3 || ch == 0xBA) return '|';
    if (ch >= 0xB0 && ch <= 0xB2) return '#';
    if (ch >= 0xDB && ch <= 0xDF) return '#';
    if (ch >= 0xB4 && ch <= 0xDA) return '+';
    return '?';
}

}  // namespace

std::string textForTerminal(std::string_view cp437) {
    if (gCharset.utf8) return cp437ToUtf8(cp437);
    std::string out;
    for (const char ch : cp437) {
        const std::uint8_t b = std::uint8_t(ch);
        const int inSet = b < 0x80 ? b : wctob(wint_t(cp437ToUnicode(b)));
        out += inSet == EOF ? asciiStandIn(b) : char(inSet);
    }
    return out;
}

struct TerminalBackend::Impl {
    SCREEN* screen = nullptr;
    bool colour = false;
    struct Look {
        attr_t attrs = A_NORMAL;
        short pair = 0;
        bool hidden = false;  // drawn as a blank: not every terminal can hide text
    };
    Look looks[256];

    ScreenImage shown{};
    bool shownValid = false;
    ScreenImage want{};
    int wantRow = 0, wantCol = 0;
    bool wantCursor = true;
    bool haveWant = false;
    int cursorVis = -1;

    bool tooSmall = false;
    int lastRows = 0, lastCols = 0;

    KeyParser parser;
    std::deque<int> keys;
    std::chrono::steady_clock::time_point lastByte{};

    struct sigaction oldActs[std::size(kFatalSignals)]{};
    struct sigaction oldWinch{};
    struct sigaction oldStop{};
    struct sigaction oldCont{};

    void setupColours();
    void drawCell(int r, int c, std::uint8_t ch, std::uint8_t attr);
    void draw();
    void showTooSmall();
    void checkSize(bool force);
    void readInput(int waitMs);
    void restore();
    void resume();
    void releaseSignals();
};

void TerminalBackend::Impl::setupColours() {
    static_assert(COLOR_BLACK == termcolour::Black && COLOR_RED == termcolour::Red &&
                  COLOR_GREEN == termcolour::Green && COLOR_YELLOW == termcolour::Yellow &&
                  COLOR_BLUE == termcolour::Blue && COLOR_MAGENTA == termcolour::Magenta &&
                  COLOR_CYAN == termcolour::Cyan && COLOR_WHITE == termcolour::White);
    const bool useColours = has_colors() && !noColourAsked();
    if (useColours) start_color();
    const int pairs = useColours ? COLOR_PAIRS : 0;
    const ColourDepth depth = colourDepth(useColours, useColours ? COLORS : 0, pairs);
    colour = depth != ColourDepth::Mono;
    for (int a = 0; a < 256; ++a) {
        const TermLook t = termLook(std::uint8_t(a), depth, pairs);
        Look& l = looks[a];
        l.pair = short(t.pair);
        l.attrs = A_NORMAL;
        if (t.bold) l.attrs |= A_BOLD;
        if (t.blink) l.attrs |= A_BLINK;
        if (t.reverse) l.attrs |= A_REVERSE;
        if (t.underline) l.attrs |= A_UNDERLINE;
        l.hidden = t.invisible;
        if (colour && t.pair > 0) init_pair(short(t.pair), short(t.fg), short(t.bg));
    }
}

void TerminalBackend::Impl::drawCell(int r, int c, std::uint8_t ch, std::uint8_t attr) {
    const Look& look = looks[attr];
    wchar_t wc[2] = {look.hidden ? L' ' : wchar_t(cp437ToUnicode(ch)), L'\0'};
    if (!gCharset.utf8 && wc[0] >= 0x80 && wctob(wint_t(wc[0])) == EOF) {
        mvwaddch(stdscr, r, c, standIn(ch) | look.attrs | COLOR_PAIR(look.pair));
        return;
    }
    cchar_t cc;
    setcchar(&cc, wc, look.attrs, look.pair, nullptr);
    mvwadd_wch(stdscr, r, c, &cc);  // the bottom-right cell may report ERR; it is drawn
}

void TerminalBackend::Impl::draw() {
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            const int i = r * kRowBytes + c * 2;
            if (shownValid && shown[i] == want[i] && shown[i + 1] == want[i + 1]) continue;
            drawCell(r, c, want[i], want[i + 1]);
        }
    shown = want;
    shownValid = true;
    const int vis = wantCursor ? 1 : 0;
    if (vis != cursorVis) {
        curs_set(vis);
        cursorVis = vis;
    }
    wmove(stdscr, wantRow, wantCol);
    wrefresh(stdscr);
}

void TerminalBackend::Impl::showTooSmall() {
    werase(stdscr);
    // Whole words a line, as far as the terminal is wide.
    const std::string msg = "DUEKEEP! needs a terminal of at least 80x25; this one is " +
                            std::to_string(lastCols) + "x" + std::to_string(lastRows) + ".";
    int row = 0;
    std::string line;
    auto put = [&] {
        if (row < lastRows) mvwaddnstr(stdscr, row++, 0, line.c_str(), lastCols);
        line.clear();
    };
    std::size_t at = 0;
    while (at < msg.size()) {
        std::size_t end = msg.find(' ', at);
        if (end == std::string::npos) end = msg.size();
        const std::string word = msg.substr(at, end - at);
        if (!line.empty() && int(line.size() + 1 + word.size()) > lastCols) put();
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    put();
    curs_set(0);
    cursorVis = 0;
    wrefresh(stdscr);
    shownValid = false;
}

// Takes in a size change and shows the screen again, or the size notice.
void TerminalBackend::Impl::checkSize(bool force) {
    if (gResized) {
        gResized = 0;
        struct winsize ws {};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
            resizeterm(ws.ws_row, ws.ws_col);
        force = true;
    }
    if (!force) return;
    lastRows = getmaxy(stdscr);
    lastCols = getmaxx(stdscr);
    tooSmall = lastRows < kRows || lastCols < kCols;
    if (tooSmall) {
        showTooSmall();
        return;
    }
    clearok(curscr, TRUE);
    werase(stdscr);
    shownValid = false;
    if (haveWant) draw();
}

// Waits up to waitMs (-1: for ever) for input or a resize and decodes it.
void TerminalBackend::Impl::readInput(int waitMs) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {gWake[0], POLLIN, 0}};
    int rc = poll(fds, 2, waitMs);
    if (rc < 0) return;  // a signal; the caller looks again
    if (fds[1].revents & POLLIN) {
        char junk[64];
        while (::read(gWake[0], junk, sizeof junk) > 0) {
        }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[256];
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
            for (int k : parser.feed(inputAsUtf8(std::string_view(buf, std::size_t(n))))) keys.push_back(k);
            lastByte = std::chrono::steady_clock::now();
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            // The terminal went away: nobody can answer any more.
            restoreTerminal();
            std::exit(1);
        }
    }
}

void TerminalBackend::Impl::restore() {
    if (!gActive) return;
    endwin();
    gActive = 0;
    std::fputs(kMetaEscOff, stdout);
    std::fflush(stdout);
}

// Back from a stop: the program's modes, the alternate screen and Alt as
// Esc again, and the whole screen drawn anew at the terminal's size now.
void TerminalBackend::Impl::resume() {
    gResumed = 0;
    if (gHaveModes) tcsetattr(STDIN_FILENO, TCSANOW, &gProgModes);
    writeAll(STDOUT_FILENO, gEnter, gEnterLen);
    gActive = 1;
    parser = KeyParser{};
    cursorVis = -1;
    gResized = 1;
    checkSize(true);
}

// The handlers found at start-up go back; the resize wake-up pipe is closed.
void TerminalBackend::Impl::releaseSignals() {
    sigaction(SIGTSTP, &oldStop, nullptr);
    sigaction(SIGCONT, &oldCont, nullptr);
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &oldActs[i], nullptr);
    sigaction(SIGWINCH, &oldWinch, nullptr);
    ::close(gWake[0]);
    ::close(gWake[1]);
    gWake[0] = gWake[1] = -1;
}

TerminalBackend::TerminalBackend() : impl_(std::make_unique<Impl>()) {
    if (gOwner) throw std::runtime_error("the terminal is already taken");
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        throw std::runtime_error("DUEKEEP! must be run in a terminal");
    chooseLocale();
    if (const std::string problem = fullScreenProblem(); !problem.empty()) throw std::runtime_error(problem);
    gHaveModes = tcgetattr(STDIN_FILENO, &gSavedModes) == 0;
    if (pipe2(gWake, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");

    // Our handlers go in first, so the curses library leaves these signals to us.
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onFatalSignal;
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
        sigaction(kFatalSignals[i], &sa, &impl_->oldActs[i]);
    sa.sa_handler = onResize;
    sigaction(SIGWINCH, &sa, &impl_->oldWinch);
    sa.sa_handler = onContinue;
    sigaction(SIGCONT, &sa, &impl_->oldCont);
    sa.sa_handler = onStop;
    sigaction(SIGTSTP, &sa, &impl_->oldStop);

    impl_->screen = newterm(nullptr, stdout, stdin);
    if (!impl_->screen) {
        impl_->releaseSignals();
        throw std::runtime_error("cannot use this terminal (is TERM set?)");
    }
    set_term(impl_->screen);
    raw();
    noecho();
    nonl();
    keypad(stdscr, FALSE);  // raw bytes: the key parser decodes them
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    typeahead(-1);  // every flush completes, even with keys typed ahead
    impl_->setupColours();

    gRestoreLen = 0;
    appendCap(gRestore, gRestoreLen, sizeof gRestore, "sgr0");
    appendCap(gRestore, gRestoreLen, sizeof gRestore, "cnorm");
    appendCap(gRestore, gRestoreLen, sizeof gRestore, "rmcup");
    appendBytes(gRestore, gRestoreLen, sizeof gRestore, kMetaEscOff);
    gEnterLen = 0;
    appendCap(gEnter, gEnterLen, sizeof gEnter, "smcup");
    appendBytes(gEnter, gEnterLen, sizeof gEnter, kMetaEscOn);
    if (gHaveModes) tcgetattr(STDIN_FILENO, &gProgModes);

    gOwner = impl_.get();
    gActive = 1;
    static bool atexitDone = false;
    if (!atexitDone) {
        std::atexit(restoreAtExit);
        atexitDone = true;
    }
    std::fputs(kMetaEscOn, stdout);
    std::fflush(stdout);
    impl_->checkSize(true);
}

TerminalBackend::~TerminalBackend() {
    impl_->restore();
    delscreen(impl_->screen);
    impl_->releaseSignals();
    gOwner = nullptr;
}

void TerminalBackend::present(const ScreenImage& cells, int cursorRow, int cursorCol, bool cursorOn) {
    Impl& m = *impl_;
    m.want = cells;
    m.wantRow = std::clamp(cursorRow, 0, kRows - 1);
    m.wantCol = std::clamp(cursorCol, 0, kCols - 1);
    m.wantCursor = cursorOn;
    m.haveWant = true;
    m.checkSize(false);
    if (!m.tooSmall) m.draw();
}

int TerminalBackend::readKey(int timeoutMs) {
    using clock = std::chrono::steady_clock;
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    Impl& m = *impl_;
    const auto start = clock::now();
    bool looked = false;  // a zero wait still takes in what has arrived
    for (;;) {
        if (gResumed) m.resume();
        m.checkSize(false);
        while (!m.keys.empty()) {
            int k = m.keys.front();
            m.keys.pop_front();
            if (k == KeyParser::kSuspend) {
                wrefresh(stdscr);  // whatever is pending goes out before the shell comes back
                raise(SIGTSTP);
                break;
            }
            if (!m.tooSmall) return k;  // keys typed at the size notice are dropped
        }
        if (gResumed) continue;
        const auto now = clock::now();
        int waitMs = -1;
        if (timeoutMs >= 0) {
            int left = timeoutMs - int(duration_cast<milliseconds>(now - start).count());
            if (left <= 0 && looked && !m.parser.pending()) return key::None;
            waitMs = std::max(left, 0);
        }
        if (m.parser.pending()) {
            int quiet = int(duration_cast<milliseconds>(now - m.lastByte).count());
            if (quiet >= KeyParser::kEscDelayMs) {
                for (int k : m.parser.idle(quiet)) m.keys.push_back(k);
                continue;
            }
            int escLeft = KeyParser::kEscDelayMs - quiet;
            waitMs = waitMs < 0 ? escLeft : std::min(waitMs, escLeft);
        }
        m.readInput(waitMs);
        looked = true;
    }
}

void TerminalBackend::clearTypeahead() {
    Impl& m = *impl_;
    m.keys.clear();
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    char buf[256];
    while (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
        if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) break;
    }
    m.parser = KeyParser{};
}

void TerminalBackend::tone(int, int) {
    // The bell once; its length is not waited for.
    beep();
}

void TerminalBackend::pauseMs(int ms) {
    if (ms <= 0) return;
    timespec ts{ms / 1000, long(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

Date TerminalBackend::today() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return Date::fromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

int TerminalBackend::secondsOfDay() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

bool TerminalBackend::colourDisplay() { return impl_->colour; }

void restoreTerminal() {
    if (gOwner)
        gOwner->restore();
    else
        restoreFromSignal();
}

}  // namespace dk
