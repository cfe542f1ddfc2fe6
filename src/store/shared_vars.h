// The shared variables: one process-wide set of named values, read and
// written by name by every routine. Names compare without regard to case.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/value.h"

namespace dk {

// A number's display width and decimals (width 0: none given).
struct NumLayout {
    int width = 0;
    int decimals = 0;
};

class SharedVars {
public:
    static SharedVars& instance();
    void set(const std::string& name, Value v);
    // Nil when the variable does not exist or has no value.
    Value get(const std::string& name) const;
    bool exists(const std::string& name) const;
    void erase(const std::string& name);
    void clear();  // release all
    // Text (nil reads as ""), number in cents (nil reads as 0), whole number.
    std::string text(const std::string& name) const { return get(name).text(); }
    Money cents(const std::string& name) const { return get(name).cents(); }
    long whole(const std::string& name) const { return long(get(name).whole()); }
    void setText(const std::string& name, std::string s) { set(name, Value(std::move(s))); }
    void setCents(const std::string& name, Money c) { set(name, Value::num(c)); }
    void setWhole(const std::string& name, long n) { set(name, Value::whole(n)); }
    // The layout a number was loaded with; it stays with the name until the
    // variable is released.
    void setLayout(const std::string& name, NumLayout layout);
    NumLayout layout(const std::string& name) const;
    // Existing variables whose name begins with prefix, names upper case.
    std::vector<std::pair<std::string, Value>> withPrefix(const std::string& prefix) const;

private:
    SharedVars() = default;
    std::map<std::string, Value> vars_;  // upper-case names
    std::map<std::string, NumLayout> layouts_;
};

inline SharedVars& vars() { return SharedVars::instance(); }

}  // namespace dk
