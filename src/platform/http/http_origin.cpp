/*
 * Compares two addresses by scheme, host and port, and uses the result to take the listed headers
 * off a request bound for another origin.
 */
#include "platform/http/http_origin.h"

#include "platform/http/http_request.h"

namespace {

int effectivePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // An explicit port wins. Without one, https counts as 443 and http as 80, so an https address
    // with no port matches one with :443.
    return url.port(scheme == QLatin1String("https")  ? 443
                    : scheme == QLatin1String("http") ? 80
                                                      : -1);
}

} // namespace

bool isSameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           effectivePort(a) == effectivePort(b);
}

void stripBaseOriginOnlyHeaders(HttpRequest& request)
{
    if (isSameOrigin(request.url, request.options.baseUrl))
        return;
    for (const QString& name : std::as_const(request.options.baseOriginOnlyHeaders))
        request.headers.remove(name);
}
