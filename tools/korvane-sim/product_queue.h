#pragma once

#include "scanned_product.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The scanned products waiting per user, oldest first, as the companion app would report them.
class ProductQueue {
public:
    void enqueue(const QString& userName, const ScannedProduct& product);
    std::optional<ScannedProduct> takeNext(const QString& userName);
    qsizetype size(const QString& userName) const;
    boost::json::object describe() const;

private:
    QHash<QString, QList<ScannedProduct>> m_queues;
};
