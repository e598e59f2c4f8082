/*
 * Qt widgets for the settings window, all drawn or styled in the theme colours. SettingsSwitch and
 * the private ColorWell paint themselves. SettingsSection stacks an optional bold title over a
 * rounded card, and callers fill the card through addItem or content(). SettingsAccentPicker owns
 * a ColorWell that opens a colour dialog, and the dialog's choice comes back through setSelection,
 * which then calls the change callback. DeliberateComboBox passes wheel events on only after its
 * pop-up has been opened while it holds the focus. The plain and note label helpers build
 * text-only labels for the views.
 */
#include "settings/ui/SettingsControls.h"

#include "model/ui/ThemeColors.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QFocusEvent>
#include <QWheelEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavlora {

namespace {

// Track size of the switch, shared by sizeHint and paintEvent so the reserved space and the drawn
// track agree.
constexpr int switchWidth = 38;
constexpr int switchHeight = 22;

// The colour well: a rounded swatch of the selection.
class ColorWell final : public QAbstractButton {
public:
    // The picker is the well's Qt parent and so outlives it, which keeps the stored reference
    // valid for every paint.
    explicit ColorWell(SettingsAccentPicker *picker) : QAbstractButton(picker), m_picker(*picker)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedSize(44, 24);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(VornTheme::qColor(VornTheme::muted), 1));
        painter.setBrush(m_picker.selection());
        // Insetting by half a pixel centres the 1 px border on whole pixels so it draws crisp and
        // stays inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }

private:
    const SettingsAccentPicker &m_picker;
};

} // namespace

DeliberateComboBox::DeliberateComboBox(QWidget *parent) : QComboBox(parent)
{
    // The wheel neither focuses nor changes it.
    setFocusPolicy(Qt::StrongFocus);
}

void DeliberateComboBox::showPopup()
{
    // Once set, the flag stays on until focus moves to another control, so the wheel keeps working
    // after the pop-up closes.
    m_opened = true;
    QComboBox::showPopup();
}

void DeliberateComboBox::wheelEvent(QWheelEvent *event)
{
    // An ignored event goes on to the parent, so a scroll area around the menu scrolls instead of
    // the choice changing.
    if (hasFocus() && m_opened)
        QComboBox::wheelEvent(event);
    else
        event->ignore();
}

void DeliberateComboBox::focusOutEvent(QFocusEvent *event)
{
    // Its own pop-up takes the focus while it is open, and a window that is
    // not active has none; the focus moving on to another control of a
    // window ends the choice.
    const QWidget *next = QApplication::focusWidget();
    // A null focus widget, as when the window is inactive, keeps the flag, so returning to the
    // window does not require reopening the pop-up.
    if (next && next != this && next->window() != view()->window())
        m_opened = false;
    QComboBox::focusOutEvent(event);
}

SettingsSwitch::SettingsSwitch(const QString &title, std::function<QColor()> tint, QWidget *parent)
    : QAbstractButton(parent), m_tint(std::move(tint))
{
    setText(title);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SettingsSwitch::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Label width, a 16 px gap and the track; height is the taller of track and font plus 4. For a
    // 100 px label with a 16 px font height this gives 154 by 26.
    return {metrics.horizontalAdvance(text()) + 16 + switchWidth, std::max(switchHeight, metrics.height()) + 4};
}

void SettingsSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(VornTheme::qColor(isEnabled() ? VornTheme::text : VornTheme::muted));
    // The text stops 50 px short of the right edge: 38 for the track and 12 of spacing.
    const QRect textRect = rect().adjusted(0, 0, -(switchWidth + 12), 0);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());

    const QRectF track(width() - switchWidth, (height() - switchHeight) / 2.0, switchWidth, switchHeight);
    // Without a tint function the on state falls back to plain green.
    const QColor on = m_tint ? m_tint() : QColor(Qt::green);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? on : QColor(255, 255, 255, 46));
    painter.drawRoundedRect(track, switchHeight / 2.0, switchHeight / 2.0);
    // The knob is 18 px across with a 2 px inset, so it sits flush against either end of the
    // track.
    const double knob = switchHeight - 4;
    const double x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    painter.setBrush(QColor(250, 250, 248));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

SettingsSection::SettingsSection(const QString &title, QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);
    // With an empty title m_title stays null, which is what titleLabel() then returns.
    if (!title.isEmpty()) {
        m_title = plainLabel(title, this);
        m_title->setObjectName(QStringLiteral("settingsSectionTitle"));
        QFont font = m_title->font();
        font.setPixelSize(15);
        font.setBold(true);
        m_title->setFont(font);
        outer->addWidget(m_title);
    }
    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("settingsCard"));
    // The object-name selector keeps the background and radius off any QFrame placed inside the
    // card.
    m_card->setStyleSheet(QStringLiteral("QFrame#settingsCard { background: %1; border-radius: 10px; }")
                              .arg(VornTheme::qColor(VornTheme::surface).name()));
    m_content = new QVBoxLayout(m_card);
    m_content->setContentsMargins(16, 16, 16, 16);
    m_content->setSpacing(16);
    m_content->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    outer->addWidget(m_card);
}

void SettingsSection::addItem(QWidget *item)
{
    m_content->addWidget(item);
}

SettingsAccentPicker::SettingsAccentPicker(const QString &title, std::function<void(const QColor &)> changed,
                                           const QColor &selection, QWidget *parent)
    : QWidget(parent), m_changed(std::move(changed)), m_selection(selection)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(plainLabel(title, this));
    row->addStretch(1);
    m_well = new ColorWell(this);
    m_well->setAccessibleName(title);
    row->addWidget(m_well);
    connect(m_well, &QAbstractButton::clicked, this, &SettingsAccentPicker::openPanel);
}

void SettingsAccentPicker::setSelection(const QColor &color)
{
    // An invalid colour or the current one changes nothing and fires no callback, so repeated
    // selections do not notify twice.
    if (!color.isValid() || color == m_selection)
        return;
    m_selection = color;
    m_well->update();
    if (m_changed)
        m_changed(color);
}

void SettingsAccentPicker::openPanel()
{
    // A window of its own, so the settings window's dark style stays out.
    auto *panel = new QColorDialog(m_selection);
    panel->setWindowModality(Qt::ApplicationModal);
    panel->setOption(QColorDialog::ShowAlphaChannel, false);
    panel->setOption(QColorDialog::DontUseNativeDialog, true);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    connect(panel, &QColorDialog::colorSelected, this, &SettingsAccentPicker::setSelection);
    panel->open();
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Plain text keeps any markup-like characters in settings strings from being rendered as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QLabel *noteLabel(const QString &text, int pixelSize, QWidget *parent)
{
    QLabel *label = plainLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setProperty("muted", true);   // coloured by the settings style sheet
    return label;
}

} // namespace tavlora
