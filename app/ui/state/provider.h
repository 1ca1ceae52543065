// A small process-wide state container. Providers are constants that describe
// how one value is made; a ProviderContainer makes each value at its first use
// and keeps it. A provider that watches others is made again when one of them
// changes, but only while something watches it (a view's Watcher, directly or
// through the providers that watch it); one that nothing watches is only
// marked stale and made again at its next read. An equal new value stops the
// change there. Views watch providers through a Watcher and are told once per
// change, on a later turn of the event loop.
//
//   inline const Provider<int> doubled{"doubled", [](Ref& ref) { return ref.watch(tickProvider) * 2; }};
//   container.read(doubled);                 // made now, kept
//   container.notifier(tickProvider).bump();  // doubled is stale: nothing watches it
//   container.read(doubled);                 // made again now
//
// Kinds: Provider<T> (a plain value), NotifierProvider<N> (a Notifier object
// holding state that its operations change), FutureProvider<T> (an
// asynchronous value: loading, a value or an error, keeping the last value
// while it reloads and dropping completions of superseded loads) and Family
// (one provider per argument; a member that nothing watches is dropped when
// its value would change or when its last watcher goes, and made anew at its
// next use). Notifiers are never made again nor dropped: their state lives as
// long as the container. A container can be made with overrides that
// replace how chosen providers are made (start-up injects the context and the
// translations; tests inject fakes).
//
// Everything runs on the thread that owns the container (the UI thread).
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

#include <concepts>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavo {

class ProviderContainer;
class ProviderBase;
class Ref;
class Watcher;

namespace state_detail {

template <class T>
bool sameValue(const T& a, const T& b) {
    if constexpr (std::equality_comparable<T>) {
        return a == b;
    } else {
        return false;
    }
}

/// The container's record of one provider: its value, what it watches, what
/// watches it and the watchers of views.
class Element {
public:
    Element(ProviderContainer& container, const ProviderBase& provider);
    virtual ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    /// Makes the value (again). Returns true when it changed.
    virtual bool build() = 0;
    /// Whether the element holds state that must outlive any one build (a
    /// notifier): such an element is never dropped.
    virtual bool holdsState() const { return false; }

    ProviderContainer& container() const { return _container; }
    const ProviderBase& provider() const { return _provider; }
    /// Something it watches changed while nothing watched it: it is made again
    /// at its next read.
    bool stale() const { return _stale; }

private:
    friend class tavo::ProviderContainer;
    friend class tavo::Ref;
    friend class tavo::Watcher;
    ProviderContainer& _container;
    const ProviderBase& _provider;
    std::set<Element*> _dependencies;
    std::set<Element*> _dependents;
    std::set<Watcher*> _watchers;
    int _depth = 0;
    bool _building = false;
    bool _stale = false;
};

}  // namespace state_detail

/// Replaces how one provider is made in a container.
struct Override {
    const ProviderBase* provider;
    std::function<std::unique_ptr<state_detail::Element>(ProviderContainer&)> makeElement;
};

class ProviderBase {
public:
    explicit ProviderBase(std::string name) : _name(std::move(name)) {}
    virtual ~ProviderBase() = default;
    ProviderBase(const ProviderBase&) = delete;
    ProviderBase& operator=(const ProviderBase&) = delete;
    const std::string& name() const { return _name; }
    virtual std::unique_ptr<state_detail::Element> createElement(ProviderContainer& container) const = 0;

    /// A member of a family: its container elements may be dropped, and once no
    /// container keeps one, `release` is called (the family then lets go of the
    /// member on a later turn of the event loop).
    void setFamilyRelease(std::function<void()> release) { _release = std::move(release); }
    bool isFamilyMember() const { return static_cast<bool>(_release); }
    /// How many container elements are made of this provider.
    int elementCount() const { return _elementCount; }

private:
    friend class state_detail::Element;
    std::string _name;
    std::function<void()> _release;
    mutable int _elementCount = 0;
};

