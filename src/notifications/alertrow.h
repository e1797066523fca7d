#pragma once

#include "alertmessage.h"

#include <optional>
#include <QString>
#include <QStringList>

// One message row of the alert table as the user sees and edits it: the texts of its cells
// and its five check boxes. The table, the file copy and the controller's records meet here.
struct AlertRow
{
    static constexpr int ColumnCount = 12;

    QString number;
    QString name;
    QString parameter;
    QString clause;
    QString value;
    bool bell = false;
    bool audio = false;
    bool sms = false;
    bool email = false;
    QString frequency;
    bool softVelm = false;

    // Codes outside their lists show as their number, and go back as that code. Trailing
    // zero bytes of the name are not shown.
    static AlertRow fromRecord(const AlertMessageRecord &record);

    // A message is sent only when its number, name, parameter, clause and value are filled.
    bool isComplete() const;
    // The record to send as `message`, or nothing when the value is not a whole number from
    // 0 to 65535. A combo text outside its list that is a number goes back as that code,
    // any other gives code 0; the name is cut to 7 characters, each to its low 8 bits.
    std::optional<AlertMessageRecord> toRecord(int message) const;

    // The twelve fields of the row's line in the file: the check boxes as "1" when ticked
    // and empty when clear, the button column empty.
    QStringList fields() const;
    // Missing fields read as empty; a box is ticked only by "1".
    static AlertRow fromFields(const QStringList &fields);

    friend bool operator==(const AlertRow &, const AlertRow &) = default;
};

// The header texts of the alert table, in column order.
const QStringList &alertTableHeader();
