/*
 * Builds the General settings tab as a column of sections inside a scroll area and keeps its
 * controls in step with a GeneralSettings model that the view owns. Each control forwards user
 * actions straight to the model, through signal connections and, for touch input, through
 * directTouch registrations keyed by a string id. The model's changed signal drives refresh, which
 * rewrites the controls from model state. While it sets the switches, refresh blocks their signals
 * so the update does not call back into the model. Screens being added or removed refresh only the
 * display picker. build must run before refresh, because refresh dereferences every control
 * pointer that build fills in.
 */
#include "settings/ui/GeneralSettingsView.h"

#include "model/ui/ThemeColors.h"
#include "settings/ui/SettingsControls.h"
#include "touch/ui/TouchSurface.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavlora {

namespace {

QColor toQColor(const ThemeColor &color)
{
    // Only red, green and blue are passed, so QColor gets its default full alpha whatever alpha
    // the theme colour holds.
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue));
}

ThemeColor toThemeColor(const QColor &color)
{
    // toRgb converts a colour held in another spec, such as HSV, so the RGB float getters read
    // real components; alpha is carried over.
    const QColor rgb = color.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

QLabel *rowLabel(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, parent);
    // The fixed width lines up the controls after the labels across rows that each have their own
    // layout.
    label->setFixedWidth(100);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// Callers reach the layout through layout() and cast it to QHBoxLayout to add stretches; that cast
// holds because this is the only layout set on the returned widget.
QWidget *row(QWidget *parent, int spacing = 10)
{
    auto *widget = new QWidget(parent);
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

} // namespace

GeneralSettingsView::GeneralSettingsView(GeneralSettings::Setup setup, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("generalSettings"));
    // The model is a child of the view, so it lives as long as the view. It is created before
    // build because the builders' lambdas capture this pointer.
    m_model = new GeneralSettings(std::move(setup), this);
    build();
    // refresh fills the controls once before the connection exists; after that, each model change
    // re-renders them.
    refresh();
    connect(m_model, &GeneralSettings::changed, this, &GeneralSettingsView::refresh);
    connect(qApp, &QGuiApplication::screenAdded, this, &GeneralSettingsView::refreshDisplays);
    // Removal is queued, so the display list is rebuilt only after the code emitting screenRemoved
    // has returned, not while the removal is still being signalled.
    connect(qApp, &QGuiApplication::screenRemoved, this, &GeneralSettingsView::refreshDisplays,
            Qt::QueuedConnection);
}

QPushButton *GeneralSettingsView::addButton(QWidget *parent, const QString &title, const QString &touchID,
                                            std::function<void()> action)
{
    auto *button = new QPushButton(title, parent);
    // Not auto-default, so Enter never presses the button by becoming the default.
    button->setAutoDefault(false);
    // The lambda owns a copy of action and drops the clicked(bool) argument.
    connect(button, &QPushButton::clicked, this, [action] { action(); });
    // An empty id skips the touch registration; the window preview button relies on this.
    if (!touchID.isEmpty())
        directTouch(button, touchID, action);
    // Recorded only so that button(title) can find it later.
    m_buttons.append(button);
    return button;
}

QPushButton *GeneralSettingsView::button(const QString &title) const
{
    // Linear search on the visible text, returning the first match or nullptr. Titles must match
    // exactly, including the ellipsis character in titles such as "Check for Updates…".
    for (QPushButton *button : m_buttons) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

QAbstractButton *GeneralSettingsView::orientationButton(LayoutOrientation orientation) const
{
    // Any value other than horizontal returns the vertical segment.
    return orientation == LayoutOrientation::horizontal ? m_horizontal : m_vertical;
}

void GeneralSettingsView::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);

    QLabel *title = plainLabel(QStringLiteral("General"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setContentsMargins(24, 24, 24, 0);
    outer->addWidget(title);

    // widgetResizable makes the body follow the viewport width, and with the horizontal bar off,
    // rows must fit that width rather than scroll sideways.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The body is created without a parent; setWidget hands it to the scroll area.
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("generalSettingsBody"));
    auto *sections = new QVBoxLayout(body);
    sections->setContentsMargins(24, 0, 24, 24);
    sections->setSpacing(24);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // Besides adding the sections in display order, each builder sets member pointers that refresh
    // dereferences, so none of them can be dropped.
    sections->addWidget(buildAppearance(body));
    sections->addWidget(buildTouch(body));
    sections->addWidget(buildDisplay(body));
    sections->addWidget(buildUpdates(body));
    sections->addWidget(buildFocus(body));
    sections->addWidget(buildPreview(body));
    // The stretch keeps the sections at the top when they are shorter than the viewport.
    sections->addStretch(1);
}

