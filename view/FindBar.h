#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;
class QToolButton;

namespace Tervane {

// The find field drawn over the top of the receive view: the word, where the current match is
// among all ("3 of 17"), a toggle that shows only matching lines, and a close button. Enter or
// F3 asks for the next older match, Shift+Enter or Shift+F3 for the next newer one, Esc closes.
class FindBar : public QFrame {
    Q_OBJECT

public:
    explicit FindBar(QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QLabel *countLabel() const { return m_count; }
    QToolButton *filterButton() const { return m_filter; }
    QToolButton *closeButton() const { return m_close; }
    void setCountText(const QString &text);
    // The window's plain font, for what is drawn over the view.
    static QFont windowFont();

signals:
    void textChanged(const QString &text);
    void older();
    void newer();
    void filterToggled(bool on);
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_field;
    QLabel *m_count;
    QToolButton *m_filter;
    QToolButton *m_close;
};

} // namespace Tervane
