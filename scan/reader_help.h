#pragma once

#include <QWidget>

// The reader's help page: how to hold a code so the camera reads it.
class ReaderHelp final : public QWidget {
    Q_OBJECT
public:
    explicit ReaderHelp(QWidget *parent = nullptr);

signals:
    void closed();
};
