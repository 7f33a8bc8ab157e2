#pragma once

#include <QUrl>

struct HttpRequest;

// Same scheme, host and port (default ports filled in).
bool isSameOrigin(const QUrl& a, const QUrl& b);
// Removes the request's base-origin-only headers when it goes to another origin than its
// options' base address.
void stripBaseOriginOnlyHeaders(HttpRequest& request);
