#pragma once

#include <functional>
#include <memory>
#include <QPointer>
#include <QWidget>

class DeviceLink;
class QCheckBox;
class QComboBox;
class QSortFilterProxyModel;
class TrafficLog;
class TrafficModel;
class TrafficView;

// "Traffic monitor": every frame sent and received on the device links while the window is
// open, newest last. Closing it ends the recording; hidden or minimised it keeps recording but
// shows nothing until it is in sight again.
class TrafficMonitorWindow : public QWidget
{
    Q_OBJECT
public:
    TrafficMonitorWindow(DeviceLink &link, std::function<void(const QString &)> reportError,
                         QWidget *parent = nullptr);
    ~TrafficMonitorWindow() override;

    TrafficLog &log() const { return *m_log; }

    // Writes the frames shown (all links, or the one chosen), one line each, to `path`;
    // on failure tells the user the path and the reason, keeps any old file and returns false.
    bool saveTo(const QString &path);
    // Puts the lines of the selected frames on the clipboard.
    void copySelection();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The widest a column grows to fit its texts, in average characters.
    static constexpr int MaxColumnChars = 48;

    void setUpTable();
    // New frames keep the newest in sight unless the user has scrolled up to read.
    void keepPlaceAsFramesComeAndGo();
    // The width a cell needs to show `text` whole.
    int cellWidth(const QString &text) const;
    void fitColumns(int firstRow, int lastRow);
    void followVisibility();
    void chooseFileAndSave();
    void applyLinkFilter();
    QString lineOfRow(int proxyRow) const;

    // The main window that owns this one may free the link first, when the program ends with
    // the monitor still open.
    QPointer<DeviceLink> m_link;
    std::function<void(const QString &)> m_reportError;
    std::unique_ptr<TrafficLog> m_log;
    TrafficModel *m_model;
    QSortFilterProxyModel *m_shown;
    TrafficView *m_view;
    QComboBox *m_linkFilter;
    QCheckBox *m_pause;
    bool m_followNewest = true;
    // Rows above the top one in sight that are being removed.
    int m_removedAbove = 0;
};
