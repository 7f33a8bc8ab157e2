#pragma once

#include "platform/errors/state_error.h"
#include "platform/registry/service_registry.h"
#include "platform/state/change_notifier.h"

#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <vector>

// A scope of state objects for the widgets below one root widget. Each object is created by
// its factory at its first lookup, at most once, and lives as long as the scope. The scope is
// a child of the root widget; lookups walk from the asking widget up to it.
class ProviderScope : public QObject {
    Q_OBJECT
public:
    explicit ProviderScope(QWidget* root);
    ~ProviderScope() override;

    template <typename T> void addFactory(std::function<std::unique_ptr<T>()> factory)
    {
        addEntry(typeid(T), [factory = std::move(factory)]() -> std::shared_ptr<void> {
            return std::shared_ptr<T>(factory());
        });
    }

    // The object of type T, created now if nobody asked for it before.
    template <typename T> T& get() { return *static_cast<T*>(instance(typeid(T))); }

    template <typename T> bool isCreated() const { return created(typeid(T)); }

    // The scope above `context` (the widget itself included), or nullptr.
    static ProviderScope* of(const QWidget* context);

    // Looks T up from `context` without listening to it. Throws StateError when no scope above
    // `context` provides T.
    template <typename T> static T& read(const QWidget* context)
    {
        return scopeFor(context, typeid(T)).template get<T>();
    }

    // Looks T up and calls `onChanged` on each notification for as long as `context` lives.
    template <typename T> static T& watch(const QWidget* context, std::function<void()> onChanged)
    {
        static_assert(std::is_base_of_v<ChangeNotifier, T>, "only a ChangeNotifier can be watched");
        T& object = read<T>(context);
        QObject::connect(&object, &ChangeNotifier::changed, context, std::move(onChanged));
        return object;
    }

private:
    struct Entry {
        std::type_index type;
        std::function<std::shared_ptr<void>()> factory;
        std::shared_ptr<void> instance;
        bool creating = false;
    };

    void addEntry(const std::type_info& type, std::function<std::shared_ptr<void>()> factory);
    void* instance(const std::type_info& type);
    bool created(const std::type_info& type) const;
    const Entry* find(const std::type_info& type) const;
    static ProviderScope& scopeFor(const QWidget* context, const std::type_info& type);

    std::vector<Entry> m_entries;            // registration order
    std::vector<std::type_index> m_creation; // creation order, for teardown
};
