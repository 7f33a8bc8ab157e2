#pragma once

#include "sim_reply.h"
#include "sim_request.h"

#include <boost/json.hpp>

#include <functional>

class FaultInjector;
class ProductQueue;
class SessionStore;
class SimHttpServer;
class UserStore;

// The control endpoint (plain HTTP on 127.0.0.1): scans products as the companion app would,
// injects faults, ends sessions and reports the simulator's state, for people and for tests.
class ControlService {
public:
    ControlService(const UserStore& users, ProductQueue& products, SessionStore& sessions,
                   FaultInjector& faults, std::function<boost::json::object()> describeState);

    void addRoutes(SimHttpServer& server);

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
    std::function<boost::json::object()> m_describeState;
};
