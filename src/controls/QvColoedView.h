// A view filled with one colour: the dimming shield behind skinned alerts and the corner
// of the preview's scroll view. In wrap mode it takes every click (running its block) and
// keeps the focus.
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QvColoedView : public QWidget {
    Q_OBJECT
public:
    using ClickActionBlock = std::function<void()>;

    explicit QvColoedView(QWidget* parent = nullptr);
    ~QvColoedView() override;

    // No colour fills with the painter's current colour (the view's foreground).
    std::optional<QColor> color() const { return mColor; }
    void setColor(std::optional<QColor> color);
    bool wrapMode() const { return mWrapMode; }
    void setWrapMode(bool wrapMode);
    const ClickActionBlock& clickActionBlock() const { return mClickActionBlock; }
    void setClickActionBlock(ClickActionBlock block) { mClickActionBlock = std::move(block); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    std::optional<QColor> mColor;
    bool mWrapMode = false;
    ClickActionBlock mClickActionBlock;
};
