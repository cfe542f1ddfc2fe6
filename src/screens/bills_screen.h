#pragma once
namespace dk {
// The bills screen (main menu " Bills to pay    ").
void CLBILLS();
// Loads BILLSET.DTA into the shared variables; false after telling the user
// it is missing or unreadable.
bool loadBillSettings();
}  // namespace dk
