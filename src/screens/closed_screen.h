#pragma once
namespace dk {
// Closed bills screen.
void CLOSED();
}  // namespace dk
