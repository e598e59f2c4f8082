#include "platform/linux/ui/QtScreenDescriptions.h"
#include "support/EdidBytes.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

using namespace tavlora;

namespace {

// Reports one connected display whose connector carries the given name.
class OneDisplay final : public DisplayIdentifier {
public:
    explicit OneDisplay(QString connector) : m_connector(std::move(connector)) {}
    QList<ConnectedDisplay> connectedDisplays() const override
    {
        QList<ConnectedDisplay> displays = {{m_connector, *parseEdid(test::EdidBytes().build()), 0}};
        assignDisplayIDs(displays);
        return displays;
    }

private:
    QString m_connector;
};

} // namespace

TEST(QtScreenDescriptions, DescribesTheApplicationsScreensAndFindsTheirNumbers)
{
    const QList<ScreenDescription> screens = describeScreens();
    ASSERT_EQ(screens.size(), QGuiApplication::screens().size());
    ASSERT_FALSE(screens.isEmpty());
    QScreen *primary = QGuiApplication::screens().constFirst();
    EXPECT_EQ(screens.constFirst().name, primary->name());
    EXPECT_EQ(screens.constFirst().rotation, 0);

    EXPECT_EQ(vornDisplayID(*primary, OneDisplay("no-such-output")), 0u);
    if (!primary->name().isEmpty()) {
        const OneDisplay matching(primary->name());
        EXPECT_EQ(vornDisplayID(*primary, matching), matching.connectedDisplays().constFirst().displayID);
    }
}
