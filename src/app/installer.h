#pragma once
namespace dk {
// Run mode INSTALL.
void installer();
}  // namespace dk
