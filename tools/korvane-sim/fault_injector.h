#pragma once

#include "fault.h"

#include <QHash>
#include <QList>
#include <QString>

#include <boost/json.hpp>

#include <optional>

// Queues of faults per service, each applied to that service's next N requests in order.
class FaultInjector {
public:
    static const QStringList& serviceNames();

    // Adds the fault described by a control request; returns the reason when it is refused.
    std::optional<QString> add(const boost::json::object& request);
    std::optional<Fault> take(const QString& service);
    void clear();
    boost::json::object describe() const;

private:
    struct Pending {
        Fault fault;
        int remaining = 1;
    };
    QHash<QString, QList<Pending>> m_pending;
};
