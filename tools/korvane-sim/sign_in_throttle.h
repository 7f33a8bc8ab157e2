#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>

// Slows down password guessing: each user name and each client address counts its failed
// sign-ins, and past a few of them every further attempt waits longer before it is checked.
class SignInThrottle {
public:
    // baseDelayMs: the wait after the first failures past the free ones; it doubles with each
    // further failure, up to maxDelayMs.
    explicit SignInThrottle(int baseDelayMs);

    static constexpr int freePerUser = 5;
    static constexpr int freePerAddress = 20;
    static constexpr int maxDelayMs = 30000;
    // A count is forgotten this long after its last failure.
    static constexpr qint64 forgetAfterMs = 15 * 60 * 1000;

    // Counts an attempt as failed until it succeeds (so parallel guesses wait their turn too)
    // and returns how long to hold it back before checking it.
    int attempt(const QString& userName, const QString& address);
    void succeeded(const QString& userName, const QString& address);

private:
    struct Count {
        int failures = 0;
        qint64 lastMs = 0;
    };

    int delayFor(int failures, int free) const;
    Count& count(QHash<QString, Count>& counts, const QString& key);
    void forgetOld(QHash<QString, Count>& counts);

    int m_baseDelayMs;
    QElapsedTimer m_clock;
    QHash<QString, Count> m_users;
    QHash<QString, Count> m_addresses;
};
