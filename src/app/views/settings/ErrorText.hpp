#pragma once

#include <QLabel>

namespace velto::app {

// A wrapped plain-text line in a red that reads well on the current palette, light or
// dark, and follows a change of palette. Hidden while its text is empty.
class ErrorText final : public QLabel {
    Q_OBJECT

public:
    explicit ErrorText(QWidget* parent);
    // Shows `text`, or hides the line when it is empty.
    void showText(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolour();
};

}  // namespace velto::app
