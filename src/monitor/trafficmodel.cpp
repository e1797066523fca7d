/*
 * Keeps a table of rows formatted once from the traffic log, in which row r holds the frame with
 * sequence number m_firstSequence + r. While the model is live, the log's framesAdded signal only
 * arms a single-shot batch timer. flush() then drops the rows whose frames the log has let go from
 * its front and appends rows for the frames beyond those already held, so views get remove and
 * insert notifications instead of a reset. frameChanged reformats just the marks cell, and the
 * log's cleared signal resets the whole model.
 */
#include "trafficmodel.h"

#include "trafficlog.h"

#include <QBrush>
#include <QColor>

TrafficModel::TrafficModel(TrafficLog &log, QObject *parent)
    : QAbstractTableModel(parent)
    , m_log(log)
    , m_firstSequence(log.firstSequence())
{
    m_batch.setSingleShot(true);
    m_batch.setInterval(BatchMs);
    connect(&m_batch, &QTimer::timeout, this, &TrafficModel::flush);
    connect(&m_log, &TrafficLog::framesAdded, this, &TrafficModel::framesAdded);
    connect(&m_log, &TrafficLog::frameChanged, this, &TrafficModel::frameChanged);
    connect(&m_log, &TrafficLog::cleared, this, &TrafficModel::reset);
    // Takes in the frames the log already holds; m_firstSequence was just taken from the log, so
    // nothing is removed here.
    flush();
}

int TrafficModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TrafficModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

qsizetype TrafficModel::logIndex(int row) const
{
    if (row < 0 || row >= rowCount())
        return -1;
    // A worked case: with m_firstSequence 100, row 5 is sequence 105. If the log now starts at
    // 103, that is log index 2; if it starts at 106, the frame is gone and the result is -1.
    const std::uint64_t sequence = m_firstSequence + std::uint64_t(row);
    if (sequence < m_log.firstSequence())
        return -1;
    const auto index = qsizetype(sequence - m_log.firstSequence());
    return index < m_log.size() ? index : -1;
}

QVariant TrafficModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    // The proxy in the monitor window filters on this role.
    if (role == LinkRole)
        return row.texts[Link];
    if (role == Qt::ForegroundRole && index.column() == Checksum && row.badChecksum)
        return QBrush(QColor(Qt::red));
    if (role == Qt::DisplayRole && index.column() < ColumnCount)
        return row.texts[std::size_t(index.column())];
    return {};
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char *const titles[ColumnCount] = {
        QT_TR_NOOP("Time"),     QT_TR_NOOP("Direction"), QT_TR_NOOP("Link"), QT_TR_NOOP("Bytes"),
        QT_TR_NOOP("Checksum"), QT_TR_NOOP("Modbus"),    QT_TR_NOOP("Marks")};
    return section >= 0 && section < ColumnCount ? tr(titles[section]) : QVariant();
}

void TrafficModel::setLive(bool live)
{
    m_live = live;
    // Going live catches up at once instead of waiting for a batch; going idle cancels a pending
    // batch, so nothing is taken in while hidden.
    if (live)
        flush();
    else
        m_batch.stop();
}

TrafficModel::Row TrafficModel::rowOf(const TrafficFrame &frame)
{
    Row row;
    row.texts = {frame.time.toString(QStringLiteral("HH:mm:ss.zzz")),
                 directionName(frame.direction),
                 linkName(frame.link),
                 hexText(frame),
                 checksumText(frame),
                 decodedText(frame),
                 marksText(frame)};
    row.badChecksum = frame.modbus && !frame.modbus->checksumGood;
    return row;
}

void TrafficModel::framesAdded()
{
    // The timer is armed only when idle, so a burst of frames causes a single flush BatchMs after
    // its first frame.
    if (m_live && !m_batch.isActive())
        m_batch.start();
}

void TrafficModel::flush()
{
    m_batch.stop();
    const std::uint64_t first = m_log.firstSequence();
    // The number of frames the log dropped from its front since the last flush, capped at the rows
    // held: rows from 100, log now from 104, 3 rows held gives min(4, 3) = 3. The inner min keeps
    // the subtraction from wrapping when the log starts before row 0.
    const auto gone =
        int(std::min<std::uint64_t>(first - std::min(first, m_firstSequence), m_rows.size()));
    if (gone > 0)
        beginRemoveRows({}, 0, gone - 1);
    m_rows.erase(m_rows.begin(), m_rows.begin() + gone);
    // The max keeps row 0's sequence from ever moving backwards.
    m_firstSequence = std::max(m_firstSequence, first);
    if (gone > 0)
        endRemoveRows();
    // The remaining rows now line up with the log's front, so the log indices from `known` on are
    // exactly the new frames.
    const auto known = qsizetype(m_rows.size());
    const qsizetype total = m_log.size();
    if (total <= known)
        return;
    beginInsertRows({}, int(known), int(total - 1));
    for (qsizetype at = known; at < total; ++at)
        m_rows.push_back(rowOf(m_log.at(at)));
    endInsertRows();
}

void TrafficModel::frameChanged(std::uint64_t sequence)
{
    // Frames without a row are ignored: either they were already dropped or they have not been
    // flushed in yet.
    if (sequence < m_firstSequence || sequence - m_firstSequence >= m_rows.size())
        return;
    const int row = int(sequence - m_firstSequence);
    // Only the marks text is rebuilt; the other columns keep the texts formatted when the row was
    // made.
    m_rows[std::size_t(row)].texts[Marks] = marksText(m_log.at(logIndex(row)));
    emit dataChanged(index(row, Marks), index(row, Marks), {Qt::DisplayRole});
}

void TrafficModel::reset()
{
    // Also stops a pending batch; rows start again from the log's current first sequence.
    beginResetModel();
    m_batch.stop();
    m_rows.clear();
    m_firstSequence = m_log.firstSequence();
    endResetModel();
}
