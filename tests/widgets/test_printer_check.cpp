/*
 * Checks VX7CHKPRN, which uses the destination named by DUEKEEP_PRINTER to report whether the
 * printer is ready. It shows a message box with an OK button, waits for a single key and then puts
 * the screen back. A file in the temporary directory counts as ready, while a path inside a
 * missing directory does not. Enter and Esc both close the box.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

#include "core/keys.h"
#include "widgets/printer_check.h"
#include "support/screen_helpers.h"
#include "support/temp_dir.h"

using namespace dk;
using namespace dk::testsupport;

namespace {
// Points the printer at a destination for the life of the object.
class PrinterTarget {
public:
    // The earlier value is kept so the destructor can put it back, which stops one case's
    // destination leaking into later tests.
    explicit PrinterTarget(const std::string& path) {
        if (const char* old = std::getenv("DUEKEEP_PRINTER")) old_ = old;
        setenv("DUEKEEP_PRINTER", path.c_str(), 1);
    }
    ~PrinterTarget() {
        if (old_) setenv("DUEKEEP_PRINTER", old_->c_str(), 1);
        else unsetenv("DUEKEEP_PRINTER");
    }
private:
    std::optional<std::string> old_;
};
}  // namespace

TEST(ScreenPrinterCheck, MessageAndScreenPutBack) {
    TempDir tmp;
    const std::string dir = tmp.path().string();
    struct Case { std::string target; int key; bool ready; const char* message; } cases[] = {
        {dir + "/printer.out", key::Enter, true, "Printer is ON-LINE and READY"},
        {dir + "/printer.out", key::Esc, true, "Printer is ON-LINE and READY"},
        {dir + "/no/such/dir/lpt1", key::Enter, false, "Printer is NOT ready to print"},
        {dir + "/no/such/dir/lpt1", key::Esc, false, "Printer is NOT ready to print"},
    };
    for (const auto& c : cases) {
        PrinterTarget target(c.target);
        RecordingSession s;
        con().setColor("W+/B,B/W");
        paintPattern();
        const ScreenImage before = con().image();
        s.be().keys({c.key});
        EXPECT_EQ(VX7CHKPRN(2), c.ready) << c.target;
        EXPECT_TRUE(diffCells(before, con().image()).empty());
        // Exactly one frame is recorded while the box waits. That frame holds the message, the
        // button and the box corners at (10,10) and (14,48).
        ASSERT_EQ(s.be().shots.size(), 1u);
        const ScreenImage& shown = s.be().shots.front();
        EXPECT_EQ(textAt(shown, 12, 12, int(std::string(c.message).size())), c.message);
        EXPECT_EQ(textAt(shown, 12, 42, 4), " OK ");
        EXPECT_EQ(chAt(shown, 10, 10), 201);
        EXPECT_EQ(chAt(shown, 14, 48), 188);
    }
    std::filesystem::remove_all(dir);
}
