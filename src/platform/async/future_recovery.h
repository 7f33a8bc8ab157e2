#pragma once

#include <QFuture>

#include <exception>
#include <type_traits>
#include <utility>

// Turns a failed future into a value, leaving a cancelled one cancelled. For chains below the
// screens; a screen hands its futures to FutureBinding::whenDone instead.
//
// Use these instead of QFuture::onFailed(): in Qt 6.4 onFailed() reads the result of the
// future it follows when that future was cancelled rather than failed, and crashes. Futures
// here are cancelled on purpose (an abandoned request, a continuation whose context object
// was deleted), so every failure handler goes through a continuation that takes the whole
// future: Qt does not invoke it for a cancelled future, and the cancellation passes on.
//
// `handler` is called with the exception inside a catch block (std::current_exception() and
// a rethrow both work) and returns the value that replaces the failed result.
namespace FutureRecovery {

namespace detail {

template <typename T, typename Handler> auto recovering(Handler handler)
{
    return [handler = std::move(handler)](QFuture<T> finished) mutable -> T {
        try {
            if constexpr (std::is_void_v<T>)
                finished.waitForFinished(); // rethrows a stored exception
            else
                return finished.result();
        } catch (...) {
            return handler(std::current_exception());
        }
    };
}

} // namespace detail

template <typename T, typename Handler> QFuture<T> recover(QFuture<T> future, Handler handler)
{
    return future.then(detail::recovering<T>(std::move(handler)));
}

} // namespace FutureRecovery
