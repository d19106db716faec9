#pragma once

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <string_view>

#include "app/model/palette/PaletteContent.hpp"

class QLabel;
class QVBoxLayout;

namespace velto::app::palette {

// A full-size state: icon, title, message and its buttons, centred.
class EmptyStateView final : public QWidget {
public:
    using Perform = std::function<void(const PaletteStateAction&)>;
    EmptyStateView(Perform perform, QWidget* parent);
    void show(const PaletteContentState& state);
    // The state's buttons, top to bottom.
    QList<QPushButton*> buttons() const;
    // Has a screen reader speak the state's title (and its message), the keyboard staying
    // where it is.
    void speak();
    QLabel* title() const { return title_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    Perform perform_;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* actions_ = nullptr;
    QVBoxLayout* actionsLayout_ = nullptr;
    QList<QPushButton*> buttons_;
    std::string_view iconName_;
};

}  // namespace velto::app::palette
