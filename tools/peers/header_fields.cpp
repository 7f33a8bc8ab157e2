#include "peers/header_fields.h"

QByteArray HeaderFields::value(const List& fields, const QByteArray& name)
{
    for (const auto& [key, value] : fields) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

int HeaderFields::count(const List& fields, const QByteArray& name)
{
    int count = 0;
    for (const auto& field : fields) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            ++count;
    }
    return count;
}
