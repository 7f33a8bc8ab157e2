#pragma once

#include <QSizeF>

// Size rules shared by the screens' layouts.
class ComponentSize {
public:
    // The width of a form field: half the screen's width.
    static double fieldSize(const QSizeF& screen);
};
