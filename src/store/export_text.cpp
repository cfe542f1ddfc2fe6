#include "store/export_text.h"

#include <cstdio>

#include "core/codepage.h"

namespace dk {

namespace {
// Padding as other writers leave it: blanks, or NUL bytes.
std::string_view unpadded(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\0')) --end;
    return s.substr(0, end);
}
}  // namespace

std::string isoDate(Date d) {
    if (d.blank()) return {};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year(), d.month(), d.day());
    return buf;
}

// From the bytes as stored, in the table's own code page: nothing is lost
// on the way through code page 437.
std::string textOf(const Table& t, const std::string& field) {
    const std::string image = t.image();
    return codePageToUtf8(unpadded(t.fieldBytes(image, field)), t.codePage());
}

std::string fieldAsText(const Table& t, const FieldDef& f) {
    if (f.type == FieldType::Char) return textOf(t, f.name);
    const std::string raw = t.str(f.name);
    if (unpadded(raw).empty()) return {};
    switch (f.type) {
    case FieldType::Numeric: return numTrim(t.num(f.name), f.decimals);
    case FieldType::Date: return isoDate(t.date(f.name));
    case FieldType::Logical: return t.get(f.name).logical() ? "T" : "F";
    case FieldType::Char: break;
    }
    return {};
}

}  // namespace dk
