/*
 * Keeps at most one entry per type and finds the right scope for a widget by walking up its
 * parents. Registration only stores a factory; the first instance() call runs it and appends the
 * type to m_creation, which the destructor reads backwards. Duplicate registrations and failed
 * lookups throw StateError.
 */
#include "platform/state/provider_scope.h"

#include <algorithm>

ProviderScope::ProviderScope(QWidget* root) : QObject(root) {}

ProviderScope::~ProviderScope()
{
    // A state object may use one created before it: tear down in reverse creation order.
    for (auto type = m_creation.rbegin(); type != m_creation.rend(); ++type) {
        for (Entry& entry : m_entries) {
            if (entry.type == *type)
                entry.instance.reset();
        }
    }
}

void ProviderScope::addEntry(const std::type_info& type,
                             std::function<std::shared_ptr<void>()> factory)
{
    if (find(type))
        throw StateError("A provider of type " + ServiceRegistry::typeName(type) +
                         " is already in this scope.");
    m_entries.push_back(Entry{std::type_index(type), std::move(factory), nullptr});
}

const ProviderScope::Entry* ProviderScope::find(const std::type_info& type) const
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const Entry& entry) { return entry.type == type; });
    return it == m_entries.end() ? nullptr : &*it;
}

void* ProviderScope::instance(const std::type_info& type)
{
    // find() is const so that created() can share it; the entry itself belongs to this non-const
    // scope.
    Entry* entry = const_cast<Entry*>(find(type));
    if (!entry)
        throw StateError("No provider of type " + ServiceRegistry::typeName(type) +
                         " in this scope.");
    if (!entry->instance) {
        if (entry->creating)
            throw StateError("The provider of type " + ServiceRegistry::typeName(type) +
                             " looked itself up while being created.");
        // Set before the factory runs, because the factory may look things up here: if A needs B
        // and B needs A, the second lookup of A throws instead of recursing without end.
        entry->creating = true;
        try {
            entry->instance = entry->factory();
        } catch (...) {
            // Cleared on failure, so a later lookup runs the factory again rather than reporting a
            // self-lookup.
            entry->creating = false;
            throw;
        }
        entry->creating = false;
        // Recorded after the factory returns, so objects it looked up stand earlier in the list
        // and are destroyed later.
        m_creation.push_back(entry->type);
    }
    return entry->instance.get();
}

bool ProviderScope::created(const std::type_info& type) const
{
    const Entry* entry = find(type);
    return entry && entry->instance;
}

ProviderScope* ProviderScope::of(const QWidget* context)
{
    for (const QWidget* widget = context; widget; widget = widget->parentWidget()) {
        if (auto* scope = widget->findChild<ProviderScope*>(QString(), Qt::FindDirectChildrenOnly))
            return scope;
    }
    return nullptr;
}

ProviderScope& ProviderScope::scopeFor(const QWidget* context, const std::type_info& type)
{
    // The nearest scope that provides the type, so a nested scope can add its own objects.
    for (const QWidget* widget = context; widget; widget = widget->parentWidget()) {
        // Checks each scope on the widget, not just the first as of() does, since the type may be
        // in a later one.
        const auto scopes =
            widget->findChildren<ProviderScope*>(QString(), Qt::FindDirectChildrenOnly);
        for (ProviderScope* scope : scopes) {
            if (scope->find(type))
                return *scope;
        }
    }
    throw StateError("Could not find a provider of type " + ServiceRegistry::typeName(type) +
                     " above this widget.");
}
