/*
 * Tests LinuxHidBackend against a fake sysfs and /dev tree in a temporary folder. A
 * FixtureDiscovery stands in for hot-plug notification, and an injected grab function records each
 * grab and release and can be made to fail with a chosen errno. The fixture tests add devices
 * through SysfsFixture, then either list them as present before open() or announce them
 * afterwards. They check the handler calls, the recorded grabs and devices(). Reports travel
 * through a FIFO per hidraw node: the test writes into it and waits on the Qt event loop until the
 * report handler fires.
 */
#include "platform/linux/LinuxHidBackend.h"

#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavlora;
using tavlora::test::TempDir;

namespace {

// Hot-plug and the present hidraw devices, from the test.
class FixtureDiscovery final : public HidrawDiscovery {
public:
    // Syspaths handed back as the devices already present; tests fill it before calling open().
    QStringList present;
    // When false, watch() refuses; with nothing present, open() is then expected to return
    // HidReturn::error.
    bool canWatch = true;
    // Set by watch() and cleared by stopWatching(); tests check it is empty after close() or a
    // failed open() to see that the backend stopped watching.
    Listener listener;

    QStringList presentHidraw() override { return present; }
    bool watch(Listener l) override
    {
        if (!canWatch)
            return false;
        listener = std::move(l);
        return true;
    }
    void stopWatching() override { listener = nullptr; }
    // Calls the backend's listener directly, so its effects can be checked right after this
    // returns without running the event loop.
    void announce(const QString &syspath, Subsystem subsystem, bool added)
    {
        if (const Listener l = listener)   // a copy: the backend may stop watching meanwhile
            l(syspath, subsystem, added);
    }
};

// A sysfs tree laid out as the kernel does for a USB HID device, with a
// FIFO standing in for each hidraw node and plain files for event nodes.
class SysfsFixture {
public:
    // Both roots share the one TempDir: only dev() is given to the backend as devRoot, while the
    // syspaths handed out point into sys().
    QString sys() const { return dir.path() + QStringLiteral("/sys"); }
    QString dev() const { return dir.path() + QStringLiteral("/dev"); }

    // Returns the hidraw syspath.
    QString addDevice(const QString &hidName, const QString &hidId, const QString &hidraw,
                      const QStringList &events, bool makeNode = true)
    {
        // Each HID device sits under sys/devices/usb1/<hidName>, and its uevent carries the HID_ID
        // string the caller gives.
        const QString hid = QStringLiteral("sys/devices/usb1/") + hidName;
        dir.write(hid + QStringLiteral("/uevent"), "DRIVER=hid-generic\nHID_ID=" + hidId.toLatin1() + "\n");
        const QString raw = hid + QStringLiteral("/hidraw/") + hidraw;
        dir.write(raw + QStringLiteral("/uevent"), "MAJOR=240\nDEVNAME=" + hidraw.toLatin1() + "\n");
        // The device link points two levels up, from the hidraw folder back to the HID folder, so
        // a walk through it reaches the input children below.
        QFile::link(QStringLiteral("../.."), dir.file(raw + QStringLiteral("/device")));
        // Input folders are numbered from input5 upward, one per event name; late nodes added by
        // the tests use a number outside this run, input9.
        int input = 5;
        for (const QString &event : events) {
            dir.write(QStringLiteral("%1/input/input%2/%3/uevent").arg(hid).arg(input++).arg(event),
                      "DEVNAME=input/" + event.toLatin1() + "\n");
            // An empty plain file under dev/input gives the backend a node to open for each event
            // child.
            dir.write(QStringLiteral("dev/input/") + event, {});
        }
        // Made here because dev/input, and so dev, is only written when there are events, and the
        // FIFO needs the folder.
        QDir().mkpath(dev());
        // With makeNode false no hidraw node exists, which OpenFailsWithoutANodeOrAWatcher uses to
        // get HidReturn::noDevice.
        if (makeNode)
            ::mkfifo(QFile::encodeName(dev() + u'/' + hidraw).constData(), 0600);
        // The canonical path is the form the tests later expect back as the device id, both in
        // devices() and in the attached and removed events.
        return QFileInfo(dir.file(raw)).canonicalFilePath();
    }

    // Resolves the syspath of an event folder laid out as in addDevice, for announcing an input
    // child that appears after its hidraw device.
    QString eventSyspath(const QString &hidName, int input, const QString &event) const
    {
        return QFileInfo(dir.file(QStringLiteral("sys/devices/usb1/%1/input/input%2/%3").arg(hidName).arg(input).arg(event)))
            .canonicalFilePath();
    }

