#pragma once
namespace dk {
// The bills screen (main menu " Bills to pay    ").
void CLBILLS();
}  // namespace dk
