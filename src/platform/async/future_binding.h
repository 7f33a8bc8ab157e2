#pragma once

#include "platform/async/context_lifetime.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QtGlobal>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// Hands a future's outcome to a context object (usually a screen), on the context's thread,
// for as long as that object lives and has not been ended (ContextLifetime): once it is deleted,
// or it or an ancestor is ended, the outcome is dropped. A page removed from its navigation
// stack is ended at once, while it still slides out, so no screen needs to check for that.
//
// Use this where the context may go before the future ends (a screen closed while its request
// runs). Qt 6.4's QFuture::then(context, f) asserts in debug builds when the context is already
// gone as the future ends, and its onFailed() crashes on a cancelled future. Here the outcome
// travels through a QFutureWatcher that is a child of the context, so it dies with the context
// and nothing is called.
//
// `onValue` gets the result (nothing for QFuture<void>). `onError` is called when the future
// failed or `onValue` threw, like an onFailed() after then(), inside a catch block, so
// std::current_exception() and a rethrow both work. A cancelled future (an abandoned request)
// calls neither. Nothing escapes into the event loop: an exception out of `onError` is only
// reported as a critical message.
namespace FutureBinding {

namespace detail {

template <typename T> struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
};

} // namespace detail

template <typename T, typename OnValue, typename OnError>
void whenDone(QFuture<T> future, QObject* context, OnValue onValue, OnError onError)
{
    using Outcome = detail::Outcome<T>;
    // Settle the future where it ends: an exception becomes part of the outcome, while a
    // cancellation skips this continuation and stays a cancellation.
    QFuture<Outcome> settled = future.then(QtFuture::Launch::Sync, [](QFuture<T> finished) {
        Outcome outcome;
        try {
            if constexpr (std::is_void_v<T>) {
                finished.waitForFinished(); // rethrows a stored exception
                outcome.value = true;
            } else {
                outcome.value = finished.result();
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });

    auto* watcher = new QFutureWatcher<Outcome>(context);
    QObject::connect(
        watcher, &QFutureWatcherBase::finished, watcher,
        [watcher, onValue = std::move(onValue), onError = std::move(onError)]() mutable {
            watcher->deleteLater();
            const QFuture<Outcome> done = watcher->future();
            if (done.isCanceled() || done.resultCount() == 0 ||
                ContextLifetime::hasEnded(watcher->parent()))
                return;
            const Outcome outcome = done.result();
            try {
                try {
                    if (outcome.error)
                        std::rethrow_exception(outcome.error);
                    if constexpr (std::is_void_v<T>)
                        onValue();
                    else
                        onValue(*outcome.value);
                } catch (...) {
                    onError();
                }
            } catch (const std::exception& error) {
                qCritical("Unhandled exception in a failure handler: %s", error.what());
            } catch (...) {
                qCritical("Unhandled exception in a failure handler");
            }
        });
    watcher->setFuture(settled);
}

} // namespace FutureBinding
