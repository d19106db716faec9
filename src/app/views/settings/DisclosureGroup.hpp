#pragma once

#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace velto::app {

// A group with a title that opens and closes its content; closed at first.
class DisclosureGroup final : public QWidget {
    Q_OBJECT

public:
    DisclosureGroup(const QString& title, QWidget* parent);
    // Where the content's rows go.
    QVBoxLayout* content() const { return contentLayout_; }
    bool isExpanded() const;
    void setExpanded(bool expanded);
    QToolButton* header() const { return header_; }

    // As wide as the open content needs even while closed, so that opening it never makes
    // the page wider than the window.
    QSize minimumSizeHint() const override;

private:
    bool expanded_ = false;
    QToolButton* header_;
    QWidget* body_;
    QVBoxLayout* contentLayout_;
};

}  // namespace velto::app
