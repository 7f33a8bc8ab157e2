#pragma once

#include <QFuture>
#include <QObject>

#include <exception>
#include <memory>
#include <optional>

// How a future ended, as a test sees it: with a value, an exception, or cancelled (its
// continuations skipped). Fill it with watchFuture() and wait on `ended` with QTRY_VERIFY.
template <typename T> struct FutureOutcome {
    bool ended = false;
    std::optional<T> value;
    std::exception_ptr error;
    bool cancelled = false;

    // The exception as E, if it is one.
    template <typename E> std::optional<E> errorAs() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& typed) {
            return typed;
        } catch (...) {
        }
        return std::nullopt;
    }
};

// Records the end of `future` in the returned outcome, through continuations bound to
// `context` (as product code binds them).
template <typename T>
std::shared_ptr<FutureOutcome<T>> watchFuture(QFuture<T> future, QObject* context)
{
    auto outcome = std::make_shared<FutureOutcome<T>>();
    future
        .then(context,
              [outcome](QFuture<T> finished) {
                  try {
                      outcome->value = finished.result();
                  } catch (...) {
                      outcome->error = std::current_exception();
                  }
                  outcome->ended = true;
              })
        .onCanceled(context, [outcome] {
            outcome->cancelled = true;
            outcome->ended = true;
        });
    return outcome;
}
