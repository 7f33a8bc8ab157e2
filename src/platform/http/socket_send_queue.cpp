/*
 * Asks the Linux kernel for a socket's send-queue count and answers none on other systems.
 */
#include "platform/http/socket_send_queue.h"

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

std::optional<qint64> SocketSendQueue::unacknowledgedBytes(qintptr descriptor)
{
#ifdef Q_OS_LINUX
    int queued = 0;
    // A socket without a descriptor (-1) gets none, not zero.
    if (descriptor < 0 || ::ioctl(int(descriptor), SIOCOUTQ, &queued) != 0 || queued < 0)
        return std::nullopt;
    return queued;
#else
    Q_UNUSED(descriptor);
    return std::nullopt;
#endif
}
