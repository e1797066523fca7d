#pragma once

#include <QByteArray>
#include <QMutex>
#include <QStringList>
#include <QtGlobal>

#include <utility>
#include <vector>

// The messages Qt's logging gets while the object lives, from any thread: all of them, or
// those of one category. They still reach the handler that was there before, which comes back
// when the object goes. Captures may nest; each keeps the messages of its own lifetime.
class LogCapture
{
public:
    explicit LogCapture(QByteArray category = {})
        : m_category(std::move(category))
    {
        QMutexLocker lock(&s_mutex);
        m_outer = s_innermost;
        s_innermost = this;
        m_previous = qInstallMessageHandler(collect);
    }

    ~LogCapture()
    {
        QMutexLocker lock(&s_mutex);
        qInstallMessageHandler(m_previous);
        s_innermost = m_outer;
    }

    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&s_mutex);
        QStringList texts;
        for (const auto &[type, text] : m_messages)
            texts.append(text);
        return texts;
    }

    // The warnings, critical and fatal messages.
    QStringList warnings() const
    {
        QMutexLocker lock(&s_mutex);
        QStringList texts;
        for (const auto &[type, text] : m_messages) {
            if (type != QtDebugMsg && type != QtInfoMsg)
                texts.append(text);
        }
        return texts;
    }

private:
    static void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        QtMessageHandler next = nullptr;
        {
            QMutexLocker lock(&s_mutex);
            for (LogCapture *capture = s_innermost; capture; capture = capture->m_outer) {
                if (capture->m_category.isEmpty() || capture->m_category == context.category)
                    capture->m_messages.emplace_back(type, text);
                next = capture->m_previous;
            }
        }
        // Outside the lock: the handler before may log in turn.
        if (next)
            next(type, context, text);
    }

    static inline QMutex s_mutex;
    static inline LogCapture *s_innermost = nullptr;

    QByteArray m_category;
    LogCapture *m_outer = nullptr;
    QtMessageHandler m_previous = nullptr;
    std::vector<std::pair<QtMsgType, QString>> m_messages;
};
