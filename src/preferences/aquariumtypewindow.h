#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>

class QToolButton;

// Asks whether the aquarium holds salt or fresh water and stores the answer as the
// aquarium type (1 = salt water, 2 = fresh water). It has no frame and no close button:
// it ends, and deletes itself, when a picture is chosen, by a click or from the keyboard
// (Tab or the arrows, then Space or Enter); Escape leaves it unanswered.
class AquariumTypePicker : public QWidget
{
    Q_OBJECT
public:
    AquariumTypePicker(QString settingsFilePath, QWidget *parent);

signals:
    // Emitted after the type is stored, and even when storing failed: the choice then
    // applies to this run only.
    void typeChosen(std::uint8_t aquariumType);
    // Follows typeChosen when the type could not be stored; `message` names the file and
    // tells why.
    void storeFailed(const QString &message);

public slots:
    void chooseSaltWater();
    void chooseFreshWater();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void choose(std::uint8_t aquariumType);

    QString m_settingsFilePath;
    QToolButton *m_saltButton;
};
