/*
 * Serves two POST routes: one signs a user in, the other gives a signed-in user the next product.
 * A sign-in runs from login(), through a possible throttle delay, to checkPassword(), which hashes
 * on a small thread pool and returns to this object's thread to refuse or to call signedIn(). The
 * token issued there is what imageCheck() expects in the "token" header before it touches the
 * product queue. The stores are used outside the pool only; its workers get copies.
 */
#include "backend_service.h"

#include "product_queue.h"
#include "session_store.h"
#include "sim_http_server.h"
#include "sim_log.h"
#include "user_store.h"

#include <QPromise>
#include <QStringDecoder>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// What a matching password leaves to do: store a hash of today's work factor, if it was older.
struct PasswordCheck {
    // Empty when the password matched and the stored hash is current; a wrong password is reported
    // by having no PasswordCheck at all.
    std::optional<UserStore::StoredHash> renewed;
};

constexpr auto appVersion = "2.0.0";
constexpr auto warehouseName = "Zentrallager Simulator";

SimReply loginRefused()
{
    // Answered like a sign-in the backend understood but refused; the app shows one message
    // for every failed sign-in anyway.
    return SimReply::json(200, {{"data", boost::json::object()},
                                {"message", "Invalid user name or password"},
                                {"success", false}});
}

// RFC 7617: "Basic " and base64 of UTF-8 "user:password", split at the first colon.
std::optional<std::pair<QString, QString>> basicCredentials(const QByteArray& header)
{
    if (!header.startsWith("Basic ") && !header.startsWith("basic "))
        return std::nullopt;
    // By default Qt skips invalid base64 characters; aborting refuses a damaged header instead of
    // decoding it to other credentials.
    const auto decoded = QByteArray::fromBase64Encoding(header.mid(6).trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(*decoded);
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // The decoder's error state counts only after the conversion above has run, so this check must
    // follow it.
    if (utf8.hasError() || colon < 0)
        return std::nullopt;
    // "anna:a:b" has its first colon at 4, giving the user "anna" and the password "a:b"; later
    // colons belong to the password.
    return std::make_pair(text.left(colon), text.mid(colon + 1));
}

} // namespace

BackendService::BackendService(UserStore& users, SessionStore& sessions, ProductQueue& products,
                               int signInBackoffMs)
    : m_users(users), m_sessions(sessions), m_products(products), m_throttle(signInBackoffMs)
{
    // Two checks at a time keep a flood of guesses from starving the photo and upload work.
    m_hashing.setMaxThreadCount(2);
}

// Sign-in returns a future that is filled later, while the image check finishes at once and is
// wrapped by ready(). Both handlers capture this, so the service must outlive their use by the
// server.
void BackendService::addRoutes(SimHttpServer& server)
{
    server.addRoute("POST", QStringLiteral("/app/login_auth"),
                    [this](const SimRequest& request) { return login(request); });
    server.addRoute(
        "POST", QStringLiteral("/app/image_check_desktop"),
        [this](const SimRequest& request) { return SimHttpServer::ready(imageCheck(request)); });
}

QFuture<SimReply> BackendService::login(const SimRequest& request)
{
    const auto credentials = basicCredentials(request.header("Authorization"));
    if (!credentials) {
        qCInfo(lcSim) << "backend: sign-in refused";
        return SimHttpServer::ready(loginRefused());
    }
    const QString userName = credentials->first;
    const QString password = credentials->second;
    const QString address = request.peer.toString();
    // A promise that is never kept (the service stops first) cancels the answer.
    auto answer = std::make_shared<QPromise<SimReply>>();
    answer->start();
    // Each attempt with readable credentials is registered before its password is checked, and
    // only signedIn() reports success back. A result of 0 checks at once; 2000 would start the
    // check two seconds later.
    const int delayMs = m_throttle.attempt(userName, address);
    if (delayMs == 0) {
        checkPassword(userName, password, address, answer);
    } else {
        // Counts the sign-ins waiting on a timer; the timeout handler takes each one off again.
        ++m_heldBack;
        qCInfo(lcSim) << "backend: sign-in held back for" << delayMs
                      << "ms after repeated failures";
        // A timer of this service's own, not QTimer::singleShot's: at a stop it goes (and the
        // answer it holds is cancelled) with the service, while the application still exists.
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, timer, userName, password, address, answer] {
            // Deletion has to wait for the event loop, because this handler and its captures are
            // still in use by the timer's connection.
            timer->deleteLater();
            --m_heldBack;
            checkPassword(userName, password, address, answer);
        });
        timer->start(delayMs);
    }
    return answer->future();
}

