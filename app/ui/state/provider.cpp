/*
 * Implements the container's dependency graph, its rebuild queue and the reporting of uncaught
 * errors. element() finds or makes an element and builds it, and buildElement re-records its
 * dependencies and depth. changed() queues watched dependents by depth and marks unwatched ones
 * stale or drops them, and flush() rebuilds the queue shallowest first. Family members left with
 * no watcher and no dependent gather in _unused and are dropped by one queued sweep.
 */
#include "ui/state/provider.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

#include <algorithm>

namespace tavo {

namespace {

// A function-local static, so the handler exists from its first use whatever the order of static
// initialization.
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
            // A handler that throws is caught here, so reporting never lets an exception escape.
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

void later(std::function<void()> work) {
    // Without an application instance the work is never run.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

}  // namespace state_detail

ProviderContainer::ProviderContainer(std::vector<Override> overrides) {
    // For two overrides of one provider, the last one wins.
    for (Override& o : overrides) _overrides.insert_or_assign(o.provider, std::move(o));
}

ProviderContainer::~ProviderContainer() {
    _queue.clear();
    _unused.clear();
    for (auto& [provider, element] : _elements) {
        for (Watcher* watcher : element->_watchers) {
            watcher->_subscriptions.erase(element.get());
            watcher->_container = nullptr;
        }
    }
}

state_detail::Element& ProviderContainer::element(const ProviderBase& provider) {
    if (auto it = _elements.find(&provider); it != _elements.end()) {
        state_detail::Element& found = *it->second;
        // A provider read while its own build runs is a cycle, e.g. a body that watches itself.
        if (found._building) throw std::logic_error("provider " + provider.name() + " depends on itself");
        if (found._stale) {
            // Made again at this read; what watches it is stale too (nothing
            // watches it), so a change only reaches them as staleness.
            bool changedNow = false;
            try {
                changedNow = buildElement(found);
            } catch (...) {
                // buildElement cleared the flag, so it is set again and the next read retries the
                // build.
                found._stale = true;
                throw;
            }
            if (changedNow) changed(&found);
            // Only the outermost read flushes; reads nested inside a build leave the queue to it.
            if (_buildDepth == 0) flush();
        }
        return found;
    }
    auto over = _overrides.find(&provider);
    std::unique_ptr<state_detail::Element> made =
        over != _overrides.end() ? over->second.makeElement(*this) : provider.createElement(*this);
    state_detail::Element& created = *made;
    // Registered before the build so a self-read during the build finds it with _building set and
    // reports the cycle.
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
    // This build's watch calls record the dependencies from scratch; the old set is kept to find
    // the ones no longer watched.
    const std::set<state_detail::Element*> before = std::move(element._dependencies);
    for (state_detail::Element* dependency : before) dependency->_dependents.erase(&element);
    element._dependencies.clear();
    element._stale = false;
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
    // Depth is one more than the deepest dependency, e.g. dependencies at depths 0 and 2 give 3,
    // so the queue rebuilds inputs before what reads them.
    for (state_detail::Element* dependency : element._dependencies) depth = std::max(depth, dependency->_depth + 1);
    element._depth = depth;
    for (state_detail::Element* dependency : before) {
        if (!element._dependencies.contains(dependency)) unused(dependency);
    }
    return changedNow;
}

void ProviderContainer::addDependency(state_detail::Element* dependent, state_detail::Element* dependency) {
    // A Ref without an element records nothing, and a self-dependency is ignored.
    if (!dependent || dependent == dependency) return;
    dependent->_dependencies.insert(dependency);
    dependency->_dependents.insert(dependent);
}

void ProviderContainer::changed(state_detail::Element* element) {
    for (Watcher* watcher : element->_watchers) watcher->schedule();
    // Copied because invalidate and drop below change _dependents during the loop.
    const std::vector<state_detail::Element*> dependents(element->_dependents.begin(), element->_dependents.end());
    std::vector<state_detail::Element*> unwatched;
    for (state_detail::Element* dependent : dependents) {
        if (isWatched(dependent)) {
            // Entries are keyed by depth and pointer, so a duplicate collapses and shallower
            // elements rebuild first.
            _queue.insert({dependent->_depth, dependent});
        } else {
            unwatched.push_back(dependent);
        }
    }
    for (state_detail::Element* dependent : unwatched) {
        // An earlier one's drop may have dropped this one too.
        if (element->_dependents.contains(dependent)) invalidate(dependent);
    }
}

bool ProviderContainer::isWatched(const state_detail::Element* element) const {
    // True when this element or any element depending on it, at any distance, has a watcher.
    if (!element->_watchers.empty()) return true;
    return std::any_of(element->_dependents.begin(), element->_dependents.end(),
                       [this](const state_detail::Element* dependent) { return isWatched(dependent); });
}

bool ProviderContainer::droppable(const state_detail::Element* element) {
    return element->provider().isFamilyMember() && !element->holdsState() && !element->_building;
}

void ProviderContainer::invalidate(state_detail::Element* element) {
    if (element->_building) return;  // its build reads the new values
    if (droppable(element)) {
        drop(element);
        return;
    }
    if (element->_stale) return;  // what watches it is stale already
    element->_stale = true;
    const std::vector<state_detail::Element*> dependents(element->_dependents.begin(), element->_dependents.end());
    for (state_detail::Element* dependent : dependents) {
        if (element->_dependents.contains(dependent)) invalidate(dependent);
    }
}

void ProviderContainer::drop(state_detail::Element* element) {
    for (state_detail::Element* dependency : element->_dependencies) {
        dependency->_dependents.erase(element);
        unused(dependency);
    }
    element->_dependencies.clear();
    // A dropped element leaves the queue and the unused set, so no later flush or sweep reaches it
    // after it is destroyed.
    std::erase_if(_queue, [element](const auto& entry) { return entry.second == element; });
    _unused.erase(element);
    // What watched it goes stale (or is dropped): its next read makes this anew.
    while (!element->_dependents.empty()) {
        // Each dependent is unlinked before invalidate, which may drop it and change this set;
        // hence the loop takes the first entry each time.
        state_detail::Element* dependent = *element->_dependents.begin();
        element->_dependents.erase(element->_dependents.begin());
        dependent->_dependencies.erase(element);
        invalidate(dependent);
    }
    // Erasing destroys the element; its destructor calls the family release when this was the
    // provider's last element.
    _elements.erase(&element->provider());
}

void ProviderContainer::unused(state_detail::Element* element) {
    if (!droppable(element) || !element->_watchers.empty() || !element->_dependents.empty()) return;
    _unused.insert(element);
    // One sweep is queued at a time; elements that become unused later join the set.
    if (_sweepQueued) return;
    _sweepQueued = true;
    QMetaObject::invokeMethod(
        &_context, [this] { sweep(); }, Qt::QueuedConnection);
}

void ProviderContainer::sweep() {
    _sweepQueued = false;
    // Nothing is dropped during a build; each candidate is offered again, which queues another
    // sweep.
    if (_buildDepth > 0) {
        for (state_detail::Element* element : std::set<state_detail::Element*>(_unused)) unused(element);
        return;
    }
    while (!_unused.empty()) {
        state_detail::Element* element = *_unused.begin();
        _unused.erase(_unused.begin());
        // Checked again because a watcher or dependent may have come back since it was queued.
        if (droppable(element) && element->_watchers.empty() && element->_dependents.empty()) drop(element);
    }
}

void ProviderContainer::flush() {
    if (_flushing || _queue.empty()) return;
    if (_buildDepth > 0) {
        // A change made while a value is being made: carry it on once that is done.
        QMetaObject::invokeMethod(
            &_context, [this] { flush(); }, Qt::QueuedConnection);
        return;
    }
    _flushing = true;
    while (!_queue.empty()) {
        // The lowest depth comes first, e.g. an element at depth 1 is rebuilt before one at depth
        // 3 that may read it.
        state_detail::Element* element = _queue.begin()->second;
        _queue.erase(_queue.begin());
        bool changedNow = false;
        try {
            changedNow = buildElement(*element);
        } catch (...) {
            // A failing rebuild is reported and counts as unchanged; the rest of the queue still
            // runs.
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
    // Moved out first, so unused() and the erasures work on a set that no longer changes.
    const std::set<state_detail::Element*> subscriptions = std::move(_subscriptions);
    _subscriptions.clear();
    for (state_detail::Element* element : subscriptions) {
        element->_watchers.erase(this);
        // _container is null once the container has been destroyed.
        if (_container) _container->unused(element);
    }
}

void Watcher::subscribe(state_detail::Element* element) {
    if (_subscriptions.insert(element).second) element->_watchers.insert(this);
}

void Watcher::schedule() {
    // Changes that come before the queued call runs collapse into one onChange.
    if (_pending) return;
    _pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before onChange, so a change made inside it schedules a fresh call.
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
