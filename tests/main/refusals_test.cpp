// What each window says when the device its command needs is not connected: one sentence
// that names what was not sent and the connect command that helps.
#include "mainwindowrig.h"

#include "alertswindow.h"
#include "controlleroutputswindow.h"
#include "meteroutputswindow.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(Refusals, withNoLinkUp_eachWindowSaysWhatWasNotSent)
{
    struct Case
    {
        const char *name;
        // Opens the window and starts its command; the link may have gone down meanwhile,
        // so the command is started whether its button is enabled or not.
        std::function<void(MainWindow &form)> start;
        QString text;
    };
    const QString velm = QStringLiteral(" Connect to the VELM first.");
    const QString dovik = QStringLiteral(" Connect to the DOVIK system first.");
    const Case cases[] = {
        {"meter outputs: send",
         [](MainWindow &form) {
             form.openMeterOutputs();
             newest<MeterOutputProgrammesWindow>(form)->sendOutputs();
         },
         "VELM is not connected: the outputs' programme was not sent." + velm},
        {"controller outputs: send",
         [](MainWindow &form) {
             form.openControllerOutputs();
             newest<ControllerOutputsWindow>(form)->sendOutputs();
         },
         "DOVIK is not connected: the outputs' programme was not sent." + dovik},
        {"controller outputs: load",
         [](MainWindow &form) {
             form.openControllerOutputs();
             newest<ControllerOutputsWindow>(form)->loadOutputs();
         },
         "DOVIK is not connected: the request for the outputs' programme was not sent." + dovik},
        {"alert messages: send",
         [](MainWindow &form) {
             form.openAlertMessages();
             newest<AlertMessagesWindow>(form)->sendMessages();
         },
         "DOVIK is not connected: the list of messages was not sent." + dovik},
        {"alert messages: load",
         [](MainWindow &form) {
             form.openAlertMessages();
             newest<AlertMessagesWindow>(form)->loadMessages();
         },
         "DOVIK is not connected: the request for the messages was not sent." + dovik},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowRig rig;

        c.start(*rig.form);
        rig.settle();

        EXPECT_EQ(rig.errors.join(u'\n').toStdString(), c.text.toStdString());
        EXPECT_TRUE(rig.sim.meterPort->writes().empty());
        EXPECT_TRUE(rig.sim.lan->writes().empty());
    }
}

} // namespace
