#pragma once

#include <QWidget>

class QAbstractScrollArea;

namespace velto::app::sheet {

// The rounded field behind a multi-line editor: filled with the text colour at 4 %,
// outlined in the accent colour 2 px wide while the editor has the focus, in red at 70 %
// 2 px wide while its input has an issue, else in the text colour at 10 % 1 px wide.
class EditorFrame final : public QWidget {
public:
    EditorFrame(QWidget* editor, int cornerRadius, int inset, QWidget* parent = nullptr);
    void setHasIssue(bool hasIssue);
    // The text of the label shown above the frame, as the editor's label for a screen reader.
    void setEditorLabel(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* editor_;
    int radius_;
    bool hasIssue_ = false;
};

// Takes the editor's own frame and background away, so that an EditorFrame shows through.
void makeTransparent(QAbstractScrollArea* editor);

}  // namespace velto::app::sheet
