// FF, REW and Delete of every browsing screen, on the table it browses.
#pragma once
namespace dk {
class Table;
// Next record, wrapping to the first with a tone; true when it wrapped.
bool VX7VIEW(Table& t);
// Previous record, wrapping to the last with a tone; true when it wrapped.
bool VX7BACKUP(Table& t);
// Asks, deletes the current record under its lock, steps on with VX7VIEW.
bool VX7DELETE(Table& t);
}  // namespace dk
