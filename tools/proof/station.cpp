// One station of the soak and the crash campaign: a process working on the
// tables of a data directory through the program's own routines, with a
// scripted user at a headless console. Each operation is logged when it
// starts and when it ends, one line each, written straight to the file, so a
// kill -9 loses nothing that was logged. duekeep_check replays the logs.
//
//   duekeep_station DATA LOGS --make-data [--firms N] [--bills N]
//   duekeep_station DATA LOGS --id N --ops N [--seed S] [--only KIND] [--timing]
//
// It says "ready" on its output once the tables are open. A "p" on its input
// pauses it between two operations ("paused"), a "g" lets it go on.
//
// KIND: add, key, delete, pay, settings, scan (the bills screen's late-payment
// scan), cleanup (the clean-up runs only when asked for: it needs every table
// to itself).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "store/program.h"
#include "console/console.h"
#include "console/headless.h"
#include "core/keys.h"
#include "dbf/table.h"
#include "screens/entry.h"
#include "screens/payment.h"
#include "store/cleanup.h"
#include "store/due_bills.h"
#include "store/netuse.h"
#include "store/saved_vars.h"
#include "store/stepping.h"
#include "store/tables.h"

using namespace dk;

namespace {

const Date kToday = Date::fromYmd(1994, 6, 15);
// One word each (the logs separate values by blanks), each its own first
// letter (the pick list finds a firm by it).
const char* const kFirmNames[] = {"ALPHA-POWER", "BRAVO-GAS",  "CEDAR-WATER", "DELTA-PHONE",
                                  "ECHO-BANK",   "FOX-CABLE",  "GULF-OIL",    "HARBOR-RENT",
                                  "IVY-SCHOOL",  "JADE-CLINIC", "KILO-CARS",  "LIMA-STORE"};
constexpr int kMaxFirms = int(std::size(kFirmNames));

// Appends whole lines to a log file with one write each.
class Log {
public:
    explicit Log(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
        if (fd_ < 0) throw std::runtime_error("cannot write " + path);
    }
    ~Log() { ::close(fd_); }
    void line(const std::string& s) {
        const std::string l = s + "\n";
        if (::write(fd_, l.data(), l.size()) != ssize_t(l.size())) throw std::runtime_error("log write failed");
    }

private:
    int fd_;
};

// Between two operations the station reads its input without waiting: a "p"
// makes it say "paused" and stand still until a "g". One answer a request,
// whatever the timing.
void pauseWhenAsked() {
    pollfd in{0, POLLIN, 0};
    char c = 0;
    while (::poll(&in, 1, 0) == 1 && (in.revents & POLLIN) && ::read(0, &c, 1) == 1) {
        if (c != 'p') continue;
        std::cout << "paused" << std::endl;
        while (::read(0, &c, 1) == 1 && c != 'g') {
        }
    }
}

std::string cents(Money m) { return std::to_string(m); }

// Money as typed into a "$##,###,###.##" field: the decimals fill the field,
// which then leaves by itself.
std::string typed(Money m) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(m / 100), static_cast<long long>(m % 100));
    return buf;
}

std::string dateDigits(Date d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%02d%04d", d.month(), d.day(), d.year());
    return buf;
}

bool shows(int row, int col, const std::string& text) {
    return con().rowText(row).compare(std::size_t(col), text.size(), text) == 0;
}

// The scripted user: keys queued by the operation, and the answers to the
// windows that come up only at times (busy records, a bill above the firm's
// balance, a firm paid off).
class User : public HeadlessBackend {
public:
    int quits = 0;             // busy dialogs given up in this operation
    char quitArea = 0;         // work area of the last one
    bool quitGone = false;     // the last one was on a record deleted elsewhere
    bool changed = false;      // a change refused: written elsewhere since it was read
    bool notRecorded = false;  // a payment refused as a whole

