#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// Lookups in a list of HTTP header fields kept in the order and letter case they were sent:
// names match without regard to case (RFC 9110), and a name may occur more than once.
class HeaderFields {
public:
    using List = QList<QPair<QByteArray, QByteArray>>;

    // The first value of a field; empty when there is none.
    static QByteArray value(const List& fields, const QByteArray& name);
    static int count(const List& fields, const QByteArray& name);
};
