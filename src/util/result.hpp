#pragma once

// A value or an error, for functions that can fail. g++ 12 has no std::expected, so this is
// the small subset of it the code base uses. Failures travel as values; nothing here throws
// except value() on an error, which is a programming fault.

#include <cassert>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace delva {

template <class E>
struct Unexpected {
    E error;
};

template <class E>
Unexpected<std::decay_t<E>> fail(E&& e) {
    return {std::forward<E>(e)};
}

inline Unexpected<std::string> fail(const char* e) { return {std::string(e)}; }

template <class T, class E = std::string>
class Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    template <class F, class = std::enable_if_t<std::is_constructible_v<E, F>>>
    Result(Unexpected<F> u) : v_(std::in_place_index<1>, E(std::move(u.error))) {}  // NOLINT

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { check(); return std::get<0>(v_); }
    const T& value() const& { check(); return std::get<0>(v_); }
    T&& value() && { check(); return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { assert(!ok()); return std::get<1>(v_); }
    const E& error() const& { assert(!ok()); return std::get<1>(v_); }
    E&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

    template <class U>
    T value_or(U&& other) const& { return ok() ? std::get<0>(v_) : T(std::forward<U>(other)); }

private:
    void check() const {
        if (!ok()) throw std::logic_error("Result::value() on an error");
    }
    std::variant<T, E> v_;
};

template <class E>
class Result<void, E> {
public:
    Result() = default;
    template <class F, class = std::enable_if_t<std::is_constructible_v<E, F>>>
    Result(Unexpected<F> u) : err_(E(std::move(u.error))), ok_(false) {}  // NOLINT

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    void value() const {
        if (!ok_) throw std::logic_error("Result::value() on an error");
    }
    E& error() & { assert(!ok_); return err_; }
    const E& error() const& { assert(!ok_); return err_; }
    E&& error() && { assert(!ok_); return std::move(err_); }

private:
    E err_{};
    bool ok_ = true;
};

using Status = Result<void, std::string>;

}  // namespace delva

// Propagates the error of an expression that yields a Result, else binds its value.
#define DELVA_CONCAT_INNER(a, b) a##b
#define DELVA_CONCAT(a, b) DELVA_CONCAT_INNER(a, b)
#define DELVA_TRY_IMPL(tmp, decl, expr)            \
    auto tmp = (expr);                              \
    if (!tmp.ok()) return ::delva::fail(std::move(tmp).error()); \
    decl = std::move(tmp).value()
#define DELVA_TRY(decl, expr) DELVA_TRY_IMPL(DELVA_CONCAT(delva_try_, __LINE__), decl, expr)
#define DELVA_TRY_VOID(expr)                                                \
    do {                                                                    \
        auto delva_try_v = (expr);                                          \
        if (!delva_try_v.ok()) return ::delva::fail(std::move(delva_try_v).error()); \
    } while (0)
