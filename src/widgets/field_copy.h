// Edit copy of one table field whose type the screen does not fix (the
// firm's interest rate): edited without a picture, written back as it came.
#pragma once
#include <string>

#include "dbf/table.h"
#include "widgets/ui.h"
#include "core/value.h"

namespace dk {

class FieldCopy {
public:
    FieldCopy(const Table& t, std::string name);
    // Adds the field to an input at row, col, as wide as the table field.
    void addTo(FieldInput& in, int row, int col);
    // Needs the record lock in a shared table, as every put does.
    void writeBack(Table& t) const;

private:
    std::string name_;
    FieldType type_ = FieldType::Char;
    int width_ = 0;
    int decimals_ = 0;
    std::string text_;
    Money num_ = 0;
    Date date_;
};

}  // namespace dk
