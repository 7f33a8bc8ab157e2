#pragma once

#include <QByteArray>
#include <QString>

#include <boost/json.hpp>

// One HTTP answer of a simulated service, built before it is written so faults can replace it.
struct SimReply {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;

    static SimReply json(int status, const boost::json::value& value)
    {
        return {status, "application/json",
                QByteArray::fromStdString(boost::json::serialize(value))};
    }

    // The services' common answer to a request they refuse.
    static SimReply failure(int status, const QString& message)
    {
        return json(status, {{"success", false}, {"message", message.toStdString()}});
    }
};
