/*
 * Sums the AMOUNT field over the bill tables for two menu screens. sumTable walks a table from its
 * first record, adds the amount of each record a test accepts and reports a running record count
 * to a callback; the two screens pass it different tests. billTotal sums the open bills, either
 * all of them or those due by a typed date. billSpent sums by subject, through the subject pick
 * list that updates the caller's PickMemory, or by payer, over the open table, the closed table or
 * both. Each screen saves the screen before its output and restores it afterward.
 */
#include "screens/totals.h"

#include <cstdio>

#include "screens/picklists.h"
#include "console/console.h"
#include "dbf/table.h"
#include "widgets/ui.h"

namespace dk {

namespace {

// AMOUNT of every record of the table that passes the test, read from the
// first record on; the table is left at its first record.
template <class Test, class Seen>
Money sumTable(Table& t, Test test, Seen seen) {
    // count numbers every record visited, accepted or not, so seen shows progress through the
    // whole table.
    Money sum = 0;
    long count = 0;
    for (t.goTop(); !t.eof(); t.skip(1)) {
        seen(++count);
        if (test(t)) sum += t.num("AMOUNT");
    }
    // Rewound so that the caller finds the table on its first record instead of at end of file.
    t.goTop();
    return sum;
}

// Blanks everything from column 0 of the given row down to the console's bottom-right corner.
void clearFrom(int row) { con().clearRect(row, 0, con().maxRow(), con().maxCol()); }

}  // namespace

// Example: a chosen "AUTO" with trailing blanks matches "AUTO REPAIR" but not "Auto repair". An
// all-blank chosen trims to empty and matches every record.
bool spentMatches(std::string_view field, std::string_view chosen) {
    return trimRight(field).starts_with(trimRight(chosen));
}

std::string paidByResult(std::string_view chosen, Money sum) {
    const std::string who = trimRight(chosen);
    // Only a sum above 1 takes the first wording; a sum of 1, zero or a negative total takes the
    // second.
    if (sum > 1) return who + " has paid over $" + numText(sum, 8, 2) + " worth of bills.";
    return who + " has not been assigned any pending bills.";
}

void billTotal(Table& bills) {
    const ScreenImage saved = con().saveScreen();
    con().clear();
    con().say(1, 1, "Bill Totals");
    con().say(4, 1, "Would you like to get a total for bills that you must pay by a certain date?");
    // Yes is preselected. Any result other than 1 falls through to the grand total below.
    const int c = promptMenu({{5, 1, " Yes ", ""}, {5, 6, " No ", ""}}, 1);
    con().clearRect(4, 1, con().maxRow(), con().maxCol());

    // Neither total shows progress, so the record-count callback does nothing.
    const auto none = [](long) {};
    if (c == 1) {
        const Date today = con().today();
        Date by = today;
        con().say(4, 1, "Display a total for bills due from today through what date?");
        {
            FieldInput f;
            // The validator refuses a date before today. The test below counts every bill due on
            // or before by, including those due before today.
            f.date(4, 65, by, [&] { return by >= today; });
            f.read();
        }
        clearFrom(4);
        con().say(4, 1, "Processing...");
        // A bill without a due date is as overdue as can be.
        const Money sum = sumTable(bills, [&](const Table& t) { return t.date("DUEDATE") <= by; }, none);
        clearFrom(4);
        con().say(4, 1, "You need");
        con().say(4, 10, moneyPicture(sum, kMoneyPicture));
        con().say(4, 25, "by " + by.text() + " in order to pay the bills on time.");
    } else {
        // Accepts every record, giving the total of all open bills.
        const Money sum = sumTable(bills, [](const Table&) { return true; }, none);
        con().say(1, 1, "Total amount of bills in database is ");
        con().say(1, 40, moneyPicture(sum, kMoneyPicture));
    }
    con().waitKey();
    con().restoreScreen(saved);
    bills.goTop();
}

void billSpent(Table& bills, Table& closed, Table& subjects, PickMemory& picks) {
    con().clear();
    con().boxSingle(1, 1, 3, 17);
    con().say(2, 2, "SUM OF EXPENSES");
    con().say(4, 1, "You may obtain a total of paid and/or unpaid expenses.");
    con().say(5, 1, "The sum may be performed in two different methods.");
    con().say(7, 1, "Method {A} calculates totals based on Subject, such as: Auto Repair");
    con().say(8, 1, "Method {B} calculates totals based on Paid By, such as: AUNT VELA");
    con().say(10, 1, "Please select method to use:");
    const int method = promptMenu(
        {{10, 35, " {A} Expense Subjects ", "Allows you to sum amounts spent on specific subjects."},
         {11, 35, " {B} Paid by          ",
          "Allows you sum amounts for bills paid by someone other than yourself."}},
        1);
    con().clear();
    // A 0 from the method menu returns with the screen already cleared.
    if (method == 0) return;

    std::string chosen, field, label;
    if (method == 1) {
        con().say(1, 1, "Select subject to Total:");
        // The current bill's SUBJECT seeds the pick list, which records the result in picks.
        chosen = GETSUBJECT(subjects, bills.str("SUBJECT"), picks);
        field = "SUBJECT";
        label = "Subject:";
    } else {
        const std::string prompt = "Enter Paid by name to total: ";
        con().say(1, 1, prompt);
        // The current bill's PAIDBY, padded to 30, is proposed as the name and can be typed over.
        chosen = padRight(bills.str("PAIDBY"), 30);
        FieldInput f;
        f.text(1, 1 + int(prompt.size()) + 1, chosen, std::string(30, '!'));
        f.read();
        field = "PAIDBY";
        label = "Person:";
    }

    // The screen saved here, after the name is chosen, is put back at the end whether or not a sum
    // was shown.
    const ScreenImage saved = con().saveScreen();
    con().clear();
    con().say(4, 1, label);
    con().sayAttr(4, 10, chosen, colorToAttr("GR+/R"));
    con().say(6, 1, "Total which database?");
    // The third choice, both tables, is preselected.
    const int which = promptMenu(
        {{6, 35, " 1. Unpaid bills   ", "Sum the bills that have NOT been paid and are now in the Bills/Unpaid database"},
         {7, 35, " 2. Paid bills     ", "Sum the bills that have been paid and are now in the Closed/Paid database"},
         {8, 35, " 3. Both 1 and 2   ", "Sum both the Paid and Unpaid bills"},
         {10, 35, " 4. Cancel         ", ""}},
        3);
    clearFrom(6);
    con().say(6, 1, "Totaling.....");
    con().flush();

    // Cancel (4) and any other result skip the sum and go straight to restoring the screen.
    if (which >= 1 && which <= 3) {
        const auto test = [&](const Table& t) { return spentMatches(t.str(field), chosen); };
        // The count restarts at 1 for each table, because sumTable keeps its own counter. It is
        // printed right-aligned in ten columns over the Totaling message.
        const auto seen = [](long n) {
            char buf[24];
            std::snprintf(buf, sizeof buf, "%10ld", n);
            con().say(6, 1, buf);
        };
        Money sum = 0;
        // Choices 1 and 3 add the open bills; choices 2 and 3 add the closed ones.
        if (which != 2) sum += sumTable(bills, test, seen);
        if (which != 1) sum += sumTable(closed, test, seen);
        clearFrom(6);
        if (method == 1) {
            con().say(6, 1, "You have spent");
            con().say(6, 16, moneyPicture(sum, kMoneyPicture));
            con().say(6, 31, "on - " + chosen);
        } else {
            con().say(6, 1, paidByResult(chosen, sum));
        }
        con().waitKey();
    }
    con().restoreScreen(saved);
}

}  // namespace dk
