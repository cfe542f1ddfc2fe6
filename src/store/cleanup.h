// Pack every table and rebuild every index file.
#pragma once
namespace dk {
// True when all four tables were cleaned and reopened shared in their areas.
bool INDEXS();
}  // namespace dk