    void newOperation() {
        quits = 0;
        quitArea = 0;
        quitGone = changed = notRecorded = false;
        retries_ = 0;
        while (pending() > 0) HeadlessBackend::readKey(-1);
    }

    int readKey(int timeoutMs) override {
        if (timeoutMs >= 0) return key::None;  // nobody types during the open retries
        if (busyDialogWaits()) return answerBusy();
        if (shows(12, 12, "REMOVED AT ANOTHER STATION !")) return gone();
        if (shows(12, 12, "CHANGED AT ANOTHER STATION !")) {
            changed = true;
            return key::Enter;
        }
        if (shows(12, 12, "Payment not recorded.")) notRecorded = true;  // the script's key closes it
        if (shows(12, 12, "CLEAR ! TRY NOW !")) {
            retries_ = 0;
            return key::Enter;
        }
        if (shows(12, 4, "The amount you have specified is greater")) return 'K';  // keep it
        if (shows(1, 1, "PAID OFF!!!")) return 'N';  // keep the firm
        return asTyped(HeadlessBackend::readKey(timeoutMs));
    }

private:
    // The script holds letters as meant; with Caps Lock on (the pick lists
    // switch it on) the keyboard would swap them, so the user types them swapped.
    static int asTyped(int k) {
        if (!con().capsLock() || k > 127 || !std::isalpha(k)) return k;
        return std::isupper(k) ? std::tolower(k) : std::toupper(k);
    }
    static constexpr int kRetries = 1500;  // about 3 s of RE-TRY before QUIT
    int retries_ = 0;

    static bool busyDialogWaits() {
        // The menu shows the message of RE-TRY while it waits; QUIT leaves its own.
        return shows(12, 12, "BUSY !:") && shows(24, 0, " TRY TO WRITE RECORD AGAIN ");
    }
    // The table whose record the busy dialog asks for: the bill, or once
    // the bill is held (a payment), its firm.
    static char askedArea() {
        const Table* bills = db().area(billsTable().area);
        return bills && bills->isLocked() ? firmsTable().area : billsTable().area;
    }
    int gone() {
        ++quits;
        quitArea = askedArea();
        quitGone = true;
        return key::Enter;
    }
    int answerBusy() {
        const Table* t = db().area(askedArea());
        const bool gone = t && t->deleted();
        if (!gone && retries_ < kRetries) {
            ++retries_;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return 'R';
        }
        retries_ = 0;
        ++quits;
        quitArea = askedArea();
        quitGone = gone;
        return 'Q';
    }
};

struct Options {
    std::string data, logs;
    bool makeData = false;
    int firms = 12, bills = 40;
    int id = 1, ops = 100;
    unsigned seed = 1;
    std::string only;
    bool timing = false;  // print the payments made and the time they took at the end
};

class Station {
public:
    Station(const Options& o, User& user)
        : o_(o), user_(user), log_(o.logs + "/station" + std::to_string(o.id) + ".log"), rng_(o.seed) {}

    void run() {
        start();
        std::cout << "ready" << std::endl;
        for (op_ = 1; op_ <= o_.ops; ++op_) {
            pauseWhenAsked();
            oneOperation();
        }
        db().closeAll();
        if (o_.timing) std::cout << "payments " << payments_ << " " << paySeconds_ << std::endl;
    }

private:
    const Options& o_;
    User& user_;
    Log log_;
    std::mt19937 rng_;
    int op_ = 0;
    std::optional<BillTables> tables_;  // open from start() on
    Settings settings_;                 // as read at start, and as this station last wrote them
    PickMemory picks_;
    long payments_ = 0;        // closed by this station
    double paySeconds_ = 0;    // spent in them, from the closing window on

    int pick(int n) { return int(rng_() % unsigned(n)); }
    std::string tagOf(char prefix) const { return prefix + std::to_string(o_.id) + "-" + std::to_string(op_); }
    void begin(const std::string& what) { log_.line(std::to_string(o_.id) + " " + std::to_string(op_) + " begin " + what); }
    void end(const std::string& what) { log_.line(std::to_string(o_.id) + " " + std::to_string(op_) + " end " + what); }

