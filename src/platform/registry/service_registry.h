#pragma once

#include "platform/errors/state_error.h"

#include <QString>

#include <map>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

// Type-keyed single instances, filled once at start-up. Instances live as long as the
// registry and are destroyed in reverse registration order.
class ServiceRegistry {
public:
    ServiceRegistry() = default;
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;
    ~ServiceRegistry();

    template <typename T> T& registerSingleton(std::unique_ptr<T> instance)
    {
        T& ref = *instance;
        insert(typeid(T), std::shared_ptr<void>(std::move(instance)));
        return ref;
    }

    template <typename T> T& get() const { return *static_cast<T*>(find(typeid(T))); }

    // Destroys every instance, the last registered first.
    void clear();

    static std::string typeName(const std::type_info& type);

private:
    void insert(const std::type_info& type, std::shared_ptr<void> instance);
    void* find(const std::type_info& type) const;

    std::map<std::type_index, std::shared_ptr<void>> m_entries;
    std::vector<std::type_index> m_order;
};
