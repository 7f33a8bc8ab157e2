#include "platform/theme/material_theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QResource>
#include <QtGlobal>

// The fonts sit in the resources of the UI toolkit's static library, which are linked in and
// registered only when code asks for them. At global scope: Q_INIT_RESOURCE declares an extern.
static void registerFontResources()
{
    Q_INIT_RESOURCE(fonts);
}

void MaterialTheme::loadFonts()
{
    // Built in, so no workstation needs them installed and an icon never falls back to a box.
    // Once per process: the tests apply the theme again and again.
    static const bool loaded = [] {
        registerFontResources();
        const QStringList files = {
            QStringLiteral(":/fonts/Roboto-Regular.ttf"),
            QStringLiteral(":/fonts/Roboto-Medium.ttf"),
            QStringLiteral(":/fonts/Roboto-Bold.ttf"),
            QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"),
        };
        for (const QString& file : files) {
            // Read where the resource lies in the binary (stored uncompressed), instead of
            // copied into fresh memory first: a few milliseconds of every start-up.
            const QResource resource(file);
            const QByteArray data =
                resource.compressionAlgorithm() == QResource::NoCompression
                    ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                              qsizetype(resource.size()))
                    : resource.uncompressedData();
            if (data.isEmpty() || QFontDatabase::addApplicationFontFromData(data) == -1)
                qWarning("Font not loaded: %s", qPrintable(file));
        }
        return true;
    }();
    Q_UNUSED(loaded);
}

void MaterialTheme::apply(QApplication& application)
{
    loadFonts();

    QPalette palette;
    const QColor text(0, 0, 0, 222); // black 87 %
    palette.setColor(QPalette::Window, QColor::fromRgba(backgroundRgb));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xf5, 0xf5, 0xf5));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 153));
    palette.setColor(QPalette::Button, QColor::fromRgba(backgroundRgb));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, primary());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, primary());
    palette.setColor(QPalette::ToolTipBase, QColor(0x61, 0x61, 0x61));
    palette.setColor(QPalette::ToolTipText, Qt::white);
    const QColor disabledText(0, 0, 0, 97); // black 38 %
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    application.setPalette(palette);

    application.setFont(textFont(14));
}

QFont MaterialTheme::iconFont(int pixelSize)
{
    QFont font(iconFamily());
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QFont MaterialTheme::textFont(int pixelSize, QFont::Weight weight)
{
    QFont font(textFamily());
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}
