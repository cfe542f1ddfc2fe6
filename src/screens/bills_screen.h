#pragma once
namespace dk {
// The bills screen (main menu " Bills to pay    ").
void CLBILLS();
// Opens the closed bills, the firms and the bills (areas C, B, A) shared;
// false after a "File busy" notice when one of them is refused.
bool openBillTables();
// Loads BILLSET.DTA into the shared variables; false after telling the user
// it is missing or unreadable.
bool loadBillSettings();
}  // namespace dk
