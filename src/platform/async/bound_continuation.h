#pragma once

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

// QFuture::then(context, f) as Qt 6.5 does it, for Qt 6.4: `f` runs in `context`'s thread,
// and is skipped once `context` is deleted, the returned future then being cancelled.
//
// Qt 6.4's own then(context, f) asserts (debug builds) when the context is deleted before the
// future finishes, which is the everyday case of a screen closed while its request runs. Here a
// relay object in the context's thread stands in for the context towards Qt; it lives until
// the continuation has run or been dropped, and the context itself is checked through a guard.
//
// `f` takes either the future's value (a failure or cancellation then passes on without
// calling it) or the whole finished future (to handle a failure itself). An exception thrown
// by `f` fails the returned future.
namespace BoundContinuation {

namespace detail {

template <typename T, typename F> auto invokeResultType()
{
    if constexpr (std::is_invocable_v<F, QFuture<T>>)
        return std::type_identity<std::invoke_result_t<F, QFuture<T>>>{};
    else if constexpr (std::is_void_v<T>)
        return std::type_identity<std::invoke_result_t<F>>{};
    else
        return std::type_identity<std::invoke_result_t<F, T>>{};
}

template <typename T, typename F>
using ResultType = typename decltype(invokeResultType<T, F>())::type;

template <typename T, typename F> ResultType<T, F> call(F& function, QFuture<T>& parent)
{
    if constexpr (std::is_invocable_v<F, QFuture<T>>) {
        return function(parent);
    } else if constexpr (std::is_void_v<T>) {
        parent.waitForFinished(); // rethrows a stored exception
        return function();
    } else {
        return function(parent.result()); // rethrows a stored exception
    }
}

} // namespace detail

template <typename T, typename F>
QFuture<detail::ResultType<T, F>> then(QFuture<T> future, QObject* context, F function)
{
    using R = detail::ResultType<T, F>;
    // Dropped unfinished (context gone, parent cancelled), a QPromise cancels its future.
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> result = promise->future();
    promise->start();

    std::shared_ptr<QObject> relay(new QObject, [](QObject* object) { object->deleteLater(); });
    relay->moveToThread(context->thread());
    QPointer<QObject> guard(context);

    future.then(QtFuture::Launch::Sync, [promise, relay, guard, function = std::move(function)](
                                            QFuture<T> parent) mutable {
        // Queued when the parent finished in another thread; dropped with the relay never.
        QMetaObject::invokeMethod(
            relay.get(), [promise, relay, guard, parent, function = std::move(function)]() mutable {
                if (!guard)
                    return;
                try {
                    if constexpr (std::is_void_v<R>) {
                        detail::call(function, parent);
                    } else {
                        promise->addResult(detail::call(function, parent));
                    }
                } catch (...) {
                    promise->setException(std::current_exception());
                }
                promise->finish();
            });
    });
    return result;
}

} // namespace BoundContinuation
