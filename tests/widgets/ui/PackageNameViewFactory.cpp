/*
 * Draws a plain tile showing a package's manifest name for each dashboard view this factory
 * creates, and passes the dashboard scale on to these tiles so corners and text resize with it.
 */
#include "widgets/ui/PackageNameViewFactory.h"

#include "dashboard/DashboardGeometry.h"
#include "model/ui/ThemeColors.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace tavlora {

namespace {

class PackageNameTile final : public QWidget {
public:
    PackageNameTile(QString name, QWidget *parent) : QWidget(parent), m_name(std::move(name))
    {
        setAccessibleName(m_name);
    }

    void setScale(double scale)
    {
        m_scale = scale;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Corner radius and font size both scale with the dashboard, so a tile keeps its
        // proportions at any zoom.
        const double radius = DashboardMetrics::cornerRadius * m_scale;
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(tile, VornTheme::qColor(VornTheme::surface));
        QFont font;
        // 15 px at scale 1; at scale 0.5 qRound gives 8, and the floor of 1 keeps very small
        // scales from asking for a zero size.
        font.setPixelSize(std::max(1, qRound(15 * m_scale)));
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(VornTheme::qColor(VornTheme::text));
        painter.drawText(QRectF(rect()), Qt::AlignCenter, m_name);
    }

private:
    QString m_name;
    double m_scale = 1;
};

} // namespace

QWidget *PackageNameViewFactory::createView(const WidgetPackage &package, const QString &, QWidget *parent)
{
    return new PackageNameTile(package.manifest.name, parent);
}

void PackageNameViewFactory::setScale(QWidget *view, double scale)
{
    // Views this factory did not create fail the cast and are left unchanged.
    if (auto *tile = dynamic_cast<PackageNameTile *>(view))
        tile->setScale(scale);
}

} // namespace tavlora
