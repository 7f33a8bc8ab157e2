/*
 * Turns control requests into calls on the product queue, the fault injector and the session
 * store, and answers in JSON. The access check is registered together with the routes and yields
 * either a refusal or nothing, which lets the request through to its handler. Handlers validate
 * the whole body before they change anything, so a 4xx answer means that the simulator's state is
 * as it was. The collaborators are held by reference and must outlive this object.
 */
#include "control_service.h"

#include "control_secret.h"
#include "fault_injector.h"
#include "product_queue.h"
#include "session_store.h"
#include "sim_http_server.h"
#include "sim_log.h"
#include "user_store.h"

namespace {

// Gives nothing for malformed text as well as for valid JSON of another type, such as an array, so
// callers need one check only.
std::optional<boost::json::object> jsonObject(const QByteArray& body)
{
    boost::system::error_code error;
    // With an error code passed in, parse reports bad syntax there and does not throw.
    boost::json::value value = boost::json::parse({body.constData(), size_t(body.size())}, error);
    if (error || !value.is_object())
        return std::nullopt;
    return std::move(value.get_object());
}

// Members of extra are written over the defaults, so an extra "success" would replace the true set
// here.
SimReply done(boost::json::object extra = {})
{
    boost::json::object body{{"success", true}};
    for (auto& member : extra)
        body[member.key()] = member.value();
    return SimReply::json(200, body);
}

} // namespace

ControlService::ControlService(const UserStore& users, ProductQueue& products,
                               SessionStore& sessions, FaultInjector& faults,
                               const ControlSecret& secret,
                               std::function<boost::json::object()> describeState)
    : m_users(users), m_products(products), m_sessions(sessions), m_faults(faults),
      m_secret(secret), m_describeState(std::move(describeState))
{
}

// The secret is checked before the media type, so a caller without it gets 403 even when the body
// is of the wrong type too.
std::optional<SimReply> ControlService::refusal(const SimRequest& request) const
{
    // Host and Origin are checked for every listener before this (SimHttpServer).
    if (!m_secret.matches(request.header(ControlSecret::headerName))) {
        qCInfo(lcSim) << "control: refused a request without the right secret";
        return SimReply::failure(403, QStringLiteral("Missing or wrong %1 header (the secret is "
                                                     "in the file the READY line names)")
                                          .arg(QLatin1String(ControlSecret::headerName)));
    }
    // Parameters are cut off: "application/json; charset=utf-8" compares as "application/json". An
    // empty value still splits into one empty item, so first() has something to return and a POST
    // then ends in 415.
    const QByteArray mediaType = request.header("Content-Type").split(';').first().trimmed();
    // compare() gives 0 for equal text, so a nonzero result means another type.
    if (request.method == "POST" && mediaType.compare("application/json", Qt::CaseInsensitive))
        return SimReply::failure(415, QStringLiteral("Send the body as application/json"));
    return std::nullopt;
}

void ControlService::addRoutes(SimHttpServer& server)
{
    server.setAccessCheck([this](const SimRequest& request) { return refusal(request); });
    // Adapts plain synchronous handlers to routes that answer with a future. The handler is copied
    // into the route because it is called long after this function has returned; server is used
    // only while the routes are being added.
    auto route = [&server](const char* method, const char* path, auto handler) {
        server.addRoute(method, QString::fromLatin1(path), [handler](const SimRequest& request) {
            return SimHttpServer::ready(handler(request));
        });
    };
    route("POST", "/control/scan", [this](const SimRequest& r) { return scan(r); });
    route("POST", "/control/fault", [this](const SimRequest& r) { return addFault(r); });
    route("DELETE", "/control/fault", [this](const SimRequest&) { return clearFaults(); });
    route("POST", "/control/sessions/expire",
          [this](const SimRequest&) { return expireSessions(); });
    route("GET", "/control/state", [this](const SimRequest&) { return state(); });
}

SimReply ControlService::scan(const SimRequest& request)
{
    const auto body = jsonObject(request.body);
    if (!body)
        return SimReply::failure(400, QStringLiteral("Expected a JSON object"));
    const auto* userValue = body->if_contains("user");
    if (!userValue || !userValue->is_string())
        return SimReply::failure(400, QStringLiteral("\"user\" must be text"));
    // The length is passed on, so a NUL inside the name does not cut it short.
    const QString userName = QString::fromUtf8(userValue->get_string().data(),
                                               qsizetype(userValue->get_string().size()));
    // Checked before the product is parsed, so an unknown user gives 404 even if the product
    // members are wrong as well.
    if (!m_users.findByName(userName))
        return SimReply::failure(404, QStringLiteral("Unknown user \"%1\"").arg(userName));
    QString error;
    const auto product = ScannedProduct::fromScanRequest(*body, &error);
    if (!product)
        return SimReply::failure(400, error);
    m_products.enqueue(userName, *product);
    qCInfo(lcSim).noquote() << "control: scanned" << product->articleNumber << "for" << userName;
    return done({{"queued", m_products.size(userName)}});
}

SimReply ControlService::addFault(const SimRequest& request)
{
    const auto body = jsonObject(request.body);
    if (!body)
        return SimReply::failure(400, QStringLiteral("Expected a JSON object"));
    if (const auto error = m_faults.add(*body))
        return SimReply::failure(400, *error);
    qCInfo(lcSim).noquote() << "control: fault added:"
                            << QString::fromStdString(boost::json::serialize(*body));
    return done({{"faults", m_faults.describe()}});
}

SimReply ControlService::clearFaults()
{
    m_faults.clear();
    qCInfo(lcSim) << "control: faults cleared";
    return done();
}

SimReply ControlService::expireSessions()
{
    // Taken before the clear, since the answer reports how many sessions were ended.
    const qsizetype ended = m_sessions.size();
    m_sessions.clear();
    qCInfo(lcSim) << "control: ended" << ended << "sessions";
    return done({{"ended", ended}});
}

SimReply ControlService::state() const
{
    return SimReply::json(200, m_describeState());
}
