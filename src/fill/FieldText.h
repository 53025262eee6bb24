#pragma once

#include "model/StoredString.h"

#include <QList>
#include <QString>

// Fields in a string's typed text: "{camera}" typed character by character stands for the
// value of the table's column "camera" when a table is given. Only typed characters make a
// field: a brace inserted as a hex byte, or a field broken by a command or a carriage
// return, stays what it is. Without a table the text is only text.
namespace FieldText {

inline constexpr int MaxNameLength = 32;

// A letter or "_", then letters, digits or "_", at most MaxNameLength in all (ASCII only:
// the names are also the table's column headings, typed on any keyboard).
bool isFieldName(const QString& name);

struct Field {
    int first = 0; // token slot of "{"
    int last = 0; // token slot of "}"
    QString name;
};

// The fields of a string in the order they stand, slots numbered as in the record.
QList<Field> fields(const StoredString& s);

} // namespace FieldText
