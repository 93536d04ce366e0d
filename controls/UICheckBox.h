#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

// A box picture at the left edge with a caption to its right; a tap anywhere toggles it.
// The delegate is told through `checkButtonClicked()`, looked up by name at each tap, so a
// delegate without that slot is simply not told.
class UICheckBox : public QWidget {
    Q_OBJECT
public:
    // initWithFrame:
    UICheckBox(QWidget *parent, const QRect &frame);
    ~UICheckBox() override;

    char isChecked() const { return checked; }
    char getChecked() const { return check; }
    void setChecked(char flag);
    void clicked();
    void setValue(const QString &value, const QString &code);
    QString getCode() const { return paramCode; }

    void setLabel(QLabel *newLabel);
    void setIcon(QLabel *newIcon);
    void setDelegate(QObject *newDelegate) { delegate = newDelegate; }
    void setParamCode(const QString &code) { paramCode = code; }
    void setParamValue(const QString &value) { paramValue = value; }

    QLabel *label = nullptr;
    QLabel *icon = nullptr;
    char check = 0;
    char checked = 0;
    QPointer<QObject> delegate; // not owned
    QString paramCode;
    QString paramValue;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool spaceDown = false; // Space pressed on the box and not yet let go
};
