#include "screens/viewer.h"

#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "core/cp437.h"
#include "os/files.h"
#include "widgets/ui.h"

namespace dk {

namespace {

// A host text file as the editor sees it (code page 437, lines as in the
// file) and what is needed to write it back in its own form.
struct HostText {
    std::string text;
    bool utf8 = false;  // the file is UTF-8 with characters beyond ASCII
    bool lf = false;    // lines end in a lone LF
};

// Decodes UTF-8 into code page 437, leaving ASCII (control bytes included)
// as it is. nullopt when the bytes are not UTF-8 or hold a character code
// page 437 has no place for.
std::optional<std::string> utf8ToDos(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += char(b);
            ++i;
            continue;
        }
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
        if (extra < 0 || b >= 0xF8 || i + extra >= s.size()) return std::nullopt;
        char32_t c = b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto n = static_cast<unsigned char>(s[i + k]);
            if ((n & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (n & 0x3F);
        }
        const int d = unicodeToCp437(c);
        if (d < 0x80) return std::nullopt;
        out += char(d);
        i += extra + 1;
    }
    return out;
}

std::string dosToUtf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out += ch;
        else
            out += cp437ToUtf8(std::string_view(&ch, 1));
    }
    return out;
}

bool hasHighBytes(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

HostText fromHost(const std::string& bytes) {
    HostText h;
    h.text = bytes;
    if (hasHighBytes(bytes)) {
        if (auto dos = utf8ToDos(bytes)) {
            h.text = *dos;
            h.utf8 = true;
        }
    }
    h.lf = bytes.find("\r\n") == std::string::npos && bytes.find('\n') != std::string::npos;
    return h;
}

std::string toHost(const HostText& h, std::string text) {
    if (h.lf) {
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
            out += text[i];
        }
        text = std::move(out);
    }
    return h.utf8 ? dosToUtf8(text) : text;
}

// The file's host path when it exists as a readable file.
std::optional<std::string> existingFile(const std::string& name) {
    if (name.empty() || !fileExists(name)) return std::nullopt;
    auto host = hostPath(name);
    if (!host) return std::nullopt;
    if (!readFile(*host)) return std::nullopt;
    return host;
}

std::string readText(const std::string& name) {
    auto host = hostPath(name);
    if (!host) return {};
    auto bytes = readFile(*host);
    return bytes ? fromHost(*bytes).text : std::string();
}

const char* const kBanner = "   DUEKEEP! v1.99s";

}  // namespace

bool VX7READ(const std::string& defaultFile) {
    con().clear();
    const std::vector<std::string> names = listDir(".", "*.TXT");
    // Host names are UTF-8; the screen shows them in code page 437.
    std::vector<std::string> shown;
    for (const auto& n : names) shown.push_back(utf8ToDos(n).value_or(utf8ToCp437(n)));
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
    (void)editText(3, 1, 23, 77, readText(file), true);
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
    con().waitKey();
    con().restoreScreen(saved);
    con().setCursor(row, col);
}

void fileEditor() {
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
        return;
    }
    const HostText original = fromHost(readFile(*host).value_or(""));

    con().clear();
    con().say(1, 1, "Editing: " + name + kBanner);
    con().boxSingle(2, 0, 24, 78);
    const EditResult r = editText(3, 1, 23, 77, original.text, true);
    // After Esc the file keeps its content, so it is not touched at all.
    const bool ok = !r.saved || writeFile(*host, toHost(original, r.text));
    con().say(24, 0, ok ? "File Saved." : "File save Aborted.");
    con().qout("");
}

}  // namespace dk