    // As the program starts: settings, subjects in F, then C, B, A.
    void start() {
        settings_ = loadSettings(kSettingsFile);
        if (!openShared(subjectsTable()) || !openTables()) throw std::runtime_error("tables busy at start");
    }
    bool openTables() {
        tables_.reset();
        const std::optional<BillTables> t = openBillTables();
        if (t) tables_.emplace(*t);
        return t.has_value();
    }
    Table& bills() { return tables_->bills; }

    std::string chooseKind() {
        if (!o_.only.empty()) return o_.only;
        static const char* const kinds[] = {"pay", "pay", "pay", "pay", "add",      "add", "add",
                                            "add", "key", "key", "delete", "settings", "scan"};
        return kinds[pick(int(std::size(kinds)))];
    }

    void oneOperation() {
        user_.newOperation();
        const std::string kind = chooseKind();
        try {
            if (kind == "pay") pay();
            else if (kind == "add") add();
            else if (kind == "key") keyChange();
            else if (kind == "delete") remove();
            else if (kind == "settings") settings();
            else if (kind == "scan") scan();
            else if (kind == "cleanup") cleanup();
            else throw std::runtime_error("unknown kind " + kind);
            // A payment given up at its first lock leaves its keys unused.
            if (user_.pending() > 0 && user_.quits == 0) leftOver();
        } catch (const ProgramEnd&) {
            // The program would have ended here; the user starts it again.
            end(std::string("programend ") + (screenHas("Net error")      ? "neterror"
                                              : screenHas("Error adding") ? "adderror"
                                                                          : "other"));
            db().closeAll();
            start();
        } catch (const ScriptExhausted&) {
            end("script");
            dumpScreen();
            for (char a : {'A', 'B', 'C', 'F'})
                if (Table* t = db().area(a)) t->unlockAll();
        }
    }

    static bool screenHas(const std::string& text) {
        for (int r = 0; r < kRows; ++r)
            if (con().rowText(r).find(text) != std::string::npos) return true;
        return false;
    }
    void dumpScreen() const {
        std::cerr << "station " << o_.id << " op " << op_ << ": the screen did not follow the script\n";
        for (int r = 0; r < kRows; ++r) std::cerr << con().rowText(r) << "\n";
    }
    void leftOver() {
        log_.line(std::to_string(o_.id) + " " + std::to_string(op_) + " note script-left-over");
        dumpScreen();
    }

    // A live bill with a tag, current in the bills table; false when there is none.
    bool pickBill(std::string& tag) {
        Table& t = bills();
        const std::uint32_t n = t.recCount();
        if (n == 0) return false;
        t.go(1 + std::uint32_t(pick(int(n))));
        if (t.deleted()) t.skip(1);
        if (t.eof()) t.goTop();
        if (t.eof()) return false;
        tag = trimRight(t.str("NOTES"));
        return !tag.empty();
    }

    // Outcome of an operation whose only risk was a busy record.
    std::string lockOutcome() const {
        if (user_.quits == 0) return "ok";
        return user_.quitGone ? "gone" : "busy";
    }

