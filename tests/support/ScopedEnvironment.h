/*
 * Each set() saves a variable's earlier value, or that it was unset, before changing it; the
 * destructor replays those saved entries in reverse, so the environment returns to how it was
 * before the first set().
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace tavlora::test {

// Sets (or, with none, unsets) variables of this process for one test and
// puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;
    ~ScopedEnvironment()
    {
        // Reverse order matters when one name is set twice: its oldest saved value is written last
        // and wins.
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }

    void set(const QByteArray &name, const std::optional<QByteArray> &value)
    {
        // A variable that was unset is saved as nullopt, apart from one set to an empty value.
        m_saved.append({name, qEnvironmentVariableIsSet(name.constData())
                                  ? std::optional<QByteArray>(qgetenv(name.constData()))
                                  : std::nullopt});
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }

private:
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

} // namespace tavlora::test
