#pragma once

#include <QObject>

// A state object that tells the widgets watching it when it has changed.
class ChangeNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void notifyListeners();

signals:
    void changed();
};
