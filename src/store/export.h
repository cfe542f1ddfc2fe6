// The runs without a screen: a table as CSV, the open bills as an
// iCalendar, the due bills as text lines. Each needs the password and
// writes nothing to the tables.
#pragma once
#include <ctime>
#include <ostream>
#include <string>

#include "core/value.h"
#include "dbf/table.h"
#include "store/tables.h"

namespace dk {

enum class ExportKind { Csv, Ics, Due };

struct ExportRequest {
    ExportKind kind = ExportKind::Csv;
    std::string csvTable;  // bills, firms, closed or subjects (Csv only)
};

// The table a CSV name stands for, or nullptr.
const TableDef* csvTableNamed(const std::string& name);
// The names csvTableNamed knows, for messages: "bills|firms|closed|subjects".
const char* csvTableNames();

// RFC 4180: a header of the field names, then every record not deleted in
// file order; CRLF line ends, UTF-8 text without its padding, numbers as
// plain decimals, dates as YYYY-MM-DD, a blank field empty.
void writeCsv(Table& t, std::ostream& out);

// RFC 5545: one all-day event a bill with a due date, stamped now (UTC).
void writeIcs(Table& bills, std::time_t now, std::ostream& out);

// The bills the due-bills check lists (store/due.h), earliest due first,
// one line each: due date, amount, firm, account, warning. Marks nothing.
void writeDueList(Table& bills, Date today, long warnDays, std::ostream& out);

// Checks the password, opens what the request reads (shared, read only in
// effect) and writes it to out; problems go to err. An exit status:
// kExitOk, or kExitFailed for a wrong password or a missing, busy or
// damaged file.
int runExport(const ExportRequest& request, const std::string& password, Date today, std::time_t now,
              std::ostream& out, std::ostream& err);

}  // namespace dk
