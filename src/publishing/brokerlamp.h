#pragma once

#include "brokerstate.h"

#include <QWidget>

class LedLamp;
class QLabel;

// The broker's link in the status bar, beside the device links: a lamp and a few words
// (connected, retrying and why, off), the whole status in the tool tip.
class BrokerLamp : public QWidget
{
    Q_OBJECT
public:
    explicit BrokerLamp(QWidget *parent = nullptr);

    // `text` is the publisher's whole status, `reason` why values do not go out, or, while
    // connected, what the broker refused.
    void setStatus(BrokerState state, const QString &text, const QString &reason);

private:
    LedLamp *m_lamp;
    QLabel *m_label;
};
