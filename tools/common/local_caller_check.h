#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// Tells a request from a program on this machine apart from one a web page makes through the
// browser, for services that listen on 127.0.0.1: a page can reach them too, by a rebound name
// (its own name stays in Host) or cross-site (the browser adds Origin or Sec-Fetch-Site).
class LocalCallerCheck {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // Why the request must be refused, or nothing when it may be served. port: the one the
    // service listens on; Host must be exactly 127.0.0.1, localhost or [::1] with that port.
    static std::optional<QString> refusal(const Headers& headers, quint16 port);
};
