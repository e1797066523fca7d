/*
 * Builds the history export as bytes and writes it through replaceFile. Each line holds the point
 * number counted from 1, one field per measured value with an export heading in table order, the
 * six output states and the time stamp. The header and the rows iterate the same filtered view, so
 * their columns line up.
 */
#include "historyexport.h"

#include "measuredvalues.h"
#include "safefile.h"

#include <QFileInfo>
#include <QStringEncoder>

#include <ranges>

QByteArray historyCsv(const History &history, const QLocale &locale)
{
    auto exported = measuredValues | std::views::filter([](const MeasuredValue &value) {
                        return value.exportHeading != nullptr;
                    });
    QByteArray csv = "Period;";
    for (const MeasuredValue &value : exported)
        csv += QByteArray(value.exportHeading) + ';';
    csv += "Out 1;Out 2;Out 3;Out 4;Out 5;Out 6;Time;\r\n";
    // Only the locale-formatted time text goes through the system encoder; the headings and
    // numbers are appended as bytes.
    QStringEncoder encoder(QStringConverter::System);
    for (std::size_t i = 0; i < HistoryLength; ++i) {
        csv += QByteArray::number(qulonglong(i + 1)) + ';';
        // A reading missing from a point leaves its field empty.
        for (const MeasuredValue &value : exported) {
            if (const std::optional<double> point = value.historyPoint(history, i))
                csv += fixedPoint(*point / value.historyFactor, value.exportDecimals);
            csv += ';';
        }
        for (const auto &output : history.HistOutputs) {
            if (output[i])
                csv += QByteArray::number(*output[i]);
            csv += ';';
        }
        csv += QByteArray(encoder(historyTimeText(history.HistTime[i], locale))) + ";\r\n";
    }
    return csv;
}

bool saveHistoryCsv(const QString &path, const History &history, const QLocale &locale,
                    QString *errorText)
{
    // The default file name is relative to the folder Corvalen was started from; an error names
    // the folder as well.
    return replaceFile(QFileInfo(path).absoluteFilePath(), historyCsv(history, locale), errorText);
}
