#pragma once

#include <QAbstractTableModel>

class TrafficLog;

// A table over the traffic log that follows it row by row: new frames are inserted at the
// end and the frames the log lets go are removed at the top, so a view never rebuilds.
class TrafficModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Time, Direction, Link, Bytes, Checksum, Decoded, Marks, ColumnCount };
    // The frame's link name, for filtering.
    static constexpr int LinkRole = Qt::UserRole + 1;

    explicit TrafficModel(TrafficLog &log, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The log's index of a row, or -1 when the log no longer holds its frame.
    qsizetype logIndex(int row) const;

private:
    void followLog();
    void frameChanged(std::uint64_t sequence);
    void reset();

    TrafficLog &m_log;
    int m_rows = 0;
    std::uint64_t m_firstSequence = 0;
};
