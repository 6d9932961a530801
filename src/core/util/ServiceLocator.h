#pragma once

#include <QHash>
#include <typeindex>

// The program's one registry of shared objects, looked up by type. It does not own them.
class ServiceLocator {
public:
    static ServiceLocator &instance();

    template <typename T> void registerInstance(T *object) { _objects.insert(std::type_index(typeid(T)), object); }
    template <typename T> void unregister(T *object)
    {
        auto it = _objects.find(std::type_index(typeid(T)));
        if (it != _objects.end() && it.value() == object)
            _objects.erase(it);
    }
    template <typename T> bool isRegistered() const { return _objects.contains(std::type_index(typeid(T))); }
    // The registered instance, or nullptr when none is registered yet.
    template <typename T> T *get() const { return static_cast<T *>(_objects.value(std::type_index(typeid(T)))); }

private:
    QHash<std::type_index, void *> _objects;
};

inline ServiceLocator &serviceLocator() { return ServiceLocator::instance(); }
