#pragma once
// State objects owned by the shell and looked up by their type: created at
// start-up (or by the setup hook), alive until the process ends.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <typeindex>

#include "tavori_core/mutex_protected.hpp"

namespace velantrix_tavori_lib::shell {

class ManagedState {
  public:
    // Registers the object for its type; false (and the object dropped) when that
    // type was registered before.
    template <typename T>
    bool manage(std::shared_ptr<T> object) {
        return objects_.with_locked([&](Objects& objects) {
            return objects.emplace(std::type_index(typeid(T)), std::move(object)).second;
        });
    }

    // The object of this type, or nullptr when none was registered.
    template <typename T>
    T* try_get() {
        return objects_.with_locked([](const Objects& objects) -> T* {
            const auto it = objects.find(std::type_index(typeid(T)));
            return it == objects.end() ? nullptr : static_cast<T*>(it->second.get());
        });
    }

    // The object of this type; a type that was never registered is a fault of
    // start-up and ends the process.
    template <typename T>
    T& get() {
        if (auto* object = try_get<T>()) return *object;
        std::fputs("state not managed for a type requested by a command\n", stderr);
        std::abort();
    }

  private:
    using Objects = std::map<std::type_index, std::shared_ptr<void>>;
    tavori_core::MutexProtected<Objects> objects_;
};

}  // namespace velantrix_tavori_lib::shell
