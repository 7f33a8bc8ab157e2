#include "platform/async/context_lifetime.h"

#include <QObject>
#include <QVariant>

namespace {

// A dynamic property: the mark lives and dies with the object, with nothing to keep in sync.
constexpr char kEnded[] = "contextLifetimeEnded";

} // namespace

void ContextLifetime::end(QObject* scope)
{
    if (scope)
        scope->setProperty(kEnded, true);
}

bool ContextLifetime::hasEnded(const QObject* context)
{
    for (const QObject* object = context; object; object = object->parent()) {
        if (object->property(kEnded).toBool())
            return true;
    }
    return false;
}
