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
