#pragma once
namespace dk {
// Program setup: settings file and subject setup.
void BILLSET();
}  // namespace dk