namespace state_detail {

inline Element::Element(ProviderContainer& container, const ProviderBase& provider)
    : _container(container), _provider(provider) {
    ++provider._elementCount;
}

inline Element::~Element() {
    if (--_provider._elementCount == 0 && _provider._release) _provider._release();
}

}  // namespace state_detail

// ---------------------------------------------------------------------------
// Asynchronous values

template <class T>
class AsyncValue {
public:
    /// Loading, keeping `previous` (the last value) when there is one.
    static AsyncValue loading(std::optional<T> previous = std::nullopt) {
        AsyncValue v;
        v._loading = true;
        v._value = std::move(previous);
        return v;
    }
    static AsyncValue data(T value) {
        AsyncValue v;
        v._value = std::move(value);
        return v;
    }
    /// A failure, keeping `previous` (the last value) when there is one.
    static AsyncValue failure(std::exception_ptr error, std::optional<T> previous = std::nullopt) {
        AsyncValue v;
        v._error = std::move(error);
        v._value = std::move(previous);
        return v;
    }

    bool isLoading() const { return _loading; }
    bool hasValue() const { return _value.has_value(); }
    bool hasError() const { return static_cast<bool>(_error); }
    /// The last value; throws std::logic_error when there has been none.
    const T& value() const {
        if (!_value) throw std::logic_error("no value");
        return *_value;
    }
    const std::optional<T>& valueOrNone() const { return _value; }
    std::exception_ptr error() const { return _error; }

    friend bool operator==(const AsyncValue& a, const AsyncValue& b) {
        if (a._loading != b._loading || a._error != b._error || a._value.has_value() != b._value.has_value())
            return false;
        return !a._value || state_detail::sameValue(*a._value, *b._value);
    }

private:
    bool _loading = false;
    std::optional<T> _value;
    std::exception_ptr _error;
};

// ---------------------------------------------------------------------------
// Notifiers

template <class T>
class Notifier;

namespace state_detail {
template <class N>
class NotifierElement;
void notifierChanged(Element* element);
/// Runs `work` on a later turn of the UI thread's event loop (never, without an application).
void later(std::function<void()> work);
}  // namespace state_detail

/// State that changes by the notifier's own operations. Subclasses give the
/// initial state to the constructor and change it with setState().
template <class T>
class Notifier {
public:
    using State = T;
    virtual ~Notifier() = default;
    const T& state() const { return _state; }

protected:
    explicit Notifier(T initial) : _state(std::move(initial)) {}

    /// Makes `value` the state; an equal value changes nothing.
    void setState(T value) {
        if (state_detail::sameValue(_state, value)) return;
        _state = std::move(value);
        if (_element) state_detail::notifierChanged(_element);
    }

    /// The container that made this notifier; valid from onAttach() on.
    ProviderContainer& container() const { return *_container; }

    /// Called once, after the container made the notifier.
    virtual void onAttach() {}

private:
    template <class N>
    friend class state_detail::NotifierElement;
    T _state;
    ProviderContainer* _container = nullptr;
    state_detail::Element* _element = nullptr;
};

// ---------------------------------------------------------------------------
// Provider kinds

template <class T>
class Provider;
template <class N>
class NotifierProvider;
template <class T>
class FutureProvider;

/// What a provider's body gets: watch (records a dependency), read (does not).
class Ref {
public:
    /// Made by the container for the body of `element` (none: records nothing).
    Ref(ProviderContainer& container, state_detail::Element* element) : _container(container), _element(element) {}

    template <class P>
    decltype(auto) watch(const P& provider);
    template <class P>
    decltype(auto) read(const P& provider);
    template <class N>
    N& notifier(const NotifierProvider<N>& provider);
    ProviderContainer& container() const { return _container; }

private:
    ProviderContainer& _container;
    state_detail::Element* _element;
};

