// A table as RFC 4180 CSV.
#include "store/export.h"
#include "store/export_text.h"

namespace dk {

namespace {

// Quoted when it holds a separator, a quote or a line end; quotes doubled.
std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

void writeRow(const std::vector<std::string>& cells, std::ostream& out) {
    for (std::size_t i = 0; i < cells.size(); ++i) out << (i ? "," : "") << csvField(cells[i]);
    out << "\r\n";
}

}  // namespace

void writeCsv(Table& t, std::ostream& out) {
    std::vector<std::string> names;
    for (const FieldDef& f : t.fields()) names.push_back(f.name);
    writeRow(names, out);
    t.scan([&](const Table& rec) {
        std::vector<std::string> cells;
        for (const FieldDef& f : rec.fields()) cells.push_back(fieldAsText(rec, f));
        writeRow(cells, out);
    });
}

}  // namespace dk
