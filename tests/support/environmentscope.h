#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// Sets the environment variable `name` to `value`, or unsets it for none, for the lifetime of
// the object; then it is as it was.
class EnvironmentScope
{
public:
    EnvironmentScope(const char *name, const std::optional<QByteArray> &value)
        : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            m_saved = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvironmentScope()
    {
        if (m_saved)
            qputenv(m_name, *m_saved);
        else
            qunsetenv(m_name);
    }

    EnvironmentScope(const EnvironmentScope &) = delete;
    EnvironmentScope &operator=(const EnvironmentScope &) = delete;

private:
    const char *m_name;
    std::optional<QByteArray> m_saved;
};