std::function<QColor()> GeneralSettingsView::accentTint() const
{
    GeneralSettings *model = m_model;
    // The colour is looked up each time the function is called, so switches built once still paint
    // with an accent chosen later. The raw pointer stays valid because the model is the view's
    // child.
    return [model] { return VornTheme::qColor(model->accentHex()); };
}

SettingsSection *GeneralSettingsView::buildAppearance(QWidget *parent)
{
    GeneralSettings *model = m_model;
    const auto tint = accentTint();
    auto *appearance = new SettingsSection(QStringLiteral("Appearance"), parent);
    // The pickers read the model's colours only here; refresh never sets them again.
    m_primary = new SettingsAccentPicker(
        QStringLiteral("Primary · text"), [model](const QColor &c) { model->choosePrimary(toThemeColor(c)); },
        toQColor(model->primaryColor()), appearance);
    m_secondary = new SettingsAccentPicker(
        QStringLiteral("Secondary · highlights"), [model](const QColor &c) { model->chooseSecondary(toThemeColor(c)); },
        toQColor(model->secondaryColor()), appearance);
    m_seconds = new SettingsSwitch(QStringLiteral("Show seconds on the clock"), tint, appearance);
    // refresh sets this switch with its signals blocked, so only user toggles reach
    // setShowSeconds.
    connect(m_seconds, &QAbstractButton::toggled, model, &GeneralSettings::setShowSeconds);
    // The touch path calls the model's toggle rather than a setter, so it flips the model's value
    // instead of reading the switch's state.
    directTouch(m_seconds, QStringLiteral("clock-seconds"), [model] { model->toggleShowSeconds(); });
    appearance->addItem(m_primary);
    appearance->addItem(m_secondary);
    appearance->addItem(m_seconds);
    return appearance;
}

// One stack with 6 pt between its items.
SettingsSection *GeneralSettingsView::buildTouch(QWidget *parent)
{
    GeneralSettings *model = m_model;
    const auto tint = accentTint();
    auto *touch = new SettingsSection(QStringLiteral("Touch"), parent);
    touch->content()->setSpacing(6);
    m_directTouch = new SettingsSwitch(QStringLiteral("Direct touch · keep the desktop pointer in place"), tint, touch);
    connect(m_directTouch, &QAbstractButton::toggled, model, &GeneralSettings::setDirectTouch);
    directTouch(m_directTouch, QStringLiteral("direct-touch-toggle"), [model] { model->toggleDirectTouch(); });
    touch->addItem(m_directTouch);

    QWidget *statusRow = row(touch);
    // Word wrap is off so the status stays on one line, with the stretch pushing Retry to the
    // right edge.
    m_status = noteLabel(QString(), 11, statusRow);
    m_status->setWordWrap(false);
    statusRow->layout()->addWidget(m_status);
    static_cast<QHBoxLayout *>(statusRow->layout())->addStretch(1);
    statusRow->layout()->addWidget(
        addButton(statusRow, QStringLiteral("Retry"), QStringLiteral("retry-touch"), [model] { model->retryTouch(); }));
    touch->addItem(statusRow);

    // This group is shown only while the model reports that device access is denied; refresh sets
    // its visibility.
    m_help = new QWidget(touch);
    auto *help = new QVBoxLayout(m_help);
    help->setContentsMargins(0, 0, 0, 0);
    help->setSpacing(6);
    help->addWidget(noteLabel(GeneralSettings::deviceAccessText, 11, m_help));
    // The steps label exists only when the model gives steps at build time; it is not rebuilt
    // later.
    if (!model->deviceAccessSteps().isEmpty()) {
        QLabel *steps = noteLabel(model->deviceAccessSteps(), 10, m_help);
        steps->setObjectName(QStringLiteral("deviceAccessSteps"));
        // A fixed-pitch system font at 10 px, selectable with the mouse, for the steps text.
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(10);
        steps->setFont(mono);
        steps->setTextInteractionFlags(Qt::TextSelectableByMouse);
        help->addWidget(steps);
    }
    help->addWidget(noteLabel(GeneralSettings::deviceAccessAgainText, 11, m_help));
    QWidget *helpButtons = row(m_help);
    helpButtons->layout()->addWidget(addButton(helpButtons, QStringLiteral("Udev Rule…"),
                                               QStringLiteral("touch-input-settings"),
                                               [model] { model->showUdevRule(); }));
    helpButtons->layout()->addWidget(addButton(helpButtons, QStringLiteral("Show this Tavlora app"),
                                               QStringLiteral("touch-reveal-app"),
                                               [model] { model->revealApplication(); }));
    static_cast<QHBoxLayout *>(helpButtons->layout())->addStretch(1);
    help->addWidget(helpButtons);
    // The path is read once at build time, in the same monospaced, selectable style as the steps.
    QLabel *path = noteLabel(model->applicationPath(), 10, m_help);
    path->setObjectName(QStringLiteral("applicationPath"));
    QFont pathFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    pathFont.setPixelSize(10);
    path->setFont(pathFont);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    help->addWidget(path);
    touch->addItem(m_help);
    return touch;
}

