#include "platform/theme/material_icons.h"
#include "platform/theme/material_theme.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTest>

// The theme's fonts come from the binary alone: the test hides the system's fonts, as on a
// workstation where none is installed.
class TestMaterialTheme : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void iconFontHasEveryIcon_data();
    void iconFontHasEveryIcon();
    void textFontHasEveryWeightUsed_data();
    void textFontHasEveryWeightUsed();
};

void TestMaterialTheme::initTestCase()
{
    // Otherwise a system-wide copy of a font would hide a missing built-in one.
    QVERIFY(!QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")));
    MaterialTheme::apply(*qApp);
    const QStringList families = QFontDatabase::families();
    QVERIFY2(families.contains(MaterialTheme::iconFamily()), qPrintable(families.join(", ")));
    QVERIFY2(families.contains(MaterialTheme::textFamily()), qPrintable(families.join(", ")));
}

void TestMaterialTheme::iconFontHasEveryIcon_data()
{
    QTest::addColumn<QChar>("icon");
    QTest::newRow("help") << MaterialIcons::help;
    QTest::newRow("visibility") << MaterialIcons::visibility;
    QTest::newRow("visibility off") << MaterialIcons::visibilityOff;
    QTest::newRow("add a photo") << MaterialIcons::addAPhoto;
    QTest::newRow("logout") << MaterialIcons::logout;
    QTest::newRow("arrow back") << MaterialIcons::arrowBack;
}

void TestMaterialTheme::iconFontHasEveryIcon()
{
    QFETCH(QChar, icon);
    const QRawFont font = QRawFont::fromFont(MaterialTheme::iconFont(24));
    QCOMPARE(font.familyName(), MaterialTheme::iconFamily());
    QVERIFY(font.supportsCharacter(icon));
}

void TestMaterialTheme::textFontHasEveryWeightUsed_data()
{
    QTest::addColumn<int>("weight");
    QTest::addColumn<QString>("style");
    QTest::newRow("regular") << int(QFont::Normal) << QStringLiteral("Regular");
    QTest::newRow("medium") << int(QFont::Medium) << QStringLiteral("Medium");
    QTest::newRow("bold") << int(QFont::Bold) << QStringLiteral("Bold");
}

void TestMaterialTheme::textFontHasEveryWeightUsed()
{
    QFETCH(int, weight);
    QFETCH(QString, style);
    const QRawFont font =
        QRawFont::fromFont(MaterialTheme::textFont(14, static_cast<QFont::Weight>(weight)));
    QCOMPARE(font.familyName(), MaterialTheme::textFamily());
    // The weight's own file, not a neighbour drawn thicker or thinner.
    QCOMPARE(font.styleName(), style);
}

int main(int argc, char* argv[])
{
    // An empty font configuration: fontconfig finds no system fonts at all.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("fonts.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
               "<fontconfig></fontconfig>\n");
    file.close();
    qputenv("FONTCONFIG_FILE", QFile::encodeName(config));
    // And an empty folder for Qt's own font database, which the offscreen platform reads on
    // Windows.
    qputenv("QT_QPA_FONTDIR", QFile::encodeName(dir.path()));

    QApplication application(argc, argv);
    TestMaterialTheme test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_material_theme.moc"
