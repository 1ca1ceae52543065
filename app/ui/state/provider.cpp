#include "ui/state/provider.h"

#include <QDebug>
#include <QMetaObject>

#include <algorithm>

namespace tavo {

namespace {

std::function<void(std::exception_ptr)>& uncaughtHandler() {
  static std::function<void(std::exception_ptr)> handler;
  return handler;
}

}  // namespace

void setUncaughtErrorHandler(std::function<void(std::exception_ptr)> handler) {
  uncaughtHandler() = std::move(handler);
}

void reportUncaughtError(std::exception_ptr error) {
  if (!error) return;
  if (const auto& handler = uncaughtHandler()) {
    try {
      handler(error);
    } catch (...) {
      qWarning("error handler failed");
    }
    return;
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    qWarning("uncaught error: %s", e.what());
  } catch (...) {
    qWarning("uncaught error");
  }
}

namespace state_detail {

void notifierChanged(Element* element) {
  ProviderContainer& container = element->container();
  container.changed(element);
  container.flush();
}

}  // namespace state_detail

ProviderContainer::ProviderContainer(std::vector<Override> overrides) {
  for (Override& o : overrides) _overrides.insert_or_assign(o.provider, std::move(o));
}

ProviderContainer::~ProviderContainer() {
  for (auto& [provider, element] : _elements) {
    for (Watcher* watcher : element->_watchers) {
      watcher->_subscriptions.erase(element.get());
      watcher->_container = nullptr;
    }
  }
}

state_detail::Element& ProviderContainer::element(const ProviderBase& provider) {
  if (auto it = _elements.find(&provider); it != _elements.end()) {
    if (it->second->_building) throw std::logic_error("provider " + provider.name() + " depends on itself");
    return *it->second;
  }
  auto over = _overrides.find(&provider);
  std::unique_ptr<state_detail::Element> made =
      over != _overrides.end() ? over->second.makeElement(*this) : provider.createElement(*this);
  state_detail::Element& created = *made;
  _elements.emplace(&provider, std::move(made));
  try {
    buildElement(created);
  } catch (...) {
    for (state_detail::Element* dependency : created._dependencies) dependency->_dependents.erase(&created);
    _elements.erase(&provider);
    throw;
  }
  if (_buildDepth == 0) flush();
  return created;
}

bool ProviderContainer::buildElement(state_detail::Element& element) {
  for (state_detail::Element* dependency : element._dependencies) dependency->_dependents.erase(&element);
  element._dependencies.clear();
  element._building = true;
  ++_buildDepth;
  bool changedNow = false;
  try {
    changedNow = element.build();
  } catch (...) {
    element._building = false;
    --_buildDepth;
    throw;
  }
  element._building = false;
  --_buildDepth;
  int depth = 0;
  for (state_detail::Element* dependency : element._dependencies) depth = std::max(depth, dependency->_depth + 1);
  element._depth = depth;
  return changedNow;
}

void ProviderContainer::addDependency(state_detail::Element* dependent, state_detail::Element* dependency) {
  if (!dependent || dependent == dependency) return;
  dependent->_dependencies.insert(dependency);
  dependency->_dependents.insert(dependent);
}

void ProviderContainer::changed(state_detail::Element* element) {
  for (Watcher* watcher : element->_watchers) watcher->schedule();
  for (state_detail::Element* dependent : element->_dependents) _queue.insert({dependent->_depth, dependent});
}

void ProviderContainer::flush() {
  if (_flushing || _queue.empty()) return;
  if (_buildDepth > 0) {
    // A change made while a value is being made: carry it on once that is done.
    QMetaObject::invokeMethod(&_context, [this] { flush(); }, Qt::QueuedConnection);
    return;
  }
  _flushing = true;
  while (!_queue.empty()) {
    state_detail::Element* element = _queue.begin()->second;
    _queue.erase(_queue.begin());
    bool changedNow = false;
    try {
      changedNow = buildElement(*element);
    } catch (...) {
      reportUncaughtError(std::current_exception());
    }
    if (changedNow) changed(element);
  }
  _flushing = false;
}

Watcher::Watcher(ProviderContainer& container, QObject* owner, std::function<void()> onChange)
    : QObject(owner), _container(&container), _onChange(std::move(onChange)) {}

Watcher::~Watcher() { clear(); }

void Watcher::clear() {
  for (state_detail::Element* element : _subscriptions) element->_watchers.erase(this);
  _subscriptions.clear();
}

void Watcher::subscribe(state_detail::Element* element) {
  if (_subscriptions.insert(element).second) element->_watchers.insert(this);
}

void Watcher::schedule() {
  if (_pending) return;
  _pending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        _pending = false;
        try {
          if (_onChange) _onChange();
        } catch (...) {
          reportUncaughtError(std::current_exception());
        }
      },
      Qt::QueuedConnection);
}

}  // namespace tavo
