#pragma once

#include "simfaults.h"
#include "simstream.h"

#include <functional>
#include <memory>
#include <QDir>
#include <QLoggingCategory>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>

Q_DECLARE_LOGGING_CATEGORY(lcSimHost)

// Logs one answered request ("meter: slave 2 fn 3 reg 101 count 1 -> 7 bytes") and hands its
// reply to `write` as the faults shape it, after `replyMs` plus the faults' delays; `close`
// runs when a fault drops the connection. `context` going away cancels what is pending.
void deliverReply(QObject *context, const QString &link, const SimExchange &exchange, int replyMs,
                  SimFaults &faults, const std::function<void(QByteArray)> &write,
                  const std::function<void()> &close);

// A folder of stable symbolic links to the simulator's ports. The links, and the folder if
// it was made here and is empty, go away with the object.
class LinkDirectory
{
public:
    explicit LinkDirectory(const QString &path);
    ~LinkDirectory();
    LinkDirectory(const LinkDirectory &) = delete;
    LinkDirectory &operator=(const LinkDirectory &) = delete;

    // Replaces any link of that name; false when the link cannot be made.
    bool addLink(const QString &name, const QString &target);
    QString path() const { return m_dir.absolutePath(); }
    QString linkPath(const QString &name) const { return m_dir.absoluteFilePath(name); }

private:
    QDir m_dir;
    bool m_madeDir = false;
    QStringList m_links;
};

// Turns SIGINT and SIGTERM into a Qt signal through a self-pipe.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received();

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};
