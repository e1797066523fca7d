/*
 * Turns per-quantity log columns into semicolon-separated CSV bytes: a header with min, mean and
 * max for each asked quantity, then one row per distinct column time in ascending order, its time
 * written as locale text in the system encoding.
 */
#include "measurementlogcsv.h"

#include "csvfields.h"
#include "loggedquantity.h"

#include <QStringEncoder>

#include <map>

QByteArray measurementLogCsv(std::span<const std::size_t> quantities,
                             const std::vector<std::vector<LogBucket>> &buckets,
                             const QLocale &locale)
{
    QByteArray csv = "Time;";
    for (const std::size_t quantity : quantities) {
        const QByteArray name = loggedQuantities[quantity].name;
        csv += name + " min;" + name + " mean;" + name + " max;";
    }
    csv += "\r\n";

    // Column times in order, with the quantities' buckets at that time.
    std::map<std::int64_t, std::vector<const LogBucket *>> rows;
    // buckets[i] belongs to quantities[i], so buckets must not hold more lists than quantities.
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        for (const LogBucket &bucket : buckets[i]) {
            auto &row = rows[bucket.timeMs];
            // Only a row's first visit grows it; later visits keep the pointers already set.
            row.resize(quantities.size(), nullptr);
            row[i] = &bucket;
        }
    }
    QStringEncoder encoder(QStringConverter::System);
    for (const auto &[timeMs, row] : rows) {
        csv +=
            QByteArray(encoder(historyTimeText(QDateTime::fromMSecsSinceEpoch(timeMs), locale))) +
            ';';
        for (std::size_t i = 0; i < row.size(); ++i) {
            const int decimals = loggedQuantities[quantities[i]].decimals;
            if (!row[i]) {
                // Three empty fields keep later quantities under their own header columns.
                csv += ";;;";
                continue;
            }
            csv += fixedPoint(row[i]->minimum, decimals) + ';' +
                   fixedPoint(row[i]->mean, decimals) + ';' +
                   fixedPoint(row[i]->maximum, decimals) + ';';
        }
        csv += "\r\n";
    }
    return csv;
}
