#pragma once

#include <QString>
#include <QVariant>

// The name of a route and the argument it was opened with.
struct RouteSettings {
    QString name;
    QVariant arguments;
};
