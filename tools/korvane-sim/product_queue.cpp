/*
 * Keeps a first-in, first-out list per user name, which can also be reported as JSON without
 * removing anything.
 */
#include "product_queue.h"

void ProductQueue::enqueue(const QString& userName, const ScannedProduct& product)
{
    m_queues[userName].append(product);
}

std::optional<ScannedProduct> ProductQueue::takeNext(const QString& userName)
{
    auto it = m_queues.find(userName);
    // A drained list stays in the hash, so a known user can still have nothing waiting; describe()
    // then shows an empty array.
    if (it == m_queues.end() || it->isEmpty())
        return std::nullopt;
    return it->takeFirst();
}

qsizetype ProductQueue::size(const QString& userName) const
{
    return m_queues.value(userName).size();
}

boost::json::object ProductQueue::describe() const
{
    boost::json::object result;
    QStringList users = m_queues.keys();
    // QHash has no fixed key order; sorting keeps the report's order stable.
    users.sort();
    for (const QString& user : users) {
        boost::json::array products;
        for (const ScannedProduct& product : m_queues.value(user))
            products.push_back(product.toJson());
        result[user.toStdString()] = std::move(products);
    }
    return result;
}
