// Replays the logs of duekeep_station against the tables they worked on and
// says what does not add up:
//   lost        a committed record or payment that is not there
//   duplicated  a bill twice, a closed record no payment accounts for, a bill
//               paid or deleted twice
//   torn        a record whose fields are not what its operations wrote
//   notwhole    an operation left half done (a bill still open after its
//               payment was recorded, or changed by a payment never recorded)
//   money       firm balance + payments recorded differs from the start
//   stale       an index, walked as every station walks it, out of step with
//               its table
//   settings    a settings file that is unreadable or holds a value nobody wrote
//   ended       operations that ended the program (a refused append)
// An operation a station began but never ended (killed, or the program ended)
// may have happened or not, but only whole.
//
//   duekeep_check DATA LOGS [--allow-litter]
// Exit status 0 when everything adds up (litter, blank records left by
// crashed appends and stray temporary files, counts only without
// --allow-litter).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dbf/table.h"
#include "store/saved_vars.h"
#include "store/tables.h"

using namespace dk;
namespace fs = std::filesystem;

namespace {

// One operation of one station as its log lines tell it.
struct Op {
    std::string station, kind;
    std::map<std::string, std::string> arg;
    std::string outcome;  // empty: begun, never ended
    std::string get(const std::string& k) const {
        auto it = arg.find(k);
        return it == arg.end() ? std::string() : it->second;
    }
    Money money(const std::string& k) const { return std::stoll(get(k)); }
    bool inFlight() const {
        return outcome.empty() || outcome == "script" || outcome.rfind("programend", 0) == 0;
    }
    bool committed() const { return outcome == "ok" || (kind == "pay" && outcome == "nofirm"); }
    bool mayHaveHappened() const { return committed() || inFlight() || outcome == "unsure"; }
};

struct Logs {
    std::vector<Op> ops;  // seed entries first
    std::map<std::string, int> outcomes;  // "kind outcome" -> count
    int notes = 0;  // the screen did not follow a station's script
    int ended = 0;  // the program ended (a refused append's "Net error")
};

void readLog(const fs::path& file, Logs& logs, std::map<std::string, std::size_t>& open) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string station, opNo, what;
        words >> station >> opNo >> what;
        const std::string id = file.filename().string() + "/" + station + "/" + opNo;
        if (what == "note") {
            ++logs.notes;
            continue;
        }
        Op op;
        std::string w;
        if (what == "seed" || what == "begin") {
            op.station = station;
            words >> op.kind;
            while (words >> w) {
                const auto eq = w.find('=');
                if (eq != std::string::npos) op.arg[w.substr(0, eq)] = w.substr(eq + 1);
            }
            if (what == "seed") op.outcome = "ok";
            open[id] = logs.ops.size();
            logs.ops.push_back(op);
        } else if (what == "end" && open.count(id)) {
            Op& o = logs.ops[open[id]];
            words >> o.outcome;
            if (words >> w) o.outcome += " " + w;
        }
    }
}

Logs readLogs(const fs::path& dir) {
    Logs logs;
    std::map<std::string, std::size_t> open;
    readLog(dir / "seed.log", logs, open);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".log" && e.path().filename() != "seed.log") files.push_back(e.path());
    for (const fs::path& f : files) readLog(f, logs, open);
    for (const Op& o : logs.ops) {
        if (o.outcome == "script") ++logs.notes;
        if (o.outcome.rfind("programend", 0) == 0) ++logs.ended;
        if (o.kind != "firm" && o.kind != "bill")
            ++logs.outcomes[o.kind + " " + (o.outcome.empty() ? "in-flight" : o.outcome)];
    }
    return logs;
}

using Record = std::map<std::string, Value>;

// Every live record of a table, walked in its main index order as a station
// walks it. stale counts an index that does not give every live record once,
// in ascending key then record number.
struct TableRead {
    std::vector<Record> records;
    bool stale = false;
};

std::string keyOf(const Table& t, const std::string& expr) {
    std::string key, name;
    std::istringstream parts(expr);
    while (std::getline(parts, name, '+')) {
        const std::string field = upper(name);
        const Value v = t.get(field);
        key += v.isDate() ? v.date().dtos() : t.str(field);
    }
    return key;
}

TableRead readTable(const TableDef& def) {
    bool busy = false;
    auto t = Table::open(def.file, false, busy);
    if (!t) throw std::runtime_error(std::string(def.file) + " is busy");
    TableRead r;
    std::size_t live = 0;
    t->scan([&](const Table&) { ++live; });
    t->setIndex(def.mainIndex);
    std::string lastKey;
    std::uint32_t lastRec = 0;
    for (t->goTop(); !t->eof(); t->skip(1)) {
        const std::string key = keyOf(*t, def.mainKey);
        if (!r.records.empty() && (key < lastKey || (key == lastKey && t->recno() <= lastRec))) r.stale = true;
        lastKey = key;
        lastRec = t->recno();
        Record rec;
        for (const FieldDef& f : t->fields()) rec[f.name] = t->get(f.name);
        r.records.push_back(std::move(rec));
        if (r.records.size() > live) break;  // an index that loops
    }
    if (r.records.size() != live) r.stale = true;
    return r;
}

