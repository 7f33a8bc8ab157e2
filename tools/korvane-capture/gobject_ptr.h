#pragma once

#include <utility>

// g_object_unref, kept out of this header so Qt code can hold GObjects without GLib's headers
// (whose "signals" members clash with Qt's keyword).
void unrefGObject(void* object);

// Owns one reference to a GObject (camera, stream, buffer), so every path out of a function that
// got one from Aravis gives it back.
template <typename T> class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (a "transfer full" result).
    explicit GObjectPtr(T* object) : m_object(object) {}
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_object, nullptr));
        return *this;
    }
    ~GObjectPtr() { reset(); }

    void reset(T* object = nullptr)
    {
        if (m_object)
            unrefGObject(m_object);
        m_object = object;
    }
    // Hands the reference back to the caller, who must release it.
    T* release() { return std::exchange(m_object, nullptr); }
    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};
