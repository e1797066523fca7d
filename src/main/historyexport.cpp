/*
 * Builds the history export as bytes: a header row, then one row per history slot with the period
 * number, temperature, density, pH, redox, each output's value and a time stamp. saveHistoryCsv
 * builds the whole text in memory before replaceFile writes it.
 */
#include "historyexport.h"

#include "safefile.h"

#include <QStringEncoder>

QByteArray historyCsv(const History &history, const QLocale &locale)
{
    // Every row, header included, ends its last field with a semicolon and then CRLF.
    QByteArray csv = "Period;Temperature;Salt density;pH alkalinity;Redox poten.;"
                     "Out 1;Out 2;Out 3;Out 4;Out 5;Out 6;Time;\r\n";
    // Only the time stamp can hold non-ASCII text, so only it goes through the system encoder; the
    // numbers are plain ASCII already.
    QStringEncoder encoder(QStringConverter::System);
    for (std::size_t i = 0; i < HistoryLength; ++i) {
        // Periods are numbered from 1, so slot 0 is written as "1".
        csv += QByteArray::number(qulonglong(i + 1)) + ';';
        csv += fixedPoint(history.HistTemperature[i], 1) + ';';
        // The stored density is divided by 1000 and shown with three decimals, so 1025 is written
        // as "1.025".
        csv += fixedPoint(history.HistDensity[i] / 1000, 3) + ';';
        csv += fixedPoint(history.HistPH[i], 2) + ';';
        csv += QByteArray::number(history.HistRedox[i]) + ';';
        // One column per entry of HistOutputs, in the order they are stored.
        for (const auto &output : history.HistOutputs)
            csv += QByteArray::number(output[i]) + ';';
        csv += QByteArray(encoder(historyTimeText(history.HistTime[i], locale))) + ";\r\n";
    }
    return csv;
}

bool saveHistoryCsv(const QString &path, const History &history, const QLocale &locale,
                    QString *errorText)
{
    return replaceFile(path, historyCsv(history, locale), errorText);
}
