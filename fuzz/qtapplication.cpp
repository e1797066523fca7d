// Fuzzers whose code under test needs a Qt application (timers, object trees) get one before
// the first input.
#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}
