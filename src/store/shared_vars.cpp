/*
 * Keeps one process-wide map of values keyed by upper-cased name, and a second map of number
 * layouts under the same keys; every lookup upper-cases the name it is given, so "mvedays" and
 * "MVEDAYS" reach one entry.
 */
#include "store/shared_vars.h"

namespace dk {

SharedVars& SharedVars::instance() {
    static SharedVars s;
    return s;
}

// Replacing a value leaves any layout stored for the name in place; only erase and clear drop it.
void SharedVars::set(const std::string& name, Value v) { vars_[upper(name)] = std::move(v); }

Value SharedVars::get(const std::string& name) const {
    auto it = vars_.find(upper(name));
    return it == vars_.end() ? Value() : it->second;
}

bool SharedVars::exists(const std::string& name) const { return vars_.count(upper(name)) > 0; }

void SharedVars::erase(const std::string& name) {
    vars_.erase(upper(name));
    layouts_.erase(upper(name));
}

void SharedVars::clear() {
    vars_.clear();
    layouts_.clear();
}

void SharedVars::setLayout(const std::string& name, NumLayout layout) {
    // A layout without a width is dropped, so layout() then reports width 0.
    if (layout.width > 0)
        layouts_[upper(name)] = layout;
    else
        layouts_.erase(upper(name));
}

NumLayout SharedVars::layout(const std::string& name) const {
    auto it = layouts_.find(upper(name));
    return it == layouts_.end() ? NumLayout{} : it->second;
}

std::vector<std::pair<std::string, Value>> SharedVars::withPrefix(const std::string& prefix) const {
    std::vector<std::pair<std::string, Value>> out;
    const std::string p = upper(prefix);
    for (const auto& [k, v] : vars_)
        if (k.compare(0, p.size(), p) == 0) out.emplace_back(k, v);
    return out;
}

}  // namespace dk
