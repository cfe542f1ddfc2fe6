// The one way written data is made to last a power cut. Every call is
// counted, so tests and the benchmark can see what an operation pays: a
// sync is the dearest thing a change does.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace dk {

// fdatasync: the file's data and what is needed to read it back (its size).
bool syncData(int fd);
// fsync: the same and the rest of its metadata.
bool syncFile(int fd);
// A new, renamed or removed name in directory dir ("" is the current one)
// lasts. False when it could not be opened or synced.
bool syncDirectory(const std::string& dir);
// Syncs of any kind made by this process so far.
std::uint64_t syncCount();
// Tests: fn sees each file descriptor just before it is synced (empty: none).
void observeSyncs(std::function<void(int fd)> fn);

}  // namespace dk
