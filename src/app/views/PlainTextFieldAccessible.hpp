#pragma once

// What a screen reader reads of a PlainTextField: an editable text (read-only when it is),
// whose text is what the field shows (an escape written out where the field shows one). Every
// answer takes time in proportion to what was asked for, never to the whole text: a reply of
// 32 MiB is not copied for a count of its characters or a line of it.

#include <QAccessibleWidget>

namespace velto::app {

class PlainTextField;

class PlainTextFieldAccessible final : public QAccessibleWidget,
                                       public QAccessibleTextInterface,
                                       public QAccessibleEditableTextInterface {
public:
    explicit PlainTextFieldAccessible(PlainTextField* field);

    // Serves this interface for every PlainTextField; called by the field.
    static void install();

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    PlainTextField* field() const;
    // The unit of `boundaryType` that holds `offset`, as [start, end) of the shown text.
    std::pair<int, int> unitAt(int offset, QAccessible::TextBoundaryType boundaryType) const;
};

}  // namespace velto::app
