/*
 * Stores type-erased instances in a map for lookup and their keys in a vector for teardown order,
 * so insert() and clear() must change both together.
 */
#include "platform/registry/service_registry.h"

#include <cstdlib>
#if defined(__GNUG__)
#include <cxxabi.h>
#endif

ServiceRegistry::~ServiceRegistry()
{
    clear();
}

void ServiceRegistry::clear()
{
    // Later services may depend on earlier ones: tear down in reverse.
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it)
        m_entries.erase(*it);
    m_order.clear();
}

std::string ServiceRegistry::typeName(const std::type_info& type)
{
#if defined(__GNUG__)
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // Falls back to the raw name if demangling fails. The text is copied before the buffer, which
    // the caller must free, is released.
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return name;
#else
    return type.name();
#endif
}

void ServiceRegistry::insert(const std::type_info& type, std::shared_ptr<void> instance)
{
    const std::type_index key(type);
    // A second registration throws and leaves the first instance in place.
    if (m_entries.count(key))
        throw StateError("Type " + typeName(type) + " is already registered.");
    // The shared_ptr<void> keeps the deleter of the real type, so erasing the entry runs the right
    // destructor.
    m_entries.emplace(key, std::move(instance));
    m_order.push_back(key);
}

void* ServiceRegistry::find(const std::type_info& type) const
{
    const auto it = m_entries.find(std::type_index(type));
    if (it == m_entries.end())
        throw StateError("Type " + typeName(type) + " is not registered.");
    return it->second.get();
}