namespace state_detail {

template <class T>
class ValueElement : public Element {
public:
    using Build = std::function<T(Ref&)>;
    ValueElement(ProviderContainer& c, const ProviderBase& p, Build build) : Element(c, p), _build(std::move(build)) {}
    bool build() override;
    const T& value() const {
        if (_error) std::rethrow_exception(_error);
        if (!_value) throw std::logic_error("provider " + provider().name() + " read before it was built");
        return *_value;
    }

private:
    Build _build;
    std::optional<T> _value;
    std::exception_ptr _error;
};

template <class N>
class NotifierElement : public Element {
public:
    using Make = std::function<std::unique_ptr<N>()>;
    NotifierElement(ProviderContainer& c, const ProviderBase& p, Make make) : Element(c, p), _make(std::move(make)) {}
    bool build() override;
    bool holdsState() const override { return true; }
    N& notifier() const { return *_notifier; }
    const typename N::State& value() const { return _notifier->state(); }

private:
    Make _make;
    std::unique_ptr<N> _notifier;
};

template <class T>
class FutureElement : public Element {
public:
    using Build = std::function<QFuture<T>(Ref&)>;
    FutureElement(ProviderContainer& c, const ProviderBase& p, Build build) : Element(c, p), _build(std::move(build)) {}
    bool build() override;
    const AsyncValue<T>& value() const { return _value; }

private:
    void complete(std::uint64_t generation, const QFuture<T>& future);
    Build _build;
    AsyncValue<T> _value = AsyncValue<T>::loading();
    std::uint64_t _generation = 0;
    QPointer<QFutureWatcher<T>> _watcher;
    QObject _loads;  // owns the watchers of running loads: none outlives the element
};

}  // namespace state_detail

/// A plain value made by a body that may watch other providers.
template <class T>
class Provider : public ProviderBase {
public:
    using Value = T;
    using BuildResult = T;
    using Build = std::function<T(Ref&)>;
    Provider(std::string name, Build build) : ProviderBase(std::move(name)), _build(std::move(build)) {}
    std::unique_ptr<state_detail::Element> createElement(ProviderContainer& c) const override {
        return std::make_unique<state_detail::ValueElement<T>>(c, *this, _build);
    }
    Override overrideWithValue(T value) const {
        return overrideWith([value = std::move(value)](Ref&) { return value; });
    }
    Override overrideWith(Build build) const {
        return Override{this, [this, build = std::move(build)](ProviderContainer& c) {
                            return std::unique_ptr<state_detail::Element>(
                                std::make_unique<state_detail::ValueElement<T>>(c, *this, build));
                        }};
    }

private:
    Build _build;
};

/// A notifier made once; its state is the provider's value.
template <class N>
class NotifierProvider : public ProviderBase {
public:
    using Value = typename N::State;
    using Make = std::function<std::unique_ptr<N>()>;
    NotifierProvider(std::string name, Make make) : ProviderBase(std::move(name)), _make(std::move(make)) {}
    std::unique_ptr<state_detail::Element> createElement(ProviderContainer& c) const override {
        return std::make_unique<state_detail::NotifierElement<N>>(c, *this, _make);
    }
    Override overrideWith(Make make) const {
        return Override{this, [this, make = std::move(make)](ProviderContainer& c) {
                            return std::unique_ptr<state_detail::Element>(
                                std::make_unique<state_detail::NotifierElement<N>>(c, *this, make));
                        }};
    }

private:
    Make _make;
};

/// An asynchronous value: the body starts a load and gives its future.
template <class T>
class FutureProvider : public ProviderBase {
public:
    using Value = AsyncValue<T>;
    using BuildResult = QFuture<T>;
    using Build = std::function<QFuture<T>(Ref&)>;
    FutureProvider(std::string name, Build build) : ProviderBase(std::move(name)), _build(std::move(build)) {}
    std::unique_ptr<state_detail::Element> createElement(ProviderContainer& c) const override {
        return std::make_unique<state_detail::FutureElement<T>>(c, *this, _build);
    }
    Override overrideWith(Build build) const {
        return Override{this, [this, build = std::move(build)](ProviderContainer& c) {
                            return std::unique_ptr<state_detail::Element>(
                                std::make_unique<state_detail::FutureElement<T>>(c, *this, build));
                        }};
    }

private:
    Build _build;
};

