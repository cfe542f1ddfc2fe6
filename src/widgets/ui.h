// Interactive services on the console: prompt menus, the press-any-key pause,
// field input, the pick list and the text editor. All of them are wait states
// where hot keys run.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"

namespace dk {

// ---- Prompt menu -------------------------------------------------------
struct Prompt {
    int row = 0;
    int col = 0;
    std::string text;
    std::string message;  // shown on row 24 from column 0 while highlighted; "" = none
};
// Prompts drawn in the standard colour, the highlighted one in the enhanced
// colour. Arrows move with wrap-around; Enter, or the first letter of a prompt
// (leading blanks ignored, either case) chooses; Home/End go to the first/last.
// start out of range -> 1. Returns the prompt number, 0 for Esc.
// Row 24 is blanked when the highlighted prompt has no message.
int promptMenu(const std::vector<Prompt>& prompts, int start = 1);

// "Press any key to continue..." on the next line, then wait (hot keys run).
void pressAnyKey();

// ---- Field input -------------------------------------------------------
// Confirm mode: off (a full field is left by itself) unless a screen turns it on.
void setConfirm(bool on);
bool confirm();

class FieldInput {
public:
    using Check = std::function<bool()>;
    // Text field of width (default: the variable's length). Pictures: "" none,
    // "!" capitals for every position, or a picture of "!"/"#"/other per position.
    FieldInput& text(int row, int col, std::string& var, std::string picture = "", int width = 0,
                     Check valid = {}, Check when = {});
    // Money/number field; picture like "$##,###,###.##" or "#".
    FieldInput& number(int row, int col, Money& var, std::string picture, Check valid = {},
                       Check when = {});
    // Date field typed as MM/DD/YYYY; impossible dates refused, blank allowed.
    FieldInput& date(int row, int col, Date& var, Check valid = {}, Check when = {});
    // Run over all fields until the last is left (Enter/Down past it, PgDn,
    // PgUp, Ctrl-W end the read; Up from the first stays). Esc is ignored.
    // Leaving a field stores the edited value in its variable first, then
    // asks valid(); false keeps the cursor in the field.
    // Fields are shown first in the standard colour, the active one in the
    // enhanced colour, and all are shown again in the standard colour at the end.
    void read();
    // Show all fields without editing.
    void show();
    std::size_t size() const;

    struct Field;
    FieldInput();
    ~FieldInput();
    FieldInput(const FieldInput&) = delete;
    FieldInput& operator=(const FieldInput&) = delete;
private:
    std::vector<Field*> fields_;
};

// ---- Pick list ---------------------------------------------------------
// Scrolling list in the rectangle; returns the 1-based index of the chosen
// item, 0 for Esc or an empty list. Up/Down/PgUp/PgDn/Home/End move, Enter
// chooses, a letter jumps to the next item starting with it.
int pickList(int top, int left, int bottom, int right, const std::vector<std::string>& items);

// ---- Text editor -------------------------------------------------------
// Edit text in the rectangle with word wrap. Ctrl-W ends keeping the changes,
// Esc drops them (the text as it came is returned). The text's bytes are
// code page 437, or UTF-8: then each character shows as its code page 437
// glyph (one it has no glyph for as a block, kept as it was), and typed
// characters go in as UTF-8. Lines end at CR LF, LF or a lone CR, and each
// keeps its own end; a line made with Enter gets the end most lines have
// (LF in a text without any). Tabs show up to the next tab stop of 8. A
// text left unchanged comes back byte for byte.
// allowEdit false: only the movement keys work.
struct EditResult {
    std::string text;
    bool saved = false;  // Ctrl-W
};
enum class TextEncoding { Cp437, Utf8 };
EditResult editText(int top, int left, int bottom, int right, const std::string& text,
                    bool allowEdit = true, TextEncoding encoding = TextEncoding::Cp437);

}  // namespace dk
