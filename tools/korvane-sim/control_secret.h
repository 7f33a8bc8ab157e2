#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The secret a caller of the control endpoint must send, new at every start and kept in an
// owner-only file of the state folder, so only who can read that folder can drive the simulator.
class ControlSecret {
public:
    static constexpr auto headerName = "X-Korvane-Control-Secret";

    static QString pathIn(const QString& stateDir);

    // A fresh random secret written to path (mode 0600); returns the reason when it cannot be.
    std::optional<QString> createIn(const QString& path);
    bool matches(const QByteArray& given) const;

    // What a client sends: the file's text without surrounding white space; empty when unreadable.
    static QByteArray read(const QString& path);

private:
    QByteArray m_value;
};
