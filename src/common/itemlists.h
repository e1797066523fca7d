#pragma once

#include <QStringList>

// Items of the combo boxes shared by several windows. The code a device gets is the item's
// position in DayList, and the position plus 1 in the other lists.
const QStringList &DayList();
const QStringList &ParameterList();
const QStringList &StateList();
const QStringList &ClauseList();
const QStringList &FrequencyList();
