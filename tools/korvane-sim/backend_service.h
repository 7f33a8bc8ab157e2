#pragma once

#include "sim_reply.h"
#include "sim_request.h"

#include <QString>

class ProductQueue;
class SessionStore;
class SimHttpServer;
class UserStore;

// The backend API stand-in: sign-in with HTTP Basic credentials, and the next product that the
// signed-in operator has scanned.
class BackendService {
public:
    BackendService(const UserStore& users, SessionStore& sessions, ProductQueue& products);

    void addRoutes(SimHttpServer& server);

    SimReply login(const SimRequest& request);
    SimReply imageCheck(const SimRequest& request);

private:
    const UserStore& m_users;
    SessionStore& m_sessions;
    ProductQueue& m_products;
};
