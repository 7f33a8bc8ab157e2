/*
 * Keeps failure counts by user name and by address and applies the longer of the two waits.
 * attempt() books a failure up front and succeeded() takes it back, so a caller must report each
 * success or the good sign-in keeps counting.
 */
#include "sign_in_throttle.h"

#include <algorithm>

SignInThrottle::SignInThrottle(int baseDelayMs) : m_baseDelayMs(baseDelayMs)
{
    m_clock.start();
}

int SignInThrottle::attempt(const QString& userName, const QString& address)
{
    Count& user = count(m_users, userName);
    Count& peer = count(m_addresses, address);
    // Taken before the counts go up: the first five attempts for a name see 0 to 4 failures and go
    // free, the sixth sees 5 and waits the base delay.
    const int delay =
        std::max(delayFor(user.failures, freePerUser), delayFor(peer.failures, freePerAddress));
    ++user.failures;
    ++peer.failures;
    user.lastMs = peer.lastMs = m_clock.elapsed();
    return delay;
}

void SignInThrottle::succeeded(const QString& userName, const QString& address)
{
    m_users.remove(userName);
    // Only this attempt is taken back: one good account must not wipe out an address's guesses.
    Count& peer = count(m_addresses, address);
    // count() may have just reset an expired entry to 0, hence the floor.
    peer.failures = std::max(0, peer.failures - 1);
}

int SignInThrottle::delayFor(int failures, int free) const
{
    if (failures < free)
        return 0;
    // For a user name and a base of 1000 ms, 5 failures give 1000, 6 give 2000 and 10 give 32000,
    // cut to 30000. A base above maxDelayMs is returned undoubled.
    qint64 delay = m_baseDelayMs;
    for (int i = free; i < failures && delay < maxDelayMs; ++i)
        delay *= 2;
    return int(std::min<qint64>(delay, std::max(maxDelayMs, m_baseDelayMs)));
}

SignInThrottle::Count& SignInThrottle::count(QHash<QString, Count>& counts, const QString& key)
{
    // Guessed names must not grow the table without end.
    if (counts.size() > 1000)
        forgetOld(counts);
    Count& entry = counts[key];
    // Expired entries are reset here too, as forgetOld() runs only on a table of more than 1000.
    if (entry.failures > 0 && m_clock.elapsed() - entry.lastMs > forgetAfterMs)
        entry = {};
    return entry;
}

void SignInThrottle::forgetOld(QHash<QString, Count>& counts)
{
    const qint64 now = m_clock.elapsed();
    counts.removeIf([now](const auto& item) { return now - item.value().lastMs > forgetAfterMs; });
}
