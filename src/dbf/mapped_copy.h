// Copies out of a shared file mapping that survive the file being cut short
// in place by another program: touching a page past the new end raises
// SIGBUS, which is caught during the copy and reported as a failed copy, so
// the caller reads through the file instead and the station lives on.
#pragma once
#include <cstddef>

namespace dk::dbf {

// Installs the SIGBUS catcher, keeping whatever handler was there for faults
// outside a copy. Cheap to call again; call it after making a mapping.
void guardMappedReads();
// memcpy from a mapping; false when the mapped file no longer holds the bytes.
bool copyMapped(void* dst, const void* src, std::size_t n);
// Runs fn(context), which reads a mapping in place; false when a page it
// touched is no longer in the file. fn is then left where it was, so it must
// hold nothing that needs undoing (no allocation, no lock).
bool readMapped(void (*fn)(void*), void* context);

}  // namespace dk::dbf
