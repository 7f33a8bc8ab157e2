#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;

// The light Material look: Roboto, the Material Icons font, a blue primary colour, and the
// few text styles the widgets share.
class MaterialTheme {
public:
    static constexpr QRgb primaryRgb = 0xff2196f3;    // Material blue 500
    static constexpr QRgb disabledRgb = 0xff9e9e9e;   // grey 500
    static constexpr QRgb errorRgb = 0xffd32f2f;      // red 700
    static constexpr QRgb backgroundRgb = 0xfffafafa; // grey 50
    // Indigo 900: stands out against the background and the blue of buttons and title bar.
    static constexpr QRgb focusRingRgb = 0xff1a237e;

    static QColor primary() { return QColor::fromRgba(primaryRgb); }
    static QColor disabled() { return QColor::fromRgba(disabledRgb); }
    static QColor error() { return QColor::fromRgba(errorRgb); }
    static QColor focusRing() { return QColor::fromRgba(focusRingRgb); }

    // Loads the fonts and sets palette and default font on the application.
    static void apply(QApplication& application);
    // The Material Icons font at the given pixel size.
    static QFont iconFont(int pixelSize);
    // Roboto at a pixel size and weight (the text styles of the widgets).
    static QFont textFont(int pixelSize, QFont::Weight weight = QFont::Normal);

    static QString textFamily() { return QStringLiteral("Roboto"); }
    static QString iconFamily() { return QStringLiteral("Material Icons"); }

private:
    static void loadFonts();
};
