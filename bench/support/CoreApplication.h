#pragma once

#include <QCoreApplication>

namespace tavlora::bench {

// The one application object of a benchmark program that needs an event
// loop; its arguments live as long as it does.
inline void ensureCoreApplication(const char *programName)
{
    static int argc = 1;
    static QByteArray name;
    static char *argv[] = {nullptr, nullptr};
    if (QCoreApplication::instance())
        return;
    name = programName;
    argv[0] = name.data();
    new QCoreApplication(argc, argv);
}

} // namespace tavlora::bench
