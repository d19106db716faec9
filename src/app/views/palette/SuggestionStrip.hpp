#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

#include "app/views/palette/SuggestionChip.hpp"

class QLabel;

namespace velto::app::palette {

// The search field's suggestions as a row of chips under it, in the window's layout: they
// never cover the prompt list and never take the list's keys. A click chooses one; from the
// field, Alt+Down moves the keyboard into the row, where Left and Right move, Return or Space
// chooses, and Escape, Up, Down or Tab go back to the field. Chips that do not fit are left out.
class SuggestionStrip final : public QWidget {
public:
    using Choose = std::function<void(const QString&)>;
    // `field` gets the keyboard back, and any text typed while a chip has it.
    SuggestionStrip(Choose choose, QWidget* field, QWidget* parent);
    // Shown while there is any suggestion.
    void setSuggestions(const QStringList& texts);
    QStringList suggestions() const { return texts_; }
    // The chips on screen, in order.
    QList<SuggestionChip*> shownChips() const;
    // Gives the first chip the keyboard; false when none is shown.
    bool enter();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();
    void leave();

    Choose choose_;
    QWidget* field_;
    QLabel* caption_ = nullptr;
    QList<SuggestionChip*> chips_;
    QStringList texts_;
};

}  // namespace velto::app::palette
