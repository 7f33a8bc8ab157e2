#include "platform/theme/material_theme.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPalette>

void MaterialTheme::loadFonts()
{
    // Debian's font packages first; a fonts/ folder beside the executable for installs that
    // bring their own (Windows).
    const QStringList folders = {
        QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF"),
        QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont"),
        QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"),
    };
    const QStringList files = {
        QStringLiteral("Roboto-Regular.ttf"),
        QStringLiteral("Roboto-Medium.ttf"),
        QStringLiteral("Roboto-Bold.ttf"),
        QStringLiteral("MaterialIcons-Regular.ttf"),
    };
    for (const QString& folder : folders) {
        for (const QString& file : files) {
            const QString path = QDir(folder).filePath(file);
            if (QFileInfo::exists(path))
                QFontDatabase::addApplicationFont(path);
        }
    }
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
