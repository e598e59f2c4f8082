#pragma once

#include "touch/TouchDesktop.h"
#include "touch/TouchRegion.h"

#include <QList>
#include <QWidget>

#include <memory>

namespace tavlora {

// A view whose content draws its own controls (a web widget): the touch
// layer asks it for their tap regions and for where a finger scroll goes,
// without knowing what kind of view it is.
class TouchContentWidget : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    // One tap region per control, in content pixels.
    virtual QList<TouchRegion> touchRegions() const = 0;
    // How much larger than its content pixels the content is drawn.
    virtual double contentZoom() const = 0;
    // Where a finger scroll over this view is sent.
    virtual std::shared_ptr<WebScrollTarget> scrollTarget() = 0;

Q_SIGNALS:
    void touchRegionsChanged();
};

} // namespace tavlora
