/*
 * Holds a copy of one field's value in the member that matches the field's type, so it can be
 * edited and then written back with that same type.
 */
#include "widgets/field_copy.h"

#include <utility>

namespace dk {

FieldCopy::FieldCopy(const Table& t, std::string name) : name_(std::move(name)) {
    // A name not among the fields leaves the type Char and width 0, so the value is read as text.
    for (const FieldDef& f : t.fields())
        if (f.name == name_) {
            type_ = f.type;
            width_ = f.width;
            decimals_ = f.decimals;
        }
    switch (type_) {
    case FieldType::Numeric: num_ = t.num(name_); break;
    case FieldType::Date: date_ = t.date(name_); break;
    default: text_ = t.str(name_); break;
    }
}

void FieldCopy::addTo(FieldInput& in, int row, int col) {
    switch (type_) {
    case FieldType::Numeric: {
        // A plain number picture as wide as the field, with its decimals.
        std::string pic(std::size_t(width_ > 0 ? width_ : 1), '#');
        // For width 12 and 2 decimals the picture becomes "#########.##"; too few places for a
        // point leave all hashes.
        if (decimals_ > 0 && decimals_ + 1 < width_) pic[pic.size() - std::size_t(decimals_) - 1] = '.';
        in.number(row, col, num_, pic);
        break;
    }
    case FieldType::Date: in.date(row, col, date_); break;
    default: in.text(row, col, text_, "", width_ > 0 ? width_ : int(text_.size())); break;
    }
}

void FieldCopy::writeBack(Table& t) const {
    switch (type_) {
    case FieldType::Numeric: t.put(name_, Value::num(num_)); break;
    case FieldType::Date: t.put(name_, Value(date_)); break;
    default: t.put(name_, Value(text_)); break;
    }
}

}  // namespace dk
