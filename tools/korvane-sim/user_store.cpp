#include "user_store.h"

#include "atomic_file_writer.h"

#include <QFile>
#include <QPasswordDigestor>
#include <QRandomGenerator>

#include <boost/json.hpp>

namespace {

// Enough to make a leaked file useless for guessing, few enough to keep a sign-in quick under
// the sanitizers the tests run with.
constexpr int hashIterations = 20000;

QString text(const boost::json::object& object, std::string_view key)
{
    const auto* value = object.if_contains(key);
    if (!value || !value->is_string())
        return {};
    return QString::fromUtf8(value->get_string().data(), qsizetype(value->get_string().size()));
}

} // namespace

UserStore::UserStore(QString path) : m_path(std::move(path)) {}

QByteArray UserStore::derive(const QString& password, const QByteArray& salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              iterations, 32);
}

std::optional<QString> UserStore::load()
{
    m_entries.clear();
    QFile file(m_path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(m_path, file.errorString());
    const QByteArray data = file.readAll();
    boost::system::error_code error;
    const boost::json::value root =
        boost::json::parse({data.constData(), size_t(data.size())}, error);
    const auto* users =
        !error && root.is_object() ? root.get_object().if_contains("users") : nullptr;
    if (!users || !users->is_array())
        return QStringLiteral("%1 is not a user list").arg(m_path);
    for (const auto& item : users->get_array()) {
        const auto* object = item.if_object();
        const auto* id = object ? object->if_contains("userId") : nullptr;
        const auto* iterations = object ? object->if_contains("iterations") : nullptr;
        if (!id || !id->is_int64() || !iterations || !iterations->is_int64())
            return QStringLiteral("%1 holds a broken user entry").arg(m_path);
        Entry entry{{text(*object, "userName"), id->get_int64()},
                    QByteArray::fromBase64(text(*object, "salt").toLatin1()),
                    QByteArray::fromBase64(text(*object, "passwordHash").toLatin1()),
                    int(iterations->get_int64())};
        if (entry.user.userName.isEmpty() || entry.salt.isEmpty() || entry.hash.size() != 32 ||
            entry.iterations < 1)
            return QStringLiteral("%1 holds a broken user entry").arg(m_path);
        m_entries.append(entry);
    }
    return std::nullopt;
}

std::optional<QString> UserStore::add(const SimUser& user, const QString& password)
{
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), 4);
    m_entries.append({user, salt, derive(password, salt, hashIterations), hashIterations});
    return save();
}

std::optional<QString> UserStore::save() const
{
    boost::json::array users;
    for (const Entry& entry : m_entries) {
        users.push_back({{"userName", entry.user.userName.toStdString()},
                         {"userId", entry.user.userId},
                         {"salt", entry.salt.toBase64().toStdString()},
                         {"passwordHash", entry.hash.toBase64().toStdString()},
                         {"iterations", entry.iterations}});
    }
    const std::string data = boost::json::serialize(boost::json::object{{"users", users}});
    return AtomicFileWriter::write(m_path, QByteArray::fromStdString(data),
                                   QFile::ReadOwner | QFile::WriteOwner);
}

std::optional<SimUser> UserStore::verify(const QString& userName, const QString& password) const
{
    for (const Entry& entry : m_entries) {
        if (entry.user.userName != userName)
            continue;
        const QByteArray candidate = derive(password, entry.salt, entry.iterations);
        // Compared in full, so the time taken tells nothing about where they differ.
        unsigned char difference = 0;
        for (qsizetype i = 0; i < entry.hash.size(); ++i)
            difference |= static_cast<unsigned char>(entry.hash.at(i) ^
                                                     (i < candidate.size() ? candidate.at(i) : 0));
        return difference == 0 ? std::optional<SimUser>(entry.user) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<SimUser> UserStore::findByName(const QString& userName) const
{
    for (const Entry& entry : m_entries) {
        if (entry.user.userName == userName)
            return entry.user;
    }
    return std::nullopt;
}

std::optional<SimUser> UserStore::findById(qint64 userId) const
{
    for (const Entry& entry : m_entries) {
        if (entry.user.userId == userId)
            return entry.user;
    }
    return std::nullopt;
}
