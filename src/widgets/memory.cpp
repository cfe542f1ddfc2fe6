/*
 * Saves, restores and moves rectangles of the console's character/attribute cells, and writes
 * text, attributes and vertical lines into them. A saved region is a copy of the cells plus its
 * corners, kept under a handle counted up from 1; 0 means nothing was saved. Callers save the area
 * under a window, draw there, and later put the copy back by handle, optionally releasing it.
 */
#include "widgets/memory.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <vector>

#include "console/console.h"
#include "core/contract.h"
#include "core/keys.h"
#include "os/files.h"

namespace dk {
namespace {

struct Region {
    int top, left, bottom, right;
    std::vector<std::uint8_t> copy;  // rows of (right - left + 1) char/attr pairs
    int height1() const { return bottom - top; }
    // Height and width less one: columns 22 to 57 give width1 35 and 36 cells per row.
    int width1() const { return right - left; }
};

// The saved regions belong to the console: a handle names one of them.
struct Regions {
    std::map<long, Region> live;
    long next = 1;
};
Regions& regions() {
    static Regions r;
    return r;
}

bool onScreen(int top, int left, int bottom, int right) {
    return top >= 0 && left >= 0 && bottom < kRows && right < kCols && top <= bottom &&
           left <= right;
}

// Each cell is two bytes, character then attribute.
std::uint8_t* cellPtr(int row, int col) { return con().cells() + row * kRowBytes + col * 2; }

void copyOut(Region& r) {
    const std::size_t rowBytes = std::size_t(r.width1() + 1) * 2;
    for (int row = r.top; row <= r.bottom; ++row)
        std::memcpy(r.copy.data() + std::size_t(row - r.top) * rowBytes, cellPtr(row, r.left),
                    rowBytes);
}

void copyIn(const Region& r) {
    const std::size_t rowBytes = std::size_t(r.width1() + 1) * 2;
    for (int row = r.top; row <= r.bottom; ++row)
        std::memcpy(cellPtr(row, r.left), r.copy.data() + std::size_t(row - r.top) * rowBytes,
                    rowBytes);
}

// Region with its copy taken from the screen; nullopt when memory ran out.
std::optional<Region> capture(int top, int left, int bottom, int right) {
    try {
        Region r{top, left, bottom, right, {}};
        // Rows times two bytes per cell; for 7,22 to 21,57 that is 15 × 72 = 1080 bytes.
        r.copy.resize(std::size_t(bottom - top + 1) * std::size_t((right - left) * 2 + 2));
        copyOut(r);
        return r;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

long keep(Region&& r) {
    auto& regs = regions();
    try {
        // The counter advances before the insert, so a handle is never handed out twice even when
        // the insert fails.
        const long h = regs.next++;
        regs.live.emplace(h, std::move(r));
        return h;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

Region* find(long handle) {
    auto& live = regions().live;
    auto it = live.find(handle);
    return it == live.end() ? nullptr : &it->second;
}

const long* num(const NumOrText& a) { return std::get_if<long>(&a); }
const std::string* txt(const NumOrText& a) { return std::get_if<std::string>(&a); }

}  // namespace

long C_WSAVE(int top, int left, int bottom, int right) {
    // A rectangle partly off the screen, or with its corners reversed, saves nothing and gives 0.
    if (!onScreen(top, left, bottom, right)) return 0;
    auto r = capture(top, left, bottom, right);
    return r ? keep(std::move(*r)) : 0;
}

void C_WRESTORE(long handle, bool release) {
    // Handle 0 and released handles pass the check and do nothing.
    expects(handle >= 0 && handle < regions().next, "C_WRESTORE", "a handle C_WSAVE or C_WMOVE handed out, or 0");
    Region* r = find(handle);
    if (!r) return;
    copyIn(*r);
    if (release) regions().live.erase(handle);
}

long C_WMOVE(long handle, int newTop, int newLeft) {
    Region* old = find(handle);
    if (!old) return 0;
    const int bottom = newTop + old->height1(), right = newLeft + old->width1();
    // A target off the screen leaves everything in place and returns the old handle.
    if (!onScreen(newTop, newLeft, bottom, right)) return handle;
    // The window as shown, then its background back, then the new background.
    auto shown = capture(old->top, old->left, old->bottom, old->right);
    if (!shown) return handle;
    copyIn(*old);
    regions().live.erase(handle);
    auto under = capture(newTop, newLeft, bottom, right);
    shown->top = newTop;
    shown->left = newLeft;
    shown->bottom = bottom;
    shown->right = right;
    if (!under) {
        // No room for the new background: the window is still drawn there.
        copyIn(*shown);
        // The old handle is already released here, so the window can no longer be taken down by
        // handle.
        return 0;
    }
    const long h = keep(std::move(*under));
    copyIn(*shown);
    return h;
}

void C_WSAY(long handle, const NumOrText& row, const NumOrText& col, const std::string& text,
            const NumOrText& colour) {
    const Region* r = find(handle);
    if (!r) return;
    int y, x;
    // A text row or column centres the text; a number is an offset from the region's corner, and
    // one outside the region falls back to its first row or column.
    if (txt(row))
        y = (r->top + r->bottom) / 2;
    else
        y = r->top + int(num(row) ? *num(row) : 0);
    if (y < r->top || y > r->bottom) y = r->top;
    // Centring: columns 22 to 57 and 33 characters give x = 39 - 16 = 23.
    const int len = int(text.size());
    if (txt(col))
        x = (r->left + r->right) / 2 - (len - 1) / 2;
    else
        x = r->left + int(num(col) ? *num(col) : 0);
    if (x < r->left || x > r->right) x = r->left;

    // Attribute 0 writes characters only, keeping each cell's existing attribute.
    int attr = 0;
    if (txt(colour))
        attr = C_CLRATTR(*txt(colour));
    else if (num(colour))
        attr = int(*num(colour) & 0xFF);

    int cx = x;
    for (unsigned char ch : text) {
        // Text past the right edge continues at x on the next row, and stops after the bottom row.
        if (cx > r->right) {
            cx = x;
            if (++y > r->bottom) break;
        }
        std::uint8_t* p = cellPtr(y, cx);
        p[0] = ch;
        if (attr != 0) p[1] = std::uint8_t(attr);
        ++cx;
    }
}

void C_SETATTR(const NumOrText& top, const NumOrText& left, const NumOrText& bottom,
               const NumOrText& right, const NumOrText& colour) {
    if (std::holds_alternative<std::monostate>(colour)) return;
    const long t = num(top) ? *num(top) : 0;
    const long l = num(left) ? *num(left) : 0;
    // Missing bottom or right repeats top or left, so only the corner cell is touched.
    const long b = num(bottom) ? *num(bottom) : t;
    const long rr = num(right) ? *num(right) : l;

    enum class Op { Set, Blink, Bright, Inverse, Keep } op = Op::Set;
    std::uint8_t value = 0;
    // Non-negative numbers set the attribute's low byte; -3, -2 and -1 act as the text forms '*',
    // '+' and 'I' do, -4 and 'U' set attribute 1, and any other negative changes nothing.
    if (const long* n = num(colour)) {
        if (*n >= 0) value = std::uint8_t(*n & 0xFF);
        else if (*n == -3) op = Op::Blink;
        else if (*n == -2) op = Op::Bright;
        else if (*n == -1) op = Op::Inverse;
        else if (*n == -4) value = 1;
        else op = Op::Keep;
    } else {
        const std::string& s = *txt(colour);
        const char first = s.empty() ? '\0' : s[0];
        if (first == '*') op = Op::Blink;
        else if (first == '+') op = Op::Bright;
        else if (first == 'I') op = Op::Inverse;
        else if (first == 'U') value = 1;
        else value = C_CLRATTR(s);
    }
    if (op == Op::Keep) return;

    // Only cells on the screen are touched.
    for (long row = std::max(t, 0L); row <= std::min(b, long(kRows - 1)); ++row)
        for (long c = std::max(l, 0L); c <= std::min(rr, long(kCols - 1)); ++c) {
            std::uint8_t& a = cellPtr(int(row), int(c))[1];
            switch (op) {
                case Op::Set: a = value; break;
                case Op::Blink: a ^= 0x80; break;
                case Op::Bright: a ^= 0x08; break;
                case Op::Inverse:
                    // Swaps the low three bits of the two nibbles, keeping 0x88: 0x1E becomes
                    // 0x69.
                    a = std::uint8_t((a & 0x88) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
                    break;
                case Op::Keep: break;
            }
        }
}

int C_VLINE(const NumOrText& column, const NumOrText& top, const NumOrText& bottom,
            const NumOrText& style) {
    // A column that is not a number gives -1; one off the screen gives 0 and draws nothing.
    if (!num(column)) return -1;
    const long c = *num(column);
    if (c < 0 || c >= kCols) return 0;
    auto row = [](long v) { return int(std::clamp(v, 0L, long(kRows - 1))); };
    const int t = num(top) ? row(*num(top)) : 0;
    const int b = num(bottom) ? row(*num(bottom)) : kRows - 1;
    const bool single = !num(style) || *num(style) == 1;

    bool met = false;
    // Cells above the first cell holding one of the listed codes are left alone; the first such
    // cell gets one code, later ones another, and every other cell after it gets the line code,
    // with single or double choosing the set.
    for (int r = t; r <= b - 1; ++r) {
        std::uint8_t& ch = cellPtr(r, int(c))[0];
        if (ch == 205 || ch == 206 || ch == 216) {
            ch = met ? (single ? 216 : 206) : (single ? 209 : 203);
            met = true;
        } else if (ch == 196 || ch == 197 || ch == 215) {
            ch = met ? (single ? 197 : 215) : (single ? 194 : 210);
            met = true;
        } else if (met) {
            ch = single ? 179 : 186;
        }
    }
    std::uint8_t& end = cellPtr(t < b ? b : t, int(c))[0];
    if (end == 205) end = single ? 207 : 202;
    else if (end == 196) end = single ? 193 : 208;
    return 0;
}

std::uint8_t C_CLRATTR(const std::string& colour) { return colorToAttr(colour); }

int C_GETVIDEO() { return con().colourDisplay() ? 3 : 0; }

int C_ALT(const std::string& letter) { return letter.empty() ? 0 : key::alt(letter[0]); }

bool C_MKDIR(const std::string& path) {
    // Blank paths, paths with no host form and anything already there give false; otherwise
    // makeDir decides.
    if (path.find_first_not_of(' ') == std::string::npos) return false;
    const auto host = hostPath(path);
    if (!host) return false;
    std::error_code ec;
    if (std::filesystem::exists(*host, ec)) return false;
    return makeDir(*host);
}

}  // namespace dk
