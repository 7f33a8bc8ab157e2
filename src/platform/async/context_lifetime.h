#pragma once

class QObject;

// Ends the bindings (FutureBinding) of a tree of objects before the objects themselves go.
//
// An object can outlive its purpose: a page removed from its navigation stack still lives while
// it slides out. Its owner ends it, and from then on an outcome bound to it, or to anything
// inside it, is dropped as if the object had been deleted. Widget-free on purpose: it works on
// the QObject tree, so the owner may be any layer above this one.
namespace ContextLifetime {

// Ends `scope` for good; ending it again changes nothing.
void end(QObject* scope);
// Whether `context` or one of its ancestors has been ended.
bool hasEnded(const QObject* context);

} // namespace ContextLifetime