    void pay() {
        std::string tag;
        if (!pickBill(tag)) return add();
        Table& t = bills();
        const Money due = t.num("AMOUNT");
        static const char* const kinds[] = {"full", "over", "carry", "split"};
        const std::string kind = due == 0 ? "full" : kinds[pick(4)];
        Money paid = due;
        if (kind == "over") paid = due + 1 + pick(5000);
        if (kind == "carry" || kind == "split") paid = pick(int(std::min<Money>(due, 1'000'000)));
        begin("pay tag=" + tag + " kind=" + kind + " due=" + cents(due) + " paid=" + cents(paid) +
              " firm=" + trimRight(t.str("CREDITFIRM")));

        user_.keys({key::Enter});  // " Check "
        user_.type("1234");
        user_.keys({key::Enter, key::Enter});  // check number, date paid
        user_.type(typed(paid));
        user_.keys({'Y'});  // the firm shown is the bill's
        if (kind == "carry") user_.keys({'Y'});
        if (kind == "split") {
            user_.keys({'N'});
            user_.type(dateDigits(kToday + 30));
        }
        user_.keys({key::Enter});  // the closing window
        const auto started = std::chrono::steady_clock::now();
        payBill(*tables_);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        if (user_.notRecorded) return end("refused");
        if (user_.quits > 0 && user_.quitArea == 'B') return end("nofirm");
        const std::string outcome = lockOutcome();
        if (outcome == "ok") {
            ++payments_;
            paySeconds_ += took.count();
        }
        end(outcome);
    }

    void add() {
        const std::string tag = tagOf('S');
        const std::string account = tagOf('A');
        const int firm = pick(std::min(o_.firms, kMaxFirms));
        const Money amount = 100 + pick(50000);
        const Date due = kToday + pick(60);
        begin("add tag=" + tag + " firm=" + kFirmNames[firm] + " account=" + account + " amount=" + cents(amount));
        user_.keys({key::Enter});  // name
        user_.type(dateDigits(due));
        user_.keys({kFirmNames[firm][0], key::Enter});  // the firm by its letter
        user_.keys({key::Enter, key::CtrlY});
        user_.type(account);
        user_.keys({key::Enter});
        user_.type(typed(amount));
        user_.keys({'B', key::Enter, key::Enter, key::Enter, key::CtrlY});  // bill total, subject
        user_.type(tag);
        user_.keys({key::Enter});
        billEntry(bills(), tables_->firms, subjectsInUse(), settings_, picks_, true);
        end(lockOutcome());
    }

    void keyChange() {
        std::string tag;
        if (!pickBill(tag)) return add();
        const std::string account = tagOf('K');
        begin("key tag=" + tag + " account=" + account);
        user_.keys({key::Enter, key::Enter, key::Enter, key::Enter, key::CtrlY});
        user_.type(account);
        user_.keys({key::Enter, key::Enter, 'B', key::Enter, key::Enter, key::Enter, key::Enter});
        billEntry(bills(), tables_->firms, subjectsInUse(), settings_, picks_, false);
        // Given up once, the entry still asks again before writing.
        end(user_.changed ? "changed" : user_.quits == 0 ? "ok" : user_.quitGone ? "gone" : "unsure");
    }

    void remove() {
        std::string tag;
        if (!pickBill(tag)) return add();
        begin("delete tag=" + tag);
        user_.keys({'Y', key::Enter});
        VX7DELETE(bills());
        end(lockOutcome());
    }

    // The late-payment scan as on a day within some weeks of the data's
    // today, so that bills move between the two warnings from one scan to
    // the next while other stations pay, delete and change them.
    void scan() {
        const Date day = kToday + pick(70);
        begin("scan day=" + dateDigits(day));
        const int warnDays = settings_.days();
        markDueBills(bills(), findDueBills(bills(), day, warnDays), day, warnDays);
        end(lockOutcome());
    }

    void settings() {
        const std::string owner = tagOf('O');
        begin("settings owner=" + owner);
        settings_.owner = padRight(owner, 20);
        end(saveSettings(kSettingsFile, settings_) ? "ok" : "refused");
    }

    void cleanup() {
        begin("cleanup");
        user_.keys({key::Enter});  // a busy table's notice
        const bool done = INDEXS();
        user_.newOperation();
        if (!openTables()) throw std::runtime_error("tables busy after the clean-up");
        end(done ? "ok" : "busy");
    }
};

