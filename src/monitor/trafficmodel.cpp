#include "trafficmodel.h"

#include "trafficlog.h"

#include <QBrush>
#include <QColor>

TrafficModel::TrafficModel(TrafficLog &log, QObject *parent)
    : QAbstractTableModel(parent)
    , m_log(log)
    , m_rows(int(log.size()))
    , m_firstSequence(log.firstSequence())
{
    connect(&m_log, &TrafficLog::framesAdded, this, &TrafficModel::followLog);
    connect(&m_log, &TrafficLog::frameChanged, this, &TrafficModel::frameChanged);
    connect(&m_log, &TrafficLog::cleared, this, &TrafficModel::reset);
}

int TrafficModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TrafficModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

qsizetype TrafficModel::logIndex(int row) const
{
    if (row < 0 || row >= m_rows)
        return -1;
    const std::uint64_t sequence = m_firstSequence + std::uint64_t(row);
    if (sequence < m_log.firstSequence())
        return -1;
    const auto index = qsizetype(sequence - m_log.firstSequence());
    return index < m_log.size() ? index : -1;
}

QVariant TrafficModel::data(const QModelIndex &index, int role) const
{
    const qsizetype at = logIndex(index.row());
    if (!index.isValid() || at < 0)
        return {};
    const TrafficFrame &frame = m_log.at(at);
    if (role == LinkRole)
        return linkName(frame.link);
    if (role == Qt::ForegroundRole && index.column() == Checksum && frame.modbus &&
        !frame.modbus->checksumGood)
        return QBrush(QColor(Qt::red));
    if (role != Qt::DisplayRole)
        return {};
    switch (Column(index.column())) {
    case Time:
        return frame.time.toString(QStringLiteral("HH:mm:ss.zzz"));
    case Direction:
        return directionName(frame.direction);
    case Link:
        return linkName(frame.link);
    case Bytes:
        return hexText(frame);
    case Checksum:
        return checksumText(frame);
    case Decoded:
        return decodedText(frame);
    case Marks:
        return marksText(frame);
    case ColumnCount:
        break;
    }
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

void TrafficModel::followLog()
{
    const std::uint64_t first = m_log.firstSequence();
    const int gone = int(std::min<std::uint64_t>(first - m_firstSequence, std::uint64_t(m_rows)));
    if (gone > 0) {
        beginRemoveRows({}, 0, gone - 1);
        m_rows -= gone;
        m_firstSequence = first;
        endRemoveRows();
    }
    m_firstSequence = first;
    const int total = int(m_log.size());
    if (total > m_rows) {
        beginInsertRows({}, m_rows, total - 1);
        m_rows = total;
        endInsertRows();
    }
}

void TrafficModel::frameChanged(std::uint64_t sequence)
{
    if (sequence < m_firstSequence || sequence - m_firstSequence >= std::uint64_t(m_rows))
        return;
    const int row = int(sequence - m_firstSequence);
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void TrafficModel::reset()
{
    beginResetModel();
    m_rows = int(m_log.size());
    m_firstSequence = m_log.firstSequence();
    endResetModel();
}
