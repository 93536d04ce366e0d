#pragma once

// A thin outline around the element Tab moved the focus to, so a clerk with a keyboard sees
// where it is: most buttons lie under their pictures, which would hide a button's own focus
// frame. It takes no taps, reads as nothing to assistive technology, and exists only once
// Tab has been pressed; a screen used by touch alone never shows it.

#include <QPointer>
#include <QWidget>

class FocusRing final : public QWidget {
    Q_OBJECT
public:
    explicit FocusRing(QWidget *root);

    // Outlines `target` (inside the root view) and follows it until the focus leaves it.
    void surround(QWidget *target);
    QWidget *target() const { return target_; }

protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();
    QPointer<QWidget> target_;
    QPointer<QWidget> away_; // outlined when the focus went to another window
};
