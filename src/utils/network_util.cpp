/*
 * Answers at once with a finished future holding true.
 */
#include "utils/network_util.h"

QFuture<bool> NetworkUtil::checkConnectivity()
{
    return QtFuture::makeReadyFuture(true);
}
