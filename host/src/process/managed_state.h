// Values registered once at start-up under their type and retrieved by type by commands and handlers.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <typeindex>

namespace tessaron {

class ManagedState {
 public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    const auto [it, inserted] = values_.emplace(std::type_index(typeid(T)), std::move(value));
    if (!inserted) throw std::logic_error(std::string("state for type ") + typeid(T).name() + " is already managed");
  }

  template <class T>
  T& get() const {
    const auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) throw std::logic_error(std::string("state not managed for type ") + typeid(T).name());
    return *static_cast<T*>(it->second.get());
  }

  template <class T>
  bool has() const {
    return values_.count(std::type_index(typeid(T))) != 0;
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace tessaron