std::string text(const Record& r, const char* f) { return trimRight(r.at(f).text()); }

struct Figures {
    int lost = 0, duplicated = 0, torn = 0, notWhole = 0, litter = 0, stale = 0, settings = 0;
    Money money = 0;
    int firmsOff = 0;
    std::vector<std::string> details;
    void fault(int& counter, const std::string& what) {
        ++counter;
        if (details.size() < 40) details.push_back(what);
    }
};

std::string statusOf(const Op& pay) {
    const std::string kind = pay.get("kind");
    if (kind == "carry") return "BALANCE- CARRIED OVER";
    if (kind == "split") return "BALANCE- SPLIT PAYMENT";
    const Money over = pay.money("paid") - pay.money("due");
    if (over == 0) return "PAID IN FULL";
    return "OVERPAYMENT OF " + numTrim(over, 2);
}

// What the operations on one bill (one tag: the bill, its split successors
// and their closed records) leave.
struct Lineage {
    const Op* origin = nullptr;
    std::set<std::string> accounts;
    std::vector<const Op*> pays, deletes;
    std::vector<const Record*> live, closed;
};

// Pairs closed records with payments: committed ones must each find theirs,
// those in flight may. Returns the payments that happened.
std::vector<const Op*> matchPayments(const std::string& tag, const Lineage& l, Figures& fig) {
    std::vector<const Record*> left = l.closed;
    std::vector<const Op*> done;
    auto take = [&](const Op* p) {
        for (auto it = left.begin(); it != left.end(); ++it) {
            const Record& c = **it;
            if (c.at("AMOUNT").cents() == p->money("paid") && text(c, "STATUS") == statusOf(*p) &&
                text(c, "CREDITFIRM") == p->get("firm")) {
                left.erase(it);
                return true;
            }
        }
        return false;
    };
    for (const Op* p : l.pays)
        if (p->committed()) {
            if (take(p)) done.push_back(p);
            else fig.fault(fig.lost, tag + ": payment of " + p->get("paid") + " has no closed record");
        }
    for (const Op* p : l.pays)
        if (!p->committed() && take(p)) done.push_back(p);
    for (std::size_t i = 0; i < left.size(); ++i)
        fig.fault(fig.duplicated, tag + ": a closed record no payment accounts for");
    return done;
}

void checkLineage(const std::string& tag, const Lineage& l, Figures& fig,
                  std::map<std::string, Money>& reduced) {
    if (!l.origin) {
        fig.fault(fig.duplicated, tag + ": records of a bill nobody added");
        return;
    }
    const std::vector<const Op*> done = matchPayments(tag, l, fig);
    Money amount = l.origin->money("amount");
    int kills = 0;
    bool split = false;
    for (const Op* p : done) {
        if (p->outcome != "nofirm") reduced[p->get("firm")] += p->money("paid");
        if (p->get("kind") == "split") {
            amount -= p->money("paid");
            split = true;
        } else {
            ++kills;
        }
    }
    bool mayBeGone = false;
    for (const Op* d : l.deletes) {
        if (d->committed()) ++kills;
        else mayBeGone = true;
    }
    if (kills > 1) fig.fault(fig.duplicated, tag + ": paid or deleted " + std::to_string(kills) + " times");
    const std::size_t n = l.live.size();
    if (n > 1) fig.fault(fig.duplicated, tag + ": " + std::to_string(n) + " live bills");
    if (kills > 0) {
        if (n > 0) fig.fault(fig.notWhole, tag + ": still open after it was paid or deleted");
        return;
    }
    if (n == 0) {
        if (l.origin->committed() && !mayBeGone) fig.fault(fig.lost, tag + ": bill missing");
        return;
    }
    const Record& b = *l.live[0];
    const bool amountOk = b.at("AMOUNT").cents() == amount;
    const bool statusOk = text(b, "STATUS") == (split ? "BALANCE- SPLIT PAYMENT" : "BALANCE DUE");
    // A payment in flight that changed the bill but left no closed record.
    for (const Op* p : l.pays)
        if (p->inFlight() && !(amountOk && statusOk))
            return fig.fault(fig.notWhole, tag + ": bill changed by a payment never recorded");
    std::string why;
    if (text(b, "CREDITFIRM") != l.origin->get("firm")) why += " firm";
    if (!l.accounts.count(text(b, "ACCOUNT"))) why += " account";
    if (!statusOk) why += " status";
    if (!amountOk) why += " amount";
    if (!why.empty()) fig.fault(fig.torn, tag + ": wrong" + why);
}

