#pragma once

#include <QString>

class QWidget;

// "About Corvalen": the version, and where the user's guide is.
void showAboutBox(QWidget *owner);

// The box's text for a program that lies in `programFolder`: the guide is linked when it is
// installed beside the program, else the box says where to find it.
QString aboutText(const QString &programFolder);
