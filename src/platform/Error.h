#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace tavlora {

// The one error a user or a widget sees: a finished message shown unchanged.
// `kind` tells our own refusals apart from passed-on failures of the file
// system or of JSON decoding, whose description is their own text.
struct Error {
    enum class Kind { invalid, fileSystem, decoding };

    QString message;
    Kind kind = Kind::invalid;

    static Error fileSystem(QString message) { return {std::move(message), Kind::fileSystem}; }
    static Error decoding(QString message) { return {std::move(message), Kind::decoding}; }

    QString localizedDescription() const { return message; }
    bool operator==(const Error &) const = default;
};

// A value or the Error that prevented it. Never dropped unread: a result
// that may be ignored is ignored visibly, with (void).
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Error error) : m_state(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }

    const T &value() const & { return std::get<T>(m_state); }
    T &value() & { return std::get<T>(m_state); }
    T &&value() && { return std::get<T>(std::move(m_state)); }
    const T *operator->() const { return &value(); }
    T *operator->() { return &value(); }
    const T &operator*() const & { return value(); }

    const Error &error() const { return std::get<Error>(m_state); }

private:
    std::variant<T, Error> m_state;
};

// Success without a value, or an error.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error &error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

} // namespace tavlora
