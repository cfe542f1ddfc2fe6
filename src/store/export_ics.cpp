// The open bills with a due date as an RFC 5545 calendar, for a calendar
// program that subscribes to a file a cron job rewrites.
#include <sodium.h>

#include <cstdio>
#include <map>
#include <tuple>

#include "core/cp437.h"
#include "store/export.h"
#include "store/export_text.h"

namespace dk {

namespace {

// TEXT values: backslash, semicolon, comma and line ends escaped.
std::string icsText(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\\' || c == ';' || c == ',') {
            out += '\\';
            out += c;
        } else if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            continue;  // CR LF is one line end
        } else if (c == '\n' || c == '\r') {
            out += "\\n";
        } else if (std::uint8_t(c) < 0x20 || c == 0x7F) {
            out += ' ';  // no control byte in TEXT
        } else {
            out += c;
        }
    }
    return out;
}

// A content line folded at 75 octets (a continuation's leading blank
// counts), never inside a UTF-8 character, ended with CRLF.
void writeLine(std::ostream& out, const std::string& line) {
    std::size_t at = 0;
    std::size_t room = 75;
    for (;;) {
        std::size_t end = std::min(line.size(), at + room);
        while (end < line.size() && end > at && (std::uint8_t(line[end]) & 0xC0) == 0x80) --end;
        out << line.substr(at, end - at) << "\r\n";
        if (end >= line.size()) return;
        out << ' ';
        at = end;
        room = 74;
    }
}

std::string basicDate(Date d) { return d.dtos(); }  // YYYYMMDD

std::string utcStamp(std::time_t now) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// A bill keeps its firm, account, due date and original amount through
// payments carried over and through every pack, while its record number
// changes at each pack: those four make its UID. Bills alike in all four are
// told apart by their order in the file, which a pack keeps.
std::string billUid(const std::string& firm, const std::string& account, Date due, Money original, int nth) {
    std::string key;
    for (const std::string& part : {firm, account, due.dtos(), std::to_string(original), std::to_string(nth)}) {
        key += part;
        key += '\n';
    }
    unsigned char hash[16];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(key.data()), key.size(), nullptr, 0);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return std::string(hex) + "@duekeep";
}

std::string summary(const std::string& firm, const std::string& account, Money amount) {
    std::string s = "Pay " + firm;
    if (!account.empty()) s += " (" + account + ")";
    return s + ": " + numTrim(amount, 2);
}

// Subject, payer and notes, one a line, those that are filled in.
std::string description(const Table& t) {
    std::string d;
    for (const auto& [label, field] : {std::pair{"Subject: ", "SUBJECT"}, {"Paid by: ", "PAIDBY"},
                                       {"Notes: ", "NOTES"}, {"Status: ", "PAIDSTAT"}}) {
        const std::string v = textOf(t, field);
        if (v.empty()) continue;
        if (!d.empty()) d += '\n';
        d += label;
        d += v;
    }
    return d;
}

void writeEvent(const Table& t, const std::string& uid, const std::string& stamp, std::ostream& out) {
    const Date due = t.date("DUEDATE");
    writeLine(out, "BEGIN:VEVENT");
    writeLine(out, "UID:" + uid);
    writeLine(out, "DTSTAMP:" + stamp);
    writeLine(out, "DTSTART;VALUE=DATE:" + basicDate(due));
    writeLine(out, "DTEND;VALUE=DATE:" + basicDate(due + 1));
    writeLine(out, "SUMMARY:" + icsText(summary(textOf(t, "CREDITFIRM"), textOf(t, "ACCOUNT"), t.num("AMOUNT"))));
    const std::string d = description(t);
    if (!d.empty()) writeLine(out, "DESCRIPTION:" + icsText(d));
    writeLine(out, "TRANSP:TRANSPARENT");
    writeLine(out, "END:VEVENT");
}

}  // namespace

void writeIcs(Table& bills, std::time_t now, std::ostream& out) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    const std::string stamp = utcStamp(now);
    writeLine(out, "BEGIN:VCALENDAR");
    writeLine(out, "VERSION:2.0");
    writeLine(out, "PRODID:-//DUEKEEP!//Bills to pay//EN");
    writeLine(out, "CALSCALE:GREGORIAN");
    writeLine(out, "X-WR-CALNAME:Bills to pay");
    std::map<std::tuple<std::string, std::string, std::int32_t, Money>, int> seen;
    bills.scan([&](const Table& t) {
        const Date due = t.date("DUEDATE");
        if (due.blank()) return;
        const std::string firm = t.str("CREDITFIRM"), account = t.str("ACCOUNT");
        const Money original = t.num("BILLAMOUNT");
        const int nth = seen[{firm, account, due.jdn(), original}]++;
        writeEvent(t, billUid(firm, account, due, original, nth), stamp, out);
    });
    writeLine(out, "END:VCALENDAR");
}

}  // namespace dk
