// The printer: positioned output in the DOS printer stream (CR LF line ends,
// form feed on eject). Destination:
//   DUEKEEP_PRINTER=<path>  a file or device; each run is appended to it.
//                           Ready when it opens for appending (or, not
//                           there yet, its directory is writable).
//   DUEKEEP_PRINTER_ENCODING=UTF-8  the run is written as UTF-8 (a file to
//                           be read on a modern system); otherwise as code
//                           page 437 bytes, what a printer device takes.
//   not set                 the system spooler: ready when `lpstat -d` names a
//                           default destination and `lpstat -a` says it is
//                           accepting jobs, and `lpstat -p` does not call it
//                           disabled; a run goes to `lp` as UTF-8.
// A print run (begin .. end) is one job; say() and eject() outside a run
// send nothing.
#pragma once
#include <string>
#include <string_view>

namespace dk {

class Printer {
public:
    static Printer& instance();
    // Ready test, answered at once.
    bool ready();
    // Start a print run; output collects until end(). Returns false (and
    // sends nothing) when not ready.
    bool begin();
    // Place text at a printer row and column: a lower row by CR LF pairs, a
    // column to the right by blanks, to the left by CR and blanks; a row above
    // the current one ejects first (form feed, CR) and starts at row 0.
    // No line is wider than the page: trailing blanks are not sent, text
    // that would pass column 80 moves left as far as the line allows, and
    // what still does not fit is cut. Control bytes in text print as '?'.
    static constexpr int kPageWidth = 80;
    void say(int row, int col, std::string_view text);
    void eject();  // form feed and CR; row and column back to 0
    int prow() const { return row_; }
    int pcol() const { return col_; }
    // Send the run to its destination. Returns false when it could not be written.
    bool end();
    bool active() const { return active_; }
    // For tests: the bytes of the last finished run.
    const std::string& lastRun() const { return last_; }

private:
    Printer() = default;
    std::string buf_, last_;
    int row_ = 0, col_ = 0;
    bool active_ = false;
};

}  // namespace dk
