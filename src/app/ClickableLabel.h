// A label that reports clicks and double clicks (captions and pictures of the
// main window act as buttons).
#pragma once

#include <QLabel>

namespace quillon {

class ClickableLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

Q_SIGNALS:
    void Clicked();
    void DoubleClicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

} // namespace quillon
