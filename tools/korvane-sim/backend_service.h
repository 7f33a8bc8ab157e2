#pragma once

#include "sign_in_throttle.h"
#include "sim_reply.h"
#include "sim_request.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QThreadPool>

#include <memory>

class ProductQueue;
class SessionStore;
class SimHttpServer;
class UserStore;

// The backend API stand-in: sign-in with HTTP Basic credentials, and the next product that the
// signed-in operator has scanned.
class BackendService : public QObject {
    Q_OBJECT

public:
    BackendService(UserStore& users, SessionStore& sessions, ProductQueue& products,
                   int signInBackoffMs);

    void addRoutes(SimHttpServer& server);

    // Answers once the password is checked, on a worker thread (a hash of today's work factor
    // takes a good part of a second), after any wait the throttle asks for.
    QFuture<SimReply> login(const SimRequest& request);
    SimReply imageCheck(const SimRequest& request);

    // Sign-ins waiting out a throttle delay right now.
    int heldBackSignIns() const { return m_heldBack; }

private:
    void checkPassword(const QString& userName, const QString& password, const QString& address,
                       std::shared_ptr<QPromise<SimReply>> answer);
    SimReply signedIn(const QString& userName, const QString& address);

    UserStore& m_users;
    SessionStore& m_sessions;
    ProductQueue& m_products;
    SignInThrottle m_throttle;
    int m_heldBack = 0;
    // Last, so it is the first to go: it waits for running checks while the rest still exists.
    QThreadPool m_hashing;
};
