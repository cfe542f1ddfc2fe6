#include "os/keyparser.h"


#include "core/cp437.h"
#include "core/keys.h"

namespace dk {

namespace {

struct Seq {
    std::string_view bytes;
    int code;
};

// Every form the terminals we meet send for the keys the program knows.
// Sequences not listed are recognised by shape and dropped.
constexpr Seq kSeqs[] = {
    // Cursor keys: normal and application mode.
    {"\x1b[A", key::Up}, {"\x1b[B", key::Down}, {"\x1b[C", key::Right}, {"\x1b[D", key::Left},
    {"\x1bOA", key::Up}, {"\x1bOB", key::Down}, {"\x1bOC", key::Right}, {"\x1bOD", key::Left},
    // Home and End.
    {"\x1b[H", key::Home}, {"\x1bOH", key::Home}, {"\x1b[1~", key::Home}, {"\x1b[7~", key::Home},
    {"\x1b[F", key::End}, {"\x1bOF", key::End}, {"\x1b[4~", key::End}, {"\x1b[8~", key::End},
    // Editing block.
    {"\x1b[2~", key::Ins}, {"\x1b[3~", key::Del}, {"\x1b[5~", key::PgUp}, {"\x1b[6~", key::PgDn},
    // Control with the cursor keys (xterm modifier form).
    {"\x1b[1;5D", key::CtrlLeft}, {"\x1b[1;5C", key::CtrlRight},
    {"\x1b[1;5H", key::CtrlHome}, {"\x1b[1;5F", key::CtrlEnd},
    // Keypad Enter in application mode.
    {"\x1bOM", key::Enter},
    // F1-F4: xterm, rxvt/VT220, Linux console.
    {"\x1bOP", key::F1}, {"\x1bOQ", key::F2}, {"\x1bOR", key::F3}, {"\x1bOS", key::F4},
    {"\x1b[11~", key::F1}, {"\x1b[12~", key::F2}, {"\x1b[13~", key::F3}, {"\x1b[14~", key::F4},
    {"\x1b[[A", key::F1}, {"\x1b[[B", key::F2}, {"\x1b[[C", key::F3}, {"\x1b[[D", key::F4},
    // F5-F10.
    {"\x1b[[E", key::F5}, {"\x1b[15~", key::F5}, {"\x1b[17~", key::F6}, {"\x1b[18~", key::F7},
    {"\x1b[19~", key::F8}, {"\x1b[20~", key::F9}, {"\x1b[21~", key::F10},
};

constexpr char kEsc = '\x1b';

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

enum class Step { Wait, Done };

// The rest of a sequence from its third byte: bytes from lowest to 0x3F go
// on, one byte of 0x40 to 0x7E ends it, any other ends it before that byte
// (not a sequence after all).
Step toFinalByte(const std::string& buf, unsigned char lowest, std::size_t& used) {
    for (std::size_t i = 2; i < buf.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(buf[i]);
        if (b >= 0x40 && b <= 0x7E) {
            used = i + 1;
            return Step::Done;
        }
        if (b < lowest || b > 0x3F) {
            used = i;
            return Step::Done;
        }
    }
    return Step::Wait;
}

// Decode one escape sequence at the front of buf: consumed bytes and key.
// Returns Wait while buf is a proper prefix of something longer.
Step decodeEsc(const std::string& buf, std::size_t& used, int& code) {
    code = key::None;
    if (buf.size() == 1) return Step::Wait;
    bool prefix = false;
    for (const Seq& s : kSeqs) {
        if (buf.size() >= s.bytes.size() && std::string_view(buf).substr(0, s.bytes.size()) == s.bytes) {
            used = s.bytes.size();
            code = s.code;
            return Step::Done;
        }
        if (s.bytes.substr(0, buf.size()) == buf) prefix = true;
    }
    if (prefix) return Step::Wait;
    const char c1 = buf[1];
    if (c1 == kEsc) {  // Esc pressed twice: the first one stands alone
        used = 1;
        code = key::Esc;
        return Step::Done;
    }
    if (c1 == '[') {
        // Linux console function keys: Esc [ [ letter.
        if (buf.size() >= 3 && buf[2] == '[') {
            if (buf.size() < 4) return Step::Wait;
            used = 4;
            return Step::Done;
        }
        // Other control sequences: parameters, intermediates, one final byte.
        return toFinalByte(buf, 0x20, used);
    }
    if (c1 == 'O' && buf.size() >= 3) {
        // Other application keys; some carry a modifier ("Esc O 2 P").
        return toFinalByte(buf, 0x30, used);
    }
    if (isLetter(c1)) {
        used = 2;
        code = key::alt(c1);
        return Step::Done;
    }
    used = 2;  // Alt with something that has no code
    return Step::Done;
}

}  // namespace

std::vector<int> KeyParser::feed(std::string_view bytes) {
    buf_.append(bytes);
    waitedMs_ = 0;
    std::vector<int> out;
    while (!buf_.empty()) {
        const unsigned char b = static_cast<unsigned char>(buf_[0]);
        std::size_t used = 1;
        int code = key::None;
        if (b == 0x1B) {
            if (decodeEsc(buf_, used, code) == Step::Wait) break;
        } else if (b == 127 || b == 8) {
            code = key::Backspace;
        } else if (b == '\r' || b == '\n') {
            code = key::Enter;
        } else if (b == 0x1A) {
            code = kSuspend;
        } else if (b < 0x80) {
            code = b;  // printable, or a control letter as its own code (0 is dropped)
        } else {
            const int len = utf8SequenceLength(b);
            if (len > 0 && buf_.size() < std::size_t(len)) {
                // Wait for the rest unless what came is already broken.
                bool broken = false;
                for (std::size_t i = 1; i < buf_.size(); ++i)
                    if ((static_cast<unsigned char>(buf_[i]) & 0xC0) != 0x80) broken = true;
                if (!broken) break;
            }
            char32_t c;
            if (const std::size_t n = decodeUtf8At(buf_, 0, c); n > 0) {
                used = n;
                // Characters code page 437 lacks, and its control glyphs, are dropped.
                if (const int cp = unicodeToCp437(c); cp >= 0x80) code = cp;
            }
        }
        buf_.erase(0, used);
        if (code != key::None) out.push_back(code);
    }
    return out;
}

std::vector<int> KeyParser::idle(int elapsedMs) {
    std::vector<int> out;
    if (buf_.empty()) {
        waitedMs_ = 0;
        return out;
    }
    waitedMs_ += elapsedMs;
    if (waitedMs_ < kEscDelayMs) return out;
    // Nothing more is coming: settle what waits. A lone Esc is Esc; Esc and a
    // letter (Esc O looks like the start of a key) is Alt with the letter;
    // the rest of a sequence or character that never completed is dropped.
    if (buf_.size() == 1 && buf_[0] == kEsc) {
        out.push_back(key::Esc);
    } else if (buf_.size() == 2 && buf_[0] == kEsc && isLetter(buf_[1])) {
        if (int c = key::alt(buf_[1])) out.push_back(c);
    }
    buf_.clear();
    waitedMs_ = 0;
    return out;
}

}  // namespace dk
