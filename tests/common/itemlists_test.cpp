/*
 * Checks the fixed lists of texts from itemlists.h item by item, so a change of wording, of order
 * or of count fails. In DayList each entry starts with its own index, which is the code the list
 * position stands for.
 */
#include "itemlists.h"

#include <gtest/gtest.h>

namespace {

// Builds the expected list from UTF-8 literals, keeping their order.
QStringList listOf(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

} // namespace

TEST(ItemLists, dayList_holdsCodes0To67WithTheirDays)
{
    // Codes 1 to 7 are Mon to Sun, and 0, 8 and 9 are All. From 10 on, the tens digit is the first
    // day and the units digit the second: 12 is Mon/Tue and 21 is Tue/Mon. A units digit of 0
    // gives All, while the same day twice (as in 11 or 22) and a units digit of 8 or 9 give the
    // single first day. The list ends at 67, Sat/Sun.
    const QStringList expected = listOf({
        "0-All",      "1-Mon",      "2-Tue",      "3-Wed",      "4-Thu",      "5-Fri",
        "6-Sat",      "7-Sun",      "8-All",      "9-All",      "10-All",     "11-Mon",
        "12-Mon/Tue", "13-Mon/Wed", "14-Mon/Thu", "15-Mon/Fri", "16-Mon/Sat", "17-Mon/Sun",
        "18-Mon",     "19-Mon",     "20-All",     "21-Tue/Mon", "22-Tue",     "23-Tue/Wed",
        "24-Tue/Thu", "25-Tue/Fri", "26-Tue/Sat", "27-Tue/Sun", "28-Tue",     "29-Tue",
        "30-All",     "31-Wed/Mon", "32-Wed/Tue", "33-Wed",     "34-Wed/Thu", "35-Wed/Fri",
        "36-Wed/Sat", "37-Wed/Sun", "38-Wed",     "39-Wed",     "40-All",     "41-Thu/Mon",
        "42-Thu/Tue", "43-Thu/Wed", "44-Thu",     "45-Thu/Fri", "46-Thu/Sat", "47-Thu/Sun",
        "48-Thu",     "49-Thu",     "50-All",     "51-Fri/Mon", "52-Fri/Tue", "53-Fri/Wed",
        "54-Fri/Thu", "55-Fri",     "56-Fri/Sat", "57-Fri/Sun", "58-Fri",     "59-Fri",
        "60-All",     "61-Sat/Mon", "62-Sat/Tue", "63-Sat/Wed", "64-Sat/Thu", "65-Sat/Fri",
        "66-Sat",     "67-Sat/Sun",
    });
    EXPECT_EQ(DayList(), expected);
}

TEST(ItemLists, otherListsHoldTheirTextsInCodeOrder)
{
    // Each parameter text starts with its short code, and the lists' order is compared as it
    // stands, as is the order of the state, clause and frequency lists.
    EXPECT_EQ(ParameterList(),
              listOf({"T - Temperature", "G - Salt density", "pH - Alkalinity", "ORP - Redox",
                      "On - Turn On", "Off - Turn Off", "RO - Water sensor", "pH2 - Alkalinity",
                      "F - Wave generator", "D - Doser", "GH - Hardness", "pH4 - Alkalinity",
                      "KH - Hardness", "NO3 - Nitrates", "PO4 - Phosphates", "Ca - Calcium",
                      "Mg - Magnesium"}));
    EXPECT_EQ(StateList(), listOf({"On", "Off"}));
    EXPECT_EQ(ClauseList(), listOf({"< lower", "= equal", "> higher"}));
    EXPECT_EQ(FrequencyList(), listOf({"disabled", "~1 min", "~5 min", "~15 min", "~30 min",
                                       "~1 hour", "~5 hours", "~1 day"}));
}
