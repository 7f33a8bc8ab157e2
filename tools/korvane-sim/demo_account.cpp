/*
 * Creates the demo operator's account from random text and stores it as a small INI file that
 * load() reads back. Saving writes the text by hand and loading goes through QSettings, so the
 * section and key names in both must stay the same.
 */
#include "demo_account.h"

#include "atomic_file_writer.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>

namespace {

// bounded() excludes its upper limit, so the index stays within the alphabet; the alphabet must
// not be empty.
QString randomText(int length, QLatin1StringView alphabet)
{
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text.append(alphabet.at(QRandomGenerator::system()->bounded(int(alphabet.size()))));
    return text;
}

} // namespace

DemoAccount DemoAccount::generate(const QString& userName)
{
    return {userName, randomText(10, QLatin1StringView("abcdefghijklmnopqrstuvwxyz0123456789")),
            randomText(40, QLatin1StringView("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                             "0123456789"))};
}

bool DemoAccount::isValidUserName(const QString& userName)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z_]{8}$"));
    return pattern.match(userName).hasMatch();
}

std::optional<DemoAccount> DemoAccount::load(const QString& path)
{
    if (!QFile::exists(path))
        return std::nullopt;
    QSettings ini(path, QSettings::IniFormat);
    DemoAccount account{ini.value("demo/user").toString(), ini.value("demo/password").toString(),
                        ini.value("storage/apiKey").toString()};
    // A file that lacks the user or the key counts as no account, just like a missing file.
    if (account.userName.isEmpty() || account.storageApiKey.isEmpty())
        return std::nullopt;
    return account;
}

std::optional<QString> DemoAccount::save(const QString& path) const
{
    // The three values are filled in by one arg() call, so a "%2" inside a value would not be
    // replaced in turn. Generated passwords and keys hold only letters and digits, which need no
    // quoting in an INI file.
    const QString text = QStringLiteral("; Written by korvane-sim at its first start: the demo "
                                        "operator's sign-in and the storage key for the app.\n"
                                        "[demo]\nuser=%1\npassword=%2\n\n[storage]\napiKey=%3\n")
                             .arg(userName, password, storageApiKey);
    return AtomicFileWriter::write(path, text.toUtf8(), QFile::ReadOwner | QFile::WriteOwner);
}
