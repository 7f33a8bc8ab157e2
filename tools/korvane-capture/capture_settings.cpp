/*
 * Reads the [camera] group into typed settings and collects a message for each value it refuses,
 * so several mistakes show up together. For each key the reader fetches the text, parses it and
 * checks its range. A refused value leaves its setting unset or at the fallback, so the result
 * counts only when the error list is empty.
 */
#include "capture_settings.h"

#include <QSettings>

namespace {

// Borrows the settings and the error list, which must outlive it, and looks keys up in the group
// its caller has opened.
class Reader {
public:
    Reader(QSettings& ini, QStringList& errors) : m_ini(ini), m_errors(errors) {}

    std::optional<double> number(const char* key, double min, double max, const char* unit)
    {
        const std::optional<QString> text = raw(key);
        if (!text)
            return std::nullopt;
        bool ok = false;
        const double value = text->toDouble(&ok);
        if (!ok || !(value >= min && value <= max)) {
            m_errors << QStringLiteral("[camera] %1 = \"%2\": expected a number from %3 to %4%5")
                            .arg(QLatin1String(key), *text)
                            .arg(min, 0, 'g', 10)
                            .arg(max, 0, 'g', 10)
                            .arg(QLatin1String(unit));
            return std::nullopt;
        }
        return value;
    }

    int integer(const char* key, int min, int max, int fallback)
    {
        const std::optional<QString> text = raw(key);
        if (!text)
            return fallback;
        bool ok = false;
        const int value = text->toInt(&ok);
        if (!ok || value < min || value > max) {
            m_errors << QStringLiteral(
                            "[camera] %1 = \"%2\": expected a whole number from %3 to %4")
                            .arg(QLatin1String(key), *text)
                            .arg(min)
                            .arg(max);
            return fallback;
        }
        return value;
    }

    // Returns nullopt both for a missing key and for a list, but only the list adds an error. A
    // key with nothing after its equals sign gives an empty text, which the number readers refuse.
    std::optional<QString> raw(const char* key)
    {
        const QString name = QString::fromLatin1(key);
        if (!m_ini.contains(name))
            return std::nullopt;
        const QVariant value = m_ini.value(name);
        // An unquoted comma makes QSettings read a list, never a valid value here.
        if (value.typeId() == QMetaType::QStringList) {
            m_errors << QStringLiteral("[camera] %1: expected one value, got a list")
                            .arg(QLatin1String(key));
            return std::nullopt;
        }
        return value.toString().trimmed();
    }

    void fail(const QString& message) { m_errors << message; }

private:
    QSettings& m_ini;
    QStringList& m_errors;
};

} // namespace

CaptureSettings::Loaded CaptureSettings::load(QSettings& ini)
{
    Loaded loaded;
    CaptureSettings& s = loaded.settings;
    ini.beginGroup(QStringLiteral("camera"));
    Reader read(ini, loaded.errors);
    s.deviceId = read.raw("deviceId").value_or(QString());
    // Ten seconds keeps a shot, its time-out and a retry inside the application's wait.
    s.exposureUs = read.number("exposureUs", 1, 10'000'000, " microseconds");
    s.gain = read.number("gain", 0, 48, " dB");
    if (const std::optional<QString> name = read.raw("pixelFormat"); name && !name->isEmpty()) {
        // The match is exact: Mono8 is taken, mono8 is an error.
        s.pixelFormat = FrameFormats::fromName(*name);
        if (!s.pixelFormat)
            read.fail(QStringLiteral("[camera] pixelFormat = \"%1\": expected one of %2")
                          .arg(*name, FrameFormats::allNames()));
    }
    s.jpegQuality = read.integer("jpegQuality", 1, 100, s.jpegQuality);
    s.port = read.integer("port", 1, 65535, s.port);
    const int x = read.integer("regionX", 0, 65535, 0);
    const int y = read.integer("regionY", 0, 65535, 0);
    const int width = read.integer("regionWidth", 0, 65535, 0);
    const int height = read.integer("regionHeight", 0, 65535, 0);
    // A width of 640 with no height gives 640 and 0, an error, while 0 and 0 pass. A width of
    // 70000 with a height of 480 adds two errors, since the refused width falls back to 0.
    if ((width == 0) != (height == 0))
        read.fail(QStringLiteral("[camera] regionWidth and regionHeight: set both or neither"));
    s.region = QRect(x, y, width, height);
    ini.endGroup();
    if (ini.status() != QSettings::NoError)
        loaded.errors.prepend(
            QStringLiteral("%1: the file cannot be read as INI").arg(ini.fileName()));
    return loaded;
}