SettingsSection *GeneralSettingsView::buildDisplay(QWidget *parent)
{
    GeneralSettings *model = m_model;
    auto *display = new SettingsSection(QStringLiteral("Display"), parent);
    QWidget *displayRow = row(display);
    displayRow->layout()->addWidget(rowLabel(QStringLiteral("Display"), displayRow));
    m_display = new DeliberateComboBox(displayRow);
    m_display->setAccessibleName(QStringLiteral("Display"));
    m_display->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // activated fires only on user choice. The index maps into m_displayChoices because
    // refreshDisplays fills the combo from that list in the same order. The bounds check drops -1
    // and any index outside the list.
    connect(m_display, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_displayChoices.size())
            m_model->chooseDisplay(m_displayChoices[index].value);
    });
    displayRow->layout()->addWidget(m_display);
    displayRow->layout()->addWidget(addButton(displayRow, QStringLiteral("Move to display"),
                                              QStringLiteral("move-display"), [model] { model->moveToDisplay(); }));
    display->addItem(displayRow);

    QWidget *layoutRow = row(display, 0);
    layoutRow->layout()->addWidget(rowLabel(QStringLiteral("Layout"), layoutRow));
    // A QButtonGroup is exclusive by default, so checking one segment unchecks the other.
    auto *segments = new QButtonGroup(layoutRow);
    for (const LayoutOrientation orientation : {LayoutOrientation::horizontal, LayoutOrientation::vertical}) {
        auto *segment = new QPushButton(orientation == LayoutOrientation::horizontal ? QStringLiteral("Horizontal")
                                                                                      : QStringLiteral("Vertical"),
                                        layoutRow);
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setAccessibleName(QStringLiteral("Layout orientation"));
        segments->addButton(segment);
        // A click only sets the model's orientation; the checked states are then rewritten by
        // refresh.
        connect(segment, &QPushButton::clicked, model, [model, orientation] { model->setOrientation(orientation); });
        layoutRow->layout()->addWidget(segment);
        (orientation == LayoutOrientation::horizontal ? m_horizontal : m_vertical) = segment;
    }
    static_cast<QHBoxLayout *>(layoutRow->layout())->addStretch(1);
    display->addItem(layoutRow);
    display->addItem(noteLabel(GeneralSettings::rotationNote, 11, display));
    return display;
}

SettingsSection *GeneralSettingsView::buildUpdates(QWidget *parent)
{
    GeneralSettings *model = m_model;
    const auto tint = accentTint();
    auto *updates = new SettingsSection(QStringLiteral("Updates"), parent);
    // Wired like the other switches: toggled calls the model's setter, and the touch id calls its
    // toggle.
    m_automaticUpdates = new SettingsSwitch(QStringLiteral("Automatically check for updates"), tint, updates);
    connect(m_automaticUpdates, &QAbstractButton::toggled, model, &GeneralSettings::setAutomaticUpdates);
    directTouch(m_automaticUpdates, QStringLiteral("automatic-updates"), [model] { model->toggleAutomaticUpdates(); });
    updates->addItem(m_automaticUpdates);
    QWidget *checkRow = row(updates);
    checkRow->layout()->addWidget(addButton(checkRow, QStringLiteral("Check for Updates…"),
                                            QStringLiteral("check-updates"), [model] { model->checkForUpdates(); }));
    static_cast<QHBoxLayout *>(checkRow->layout())->addStretch(1);
    updates->addItem(checkRow);
    updates->addItem(noteLabel(GeneralSettings::updatesNote, 11, updates));
    return updates;
}

