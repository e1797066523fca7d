/*
 * A floating, always-on-top progress window. Its busy state is stored in the busy indicator's
 * range: Start sets it to 0..0 and shows the window, Next steps the bar, and Stop resets the range
 * and hides. An application-wide event filter tracks which modal windows are shown. While busy,
 * the window hides when any modal window is up and reappears when the last one goes.
 */
#include "progressinfo.h"

#include "windowhabits.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

ProgressWindow::ProgressWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_label(new QLabel(tr("Transferring Data.."), this))
    , m_progressBar(new QProgressBar(this))
    , m_busyIndicator(new QProgressBar(this))
{
    setObjectName(QStringLiteral("ProgressInfoForm1"));
    setWindowTitle(tr("Data transfer"));
    resize(209, 116);

    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(16);
    m_label->setFont(font);
    m_label->setStyleSheet(QStringLiteral("color: #5f9ea0;"));

    m_progressBar->setObjectName(QStringLiteral("ProgressBar1"));
    m_progressBar->setTextVisible(false);
    // The range stays 0..1 until setMaximum gives the number of steps.
    m_progressBar->setRange(0, 1);
    m_progressBar->setValue(0);

    m_busyIndicator->setObjectName(QStringLiteral("AniIndicator1"));
    m_busyIndicator->setTextVisible(false);
    m_busyIndicator->setMaximumHeight(8);
    // A 0..1 range is a still bar and counts as idle; Start's 0..0 range animates and marks busy.
    m_busyIndicator->setRange(0, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_progressBar);
    layout->addWidget(m_busyIndicator);
    // The window grows with its text rather than cut it off; fonts differ between systems.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    setStyleSheet(QStringLiteral("ProgressWindow { border: 1px solid #5f9ea0; }"));
    // Modal windows are opened by every part of the program; only the application sees
    // them all come and go.
    qApp->installEventFilter(this);
}

bool ProgressWindow::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Only Show and Hide events of other widgets go further. Returning false always lets the event
    // reach its target.
    if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType() ||
        watched == this)
        return false;
    const auto *window = static_cast<QWidget *>(watched);
    if (!window->isWindow())
        return false;
    // The contains check stops a window shown twice from being listed or connected twice.
    if (type == QEvent::Show && window->isModal() && !m_modalWindows.contains(watched)) {
        m_modalWindows.append(watched);
        // A modal window destroyed without a Hide event is still dropped from the list, and the
        // progress window may come back.
        connect(watched, &QObject::destroyed, this, [this](QObject *gone) {
            m_modalWindows.removeAll(gone);
            showUnlessCovering();
        });
    } else if (type == QEvent::Hide && m_modalWindows.removeAll(watched) > 0) {
        // Dropping the destroyed connection on Hide keeps a later destruction from touching the
        // list again.
        disconnect(watched, &QObject::destroyed, this, nullptr);
    } else {
        return false;
    }
    showUnlessCovering();
    return false;
}

void ProgressWindow::showUnlessCovering()
{
    // An idle window is never shown by modal windows coming and going.
    if (!isBusy())
        return;
    if (!m_modalWindows.isEmpty()) {
        hide();
        return;
    }
    show();
    raise();
}

void ProgressWindow::setMaximum(int steps)
{
    m_progressBar->setMaximum(steps);
}

void ProgressWindow::setStatusText(const QString &text)
{
    m_label->setText(text);
}

QString ProgressWindow::statusText() const
{
    return m_label->text();
}

bool ProgressWindow::isBusy() const
{
    // The maximum is 0 only between Start and Stop.
    return m_busyIndicator->maximum() == 0;
}

void ProgressWindow::Start()
{
    m_progressBar->setMinimum(0);
    m_progressBar->setValue(0);
    m_busyIndicator->setRange(0, 0);
    m_label->setText(tr("Transferring Data..."));
    // The layout is activated before centring, so the size used already fits the new text.
    layout()->activate();
    centreOnOwner(this);
    showUnlessCovering();
}

void ProgressWindow::Next()
{
    // Clamped to the maximum: with maximum 5 and value 5, further calls keep the bar at 5.
    m_progressBar->setValue(std::min(m_progressBar->value() + 1, m_progressBar->maximum()));
}

void ProgressWindow::Stop()
{
    m_busyIndicator->setRange(0, 1);
    // Busy is cleared before hiding, so later modal events do not show the window again.
    hide();
}
