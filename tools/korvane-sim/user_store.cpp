#include "user_store.h"

#include "atomic_file_writer.h"
#include "constant_time.h"
#include "password_hasher.h"

#include <QFile>

#include <boost/json.hpp>

#include <climits>

namespace {

QString text(const boost::json::object& object, std::string_view key)
{
    const auto* value = object.if_contains(key);
    if (!value || !value->is_string())
        return {};
    return QString::fromUtf8(value->get_string().data(), qsizetype(value->get_string().size()));
}

} // namespace

UserStore::StoredHash UserStore::StoredHash::make(const QString& password, int iterations)
{
    const QByteArray salt = PasswordHasher::randomSalt();
    return {salt, PasswordHasher::derive(password, salt, iterations), iterations};
}

bool UserStore::StoredHash::matches(const QString& password) const
{
    return ConstantTime::equals(PasswordHasher::derive(password, salt, iterations), hash);
}

UserStore::UserStore(QString path, int iterations)
    : m_path(std::move(path)), m_iterations(iterations),
      // Random bytes no password derives to: the stand-in never matches.
      m_standIn{PasswordHasher::randomSalt(),
                PasswordHasher::randomSalt() + PasswordHasher::randomSalt(), iterations}
{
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
        if (!id || !id->is_int64() || !iterations || !iterations->is_int64() ||
            iterations->get_int64() < 1 || iterations->get_int64() > INT_MAX)
            return QStringLiteral("%1 holds a broken user entry").arg(m_path);
        Entry entry{{text(*object, "userName"), id->get_int64()},
                    {QByteArray::fromBase64(text(*object, "salt").toLatin1()),
                     QByteArray::fromBase64(text(*object, "passwordHash").toLatin1()),
                     int(iterations->get_int64())}};
        if (entry.user.userName.isEmpty() || entry.password.salt.isEmpty() ||
            entry.password.hash.size() != PasswordHasher::hashSize)
            return QStringLiteral("%1 holds a broken user entry").arg(m_path);
        m_entries.append(entry);
    }
    return std::nullopt;
}

std::optional<QString> UserStore::add(const SimUser& user, const QString& password)
{
    m_entries.append({user, StoredHash::make(password, m_iterations)});
    return save();
}

UserStore::StoredHash UserStore::hashFor(const QString& userName) const
{
    for (const Entry& entry : m_entries) {
        if (entry.user.userName == userName)
            return entry.password;
    }
    return m_standIn;
}

std::optional<QString> UserStore::replaceHash(const QString& userName, const StoredHash& hash)
{
    for (Entry& entry : m_entries) {
        if (entry.user.userName == userName)
            entry.password = hash;
    }
    return save();
}

std::optional<QString> UserStore::save() const
{
    boost::json::array users;
    for (const Entry& entry : m_entries) {
        users.push_back({{"userName", entry.user.userName.toStdString()},
                         {"userId", entry.user.userId},
                         {"salt", entry.password.salt.toBase64().toStdString()},
                         {"passwordHash", entry.password.hash.toBase64().toStdString()},
                         {"iterations", entry.password.iterations}});
    }
    const std::string data = boost::json::serialize(boost::json::object{{"users", users}});
    return AtomicFileWriter::write(m_path, QByteArray::fromStdString(data),
                                   QFile::ReadOwner | QFile::WriteOwner);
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