void checkBills(const Logs& logs, const TableRead& bills, const TableRead& closed, const TableRead& firms,
                Figures& fig) {
    std::map<std::string, Lineage> lines;
    std::map<std::string, Money> start;
    for (const Op& o : logs.ops) {
        if (o.kind == "firm") start[o.get("name")] = o.money("balance");
        Lineage& l = lines[o.get("tag")];
        if ((o.kind == "bill" || o.kind == "add") && o.mayHaveHappened()) {
            l.origin = &o;
            l.accounts.insert(o.get("account"));
        }
        if (o.kind == "key" && o.mayHaveHappened()) l.accounts.insert(o.get("account"));
        if (o.kind == "pay" && o.mayHaveHappened()) l.pays.push_back(&o);
        if (o.kind == "delete" && o.mayHaveHappened()) l.deletes.push_back(&o);
    }
    for (const Record& r : bills.records) {
        const std::string tag = text(r, "NOTES");
        if (tag.empty()) fig.fault(fig.litter, "a blank bill");
        else lines[tag].live.push_back(&r);
    }
    for (const Record& r : closed.records) {
        const std::string tag = text(r, "NOTES");
        if (tag.empty()) fig.fault(fig.litter, "a blank closed record");
        else lines[tag].closed.push_back(&r);
    }
    std::map<std::string, Money> reduced;
    for (const auto& [tag, l] : lines)
        if (!tag.empty() && (l.origin || !l.live.empty() || !l.closed.empty())) checkLineage(tag, l, fig, reduced);

    std::map<std::string, Money> now;
    for (const Record& r : firms.records) now[text(r, "CREDITFIRM")] += r.at("BALANCE").cents();
    for (const auto& [firm, balance] : start) {
        const Money diff = balance - reduced[firm] - now[firm];
        if (diff != 0) {
            fig.money += diff < 0 ? -diff : diff;
            fig.fault(fig.firmsOff, firm + ": balance + payments off by " + numTrim(diff, 2));
        }
    }
}

void checkSettings(const Logs& logs, Figures& fig) {
    std::set<std::string> written;
    for (const Op& o : logs.ops)
        if (o.kind == "settings" && o.mayHaveHappened()) written.insert(o.get("owner"));
    try {
        const std::string owner = trimRight(loadSettings(kSettingsFile).ownerName());
        if (!written.count(owner)) fig.fault(fig.settings, "settings hold an owner nobody wrote: " + owner);
    } catch (const std::exception& e) {
        fig.fault(fig.settings, std::string("settings unreadable: ") + e.what());
    }
}

// Files of the data directory that neither the program nor its user keeps:
// temporary files of writes cut short and the like.
void checkStrayFiles(Figures& fig) {
    static const std::set<std::string> kept = {
        "DUEKEEP.DKT", "CARDS.DKT",    "CLOSEOUT.DKT", "SUBJECTS.DKT", "DUEKEEP.SRT",  "CARDS.SRT",
        "CLOSEOUT.SRT", "SUBJECTS.SRT", "MYDATE.SRT",  "CLOSEDAT.SRT", "BILLSET.DTA",  "DUEKEEPP.DTA",
        "DUEKEEP.TXT", "DKINTENT.TAG", "DKINTENT.LOG", "DKINTENT.OLD", "duekeep"};
    for (const auto& e : fs::directory_iterator("."))
        if (!kept.count(e.path().filename().string()))
            fig.fault(fig.litter, "a stray file " + e.path().filename().string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: duekeep_check DATA LOGS [--allow-litter]\n";
        return 2;
    }
    const bool allowLitter = argc > 3 && std::string(argv[3]) == "--allow-litter";
    try {
        const fs::path logDir = fs::absolute(argv[2]);
        fs::current_path(argv[1]);
        const Logs logs = readLogs(logDir);
        Figures fig;
        const TableRead bills = readTable(billsTable()), closed = readTable(closedTable()),
                        firms = readTable(firmsTable()), subjects = readTable(subjectsTable());
        for (const TableRead* t : {&bills, &closed, &firms, &subjects})
            if (t->stale) fig.fault(fig.stale, "an index out of step with its table");
        checkBills(logs, bills, closed, firms, fig);
        checkSettings(logs, fig);
        checkStrayFiles(fig);

        for (const std::string& d : fig.details) std::cout << "  " << d << "\n";
        std::cout << "operations:";
        for (const auto& [what, n] : logs.outcomes) std::cout << " [" << what << "] " << n;
        std::cout << "\nbills " << bills.records.size() << ", closed " << closed.records.size()
                  << ", script notes " << logs.notes << "\n";
        std::cout << "lost=" << fig.lost << " duplicated=" << fig.duplicated << " torn=" << fig.torn
                  << " notwhole=" << fig.notWhole << " money=" << numTrim(fig.money, 2)
                  << " firms-off=" << fig.firmsOff << " stale=" << fig.stale << " settings=" << fig.settings
                  << " litter=" << fig.litter << " ended=" << logs.ended << "\n";
        const bool bad = fig.lost || fig.duplicated || fig.torn || fig.notWhole || fig.money || fig.stale ||
                         fig.settings || logs.notes || logs.ended || (!allowLitter && fig.litter);
        return bad ? 1 : 0;
    } catch (const std::exception& e) {
        std::cerr << "duekeep_check: " << e.what() << "\n";
        return 2;
    }
}
