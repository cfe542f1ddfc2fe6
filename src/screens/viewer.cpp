#include "screens/viewer.h"

#include <optional>
#include <string>
#include <vector>

#include "core/version.h"
#include "console/console.h"
#include "core/cp437.h"
#include "os/files.h"
#include "widgets/ui.h"

namespace dk {

namespace {

// A name typed in code page 437 as the host spells it (UTF-8).
std::string dosToUtf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        if (static_cast<unsigned char>(ch) < 0x80) out += ch;
        else out += cp437ToUtf8(std::string_view(&ch, 1));
    }
    return out;
}

// How a file's bytes are read: as UTF-8 when they are valid UTF-8 (plain
// ASCII included, the usual text of this system), otherwise as code page 437.
TextEncoding encodingOf(const std::string& bytes) {
    return isUtf8(bytes) ? TextEncoding::Utf8 : TextEncoding::Cp437;
}

// The file's host path when it exists as a readable file.
std::optional<std::string> existingFile(const std::string& name) {
    if (name.empty() || !fileExists(name)) return std::nullopt;
    auto host = hostPath(name);
    if (!host || !readFile(*host)) return std::nullopt;
    return host;
}

std::string readBytes(const std::string& name) {
    auto host = hostPath(name);
    if (!host) return {};
    return readFile(*host).value_or(std::string());
}

const std::string kBanner = std::string("   ") + kNameVersion;

}  // namespace

bool VX7READ(const std::string& defaultFile) {
    con().clear();
    const std::vector<std::string> names = listDir(".", "*.TXT");
    // Host names are UTF-8; the screen shows them in code page 437.
    std::vector<std::string> shown;
    for (const auto& n : names) shown.push_back(utf8ToCp437(n));
    con().boxSingle(2, 1, 9, 14);
    con().say(3, 4, "Select");
    con().boxSingle(4, 2, 4, 13);
    con().clearTypeahead();
    const int picked = pickList(5, 2, 8, 13, shown);
    const std::string file = picked > 0 ? names[picked - 1] : defaultFile;

    con().clear();
    con().say(1, 1, "Reading: " + (picked > 0 ? shown[picked - 1] : file) + kBanner);
    con().boxSingle(2, 0, 24, 78);
    // Whatever is typed in the viewer is thrown away.
    const std::string bytes = readBytes(file);
    (void)editText(3, 1, 23, 77, bytes, true, encodingOf(bytes));
    con().setCursor(24, 0);
    return true;
}

bool HELPFILE() {
    const ScreenImage saved = con().saveScreen();
    const int row = con().row(), col = con().col();
    VX7READ("DUEKEEP.TXT");
    con().restoreScreen(saved);
    con().setCursor(row, col);
    return true;
}

void HELPME() {
    const ScreenImage saved = con().saveScreen();
    const int row = con().row(), col = con().col();
    con().clear();
    con().say(1, 1, "Press Alt-H to read Help file    Press F8 for credits");
    con().say(2, 1, "Press Alt-C for a calendar");
    con().say(3, 1, "Duekeep! is great for people that simply state:");
    con().say(5, 1, "\"I never know which bills are due until they are late!\"");
    con().say(8, 1, "This program can keep track of other people paying your bills as well.");
    con().say(9, 1, "You can get totals for expenses made on certain services or products.");
    con().say(10, 1, "Students can manage their finances with simplicity.  No more check register!");
    con().say(12, 1, "Press F9 to switch Caps Lock on or off (CAPS shows at the top right while on)");
    con().waitKey();
    con().restoreScreen(saved);
    con().setCursor(row, col);
}

namespace {

struct EditorEnd {
    bool saved = false;   // written
    bool failed = false;  // a save that could not be written, then Esc
};

// Edits until the text is written or the user leaves with Esc. A read-only
// file is said so at once and opened for reading only; a save that fails
// keeps the user in the editor with the text, saying so.
EditorEnd editUntilSaved(const std::string& name, const std::string& host, std::string text, bool readOnly) {
    EditorEnd end;
    std::string note = readOnly ? "  (read-only: cannot be saved)" : "";
    for (;;) {
        con().clear();
        con().say(1, 1, "Editing: " + name + (note.empty() ? kBanner : note));
        con().boxSingle(2, 0, 24, 78);
        const EditResult r = editText(3, 1, 23, 77, text, !readOnly, encodingOf(text));
        if (!r.saved || readOnly) return end;
        if (writeFile(host, r.text)) {
            end.saved = true;
            end.failed = false;
            return end;
        }
        text = r.text;
        end.failed = true;
        note = "  NOT SAVED: the file could not be written (Ctrl-W again, Esc)";
    }
}

}  // namespace

bool fileEditor() {
    con().clear();
    con().say(10, 1, "You can press Cntrl-W to Save,  ESC to Abort");
    con().say(11, 1, "Read DUEKEEP.TXT for Editor commands");
    con().say(1, 1, "Enter file to edit:  EXAMPLE:  C:\\AUTOEXEC.BAT  or  C:\\WORK\\LETTER.TXT");
    std::string name(60, ' ');
    {
        FieldInput f;
        f.text(2, 1, name, "", 60);
        f.read();
    }
    name = trimRight(name);

    // The name is typed in code page 437; host names are UTF-8.
    const auto host = existingFile(dosToUtf8(name));
    if (!host) {
        con().qout("File not found: " + name);
        con().qout("");
        return false;
    }
    const std::string original = readFile(*host).value_or("");
    const bool readOnly = !fileWritable(*host);
    const EditorEnd r = editUntilSaved(name, *host, original, readOnly);
    con().say(24, 0, r.saved ? "File Saved." : "File save Aborted.");
    con().qout("");
    // Esc writes nothing, so it is not reported as a save, nor as a failure.
    return r.saved || !r.failed;
}

}  // namespace dk
