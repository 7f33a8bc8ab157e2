#pragma once

#include "sim_reply.h"
#include "sim_request.h"

#include <boost/json.hpp>

#include <functional>
#include <optional>

class ControlSecret;
class FaultInjector;
class ProductQueue;
class SessionStore;
class SimHttpServer;
class UserStore;

// The control endpoint (plain HTTP on 127.0.0.1): scans products as the companion app would,
// injects faults, ends sessions and reports the simulator's state, for people and for tests.
// Only for callers that can read the state folder: a web page in a browser on this machine
// cannot send the secret header, and a page on a rebound DNS name gives away a foreign Host.
class ControlService {
public:
    ControlService(const UserStore& users, ProductQueue& products, SessionStore& sessions,
                   FaultInjector& faults, const ControlSecret& secret,
                   std::function<boost::json::object()> describeState);

    void addRoutes(SimHttpServer& server);

    // A wrong Host or secret: 403; a POST whose body is not declared as JSON: 415.
    std::optional<SimReply> refusal(const SimRequest& request) const;

    SimReply scan(const SimRequest& request);
    SimReply addFault(const SimRequest& request);
    SimReply clearFaults();
    SimReply expireSessions();
    SimReply state() const;

private:
    const UserStore& m_users;
    ProductQueue& m_products;
    SessionStore& m_sessions;
    FaultInjector& m_faults;
    const ControlSecret& m_secret;
    std::function<boost::json::object()> m_describeState;
};
