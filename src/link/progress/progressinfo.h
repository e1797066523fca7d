#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// The small "Data transfer" window shown while a window exchanges frames with a device.
// It lives for the whole run; Start and Stop only show and hide it.
//
// It stays on top of every other window, so it would cover a message box or a file dialog
// opened meanwhile, from whatever window: while a modal window is up it keeps out of sight,
// and it comes back once the last one has gone if the transfer still runs.
class ProgressWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget *parent = nullptr);

    // The caller sets the number of steps it will count before Start.
    void setMaximum(int steps);
    // Replaces the status line between steps, e.g. "Read: Output 1".
    void setStatusText(const QString &text);

    void Start();
    void Next();
    void Stop();

    QProgressBar *progressBar() const { return m_progressBar; }
    QString statusText() const;
    bool isBusy() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showUnlessCovering();

    QLabel *m_label;
    QProgressBar *m_progressBar;
    QProgressBar *m_busyIndicator;
    // The modal windows up at the moment.
    QList<QObject *> m_modalWindows;
};
