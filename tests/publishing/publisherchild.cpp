// A program that publishes one cycle and then idles until it is killed, for the test of the
// broker's last will: only a process that dies takes its connection down without a goodbye.
//   publishing_child HOST PORT PREFIX
#include "mqttpublisher.h"
#include "testquantities.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 4)
        return 2;
    MqttSettings settings;
    settings.host = arguments[1];
    settings.port = arguments[2].toUShort();
    settings.topicPrefix = arguments[3];
    settings.setupId = QStringLiteral("0123456789ab");
    settings.setupName = QStringLiteral("child");

    MqttPublisher publisher(settings, testQuantities(), testOutputNames());
    publisher.setAvailability(PublishedDevice::Meter, true);
    publisher.publishCycle(QDateTime::currentDateTime(), {{QStringLiteral("temperature"), 25.0}},
                           {});
    return application.exec();
}
