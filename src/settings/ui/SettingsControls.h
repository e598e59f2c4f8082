#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace tavlora {

// A labelled switch spanning its row: the label on the leading side, the
// switch on the trailing side, tinted with the accent colour.
class SettingsSwitch final : public QAbstractButton {
    Q_OBJECT

public:
    SettingsSwitch(const QString &title, std::function<QColor()> tint, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<QColor()> m_tint;
};

// A card of settings with an optional headline above it.
class SettingsSection final : public QWidget {
    Q_OBJECT

public:
    // An empty title shows the card alone.
    explicit SettingsSection(const QString &title, QWidget *parent = nullptr);

    // The card's items, 16 pt apart.
    QVBoxLayout *content() const { return m_content; }
    void addItem(QWidget *item);
    QLabel *titleLabel() const { return m_title; }
    QFrame *card() const { return m_card; }

private:
    QLabel *m_title = nullptr;
    QFrame *m_card = nullptr;
    QVBoxLayout *m_content = nullptr;
};

// A labelled colour well. It keeps its own selection, which starts from the
// colour it was made with; every change of it is reported through `changed`.
class SettingsAccentPicker final : public QWidget {
    Q_OBJECT

public:
    SettingsAccentPicker(const QString &title, std::function<void(const QColor &)> changed, const QColor &selection,
                         QWidget *parent = nullptr);

    QColor selection() const { return m_selection; }
    // What choosing a colour in the well's panel does.
    void setSelection(const QColor &color);
    QAbstractButton *well() const { return m_well; }

private:
    void openPanel();

    std::function<void(const QColor &)> m_changed;
    QColor m_selection;
    QAbstractButton *m_well = nullptr;
};

// A pop-up menu that changes only by a deliberate choice: the mouse wheel
// over it scrolls what it sits in, unless the menu has the keyboard focus
// and has been opened since it got it.
class DeliberateComboBox final : public QComboBox {
    Q_OBJECT

public:
    explicit DeliberateComboBox(QWidget *parent = nullptr);

    void showPopup() override;

protected:
    void wheelEvent(QWheelEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool m_opened = false;
};

// Label helpers shared by the settings views: always plain text.
QLabel *plainLabel(const QString &text, QWidget *parent = nullptr);
QLabel *noteLabel(const QString &text, int pixelSize, QWidget *parent = nullptr);

} // namespace tavlora
