#pragma once

#include <QApplication>

// The Qt application with the program's two error hooks: toolkit warnings and errors are printed
// as toolkit errors, and an exception escaping an event handler is printed as an unhandled error
// instead of ending the process.
class NimbrelApplication : public QApplication {
    Q_OBJECT
public:
    NimbrelApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // The name, organisation and version the program goes by, set on whichever application
    // object exists.
    static void nameApplication();
    // Prints Qt's warnings, criticals and fatals as "Toolkit error: ..." and "Stack trace: ...".
    static void installToolkitErrorHook();
};
