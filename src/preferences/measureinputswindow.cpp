/*
 * Shows one check box for each measure input and keeps their states in the MEASURE section of the
 * settings file as 1 or 0. showStoredInputs copies the file into the boxes at construction, on
 * each window activation and through the LoadInputStates action. saveInputs writes the boxes back
 * and closes. Because activation reloads from the file, unsaved ticks are replaced by the stored
 * states when the window is activated again.
 */
#include "measureinputswindow.h"

#include "inifile.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QVBoxLayout>

namespace {

constexpr QLatin1StringView MeasureSection{"MEASURE"};

// The label at index i belongs to the key "Input i+1", so Temperature is Input 1 and pH(4) is
// Input 11. The array size ties this list to InputCount.
const char *const inputLabels[EnabledMeasuresWindow::InputCount] = {
    "Temperature", "pH", "Density", "ORP", "KH", "NO3", "PO4", "Ca", "Mg", "pH(3)", "pH(4)",
};

QString inputKey(int input)
{
    return QStringLiteral("Input %1").arg(input);
}

} // namespace

EnabledMeasuresWindow::EnabledMeasuresWindow(WindowContext context, QWidget *owner)
    : PanelWindow(QStringLiteral("Enable measure inputs"), {640, 480}, owner)
    , m_context(std::move(context))
{
    setWindowTitle(QStringLiteral("Form13"));
    auto *rows = new QFormLayout;
    rows->setLabelAlignment(Qt::AlignLeft);
    for (int i = 0; i < InputCount; ++i) {
        auto *toggle = new QCheckBox(this);
        toggle->setObjectName(QStringLiteral("TMSFMXSlider%1").arg(i + 1));
        toggle->setAccessibleName(QLatin1StringView(inputLabels[i]));
        rows->addRow(QLatin1StringView(inputLabels[i]), toggle);
        m_switches[std::size_t(i)] = toggle;
    }
    body()->addLayout(rows);

    auto *load = new QAction(QStringLiteral("LoadInputStates"), this);
    load->setObjectName(QStringLiteral("LoadInputStates"));
    // The action is added to the window but to no bar, so no button shows it.
    addAction(load);
    connect(load, &QAction::triggered, this, &EnabledMeasuresWindow::showStoredInputs);
    connect(
        addBarAction(QStringLiteral("Save"), QStringLiteral("SaveButton"), QStringLiteral("Save")),
        &QAction::triggered, this, &EnabledMeasuresWindow::saveInputs);
    connect(addBarAction(QStringLiteral("CloseForm"), QStringLiteral("CloseFormButton"),
                         QStringLiteral("Close"), true),
            &QAction::triggered, this, &EnabledMeasuresWindow::closeWindow);
    showStoredInputs();
}

bool EnabledMeasuresWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        showStoredInputs();
    return PanelWindow::event(event);
}

void EnabledMeasuresWindow::showStoredInputs()
{
    const auto ini = m_context.openIniFile();
    for (int i = 0; i < InputCount; ++i)
        m_switches[std::size_t(i)]->setChecked(
            ini->readInteger(MeasureSection, inputKey(i + 1), 0) == 1);
}

void EnabledMeasuresWindow::saveInputs()
{
    const auto ini = m_context.openIniFile();
    for (int i = 0; i < InputCount; ++i) {
        // The loop stops at the first failed write. Earlier inputs may then be stored and later
        // ones not, and the window stays open.
        if (!ini->writeInteger(MeasureSection, inputKey(i + 1),
                               m_switches[std::size_t(i)]->isChecked() ? 1 : 0)) {
            m_context.reportError(
                tr("The measure inputs were not stored.\n\n%1").arg(ini->errorString()));
            return;
        }
    }
    close();
}

void EnabledMeasuresWindow::closeWindow()
{
    close();
}
