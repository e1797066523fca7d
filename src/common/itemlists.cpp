#include "itemlists.h"

#include <array>

namespace {

QStringList buildDayList()
{
    static constexpr std::array<const char *, 8> dayNames = {"",    "Mon", "Tue", "Wed",
                                                             "Thu", "Fri", "Sat", "Sun"};
    const auto day = [](int number) {
        return QLatin1StringView(dayNames[std::size_t(number)]);
    };
    const QLatin1StringView all("All");

    // The tens digit names a first day and the units digit a second one (1 Mon to 7 Sun; 0, 8
    // and 9 name none). Units 0 means all days; otherwise the label gives the days the code
    // names, "All" when it names none, and one day once when both digits name the same day.
    QStringList list;
    for (int code = 0; code <= 67; ++code) {
        const int first = code / 10;
        const int second = code % 10;
        QString label;
        if (second == 0)
            label = all;
        else if (first == 0)
            label = second <= 7 ? day(second) : all;
        else if (second == first || second >= 8)
            label = day(first);
        else
            label = day(first) + u'/' + day(second);
        list.append(QString::number(code) + u'-' + label);
    }
    return list;
}

} // namespace

const QStringList &DayList()
{
    static const QStringList list = buildDayList();
    return list;
}

const QStringList &ParameterList()
{
    static const QStringList list = {
        QStringLiteral("T - Temperature"),    QStringLiteral("G - Salt density"),
        QStringLiteral("pH - Alkalinity"),    QStringLiteral("ORP - Redox"),
        QStringLiteral("On - Turn On"),       QStringLiteral("Off - Turn Off"),
        QStringLiteral("RO - Water sensor"),  QStringLiteral("pH2 - Alkalinity"),
        QStringLiteral("F - Wave generator"), QStringLiteral("D - Doser"),
        QStringLiteral("GH - Hardness"),      QStringLiteral("pH4 - Alkalinity"),
        QStringLiteral("KH - Hardness"),      QStringLiteral("NO3 - Nitrates"),
        QStringLiteral("PO4 - Phosphates"),   QStringLiteral("Ca - Calcium"),
        QStringLiteral("Mg - Magnesium"),
    };
    return list;
}

const QStringList &StateList()
{
    static const QStringList list = {QStringLiteral("On"), QStringLiteral("Off")};
    return list;
}

const QStringList &ClauseList()
{
    static const QStringList list = {QStringLiteral("< lower"), QStringLiteral("= equal"),
                                     QStringLiteral("> higher")};
    return list;
}

const QStringList &FrequencyList()
{
    static const QStringList list = {
        QStringLiteral("disabled"), QStringLiteral("~1 min"),  QStringLiteral("~5 min"),
        QStringLiteral("~15 min"),  QStringLiteral("~30 min"), QStringLiteral("~1 hour"),
        QStringLiteral("~5 hours"), QStringLiteral("~1 day"),
    };
    return list;
}
