// The due bills as text lines, for a login shell or a cron job.
#include <algorithm>

#include "store/due_bills.h"
#include "store/export.h"
#include "store/export_text.h"

namespace dk {

void writeDueList(Table& bills, Date today, long warnDays, std::ostream& out) {
    struct Line {
        Date due;
        std::string text;
    };
    std::vector<Line> lines;
    // The check's own pass and rule; its order (firm and account) is kept
    // among bills due on one day.
    for (const DueBill& b : findDueBills(bills, today, warnDays)) {
        bills.go(b.recno);
        std::string firm = textOf(bills, "CREDITFIRM");
        const std::string account = textOf(bills, "ACCOUNT");
        if (!account.empty()) firm += " (" + account + ")";
        const Date due = bills.date("DUEDATE");
        lines.push_back({due, (due.blank() ? std::string("no date   ") : due.text()) + "  " + numText(bills.num("AMOUNT"), 12, 2) + "  " + firm + "  " + b.state});
    }
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.due < b.due; });
    for (const Line& l : lines) out << l.text << '\n';
}

}  // namespace dk