/// One provider of kind P per argument, made at the first request for that
/// argument. A member lives while a container keeps an element of it; once the
/// last such element is dropped, the family lets go of the member on a later
/// turn of the event loop (so a `const P&` stays valid until control returns
/// to the event loop; hold the argument, not the reference, across turns).
template <class P, class Arg>
class Family {
public:
    using Build = std::function<typename P::BuildResult(Ref&, const Arg&)>;
    Family(std::string name, Build build) : _name(std::move(name)), _build(std::move(build)) {}
    Family(const Family&) = delete;
    Family& operator=(const Family&) = delete;

    const P& operator()(const Arg& arg) const {
        auto it = _members.find(arg);
        if (it == _members.end()) {
            auto member = std::make_unique<P>(_name, [build = _build, arg](Ref& ref) { return build(ref, arg); });
            member->setFamilyRelease([this, arg, alive = std::weak_ptr<bool>(_alive)] {
                state_detail::later([this, arg, alive] {
                    if (alive.expired()) return;
                    auto found = _members.find(arg);
                    if (found != _members.end() && found->second->elementCount() == 0) _members.erase(found);
                });
            });
            it = _members.emplace(arg, std::move(member)).first;
        }
        return *it->second;
    }

    /// How many members the family holds now.
    std::size_t size() const { return _members.size(); }

private:
    std::string _name;
    Build _build;
    mutable std::map<Arg, std::unique_ptr<P>> _members;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// ---------------------------------------------------------------------------
// The container

class ProviderContainer {
public:
    explicit ProviderContainer(std::vector<Override> overrides = {});
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    /// The provider's current value, made now if needed; no dependency is recorded.
    template <class T>
    const T& read(const Provider<T>& provider) {
        return elementOf<state_detail::ValueElement<T>>(provider).value();
    }
    template <class N>
    const typename N::State& read(const NotifierProvider<N>& provider) {
        return elementOf<state_detail::NotifierElement<N>>(provider).value();
    }
    template <class T>
    const AsyncValue<T>& read(const FutureProvider<T>& provider) {
        return elementOf<state_detail::FutureElement<T>>(provider).value();
    }
    /// The notifier behind a notifier provider, to call its operations.
    template <class N>
    N& notifier(const NotifierProvider<N>& provider) {
        return elementOf<state_detail::NotifierElement<N>>(provider).notifier();
    }

    /// The QObject that carries the container's queued work; gone with the container.
    QObject* context() { return &_context; }

private:
    friend class Ref;
    friend class Watcher;
    template <class T>
    friend class state_detail::FutureElement;
    friend void state_detail::notifierChanged(state_detail::Element*);

    template <class E>
    E& elementOf(const ProviderBase& provider) {
        return static_cast<E&>(element(provider));
    }
    state_detail::Element& element(const ProviderBase& provider);
    bool buildElement(state_detail::Element& element);
    void addDependency(state_detail::Element* dependent, state_detail::Element* dependency);
    /// Records that `element`'s value changed: its watchers are told, what
    /// watches it is made again while watched, and made stale (or, for a family
    /// member, dropped) while not.
    void changed(state_detail::Element* element);
    void flush();
    /// Whether a view watches the element, directly or through its dependents.
    bool isWatched(const state_detail::Element* element) const;
    static bool droppable(const state_detail::Element* element);
    /// The element's inputs changed while nothing watches it.
    void invalidate(state_detail::Element* element);
    void drop(state_detail::Element* element);
    /// The element lost a watcher or a dependent: drop it on a later turn when
    /// it is a family member that nothing uses by then.
    void unused(state_detail::Element* element);
    void sweep();

    std::unordered_map<const ProviderBase*, std::unique_ptr<state_detail::Element>> _elements;
    std::unordered_map<const ProviderBase*, Override> _overrides;
    std::set<std::pair<int, state_detail::Element*>> _queue;
    std::set<state_detail::Element*> _unused;
    int _buildDepth = 0;
    bool _flushing = false;
    bool _sweepQueued = false;
    QObject _context;
};

/// The link from a view to the providers it shows. Each watched provider's
/// change calls `onChange` once, on a later turn of the event loop, however
/// many changes came before it runs. Exceptions from `onChange` go to the
/// handler of uncaught errors.
class Watcher : public QObject {
    Q_OBJECT
public:
    Watcher(ProviderContainer& container, QObject* owner, std::function<void()> onChange);
    ~Watcher() override;

