#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// Times a program from its start to its first painted window, in ms. Qt's own painting log
// (category qt.widgets.painting) writes "Flushing" once the first frame has been painted into
// the window, so neither the application nor its yardstick needs a hook; the program is
// stopped right after.
class ColdStartProbe {
public:
    static std::optional<double> measure(const QString& program, QProcessEnvironment environment,
                                         QString* error);
};
