#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <QAbstractTableModel>
#include <QTimer>

class TrafficLog;
struct TrafficFrame;

// A table over the traffic log. New frames join in batches, at most one per BatchMs, and only
// while the model is live: a hidden monitor leaves them in the log, where nothing is lost, and
// takes them all when it is shown again. Rows keep their texts, formatted once, and the frames
// the log lets go are removed at the top, so a view never rebuilds.
class TrafficModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Time, Direction, Link, Bytes, Checksum, Decoded, Marks, ColumnCount };
    // The frame's link name, for filtering.
    static constexpr int LinkRole = Qt::UserRole + 1;
    static constexpr int BatchMs = 250;

    explicit TrafficModel(TrafficLog &log, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The log's index of a row, or -1 when the log no longer holds its frame.
    qsizetype logIndex(int row) const;

    // Not live, new frames wait in the log; going live takes them in at once.
    void setLive(bool live);
    // Takes in the frames the log holds and the model does not, and lets go of those the log
    // dropped.
    void flush();

private:
    struct Row
    {
        std::array<QString, ColumnCount> texts;
        bool badChecksum = false;
    };

    static Row rowOf(const TrafficFrame &frame);
    void framesAdded();
    void frameChanged(std::uint64_t sequence);
    void reset();

    TrafficLog &m_log;
    std::deque<Row> m_rows;
    // The sequence number of the frame in row 0.
    std::uint64_t m_firstSequence = 0;
    bool m_live = true;
    QTimer m_batch{this};
};
