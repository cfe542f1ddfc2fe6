#pragma once
namespace dk {
// Payable firms screen.
void MYCARDS();
}  // namespace dk
