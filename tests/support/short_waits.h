// The engine's waits for another station shortened for the life of the
// object, for tables opened meanwhile (and by stations forked meanwhile): a
// test of a refusal sees it without sitting the program's whole wait out.
#pragma once
#include <chrono>

#include "dbf/waits.h"

namespace dk::testsupport {

inline constexpr std::chrono::milliseconds kShortWait{100};

class ShortWaits {
public:
    explicit ShortWaits(std::chrono::milliseconds wait = kShortWait) : old_(dbf::defaultWaits()) {
        dbf::setDefaultWaits({wait, wait, wait});
    }
    ~ShortWaits() { dbf::setDefaultWaits(old_); }
    ShortWaits(const ShortWaits&) = delete;
    ShortWaits& operator=(const ShortWaits&) = delete;

private:
    dbf::Waits old_;
};

}  // namespace dk::testsupport