// Compares the password on the pool and completes the answer back on this object's thread, as
// then(this, ...) arranges. The hash and the iteration count are read before the work is queued,
// so the worker does not reach into the user store.
void BackendService::checkPassword(const QString& userName, const QString& password,
                                   const QString& address,
                                   std::shared_ptr<QPromise<SimReply>> answer)
{
    const UserStore::StoredHash stored = m_users.hashFor(userName);
    const int iterations = m_users.iterations();
    QtConcurrent::run(&m_hashing, [stored, password, iterations]() -> std::optional<PasswordCheck> {
        if (!stored.matches(password))
            return std::nullopt;
        // A hash of an older, smaller work factor is renewed while the password is at hand.
        if (stored.iterations < iterations)
            return PasswordCheck{UserStore::StoredHash::make(password, iterations)};
        return PasswordCheck{};
    }).then(this, [this, userName, address, answer](std::optional<PasswordCheck> check) {
        // An unknown name is turned away only here, with the same reply as a wrong password.
        // Looking again also covers a user removed while the hash was being computed, and
        // signedIn() relies on it.
        const bool known = m_users.findByName(userName).has_value();
        if (!check || !known) {
            qCInfo(lcSim) << "backend: sign-in refused";
            answer->addResult(loginRefused());
            answer->finish();
            return;
        }
        if (check->renewed) {
            // A renewal that cannot be stored is only logged: the password was right, so the
            // sign-in goes on with the old hash.
            if (auto error = m_users.replaceHash(userName, *check->renewed))
                qCWarning(lcSim).noquote() << "backend:" << *error;
            else
                qCInfo(lcSim).noquote() << "backend: renewed the password hash of" << userName;
        }
        answer->addResult(signedIn(userName, address));
        answer->finish();
    });
}

// The user must exist, as the lookup is dereferenced unchecked. The token is issued for the name
// as stored, not as typed, because imageCheck() compares it with the stored name.
SimReply BackendService::signedIn(const QString& userName, const QString& address)
{
    m_throttle.succeeded(userName, address);
    const SimUser user = *m_users.findByName(userName);
    const QString token = m_sessions.issue(user.userName);
    qCInfo(lcSim).noquote() << "backend: signed in" << user.userName;
    return SimReply::json(200, {{"data",
                                 {{"user_id", user.userId},
                                  {"app_version", appVersion},
                                  {"warehouse_name", warehouseName},
                                  {"token", token.toStdString()},
                                  {"userName", user.userName.toStdString()}}},
                                {"message", "Login successful"},
                                {"success", true}});
}

SimReply BackendService::imageCheck(const SimRequest& request)
{
    const auto sessionUser = m_sessions.userFor(QString::fromLatin1(request.header("token")));
    if (!sessionUser)
        return SimReply::failure(403, QStringLiteral("Invalid or expired session token"));

    boost::system::error_code error;
    // With the error code passed in, malformed JSON sets error instead of throwing, and ends in
    // the 400 below.
    const boost::json::value body =
        boost::json::parse({request.body.constData(), size_t(request.body.size())}, error);
    const auto* userIdValue =
        !error && body.is_object() ? body.get_object().if_contains("user_id") : nullptr;
    if (!userIdValue || !userIdValue->is_string())
        return SimReply::failure(400,
                                 QStringLiteral("Expected a JSON object with \"user_id\" as text"));
    bool isNumber = false;
    // The id has to be text: "42" becomes 42, while a JSON number 42 was already answered with
    // 400. Text such as "4x" leaves isNumber false and gets the 403 below.
    const qint64 userId = QString::fromUtf8(userIdValue->get_string().data(),
                                            qsizetype(userIdValue->get_string().size()))
                              .toLongLong(&isNumber);
    const auto user = isNumber ? m_users.findById(userId) : std::nullopt;
    if (!user || user->userName != *sessionUser)
        return SimReply::failure(403, QStringLiteral("The session does not belong to this user"));

    // Taken last, so a request refused for its session, body or user takes no product from the
    // queue. An empty queue is a normal reply with success false, not an HTTP error.
    const auto product = m_products.takeNext(user->userName);
    if (!product) {
        return SimReply::json(200, {{"data", boost::json::object()},
                                    {"message", "No scanned product is waiting"},
                                    {"success", false}});
    }
    qCInfo(lcSim).noquote() << "backend: handed out" << product->articleNumber << "to"
                            << user->userName;
    return SimReply::json(
        200, {{"data", product->toJson()}, {"message", "Next product"}, {"success", true}});
}
