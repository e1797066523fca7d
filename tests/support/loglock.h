#pragma once

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// Holds the write lock of a log's file through a connection of its own, as another program
// writing to it would, until released.
class LogLock
{
public:
    explicit LogLock(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        EXPECT_TRUE(QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE")));
    }
    ~LogLock() { release(); }
    LogLock(const LogLock &) = delete;
    LogLock &operator=(const LogLock &) = delete;

    void release()
    {
        if (!QSqlDatabase::contains(Name))
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(Name);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        }
        QSqlDatabase::removeDatabase(Name);
    }

private:
    static constexpr const char *Name = "loglock";
};

// The cycles a log's file holds, read through a connection of its own; -1 when it cannot be
// read.
inline int rowsIn(const QString &path)
{
    int rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "logrows");
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral("SELECT count(*) FROM raw")) && query.next())
            rows = query.value(0).toInt();
    }
    QSqlDatabase::removeDatabase("logrows");
    return rows;
}