    /// The provider's value, and `onChange` on its next change.
    template <class P>
    decltype(auto) watch(const P& provider) {
        state_detail::Element& e = _container->element(provider);
        subscribe(&e);
        return _container->read(provider);
    }
    /// Stops every subscription (a view about to watch anew).
    void clear();
    ProviderContainer& container() const { return *_container; }

private:
    friend class ProviderContainer;
    void subscribe(state_detail::Element* element);
    void schedule();
    ProviderContainer* _container;
    std::function<void()> _onChange;
    std::set<state_detail::Element*> _subscriptions;
    bool _pending = false;
};

/// Where errors that nothing handled go (set by the crash reporter). Without a
/// handler they are written to the log.
void setUncaughtErrorHandler(std::function<void(std::exception_ptr)> handler);
void reportUncaughtError(std::exception_ptr error);

// ---------------------------------------------------------------------------
// Template definitions

template <class P>
decltype(auto) Ref::watch(const P& provider) {
    state_detail::Element& dependency = _container.element(provider);
    _container.addDependency(_element, &dependency);
    return _container.read(provider);
}

template <class P>
decltype(auto) Ref::read(const P& provider) {
    return _container.read(provider);
}

template <class N>
N& Ref::notifier(const NotifierProvider<N>& provider) {
    return _container.notifier(provider);
}

namespace state_detail {

template <class T>
bool ValueElement<T>::build() {
    Ref ref(container(), this);
    try {
        T next = _build(ref);
        const bool same = !_error && _value && sameValue(*_value, next);
        _error = nullptr;
        if (same) return false;
        _value = std::move(next);
        return true;
    } catch (...) {
        _error = std::current_exception();
        _value.reset();
        return true;
    }
}

template <class N>
bool NotifierElement<N>::build() {
    if (_notifier) return false;
    _notifier = _make();
    if (!_notifier) throw std::logic_error("notifier " + provider().name() + " not made");
    _notifier->_container = &container();
    _notifier->_element = this;
    static_cast<Notifier<typename N::State>&>(*_notifier).onAttach();
    return true;
}

template <class T>
bool FutureElement<T>::build() {
    const std::uint64_t generation = ++_generation;
    if (_watcher) _watcher->deleteLater();
    AsyncValue<T> next;
    Ref ref(container(), this);
    try {
        QFuture<T> future = _build(ref);
        next = AsyncValue<T>::loading(_value.valueOrNone());
        auto* watcher = new QFutureWatcher<T>(&_loads);
        _watcher = watcher;
        QObject::connect(watcher, &QFutureWatcherBase::finished, &_loads, [this, generation, watcher] {
            watcher->deleteLater();
            complete(generation, watcher->future());
        });
        watcher->setFuture(future);
    } catch (...) {
        next = AsyncValue<T>::failure(std::current_exception(), _value.valueOrNone());
    }
    if (sameValue(next, _value)) return false;
    _value = std::move(next);
    return true;
}

template <class T>
void FutureElement<T>::complete(std::uint64_t generation, const QFuture<T>& future) {
    // A newer load has started, or what the load was made of changed since.
    if (generation != _generation || stale()) return;
    _watcher = nullptr;
    AsyncValue<T> next;
    try {
        if (future.isCanceled() && future.resultCount() == 0) {
            // A cancelled load that carries an exception rethrows it here.
            QFuture<T> copy = future;
            copy.waitForFinished();
            throw std::runtime_error("cancelled");
        }
        next = AsyncValue<T>::data(future.result());
    } catch (...) {
        next = AsyncValue<T>::failure(std::current_exception(), _value.valueOrNone());
    }
    if (sameValue(next, _value)) return;
    _value = std::move(next);
    container().changed(this);
    container().flush();
}

}  // namespace state_detail

}  // namespace tavo