// The starting data, logged for the checker: firms with their balances,
// bills tagged in NOTES, one subject, the settings file.
void makeData(const Options& o) {
    Log log(o.logs + "/seed.log");
    std::mt19937 rng(o.seed);
    bool busy = false;
    auto open = [&](const TableDef& d) {
        auto t = Table::open(d.file, true, busy);
        if (!t) throw std::runtime_error(std::string(d.file) + " is busy");
        return t;
    };
    auto finish = [](Table& t, const TableDef& d) {
        t.createIndex(d.mainIndex, d.mainKey);
        if (d.extraIndex) t.createIndex(d.extraIndex, d.extraKey);
    };
    auto firms = open(firmsTable());
    const int nFirms = std::min(o.firms, kMaxFirms);
    for (int i = 0; i < nFirms; ++i) {
        const Money balance = 5'000'000 + Money(rng() % 1'000'000);
        firms->append();
        firms->put("CREDITFIRM", Value(kFirmNames[i]));
        firms->put("ACCOUNT", Value("F" + std::to_string(i)));
        firms->put("BALANCE", Value::num(balance));
        firms->unlock();
        log.line(std::string("0 0 seed firm name=") + kFirmNames[i] + " balance=" + cents(balance));
    }
    finish(*firms, firmsTable());
    auto bills = open(billsTable());
    for (int i = 1; i <= o.bills; ++i) {
        const int f = int(rng() % unsigned(nFirms));
        const Money amount = 100 + Money(rng() % 50000);
        const std::string tag = "SEED-" + std::to_string(i);
        const std::string account = "A0-" + std::to_string(i);
        bills->append();
        bills->put("CREDITFIRM", Value(kFirmNames[f]));
        bills->put("ACCOUNT", Value(account));
        bills->put("AMOUNT", Value::num(amount));
        bills->put("BILLAMOUNT", Value::num(amount));
        bills->put("DUEDATE", Value(kToday + int(rng() % 60)));
        bills->put("STATUS", Value("BALANCE DUE"));
        bills->put("NOTES", Value(tag));
        bills->unlock();
        log.line("0 0 seed bill tag=" + tag + " firm=" + kFirmNames[f] + " account=" + account +
                 " amount=" + cents(amount));
    }
    finish(*bills, billsTable());
    auto subjects = open(subjectsTable());
    subjects->append();
    subjects->put("THESUBJECT", Value("UTILITIES"));
    subjects->unlock();
    finish(*subjects, subjectsTable());
    finish(*open(closedTable()), closedTable());

    Settings s;
    s.warnDays = SavedNumber{400, {}};
    s.owner = padRight("SEED", 20);
    s.checkIn = SavedNumber{100, {}};
    s.checkBalance = SavedNumber{10000, {}};
    if (!saveSettings(kSettingsFile, s)) throw std::runtime_error(std::string("cannot write ") + kSettingsFile);
    log.line("0 0 seed settings owner=SEED");
}

Options parse(int argc, char** argv) {
    if (argc < 3) throw std::runtime_error("usage: duekeep_station DATA LOGS (--make-data | --id N --ops N) ...");
    Options o;
    o.data = std::filesystem::absolute(argv[1]);
    o.logs = std::filesystem::absolute(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--make-data") o.makeData = true;
        else if (a == "--firms") o.firms = std::stoi(next());
        else if (a == "--bills") o.bills = std::stoi(next());
        else if (a == "--id") o.id = std::stoi(next());
        else if (a == "--ops") o.ops = std::stoi(next());
        else if (a == "--seed") o.seed = unsigned(std::stoul(next()));
        else if (a == "--only") o.only = next();
        else if (a == "--timing") o.timing = true;
        else throw std::runtime_error("unknown argument " + a);
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options o = parse(argc, argv);
        std::filesystem::create_directories(o.logs);
        std::filesystem::current_path(o.data);
        if (o.makeData) {
            makeData(o);
            return 0;
        }
        HeadlessSession session(kToday);
        User user;
        user.setToday(kToday);
        con().setBackend(&user);
        Station(o, user).run();
        con().setBackend(&session.be());
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "duekeep_station: " << e.what() << "\n";
        return 2;
    }
}
