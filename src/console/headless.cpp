/*
 * Scripted keyboard for tests: readKey feeds the program the queued key codes, and HeadlessSession
 * points the shared console at its own backend for its lifetime. On construction it resets the
 * colour, screen, hot keys, Caps Lock and cursor, so each session starts the same; its destructor
 * detaches the backend again.
 */
#include "console/headless.h"

#include "core/keys.h"

namespace dk {

HeadlessBackend::HeadlessBackend() : today_(Date::fromYmd(1994, 6, 10)) {}

void HeadlessBackend::keys(std::initializer_list<int> codes) {
    for (int k : codes) keys_.push_back(k);
}

void HeadlessBackend::type(std::string_view text) {
    for (char c : text) keys_.push_back(static_cast<unsigned char>(c));
}

int HeadlessBackend::readKey(int timeoutMs) {
    if (timeoutMs < 0) {
        while (!keys_.empty() && keys_.front() == key::None) keys_.pop_front();
        if (keys_.empty()) throw ScriptExhausted();
        int k = keys_.front();
        keys_.pop_front();
        return k;
    }
    // A timed wait uses up one queued key::None as its timeout, so a later untimed wait still
    // finds the keys queued behind it.
    if (keys_.empty() || keys_.front() == key::None) {
        if (!keys_.empty()) keys_.pop_front();
        elapsedMs += timeoutMs;
        return key::None;
    }
    int k = keys_.front();
    keys_.pop_front();
    return k;
}

HeadlessSession::HeadlessSession(Date today) {
    be_.setToday(today);
    Console& c = con();
    c.setBackend(&be_);
    c.setColor("W/N");
    c.clear();
    c.clearHotKeys();
    c.setCapsLock(false);
    c.cursorOn(true);
    c.setCursor(0, 0);
}

HeadlessSession::~HeadlessSession() { con().setBackend(nullptr); }

}  // namespace dk
