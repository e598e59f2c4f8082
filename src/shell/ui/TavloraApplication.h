#pragma once

#include <QApplication>

namespace tavlora {

class MainThreadStallProbe;

// The application object; with a stall probe it times every event the main
// thread dispatches. Without one it adds a single test per event.
class TavloraApplication final : public QApplication {
public:
    TavloraApplication(int &argc, char **argv);

    // The probe must outlive the application's event loop; nullptr ends probing.
    void setStallProbe(MainThreadStallProbe *probe);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    MainThreadStallProbe *m_probe = nullptr;
    Qt::HANDLE m_mainThread = nullptr;
};

} // namespace tavlora
