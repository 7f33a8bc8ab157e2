/*
 * Builds the head of an answer as one growing byte string: the constructor writes the status line,
 * add appends field lines, and toByteArray supplies the closing empty line without changing the
 * object. Fields go out in the order they were added.
 */
#include "peers/response_head.h"

// The parameter hides the static function of the same name, hence the qualified call. Status 404
// with no phrase gives "HTTP/1.1 404 Not Found".
ResponseHead::ResponseHead(int status, const QByteArray& reasonPhrase)
    : m_head("HTTP/1.1 " + QByteArray::number(status) + ' ' +
             (reasonPhrase.isEmpty() ? ResponseHead::reasonPhrase(status) : reasonPhrase) + "\r\n")
{
}

// Bytes are appended as given; adding a name twice sends two lines, so callers must avoid unwanted
// repeats themselves.
void ResponseHead::add(const QByteArray& name, const QByteArray& value)
{
    m_head += name + ": " + value + "\r\n";
}

QByteArray ResponseHead::reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 402:
        return "Payment Required";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    // A status outside the table, such as 299, still gets a phrase.
    default:
        return "Status";
    }
}
