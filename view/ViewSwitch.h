#pragma once

#include <QList>
#include <QObject>

namespace Tervane {

class ReadingView;

// The views that take turns in the receive area (the lines, the hex rows, ...): one shows at a
// time, in the same place. What acts on "the view" (keys to the device, the window's find key,
// focus) asks this which one that is; a view added later is treated as the others are.
class ViewSwitch : public QObject {
    Q_OBJECT

public:
    explicit ViewSwitch(QObject *parent = nullptr) : QObject(parent) {}

    // Adds a view; the first added is the one shown, the others are hidden.
    void add(ReadingView *view);
    const QList<ReadingView *> &views() const { return m_views; }
    ReadingView *shown() const { return m_shown; }
    // Shows `view` in the place of the one shown; the keyboard goes along when that one had it.
    void show(ReadingView *view);

signals:
    void added(ReadingView *view);
    void switched(ReadingView *shown);

private:
    QList<ReadingView *> m_views;
    ReadingView *m_shown = nullptr;
};

} // namespace Tervane