    // The writing end of a hidraw FIFO (read-write, so opening never blocks).
    int openWriter(const QString &hidraw) const
    {
        // The caller owns the descriptor; closing it is how ClosedNodeCountsAsRemoval makes the
        // node go away under a reading backend.
        return ::open(QFile::encodeName(dev() + u'/' + hidraw).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }

    TempDir dir;
};

// The HID_ID and folder name carry the same two numbers as edgeMatch, so the device added with
// them is the one open() should seize, unlike the 046D device.
const QString edgeId = QStringLiteral("0003:000027C0:00000859");
const QString edgeName = QStringLiteral("0003:27C0:0859.0001");
const HidDeviceMatch edgeMatch{0x27C0, 0x0859};

// Counts this process's descriptors by listing /proc/self/fd, so tests can check that a failed
// open or grab leaves none behind.
int openFileCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files).size());
}

template <typename Condition>
bool waitFor(Condition condition)
{
    // Runs a nested event loop 5 ms at a time, letting events queued by the backend run between
    // checks. After the deadline it tests once more, so a success that lands on the limit still
    // counts.
    QDeadlineTimer deadline(test::conditionLimitMs);
    while (!condition() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return condition();
}

class LinuxHidBackendTest : public ::testing::Test {
protected:
    LinuxHidBackendTest()
    {
        // The backend takes ownership of the discovery; the raw pointer stays usable only while
        // backend lives.
        auto owned = std::make_unique<FixtureDiscovery>();
        discovery = owned.get();
        LinuxHidBackend::Options options;
        options.devRoot = fixture.dev();
        // Logs every call in order and, when grabbing, returns grabError, so a test picks the
        // errno a grab fails with; a release returns 0 whatever grabError is.
        options.grab = [this](int fd, bool on) {
            grabs << (on ? QStringLiteral("grab") : QStringLiteral("release"));
            return on ? grabError : 0;
        };
        backend = std::make_unique<LinuxHidBackend>(std::move(owned), options);
        // Attached and removed calls are logged as text in events, and report bytes and ids in
        // reports and reportIDs, for exact comparison.
        handlers.attached = [this](const HidDevice &d) { events << QStringLiteral("attached ") + d.id; };
        handlers.removed = [this](const QString &id) { events << QStringLiteral("removed ") + id; };
        handlers.report = [this](const QString &, quint32 reportID, const quint8 *report, qsizetype length) {
            reports << QByteArray(reinterpret_cast<const char *>(report), length);
            reportIDs << reportID;
        };
    }

    SysfsFixture fixture;
    FixtureDiscovery *discovery = nullptr;
    std::unique_ptr<LinuxHidBackend> backend;
    HidDeviceBackend::Handlers handlers;
    QStringList grabs;
    QStringList events;
    QList<QByteArray> reports;
    QList<quint32> reportIDs;
    // Zero lets grabs succeed; any other value is the errno each following grab returns.
    int grabError = 0;
};

// EACCES and EPERM both give notPermitted, ENODEV and ENOENT both give noDevice, and an errno
// without a case of its own, such as EINVAL, gives the generic error.
TEST(HidReturnFromErrno, MapsErrnoToOpenCodes)
{
    EXPECT_EQ(hidReturnFromErrno(0), HidReturn::success);
    EXPECT_EQ(hidReturnFromErrno(EBUSY), HidReturn::exclusiveAccess);
    EXPECT_EQ(hidReturnFromErrno(EACCES), HidReturn::notPermitted);
    EXPECT_EQ(hidReturnFromErrno(EPERM), HidReturn::notPermitted);
    EXPECT_EQ(hidReturnFromErrno(ENODEV), HidReturn::noDevice);
    EXPECT_EQ(hidReturnFromErrno(ENOENT), HidReturn::noDevice);
    EXPECT_EQ(hidReturnFromErrno(EINVAL), HidReturn::error);
}

// Two devices are present, but only the one matching edgeMatch is seized: its event3 and event4
// give the two grabs, and the other's event7 is left alone.
TEST_F(LinuxHidBackendTest, SeizesOnlyTheMatchingDeviceAndReadsItsReports)
{
    const QString edge = fixture.addDevice(edgeName, edgeId, QStringLiteral("hidraw0"),
                                           {QStringLiteral("event3"), QStringLiteral("event4")});
    const QString other = fixture.addDevice(QStringLiteral("0003:046D:C52B.0002"), QStringLiteral("0003:0000046D:0000C52B"),
                                            QStringLiteral("hidraw1"), {QStringLiteral("event7")});
    // Report 7 of six data bytes: seven bytes with the id.
    fixture.dir.write(QStringLiteral("sys/devices/usb1/%1/report_descriptor").arg(edgeName),
                      QByteArray("\x85\x07\x75\x08\x95\x06\x81\x02", 8));
    // The non-matching device is listed first, so the match cannot depend on order.
    discovery->present = {other, edge};
    const int writer = fixture.openWriter(QStringLiteral("hidraw0"));
    ASSERT_GE(writer, 0);

    ASSERT_EQ(backend->open(edgeMatch, handlers), HidReturn::success);
    // The 7 is the report length taken from the report_descriptor written above.
    EXPECT_EQ(backend->devices(), (QList<HidDevice>{{edge, 7}}));
    EXPECT_EQ(grabs, (QStringList{"grab", "grab"}));
    // Granted once a device is seized; with nothing present at open(), access stays unknown, as
    // the hot-plug test checks.
    EXPECT_EQ(backend->access(), HidAccess::granted);

    quint8 buffer[64] = {};
    // Reports reach the handler through the event loop after this call, which is why the test
    // waits with waitFor instead of checking at once.
    backend->readReports(edge, buffer, sizeof buffer);
    const QByteArray report("\x07\x01\xFF\x3F\x7F\x25\x00", 7);
    ASSERT_EQ(::write(writer, report.constData(), report.size()), 7);
    ASSERT_TRUE(waitFor([&] { return !reports.isEmpty(); }));
    EXPECT_EQ(reports, QList<QByteArray>{report});
    // The handler gets the id separately, and the report bytes still begin with it.
    EXPECT_EQ(reportIDs, QList<quint32>{7});

    // Closing releases both grabs, empties devices() and stops watching, and it is not reported as
    // a removal, so events stays empty.
    backend->close();
    EXPECT_EQ(grabs, (QStringList{"grab", "grab", "release", "release"}));
    EXPECT_TRUE(backend->devices().isEmpty());
    EXPECT_FALSE(discovery->listener);
    ::close(writer);
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(LinuxHidBackendTest, GrabFailureMapsToCodeAndLeavesNothingOpen)
{
    const QString edge = fixture.addDevice(edgeName, edgeId, QStringLiteral("hidraw0"), {QStringLiteral("event3")});
    discovery->present = {edge};
    const struct {
        int error;
        qint32 code;
    } cases[] = {{EBUSY, HidReturn::exclusiveAccess}, {EPERM, HidReturn::notPermitted},
                 {EACCES, HidReturn::notPermitted}, {EINVAL, HidReturn::error}};
    // Taken once before the loop, so a descriptor leaked by any pass shows in that pass and every
    // later one.
    const int filesBefore = openFileCount();
    for (const auto &c : cases) {
        grabError = c.error;
        // Each errno must come back mapped as hidReturnFromErrno maps it, and the same backend is
        // opened again on the next pass.
        EXPECT_EQ(backend->open(edgeMatch, handlers), c.code) << c.error;
        EXPECT_TRUE(backend->devices().isEmpty());
        EXPECT_FALSE(discovery->listener);
        EXPECT_EQ(openFileCount(), filesBefore);
    }
}

TEST_F(LinuxHidBackendTest, OpenFailsWithoutANodeOrAWatcher)
{
    discovery->present = {fixture.addDevice(edgeName, edgeId, QStringLiteral("hidraw0"), {}, false)};
    EXPECT_EQ(backend->open(edgeMatch, handlers), HidReturn::noDevice);
    // Nothing present now, so the failure that follows can only come from watch().
    discovery->present.clear();
    discovery->canWatch = false;
    EXPECT_EQ(backend->open(edgeMatch, handlers), HidReturn::error);
}

TEST_F(LinuxHidBackendTest, HotPlugAttachesGrabsLateEventNodesAndRemoves)
{
    // Opening with nothing present still succeeds and leaves access unknown until a device is
    // seized.
    ASSERT_EQ(backend->open(edgeMatch, handlers), HidReturn::success);
    EXPECT_EQ(backend->access(), HidAccess::unknown);
    const QString edge = fixture.addDevice(edgeName, edgeId, QStringLiteral("hidraw0"), {QStringLiteral("event3")});
    const QString foreign = fixture.addDevice(QStringLiteral("0003:046D:C52B.0002"), QStringLiteral("0003:0000046D:0000C52B"),
                                              QStringLiteral("hidraw1"), {});
    // The foreign device is ignored, and announcing the matching one twice gives one attached
    // event and one grab, for event3.
    discovery->announce(foreign, HidrawDiscovery::Subsystem::hidraw, true);
    discovery->announce(edge, HidrawDiscovery::Subsystem::hidraw, true);
    discovery->announce(edge, HidrawDiscovery::Subsystem::hidraw, true);
    EXPECT_EQ(events, QStringList{QStringLiteral("attached ") + edge});
    EXPECT_EQ(grabs, QStringList{"grab"});

    // An input child that shows up after the hidraw node is grabbed too.
    fixture.dir.write(QStringLiteral("sys/devices/usb1/%1/input/input9/event9/uevent").arg(edgeName), "DEVNAME=input/event9\n");
    fixture.dir.write(QStringLiteral("dev/input/event9"), {});
    // Announced under the input subsystem, this late node belongs to the seized device's HID
    // folder, so it is grabbed as well.
    discovery->announce(fixture.eventSyspath(edgeName, 9, QStringLiteral("event9")), HidrawDiscovery::Subsystem::input, true);
    EXPECT_EQ(grabs, (QStringList{"grab", "grab"}));

    // Removing the hidraw node releases both event grabs and reports the device as removed.
    discovery->announce(edge, HidrawDiscovery::Subsystem::hidraw, false);
    EXPECT_EQ(events, (QStringList{QStringLiteral("attached ") + edge, QStringLiteral("removed ") + edge}));
    EXPECT_EQ(grabs, (QStringList{"grab", "grab", "release", "release"}));
    EXPECT_TRUE(backend->devices().isEmpty());
}

TEST_F(LinuxHidBackendTest, HotPluggedDeviceThatCannotBeGrabbedIsReportedNotAttached)
{
    QList<qint32> failures;
    handlers.seizeFailed = [&](qint32 code) { failures << code; };
    ASSERT_EQ(backend->open(edgeMatch, handlers), HidReturn::success);
    const QString edge = fixture.addDevice(edgeName, edgeId, QStringLiteral("hidraw0"), {QStringLiteral("event3")});
    const int filesBefore = openFileCount();
    grabError = EBUSY;
    // The failure goes to seizeFailed with the mapped code; the device is neither attached nor
    // listed, and its descriptors are closed again.
    discovery->announce(edge, HidrawDiscovery::Subsystem::hidraw, true);
    EXPECT_EQ(failures, QList<qint32>{HidReturn::exclusiveAccess});
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(backend->devices().isEmpty());
    EXPECT_EQ(openFileCount(), filesBefore);

    // A late event node that cannot be grabbed gives the device up as well.
    grabError = 0;
    // The same syspath is accepted on a second announcement, so a failed device is not remembered
    // as handled.
    discovery->announce(edge, HidrawDiscovery::Subsystem::hidraw, true);
    ASSERT_EQ(backend->devices().size(), 1);
    fixture.dir.write(QStringLiteral("sys/devices/usb1/%1/input/input9/event9/uevent").arg(edgeName), "DEVNAME=input/event9\n");
    fixture.dir.write(QStringLiteral("dev/input/event9"), {});
    grabError = EBUSY;
    // The late grab fails, so the already attached device is given up. It is reported through
    // seizeFailed and as removed, and the descriptor count returns to its earlier value.
    discovery->announce(fixture.eventSyspath(edgeName, 9, QStringLiteral("event9")), HidrawDiscovery::Subsystem::input, true);
    EXPECT_EQ(failures, (QList<qint32>{HidReturn::exclusiveAccess, HidReturn::exclusiveAccess}));
    EXPECT_EQ(events, (QStringList{QStringLiteral("attached ") + edge, QStringLiteral("removed ") + edge}));
    EXPECT_TRUE(backend->devices().isEmpty());
    EXPECT_EQ(openFileCount(), filesBefore);
}

TEST_F(LinuxHidBackendTest, ClosedNodeCountsAsRemoval)
{
    // No event nodes here, so the hidraw FIFO is the only node the backend reads.
    const QString edge = fixture.addDevice(edgeName, edgeId, QStringLiteral("hidraw0"), {});
    discovery->present = {edge};
    const int writer = fixture.openWriter(QStringLiteral("hidraw0"));
    ASSERT_EQ(backend->open(edgeMatch, handlers), HidReturn::success);
    quint8 buffer[64] = {};
    backend->readReports(edge, buffer, sizeof buffer);
    ::close(writer);
    ASSERT_TRUE(waitFor([&] { return !events.isEmpty(); }));
    EXPECT_EQ(events, QStringList{QStringLiteral("removed ") + edge});
    EXPECT_TRUE(backend->devices().isEmpty());
}

} // namespace