SettingsSection *GeneralSettingsView::buildFocus(QWidget *parent)
{
    GeneralSettings *model = m_model;
    auto *focus = new SettingsSection(QStringLiteral("Focus"), parent);
    QWidget *focusRow = row(focus, 8);
    focusRow->layout()->addWidget(rowLabel(QStringLiteral("Focus length"), focusRow));
    m_focusLabel = plainLabel(QString(), focusRow);
    // As wide as the longest length, so − and + stay where they are.
    m_focusLabel->setFixedWidth(m_focusLabel->fontMetrics().horizontalAdvance(QStringLiteral("120 minutes")) + 8);
    focusRow->layout()->addWidget(m_focusLabel);
    m_focusDown = new QToolButton(focusRow);
    m_focusDown->setText(QStringLiteral("−"));
    m_focusDown->setAccessibleName(QStringLiteral("Decrement"));
    m_focusUp = new QToolButton(focusRow);
    m_focusUp->setText(QStringLiteral("+"));
    m_focusUp->setAccessibleName(QStringLiteral("Increment"));
    // Each click steps the focus length by one in the given direction; any limits are left to the
    // model.
    connect(m_focusDown, &QToolButton::clicked, model, [model] { model->stepFocus(-1); });
    connect(m_focusUp, &QToolButton::clicked, model, [model] { model->stepFocus(1); });
    focusRow->layout()->addWidget(m_focusDown);
    focusRow->layout()->addWidget(m_focusUp);
    static_cast<QHBoxLayout *>(focusRow->layout())->addStretch(1);
    focus->addItem(focusRow);
    return focus;
}

// Untitled: the window preview.
SettingsSection *GeneralSettingsView::buildPreview(QWidget *parent)
{
    GeneralSettings *model = m_model;
    // An empty title gives this section no heading.
    auto *preview = new SettingsSection(QString(), parent);
    QWidget *previewRow = row(preview);
    previewRow->layout()->addWidget(
        addButton(previewRow, QStringLiteral("Show Window Preview"), QString(), [model] { model->showWindowPreview(); }));
    static_cast<QHBoxLayout *>(previewRow->layout())->addStretch(1);
    preview->addItem(previewRow);
    return preview;
}

void GeneralSettingsView::refresh()
{
    {
        // The blockers stop toggled from calling the model's setters, which would emit changed and
        // re-enter refresh. The scope limits the blocking to these three setChecked calls.
        const QSignalBlocker a(m_seconds), b(m_directTouch), c(m_automaticUpdates);
        m_seconds->setChecked(m_model->showSeconds());
        m_directTouch->setChecked(m_model->directTouch());
        m_automaticUpdates->setChecked(m_model->automaticUpdates());
    }
    // The switches take the current accent.
    m_seconds->update();
    m_directTouch->update();
    m_automaticUpdates->update();

    m_status->setText(m_model->touchStatus());
    // The device access help is visible only when the model reports access denied.
    m_help->setVisible(m_model->deviceAccessDenied());
    refreshDisplays();
    // No blocker is needed here, because setChecked does not emit clicked, the only signal these
    // segments are connected to.
    m_horizontal->setChecked(m_model->orientation() == LayoutOrientation::horizontal);
    m_vertical->setChecked(m_model->orientation() == LayoutOrientation::vertical);
    m_focusLabel->setText(m_model->focusLabel());
    // One flag enables or disables both steppers and the length label together.
    const bool stepper = m_model->focusStepperEnabled();
    m_focusUp->setEnabled(stepper);
    m_focusDown->setEnabled(stepper);
    m_focusLabel->setEnabled(stepper);
}

void GeneralSettingsView::refreshDisplays()
{
    const QList<DisplayChoice> choices = m_model->displayChoices();
    // The blocker keeps the combo quiet through clearing, refilling and setting the index.
    const QSignalBlocker quiet(m_display);
    // The combo is cleared and refilled only when the list actually differs, so a model change
    // that leaves the displays alone only resets the current index.
    if (choices != m_displayChoices) {
        m_displayChoices = choices;
        m_display->clear();
        for (const DisplayChoice &choice : choices)
            m_display->addItem(choice.title);
    }
    // The model picks the index from the same list the combo was filled from.
    m_display->setCurrentIndex(m_model->selectedDisplayIndex(choices));
}

} // namespace tavlora
